// CSetupWizPropertySheet: the "Quarn Setup Wizard" - six pages that collect what a new user
// sets up: the volume file and the root folder of downloads, whether the volume is enciphered
// (and its password), a first news server, and the web connection (direct or through a proxy).
// The wizard only collects and checks; the setup command acts on the answers after Finish.
// The password is typed into the program's secret edits and kept whole (any script, at most
// phrase::kLongest characters, at least 5; core/crypto/pass_phrase_rules.h), as every other
// password box keeps it.
//
// Ownership: built on the caller's stack, run modally. Threads: user-interface thread only (checked:
// UiThreadOnly).
#pragma once

#include "core/crypto/password_prompt.h"
#include "platform/qt/ui_thread.h"

#include <QPixmap>
#include <QWizard>
#include <QWizardPage>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace quarn {

// The answer of a Yes/No/Cancel question.
enum class Answer { Yes, No, Cancel };

class CSetupWizPropertySheet;
class SecretLineEdit;

class CSetupWizPropertyPage : public QWizardPage {
    UiThreadOnly uiThread_;

public:
    CSetupWizPropertyPage(CSetupWizPropertySheet& sheet, const char* heading);

protected:
    CSetupWizPropertySheet& sheet_;
};

class CSetupWizPropertyPage1 : public CSetupWizPropertyPage {
public:
    explicit CSetupWizPropertyPage1(CSetupWizPropertySheet& sheet);
};

class CSetupWizPropertyPage2 : public CSetupWizPropertyPage {
public:
    static constexpr const char* kEmptyName = "The volume filename cannot be empty.";
    // A new volume's folder that this user cannot write in (%s: the folder).
    static constexpr const char* kFolderNotWritable
        = "Error: The volume cannot be made in\n%s\nThis folder cannot be written: choose another.";
    static constexpr const char* kVolumeLabel = "&Volume file path:";
    static constexpr const char* kRootLabel = "&Root download and cache folder:";
    static constexpr const char* kBrowse = "Browse...";
    explicit CSetupWizPropertyPage2(CSetupWizPropertySheet& sheet);
    void initializePage() override;
    // Back: what the fields show is kept for the page's next showing.
    void cleanupPage() override;
    bool validatePage() override;
    QLineEdit* volumeEdit() const { return volume_; }
    QLineEdit* rootEdit() const { return root_; }

    std::string volumePath;
    std::string rootFolder;
    std::string currentVolume; // the volume open now
    bool useExisting = false;
    bool overwrite = false;

private:
    QLineEdit* volume_ = nullptr;
    QLineEdit* root_ = nullptr;
};

class CSetupWizPropertyPage3 : public CSetupWizPropertyPage {
public:
    explicit CSetupWizPropertyPage3(CSetupWizPropertySheet& sheet);
    bool validatePage() override;
    QRadioButton* yesRadio() const { return yes_; }
    QRadioButton* noRadio() const { return no_; }
    SecretLineEdit* passwordEdit() const { return password_; }
    SecretLineEdit* confirmationEdit() const { return confirmation_; }
    bool encrypt() const;
    // The password typed, handed over (the page keeps none afterwards); empty without "Yes".
    // For the caller after Finish.
    SecretText takePassword();

private:
    void enable();
    QRadioButton* yes_ = nullptr;
    QRadioButton* no_ = nullptr;
    SecretLineEdit* password_ = nullptr;
    SecretLineEdit* confirmation_ = nullptr;
    std::vector<QWidget*> fields_;
};

