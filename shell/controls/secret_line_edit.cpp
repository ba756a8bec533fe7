#include "shell/controls/secret_line_edit.h"

#include "core/crypto/pass_phrase_rules.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <sodium.h>

#include <algorithm>

namespace quarn {

namespace {

bool continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Whether a key's text is text to keep: every character whole (a surrogate pair makes one
// character beyond the 16-bit range) and none a control character.
bool isText(const QString& typed)
{
    if (typed.isEmpty())
        return false;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= typed.size() || !typed.at(i + 1).isLowSurrogate())
                return false;
            ++i;
            continue;
        }
        if (c.isLowSurrogate() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

SecretLineEdit::SecretLineEdit(QWidget* parent)
    : QWidget(parent)
    , longest_(phrase::kLongest)
{
    setFocusPolicy(Qt::StrongFocus);
    // Accents made with dead keys or a compose key, and text from an input method, reach a
    // widget only as an input method's commit: without it "e" would come alone where "é" was
    // typed, and the phrase kept would not be the one the user typed.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_KeyCompression, false);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

SecretLineEdit::~SecretLineEdit() = default;

void SecretLineEdit::setLongest(int characters)
{
    longest_
        = std::clamp(characters, 1, static_cast<int>(SecretText::kCapacity) / phrase::kMostBytesPerCharacter);
    emit changed();
}

int SecretLineEdit::length() const
{
    return phrase::CharacterCount(text_.view());
}

int SecretLineEdit::cursorPosition() const
{
    const std::string_view bytes = text_.view().substr(0, caret_);
    return static_cast<int>(
        std::count_if(bytes.begin(), bytes.end(), [](char c) { return !continuation(c); }));
}

SecretText SecretLineEdit::takeText()
{
    SecretText taken = std::move(text_);
    text_ = SecretText();
    caret_ = 0;
    allSelected_ = false;
    update();
    emit changed();
    return taken;
}

void SecretLineEdit::clear()
{
    text_.clear();
    caret_ = 0;
    allSelected_ = false;
    update();
    emit changed();
}

void SecretLineEdit::selectAll()
{
    allSelected_ = true;
    caret_ = text_.size();
    update();
}

size_t SecretLineEdit::previousBoundary(size_t at) const
{
    const std::string_view bytes = text_.view();
    if (at == 0)
        return 0;
    --at;
    while (at > 0 && continuation(bytes[at]))
        --at;
    return at;
}

size_t SecretLineEdit::nextBoundary(size_t at) const
{
    const std::string_view bytes = text_.view();
    if (at >= bytes.size())
        return bytes.size();
    ++at;
    while (at < bytes.size() && continuation(bytes[at]))
        ++at;
    return at;
}

void SecretLineEdit::removeSelection()
{
    if (!allSelected())
        return;
    text_.clear();
    caret_ = 0;
    allSelected_ = false;
}

bool SecretLineEdit::insertBytes(std::string_view bytes)
{
    const bool replacing = allSelected();
    // Too long: the text stays as it is, nothing of the new text is taken.
    if (bytes.size() > SecretText::kCapacity - (replacing ? 0 : text_.size()))
        return false;
    if ((replacing ? 0 : length()) + phrase::CharacterCount(bytes) > longest_)
        return false;
    removeSelection();
    allSelected_ = false;
    if (!text_.insert(caret_, bytes))
        return false;
    caret_ += bytes.size();
    return true;
}

void SecretLineEdit::eraseBefore()
{
    if (allSelected()) {
        removeSelection();
        return;
    }
    allSelected_ = false;
    const size_t from = previousBoundary(caret_);
    text_.erase(from, caret_ - from);
    caret_ = from;
}

void SecretLineEdit::eraseAfter()
{
    if (allSelected()) {
        removeSelection();
        return;
    }
    allSelected_ = false;
    text_.erase(caret_, nextBoundary(caret_) - caret_);
}

void SecretLineEdit::paste()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    QString pasted = clipboard->text();
    // A paste is held to what typing takes: one holding a character no key types here (a line
    // break, a tab, a NUL) is not taken at all, as it would be cut or kept unseen; nor is one
    // that does not fit (never a part of it). Each is told by a beep and its signal.
    const bool text = pasted.isEmpty() || isText(pasted);
    QByteArray bytes = text ? pasted.toUtf8() : QByteArray();
    if (!text) {
        QApplication::beep();
        emit pasteNotText();
    } else if (!bytes.isEmpty()
        && !insertBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
        QApplication::beep();
        emit refused(true);
    }
    // The temporary copies are overwritten before they are freed.
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    if (!pasted.isEmpty())
        sodium_memzero(pasted.data(), static_cast<size_t>(pasted.size()) * sizeof(QChar));
}

void SecretLineEdit::keyPressEvent(QKeyEvent* event)
{
    const size_t before = text_.size();
    const bool wasSelected = allSelected();
    bool handled = true;
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        // Nothing leaves the edit.
    } else {
        switch (event->key()) {
        case Qt::Key_Backspace:
            eraseBefore();
            break;
        case Qt::Key_Delete:
            eraseAfter();
            break;
        case Qt::Key_Left:
            caret_ = allSelected() ? 0 : previousBoundary(caret_);
            allSelected_ = false;
            break;
        case Qt::Key_Right:
            caret_ = allSelected() ? text_.size() : nextBoundary(caret_);
            allSelected_ = false;
            break;
        case Qt::Key_Home:
            caret_ = 0;
            allSelected_ = false;
            break;
        case Qt::Key_End:
            caret_ = text_.size();
            allSelected_ = false;
            break;
        default: {
            const QString typed = event->text();
            const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) == 0;
            if (!plain || !isText(typed)) {
                handled = false;
                break;
            }
            QByteArray bytes = typed.toUtf8();
            if (!insertBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
                QApplication::beep(); // full
                emit refused(false);
            }
            sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
            break;
        }
        }
    }
    if (!handled) {
        event->ignore(); // Return, Escape, Tab and shortcuts go on to the dialog
        return;
    }
    event->accept();
    update();
    if (text_.size() != before || wasSelected != allSelected())
        emit changed();
}

