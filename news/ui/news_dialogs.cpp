/*
 * Builds the news dialogs and carries what the user chose in them to the news data. For sessions,
 * a sheet is filled from a SessionSettings, read back into a new one after OK, checked for an
 * empty or used name, handed to NewsDesk and followed by a save of the news configuration. The
 * Newsgroups dialog instead works on its own copy of the group lists: ticks change that copy, and
 * accepting it sends the whole set to the session at once. A group list download runs outside the
 * dialog, which asks for its state by timer and reads the lists again when it has finished. The
 * tab last shown is kept for the whole program run, so the next dialog can open on it.
 */
#include "news/ui/news_dialogs.h"

#include "core/debug_printf.h"
#include "news/news_config_desk.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_tab.h"
#include "platform/qt/ui_thread.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unordered_map>

namespace quarn {

namespace {

// The Newsgroups dialog's one column, in pixels.
constexpr int kNameColumnWidth = 450;
// What the dialog needs beside the column: its margins, the list's frame and its scroll bar.
constexpr int kNameColumnRoom = 64;

// Shows a value as plain text: without a frame it looks like a label, but as a line edit its text
// can still be selected and copied.
QLineEdit* readOnlyField(const std::string& text, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setReadOnly(true);
    edit->setFrame(false);
    return edit;
}

// Takes no more than a count of bytes in UTF-8: a session keeps its name, server, user name and
// password in fields of that width, so what the box shows is what is kept, and a character that
// would not fit whole is not taken.
class Utf8WidthValidator : public QValidator {
public:
    Utf8WidthValidator(size_t bytes, QObject* parent)
        : QValidator(parent)
        , bytes_(bytes)
    { }
    // Answers only Acceptable or Invalid, so the line edit drops a keystroke that would pass the
    // width instead of keeping it as unfinished input. Bytes count, not characters: an "é" takes
    // two, so it is refused when one byte is left. Empty text is Acceptable here, so an empty name
    // has to be caught later by CheckNewSession or CheckSessionEdit.
    State validate(QString& input, int&) const override
    {
        return static_cast<size_t>(input.toUtf8().size()) <= bytes_ ? Acceptable : Invalid;
    }

private:
    size_t bytes_;
};

QLineEdit* sessionTextEdit(const std::string& text, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setValidator(new Utf8WidthValidator(SessionDlg::kTextBytes, edit));
    return edit;
}

QSpinBox* numberEdit(int low, int high, int value, QWidget* parent)
{
    auto* edit = new QSpinBox(parent);
    // The range must be set before the value: a new spin box runs from 0 to 99, so a value of 500
    // set first would be cut to 99.
    edit->setRange(low, high);
    edit->setValue(value);
    return edit;
}

} // namespace

// Builds both pages from the settings given and keeps no reference to them: from here on the
// widgets hold the values, and settings() reads them back. Nothing is stored by the sheet itself,
// so Cancel needs no undoing.
SessionDlg::SessionDlg(const QString& title, const SessionSettings& settings, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    // Every page's tab shows whole: the sheet is as wide as its tabs need, never scrolled.
    pages_->setUsesScrollButtons(false);
    pages_->setElideMode(Qt::ElideNone);
    layout->addWidget(pages_);

    auto* connection = new QWidget(pages_);
    auto* form = new QFormLayout(connection);
    name_ = sessionTextEdit(settings.name, connection);
    server_ = sessionTextEdit(settings.server, connection);
    // Only a port a server can listen on (a stored port out of range shows as the nearest one).
    port_ = numberEdit(1, 65535, settings.port, connection);
    // The upper limit of 3600000 ms is one hour.
    timeout_ = numberEdit(0, 3600000, settings.timeoutMs, connection);
    login_ = new QCheckBox(QStringLiteral("&Login to Server using Username and Password"), connection);
    login_->setChecked(settings.loginRequired);
    user_ = sessionTextEdit(settings.user, connection);
    password_ = sessionTextEdit(settings.password, connection);
    password_->setEchoMode(QLineEdit::Password);
    default_ = new QPushButton(QStringLiteral("Set as &Default Session on Startup"), connection);
    default_->setCheckable(true);
    default_->setChecked(settings.makeDefault);
    // The default session shows the button pressed. Some session is always the default one, so
    // the default session's button stays pressed: another session's, pressed, takes its place.
    if (settings.makeDefault) {
        default_->setToolTip(QStringLiteral("This is the default session"));
        // Releasing the button checks it again at once. That second toggle arrives with on set to
        // true and does nothing, so the handler does not go round in a loop, and settings() keeps
        // reporting makeDefault for this session.
        connect(default_, &QPushButton::toggled, this, [this](bool on) {
            if (!on)
                default_->setChecked(true);
        });
    }
    form->addRow(QStringLiteral("&Session Name:"), name_);
    form->addRow(QStringLiteral("&News Server Name:"), server_);
    form->addRow(QStringLiteral("News Server &Port Number:"), port_);
    form->addRow(QStringLiteral("Connection Timeout (ms):"), timeout_);
    form->addRow(login_);
    // These two labels are made by hand, unlike the rows above whose labels the form makes from
    // the text, because updateEnabling needs pointers to them to grey them out.
    auto* userLabel = new QLabel(QStringLiteral("&Account Name:"), connection);
    auto* passwordLabel = new QLabel(QStringLiteral("&Password:"), connection);
    // A label shows its mnemonic, and Alt with its letter reaches the field, only with a buddy.
    userLabel->setBuddy(user_);
    passwordLabel->setBuddy(password_);
    form->addRow(userLabel, user_);
    form->addRow(passwordLabel, password_);
    form->addRow(default_);
    loginLabels_ = { userLabel, passwordLabel };
    pages_->addTab(connection, QStringLiteral("Connection"));

    auto* filter = new QWidget(pages_);
    auto* filterLayout = new QVBoxLayout(filter);
    filterOn_
        = new QCheckBox(QStringLiteral("Use Filter to display only the articles you are interested in by "
                                       "adjusting the parameters below.  Separate keywords with a space."),
            filter);
    filterOn_->setChecked(settings.filters.enabled());
    filterLayout->addWidget(filterOn_);
    // Each box goes into filterLabels_, so updateEnabling greys a whole group at a time. The form
    // layout makes the box the parent of the fields added to it, so disabling the box disables its
    // fields too.
    auto addBox = [&](const char* title) {
        auto* box = new QGroupBox(QString::fromLatin1(title), filter);
        filterLayout->addWidget(box);
        filterLabels_.push_back(box);
        return new QFormLayout(box);
    };
    QFormLayout* size = addBox("Size");
    // The limit 1 << 30 is 1073741824, the highest power of two that a 32-bit int, the spin box's
    // value type, can hold.
    minSize_ = numberEdit(0, 1 << 30, settings.filters.minSize(), filter);
    maxSize_ = numberEdit(0, 1 << 30, settings.filters.maxSize(), filter);
    size->addRow(QStringLiteral("Minimum Article Size (kilobytes):"), minSize_);
    size->addRow(QStringLiteral("(0 = not used)"), new QWidget(filter));
    size->addRow(QStringLiteral("Maximum Article Size (kilobytes):"), maxSize_);
    size->addRow(QStringLiteral("(0 = not used)"), new QWidget(filter));
    const FilterSet& f = settings.filters;
    // The order here is subject then author, first excluded and then included, and it has to agree
    // with three other places: the labels below, the split into boxes, and the kSubjectExclude,
    // kAuthorExclude, kSubjectInclude and kAuthorInclude indexes that settings() reads with. A
    // change in only one of them would put words under the wrong rule.
    const std::string words[kFilterEditCount]
        = { f.getSubjectWords(FilterSet::kExclude), f.getAuthorWords(FilterSet::kExclude),
              f.getSubjectWords(FilterSet::kInclude), f.getAuthorWords(FilterSet::kInclude) };
    const char* const labels[kFilterEditCount]
        = { "Subject should exclude following keywords:", "Author should exclude following keywords:",
              "Subject should include following keywords:", "Author should include following keywords:" };
    QFormLayout* boxes[2] = { addBox("Exlusive"), addBox("Inclusive") };
    for (int i = 0; i < kFilterEditCount; ++i) {
        QString text = QString::fromStdString(words[i]).trimmed();
        words_[i] = new QLineEdit(text, filter);
        // Two fields go to each box: i / 2 is 0 for fields 0 and 1, the excluding ones, and 1 for
        // fields 2 and 3, the including ones.
        boxes[i / 2]->addRow(QString::fromLatin1(labels[i]), words_[i]);
    }
    filterLayout->addStretch(1);
    pages_->addTab(filter, QStringLiteral("Filter"));

    connect(login_, &QCheckBox::toggled, this, [this] { updateEnabling(); });
    connect(filterOn_, &QCheckBox::toggled, this, [this] { updateEnabling(); });
    // The boxes were set before their signals were connected, and toggled comes only on a change,
    // so the first state has to be applied by hand.
    updateEnabling();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// A value other than kFilterPage opens the Connection page, so an unknown page number cannot leave
// the sheet without a current page.
void SessionDlg::setPage(int page)
{
    pages_->setCurrentIndex(page == kFilterPage ? kFilterPage : kConnectionPage);
}

// Makes the fields follow their two check boxes. Fields are made read-only, not emptied, so
// switching the login or the filter off and on again keeps what was typed, and settings() returns
// those texts even while the box is off.
void SessionDlg::updateEnabling()
{
    const bool login = login_->isChecked();
    user_->setReadOnly(!login);
    password_->setReadOnly(!login);
    for (QWidget* label : loginLabels_)
        label->setEnabled(login);
    const bool filter = filterOn_->isChecked();
    minSize_->setReadOnly(!filter);
    maxSize_->setReadOnly(!filter);
    for (QLineEdit* edit : words_)
        edit->setReadOnly(!filter);
    for (QWidget* label : filterLabels_)
        label->setEnabled(filter);
}

// Reads the widgets into a fresh SessionSettings, so a member that the sheet does not show comes
// back with its default value and not with the one the sheet was opened with.
SessionSettings SessionDlg::settings() const
{
    SessionSettings s;
    // The name and server are trimmed, so a name of blanks alone becomes empty and is refused by
    // the checks. User name and password are taken as typed, since a blank may belong to them.
    s.name = name_->text().trimmed().toStdString();
    s.server = server_->text().trimmed().toStdString();
    s.port = port_->value();
    s.timeoutMs = timeout_->value();
    s.loginRequired = login_->isChecked();
    s.user = user_->text().toStdString();
    s.password = password_->text().toStdString();
    s.makeDefault = default_->isChecked();
    s.filters.setEnabled(filterOn_->isChecked());
    s.filters.setMinSize(minSize_->value());
    s.filters.setMaxSize(maxSize_->value());
    // The temporary std::string lives until the end of the whole statement, so the pointer from
    // c_str() is good for the length of the call and no longer.
    s.filters.setSubjectWords(words_[kSubjectExclude]->text().toStdString().c_str(), FilterSet::kExclude);
    s.filters.setAuthorWords(words_[kAuthorExclude]->text().toStdString().c_str(), FilterSet::kExclude);
    s.filters.setSubjectWords(words_[kSubjectInclude]->text().toStdString().c_str(), FilterSet::kInclude);
    s.filters.setAuthorWords(words_[kAuthorInclude]->text().toStdString().c_str(), FilterSet::kInclude);
    return s;
}

// Returns the text to show the user, or an empty string when the session may be added. The empty
// fields are tested first, so the desk is asked only about a name that is not empty.
std::string CheckNewSession(const SessionSettings& settings)
{
    AssertOnUiThread();
    if (settings.name.empty())
        return "The session name is invalid.  Operation cancelled.";
    if (settings.server.empty())
        return "The server name is invalid.  Operation cancelled";
    if (NewsDesk().hasSession(settings.name))
        return "This server already exists.  Add cancelled.";
    return {};
}

// Differs from CheckNewSession in that the session's own name is allowed. Without the comparison
// with oldName, each edit that leaves the name alone would be refused, because the desk already
// holds that name.
std::string CheckSessionEdit(const SessionSettings& settings, const std::string& oldName)
{
    AssertOnUiThread();
    if (settings.name.empty())
        return "The session name is invalid.  Operation cancelled.";
    if (settings.server.empty())
        return "The server name is invalid.  Operation cancelled";
    if (settings.name != oldName && NewsDesk().hasSession(settings.name))
        return "This server already exists.  Update cancelled.";
    return {};
}

// Hands the settings to the desk and turns its answer on the name into a text, empty when the
// settings were taken. A refused name ends the call before the saved flags are looked at. The
// desk's answer covers cases that CheckSessionEdit cannot foresee, such as files that cannot be
// renamed or a session that has gone meanwhile.
std::string ApplySessionSettings(const std::string& session, const SessionSettings& settings)
{
    AssertOnUiThread();
    const SettingsStored stored = NewsDesk().applySessionSettings(session, settings);
    switch (stored.rename) {
    case RenameResult::kInvalidName:
        return "The session name is invalid.  Operation cancelled.";
    case RenameResult::kNameInUse:
        return "This server already exists.  Update cancelled.";
    case RenameResult::kFileError:
        return "The session's files cannot take the new name.  Operation cancelled.";
    case RenameResult::kGone:
        return "The news session is no longer there.  Operation cancelled.";
    case RenameResult::kRenamed:
    case RenameResult::kUnchanged:
        break;
    }
    // A list that could not be written is only reported: the function still returns an empty
    // string, so the caller goes on as after a success. The message uses stored.name, the name the
    // desk gives back, and not the session argument, which may be the old one.
    if (!stored.groupsSaved)
        TellSessionListNotSaved(stored.name, "subscribed groups");
    if (!stored.filterSaved)
        TellSessionListNotSaved(stored.name, "filter");
    return {};
}

// The word in what stands in the middle of both sentences, so it must be a lower-case noun such as
// "filter". The message box is modal, so the call returns only after the user has closed it.
void TellSessionListNotSaved(const std::string& session, const char* what)
{
    AssertOnUiThread();
    DebugPrintf("news: the %s of %s cannot be saved\n", what, session.c_str());
    QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Quarn"),
        QString::fromStdString(
            "The " + std::string(what) + " of the news session \"" + session + "\" could not be saved."));
}

// Values are matched to labels by position. A list shorter than kFieldCount leaves the last fields
// blank, and entries beyond it are ignored, so the caller has to keep the order of the labels.
GroupPropDlg::GroupPropDlg(const std::vector<std::string>& values, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("News Group Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const char* const labels[kFieldCount]
        = { "Name:", "Number of Articles:", "Number Unread:", "Cache Size:" };
    for (int i = 0; i < kFieldCount; ++i) {
        fields_[i]
            = readOnlyField(i < static_cast<int>(values.size()) ? values[static_cast<size_t>(i)] : "", this);
        form->addRow(QString::fromLatin1(labels[i]), fields_[i]);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

namespace {

// The article properties' fonts, from the dialog's own, and the workspace colours (red, green
// and blue added up) below which its values are written in white.
constexpr double kLabelScale = 0.875;
// With a dialog font of 10 points the labels come out at 8.75 points and the values at 8.
constexpr double kValueScale = 0.8;
constexpr int kDarkWorkspace = 388;

} // namespace

ArticlePropDlg::ArticlePropDlg(const std::vector<std::string>& values, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("News Article Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const char* const labels[kFieldCount] = { "Subject:", "From:", "Sent:", "Size:", "Article Number:",
        "Newsgroup:", "Format:", "Attachments:", "Error:" };
    // Labels in a regular italic font, values semi-bold and a little smaller, drawn over the
    // workspace colour with text that stands out from it.
    QFont labelFont = font();
    labelFont.setItalic(true);
    labelFont.setPointSizeF(labelFont.pointSizeF() * kLabelScale);
    QFont valueFont = font();
    valueFont.setWeight(QFont::DemiBold);
    valueFont.setPointSizeF(valueFont.pointSizeF() * kValueScale);
    const QColor workspace = palette().color(QPalette::Mid);
    // The sum runs from 0 to 765. A grey of 128, 128, 128 adds up to 384, which is below 388, and
    // gets white text; a grey of 160, 160, 160 adds up to 480 and gets black.
    const bool dark = workspace.red() + workspace.green() + workspace.blue() < kDarkWorkspace;
    for (int i = 0; i < kFieldCount; ++i) {
        fields_[i]
            = readOnlyField(i < static_cast<int>(values.size()) ? values[static_cast<size_t>(i)] : "", this);
        fields_[i]->setFont(valueFont);
        // The palette is taken from the field and put back changed, so the colours other than the
        // background and the text stay as the style gave them.
        QPalette colours = fields_[i]->palette();
        colours.setColor(QPalette::Base, workspace);
        colours.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
        fields_[i]->setPalette(colours);
        auto* label = new QLabel(QString::fromLatin1(labels[i]), this);
        label->setFont(labelFont);
        form->addRow(label, fields_[i]);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Only the width is fixed. The height comes from the size hint, so this has to stay after the
    // rows and the button have been added.
    resize(480, sizeHint().height());
}

// Lists the sessions as they are at this moment; the box is not updated while the dialog is open.
SelectNewsSessionDlg::SelectNewsSessionDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select News Session"));
    auto* layout = new QVBoxLayout(this);
    combo_ = new QComboBox(this);
    // Together with the policy below this sets the box's width by kNameChars and not by the
    // longest name, so one very long session name does not stretch the dialog.
    combo_->setMinimumContentsLength(kNameChars);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    const std::vector<std::string> names = NewsDesk().sessionNames();
    for (const std::string& name : names)
        combo_->addItem(QString::fromStdString(name));
    if (combo_->count() > 0)
        combo_->setCurrentIndex(0);
    layout->addWidget(combo_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// With no sessions the box has no current entry and the result is an empty string, which the
// caller must take as no choice.
std::string SelectNewsSessionDlg::chosen() const
{
    return combo_->currentText().toStdString();
}

// Picks the unit by size: 1023 gives "1023 bytes", 1024 gives "1 KB" and 1048576 gives "1.00 MB".
// Kilobytes are rounded to whole numbers, so 1048575, one byte short of a megabyte, shows as "1024
// KB". The cast to int is reached only below 1024, so it loses nothing.
std::string CacheSizeText(uint64_t bytes)
{
    char text[64];
    if (bytes == 1)
        return "1 byte";
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%d bytes", static_cast<int>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// Adds up the sizes of the regular files in the folder and its subfolders. An empty path, or one
// that is not a folder, gives 0. The calls that take an error code are used so that files
// vanishing during the walk do not raise an exception; if the walk itself fails, it ends and the
// sum so far is returned.
uint64_t BytesBelow(const std::string& folder)
{
    uint64_t total = 0;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, which ends the loop: a single file that cannot be read is left out
        // of the sum and the walk goes on.
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError)
                total += size;
        }
    }
    return total;
}

// The window knows nothing of the download. It shows the texts that NewsgroupsDlg gives it, and
// its one button only hides it; pollDownload takes a hidden window as the sign to give up.
GroupListProgressDlg::GroupListProgressDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("News Group List Downloading"));
    // Shown without waiting, but the Newsgroups dialog under it takes no input meanwhile.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(QStringLiteral("Initiating connection to news server..."), this);
    button_ = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(status_);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    connect(button_, &QPushButton::clicked, this, [this] { finish(); });
}

void GroupListProgressDlg::setStatus(const QString& text)
{
    status_->setText(text);
}

// Only the button's text changes, its action stays the same. By now pollDownload has stopped the
// timer, so hiding the window with OK is not taken for a cancelled download.
void GroupListProgressDlg::setComplete()
{
    button_->setText(QStringLiteral("OK"));
}

// The base class hides the dialog, so closing it by its title bar has the same effect on
// pollDownload as pressing the button.
void GroupListProgressDlg::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
}

// The worker is not stopped here but at the next tick of the Newsgroups dialog's timer, up to half
// a second later.
void GroupListProgressDlg::finish()
{
    hide();
}

namespace {

// Lives as long as the program and is shared by all Newsgroups dialogs: done() writes it,
// listOfStart() and lastListShown() read it. Before the first dialog has closed it stands for the
// full list.
int gLastNewsgroupsList = NewsgroupsDlg::kAllGroups;

// A group of the dialog as the session's list takes it, with the subscribed mark given.
GroupListEntry entryOf(const NewsgroupsDlg::Record& r, int32_t subscribed)
{
    GroupListEntry entry;
    entry.name = r.name;
    entry.articleCount = r.count;
    entry.unreadCount = r.unread;
    entry.last = r.last;
    entry.first = r.first;
    entry.status = r.status;
    // The mark comes from the caller and not from r.subscribed. For gotoSelected it is 1 for a
    // ticked group and 2 for one only visited; applyToSession passes 1 for each group and sends
    // the tick beside it in the GroupChoice.
    entry.subscribed = subscribed;
    return entry;
}

} // namespace

// A start value that names no list falls back to the tab shown when a Newsgroups dialog was last
// closed.
int NewsgroupsDlg::listOfStart(int start)
{
    switch (start) {
    case kStartSubscribed:
        return kSubscribedGroups;
    case kStartAll:
        return kAllGroups;
    case kStartNew:
        return kNewGroups;
    default:
        return gLastNewsgroupsList;
    }
}

int NewsgroupsDlg::lastListShown()
{
    return gLastNewsgroupsList;
}

// Accepting and rejecting both end in done(), so this one place remembers the tab for OK, Cancel
// and Goto alike.
void NewsgroupsDlg::done(int result)
{
    gLastNewsgroupsList = mode_;
    QDialog::done(result);
}

// Builds the widgets first, then reads the lists, then fills the view, and starts a download last.
// The order matters: setListMode fills list_ from records_, and startDownload needs progress_ and
// poll_ to exist.
NewsgroupsDlg::NewsgroupsDlg(const std::string& session, int start, bool autoDownload, QWidget* parent)
    : QDialog(parent)
    , session_(session)
{
    setWindowTitle(QString::fromStdString("Newsgroups for " + session));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabBar(this);
    tabs_->addTab(QStringLiteral("&All groups"));
    tabs_->addTab(QStringLiteral("&New groups"));
    tabs_->addTab(QStringLiteral("&Subscribed groups"));
    layout->addWidget(tabs_);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Display newsgroups which contain:"), this));
    filter_ = new QLineEdit(this);
    filterRow->addWidget(filter_);
    auto* search = new QPushButton(QStringLiteral("Search"), this);
    filterRow->addWidget(search);
    layout->addLayout(filterRow);
    // One column "Name", each group's box ticked while it is subscribed to.
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({ QStringLiteral("Name") });
    list_->setColumnWidth(0, kNameColumnWidth);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(list_, 1);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of Groups:"), this));
    count_ = new QLabel(this);
    countRow->addWidget(count_, 1);
    layout->addLayout(countRow);
    auto* actions = new QHBoxLayout;
    auto* subscribe = new QPushButton(QStringLiteral("Subscribe"), this);
    auto* unsubscribe = new QPushButton(QStringLiteral("Unsubscribe"), this);
    goto_ = new QPushButton(QStringLiteral("Goto"), this);
    reload_ = new QPushButton(QStringLiteral("Reload List"), this);
    actions->addWidget(subscribe);
    actions->addWidget(unsubscribe);
    actions->addWidget(goto_);
    actions->addWidget(reload_);
    layout->addLayout(actions);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewsgroupsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search, &QPushButton::clicked, this, [this] { fillList(); });
    connect(subscribe, &QPushButton::clicked, this, [this] { subscribeSelected(true); });
    connect(unsubscribe, &QPushButton::clicked, this, [this] { subscribeSelected(false); });
    connect(goto_, &QPushButton::clicked, this, [this] { gotoSelected(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        const int record = item->data(0, Qt::UserRole).toInt();
        setSubscribed(record, !records_[static_cast<size_t>(record)].subscribed);
    });
    // The user ticks or clears a box.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (filling_)
            return;
        const int record = item->data(0, Qt::UserRole).toInt();
        const bool ticked = item->checkState(0) == Qt::Checked;
        if (records_[static_cast<size_t>(record)].subscribed != ticked)
            setSubscribed(record, ticked);
    });
    connect(reload_, &QPushButton::clicked, this, [this] {
        if (QMessageBox::question(this, QStringLiteral("Reload List"), QStringLiteral("Are you sure?"),
                QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes)
            // A download that cannot start says so in the dialog's status.
            (void)startDownload();
    });
    // Connected only after the tabs were added: the first tab added to an empty bar becomes
    // current and sends this signal, which would have called setListMode before list_ existed.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { setListMode(index); });
    progress_ = new GroupListProgressDlg(this);
    poll_ = new QTimer(this);
    // Twice a second; this is also the longest time that a press of Cancel waits to be noticed.
    poll_->setInterval(500);
    connect(poll_, &QTimer::timeout, this, [this] { pollDownload(); });
    loadRecords();
    setListMode(listOfStart(start));
    // Wide enough for the whole name column beside the list's frame and its scroll bar.
    resize(std::max(sizeHint().width(), kNameColumnWidth + kNameColumnRoom), sizeHint().height());
    // With no list of the server's groups yet there is nothing to show: it is fetched at once,
    // so that a server that cannot be reached or refuses the login is told now, not after an
    // empty list and a press of Reload List (not while working offline).
    if (autoDownload || (!serverListKnown_ && !NewsConfigDesk().workOffline()))
        // A download that cannot start says so in the dialog's status.
        (void)startDownload();
}

