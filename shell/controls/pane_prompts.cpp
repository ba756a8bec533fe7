#include "shell/controls/pane_prompts.h"

#include "resources/string_table.h"

#include <QApplication>
#include <QMessageBox>

namespace quarn {

namespace {

PanePrompts* gPrompts = nullptr;

QString qtext(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString caption(const std::string& title)
{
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
    return box.exec() == QMessageBox::Yes;
}

PanePrompts* SetPanePrompts(PanePrompts* prompts)
{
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
