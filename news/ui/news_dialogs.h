// The news front end's dialogs: the session sheet ("Connection" and "Filter", for Add News Session
// and a session's properties), the subscription dialog "Newsgroups" (the server's group list, the
// new groups and the subscribed groups, with a filter, Subscribe, Unsubscribe and Reload List), the
// read-only properties of a group and of an article, and the choice of a news session.
//
// The password is edited in a password field and kept only in the session (its file is
// owner-only); it is never shown, traced or put in a message.
//
// Ownership: the dialogs name their session by its name and ask the news engine through NewsDesk,
// which answers with copies; a session gone meanwhile is told as gone. Threads: the dialogs and
// the session functions belong to the user-interface thread (checked: each dialog holds a
// UiThreadOnly, each session function asserts it at its entry); CacheSizeText and BytesBelow keep
// nothing and may run on any thread. The group list download runs on the session's list thread
// and is polled.
#pragma once

#include "news/filter_set.h"
#include "news/news_desk.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QSpinBox;
class QTabBar;
class QTimer;

namespace quarn {

// The session sheet: "Connection" (name, server, port, time-out, login, default: pressed, and not
// to be let up, for the default session) and "Filter" (the session's article filter). The account fields are
// read-only while the login box is clear, the filter fields while the filter is off.
class SessionDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    enum Page { kConnectionPage = 0, kFilterPage = 1 };
    // Filter edits, in the order of filterEdit().
    enum FilterEdit { kSubjectExclude, kAuthorExclude, kSubjectInclude, kAuthorInclude, kFilterEditCount };
    // The most bytes (UTF-8) the name, server, user name and password boxes take: the widths the
    // session keeps them in.
    static constexpr size_t kTextBytes = NNTPSession::kMaxText;

    SessionDlg(const QString& title, const SessionSettings& settings, QWidget* parent = nullptr);
    SessionSettings settings() const;
    void setPage(int page);

    QTabWidget* pages() const { return pages_; }
    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* serverEdit() const { return server_; }
    QSpinBox* portEdit() const { return port_; }
    QSpinBox* timeoutEdit() const { return timeout_; }
    QCheckBox* loginCheck() const { return login_; }
    QLineEdit* userEdit() const { return user_; }
    QLineEdit* passwordEdit() const { return password_; }
    QPushButton* defaultButton() const { return default_; }
    QCheckBox* filterCheck() const { return filterOn_; }
    QSpinBox* minSizeEdit() const { return minSize_; }
    QSpinBox* maxSizeEdit() const { return maxSize_; }
    QLineEdit* filterEdit(int which) const { return words_[which]; }

private:
    void updateEnabling();

    QTabWidget* pages_;
    QLineEdit* name_;
    QLineEdit* server_;
    QSpinBox* port_;
    QSpinBox* timeout_;
    QCheckBox* login_;
    QLineEdit* user_;
    QLineEdit* password_;
    QPushButton* default_;
    QCheckBox* filterOn_;
    QSpinBox* minSize_;
    QSpinBox* maxSize_;
    QLineEdit* words_[kFilterEditCount] = {};
    std::vector<QWidget*> loginLabels_;
    std::vector<QWidget*> filterLabels_;
};

// Checks what the user typed for a new session; the message that refuses it, or "" when it
// can be added.
std::string CheckNewSession(const SessionSettings& settings);
// Checks the edit of an existing session (oldName: its name before the edit); the message that
// refuses it, or "" when it can be stored.
std::string CheckSessionEdit(const SessionSettings& settings, const std::string& oldName);
// Stores checked settings in the session named (NewsDesk::applySessionSettings: a new name takes
// the session's files along); a list that could not be written is told. The message that
// refuses a name the session's files cannot take (or says the session is gone), or "" when all
// is stored.
std::string ApplySessionSettings(const std::string& session, const SessionSettings& settings);
// Tells the user, over the active window, that a list of a session (what: "subscribed groups",
// "filter") could not be written.
void TellSessionListNotSaved(const std::string& session, const char* what);

// "News Group Properties": name, number of articles, number unread, cache size (read-only).
class GroupPropDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    enum Field { kName, kArticles, kUnread, kCacheSize, kFieldCount };
    GroupPropDlg(const std::vector<std::string>& values, QWidget* parent = nullptr);
    QLineEdit* field(int which) const { return fields_[which]; }

private:
    QLineEdit* fields_[kFieldCount] = {};
};

// "News Article Properties": nine read-only texts.
class ArticlePropDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    enum Field {
        kSubject,
        kFrom,
        kSent,
        kSize,
        kNumber,
        kNewsgroup,
        kFormat,
        kAttachments,
        kError,
        kFieldCount
    };
    ArticlePropDlg(const std::vector<std::string>& values, QWidget* parent = nullptr);
    QLineEdit* field(int which) const { return fields_[which]; }

private:
    QLineEdit* fields_[kFieldCount] = {};
};

// "Select News Session": the configured sessions' names in the configuration's order, the first
// selected.
class SelectNewsSessionDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // The characters of a session's name the box shows without cutting it: it also gives the
    // window room for its whole title on a title bar.
    static constexpr int kNameChars = 32;

    explicit SelectNewsSessionDlg(QWidget* parent = nullptr);
    QComboBox* combo() const { return combo_; }
    std::string chosen() const;

private:
    QComboBox* combo_;
};

