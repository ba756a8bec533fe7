// Asking the user for a pass phrase. The engine only sees this interface; the application shell
// installs the real prompt (its set-password dialog in prompting mode) at start-up, and tests
// install a double.
#pragma once

#include <string>

namespace quarn {

// The user's answer. The pass phrase is wiped from memory when the answer is destroyed.
struct PasswordAnswer {
    enum class Outcome {
        Cancel = 0, // the user cancelled
        UseVolumeProtection = 1, // the user chose the volume's own protection instead
        PassPhrase = 2, // the user typed a pass phrase (in passPhrase)
    };

    static constexpr size_t kMaxPassPhrase = 256;

    PasswordAnswer() = default;
    PasswordAnswer(Outcome o, std::string phrase = {})
        : outcome(o)
        , passPhrase(std::move(phrase))
    { }
    // Moving wipes the source's pass phrase.
    PasswordAnswer(PasswordAnswer&& other);
    PasswordAnswer& operator=(PasswordAnswer&& other);
    PasswordAnswer(const PasswordAnswer&) = delete;
    PasswordAnswer& operator=(const PasswordAnswer&) = delete;
    ~PasswordAnswer();
    // Overwrites the pass phrase and leaves it empty.
    void wipe();

    Outcome outcome = Outcome::Cancel;
    std::string passPhrase; // only with Outcome::PassPhrase; at most kMaxPassPhrase bytes
};

class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // Runs the prompt modally and returns the user's answer. Called on the user-interface thread.
    virtual PasswordAnswer ask() = 0;
};

// Installs the process-wide prompt (nullptr removes it). The caller keeps ownership and keeps
// the prompt alive until it is removed or replaced. Any thread may call.
void SetPasswordPrompt(PasswordPrompt* prompt);
PasswordPrompt* CurrentPasswordPrompt();

// Asks the installed prompt. Without one the answer is Cancel. A typed pass phrase longer than
// 256 bytes is cut to 256. Called on the user-interface thread.
PasswordAnswer PromptForPassword();

} // namespace quarn
