// NewsTab: the "News" page of the left pane. A tree of the configured news sessions with their
// subscribed groups ("name (unread)"), a progress bar and a one-line status text, and the page's
// buttons. A click on a session shows its groups in the news list; a click on a group opens it
// (its headers come from the cache and then the server, through NewsInterface's notices).
//
// The page names sessions and groups by their names and asks the engine (NewsDesk) by them; it
// keeps no engine object.
//
// Ownership: the left pane owns the page; the page uses the one NewsInterface and the news
// configuration, which outlive it. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "news/news_desk.h"
#include "news/ui/status_line.h"
#include "platform/qt/ui_thread.h"

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPoint;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarn {

class NewsInterface;

class NewsTab : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTreeId = 10070;
    static constexpr int kProgressId = 10071;
    static constexpr int kStatusId = 10072;
    // Page buttons.
    static constexpr int kCmdOptions = 10203;
    static constexpr int kCmdAddSession = 10204;
    static constexpr int kCmdNewsgroups = 10205;
    static constexpr int kCmdDownload = 10206;
    static constexpr int kCmdScan = 10207;
    static constexpr int kCmdMarkRead = 10208;
    static constexpr int kCmdCancel = 10209;
    // Commands of a session item.
    static constexpr int kCmdOpenSession = 10100;
    static constexpr int kCmdDeleteSession = 10103;
    static constexpr int kCmdSessionNewsgroups = 10105;
    static constexpr int kCmdSessionFilter = 10106;
    static constexpr int kCmdSessionProperties = 10107;
    static constexpr int kCmdAddNewsSession = 10108;
    static constexpr int kCmdNewsOptions = 10109;
    // Commands of a group item.
    static constexpr int kCmdOpenGroup = 10110;
    static constexpr int kCmdDownloadGroupArticles = 10111;
    static constexpr int kCmdDeleteGroup = 10113;
    static constexpr int kCmdGroupProperties = 10114;
    // Toolbar and page commands.
    static constexpr int kCmdSelectedNewsgroups = 10175;
    static constexpr int kCmdDownloadArticles = 10176;
    static constexpr int kCmdDownloadAll = 10177;
    static constexpr int kCmdStop = 10178;
    static constexpr int kCmdQueueCompleteSets = 10179;
    // The news toolbar's buttons.
    static constexpr int kToolAddSession = 17141;
    static constexpr int kToolNewsgroups = 17142;
    static constexpr int kToolNextHeaders = 17143;
    static constexpr int kToolDownloadArticles = 17144;
    static constexpr int kToolMarkRead = 17145;
    static constexpr int kToolStop = 17146;
    // The page command each toolbar button runs (0: not a news button).
    static int commandOfToolButton(int buttonId);
    // Pictures of the tree's items: a session, a subscribed group (group kind 1) and a group
    // visited without subscribing (kind 2). Groups of kind 0 have no item.
    enum TreeImage { kSessionImage = 0, kGroupImage = 1, kVisitedGroupImage = 2, kTreeImageCount = 3 };
    // The picture of an item (-1 for the placeholder, which has none).
    static int imageOfItem(const QTreeWidgetItem* item);
    static constexpr int kPlaceholder = 2;
    static constexpr const char* kPlaceholderText = "<No news sessions defined>";

    NewsTab(NewsInterface& news, QWidget* parent = nullptr);
    ~NewsTab() override;

    // The one page (null when none).
    static NewsTab* instance();

    // Fills the tree from the news configuration.
    void fillTree();
    void addSessionItem(const std::string& name);
    // The group's item follows the group as the engine has it now (none for a group gone or of
    // kind 0).
    void updateGroupItem(const std::string& session, const std::string& group);
    bool openNewsGroup(const std::string& name, const std::string& session);
    // Shows the session's groups ("": none).
    void openSession(const std::string& session);
    void onCommand(int id);
    // Add News Session: the connection settings, checked, then the session is added and saved.
    void addSession();
    // The Newsgroups dialog of a session, opened on the list a start value names
    // (NewsgroupsDlg::StartList); after OK the tree follows the session's groups and a group the
    // dialog asked for is opened.
    void showNewsgroups(const std::string& session, int start, bool autoDownload);

    void setStatusText(const std::string& text);
    void setProgress(int low, int high, int position);
    // One step further, up to the bar's end.
    void advanceProgress();
    void setToolbarState(int busy);
    int busyCount() const { return busy_; }
    // Whether a news toolbar button is enabled in the current state.
    bool toolButtonEnabled(int buttonId) const;
    // Called whenever the toolbar state changed (the main window redraws its buttons).
    void setToolbarChanged(std::function<void()> changed) { toolbarChanged_ = std::move(changed); }
    bool groupListShown() const { return groupListShown_; }

    // The pop-up menu of a tree item (session, group or placeholder) at a screen point.
    void showItemMenu(QTreeWidgetItem* item, const QPoint& globalPoint);
    // The session sheet on a page (0 connection, 1 filter); after OK the configuration is saved.
    void showSessionProperties(const std::string& session, int page);
    // Removes the session with its item; the next session is opened.
    void deleteSession(const std::string& session);
    // Removes a subscribed group (its tree item first); the session's item is opened.
    void removeGroup(const std::string& session, const std::string& groupName);
    // Asks "Are you sure you want to remove '%s'?"; true for Yes.
    bool confirmRemove(const std::string& name);
    void showGroupProperties(const std::string& session, const std::string& groupName);

    QTreeWidget* tree() const { return tree_; }
    QProgressBar* progress() const { return progress_; }
    StatusLine* status() const { return status_; }
    QPushButton* button(int id) const;
    // The item of a group, null when none.
    QTreeWidgetItem* groupItem(const std::string& session, const std::string& group) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onItemClicked(QTreeWidgetItem* item);
    // The session item of a session, null when none.
    QTreeWidgetItem* sessionItem(const std::string& name) const;
    // The session the item belongs to (a session item or a group item) when it is there; "" for
    // none.
    std::string sessionOfItem(QTreeWidgetItem* item) const;

    NewsInterface& news_;
    NewsDesk desk_;
    QTreeWidget* tree_ = nullptr;
    QProgressBar* progress_ = nullptr;
    StatusLine* status_ = nullptr;
    int busy_ = 0;
    bool groupListShown_ = true;
    std::function<void()> toolbarChanged_;
};

// A group item's text without its " (n)" count.
std::string GroupNameOfItemText(const std::string& text);

} // namespace quarn
