// CTagEdit: the multi-line edit of spoken templates, which keeps tags such as "<Name/>" whole. A
// tag is any stretch of the text from a '<' to the next '>'. Typed angle brackets are refused (and
// taken out of pasted or dropped text), so a tag only comes in through InsertTag; Backspace and
// Delete take a tag away as one unit, and a selection that touches a tag is widened to take the
// whole tag. The word deletions (Ctrl with Backspace or Delete) and Cut widen the same way, so no
// key leaves half a tag behind. Deleting is undoable with the edit's undo.
// The speech options page uses it for the template text.
//
// Positions count characters of the whole text, a line break being one character.
// Each Backspace writes "GetSel: c1=%d, c2=%d" (the selection) to the trace.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QPlainTextEdit>

namespace quarn {

class CTagEdit : public QPlainTextEdit {
    UiThreadOnly uiThread_;

public:
    explicit CTagEdit(QWidget* parent = nullptr);

    // A copy of the whole text.
    QString GetText() const { return toPlainText(); }
    // Puts the tag at the end (after one blank when there is text already), wherever the caret
    // is, as one undoable edit. An empty tag changes nothing.
    void InsertTag(const QString& tag);

    // Finds the tag holding the position: walking left, a '<' is its start and a '>' left of the
    // position means the position is in no tag (the character at the position may be '>');
    // walking right, the first '>' is its end. Both results are -1 until found.
    static bool FindTagAround(const QString& text, int position, int* start, int* end);
    // Deletes the tag holding the position (as one undoable edit); whether there was one.
    bool DeleteTagAt(int position);
    // Deletes the selection widened to every tag it touches: its start to the '<' of a tag that
    // holds the start, its end past the '>' of a tag that holds the start or the first character
    // after the selection.
    void DeleteSelectionWidened(int selectionStart, int selectionEnd);
    // The range [from, to) widened the same way, without deleting.
    static void WidenToTags(const QString& text, int* from, int* to);

    // The edit's text, caret and selection by character positions.
    QString text() const { return toPlainText(); }
    void setText(const QString& text) { setPlainText(text); }
    int cursorPosition() const;
    void setCursorPosition(int position);
    // Selects length characters from start.
    void setSelection(int start, int length);
    bool hasSelectedText() const;
    int selectionStart() const;
    int selectionEnd() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void deleteRange(int from, int to);
    // A word deletion (backward or forward) that takes whole tags; false when nothing was deleted.
    bool deleteWord(bool backward);
};

} // namespace quarn
