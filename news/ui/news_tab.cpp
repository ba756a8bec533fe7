/*
 * Keeps a tree of sessions and their groups in step with the desk and turns user input into work
 * for the news list. A click on a session or group opens it directly; buttons, menu entries and
 * the Delete key go through onCommand, which reads the tree's current item to learn what a session
 * or group command is about. Items carry names in data roles, so sessionOf can check that a
 * session still exists before it is used. A shown session or group is taken off the news list
 * before the desk removes it. busy_ and groupListShown_ help decide which toolbar buttons are
 * enabled.
 */
#include "news/ui/news_tab.h"

#include "core/debug_printf.h"
#include "news/news_config_desk.h"
#include "news/ui/news_dialogs.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_options_dlg.h"

#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarn {

namespace {

NewsTab* gTab = nullptr;

// A session item holds kSessionRole, a group item holds kSessionRole and kGroupRole, and both hold
// kImageRole. The placeholder holds none of them, so sessionOf gives an empty name for it.
enum ItemRole { kSessionRole = Qt::UserRole + 1, kGroupRole, kImageRole };

// The tree's three pictures, 16 by 16, drawn here: a server (session), a stack of pages
// (subscribed group) and the same pages in outline (visited group).
QIcon treeImage(int which)
{
    // Each picture is drawn at its first use and then kept until the program ends. The argument
    // indexes the array unchecked and must be below kTreeImageCount.
    static QIcon images[NewsTab::kTreeImageCount];
    if (!images[which].isNull())
        return images[which];
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    if (which == NewsTab::kSessionImage) {
        p.setPen(QColor(40, 40, 90));
        p.setBrush(QColor(90, 110, 190));
        p.drawRect(3, 1, 9, 13);
        p.setPen(QColor(230, 230, 250));
        for (int y : { 4, 7, 10 })
            p.drawLine(5, y, 10, y);
        p.setPen(QColor(120, 230, 120));
        p.drawPoint(10, 12);
    } else {
        const bool visited = which == NewsTab::kVisitedGroupImage;
        p.setPen(visited ? QColor(120, 120, 120) : QColor(120, 90, 20));
        p.setBrush(visited ? QColor(Qt::white) : QColor(250, 215, 90));
        // The rear page goes first, so that the filled front page covers part of it.
        p.drawRect(4, 1, 10, 11);
        p.drawRect(1, 4, 10, 11);
        p.setPen(visited ? QColor(160, 160, 160) : QColor(80, 60, 10));
        for (int y : { 7, 9, 11, 13 })
            p.drawLine(3, y, 9, y);
    }
    p.end();
    images[which] = QIcon(pixmap);
    return images[which];
}

void setItemImage(QTreeWidgetItem* item, int which)
{
    // The number is kept beside the icon because a QIcon cannot tell which picture it came from;
    // imageOfItem reads it back.
    item->setIcon(0, treeImage(which));
    item->setData(0, kImageRole, which);
}

std::string groupText(const GroupSummary& group)
{
    // Gives "misc.test (12)" for 12 unread articles. The tree sorts by this text, and
    // GroupNameOfItemText takes the count off again.
    return group.name + " (" + std::to_string(group.unreadCount) + ")";
}

// The session an item names when it is there; "" for none.
std::string sessionOf(const NewsDesk& desk, const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return {};
    // The placeholder has no session role and so reads as an empty name. The hasSession test then
    // catches an item whose session was removed after the item was made.
    const std::string name = item->data(0, kSessionRole).toString().toStdString();
    return desk.hasSession(name) ? name : std::string();
}

} // namespace

std::string GroupNameOfItemText(const std::string& text)
{
    // Cuts at the last space, so "misc.test (12)" gives "misc.test"; text without a space comes
    // back whole. It suits group items only: a session called "My News" would lose its second
    // word.
    const size_t space = text.rfind(' ');
    return space == std::string::npos ? text : text.substr(0, space);
}

