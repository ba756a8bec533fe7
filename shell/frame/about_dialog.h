// The program's About box: caption "About Quarn", the version line with the build date and time
// (control 12004) and an OK button.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <string>

class QLabel;

namespace quarn {

class AboutDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    explicit AboutDlg(QWidget* parent = nullptr);

    // "Version 1.2a, built on " + build date + ", " + build time.
    static std::string VersionText();
    QLabel* versionLabel() const { return version_; }

private:
    QLabel* version_ = nullptr;
};

} // namespace quarn
