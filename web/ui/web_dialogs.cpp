/*
 * Turns copied scan records into label and value texts and shows them, together with the login,
 * left-out and downloader windows. The property functions do all the deciding, and
 * WebPropertiesDlg merely draws the pairs it is given, so a new field needs no change to the
 * dialog. Widgets are owned through their Qt parents, and the members are plain pointers to them.
 * The downloader window is the one without a Qt layout: it positions its lists and buttons itself,
 * at construction and again on every resize.
 */
#include "web/ui/web_dialogs.h"

#include "catalogue/media_type.h"
#include "web/download_file.h"
#include "web/scan_media_types.h"
#include "web/site_scan_view.h"
#include "web/ui/web_file_rows.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace quarn {
namespace {

constexpr size_t kMaxName = 255;
constexpr int kSemiBold = 600;
// Below this sum of red, green and blue the fields' background counts as dark.
constexpr int kDarkBackground = 388;

// Zero and negative sizes both read "unknown", so a caller without a size can pass 0.
std::string bytesText(int64_t size)
{
    return size < 1 ? std::string("unknown") : std::to_string(size) + " bytes";
}

// An address of a site without a path ("http://host:port", kept as "http://host:port/") stands
// for the site's top folder: the root of the site's folder tree.
bool namesASite(const char* address)
{
    if (address == nullptr)
        return false;
    const std::string_view text(address);
    const size_t scheme = text.find("://");
    if (scheme == std::string_view::npos || scheme + 3 >= text.size())
        return false;
    const size_t separator = text.find_first_of("/\\", scheme + 3);
    return separator == std::string_view::npos || separator + 1 == text.size();
}

} // namespace

PropertyFields FileProperties(const WebEntryFields& entry, const char* pageUrl)
{
    // A type of 0 means none is recorded, so it is worked out from the name.
    const int type = entry.type != 0 ? entry.type : ScanMediaTypes::Detect(entry.name.c_str());
    const char* typeName = fileTypeName(type);
    std::string size = bytesText(entry.size);
    // Each dimension is added only when known: 2048 bytes at 640 by 480 reads "2048 bytes,
    // Width:640, Height:480 pixels", and a width alone with no size reads "unknown, Width:640
    // pixels".
    if (entry.width > 0)
        size += ", Width:" + std::to_string(entry.width);
    if (entry.height > 0)
        size += ", Height:" + std::to_string(entry.height);
    if (entry.width > 0 || entry.height > 0)
        size += " pixels";
    const char* address = entry.url.getText();
    // The name as the list shows it and the disk keeps it, never the address's escaped form.
    return {
        { "Name", webRowName(entry).substr(0, kMaxName) },
        { "Type", std::string(typeName != nullptr ? typeName : "") + " File Format" },
        { "Size", size },
        { "File URL", address != nullptr && *address ? address : "none" },
        { "Page URL", pageUrl != nullptr && *pageUrl ? pageUrl : "unknown" },
        { "Downloaded", entry.done ? "Yes" : "No" },
        { "File Path", entry.localPath.empty() ? "none" : entry.localPath },
    };
}

// A node may have no entry; name, size and address then fall back to "unknown", "unknown" and an
// empty text. The folder test comes before the page test, so a site's root that is itself a page
// still reads "Yes" under Directory.
PropertyFields TreeProperties(const SiteNodeInfo& node)
{
    const std::optional<WebEntryFields>& entry = node.entry;
    // The name as the tree shows it, escapes decoded.
    const std::string name = entry ? webRowName(*entry) : std::string();
    const char* address = entry ? entry->url.getText() : nullptr;
    const bool page = entry && entry->type == ScanMediaTypes::kPageType;
    const bool root = node.isRoot;
    const bool folder = node.isFolder || (root && namesASite(address));
    // A page counts as scanned once it was fetched; a folder once the scan went through it.
    const bool scanned = (entry && entry->done) || (folder && node.doneBelow);
    return {
        { "Name", name.empty() ? "unknown" : name },
        { "Size", bytesText(entry ? entry->size : 0) },
        { "Directory",
            folder     ? "Yes"
                : page ? "No, a HTML file"
                       : "No, a URL" },
        { "URL", address != nullptr ? address : "" },
        { "Page URL", root || !node.parentAddress ? "none" : *node.parentAddress },
        { "Scanned", scanned ? "Yes" : "No" },
    };
}