NewsTab::NewsTab(NewsInterface& news, QWidget* parent)
    : QWidget(parent)
    , news_(news)
{
    setObjectName(QStringLiteral("NewsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 5, 1, 5);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("NewsTree"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    // With sorting on, items move to their sorted place when added or renamed, so the lookups go
    // by name and do not rely on the order of insertion.
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    layout->addWidget(tree_, 1);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(true);
    progress_->setFixedHeight(20);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    layout->addWidget(progress_);
    status_ = new StatusLine(QStringLiteral("Ready"), this);
    status_->setObjectName(QStringLiteral("NewsStatus"));
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    status_->setFixedHeight(20);
    layout->addWidget(status_);
    // Two rows of buttons, so their words fit the left pane's narrowest width.
    auto* buttons = new QGridLayout;
    constexpr int kButtonsPerRow = 4;
    int placed = 0;
    const std::pair<int, const char*> kButtons[] = { { kCmdAddSession, "AddSession" },
        { kCmdNewsgroups, "Newsgroups" }, { kCmdOptions, "Options" }, { kCmdScan, "Scan" },
        { kCmdDownload, "Download" }, { kCmdCancel, "Cancel" }, { kCmdMarkRead, "MarkRead" } };
    for (const auto& [id, text] : kButtons) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setProperty("commandId", id);
        // The id is copied into the lambda, since each button needs its own value after the loop
        // has ended, and a structured binding cannot be captured directly before C++20.
        connect(b, &QPushButton::clicked, this, [this, id = id] { onCommand(id); });
        // Whole division gives the row and the remainder the column: the sixth button, with placed
        // at 5, lands in row 1, column 1.
        buttons->addWidget(b, placed / kButtonsPerRow, placed % kButtonsPerRow);
        ++placed;
    }
    layout->addLayout(buttons);
    connect(
        tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { onItemClicked(item); });
    connect(tree_, &QTreeWidget::itemActivated, this,
        [this](QTreeWidgetItem* item, int) { onItemClicked(item); });
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, which itemAt expects, and is mapped through
    // the viewport to the screen for the menu.
    connect(tree_, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { showItemMenu(tree_->itemAt(at), tree_->viewport()->mapToGlobal(at)); });
    tree_->installEventFilter(this);
    gTab = this;
    news_.setTab(this);
    fillTree();
}

NewsTab::~NewsTab()
{
    if (gTab == this)
        gTab = nullptr;
}

NewsTab* NewsTab::instance()
{
    return gTab;
}

// The constructor stored the id on the button as a property. An id without a button, such as one
// used only in a menu, gives null.
QPushButton* NewsTab::button(int id) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->property("commandId").toInt() == id)
            return b;
    return nullptr;
}

// Clearing deletes the items, so item pointers held by a caller are dead afterwards. Each session
// item is added before its groups, because updateGroupItem needs it as the parent.
void NewsTab::fillTree()
{
    tree_->clear();
    const std::vector<std::string> sessions = desk_.sessionNames();
    for (const std::string& session : sessions) {
        addSessionItem(session);
        for (const GroupListEntry& g : desk_.subscribedGroups(session))
            updateGroupItem(session, g.name);
    }
    // Without sessions the placeholder gives the tree something to click, and onItemClicked turns
    // that click into adding a session.
    if (sessions.empty())
        addSessionItem(kPlaceholderText);
    tree_->expandAll();
    // Selecting the default session does not open it, because setCurrentItem raises no click.
    if (const std::string def = desk_.defaultSession(); !def.empty())
        for (int i = 0; i < tree_->topLevelItemCount(); ++i)
            if (tree_->topLevelItem(i)->text(0).toStdString() == def)
                tree_->setCurrentItem(tree_->topLevelItem(i));
    if (toolbarChanged_)
        toolbarChanged_();
}

