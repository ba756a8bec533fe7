// HTTPOptionsSheet: the "WEB-Scan Settings" sheet, from which the user sets the scan limits
// ("Scanning"), the download filters ("Downloading") and the network ("Network": proxy,
// connections) of the site scanner. Each page copies its values into the web settings and
// applies them at once to the scanner and its download workers; the caller is told after each
// apply so that it saves the settings (and lays the web page out again when the connection
// count changed).
//
// A limit is a number field with a "use" box: the stored value kUnlimited means no limit (box
// clear, field disabled, "N/A"); ticking the box fills in the limit's suggested value.
//
// Secrets: the proxy password is shown masked, handed to the scanner and to the settings only,
// never traced. Ownership: the settings and the scanner port must outlive the sheet.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "core/settings/app_settings.h"
#include "platform/qt/ui_thread.h"
#include "shell/app/web_scanner_setup.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace quarn {

// One limit: its "use" box and its number field.
class LimitField {
    UiThreadOnly uiThread_;

public:
    LimitField(QWidget* parent, int maxLength, int suggested);
    QCheckBox* use() const { return use_; }
    QLineEdit* edit() const { return edit_; }
    // Shows a stored value: kUnlimited clears the box and shows "N/A".
    void load(int stored);
    // The value to store: the field's number when ticked, else kUnlimited.
    int value() const;
    void setSuggested();
    void onToggled(bool on);
    // A ticked limit whose field holds no number: there is nothing to store.
    bool isIncomplete() const;
    // The label the page shows beside the field.
    const QString& label() const { return label_; }
    void setLabel(const QString& label) { label_ = label; }

private:
    QString label_;
    QCheckBox* use_;
    QLineEdit* edit_;
    int suggested_;
};

// A page of the sheet: it marks itself changed (which enables Apply) and applies.
class WebOptionsPage : public QWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    using QWidget::QWidget;
    virtual void apply() = 0;
    virtual void setToDefault() = 0;
    // The first control whose value cannot be stored, with why (its text names the control);
    // null when the page can be applied.
    virtual QWidget* invalidField(QString& why) const;
    bool isChanged() const { return changed_; }
    void setChanged(bool on);

signals:
    void changed();

protected:
    void watch(QCheckBox* box);
    void watch(QLineEdit* edit);
    void watch(QRadioButton* button);
    void watch(QSpinBox* box);
    QWidget* addLimit(
        QGridLayout* grid, int row, const char* text, LimitField*& field, int maxLength, int suggested);
    // The first incomplete limit among the given ones (why names it); null when there is none.
    static QWidget* incompleteLimit(std::initializer_list<const LimitField*> fields, QString& why);

private:
    bool changed_ = false;
};

class HTTPOptions : public WebOptionsPage {
    Q_OBJECT

public:
    HTTPOptions(WebScanSettings& web, WebScannerPort& scanner, QWidget* parent = nullptr);
    void apply() override;
    void setToDefault() override;
    QWidget* invalidField(QString& why) const override;
    LimitField* depth() const { return depth_; }
    LimitField* width() const { return width_; }
    LimitField* pages() const { return pages_; }
    LimitField* bytes() const { return bytes_; }
    LimitField* time() const { return time_; }
    QCheckBox* getFileSize() const { return getFileSize_; }
    QCheckBox* ignoreExternal() const { return ignoreExternal_; }
    QLineEdit* htmlFiles() const { return htmlFiles_; }

private:
    WebScanSettings& web_;
    WebScannerPort& scanner_;
    LimitField* depth_ = nullptr;
    LimitField* width_ = nullptr;
    LimitField* pages_ = nullptr;
    LimitField* bytes_ = nullptr;
    LimitField* time_ = nullptr;
    QCheckBox* getFileSize_ = nullptr;
    QCheckBox* ignoreExternal_ = nullptr;
    QLineEdit* htmlFiles_ = nullptr;
};

