// The news front end's dialogs: the session sheet ("Connection" and "Filter", for Add News Session
// and a session's properties), the subscription dialog "Newsgroups" (the server's group list, the
// new groups and the subscribed groups, with a filter, Subscribe, Unsubscribe and Reload List), the
// read-only properties of a group and of an article, and the choice of a news session.
//
// The password is edited in a password field and kept only in the session (its file is
// owner-only); it is never shown, traced or put in a message.
//
// Ownership: the dialogs use the session given, which must outlive them. Threads: user-interface
// thread; the group list download runs on the session's list thread and is polled.
#pragma once

#include "news/filter_set.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabBar;
class QTimer;

namespace quarn {

class NNTPSession;

struct SessionSettings {
    std::string name;
    std::string server;
    int port = 119;
    int timeoutMs = 10000;
    bool loginRequired = false;
    std::string user;
    std::string password;
    bool makeDefault = false;
    FilterSet filters;
};

// The settings of a session as its sheet shows them.
SessionSettings SettingsOfSession(NNTPSession& session);

// The session sheet: "Connection" (name, server, port, time-out, login, default) and "Filter"
// (the session's article filter). The account fields are read-only while the login box is clear,
// the filter fields while the filter is off.
class SessionDlg : public QDialog {
    Q_OBJECT

public:
    enum Page { kConnectionPage = 0, kFilterPage = 1 };
    // Filter edits, in the order of filterEdit().
    enum FilterEdit { kSubjectExclude, kAuthorExclude, kSubjectInclude, kAuthorInclude, kFilterEditCount };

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
// Stores checked settings in the session: a new name through RenameSession (its files follow),
// server, port, time-out, login and filter; the group lists and the filter are written again.
// The message that refuses a name the session's files cannot take, or "" when all is stored.
std::string ApplySessionSettings(NNTPSession& session, const SessionSettings& settings);

// "News Group Properties": name, number of articles, number unread, cache size (read-only).
class GroupPropDlg : public QDialog {
    Q_OBJECT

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

public:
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

class NewsgroupsDlg : public QDialog {
    Q_OBJECT

public:
    enum ListMode { kAllGroups = 0, kNewGroups = 1, kSubscribedGroups = 2 };

    NewsgroupsDlg(NNTPSession& session, int listMode, bool autoDownload, QWidget* parent = nullptr);
    ~NewsgroupsDlg() override;

    void setListMode(int mode);
    int listMode() const { return mode_; }
    void fillList();
    // Subscribes (or unsubscribes) every selected group of the list shown.
    void subscribeSelected(bool subscribe);
    // Starts the server's group list download (on the session's list thread).
    bool startDownload();
    // Applies nothing more (subscriptions are taken at once) and saves the subscribed list.
    void accept() override;

    QListWidget* list() const { return list_; }
    QLineEdit* filterEdit() const { return filter_; }
    QLabel* countLabel() const { return count_; }
    QTabBar* tabs() const { return tabs_; }
    QPushButton* reloadButton() const { return reload_; }
    GroupListProgressDlg* progress() const { return progress_; }

private:
    void pollDownload();
    void toggleSubscription(const std::string& name);

    NNTPSession& session_;
    int mode_ = kAllGroups;
    QTabBar* tabs_ = nullptr;
    QListWidget* list_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QTimer* poll_ = nullptr;
    QPushButton* reload_ = nullptr;
    GroupListProgressDlg* progress_ = nullptr;
};

} // namespace quarn
