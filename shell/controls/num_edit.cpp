/*
 * Keeps a line edit's number within limits, taking good values as they are typed and judging the
 * rest when editing ends. Each text change runs takeIfInRange, which either updates the accepted
 * value and its decimals or leaves them alone; CheckText repeats that test at the end and rebuilds
 * the text from those fields when it fails.
 */
#include "shell/controls/num_edit.h"

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quarn {

NumEdit::NumEdit(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { takeIfInRange(); });
    connect(this, &QLineEdit::editingFinished, this, [this] { CheckText(); });
}

void NumEdit::SetValue(double minimum, double maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = minimum;
    dot_ = false;
}

int NumEdit::GetInt() const
{
    const std::string text = this->text().left(50).toStdString();
    return std::atoi(text.c_str());
}

void NumEdit::SetInt(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    setText(QString::fromLatin1(buffer));
}

void NumEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool character = typed.size() == 1 && typed.at(0).isPrint()
        && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    // Backspace and other keys without a printable character, and Ctrl, Alt or Meta combinations,
    // skip the filter and reach the base class.
    if (character) {
        const QChar c = typed.at(0);
        const bool digit = c >= u'0' && c <= u'9';
        const bool point = c == u'.' && !text().contains(u'.');
        if (!digit && c != u'-' && !point)
            return; // swallowed
        if (c == u'.')
            dot_ = true;
    }
    QLineEdit::keyPressEvent(event);
}

bool NumEdit::takeIfInRange()
{
    const QString text = this->text();
    if (text.isEmpty()) {
        value_ = -1.0;
        valid_ = false;
        return true;
    }
    const std::string bytes = text.toStdString();
    const double number = std::atof(bytes.c_str());
    // With limits 10 to 200, typing "250" accepts 25 on the way; the refused 250 leaves value_ at
    // 25 for CheckText to restore.
    if (number < minimum_ || number > maximum_)
        return false;
    valid_ = true;
    value_ = number;
    const qsizetype point = text.indexOf(u'.');
    // "3.50" gives 2, so a restored value keeps its trailing zero.
    decimals_ = point < 0 ? 0 : static_cast<int>(std::min<qsizetype>(text.size() - point - 1, kMaxDecimals));
    return true;
}

void NumEdit::CheckText()
{
    if (takeIfInRange())
        return;
    // Out of range: back to the last accepted value, or empty when there was none.
    QString rewritten;
    if (valid_) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals_, value_);
        rewritten = QString::fromLatin1(buffer);
    }
    setText(rewritten);
    setCursorPosition(static_cast<int>(rewritten.size()));
    ++beeps_;
    QApplication::beep();
}

} // namespace quarn
