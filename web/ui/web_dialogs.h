// The web functions' property dialogs: "Web File Properties" (one found file) and "Web Tree
// Properties" (one node of the site tree), each a column of read-only fields and OK. The values
// are worked out first (FileProperties, TreeProperties) from copies of the scanner's records
// (SiteScanView), so neither they nor the dialogs hold a reference into the scanner.
//
// Threads: user-interface thread only (checked: UiThreadOnly; the value functions: any thread).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace quarn {

struct SiteNode;
struct SiteNodeInfo;
struct WebEntryFields;

// Label and value pairs in the order shown.
using PropertyFields = std::vector<std::pair<const char*, std::string>>;

// Name, Type, Size, File URL, Page URL, Downloaded, File Path; pageUrl null or empty: "unknown".
PropertyFields FileProperties(const WebEntryFields& entry, const char* pageUrl);
// Name, Size, Directory, URL, Page URL, Scanned. A folder, and the root of a site's folder tree
// (the site itself, its top folder), is a directory; it counts as scanned once something below it
// was fetched.
PropertyFields TreeProperties(const SiteNodeInfo& node);
// The same of a node itself (read with its scanner's lock held, or a node no scanner owns).
PropertyFields TreeProperties(const SiteNode& node);

class WebPropertiesDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    WebPropertiesDlg(const char* caption, const PropertyFields& fields, QWidget* parent = nullptr);
    // The value field of a label ("Name", "Size", ...), null when there is none.
    QLineEdit* field(const char* label) const;

private:
    std::vector<std::pair<std::string, QLineEdit*>> fields_;
};

// "Web File Properties".
class WebFilePropertiesDlg : public WebPropertiesDlg {
    Q_OBJECT

public:
    WebFilePropertiesDlg(const WebEntryFields& entry, const char* pageUrl, QWidget* parent = nullptr);
};

// "Web Tree Properties".
class WebTreePropertiesDlg : public WebPropertiesDlg {
    Q_OBJECT

public:
    explicit WebTreePropertiesDlg(const SiteNodeInfo& node, QWidget* parent = nullptr);
};

// "Web Downloader": a resizable window with two lists, one above the other: the marked files
// that wait for their download (upper) and the files downloaded (lower), each by its address;
// "Start Downloading" downloads the marked files, "Hide" hides the window. Made once (modeless)
// and shown again where the user left it.
class WebDownloaderDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kMargin = 5;
    static constexpr int kButtonRow = 26;
    static constexpr int kButtonHeight = 22;
    static constexpr int kStartWidth = 97;
    static constexpr int kHideWidth = 50;
    static constexpr int kColumnWidth = 120;

    WebDownloaderDlg(std::function<void()> startDownloading, QWidget* parent = nullptr);
    // Replaces the two lists' addresses.
    void setAddresses(const std::vector<std::string>& waiting, const std::vector<std::string>& downloaded);
    QTreeWidget* waitingList() const { return waiting_; }
    QTreeWidget* downloadedList() const { return downloaded_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* hideButton() const { return hide_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();

    QTreeWidget* waiting_ = nullptr;
    QTreeWidget* downloaded_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* hide_ = nullptr;
};

// "Files Left Out": the files a download left out, failed or could not catalogue, one row each
// with its name (as the download would save it), its reason and its address, under a line that
// counts them by reason; Close. The rows are copies: the dialog holds nothing of the page.
class WebLeftOutDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    enum Column { kColumnFile = 0, kColumnReason = 1, kColumnUrl = 2 };
    // rows: (address, reason).
    WebLeftOutDlg(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& summary,
        QWidget* parent = nullptr);
    QTreeWidget* list() const { return list_; }

private:
    QTreeWidget* list_ = nullptr;
};

// "Login": the user name and password that a site asks for (it answered 401). The password is
// shown masked and kept by the dialog only until it is read.
class WebLoginDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // site: "http://host:port/".
    explicit WebLoginDlg(const std::string& site, QWidget* parent = nullptr);
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    std::string user() const;
    std::string password() const;

private:
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

} // namespace quarn
