/*
 * Keeps bracketed tags whole while the user edits, by catching keys, input-method commits and
 * pasted text before QPlainTextEdit handles them. FindTagAround decides what counts as a tag; the
 * widening helpers use it to stretch a range over tags, and deleteRange removes the result as one
 * edit. A key that touches no tag falls through to the base class. InsertTag and setText write
 * straight to the document, so the bracket filters do not apply to them.
 */
#include "shell/controls/tag_edit.h"

#include "core/debug_printf.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include <algorithm>

namespace quarn {

namespace {

// Text with every angle bracket taken out: what may come in other than through InsertTag.
QString withoutBrackets(QString text)
{
    // The words between the brackets stay: "<B/>" comes in as "B/", which is plain text and no
    // longer a tag.
    text.remove(QLatin1Char('<'));
    text.remove(QLatin1Char('>'));
    return text;
}

bool isBracket(const QString& typed)
{
    return typed == QStringLiteral("<") || typed == QStringLiteral(">");
}

// Widens [from, to) to the tags it overlaps (a tag holding its first or its last character).
void widenToOverlappedTags(const QString& text, int* from, int* to)
{
    // An empty range overlaps nothing; without this check a caret inside a tag would widen to the
    // whole tag.
    if (*to <= *from)
        return;
    int start = -1, end = -1;
    if (CTagEdit::FindTagAround(text, *from, &start, &end)) {
        *from = std::min(*from, start);
        *to = std::max(*to, end + 1);
    }
    // Looks at the last character inside the range, where WidenToTags looks at the first one after
    // it. In "Hi <B/>" the range [0, 3) ends just before the '<', so here it stays as it is, while
    // WidenToTags stretches it to [0, 7).
    if (CTagEdit::FindTagAround(text, *to - 1, &start, &end)) {
        *from = std::min(*from, start);
        *to = std::max(*to, end + 1);
    }
}

} // namespace

CTagEdit::CTagEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{ }

void CTagEdit::InsertTag(const QString& tag)
{
    if (tag.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    // Inserting through the cursor raises no key or paste event, so the tag's brackets are kept.
    cursor.insertText(document()->isEmpty() ? tag : QStringLiteral(" ") + tag);
    setTextCursor(cursor);
}

// Both results are indexes of the brackets themselves, so a caller wanting a half-open range adds
// 1 to end. In "Hi <B/> x" positions 3 to 6 all give start 3 and end 6; position 7 meets the '>'
// at 6 on the way left and gives false. A '<' with no '>' after it is no tag, and start and end
// then stay -1.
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
        // The test on i lets a position standing on the closing bracket itself still count as
        // inside the tag.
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

void CTagEdit::WidenToTags(const QString& text, int* from, int* to)
{
    int start = -1, end = -1;
    if (FindTagAround(text, *from, &start, &end)) {
        *from = std::min(*from, start);
        *to = std::max(*to, end + 1);
    }
    // Only the end can move here: a tag that holds this character and began before the range would
    // also hold the range's start, and the first lookup has found it already. The lookup uses the
    // end as the first one left it.
    if (FindTagAround(text, *to, &start, &end))
        *to = std::max(*to, end + 1);
}

void CTagEdit::deleteRange(int from, int to)
{
    if (to <= from)
        return;
    // Selected, scrolled into view, then removed as one edit the edit's undo takes back.
    setSelection(from, to - from);
    ensureCursorVisible();
    // textCursor() hands out a copy, so the changed cursor has to be set back for the caret to
    // follow.
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

// False leaves the text untouched, which tells keyPressEvent to let the base class delete a single
// character.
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
    int from = selectionStart;
    int to = selectionEnd;
    WidenToTags(text(), &from, &to);
    deleteRange(from, to);
}

// An existing selection is deleted in place of a word. Otherwise the word is selected on a copy of
// the cursor, so nothing shows until deleteRange selects the widened range.
bool CTagEdit::deleteWord(bool backward)
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        cursor.movePosition(
            backward ? QTextCursor::PreviousWord : QTextCursor::NextWord, QTextCursor::KeepAnchor);
    int from = cursor.selectionStart();
    int to = cursor.selectionEnd();
    // The caret stood at the very start or end of the text, with no word left in that direction.
    if (to <= from)
        return false;
    widenToOverlappedTags(text(), &from, &to);
    deleteRange(from, to);
    return true;
}

int CTagEdit::cursorPosition() const
{
    return textCursor().position();
}

void CTagEdit::setCursorPosition(int position)
{
    QTextCursor cursor = textCursor();
    // The position after the last character is a valid caret place, so the upper bound is the size
    // itself and not size - 1.
    cursor.setPosition(std::clamp(position, 0, static_cast<int>(text().size())));
    setTextCursor(cursor);
}

void CTagEdit::setSelection(int start, int length)
{
    const int size = static_cast<int>(text().size());
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(start, 0, size));
    // The first setPosition drops the anchor and this one moves only the caret, so the caret ends
    // at start + length.
    cursor.setPosition(std::clamp(start + length, 0, size), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

bool CTagEdit::hasSelectedText() const
{
    return textCursor().hasSelection();
}

int CTagEdit::selectionStart() const
{
    return textCursor().selectionStart();
}

int CTagEdit::selectionEnd() const
{
    return textCursor().selectionEnd();
}

// The order of the checks matters: read-only first, then brackets, Cut, word deletions and last
// the plain deletions. Each branch that handles the key accepts it and returns, so the base class
// does not act on it a second time.
void CTagEdit::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (isBracket(event->text())) {
        event->accept();
        return; // a tag only comes in whole
    }
    if (event->matches(QKeySequence::Cut)) {
        // What goes to the clipboard holds whole tags: the selection is widened first.
        if (hasSelectedText()) {
            int from = selectionStart();
            int to = selectionEnd();
            widenToOverlappedTags(text(), &from, &to);
            setSelection(from, to - from);
            cut();
        }
        // Accepted without a selection too; Cut then does nothing.
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteWord(event->matches(QKeySequence::DeleteStartOfWord));
        event->accept();
        return;
    }
    // Shift is not in the mask, so Backspace with Shift also takes whole tags.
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
            event->accept();
            return;
        }
        // Backspace looks at the character before the caret, Delete at the one after it. In "Hi
        // <B/>" with the caret at 7, Backspace asks for position 6, the '>', and the whole tag
        // goes. At caret 0 it asks for -1, which FindTagAround refuses.
        if (DeleteTagAt(backspace ? caret - 1 : caret)) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CTagEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    if (!commit.contains(QLatin1Char('<')) && !commit.contains(QLatin1Char('>'))) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The copy keeps the preedit text, attributes and replacement range, so composing goes on as
    // usual and only the committed text loses its brackets.
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(withoutBrackets(commit), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&filtered);
    // The base class saw only the copy, so the original event is accepted here.
    event->accept();
}

void CTagEdit::insertFromMimeData(const QMimeData* source)
{
    if (source == nullptr || !source->hasText())
        return;
    insertPlainText(withoutBrackets(source->text()));
}

} // namespace quarn
