/*
 * Builds the web scan's settings dialog from three tabbed pages. Each page fills its widgets from
 * the settings when it is built, and any edit marks it as changed, which enables the Apply button.
 * Apply and OK both run applyChanged(): it first checks every changed page, and only if all pass
 * does it let each one store its values, pass them to the scanner and clear its mark. A limit is a
 * number box with a "use" box beside it; unticked, it stands for kUnlimited.
 */
#include "web/ui/http_options_sheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quarn {
namespace {

constexpr int kUnlimited = WebScanSettings::kUnlimited;
constexpr int kMaxConnections = 20;
constexpr int kMaxProxyText = 1024;
// Six digits match the port validator's top of 999999, so a number such as 70000 can be typed; the
// real range is checked in invalidField().
constexpr int kMaxPortText = 6;
constexpr int kMinProxyPort = 1;
constexpr int kMaxProxyPort = 65535;
constexpr int kShortNumber = 10;
constexpr int kLongNumber = 11;

// The size is passed along, so the string is converted whole, even with a zero byte in it. utf8()
// is the way back.
QString text(const std::string& value)
{
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

std::string utf8(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

// Settings hold their flags as int. Any value but 0 ticks the box, and applying writes back just 0
// or 1.
QCheckBox* checkBox(QWidget* parent, const char* label, int value)
{
    auto* box = new QCheckBox(QString::fromLatin1(label), parent);
    box->setChecked(value != 0);
    return box;
}

} // namespace

// --- LimitField --------------------------------------------------------------------------------

LimitField::LimitField(QWidget* parent, int maxLength, int suggested)
    : use_(new QCheckBox(QStringLiteral("use"), parent))
    , edit_(new QLineEdit(parent))
    , suggested_(suggested)
{
    edit_->setMaxLength(maxLength);
    // Numbers only; the largest number is the "no limit" mark and cannot be typed.
    edit_->setValidator(new QIntValidator(0, kUnlimited - 1, edit_));
    // The number box is the connection's context, so the connection ends with it. The lambda also
    // uses this object, which must therefore exist whenever the box can be toggled.
    QObject::connect(use_, &QCheckBox::toggled, edit_, [this](bool on) { onToggled(on); });
}

// The signal is blocked because a toggle would run onToggled() and put the suggested number over
// the stored one. It would also mark the page as changed merely by filling it.
void LimitField::load(int stored)
{
    const QSignalBlocker block(use_);
    const bool limited = stored != kUnlimited;
    use_->setChecked(limited);
    edit_->setEnabled(limited);
    // setText() does not ask the validator, which is why "N/A" can stand in a box for numbers.
    edit_->setText(limited ? QString::number(stored) : QStringLiteral("N/A"));
}

// An unticked box gives kUnlimited whatever the text says. A ticked one gives its number, 0
// included, or the suggested number if the text cannot be read, as when the box is empty.
int LimitField::value() const
{
    if (!use_->isChecked())
        return kUnlimited;
    bool ok = false;
    const int number = edit_->text().toInt(&ok);
    return ok && number >= 0 ? number : suggested_;
}

// Blocked signals mean that no watcher hears of this, so a page calling it has to mark itself as
// changed.
void LimitField::setSuggested()
{
    const QSignalBlocker block(use_);
    use_->setChecked(true);
    edit_->setEnabled(true);
    edit_->setText(QString::number(suggested_));
}

// True only for a ticked box whose text is no number, which happens when the user empties it. An
// unticked box shows "N/A" and is complete.
bool LimitField::isIncomplete() const
{
    if (!use_->isChecked())
        return false;
    bool ok = false;
    static_cast<void>(edit_->text().toInt(&ok));
    return !ok;
}

// A number typed earlier is not remembered: with 25 typed and 10 suggested, clearing and ticking
// the box again shows 10.
void LimitField::onToggled(bool on)
{
    edit_->setEnabled(on);
    edit_->setText(on ? QString::number(suggested_) : QStringLiteral("N/A"));
}

// --- WebOptionsPage ----------------------------------------------------------------------------

QWidget* WebOptionsPage::invalidField(QString&) const
{
    // Null means that nothing stops the page from being applied; pages with fields to check
    // override this.
    return nullptr;
}

// The first incomplete field in the order given wins. The message is written only when a field is
// returned, so callers must look at the pointer first.
QWidget* WebOptionsPage::incompleteLimit(std::initializer_list<const LimitField*> fields, QString& why)
{
    for (const LimitField* field : fields)
        if (field->isIncomplete()) {
            why = QStringLiteral("Enter a number for \"%1\", or clear its \"use\" box.").arg(field->label());
            return field->edit();
        }
    return nullptr;
}

// Clearing the mark sends no signal, so whoever applies the pages has to disable the Apply button
// itself.
void WebOptionsPage::setChanged(bool on)
{
    changed_ = on;
    if (on)
        emit changed();
}

void WebOptionsPage::watch(QCheckBox* box)
{
    // toggled also fires when code sets the box, so a box is given its stored value before it is
    // watched.
    connect(box, &QCheckBox::toggled, this, [this] { setChanged(true); });
}

void WebOptionsPage::watch(QLineEdit* edit)
{
    // textEdited fires for typing only, not for setText(). Filling a box from code therefore
    // leaves the mark alone.
    connect(edit, &QLineEdit::textEdited, this, [this] { setChanged(true); });
}

void WebOptionsPage::watch(QRadioButton* button)
{
    // Switching between two buttons toggles both, so the mark is set twice, which does no harm.
    connect(button, &QRadioButton::toggled, this, [this] { setChanged(true); });
}

void WebOptionsPage::watch(QSpinBox* box)
{
    connect(box, &QSpinBox::valueChanged, this, [this] { setChanged(true); });
}

QWidget* WebOptionsPage::addLimit(
    QGridLayout* grid, int row, const char* label, LimitField*& field, int maxLength, int suggested)
{
    // The new field goes into the caller's member through the reference, so load() may be called
    // on that member only after this.
    field = new LimitField(this, maxLength, suggested);
    auto* name = new QLabel(QString::fromLatin1(label), this);
    // Without the colon: the label as a message names it.
    field->setLabel(name->text().chopped(name->text().endsWith(QLatin1Char(':')) ? 1 : 0));
    name->setBuddy(field->edit());
    grid->addWidget(name, row, 0);
    grid->addWidget(field->edit(), row, 1);
    grid->addWidget(field->use(), row, 2);
    watch(field->use());
    watch(field->edit());
    return name;
}

// --- "Scanning" --------------------------------------------------------------------------------

HTTPOptions::HTTPOptions(WebScanSettings& web, WebScannerPort& scanner, QWidget* parent)
    : WebOptionsPage(parent)
    , web_(web)
    , scanner_(scanner)
{
    setObjectName(QStringLiteral("Scanning"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    addLimit(grid, 0, "Maximum depth:", depth_, kShortNumber, 10);
    addLimit(grid, 1, "Maximum width (num. sites):", width_, kShortNumber, 1);
    addLimit(grid, 2, "Maximum Pages:", pages_, kShortNumber, 100);
    addLimit(grid, 3, "Maximum Bytes:", bytes_, kLongNumber, 500000);
    addLimit(grid, 4, "Maximum time:", time_, kLongNumber, 600);
    layout->addLayout(grid);
    getFileSize_ = checkBox(this, "Retrieve File Size", web.httpGetFileSize);
    ignoreExternal_ = checkBox(this, "Ignore External File References", web.httpIgnoreExternal);
    layout->addWidget(getFileSize_);
    layout->addWidget(ignoreExternal_);
    layout->addWidget(
        new QLabel(QStringLiteral("The following file types are treated as HTML source"), this));
    htmlFiles_ = new QLineEdit(text(web.httpHttpFiles), this);
    layout->addWidget(htmlFiles_);
    layout->addStretch(1);
    // The "use" boxes are already watched here; the page stays unmarked because load() blocks
    // their signals.
    depth_->load(web.httpScanDepth);
    width_->load(web.httpScanWidth);
    pages_->load(web.httpScanMaxPages);
    bytes_->load(web.httpMaxBytes);
    time_->load(web.httpMaxTime);
    watch(getFileSize_);
    watch(ignoreExternal_);
    watch(htmlFiles_);
}

// Changes the widgets only; the settings keep their values until apply(), so Cancel still undoes
// it.
void HTTPOptions::setToDefault()
{
    for (LimitField* field : { depth_, width_, pages_, bytes_, time_ })
        field->setSuggested();
    htmlFiles_->setText(QStringLiteral("htm; html; asp"));
    getFileSize_->setChecked(true);
    ignoreExternal_->setChecked(false);
    // Needed because the limits block their signals, setText() sends no textEdited, and a check
    // box already in its default state does not toggle.
    setChanged(true);
}

QWidget* HTTPOptions::invalidField(QString& why) const
{
    return incompleteLimit({ depth_, width_, pages_, bytes_, time_ }, why);
}

// applyChanged() calls this after invalidField() has passed, so value() does not have to fall back
// on a suggested number. The settings are filled before the scanner is given them, and the mark is
// cleared last.
void HTTPOptions::apply()
{
    web_.httpScanDepth = depth_->value();
    web_.httpScanWidth = width_->value();
    web_.httpScanMaxPages = pages_->value();
    web_.httpMaxBytes = bytes_->value();
    web_.httpMaxTime = time_->value();
    web_.httpGetFileSize = getFileSize_->isChecked() ? 1 : 0;
    web_.httpIgnoreExternal = ignoreExternal_->isChecked() ? 1 : 0;
    web_.httpHttpFiles = utf8(htmlFiles_);
    ApplyScanningOptions(web_, scanner_);
    setChanged(false);
}

// --- "Downloading" -----------------------------------------------------------------------------

HTTPDownloadingPage::HTTPDownloadingPage(WebScanSettings& web, WebScannerPort& scanner, QWidget* parent)
    : WebOptionsPage(parent)
    , web_(web)
    , scanner_(scanner)
{
    setObjectName(QStringLiteral("Downloading"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    addLimit(grid, 0, "Maximum files:", maxFiles_, kLongNumber, 500);
    addLimit(grid, 1, "Minimum file size:", minSize_, kLongNumber, 1000);
    addLimit(grid, 2, "Maximum file size:", maxSize_, kLongNumber, 500000);
    addLimit(grid, 3, "Maximum total bytes:", maxBytes_, kLongNumber, 10000000);
    addLimit(grid, 4, "Maximum download time:", maxTime_, kLongNumber, 3600);
    layout->addLayout(grid);
    auto* kinds = new QGridLayout;
    images_ = checkBox(this, "Image files", web.httpDownloadImageFiles);
    sounds_ = checkBox(this, "Sound files", web.httpDownloadSoundFiles);
    movies_ = checkBox(this, "Movie files", web.httpDownloadMovieFiles);
    executables_ = checkBox(this, "Executables", web.httpDownloadExecutables);
    texts_ = checkBox(this, "Text files", web.httpDownloadTextFiles);
    unknown_ = checkBox(this, "Unknown", web.httpDownloadUnknown);
    int i = 0;
    for (QCheckBox* box : { images_, sounds_, movies_, executables_, texts_, unknown_ }) {
        // Three boxes to a row: the fifth, with i = 4, goes to row 1, column 1.
        kinds->addWidget(box, i / 3, i % 3);
        watch(box);
        ++i;
    }
    layout->addLayout(kinds);
    layout->addWidget(new QLabel(QStringLiteral("Include files with the following extension"), this));
    included_ = new QLineEdit(text(web.httpIncludedFiles), this);
    layout->addWidget(included_);
    layout->addWidget(new QLabel(QStringLiteral("Exclude files with the following extension"), this));
    excluded_ = new QLineEdit(text(web.httpExcludedFiles), this);
    layout->addWidget(excluded_);
    layout->addStretch(1);
    maxFiles_->load(web.httpScanMaxFiles);
    minSize_->load(web.httpScanMinSize);
    maxSize_->load(web.httpScanMaxSize);
    maxBytes_->load(web.httpScanMaxBytes);
    // This limit is kept in httpScanElapsedTime; the "Maximum time" of the Scanning page is a
    // separate setting, httpMaxTime.
    maxTime_->load(web.httpScanElapsedTime);
    watch(included_);
    watch(excluded_);
}

// Turns on images, sounds and movies, turns off the other three kinds and empties both extension
// lists.
void HTTPDownloadingPage::setToDefault()
{
    for (LimitField* field : { maxFiles_, minSize_, maxSize_, maxBytes_, maxTime_ })
        field->setSuggested();
    for (QCheckBox* box : { images_, sounds_, movies_ })
        box->setChecked(true);
    for (QCheckBox* box : { executables_, texts_, unknown_ })
        box->setChecked(false);
    included_->clear();
    excluded_->clear();
    // Emptying the lists sends no textEdited, and the kinds may already have been right, so the
    // mark is set by hand.
    setChanged(true);
}

QWidget* HTTPDownloadingPage::invalidField(QString& why) const
{
    return incompleteLimit({ maxFiles_, minSize_, maxSize_, maxBytes_, maxTime_ }, why);
}

// Every field loaded or ticked in the constructor is written back here to the same setting; a new
// option needs a line in both places.
void HTTPDownloadingPage::apply()
{
    web_.httpScanMaxFiles = maxFiles_->value();
    web_.httpScanMinSize = minSize_->value();
    web_.httpScanMaxSize = maxSize_->value();
    web_.httpScanMaxBytes = maxBytes_->value();
    web_.httpScanElapsedTime = maxTime_->value();
    web_.httpDownloadImageFiles = images_->isChecked() ? 1 : 0;
    web_.httpDownloadSoundFiles = sounds_->isChecked() ? 1 : 0;
    web_.httpDownloadMovieFiles = movies_->isChecked() ? 1 : 0;
    web_.httpDownloadExecutables = executables_->isChecked() ? 1 : 0;
    web_.httpDownloadTextFiles = texts_->isChecked() ? 1 : 0;
    web_.httpDownloadUnknown = unknown_->isChecked() ? 1 : 0;
    web_.httpIncludedFiles = utf8(included_);
    web_.httpExcludedFiles = utf8(excluded_);
    ApplyDownloadingOptions(web_, scanner_);
    setChanged(false);
}

// --- "Network" ---------------------------------------------------------------------------------

HTTPNetwork::HTTPNetwork(
    WebScanSettings& web, WebScannerPort& scanner, std::function<void()> connectionsChanged, QWidget* parent)
    : WebOptionsPage(parent)
    , web_(web)
    , scanner_(scanner)
    , connectionsChanged_(std::move(connectionsChanged))
{
    setObjectName(QStringLiteral("Network"));
    auto* layout = new QVBoxLayout(this);
    direct_ = new QRadioButton(QStringLiteral("Direct connection to the Internet"), this);
    useProxy_ = new QRadioButton(QStringLiteral("Use a Proxy"), this);
    layout->addWidget(direct_);
    layout->addWidget(useProxy_);
    auto* grid = new QGridLayout;
    // Adds one labelled row and notes both widgets in proxyControls_, so that enableProxy() greys
    // out the label together with its box. A maxLength of 0 leaves Qt's own limit in place.
    const auto field = [&](int row, const char* label, QLineEdit*& edit, int maxLength) {
        auto* name = new QLabel(QString::fromLatin1(label), this);
        edit = new QLineEdit(this);
        if (maxLength > 0)
            edit->setMaxLength(maxLength);
        name->setBuddy(edit);
        grid->addWidget(name, row, 0);
        grid->addWidget(edit, row, 1);
        proxyControls_.push_back(name);
        proxyControls_.push_back(edit);
        watch(edit);
    };
    field(0, "Proxy server:", server_, kMaxProxyText);
    field(1, "Proxy port:", port_, kMaxPortText);
    field(2, "Do not use a Proxy for these domains", domains_, kMaxProxyText);
    field(3, "User Name:", user_, 0);
    field(4, "Password:", password_, 0);
    port_->setValidator(new QIntValidator(0, 999999, port_));
    password_->setEchoMode(QLineEdit::Password);
    layout->addLayout(grid);
    keepAlive_ = checkBox(this, "Keep connection alive", web.httpKeepAlive);
    layout->addWidget(keepAlive_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Maximum number TCP connections:"), this));
    connections_ = new QSpinBox(this);
    connections_->setRange(1, kMaxConnections);
    row->addWidget(connections_);
    layout->addLayout(row);
    layout->addStretch(1);

    server_->setText(text(web.httpProxyName));
    port_->setText(QString::number(web.httpProxyPort));
    domains_->setText(text(web.httpExcludedDomains));
    user_->setText(text(web.httpProxyAuthName));
    password_->setText(text(web.httpProxyAuthPasswd));
    // A stored number out of range is shown at the nearest end, 50 as 20. The box is not watched
    // yet, so the setting itself changes only when the page is applied.
    connections_->setValue(std::clamp(web.httpMaxConnections, 1, kMaxConnections));
    (web.httpUseProxy != 0 ? useProxy_ : direct_)->setChecked(true);
    // Called directly because the toggled signal is connected only on the next line, after the
    // first choice was made.
    enableProxy(web.httpUseProxy != 0);
    connect(useProxy_, &QRadioButton::toggled, this, [this](bool on) { enableProxy(on); });
    watch(direct_);
    watch(useProxy_);
    watch(keepAlive_);
    watch(connections_);
}

void HTTPNetwork::enableProxy(bool on)
{
    for (QWidget* control : proxyControls_)
        control->setEnabled(on);
}

// The proxy's name, port, domains and login stay in their boxes, so choosing the proxy again
// brings them back.
void HTTPNetwork::setToDefault()
{
    keepAlive_->setChecked(true);
    direct_->setChecked(true);
    connections_->setValue(3);
    setChanged(true);
}

QWidget* HTTPNetwork::invalidField(QString& why) const
{
    // A direct connection uses none of the proxy's fields: what they hold is kept as typed.
    if (!useProxy_->isChecked())
        return nullptr;
    // A name made of blanks only counts as missing. The server is checked before the port, so with
    // both wrong the user hears of the server first.
    if (server_->text().trimmed().isEmpty()) {
        why = QStringLiteral(
            "Enter the name of the proxy server, or choose \"Direct connection to the Internet\".");
        return server_;
    }
    bool ok = false;
    const int port = port_->text().toInt(&ok);
    // The validator lets 0 and 70000 be typed, and an empty box fails to convert; all three are
    // refused here.
    if (!ok || port < kMinProxyPort || port > kMaxProxyPort) {
        why = QStringLiteral("The proxy port must be a number from %1 to %2.")
                  .arg(kMinProxyPort)
                  .arg(kMaxProxyPort);
        return port_;
    }
    return nullptr;
}

void HTTPNetwork::apply()
{
    web_.httpUseProxy = useProxy_->isChecked() ? 1 : 0;
    web_.httpProxyName = utf8(server_);
    // With a direct connection the port was not checked, and text that is no number is stored as
    // 0.
    web_.httpProxyPort = port_->text().toInt();
    web_.httpExcludedDomains = utf8(domains_);
    web_.httpProxyAuthName = utf8(user_);
    web_.httpProxyAuthPasswd = utf8(password_);
    web_.httpKeepAlive = keepAlive_->isChecked() ? 1 : 0;
    web_.httpMaxConnections = connections_->value();
    ApplyNetworkOptions(web_, scanner_);
    setChanged(false);
    // Runs after the scanner has the new options, and whenever this page is applied, even if the
    // number of connections stayed the same. Calling an empty std::function would throw, hence the
    // test.
    if (connectionsChanged_)
        connectionsChanged_();
}

// --- the sheet ---------------------------------------------------------------------------------

HTTPOptionsSheet::HTTPOptionsSheet(WebScanSettings& web, WebScannerPort& scanner,
    std::function<void()> applied, std::function<void()> connectionsChanged, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , applied_(std::move(applied))
{
    setWindowTitle(QStringLiteral("WEB-Scan Settings"));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // Every page's tab shows whole: the sheet is as wide as its tabs need, never scrolled.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    scanning_ = new HTTPOptions(web, scanner, tabs_);
    downloading_ = new HTTPDownloadingPage(web, scanner, tabs_);
    // Only the Network page can change the number of connections, so this callback is moved into
    // it and the sheet keeps none.
    network_ = new HTTPNetwork(web, scanner, std::move(connectionsChanged), tabs_);
    tabs_->addTab(scanning_, QStringLiteral("Scanning"));
    tabs_->addTab(downloading_, QStringLiteral("Downloading"));
    tabs_->addTab(network_, QStringLiteral("Network"));
    layout->addWidget(tabs_);
    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    QPushButton* defaults
        = buttons_->addButton(QStringLiteral("Set To Default"), QDialogButtonBox::ResetRole);
    QPushButton* apply = buttons_->button(QDialogButtonBox::Apply);
    // Off until a page reports a change.
    apply->setEnabled(false);
    connect(defaults, &QPushButton::clicked, this, [this] { setCurrentToDefault(); });
    connect(apply, &QPushButton::clicked, this, [this] { applyChanged(); });
    // accept() is virtual, so OK reaches this class's override and its checks, not the plain
    // closing of QDialog.
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Cancel drops only what was edited since the last Apply; pages applied earlier stay applied.
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The list's type is spelled out because the three pointers have different types, from which
    // none could be deduced.
    for (WebOptionsPage* page : std::initializer_list<WebOptionsPage*> { scanning_, downloading_, network_ })
        connect(page, &WebOptionsPage::changed, apply, [apply] { apply->setEnabled(true); });
    layout->addWidget(buttons_);
}

// Only the page in front is reset; the other two keep their edits.
void HTTPOptionsSheet::setCurrentToDefault()
{
    if (auto* page = qobject_cast<WebOptionsPage*>(tabs_->currentWidget()))
        page->setToDefault();
}

// Checks and applies in two separate passes, so a bad field on the last page leaves the first two
// unapplied as well. Unchanged pages are not checked, so an odd value already stored there does
// not block the others. False means the user was sent to a field and nothing was stored.
bool HTTPOptionsSheet::applyChanged()
{
    for (WebOptionsPage* page :
        std::initializer_list<WebOptionsPage*> { scanning_, downloading_, network_ }) {
        QString why;
        QWidget* field = page->isChanged() ? page->invalidField(why) : nullptr;
        if (field == nullptr)
            continue;
        // The page comes to the front first, so that the field is visible when it takes the focus
        // and its text is selected for retyping.
        tabs_->setCurrentWidget(page);
        field->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
        QMessageBox::warning(this, windowTitle(), why);
        return false;
    }
    bool any = false;
    for (WebOptionsPage* page : std::initializer_list<WebOptionsPage*> { scanning_, downloading_, network_ })
        if (page->isChanged()) {
            page->apply();
            any = true;
        }
    // The pages cleared their marks without a signal, so the button is turned off here.
    buttons_->button(QDialogButtonBox::Apply)->setEnabled(false);
    // Called once however many pages were applied, and after the Network page's own callback. With
    // nothing changed it is not called.
    if (any && applied_)
        applied_();
    return true;
}

// The dialog stays open while a field is wrong. With no changes applyChanged() returns true, and
// OK simply closes it.
void HTTPOptionsSheet::accept()
{
    if (applyChanged())
        QDialog::accept();
}

} // namespace quarn
