/*
 * Shows messages, questions and scrollable reports as modal Qt boxes, and holds the process-wide
 * pointer that decides which prompts object callers get. Callers fetch the object through
 * GetPanePrompts at the time of use; SetPanePrompts swaps the pointer, and while it is null the
 * built-in Qt object answers.
 */
#include "shell/controls/pane_prompts.h"

#include "resources/string_table.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace quarn {

namespace {

// Not owned: nothing here deletes the object, and null stands for the Qt default.
PanePrompts* gPrompts = nullptr;

QString qtext(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString caption(const std::string& title)
{
    // An empty title falls back to the application name, so callers may pass "" for plain
    // messages.
    return title.empty()
        ? QString::fromUtf8(kApplicationName.data(), static_cast<qsizetype>(kApplicationName.size()))
        : qtext(title);
}

} // namespace

void QtPanePrompts::Message(const std::string& title, const std::string& text, Icon icon)
{
    QMessageBox::Icon kind = QMessageBox::Information;
    if (icon == Icon::Exclamation)
        kind = QMessageBox::Warning;
    else if (icon == Icon::Stop)
        kind = QMessageBox::Critical;
    else if (icon == Icon::Question)
        kind = QMessageBox::Question;
    QMessageBox box(kind, caption(title), qtext(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool QtPanePrompts::AskYesNo(const std::string& title, const std::string& text)
{
    QMessageBox box(QMessageBox::Question, caption(title), qtext(text), QMessageBox::Yes | QMessageBox::No,
        QApplication::activeWindow());
    // Only Yes gives true; a box dismissed in another way counts as a refusal.
    return box.exec() == QMessageBox::Yes;
}

void QtPanePrompts::Report(const std::string& title, const std::string& text)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption(title));
    auto* box = new QPlainTextEdit(&dialog);
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setPlainText(qtext(text));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(box);
    layout->addWidget(buttons);
    // Wide enough for the longest line, within the screen.
    const QFontMetrics metrics(box->font());
    // Wrapping is off, so the width follows the longest line measured in the box's own font.
    int widest = 0;
    for (const QString& line : qtext(text).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QRect screen
        = dialog.screen() != nullptr ? dialog.screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // The 80 extra pixels leave room around the text. On a screen 1920 wide, a longest line of 600
    // gives 680, one of 100 is raised to 420, and one of 3000 is cut to 1728, where the box
    // scrolls.
    dialog.resize(std::clamp(widest + 80, 420, screen.width() * 9 / 10),
        std::clamp(metrics.height() * 20, 240, screen.height() * 3 / 4));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    dialog.exec();
}

PanePrompts* SetPanePrompts(PanePrompts* prompts)
{
    // The result is null when the default was in force, so handing it back later restores the
    // earlier state either way.
    PanePrompts* old = gPrompts;
    gPrompts = prompts;
    return old;
}

PanePrompts& GetPanePrompts()
{
    static QtPanePrompts qtPrompts;
    return gPrompts != nullptr ? *gPrompts : qtPrompts;
}

} // namespace quarn