// Needed because the timer that would notice a closed progress window dies with the dialog, so a
// download still running would have nobody left to stop it.
NewsgroupsDlg::~NewsgroupsDlg()
{
    // The list's worker ends; one that had ended already (or a session gone) has nothing to tell.
    (void)desk_.stopListDownload(session_);
}

// Merges the session's three lists into one record per group name. The full list comes first, then
// the new groups, then the subscribed ones, and the first entry of a name supplies its counts.
// Positions in records_ may change here, and the rows of list_ hold such positions, so fillList
// must follow before the user can touch a row.
void NewsgroupsDlg::loadRecords()
{
    // What the user ticked or cleared so far stays so when the lists are read again.
    std::unordered_map<std::string, bool> ticks;
    for (const Record& r : records_)
        ticks[r.name] = r.subscribed;
    records_.clear();
    // A list not downloaded yet (or a session gone) leaves the dialog empty, as it should.
    const SessionGroupLists lists = desk_.readGroupLists(session_).value_or(SessionGroupLists {});
    // Only the mark 1 means subscribed. A group that was merely visited carries 2, so it starts
    // unticked and is not added from the subscribed list.
    std::unordered_map<std::string, bool> subscribedNow;
    for (const GroupListEntry& g : lists.subscribed)
        if (g.subscribed == 1)
            subscribedNow[g.name] = true;
    std::unordered_map<std::string, size_t> index;
    auto add = [&](const GroupListEntry& g, bool isNew) {
        if (index.count(g.name) != 0) {
            // A name seen before adds no second record but can still turn the first into a new
            // one: a group in both the full and the new list is one record, shown under both tabs.
            records_[index[g.name]].isNew = records_[index[g.name]].isNew || isNew;
            return;
        }
        Record r;
        r.name = g.name;
        r.count = g.articleCount;
        r.unread = g.unreadCount;
        r.last = g.last;
        r.first = g.first;
        r.status = g.status;
        r.subscribed = subscribedNow.count(g.name) != 0;
        r.isNew = isNew;
        index[r.name] = records_.size();
        records_.push_back(std::move(r));
    };
    for (const GroupListEntry& g : lists.all)
        add(g, false);
    serverListKnown_ = !lists.all.empty();
    for (const GroupListEntry& g : lists.fresh)
        add(g, true);
    // Groups subscribed to before the server's list was fetched are listed too, so that they
    // can be seen and dropped.
    for (const GroupListEntry& g : lists.subscribed)
        if (g.subscribed == 1)
            add(g, false);
    // Done last so that the user's unsaved ticks win over the stored state. On the first load
    // ticks is empty and the stored state stands.
    for (Record& r : records_)
        if (auto it = ticks.find(r.name); it != ticks.end())
            r.subscribed = it->second;
}

