// The "News Options" sheet: "General" (notices, the single-click and read-marking behaviour,
// combining and showing downloads, headers per download), "Local Cache" (how long article
// bodies and headers are kept, the cache's size, and deleting it) and "Servers" (the sessions,
// with Add, Remove and Properties). OK writes the general and cache values back; the caller
// saves the configuration. The cache buttons and the server buttons act at once (a server
// change is saved as it is made); passwords appear only in the session sheet's password field.
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "news/news_config_desk.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace quarn {

class NewsOptionsDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // Shows the options of the program's news configuration.
    explicit NewsOptionsDlg(QWidget* parent = nullptr);
    // Writes the shown values into the configuration.
    void apply();

    static constexpr int kCheckCount = 7;
    QCheckBox* check(int index) const { return checks_[index]; }
    QSpinBox* headersEdit() const { return headers_; }
    QRadioButton* cacheChoice(int mode) const { return cacheModes_[mode]; }
    QSpinBox* cacheDaysEdit() const { return cacheDays_; }
    QCheckBox* dropHeadersCheck() const { return dropHeaders_; }
    QSpinBox* headerDaysEdit() const { return headerDays_; }
    QLabel* cacheSizeText() const { return cacheSize_; }
    QTabWidget* pages() const { return pages_; }
    enum Page { kGeneralPage = 0, kCachePage = 1, kServersPage = 2 };
    // "Servers": the list (columns "Session Name", "Host Name", "Port", "Default") and its buttons.
    QTreeWidget* serverList() const { return servers_; }
    QPushButton* addServerButton() const { return addServer_; }
    QPushButton* removeServerButton() const { return removeServer_; }
    QPushButton* serverPropertiesButton() const { return serverProperties_; }
    void fillServers();
    void addServer();
    // Asks once, then removes every selected session.
    void removeServers();
    void serverProperties();
    // Whether a server button changed the sessions (the caller refills its tree).
    bool serversChanged() const { return serversChanged_; }
    // The page shown when the sheet last closed.
    static int lastPage();

private:
    void updateEnabling();
    void showCacheSize();
    // Asks, then deletes the cache (bodies only, or everything with its folders).
    void deleteCache(bool everything);

    NewsConfigDesk config_;
    QTabWidget* pages_ = nullptr;
    QCheckBox* checks_[kCheckCount] = {};
    QSpinBox* headers_ = nullptr;
    QRadioButton* cacheModes_[3] = {};
    QSpinBox* cacheDays_ = nullptr;
    QCheckBox* dropHeaders_ = nullptr;
    QSpinBox* headerDays_ = nullptr;
    QLabel* cacheSize_ = nullptr;
    QTreeWidget* servers_ = nullptr;
    QPushButton* addServer_ = nullptr;
    QPushButton* removeServer_ = nullptr;
    QPushButton* serverProperties_ = nullptr;
    bool serversChanged_ = false;
};

} // namespace quarn