class CSetupWizPropertyPage4 : public CSetupWizPropertyPage {
public:
    static constexpr const char* kExampleServer = "news.example.net";
    static constexpr const char* kUnsafeSessionName
        = "Error: A session name cannot be \".\" or \"..\" nor hold \"/\" or control characters.";
    // %1: the most bytes a session name holds.
    static constexpr const char* kLongSessionName
        = "Error: The session name is too long (at most %1 bytes; a "
          "letter outside plain ASCII counts as two or more).";
    // A port out of range would make a session that can never connect nor keep its lists.
    static constexpr const char* kPortOutOfRange = "Error: The port must be a number from 1 to 65535.";
    explicit CSetupWizPropertyPage4(CSetupWizPropertySheet& sheet);
    bool validatePage() override;
    bool AddServerNow() const;
    std::string GetSessionName() const;
    std::string GetServerName() const;
    int GetServerPort() const;
    void SetSessionList(std::vector<std::string> names) { sessions_ = std::move(names); }
    QCheckBox* laterBox() const { return later_; }
    QLineEdit* sessionEdit() const { return session_; }
    QLineEdit* serverEdit() const { return server_; }
    QLineEdit* portEdit() const { return port_; }

private:
    QCheckBox* later_ = nullptr;
    QLineEdit* session_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLineEdit* port_ = nullptr;
    std::vector<std::string> sessions_;
};

class CSetupWizPropertyPage5 : public CSetupWizPropertyPage {
public:
    static constexpr const char* kExampleProxy = "proxy.example.net";
    static constexpr const char* kProxyPortOutOfRange
        = "Error: The proxy port must be a number from 1 to 65535.";
    explicit CSetupWizPropertyPage5(CSetupWizPropertySheet& sheet);
    void initializePage() override;
    // Back: the connection chosen is kept for the page's next showing.
    void cleanupPage() override;
    bool validatePage() override;
    QRadioButton* directRadio() const { return direct_; }
    QRadioButton* proxyRadio() const { return proxy_; }
    QLineEdit* proxyEdit() const { return server_; }
    QLineEdit* portEdit() const { return port_; }
    bool useProxy() const;
    std::string proxyServer() const;
    int proxyPort() const;

    // What the caller stored before (empty server: none); the user's choice once they went Back.
    std::string storedServer;
    int storedPort = 0;

private:
    void enable();
    QRadioButton* direct_ = nullptr;
    QRadioButton* proxy_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLineEdit* port_ = nullptr;
    std::vector<QWidget*> fields_;
};

class CSetupWizPropertyPage6 : public CSetupWizPropertyPage {
public:
    explicit CSetupWizPropertyPage6(CSetupWizPropertySheet& sheet);
    bool isComplete() const override;
    QCheckBox* saveBox() const { return save_; }

private:
    QCheckBox* save_ = nullptr;
};

class CSetupWizPropertySheet : public QWizard {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr const char* kCaption = "Quarn Setup Wizard";
    enum PageId { kWelcome, kVolume, kSecurity, kNews, kWeb, kDone };
    // The picture at the side of every page.
    static constexpr int kSidePicture = 15240;
    static constexpr int kSidePictureWidth = 140;
    static constexpr int kSidePictureHeight = 300;
    static QPixmap SidePicture();

    explicit CSetupWizPropertySheet(QWidget* parent = nullptr);

    CSetupWizPropertyPage2* volumePage() const { return page2_; }
    CSetupWizPropertyPage3* securityPage() const { return page3_; }
    CSetupWizPropertyPage4* newsPage() const { return page4_; }
    CSetupWizPropertyPage5* webPage() const { return page5_; }
    CSetupWizPropertyPage6* lastPage() const { return page6_; }

    // The questions and messages of the pages (message boxes unless replaced, by tests).
    std::function<Answer(const std::string& text)> askYesNoCancel;
    std::function<bool(const std::string& text)> askYesNo;
    std::function<bool(const std::string& text)> askOkCancel;
    std::function<void(const std::string& text, bool exclamation)> tell;

private:
    CSetupWizPropertyPage2* page2_ = nullptr;
    CSetupWizPropertyPage3* page3_ = nullptr;
    CSetupWizPropertyPage4* page4_ = nullptr;
    CSetupWizPropertyPage5* page5_ = nullptr;
    CSetupWizPropertyPage6* page6_ = nullptr;
};

} // namespace quarn