PropertyFields TreeProperties(const SiteNode& node)
{
    // Goes through the same copied form as the other overload, so both give the same rows for a
    // node.
    return TreeProperties(nodeInfoOf(node, true));
}

WebPropertiesDlg::WebPropertiesDlg(const char* caption, const PropertyFields& fields, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(caption));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Labels in a regular italic font, values semi-bold and a little smaller, on the workspace
    // colour with text that stands out from it.
    const QColor workspace = palette().color(QPalette::Mid);
    // The sum runs from 0 to 765. A grey of 128 each gives 384 and takes white text; 130 each
    // gives 390 and takes black.
    const bool dark = workspace.red() + workspace.green() + workspace.blue() < kDarkBackground;
    QFont labelFont = font();
    labelFont.setItalic(true);
    labelFont.setPointSizeF(labelFont.pointSizeF() * 0.875);
    QFont valueFont = font();
    valueFont.setWeight(static_cast<QFont::Weight>(kSemiBold));
    valueFont.setPointSizeF(valueFont.pointSizeF() * 0.8);
    for (const auto& [label, value] : fields) {
        auto* name = new QLabel(QString::fromLatin1(label), this);
        name->setFont(labelFont);
        auto* edit = new QLineEdit(QString::fromStdString(value), this);
        edit->setReadOnly(true);
        edit->setFont(valueFont);
        QPalette colours = edit->palette();
        colours.setColor(QPalette::Base, workspace);
        colours.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
        edit->setPalette(colours);
        // Setting the text leaves the cursor at its end, which would show only the tail of a long
        // address; this brings the start into view.
        edit->setCursorPosition(0);
        form->addRow(name, edit);
        // The label is copied into a std::string, so field() compares text and does not depend on
        // the caller's pointer.
        fields_.emplace_back(label, edit);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // The height comes from the size hint, so this has to follow the adding of all rows.
    resize(420, sizeHint().height());
}

// The match is exact and case-sensitive, and the first of two equal labels wins. The label must
// not be null.
QLineEdit* WebPropertiesDlg::field(const char* label) const
{
    for (const auto& [name, edit] : fields_)
        if (name == label)
            return edit;
    return nullptr;
}

// The texts are worked out before the base is built and copied into its widgets, so neither entry
// nor pageUrl has to outlive the constructor.
WebFilePropertiesDlg::WebFilePropertiesDlg(const WebEntryFields& entry, const char* pageUrl, QWidget* parent)
    : WebPropertiesDlg("Web File Properties", FileProperties(entry, pageUrl), parent)
{ }

WebTreePropertiesDlg::WebTreePropertiesDlg(const SiteNodeInfo& node, QWidget* parent)
    : WebPropertiesDlg("Web Tree Properties", TreeProperties(node), parent)
{ }

// OK and Cancel both leave the typed text in the fields, and user() and password() read it from
// there as UTF-8. Only the dialog's result tells whether the user agreed.
WebLoginDlg::WebLoginDlg(const std::string& site, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Login"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        QStringLiteral("The site %1 asks for a user name and password:").arg(QString::fromStdString(site)),
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* form = new QFormLayout;
    user_ = new QLineEdit(this);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User Name:"), user_);
    form->addRow(QStringLiteral("Password:"), password_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::string WebLoginDlg::user() const
{
    return user_->text().toStdString();
}

std::string WebLoginDlg::password() const
{
    return password_->text().toStdString();
}

WebLeftOutDlg::WebLeftOutDlg(
    const std::vector<std::pair<std::string, std::string>>& rows, const std::string& summary, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Files Left Out"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(
        QString::fromStdString(summary.empty() ? std::string("No file was left out.") : summary), this);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({ QStringLiteral("File"), QStringLiteral("Reason"), QStringLiteral("URL") });
    // Rows keep the order they are given in, and the list owns each item through the constructor's
    // parent argument.
    for (const auto& [address, reason] : rows) {
        auto* item = new QTreeWidgetItem(list_,
            { QString::fromStdString(DownloadFile::NameFromAddress(address)), QString::fromStdString(reason),
                QString::fromStdString(address) });
        // A reason longer than its column is read whole in its tooltip.
        item->setToolTip(kColumnReason, QString::fromStdString(reason));
        item->setToolTip(kColumnUrl, QString::fromStdString(address));
    }
    // Measures the rows present now, so it must come after the loop. The URL column is not fitted,
    // which is why its tooltip carries the whole address.
    for (int column : { kColumnFile, kColumnReason })
        list_->resizeColumnToContents(column);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so it emits rejected and never accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 360);
}

