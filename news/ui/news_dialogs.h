// The news front end's dialogs: the session's connection settings (Add News Session and the
// session's properties) and the subscription dialog "Newsgroups" (the server's group list, the
// new groups and the subscribed groups, with a filter, Subscribe, Unsubscribe and Reload List).
//
// The password is edited in a password field and kept only in the session (its file is
// owner-only); it is never shown, traced or put in a message.
//
// Ownership: the dialogs use the session given, which must outlive them. Threads: user-interface
// thread; the group list download runs on the session's list thread and is polled.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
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
    bool loginRequired = false;
    std::string user;
    std::string password;
    bool makeDefault = false;
};

class SessionDlg : public QDialog {
public:
    SessionDlg(const QString& title, const SessionSettings& settings, QWidget* parent = nullptr);
    SessionSettings settings() const;

    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* serverEdit() const { return server_; }
    QSpinBox* portEdit() const { return port_; }
    QCheckBox* loginCheck() const { return login_; }
    QLineEdit* userEdit() const { return user_; }
    QLineEdit* passwordEdit() const { return password_; }
    QCheckBox* defaultCheck() const { return default_; }

private:
    QLineEdit* name_;
    QLineEdit* server_;
    QSpinBox* port_;
    QCheckBox* login_;
    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* default_;
};

// Checks what the user typed for a new session; the message that refuses it, or "" when it
// can be added.
std::string CheckNewSession(const SessionSettings& settings);

class NewsgroupsDlg : public QDialog {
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

private:
    void pollDownload();

    NNTPSession& session_;
    int mode_ = kAllGroups;
    QTabBar* tabs_ = nullptr;
    QListWidget* list_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QTimer* poll_ = nullptr;
};

} // namespace quarn