// Changing the tab sends currentChanged, which calls this method again. Because mode_ is already
// set and the tab then agrees with it, the inner call goes no further than filling the list.
void NewsgroupsDlg::setListMode(int mode)
{
    mode_ = mode;
    if (tabs_->currentIndex() != mode)
        tabs_->setCurrentIndex(mode);
    reload_->setEnabled(mode == kAllGroups);
    fillList();
}

void NewsgroupsDlg::fillList()
{
    // The filter is matched case-sensitively; the second count adds what the filter removed
    // (not what the tab leaves out).
    const QString filter = filter_->text();
    filling_ = true;
    list_->clear();
    int removed = 0;
    for (size_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        const QString name = QString::fromStdString(r.name);
        // The text filter is tested before the tab, so a group failing both counts as removed. Of
        // 10 groups, if the filter drops 4 and the tab leaves out 2 of the other 6, the label
        // reads "4 of 8".
        if (!filter.isEmpty() && !name.contains(filter, Qt::CaseSensitive)) {
            ++removed;
            continue;
        }
        if ((mode_ == kNewGroups && !r.isNew) || (mode_ == kSubscribedGroups && !r.subscribed))
            continue;
        auto* item = new QTreeWidgetItem(list_, QStringList(name));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, r.subscribed ? Qt::Checked : Qt::Unchecked);
        // The row carries its position in records_, not in the list, since rows are missing
        // wherever the filter or the tab left a group out.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
    filling_ = false;
    const int shown = list_->topLevelItemCount();
    count_->setText(QStringLiteral("%1 of %2").arg(shown).arg(shown + removed));
}

