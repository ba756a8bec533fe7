/*
 * Builds a three-page sheet in the constructor, fills it from config_, and copies the General and
 * Local Cache values back through apply when OK is pressed. Those two pages keep their edits in
 * the widgets until then, so Cancel drops them. The server and delete buttons act at once and
 * Cancel does not undo them; serversChanged_ tells the caller that the sessions may differ. After
 * a server change fillServers rebuilds the list from the desk, and after a cache deletion
 * showCacheSize measures the folder again.
 */
#include "news/ui/news_options_dlg.h"

#include "core/debug_printf.h"
#include "news/news_desk.h"
#include "news/ui/news_dialogs.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_tab.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quarn {

namespace {

// The index outlives the dialog but not the program: a finished dialog stores it and the next one
// opens on that page.
int gLastPage = 0;

// The values index both checks_ and kCheckTexts, so their order must match the order of the texts,
// and kCheckCount must grow with them.
enum Check {
    kNotifyNewGroups,
    kNotifyFilter,
    kSingleClick,
    kMarkReadOnExit,
    kAutoCombine,
    kCombineDialog,
    kAutoDisplay,
};

const char* const kCheckTexts[NewsOptionsDlg::kCheckCount] = {
    "Notify if there are new groups.",
    "Notify if a filter is applied to the current group.",
    "Single click in middle pane to open group (otherwise double click).",
    "Mark all articles as read when exiting news group.",
    "Automatically combine and decode multipart articles.",
    "Display dialog for combine/decode download options on single click.",
    "Automatically display attachments in preview window.",
};

QSpinBox* daysEdit(int value, QWidget* parent)
{
    auto* edit = new QSpinBox(parent);
    // The range goes in before the value, because a new spin box runs from 0 to 99 and would cut a
    // stored 365 down to 99. Negative day counts are accepted.
    edit->setRange(-1000000, 1000000);
    edit->setValue(value);
    return edit;
}

} // namespace

int NewsOptionsDlg::lastPage()
{
    return gLastPage;
}