void NewsTab::addSessionItem(const std::string& name)
{
    const bool placeholder = name == kPlaceholderText;
    if (!placeholder && !desk_.hasSession(name))
        return;
    // The placeholder leaves before anything is added, itself included, so it cannot stand twice.
    // The loop runs backwards because taking an item shifts the ones behind it. takeTopLevelItem
    // hands over ownership, hence the delete.
    for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i)
        if (tree_->topLevelItem(i)->text(0) == QLatin1String(kPlaceholderText))
            delete tree_->takeTopLevelItem(i);
    auto* item = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(name)));
    if (!placeholder) {
        item->setData(0, kSessionRole, QString::fromStdString(name));
        setItemImage(item, kSessionImage);
    }
}

int NewsTab::imageOfItem(const QTreeWidgetItem* item)
{
    if (item == nullptr)
        return -1;
    const QVariant image = item->data(0, kImageRole);
    return image.isValid() ? image.toInt() : -1;
}

// Session items are matched by their text, which is the bare name; group items are matched by
// role, because their text also holds the unread count.
QTreeWidgetItem* NewsTab::groupItem(const std::string& session, const std::string& group) const
{
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree_->topLevelItem(i);
        if (top->text(0).toStdString() != session)
            continue;
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->data(0, kGroupRole).toString().toStdString() == group)
                return top->child(c);
    }
    return nullptr;
}

// Makes, refreshes or removes one group item to match the desk, so callers need not know which
// applies. Kind 1 gets the subscribed picture and kind 2 the visited one.
void NewsTab::updateGroupItem(const std::string& sessionName, const std::string& groupName)
{
    QTreeWidgetItem* item = groupItem(sessionName, groupName);
    // A copy of the group as it is now, its unread articles counted for the label.
    const std::optional<GroupSummary> group = desk_.group({ sessionName, groupName });
    const int kind = group ? group->subscribed : 0;
    if (kind != 1 && kind != 2) {
        delete item; // a group gone or of kind 0 has no item
        return;
    }
    // A new item goes under its session's item; when the tree has no such session, nothing is
    // added.
    if (item == nullptr) {
        for (int i = 0; i < tree_->topLevelItemCount() && item == nullptr; ++i)
            if (tree_->topLevelItem(i)->text(0).toStdString() == sessionName) {
                item = new QTreeWidgetItem(tree_->topLevelItem(i));
                item->setData(0, kSessionRole, QString::fromStdString(sessionName));
                item->setData(0, kGroupRole, QString::fromStdString(group->name));
            }
        if (item == nullptr)
            return;
    }
    item->setText(0, QString::fromStdString(groupText(*group)));
    setItemImage(item, kind == 2 ? kVisitedGroupImage : kGroupImage);
}

void NewsTab::onItemClicked(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    if (item->text(0) == QLatin1String(kPlaceholderText)) {
        onCommand(kCmdAddSession);
        return;
    }
    const std::string session = sessionOf(desk_, item);
    if (session.empty())
        return;
    if (item->parent() == nullptr)
        openSession(session);
    else
        openNewsGroup(item->data(0, kGroupRole).toString().toStdString(), session);
}

void NewsTab::openSession(const std::string& session)
{
    if (QTreeWidgetItem* item = !session.empty() ? sessionItem(session) : nullptr)
        tree_->setCurrentItem(item);
    news_.displayNewsGroups(session);
    // Set before setToolbarState, which runs the toolbar callback: toolButtonEnabled reads this
    // flag.
    groupListShown_ = true;
    setToolbarState(0);
}

bool NewsTab::openNewsGroup(const std::string& name, const std::string& session)
{
    // A session that is gone ends here with a message and false; past this point the result is
    // whatever displayNewsArticles reports.
    if (!desk_.hasSession(session)) {
        QMessageBox::warning(this, QStringLiteral("Quarn"),
            QStringLiteral("Error in NewsTab::openNewsGroup - contact Support."));
        return false;
    }
    if (QTreeWidgetItem* item = groupItem(session, name))
        tree_->setCurrentItem(item);
    const bool opened = news_.displayNewsArticles(session, name, 1);
    groupListShown_ = false;
    // Idle, unless the group opened is the one still downloading.
    news_.followGroupBusy();
    return opened;
}

