// NewsTab: the "News" page of the left pane. A tree of the configured news sessions with their
// subscribed groups ("name (unread)"), a progress bar and a one-line status text, and the page's
// buttons. A click on a session shows its groups in the news list; a click on a group opens it
// (its headers come from the cache and then the server, through NewsInterface's notices).
//
// Ownership: the left pane owns the page; the page uses the one NewsInterface and the news
// configuration, which outlive it. Threads: user-interface thread only.
#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarn {

class NewsInterface;
class NNTPGroup;
class NNTPSession;

class NewsTab : public QWidget {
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
    // Toolbar and page commands.
    static constexpr int kCmdDownloadArticles = 10176;
    static constexpr int kCmdDownloadAll = 10177;
    static constexpr int kCmdStop = 10178;
    static constexpr int kPlaceholder = 2;
    static constexpr const char* kPlaceholderText = "<No news sessions defined>";

    NewsTab(NewsInterface& news, QWidget* parent = nullptr);
    ~NewsTab() override;

    // The one page (null when none).
    static NewsTab* instance();

    // Fills the tree from the news configuration.
    void fillTree();
    void addSessionItem(const std::string& name);
    void updateGroupItem(NNTPGroup* group);
    bool openNewsGroup(const std::string& name, NNTPSession* session);
    void openSession(NNTPSession* session);
    void onCommand(int id);
    // Add News Session: the connection settings, checked, then the session is added and saved.
    void addSession();
    void showNewsgroups(NNTPSession* session, int listMode, bool autoDownload);

    void setStatusText(const std::string& text);
    void setProgress(int low, int high, int position);
    void setToolbarState(int busy);
    int busyCount() const { return busy_; }

    QTreeWidget* tree() const { return tree_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* status() const { return status_; }
    QPushButton* button(int id) const;
    // The item of a group, null when none.
    QTreeWidgetItem* groupItem(const std::string& session, const std::string& group) const;

private:
    void onItemClicked(QTreeWidgetItem* item);

    NewsInterface& news_;
    QTreeWidget* tree_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    int busy_ = 0;
};

// A group item's text without its " (n)" count.
std::string GroupNameOfItemText(const std::string& text);

} // namespace quarn