WebDownloaderDlg::WebDownloaderDlg(std::function<void()> startDownloading, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Web Downloader"));
    setSizeGripEnabled(true);
    setModal(false);
    // Goes over the addresses of the members, so one loop creates both lists with the same
    // settings.
    for (QTreeWidget** list : { &waiting_, &downloaded_ }) {
        *list = new QTreeWidget(this);
        (*list)->setRootIsDecorated(false);
        (*list)->setHeaderLabels({ QStringLiteral("URL") });
        (*list)->setColumnWidth(0, kColumnWidth);
    }
    start_ = new QPushButton(QStringLiteral("Start Downloading"), this);
    hide_ = new QPushButton(QStringLiteral("Hide"), this);
    connect(start_, &QPushButton::clicked, this, [startDownloading = std::move(startDownloading)] {
        // An empty std::function throws when called, so without a callback the click does nothing.
        if (startDownloading)
            startDownloading();
    });
    connect(hide_, &QPushButton::clicked, this, [this] { hide(); });
    resize(360, 300);
    // A hidden window gets its resize event only when it is shown, so the first placement is done
    // here. All four widgets must exist by now.
    layoutControls();
}

void WebDownloaderDlg::setAddresses(
    const std::vector<std::string>& waiting, const std::vector<std::string>& downloaded)
{
    // Pairs each list with a pointer to its addresses, so the vectors are not copied. Clearing
    // deletes the old items, so no item pointer may be kept across a call.
    for (const auto& [list, addresses] :
        { std::pair { waiting_, &waiting }, std::pair { downloaded_, &downloaded } }) {
        list->clear();
        for (const std::string& address : *addresses)
            new QTreeWidgetItem(list, { QString::fromStdString(address) });
    }
}

void WebDownloaderDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

// At 360 by 300 with buttons at their basic sizes, the lists are 350 wide and share 300 - 26 - 10
// = 264, less one margin: 129 each, at y 5 and 139. The buttons stand at y 273, "Hide" at x 305.
void WebDownloaderDlg::layoutControls()
{
    // The buttons keep their sizes unless their text needs more in the font in use: a button
    // never shows its text cut.
    const QSize startSize(std::max(kStartWidth, start_->sizeHint().width()),
        std::max(kButtonHeight, start_->sizeHint().height()));
    const QSize hideSize(
        std::max(kHideWidth, hide_->sizeHint().width()), std::max(kButtonHeight, hide_->sizeHint().height()));
    const int buttonHeight = std::max(startSize.height(), hideSize.height());
    // The row grows with its buttons: a height of 30 makes it 26 - 22 + 30 = 34, so the lists give
    // way.
    const int buttonRow = kButtonRow - kButtonHeight + buttonHeight;
    // Three margins: left, between the buttons and right. This can widen the window at once, so
    // width() is read only afterwards.
    setMinimumWidth(startSize.width() + hideSize.width() + 3 * kMargin);
    // The lists share the height above the buttons, one under the other.
    const int w = width() - 2 * kMargin;
    const int listsHeight = height() - buttonRow - 2 * kMargin;
    // In a very low window the shared height turns negative; the lists then shrink to nothing
    // instead of getting a negative height.
    const int half = std::max(0, (listsHeight - kMargin) / 2);
    waiting_->setGeometry(kMargin, kMargin, w, half);
    downloaded_->setGeometry(kMargin, kMargin + half + kMargin, w, half);
    const int y = height() - kMargin - buttonHeight;
    start_->setGeometry(kMargin, y, startSize.width(), buttonHeight);
    hide_->setGeometry(width() - kMargin - hideSize.width(), y, hideSize.width(), buttonHeight);
}

} // namespace quarn