QTreeWidgetItem* NewsgroupsDlg::itemOf(const std::string& name) const
{
    const auto found = list_->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.front();
}

// Changes the record and then the row showing it, if there is one. The row is not taken out of the
// list, so a group unticked under the Subscribed tab stays visible, and can be ticked again, until
// the list is next filled.
void NewsgroupsDlg::setSubscribed(int record, bool on)
{
    if (record < 0 || static_cast<size_t>(record) >= records_.size())
        return;
    records_[static_cast<size_t>(record)].subscribed = on;
    filling_ = true;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->data(0, Qt::UserRole).toInt() == record)
            list_->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
}

void NewsgroupsDlg::subscribeSelected(bool subscribe)
{
    // Setting a subscription never removes a row, so the item pointers in this copied selection
    // stay good through the loop.
    for (QTreeWidgetItem* item : list_->selectedItems())
        setSubscribed(item->data(0, Qt::UserRole).toInt(), subscribe);
}

// Adds the selected groups to the session, remembers the first as the one to open, and then closes
// the dialog as OK does. Ticks made on other groups are therefore applied as well. With nothing
// selected the dialog stays open.
void NewsgroupsDlg::gotoSelected()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    std::vector<GroupListEntry> visited;
    for (QTreeWidgetItem* item : selected) {
        const Record& r = records_[static_cast<size_t>(item->data(0, Qt::UserRole).toInt())];
        if (groupToOpen_.empty())
            groupToOpen_ = r.name;
        // Ticked: subscribed when the dialog closes; otherwise only visited.
        visited.push_back(entryOf(r, r.subscribed ? 1 : 2));
    }
    // Groups the session holds already stay as they are; a session gone adds nothing.
    (void)desk_.addGroups(session_, visited);
    accept();
}

