// SecretLineEdit: a one-line edit for passwords and pass phrases that keeps what is typed out of
// Qt's strings. A QLineEdit keeps its text in a QString (and its undo history in more of them) that
// cannot be wiped reliably: copies are shared and freed without being overwritten. This edit keeps
// the characters in a SecretText instead (memory locked against swapping, wiped when it changes
// or goes) and shows one bullet per character. Each key press brings its character in the key
// event's own short-lived text, which is the one copy Qt makes.
//
// What it offers: typing at the caret, Backspace, Delete, the caret keys (Left, Right, Home,
// End), select all (Ctrl+A, which typing or deleting then replaces) and paste (the clipboard's
// text, taken whole or not at all: a text holding a character no key types here - a line break,
// a tab, a NUL or another control character - is refused, as one that does not fit; the
// temporary copies are wiped). It never copies or cuts to the clipboard, has no
// undo, and tells accessibility tools nothing of its contents. What an input method commits
// (an accent made with a dead key or a compose key, text of an input method) is taken as a
// typed key is; text still being composed is not kept, and the input method is told nothing of
// the text around the caret.
// Return and Escape go on to the dialog.
//
// Every character typed is kept whole, whatever its script (accents, CJK, emoji beyond the
// 16-bit range, joiners), as the UTF-8 it is; only control characters are not text. The edit
// holds at most `longest()` characters (code points: one bullet each): a key or a paste that
// would pass it is not taken at all, with a beep and refused(), never cut to fit.
//
// Ownership: the edit owns its SecretText; takeText hands it over without copying, leaving the
// edit empty. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "core/crypto/password_prompt.h"
#include "platform/qt/ui_thread.h"

#include <QWidget>

namespace quarn {

class SecretLineEdit : public QWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    explicit SecretLineEdit(QWidget* parent = nullptr);
    ~SecretLineEdit() override;

    // The most characters the edit holds (core/crypto/pass_phrase_rules.h; phrase::kLongest
    // unless set). A text already longer is kept; nothing more is taken.
    void setLongest(int characters);
    int longest() const { return longest_; }
    // The number of characters, and of bytes of UTF-8.
    int length() const;
    size_t byteSize() const { return text_.size(); }
    bool isEmpty() const { return text_.empty(); }
    // Compares with another edit without copying either text.
    bool sameText(const SecretLineEdit& other) const { return text_.view() == other.text_.view(); }
    // Hands the text over (moved, not copied); the edit is left empty.
    SecretText takeText();
    // The text itself, read in place (no copy); valid until the edit next changes.
    const SecretText& secret() const { return text_; }
    // Wipes the text.
    void clear();
    void selectAll();
    bool allSelected() const { return allSelected_ && !text_.empty(); }
    int cursorPosition() const; // in characters

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed();
    // A key or a paste was not taken because the text would pass longest() (pasted: true for a
    // paste).
    void refused(bool pasted);
    // A paste was not taken because it holds a character no key types into the edit (a line
    // break, a tab, a NUL or another control character).
    void pasteNotText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    // Inserts UTF-8 at the caret, in place of a whole selection; false (nothing changed) when it
    // would pass longest() or the text's room.
    bool insertBytes(std::string_view bytes);
    void removeSelection();
    void eraseBefore();
    void eraseAfter();
    void paste();
    size_t previousBoundary(size_t at) const;
    size_t nextBoundary(size_t at) const;

    SecretText text_;
    int longest_;
    size_t caret_ = 0; // a byte offset at a character boundary
    bool allSelected_ = false;
};

} // namespace quarn