// A byte count as the cache pages show it: "%d byte", "%d bytes", "%.0f KB" or "%.2f MB".
std::string CacheSizeText(uint64_t bytes);
// The bytes of every file below a folder (0 when it is missing).
uint64_t BytesBelow(const std::string& folder);

// "News Group List Downloading": the progress of the server's group list download, shown over
// the Newsgroups dialog, which takes no input while it is open. Cancel (or closing) abandons the
// download; the button reads "OK" once the download is complete.
class GroupListProgressDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    explicit GroupListProgressDlg(QWidget* parent);
    void setStatus(const QString& text);
    void setComplete();
    QLabel* status() const { return status_; }
    QPushButton* button() const { return button_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finish();

    QLabel* status_;
    QPushButton* button_;
};

// "Newsgroups": the server's groups (all, new, subscribed), each with a box that is ticked while
// the group is to be subscribed. Subscribe, Unsubscribe and a double click tick or clear the
// boxes; OK subscribes to every ticked group and drops every cleared one, then stores the
// subscribed groups and the server's list; Cancel changes nothing. Goto adds the selected
// groups at once (a group not subscribed to is only visited: it is shown in the tree but not
// stored) and closes the dialog as OK, asking for the first of them to be opened.
//
// Callers say which list the dialog opens on by a start value (StartList); the list it shows
// when it closes (by OK, Cancel or Goto) is remembered for the next dialog of this run.
class NewsgroupsDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    enum ListMode { kAllGroups = 0, kNewGroups = 1, kSubscribedGroups = 2 };
    // Start values: 0 opens the subscribed groups, 1 all groups, 2 the new groups; any other
    // value the list shown when the dialog last closed.
    enum StartList { kStartLastShown = -1, kStartSubscribed = 0, kStartAll = 1, kStartNew = 2 };
    // The list (ListMode) a start value opens.
    static int listOfStart(int start);
    // The list shown when the dialog last closed (all groups before the first one closed).
    static int lastListShown();
    // One group as the dialog shows it.
    struct Record {
        std::string name;
        int32_t count = 0;
        int32_t unread = 0;
        int32_t last = 0;
        int32_t first = 0;
        char status = 'y';
        bool subscribed = false; // ticked
        bool isNew = false; // from the server's new groups
    };

    // The dialog of the session named; a session gone meanwhile shows empty lists and stores
    // nothing.
    NewsgroupsDlg(const std::string& session, int start, bool autoDownload, QWidget* parent = nullptr);
    ~NewsgroupsDlg() override;

    void setListMode(int mode);
    int listMode() const { return mode_; }
    void fillList();
    // Ticks (or clears) every selected group of the list shown.
    void subscribeSelected(bool subscribe);
    // Adds the selected groups to the session at once and closes as OK (see above).
    void gotoSelected();
    // Starts the server's group list download (on the session's list thread).
    bool startDownload();
    // Applies the ticks to the session and stores its group lists.
    void accept() override;
    // Every way of closing: the list shown is remembered.
    void done(int result) override;
    // The group Goto asked to open ("" when none).
    const std::string& groupToOpen() const { return groupToOpen_; }
    const std::vector<Record>& records() const { return records_; }

    QTreeWidget* list() const { return list_; }
    QLineEdit* filterEdit() const { return filter_; }
    QLabel* countLabel() const { return count_; }
    QTabBar* tabs() const { return tabs_; }
    QPushButton* reloadButton() const { return reload_; }
    QPushButton* gotoButton() const { return goto_; }
    GroupListProgressDlg* progress() const { return progress_; }
    // The item of a group in the list shown, null when none.
    QTreeWidgetItem* itemOf(const std::string& name) const;

protected:
    // A download asked for before the dialog was shown shows its progress window now.
    void showEvent(QShowEvent* event) override;

private:
    void pollDownload();
    // Shows the progress window over the middle of the dialog and starts polling.
    void showProgress();
    // Reads the session's lists into the records; ticks the user changed are kept.
    void loadRecords();
    void setSubscribed(int record, bool on);
    // Applies the ticks; false when a list could not be stored.
    bool applyToSession();

    NewsDesk desk_;
    std::string session_;
    int mode_ = kAllGroups;
    std::vector<Record> records_;
    std::string groupToOpen_;
    bool filling_ = false;
    bool serverListKnown_ = false; // the server's list of all groups was read from its file
    QTabBar* tabs_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QTimer* poll_ = nullptr;
    QPushButton* reload_ = nullptr;
    QPushButton* goto_ = nullptr;
    GroupListProgressDlg* progress_ = nullptr;
    bool progressPending_ = false; // a download started before the dialog was shown
};

// Add News Session from a sheet: "Add News Session" is run; after OK the settings are checked
// (a refusal is shown) and the session is added with its folders, filter and default choice,
// and the configuration saved. The new session's name, or "" when cancelled or refused.
std::string RunAddSessionSheet(QWidget* parent);
// "News Session Properties" of the session named, opened on a page (SessionDlg::Page); after OK
// the settings are checked (a refusal is shown), stored and the configuration saved. The
// session's name as it is now when it was changed; "" when not (or when it is gone).
std::string RunSessionPropertiesSheet(const std::string& session, int page, QWidget* parent);
// The Newsgroups dialog of the session named (NewsgroupsDlg). After OK, the group it asked to
// open ("" for none); none when cancelled or the session is gone.
std::optional<std::string> RunNewsgroupsDialog(
    const std::string& session, int start, bool autoDownload, QWidget* parent);

} // namespace quarn
