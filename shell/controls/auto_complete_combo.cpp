/*
 * Completes typed text from the combo's own entries. The event filter sees each key press before
 * the line edit does, records in complete_ whether the key deletes, lets the edit handle the key,
 * and passes a changed text to onEditUpdate. That method finds the matching entry, fills the field
 * with it and sets the selection.
 */
#include "shell/controls/auto_complete_combo.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace quarn {

AutoCompleteCombo::AutoCompleteCombo(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr); // the combo completes by itself
    lineEdit()->installEventFilter(this);
}

bool AutoCompleteCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != lineEdit() || event->type() != QEvent::KeyPress)
        return QComboBox::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    complete_ = key != Qt::Key_Delete && key != Qt::Key_Backspace;
    if (QComboBox::eventFilter(watched, event))
        return true;
    // The edit takes the key first; a change it makes is then completed.
    const QString before = lineEdit()->text();
    // Calling event() directly skips the event filters, so this filter is not entered again. The
    // true returned below keeps the edit from receiving the same key twice.
    lineEdit()->event(event);
    const QString typed = lineEdit()->text();
    if (typed != before)
        onEditUpdate(typed);
    return true;
}

void AutoCompleteCombo::onEditUpdate(const QString& typed)
{
    if (!complete_ || typed.isEmpty())
        return;
    QLineEdit* edit = lineEdit();
    // Caret and selection are read now because setCurrentIndex and setText below replace the text
    // and move both.
    const int caret = edit->cursorPosition();
    const int selectionStart = edit->selectionStart();
    const int selectionEnd
        = selectionStart >= 0 ? selectionStart + static_cast<int>(edit->selectedText().size()) : caret;
    const int found = findText(typed, Qt::MatchStartsWith);
    if (found < 0)
        return; // the typed text stays, with its selection
    const QString whole = itemText(found);
    const int typedLength = static_cast<int>(typed.size());
    setCurrentIndex(found);
    edit->setText(whole);
    // Typing "ab" with the entry "Abacus" gives typedLength 2 and selectionEnd 2, so the 6 - 2 = 4
    // characters "acus" are selected.
    if (selectionEnd >= typedLength) {
        // The completed part is selected; further typing replaces it.
        edit->setSelection(typedLength, static_cast<int>(whole.size()) - typedLength);
    } else if (selectionStart >= 0) {
        edit->setSelection(selectionStart, selectionEnd - selectionStart);
    } else {
        edit->setCursorPosition(caret);
    }
}

} // namespace quarn
