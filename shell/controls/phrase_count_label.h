// The line under a password box that counts what is typed, in the unit the box shows (one
// bullet per character), and tells the box's limits before OK is pressed: "Characters: 12 of at
// most 256 (at least 5)". When a key or a paste was not taken because the box is full, it says so
// at once, until the text changes. Its room is kept from the start, as wide as its longest text,
// so the dialog keeps its size while the count changes.
//
// Ownership: a child of the dialog, as the edit it counts is; the edit outlives it or goes with
// the same dialog. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QLabel>

namespace quarn {

class SecretLineEdit;

class PhraseCountLabel : public QLabel {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // %1 the characters typed, %2 the most the box takes, %3 the fewest a new phrase needs.
    static constexpr const char* kCount = "Characters: %1 of at most %2";
    static constexpr const char* kCountNew = "Characters: %1 of at most %2 (at least %3)";
    // Added while the last key or paste was not taken.
    static constexpr const char* kFull = " - the box is full: that key was not taken.";
    static constexpr const char* kPasteTooLong = " - the text pasted does not fit and was not taken.";
    static constexpr const char* kPasteNotText
        = " - the text pasted holds characters no key types: not taken.";

    // shortest: the fewest characters a new phrase needs (0 for a box that asks an existing one).
    PhraseCountLabel(SecretLineEdit* edit, int shortest, QWidget* parent);

    // Shows the count as it stands now.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString countText(int typed) const;

    SecretLineEdit* edit_;
    int shortest_;
    const char* refusal_ = nullptr; // kFull, kPasteTooLong or kPasteNotText while the last input was refused
};

} // namespace quarn
