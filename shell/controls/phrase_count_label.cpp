/*
 * Shows a running count for an edit, with the reason its last input was turned away. The edit's
 * signals each set or clear one refusal pointer and then rebuild the whole text, so the label
 * stores no count of its own. An event filter carries the edit's enabled state over.
 */
#include "shell/controls/phrase_count_label.h"

#include "shell/controls/secret_line_edit.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace quarn {

PhraseCountLabel::PhraseCountLabel(SecretLineEdit* edit, int shortest, QWidget* parent)
    : QLabel(parent)
    , edit_(edit)
    , shortest_(shortest)
{
    setWordWrap(false);
    // Room for the longest text it shows (three-digit counts and the longest refusal), kept.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const char* refusal : { kFull, kPasteTooLong, kPasteNotText })
        widest = std::max(widest, metrics.horizontalAdvance(countText(999) + QString::fromLatin1(refusal)));
    setMinimumWidth(widest + 8);
    connect(edit_, &SecretLineEdit::changed, this, [this] {
        // A refused input sends no changed(), so its reason stays up until this signal next
        // arrives.
        refusal_ = nullptr;
        refresh();
    });
    connect(edit_, &SecretLineEdit::refused, this, [this](bool pasted) {
        refusal_ = pasted ? kPasteTooLong : kFull;
        refresh();
    });
    connect(edit_, &SecretLineEdit::pasteNotText, this, [this] {
        refusal_ = kPasteNotText;
        refresh();
    });
    edit_->installEventFilter(this);
    // The filter sees only later changes, so the state at construction is copied here.
    setEnabled(edit_->isEnabled());
    refresh();
}

QString PhraseCountLabel::countText(int typed) const
{
    const int longest = edit_->longest();
    return shortest_ > 0 ? QString::fromLatin1(kCountNew).arg(typed).arg(longest).arg(shortest_)
                         : QString::fromLatin1(kCount).arg(typed).arg(longest);
}

void PhraseCountLabel::refresh()
{
    QString text = countText(edit_->length());
    if (refusal_ != nullptr)
        text += QString::fromLatin1(refusal_);
    setText(text);
}

bool PhraseCountLabel::eventFilter(QObject* watched, QEvent* event)
{
    // A box that is greyed greys its count with it.
    if (watched == edit_ && event->type() == QEvent::EnabledChange)
        setEnabled(edit_->isEnabled());
    // Passing on the base result lets the edit still receive the event; true would swallow it.
    return QLabel::eventFilter(watched, event);
}

} // namespace quarn
