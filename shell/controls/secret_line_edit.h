// SecretLineEdit: a one-line edit for passwords and pass phrases that keeps what is typed out of
// Qt's strings. A QLineEdit keeps its text in a QString (and its undo history in more of them) that
// cannot be wiped reliably: copies are shared and freed without being overwritten. This edit keeps
// the characters in a SecretText instead (memory locked against swapping, wiped when it changes
// or goes) and shows one bullet per character. Each key press brings its character in the key
// event's own short-lived text, which is the one copy Qt makes.
//
// What it offers: typing at the caret, Backspace, Delete, the caret keys (Left, Right, Home,
// End), select all (Ctrl+A, which typing or deleting then replaces) and paste (the clipboard's
// first line; the temporary copies are wiped). It never copies or cuts to the clipboard, has no
// undo, takes no input-method text, and tells accessibility tools nothing of its contents.
// Return and Escape go on to the dialog.
//
// Ownership: the edit owns its SecretText; takeText hands it over without copying, leaving the
// edit empty. Threads: user-interface thread only.
#pragma once

#include "core/crypto/password_prompt.h"

#include <QWidget>

namespace quarn {

class SecretLineEdit : public QWidget {
    Q_OBJECT
public:
    explicit SecretLineEdit(QWidget* parent = nullptr);
    ~SecretLineEdit() override;

    // The number of characters, and of bytes of UTF-8.
    int length() const;
    size_t byteSize() const { return text_.size(); }
    bool isEmpty() const { return text_.empty(); }
    // Compares with another edit without copying either text.
    bool sameText(const SecretLineEdit& other) const { return text_.view() == other.text_.view(); }
    // Hands the text over (moved, not copied); the edit is left empty.
    SecretText takeText();
    // Wipes the text.
    void clear();
    void selectAll();
    bool allSelected() const { return allSelected_ && !text_.empty(); }
    int cursorPosition() const; // in characters

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    // Inserts UTF-8 at the caret, in place of a whole selection; false when it would not fit.
    bool insertBytes(std::string_view bytes);
    void removeSelection();
    void eraseBefore();
    void eraseAfter();
    void paste();
    size_t previousBoundary(size_t at) const;
    size_t nextBoundary(size_t at) const;

    SecretText text_;
    size_t caret_ = 0; // a byte offset at a character boundary
    bool allSelected_ = false;
};

} // namespace quarn
