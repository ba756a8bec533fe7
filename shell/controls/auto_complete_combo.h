// AutoCompleteCombo: an editable combo box that completes what is typed from its own list: the
// first entry that begins with the typed text (in any case) fills the field, with the completed
// part selected so that further typing replaces it. Delete and Backspace switch completion off
// until the next other key, so that deleting does not complete again. The web page's address
// field uses it.
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QComboBox>

namespace quarn {

class AutoCompleteCombo : public QComboBox {
    UiThreadOnly uiThread_;

public:
    explicit AutoCompleteCombo(QWidget* parent = nullptr);

    bool completing() const { return complete_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onEditUpdate(const QString& typed);

    bool complete_ = true;
};

} // namespace quarn
