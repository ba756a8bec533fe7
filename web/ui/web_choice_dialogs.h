// The two small choice dialogs of the web scan page: "Scan" (scan only, or scan and then
// download what passes the filters) and "Downloading" (download every listed file that passes
// the filters, or only the marked ones).
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

class QRadioButton;

namespace quarn {

class ScanChoiceDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    explicit ScanChoiceDlg(QWidget* parent = nullptr);
    // True when "scan only" is chosen.
    bool scanOnly() const;
    QRadioButton* scanOnlyButton() const { return scanOnly_; }
    QRadioButton* scanAndDownloadButton() const { return scanAndDownload_; }

private:
    QRadioButton* scanOnly_ = nullptr;
    QRadioButton* scanAndDownload_ = nullptr;
};

class DownloadChoiceDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    explicit DownloadChoiceDlg(QWidget* parent = nullptr);
    // True when "download all (apply filter)" is chosen.
    bool downloadAll() const;
    QRadioButton* downloadAllButton() const { return all_; }
    QRadioButton* selectedOnlyButton() const { return selected_; }

private:
    QRadioButton* all_ = nullptr;
    QRadioButton* selected_ = nullptr;
};

} // namespace quarn