// Buttons, menu entries and the Delete key arrive here with an id alone, so most session and group
// commands act on the tree's current item and do nothing when it does not fit.
void NewsTab::onCommand(int id)
{
    switch (id) {
    case kCmdDownloadArticles:
        news_.onArticleCommand(NewsInterface::kCmdDownloadMarked);
        break;
    case kCmdDownloadAll:
    case kCmdScan:
        news_.onArticleCommand(NewsInterface::kCmdDownloadAll);
        break;
    case kCmdStop:
    case kCmdCancel:
        // stopDownload says in the status line whether the download stopped.
        (void)news_.stopDownload(true);
        break;
    case kCmdDownload:
        news_.onArticleCommand(NewsInterface::kCmdNextHeaders);
        break;
    case kCmdQueueCompleteSets:
        // How many posts were queued: none is no failure.
        (void)news_.queueCompleteSets();
        break;
    case kCmdOptions: {
        NewsOptionsDlg dialog(this);
        // On OK the dialog has already put its values into the configuration, so what remains is
        // to save them. After Cancel the tree is refilled only if a server button changed the
        // sessions.
        if (dialog.exec() == QDialog::Accepted) {
            if (const NewsConfigSaved saved = NewsConfigDesk().save(); !saved.ok)
                QMessageBox::warning(this, QStringLiteral("Quarn"), QString::fromStdString(saved.errorText));
            fillTree();
        } else if (dialog.serversChanged()) {
            fillTree(); // the server buttons act (and are saved) at once
        }
        setToolbarState(0);
        break;
    }
    case kCmdAddSession:
    case kCmdAddNewsSession:
        addSession();
        break;
    case kCmdNewsOptions:
        onCommand(kCmdOptions);
        break;
    case kCmdSelectedNewsgroups:
        if (const std::string session = sessionOfItem(tree_->currentItem()); !session.empty())
            showNewsgroups(session, NewsgroupsDlg::kStartLastShown, false);
        break;
    case kCmdNewsgroups: {
        const std::vector<std::string> sessions = desk_.sessionNames();
        std::string session;
        // With one session there is nothing to ask; with two or more the chooser decides, and
        // cancelling it ends the command. With none, the name is still empty when it reaches the
        // check below.
        if (sessions.size() == 1) {
            session = sessions.front();
        } else if (sessions.size() > 1) {
            SelectNewsSessionDlg chooser(this);
            if (chooser.exec() != QDialog::Accepted)
                break;
            session = chooser.chosen();
        }
        if (desk_.hasSession(session))
            showNewsgroups(session, NewsgroupsDlg::kStartLastShown, false);
        break;
    }
    case kCmdOpenSession:
    case kCmdDeleteSession:
    case kCmdSessionNewsgroups:
    case kCmdSessionFilter:
    case kCmdSessionProperties: {
        QTreeWidgetItem* item = tree_->currentItem();
        // A group item names its session too, so these commands also work while a group is
        // current.
        const std::string session = sessionOfItem(item);
        if (session.empty())
            break;
        if (id == kCmdOpenSession)
            openSession(session);
        else if (id == kCmdDeleteSession) {
            if (confirmRemove(session))
                deleteSession(session);
        } else if (id == kCmdSessionNewsgroups)
            showNewsgroups(session, NewsgroupsDlg::kStartLastShown, false);
        else
            showSessionProperties(
                session, id == kCmdSessionFilter ? SessionDlg::kFilterPage : SessionDlg::kConnectionPage);
        break;
    }
    case kCmdOpenGroup:
    case kCmdDownloadGroupArticles:
    case kCmdDeleteGroup:
    case kCmdGroupProperties: {
        QTreeWidgetItem* item = tree_->currentItem();
        const std::string session = sessionOfItem(item);
        if (item == nullptr || item->parent() == nullptr || session.empty())
            break;
        // The name is copied out first, because removeGroup deletes the item it comes from.
        const std::string name = item->data(0, kGroupRole).toString().toStdString();
        if (id == kCmdOpenGroup || id == kCmdDownloadGroupArticles) {
            // The article command takes no group, so the group is opened first and the download
            // follows.
            openNewsGroup(name, session);
            if (id == kCmdDownloadGroupArticles)
                news_.onArticleCommand(NewsInterface::kCmdDownloadAll);
        } else if (id == kCmdDeleteGroup) {
            if (confirmRemove(name))
                removeGroup(session, name);
        } else {
            showGroupProperties(session, name);
        }
        break;
    }
    case kCmdMarkRead:
        // The conditions run in order: no question without an open group, no marking without Yes,
        // and no refresh when the group turns out to be gone. Other answers refresh both the list
        // and the group's item.
        if (!news_.currentGroup().empty()
            && QMessageBox::question(this, QStringLiteral("Quarn"),
                   QStringLiteral("Are you sure you want to mark all articles as read?"))
                == QMessageBox::Yes
            && desk_.markAllRead(news_.currentGroup()) != NewsDesk::Answer::kGone) {
            news_.fillArticleList();
            // The group's item says its unread count, now 0.
            updateGroupItem(news_.currentGroup().session, news_.currentGroup().group);
        }
        break;
    default:
        DebugPrintf("NewsTab: command %d is not offered here\n", id);
        break;
    }
}

