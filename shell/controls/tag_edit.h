// CTagEdit: the edit of spoken templates, which keeps tags such as "<Name/>" whole. A tag is any
// stretch of the text from a '<' to the next '>'. Typed angle brackets are refused, so a tag only
// comes in through InsertTag; Backspace and Delete take a tag away as one unit, and a selection
// that touches a tag is widened to take the whole tag. Deleting is undoable with the edit's undo.
// The speech options page uses it for the template text.
//
// Each Backspace writes "GetSel: c1=%d, c2=%d" (the selection) to the trace.
// Threads: user-interface thread only.
#pragma once

#include <QLineEdit>

namespace quarn {

class CTagEdit : public QLineEdit {
public:
    explicit CTagEdit(QWidget* parent = nullptr);

    // A copy of the whole text.
    QString GetText() const { return text(); }
    // Puts the tag at the end (after one blank when there is text already), wherever the caret
    // is. An empty tag changes nothing.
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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void deleteRange(int from, int to);
};

} // namespace quarn