class HTTPDownloadingPage : public WebOptionsPage {
    Q_OBJECT

public:
    HTTPDownloadingPage(WebScanSettings& web, WebScannerPort& scanner, QWidget* parent = nullptr);
    void apply() override;
    void setToDefault() override;
    QWidget* invalidField(QString& why) const override;
    LimitField* maxFiles() const { return maxFiles_; }
    LimitField* minSize() const { return minSize_; }
    LimitField* maxSize() const { return maxSize_; }
    LimitField* maxBytes() const { return maxBytes_; }
    LimitField* maxTime() const { return maxTime_; }
    QCheckBox* images() const { return images_; }
    QCheckBox* sounds() const { return sounds_; }
    QCheckBox* movies() const { return movies_; }
    QCheckBox* executables() const { return executables_; }
    QCheckBox* texts() const { return texts_; }
    QCheckBox* unknown() const { return unknown_; }
    QLineEdit* included() const { return included_; }
    QLineEdit* excluded() const { return excluded_; }

private:
    WebScanSettings& web_;
    WebScannerPort& scanner_;
    LimitField* maxFiles_ = nullptr;
    LimitField* minSize_ = nullptr;
    LimitField* maxSize_ = nullptr;
    LimitField* maxBytes_ = nullptr;
    LimitField* maxTime_ = nullptr;
    QCheckBox* images_ = nullptr;
    QCheckBox* sounds_ = nullptr;
    QCheckBox* movies_ = nullptr;
    QCheckBox* executables_ = nullptr;
    QCheckBox* texts_ = nullptr;
    QCheckBox* unknown_ = nullptr;
    QLineEdit* included_ = nullptr;
    QLineEdit* excluded_ = nullptr;
};

class HTTPNetwork : public WebOptionsPage {
    Q_OBJECT

public:
    HTTPNetwork(WebScanSettings& web, WebScannerPort& scanner, std::function<void()> connectionsChanged,
        QWidget* parent = nullptr);
    void apply() override;
    void setToDefault() override;
    // With "Use a Proxy": a proxy server must be named and its port be 1 to 65535.
    QWidget* invalidField(QString& why) const override;
    QRadioButton* direct() const { return direct_; }
    QRadioButton* useProxy() const { return useProxy_; }
    QLineEdit* server() const { return server_; }
    QLineEdit* port() const { return port_; }
    QLineEdit* domains() const { return domains_; }
    QLineEdit* user() const { return user_; }
    QLineEdit* password() const { return password_; }
    QCheckBox* keepAlive() const { return keepAlive_; }
    QSpinBox* connections() const { return connections_; }

private:
    void enableProxy(bool on);

    WebScanSettings& web_;
    WebScannerPort& scanner_;
    std::function<void()> connectionsChanged_;
    QRadioButton* direct_ = nullptr;
    QRadioButton* useProxy_ = nullptr;
    QLineEdit* server_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* domains_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* keepAlive_ = nullptr;
    QSpinBox* connections_ = nullptr;
    std::vector<QWidget*> proxyControls_;
};

class HTTPOptionsSheet : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // applied: after the pages applied (save the settings there). connectionsChanged: after the
    // network page applied.
    HTTPOptionsSheet(WebScanSettings& web, WebScannerPort& scanner, std::function<void()> applied,
        std::function<void()> connectionsChanged, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    HTTPOptions* scanning() const { return scanning_; }
    HTTPDownloadingPage* downloading() const { return downloading_; }
    HTTPNetwork* network() const { return network_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // "Set To Default" of the page shown.
    void setCurrentToDefault();
    // Applies every changed page (Apply; OK does it too before closing). When a changed page
    // holds a value that cannot be stored, nothing is applied: the page is shown with that
    // control focused, the user is told why, and the answer is false.
    bool applyChanged();

    void accept() override;

private:
    std::function<void()> applied_;
    QTabWidget* tabs_ = nullptr;
    HTTPOptions* scanning_ = nullptr;
    HTTPDownloadingPage* downloading_ = nullptr;
    HTTPNetwork* network_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace quarn