// Sends each record with its tick, including those the filter or the tab hides, so what is applied
// does not depend on the view. Returns false when the desk answers anything but kDone.
bool NewsgroupsDlg::applyToSession()
{
    std::vector<GroupChoice> choices;
    choices.reserve(records_.size());
    for (const Record& r : records_)
        choices.push_back(GroupChoice { entryOf(r, 1), r.subscribed });
    // The news list lets go of a group it shows before the group goes.
    if (NewsInterface* news = NewsInterface::instance(); news != nullptr) {
        const NewsGroupId shown = news->currentGroup();
        // Group names are unique only within a session, so the shown group counts only if its
        // session is this one.
        if (shown.session == session_) {
            const std::optional<GroupSummary> held = desk_.group(shown);
            const auto dropped = std::find_if(records_.begin(), records_.end(),
                [&](const Record& r) { return r.name == shown.group && !r.subscribed; });
            // The list lets go only if the group was really subscribed and is now unticked. A
            // group open as merely visited is unticked as well, but nothing is being dropped, so
            // it stays on show.
            if (held && held->subscribed == 1 && dropped != records_.end())
                news->displayNewsGroups(session_);
        }
    }
    return desk_.applySubscriptions(session_, choices) == NewsDesk::Answer::kDone;
}

// Returns true once the worker has been started, even if the progress window has to wait for
// showEvent. The button is set back to Cancel because an earlier download may have left it reading
// OK.
bool NewsgroupsDlg::startDownload()
{
    if (desk_.startListDownload(session_) != NewsDesk::Answer::kDone)
        return false;
    progress_->setStatus(QStringLiteral("Initiating connection to news server..."));
    progress_->button()->setText(QStringLiteral("Cancel"));
    // A download started as the dialog is made waits for the dialog to show: a window shown
    // before its parent has no place to stand over and lands in the screen's corner.
    if (!isVisible()) {
        progressPending_ = true;
        return true;
    }
    showProgress();
    return true;
}