NewsOptionsDlg::NewsOptionsDlg(QWidget* parent)
    : QDialog(parent)
{
    const NewsOptionValues options = config_.options();
    setWindowTitle(QStringLiteral("News Options"));
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    // Every page's tab shows whole: the sheet is as wide as its tabs need, never scrolled.
    pages_->setUsesScrollButtons(false);
    pages_->setElideMode(Qt::ElideNone);
    layout->addWidget(pages_);

    auto* general = new QWidget(pages_);
    auto* generalLayout = new QVBoxLayout(general);
    for (int i = 0; i < kCheckCount; ++i)
        checks_[i] = new QCheckBox(QString::fromLatin1(kCheckTexts[i]), general);
    for (int i : { kNotifyNewGroups, kNotifyFilter, kSingleClick })
        generalLayout->addWidget(checks_[i]);
    auto* headersRow = new QHBoxLayout;
    headers_ = new QSpinBox(general);
    // The range is widened before the stored count is set further down; otherwise setValue would
    // hold the count to the default maximum of 99.
    headers_->setRange(0, 1 << 30);
    headersRow->addWidget(new QLabel(QStringLiteral("Download"), general));
    headersRow->addWidget(headers_);
    headersRow->addWidget(
        new QLabel(QStringLiteral("articles at a time (0 indicates all articles)."), general), 1);
    generalLayout->addLayout(headersRow);
    for (int i : { kMarkReadOnExit, kAutoCombine, kCombineDialog, kAutoDisplay })
        generalLayout->addWidget(checks_[i]);
    generalLayout->addStretch(1);
    pages_->addTab(general, QStringLiteral("General"));

    auto* cache = new QWidget(pages_);
    auto* cacheLayout = new QVBoxLayout(cache);
    // The position of a text is the cacheMode value it stands for: 0, 1 or 2. apply stores that
    // position, so reordering the texts would change the meaning of saved settings.
    const char* const modes[3] = { "Do not cache articles.", "Delete cached articles at program exit.",
        "Delete cached articles older than" };
    // The buttons share one parent, which makes Qt treat them as one exclusive group: checking one
    // clears the others, though the third sits in a row of its own.
    for (int i = 0; i < 3; ++i)
        cacheModes_[i] = new QRadioButton(QString::fromLatin1(modes[i]), cache);
    cacheLayout->addWidget(cacheModes_[0]);
    cacheLayout->addWidget(cacheModes_[1]);
    auto* ageRow = new QHBoxLayout;
    cacheDays_ = daysEdit(options.cacheMaxAgeDays, cache);
    ageRow->addWidget(cacheModes_[2]);
    ageRow->addWidget(cacheDays_);
    ageRow->addWidget(new QLabel(QStringLiteral("day(s).   (0  = never delete)"), cache), 1);
    cacheLayout->addLayout(ageRow);
    auto* headerRow = new QHBoxLayout;
    dropHeaders_ = new QCheckBox(QStringLiteral("Delete article headers older than"), cache);
    headerDays_ = daysEdit(options.headerMaxAgeDays, cache);
    headerRow->addWidget(dropHeaders_);
    headerRow->addWidget(headerDays_);
    headerRow->addWidget(new QLabel(QStringLiteral("day(s)."), cache), 1);
    cacheLayout->addLayout(headerRow);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("The cache is currently consuming"), cache));
    cacheSize_ = new QLabel(cache);
    sizeRow->addWidget(cacheSize_, 1);
    cacheLayout->addLayout(sizeRow);
    auto* bodies = new QPushButton(QStringLiteral("Delete Cached Article Bodies Only"), cache);
    bodies->setObjectName(QStringLiteral("DeleteBodies"));
    auto* all = new QPushButton(QStringLiteral("Delete All Cache"), cache);
    all->setObjectName(QStringLiteral("DeleteAllCache"));
    cacheLayout->addWidget(bodies);
    cacheLayout->addWidget(all);
    cacheLayout->addStretch(1);
    pages_->addTab(cache, QStringLiteral("Local Cache"));

    auto* servers = new QWidget(pages_);
    auto* serversLayout = new QVBoxLayout(servers);
    servers_ = new QTreeWidget(servers);
    servers_->setObjectName(QStringLiteral("ServerList"));
    servers_->setRootIsDecorated(false);
    servers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    servers_->setHeaderLabels({ QStringLiteral("Session Name"), QStringLiteral("Host Name"),
        QStringLiteral("Port"), QStringLiteral("Default") });
    serversLayout->addWidget(servers_, 1);
    auto* serverButtons = new QHBoxLayout;
    addServer_ = new QPushButton(QStringLiteral("&Add"), servers);
    removeServer_ = new QPushButton(QStringLiteral("&Remove"), servers);
    serverProperties_ = new QPushButton(QStringLiteral("&Properties"), servers);
    serverButtons->addWidget(addServer_);
    serverButtons->addWidget(removeServer_);
    serverButtons->addWidget(serverProperties_);
    serverButtons->addStretch(1);
    serversLayout->addLayout(serverButtons);
    pages_->addTab(servers, QStringLiteral("Servers"));
    fillServers();
    connect(addServer_, &QPushButton::clicked, this, [this] { addServer(); });
    connect(removeServer_, &QPushButton::clicked, this, [this] { removeServers(); });
    connect(serverProperties_, &QPushButton::clicked, this, [this] { serverProperties(); });
    connect(servers_, &QTreeWidget::itemDoubleClicked, this, [this] { serverProperties(); });

    checks_[kNotifyNewGroups]->setChecked(options.notifyNewGroups);
    checks_[kNotifyFilter]->setChecked(options.notifyFilterApplied);
    checks_[kSingleClick]->setChecked(options.singleClickOpensGroup);
    checks_[kMarkReadOnExit]->setChecked(options.markReadOnExit);
    checks_[kAutoCombine]->setChecked(options.autoCombineDecode);
    checks_[kCombineDialog]->setChecked(options.combineDialogOnClick);
    checks_[kAutoDisplay]->setChecked(options.autoDisplayAttachments);
    headers_->setValue(options.headersPerDownload);
    // A stored mode outside 0 to 2 is pulled to the nearest choice, so 7 checks the third button
    // and -1 the first. One button is thus checked from the start, and OK writes the pulled value
    // back.
    cacheModes_[std::clamp(options.cacheMode, 0, 2)]->setChecked(true);
    // Only the value 1 checks the box; a stored 2 would show unchecked and become 0 on OK.
    dropHeaders_->setChecked(options.dropOldHeaders == 1);
    showCacheSize();
    // The toggles are connected further down, after the stored values are set, so filling the
    // sheet does not run the handler. This direct call sets the first state instead.
    updateEnabling();
    pages_->setCurrentIndex(gLastPage);

    for (QRadioButton* mode : cacheModes_)
        connect(mode, &QRadioButton::toggled, this, [this] { updateEnabling(); });
    connect(dropHeaders_, &QCheckBox::toggled, this, [this] { updateEnabling(); });
    connect(bodies, &QPushButton::clicked, this, [this] { deleteCache(false); });
    connect(all, &QPushButton::clicked, this, [this] { deleteCache(true); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The values must be in the configuration before accept ends exec, because the news tab saves
    // as soon as exec returns.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The finished signal comes for OK, Cancel and closing the window alike, so the page is
    // remembered in each case.
    connect(this, &QDialog::finished, this, [this] { gLastPage = pages_->currentIndex(); });
    layout->addWidget(buttons);
}

// Clearing deletes the row items, so an item pointer taken before this call must not be used after
// it. A name for which the desk returns no settings gets no row.
void NewsOptionsDlg::fillServers()
{
    servers_->clear();
    const NewsDesk desk;
    const std::string def = desk.defaultSession();
    for (const std::string& name : desk.sessionNames()) {
        const std::optional<SessionSettings> session = desk.sessionSettings(name);
        if (!session)
            continue;
        new QTreeWidgetItem(servers_,
            QStringList { QString::fromStdString(name), QString::fromStdString(session->server),
                QString::number(session->port), name == def ? QStringLiteral("Yes") : QString() });
    }
}

void NewsOptionsDlg::addServer()
{
    // An empty name from the sheet means that no session was added, so the list and
    // serversChanged_ stay as they were.
    if (RunAddSessionSheet(this).empty())
        return;
    serversChanged_ = true;
    fillServers();
}

void NewsOptionsDlg::removeServers()
{
    const QList<QTreeWidgetItem*> selected = servers_->selectedItems();
    if (selected.isEmpty())
        return;
    if (QMessageBox::question(this, QStringLiteral("Remove News Server"), QStringLiteral("Are you sure?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    NewsDesk desk;
    NewsInterface* news = NewsInterface::instance();
    // The rows stay valid through the loop because the list is rebuilt only after it. A failed
    // removal is logged and the loop goes on with the next row.
    for (QTreeWidgetItem* item : selected) {
        const std::string name = item->text(0).toStdString();
        if (!desk.hasSession(name))
            continue;
        // The news list lets go of a session it shows before the session goes.
        if (news != nullptr && news->currentSession() == name)
            news->displayNewsGroups({});
        if (desk.removeSession(name) != NewsDesk::Answer::kDone)
            DebugPrintf("news: the session %s cannot be removed\n", name.c_str());
    }
    // One save covers the whole selection. Edits still waiting on the other two pages are not part
    // of it, since they reach config_ only in apply.
    if (const NewsConfigSaved saved = config_.save(); !saved.ok)
        QMessageBox::warning(this, QStringLiteral("Quarn"), QString::fromStdString(saved.errorText));
    serversChanged_ = true;
    fillServers();
}

void NewsOptionsDlg::serverProperties()
{
    const QList<QTreeWidgetItem*> selected = servers_->selectedItems();
    // Several rows can be selected but one sheet opens: the first selected row is taken, or the
    // current row when none is selected.
    QTreeWidgetItem* item = selected.isEmpty() ? servers_->currentItem() : selected.front();
    if (item == nullptr)
        return;
    if (RunSessionPropertiesSheet(item->text(0).toStdString(), SessionDlg::kConnectionPage, this).empty())
        return;
    serversChanged_ = true;
    fillServers();
}

// The fields turn read-only instead of disabled, so a number stays readable and apply still stores
// it while its choice is off.
void NewsOptionsDlg::updateEnabling()
{
    cacheDays_->setReadOnly(!cacheModes_[2]->isChecked());
    headerDays_->setReadOnly(!dropHeaders_->isChecked());
}

void NewsOptionsDlg::showCacheSize()
{
    // An empty folder name leaves the label blank, and nothing is measured.
    const std::string folder = config_.cacheFolder();
    cacheSize_->setText(
        folder.empty() ? QString() : QString::fromStdString(CacheSizeText(BytesBelow(folder))));
}

void NewsOptionsDlg::deleteCache(bool everything)
{
    const QString question = everything
        ? QStringLiteral("Are you sure you want to delete the cache?")
        : QStringLiteral("Are you sure you want to delete article bodies from the cache?");
    if (QMessageBox::question(this, QStringLiteral("Quarn"), question, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const bool done = config_.clearCache(
        everything ? NewsConfigDesk::CacheClear::kEverything : NewsConfigDesk::CacheClear::kBodies);
    if (!done)
        QMessageBox::warning(
            this, QStringLiteral("Quarn"), QStringLiteral("There was an error deleting the cache."));
    // The size is measured again after a failure too, as part of the cache may already be gone.
    showCacheSize();
}

void NewsOptionsDlg::apply()
{
    // The options the sheet does not show keep their present values.
    NewsOptionValues options = config_.options();
    options.notifyNewGroups = checks_[kNotifyNewGroups]->isChecked();
    options.notifyFilterApplied = checks_[kNotifyFilter]->isChecked();
    options.singleClickOpensGroup = checks_[kSingleClick]->isChecked();
    options.markReadOnExit = checks_[kMarkReadOnExit]->isChecked();
    options.autoCombineDecode = checks_[kAutoCombine]->isChecked();
    options.combineDialogOnClick = checks_[kCombineDialog]->isChecked();
    options.autoDisplayAttachments = checks_[kAutoDisplay]->isChecked();
    options.headersPerDownload = headers_->value();
    // The exclusive buttons give at most one hit; with none checked, the mode read from config_
    // would stay.
    for (int mode = 0; mode < 3; ++mode)
        if (cacheModes_[mode]->isChecked())
            options.cacheMode = mode;
    // Both day counts are stored whatever the choices are, so turning a choice off and later on
    // again brings its number back.
    options.cacheMaxAgeDays = cacheDays_->value();
    options.dropOldHeaders = dropHeaders_->isChecked() ? 1 : 0;
    options.headerMaxAgeDays = headerDays_->value();
    config_.setOptions(options);
}

} // namespace quarn
