// The message boxes of the panes and dialogs (the category page, the adding of files): a message
// with its title and icon, and a Yes/No question. An interface, so that tests answer instead of a
// person; the process-wide one shows Qt message boxes unless another is set.
//
// Threads: user-interface thread only (checked: UiThreadOnly). An object set with SetPanePrompts must outlive
// its use.
#pragma once

#include "platform/qt/ui_thread.h"

#include <string>

class QWidget;

namespace quarn {

class PanePrompts {
public:
    enum class Icon { Information, Exclamation, Stop, Question };

    virtual ~PanePrompts() = default;
    // A message box with an OK button.
    virtual void Message(const std::string& title, const std::string& text, Icon icon) = 0;
    // A Yes/No question with the question icon; true for Yes.
    [[nodiscard]] virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
    // A report of any length (one line per item), in a box the user can scroll, with an OK
    // button. By default a Message with the information icon.
    virtual void Report(const std::string& title, const std::string& text)
    {
        Message(title, text, Icon::Information);
    }
};

// Qt message boxes over the given parent (the active window when none).
class QtPanePrompts : public PanePrompts {
    UiThreadOnly uiThread_;

public:
    void Message(const std::string& title, const std::string& text, Icon icon) override;
    bool AskYesNo(const std::string& title, const std::string& text) override;
    // A dialog titled so, its text read-only in a scrolling box, and an OK button.
    void Report(const std::string& title, const std::string& text) override;
};

// The process-wide prompts (Qt message boxes by default); returns the one set before. Null
// restores the default.
PanePrompts* SetPanePrompts(PanePrompts* prompts);
PanePrompts& GetPanePrompts();

} // namespace quarn