// The timer starts here and not in startDownload because pollDownload takes an invisible progress
// window for a cancel: a tick before show() would stop the download just begun. The size is
// adjusted first so that the centring works with the window's real extent.
void NewsgroupsDlg::showProgress()
{
    progress_->adjustSize();
    QRect place = progress_->frameGeometry();
    place.moveCenter(frameGeometry().center());
    progress_->move(place.topLeft());
    progress_->show();
    poll_->start();
}

void NewsgroupsDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (progressPending_) {
        // Cleared before use, so that showing the dialog again later does not bring the progress
        // window back.
        progressPending_ = false;
        showProgress();
    }
}

// Each tick ends in one of four ways: the window was closed or the session is gone, the worker
// still runs, it failed, or it finished. Only the running case leaves the timer on.
void NewsgroupsDlg::pollDownload()
{
    const std::optional<ListDownloadState> state = desk_.listDownload(session_);
    if (!progress_->isVisible() || !state) {
        // The user closed the progress window (or the session went): the download is abandoned.
        poll_->stop();
        progress_->hide();
        // The list's worker ends; one that had ended already has nothing to tell.
        (void)desk_.stopListDownload(session_);
        return;
    }
    const int received = state->received;
    if (state->running) {
        progress_->setStatus(QStringLiteral("Download in progress...  %1 groups received.").arg(received));
        return;
    }
    // Stopped before the message box below opens: the box runs its own event loop, in which
    // further ticks would come and report the same failure again.
    poll_->stop();
    if (state->failed) {
        progress_->hide();
        const std::string& text = state->errorText;
        QMessageBox::warning(this, QStringLiteral("Quarn"),
            QString::fromStdString(text.empty() ? std::string("Unknown connection error.") : text));
        return;
    }
    // The records are read anew and the rows rebuilt in one go, with no event handled in between,
    // so no row is ever used with an outdated position.
    loadRecords();
    fillList();
    progress_->setStatus(QStringLiteral("Download complete.  %1 groups received.").arg(received));
    QApplication::beep();
    progress_->setComplete();
}

