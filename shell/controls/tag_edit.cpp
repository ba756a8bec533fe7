#include "shell/controls/tag_edit.h"

#include "core/debug_printf.h"

#include <QKeyEvent>

#include <algorithm>

namespace quarn {

CTagEdit::CTagEdit(QWidget* parent)
    : QLineEdit(parent)
{ }

void CTagEdit::InsertTag(const QString& tag)
{
    if (tag.isEmpty())
        return;
    const QString old = text();
    setText(old.isEmpty() ? tag : old + u' ' + tag);
}

bool CTagEdit::FindTagAround(const QString& text, int position, int* start, int* end)
{
    *start = -1;
    *end = -1;
    if (position < 0 || position >= text.size())
        return false;
    int left = -1;
    for (int i = position; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == u'<') {
            left = i;
            break;
        }
        if (c == u'>' && i < position)
            return false; // the position lies after the end of a tag
    }
    if (left < 0)
        return false;
    for (int i = position; i < text.size(); ++i) {
        if (text.at(i) == u'>') {
            *start = left;
            *end = i;
            return true;
        }
    }
    return false;
}

void CTagEdit::deleteRange(int from, int to)
{
    if (to <= from)
        return;
    // Selected, then removed as the edit's own (undoable) deletion.
    setSelection(from, to - from);
    del();
}

bool CTagEdit::DeleteTagAt(int position)
{
    int start = -1, end = -1;
    if (!FindTagAround(text(), position, &start, &end))
        return false;
    deleteRange(start, end + 1);
    return true;
}

void CTagEdit::DeleteSelectionWidened(int selectionStart, int selectionEnd)
{
    const QString whole = text();
    int from = selectionStart;
    int to = selectionEnd;
    int start = -1, end = -1;
    if (FindTagAround(whole, selectionStart, &start, &end)) {
        from = std::min(from, start);
        to = std::max(to, end + 1);
    }
    if (FindTagAround(whole, selectionEnd, &start, &end))
        to = std::max(to, end + 1);
    deleteRange(from, to);
}

void CTagEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    if (typed == QStringLiteral("<") || typed == QStringLiteral(">"))
        return; // a tag only comes in whole
    const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    if (plain && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        const bool backspace = event->key() == Qt::Key_Backspace;
        const int caret = cursorPosition();
        const int selStart = hasSelectedText() ? selectionStart() : caret;
        const int selEnd = hasSelectedText() ? selectionEnd() : caret;
        if (backspace)
            DebugPrintf("GetSel: c1=%d, c2=%d\n", selStart, selEnd);
        if (selEnd > selStart) {
            DeleteSelectionWidened(selStart, selEnd);
            return;
        }
        if (DeleteTagAt(backspace ? caret - 1 : caret))
            return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace quarn