void NewsTab::addSession()
{
    const std::string session = RunAddSessionSheet(this);
    if (session.empty())
        return;
    addSessionItem(session);
    setToolbarState(0);
    if (QMessageBox::question(this, QStringLiteral("Quarn"),
            QStringLiteral("Would you like to download a list of newsgroups\n\rfor the new session?"))
        == QMessageBox::Yes)
        showNewsgroups(session, NewsgroupsDlg::kStartAll, true);
}

void NewsTab::showNewsgroups(const std::string& session, int start, bool autoDownload)
{
    const std::optional<std::string> toOpen = RunNewsgroupsDialog(session, start, autoDownload, this);
    // No value leaves everything as it is, an empty text refreshes without opening a group, and a
    // name is the group to open.
    if (!toOpen)
        return;
    // The dialog let go of a group it dropped that the list showed; the tree follows the
    // session's groups, and a group Goto asked for is opened.
    fillTree();
    if (!toOpen->empty())
        openNewsGroup(*toOpen, session);
    else if (news_.listMode() == NewsInterface::kGroupMode) {
        // The list shows this session's groups (or, for a session just added and selected,
        // nothing yet): it shows them as they now are, those just subscribed to included and
        // those dropped gone.
        const QTreeWidgetItem* selected = tree_->currentItem();
        const bool selectedHere = selected != nullptr
            && selected->data(0, kSessionRole).toString() == QString::fromStdString(session);
        if (news_.currentSession() == session || (news_.currentSession().empty() && selectedHere))
            news_.displayNewsGroups(session);
    }
}

void NewsTab::setStatusText(const std::string& text)
{
    status_->setStatus(QString::fromStdString(text));
}

// A high below low counts as low: (5, 3, 9) gives the range 5 to 5 and the value 5. std::clamp
// needs ordered bounds, so the same maximum is used there. With both bounds 0, Qt shows a busy
// indicator.
void NewsTab::setProgress(int low, int high, int position)
{
    progress_->setRange(low, std::max(high, low));
    progress_->setValue(std::clamp(position, low, std::max(high, low)));
}

void NewsTab::advanceProgress()
{
    progress_->setValue(std::min(progress_->value() + 1, progress_->maximum()));
}

// The argument is a switch, not a count: a nonzero value adds one to busy_, and 0 clears it
// however many starts came before. Two starts and one 0 leave the tab idle.
void NewsTab::setToolbarState(int busy)
{
    busy_ = busy == 0 ? 0 : busy_ + 1;
    if (toolbarChanged_)
        toolbarChanged_();
}

