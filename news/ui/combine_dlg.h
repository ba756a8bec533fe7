// The "Combine and Decode" dialog: the marked articles, one line each showing the subject, in the
// order their bodies will be joined; the user drags lines into the order wanted, or moves the
// chosen line up and down with the buttons. Each line carries its own article number, and the
// chosen order is read back from it, so articles with equal subjects (a part posted twice) keep
// their own numbers rather than all taking the first one's.
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QListWidget;

namespace quarn {

class CombineDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr const char* kDragText
        = "Please drag these messages into the correct order for decoding.";

    explicit CombineDlg(QWidget* parent = nullptr);

    void addLine(int32_t number, const std::string& subject);
    // The article numbers in the order shown.
    std::vector<int32_t> numbers() const;
    void moveLine(int row, int delta);
    QListWidget* list() const { return list_; }

private:
    QListWidget* list_ = nullptr;
};

} // namespace quarn
