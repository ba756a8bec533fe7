/*
 * Asks for a pass phrase through one installed prompt and keeps stray copies of the answer out of
 * memory. PromptForPassword cancels when no prompt is set, and PasswordAnswer wipes its text on
 * destruction and after being moved from.
 */
#include "core/password_prompt.h"

#include <atomic>
#include <string.h>

namespace quarn {
namespace {

// Nothing here deletes the prompt, so its owner must keep it alive while it is in use.
std::atomic<PasswordPrompt*> g_prompt { nullptr };

} // namespace

PasswordAnswer::PasswordAnswer(PasswordAnswer&& other)
    : outcome(other.outcome)
    , passPhrase(other.passPhrase)
{
    // The text is copied and the source then wiped, because a plain string move may leave short
    // text behind in the source.
    other.wipe();
}

PasswordAnswer& PasswordAnswer::operator=(PasswordAnswer&& other)
{
    if (this != &other) {
        wipe();
        outcome = other.outcome;
        passPhrase = other.passPhrase;
        other.wipe();
    }
    return *this;
}

PasswordAnswer::~PasswordAnswer()
{
    wipe();
}

void PasswordAnswer::wipe()
{
    // The whole buffer, not just the current length, may hold earlier text.
    passPhrase.resize(passPhrase.capacity());
    if (!passPhrase.empty())
        explicit_bzero(passPhrase.data(), passPhrase.size());
    passPhrase.clear();
}

void SetPasswordPrompt(PasswordPrompt* prompt)
{
    g_prompt.store(prompt);
}

PasswordPrompt* CurrentPasswordPrompt()
{
    return g_prompt.load();
}

PasswordAnswer PromptForPassword()
{
    PasswordPrompt* prompt = g_prompt.load();
    if (prompt == nullptr)
        return PasswordAnswer(PasswordAnswer::Outcome::Cancel);
    PasswordAnswer answer = prompt->ask();
    if (answer.outcome != PasswordAnswer::Outcome::PassPhrase) {
        answer.wipe();
    } else if (answer.passPhrase.size() > PasswordAnswer::kMaxPassPhrase) {
        // Shrinking a string does not erase its tail, so the excess is zeroed first.
        explicit_bzero(answer.passPhrase.data() + PasswordAnswer::kMaxPassPhrase,
            answer.passPhrase.size() - PasswordAnswer::kMaxPassPhrase);
        answer.passPhrase.resize(PasswordAnswer::kMaxPassPhrase);
    }
    return answer;
}

} // namespace quarn