int NewsTab::commandOfToolButton(int buttonId)
{
    switch (buttonId) {
    case kToolAddSession:
        return kCmdAddSession;
    case kToolNewsgroups:
        return kCmdNewsgroups;
    case kToolNextHeaders:
        return kCmdDownload;
    case kToolDownloadArticles:
        return kCmdDownloadArticles;
    case kToolMarkRead:
        return kCmdMarkRead;
    case kToolStop:
        return kCmdStop;
    default:
        return 0;
    }
}

bool NewsTab::toolButtonEnabled(int buttonId) const
{
    if (commandOfToolButton(buttonId) == 0)
        return false;
    const bool busy = busy_ > 0;
    // Stop can pass only while busy, and the other buttons only while idle.
    if (buttonId == kToolStop ? !busy : busy)
        return false;
    if (buttonId != kToolAddSession && NewsConfigDesk().sessionCount() == 0)
        return false;
    if (groupListShown_
        && (buttonId == kToolNextHeaders || buttonId == kToolDownloadArticles || buttonId == kToolMarkRead))
        return false;
    return true;
}

// Matches the role, not the text. An empty name would match the placeholder, whose role is
// missing, so openSession, deleteSession and showSessionProperties test for an empty name first.
QTreeWidgetItem* NewsTab::sessionItem(const std::string& name) const
{
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        if (tree_->topLevelItem(i)->data(0, kSessionRole).toString().toStdString() == name)
            return tree_->topLevelItem(i);
    return nullptr;
}

std::string NewsTab::sessionOfItem(QTreeWidgetItem* item) const
{
    return sessionOf(desk_, item);
}