// The dialog closes even when the groups could not be saved. The result is still Accepted, so a
// group chosen with Goto is opened all the same.
void NewsgroupsDlg::accept()
{
    if (!applyToSession())
        QMessageBox::warning(this, QStringLiteral("Quarn"), QStringLiteral("Error: Cannot save group list."));
    QDialog::accept();
}

// Returns the new session's name, or an empty string after a cancel or a refusal. A refusal ends
// the attempt: the sheet is not opened again and what was typed is gone.
std::string RunAddSessionSheet(QWidget* parent)
{
    SessionDlg dialog(QStringLiteral("Add News Session"), SessionSettings {}, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const SessionSettings settings = dialog.settings();
    const std::string refusal = CheckNewSession(settings);
    if (!refusal.empty()) {
        QMessageBox::warning(parent, QStringLiteral("Quarn"), QString::fromStdString(refusal));
        return {};
    }
    const SessionAdded added = NewsDesk().addSession(settings);
    if (added.name.empty()) {
        QMessageBox::warning(parent, QStringLiteral("Quarn"), QString::fromStdString(added.errorText));
        return {};
    }
    if (!added.filterSaved)
        TellSessionListNotSaved(added.name, "filter");
    // The session has been added by now, so a configuration that cannot be saved brings a warning
    // but the name is still returned.
    if (const NewsConfigSaved saved = NewsConfigDesk().save(); !saved.ok)
        QMessageBox::warning(parent, QStringLiteral("Quarn"), QString::fromStdString(saved.errorText));
    return added.name;
}

// Returns the name the session has afterwards, or an empty string if it is unknown, the sheet was
// cancelled or the change was refused.
std::string RunSessionPropertiesSheet(const std::string& sessionName, int page, QWidget* parent)
{
    NewsDesk desk;
    const std::optional<SessionSettings> shown = desk.sessionSettings(sessionName);
    if (!shown)
        return {};
    SessionDlg dialog(QStringLiteral("News Session Properties"), *shown, parent);
    dialog.setPage(page);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Asked again: the session may have gone while the sheet was open.
    if (!desk.hasSession(sessionName))
        return {};
    const SessionSettings settings = dialog.settings();
    std::string refusal = CheckSessionEdit(settings, sessionName);
    if (refusal.empty())
        refusal = ApplySessionSettings(sessionName, settings);
    // The news list names the session it shows: it follows a new name.
    const bool renamed = !desk.hasSession(sessionName) && desk.hasSession(settings.name);
    const std::string nameNow = renamed ? settings.name : sessionName;
    if (NewsInterface* news = NewsInterface::instance(); news != nullptr && nameNow != sessionName)
        news->sessionRenamed(sessionName, nameNow);
    if (!refusal.empty()) {
        QMessageBox::warning(parent, QStringLiteral("Quarn"), QString::fromStdString(refusal));
        return {};
    }
    if (const NewsConfigSaved saved = NewsConfigDesk().save(); !saved.ok)
        QMessageBox::warning(parent, QStringLiteral("Quarn"), QString::fromStdString(saved.errorText));
    return nameNow;
}

// The result has three meanings: no value when the session is unknown or the dialog was cancelled,
// an empty string after OK without Goto, and a group name when that group is to be opened.
std::optional<std::string> RunNewsgroupsDialog(
    const std::string& sessionName, int start, bool autoDownload, QWidget* parent)
{
    if (!NewsDesk().hasSession(sessionName))
        return std::nullopt;
    NewsgroupsDlg dialog(sessionName, start, autoDownload, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.groupToOpen();
}

} // namespace quarn