void SecretLineEdit::mousePressEvent(QMouseEvent* event)
{
    // The bullets say nothing of where a character is: a click puts the caret at the end.
    setFocus(Qt::MouseFocusReason);
    allSelected_ = false;
    caret_ = text_.size();
    update();
    QWidget::mousePressEvent(event);
}

void SecretLineEdit::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        selectAll();
    update();
    QWidget::focusInEvent(event);
}

void SecretLineEdit::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void SecretLineEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Only what the input method commits is taken, as a typed key is: text being composed is
    // neither kept nor shown, and the input method is told nothing of the text around the caret.
    const QString& committed = event->commitString();
    if (committed.isEmpty() || !isText(committed)) {
        event->accept();
        return;
    }
    const size_t before = text_.size();
    QByteArray bytes = committed.toUtf8();
    if (!insertBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
        QApplication::beep(); // full
        emit refused(false);
    }
    sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    event->accept();
    update();
    if (text_.size() != before)
        emit changed();
}

QVariant SecretLineEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(
            Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    case Qt::ImCursorRectangle:
        return QRect(0, 0, 1, height());
    default:
        return {};
    }
}

QSize SecretLineEdit::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int h = std::max(metrics.height(), 14) + 2 * 1;
    const int w = metrics.horizontalAdvance(u'x') * 17 + 2 * 2;
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

QSize SecretLineEdit::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return { fontMetrics().horizontalAdvance(u'x') * 4, hint.height() };
}

void SecretLineEdit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (hasFocus())
        option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);

    const QRect inside
        = style()->subElementRect(QStyle::SE_LineEditContents, &option, this).adjusted(2, 1, -2, -1);
    const QChar bullet(
        static_cast<char16_t>(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, this)));
    const int characters = length();
    const int atCaret = cursorPosition();
    const QFontMetrics metrics = fontMetrics();
    const int cell = std::max(metrics.horizontalAdvance(bullet), 1);
    // When the bullets do not fit, the part around the caret is shown.
    const int fitting = std::max(inside.width() / cell, 1);
    const int first = std::clamp(atCaret - fitting + 1, 0, std::max(characters - fitting, 0));
    const int shown = std::min(characters - first, fitting);
    const QString bullets(shown, bullet);
    const QRect text(inside.x(), inside.y(), shown * cell, inside.height());
    if (allSelected()) {
        painter.fillRect(text, palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
        painter.setPen(palette().color(isEnabled() ? QPalette::Text : QPalette::PlaceholderText));
    }
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, bullets);
    if (hasFocus() && !allSelected()) {
        const int x = inside.x() + (atCaret - first) * cell;
        painter.setPen(palette().color(QPalette::Text));
        painter.drawLine(x, inside.y() + 1, x, inside.bottom() - 1);
    }
}

} // namespace quarn