bool NewsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tree_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        QTreeWidgetItem* item = tree_->currentItem();
        // A session name implies that item is not null, so its parent can be asked for below.
        // Returning true keeps the key from the tree; with the placeholder or no item current, the
        // key goes on as usual.
        if (!sessionOfItem(item).empty()) {
            onCommand(item->parent() == nullptr ? kCmdDeleteSession : kCmdDeleteGroup);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NewsTab::showItemMenu(QTreeWidgetItem* item, const QPoint& globalPoint)
{
    if (item == nullptr)
        return;
    // The clicked item becomes current, since onCommand gets the id alone and reads the item from
    // the tree.
    tree_->setCurrentItem(item);
    QMenu menu(this);
    auto add = [&](int id, const char* text) { menu.addAction(QString::fromLatin1(text))->setData(id); };
    if (item->text(0) == QLatin1String(kPlaceholderText)) {
        add(kCmdAddNewsSession, "&Add News Session");
        add(kCmdNewsOptions, "&News Options");
    } else if (item->parent() == nullptr) {
        add(kCmdOpenSession, "&Open");
        menu.addSeparator();
        add(kCmdSessionNewsgroups, "&Newsgroups");
        add(kCmdSessionFilter, "&Filter");
        menu.addSeparator();
        add(kCmdDeleteSession, "&Delete Session");
        menu.addSeparator();
        add(kCmdSessionProperties, "&Properties");
    } else {
        add(kCmdOpenGroup, "&Open");
        menu.addSeparator();
        add(kCmdDownloadGroupArticles, "Download Group &Articles");
        menu.addSeparator();
        add(kCmdDeleteGroup, "&Delete Newsgroup");
        menu.addSeparator();
        add(kCmdGroupProperties, "&Properties");
    }
    if (QAction* chosen = menu.exec(globalPoint))
        onCommand(chosen->data().toInt());
}

bool NewsTab::confirmRemove(const std::string& name)
{
    return QMessageBox::question(this, QStringLiteral("Quarn"),
               QString::fromStdString("Are you sure you want to remove '" + name + "'?"),
               QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void NewsTab::showSessionProperties(const std::string& session, int page)
{
    if (session.empty())
        return;
    const std::string name = RunSessionPropertiesSheet(session, page, this);
    if (name.empty())
        return;
    // After a rename both the text and the roles must follow: groupItem finds the session by text,
    // sessionItem by role, and a child left with the old name would count as having no session.
    if (name != session) {
        if (QTreeWidgetItem* item = sessionItem(session)) {
            item->setText(0, QString::fromStdString(name));
            item->setData(0, kSessionRole, QString::fromStdString(name));
            for (int c = 0; c < item->childCount(); ++c)
                item->child(c)->setData(0, kSessionRole, QString::fromStdString(name));
        }
    }
    if (news_.currentSession() == name && news_.listMode() == NewsInterface::kArticleMode)
        news_.fillArticleList();
}

void NewsTab::deleteSession(const std::string& name)
{
    if (name.empty())
        return;
    QTreeWidgetItem* item = sessionItem(name);
    QTreeWidgetItem* current = tree_->currentItem();
    // Worked out before anything is deleted: true when the session or one of its groups is
    // current, which later decides whether another session is opened.
    const bool selected
        = item != nullptr && current != nullptr && (current == item || current->parent() == item);
    if (news_.currentSession() == name)
        news_.displayNewsGroups({});
    NewsConfigDesk config;
    if (desk_.removeSession(name) != NewsDesk::Answer::kDone)
        DebugPrintf("news: the session %s cannot be removed\n", name.c_str());
    if (const NewsConfigSaved saved = config.save(); !saved.ok)
        QMessageBox::warning(this, QStringLiteral("Quarn"), QString::fromStdString(saved.errorText));
    QTreeWidgetItem* next = nullptr;
    if (item != nullptr) {
        // The neighbour is found while the index still holds: the item below, or the one above
        // when the last goes. With three sessions, deleting index 2 finds nothing at 3 and takes
        // 1.
        const int index = tree_->indexOfTopLevelItem(item);
        next = tree_->topLevelItem(index + 1);
        if (next == nullptr && index > 0)
            next = tree_->topLevelItem(index - 1);
        delete tree_->takeTopLevelItem(index);
    }
    if (selected) {
        // Without a neighbour next is null, sessionOf gives an empty name, and the list is left
        // empty.
        if (const std::string other = sessionOf(desk_, next); !other.empty())
            openSession(other);
        else
            news_.displayNewsGroups({});
    }
    setToolbarState(0);
    if (config.sessionCount() == 0)
        addSessionItem(kPlaceholderText);
}

void NewsTab::removeGroup(const std::string& session, const std::string& groupName)
{
    if (!desk_.hasSession(session)) {
        QMessageBox::warning(this, QStringLiteral("Quarn"), QStringLiteral("Cannot delete group."));
        return;
    }
    // Deleting null does nothing, so a group without an item needs no test.
    delete groupItem(session, groupName);
    if (!desk_.hasGroup({ session, groupName })) {
        openSession(session);
        QMessageBox::warning(
            this, QStringLiteral("Quarn"), QStringLiteral("Cannot find selected news group."));
        return;
    }
    // The list lets go of the group (its worker stops) before the session deletes it, and then
    // shows the session's remaining groups.
    news_.displayNewsGroups({});
    if (desk_.removeGroup({ session, groupName }) == NewsDesk::Answer::kRefused)
        TellSessionListNotSaved(session, "subscribed groups");
    // Runs after a refused answer too, so the list shows the groups the session now has.
    openSession(session);
}

void NewsTab::showGroupProperties(const std::string& session, const std::string& groupName)
{
    // A copy of the group as it is now, its unread articles counted.
    const std::optional<GroupSummary> group = desk_.group({ session, groupName });
    if (!group) {
        QMessageBox::warning(this, QStringLiteral("Quarn"),
            QStringLiteral("Cannot find selected news group. Contact Support"));
        return;
    }
    // The dialog gets finished texts, so its numbers stay as they were when it opened, even if
    // articles arrive meanwhile.
    GroupPropDlg dialog(
        { group->name, std::to_string(group->articleCount), std::to_string(group->unreadCount),
            CacheSizeText(BytesBelow(group->cacheFolder)) },
        this);
    dialog.exec();
}

} // namespace quarn
