/*
 * Exercises the buffer that holds a typed pass phrase and the hook through which one is asked for.
 * Two tests edit, move and clear a SecretText directly, looking at its raw memory as well as its
 * content. The last installs a prompt object, asks through PromptForPassword and uninstalls it
 * again.
 */
#include "core/crypto/password_prompt.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

TEST(SecretText, EditsWithinItsCapacityAndNeverCutsACharacter)
{
    SecretText text;
    EXPECT_TRUE(text.empty());
    EXPECT_STREQ(text.c_str(), "");
    ASSERT_TRUE(text.insert(0, "world"));
    ASSERT_TRUE(text.insert(0, "hello "));
    ASSERT_TRUE(text.insert(99, "!")); // past the end: appended
    EXPECT_EQ(text, std::string_view("hello world!"));
    // Takes out the six characters from offset 5, " world", so the "!" closes up behind "hello".
    text.erase(5, 6);
    EXPECT_EQ(text, std::string_view("hello!"));
    // Just "o!" lies past offset 4; a count of 100 stops at the end of the text.
    text.erase(4, 100);
    EXPECT_EQ(text, std::string_view("hell"));
    EXPECT_STREQ(text.c_str(), "hell");

    // Full: a longer insert changes nothing.
    SecretText full(std::string(SecretText::kCapacity, 'x'));
    EXPECT_EQ(full.size(), SecretText::kCapacity);
    EXPECT_FALSE(full.insert(3, "y"));
    EXPECT_EQ(full.view(), std::string(SecretText::kCapacity, 'x'));

    // A text too long is cut between characters: 255 'a' and a two-byte 'é' keep only the 'a's.
    const std::string accented = std::string(SecretText::kCapacity - 1, 'a') + "\xC3\xA9";
    EXPECT_EQ(SecretText(accented).size(), SecretText::kCapacity - 1);
}

TEST(SecretText, MovingHandsTheMemoryOverAndClearingWipesIt)
{
    SecretText first(std::string_view("pass phrase"));
    const char* memory = first.c_str();
    SecretText second(std::move(first));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.c_str(), memory); // the same bytes, not a copy
    second.clear();
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(second.c_str(), memory); // kept for reuse, all zero
    // The bound is inclusive so that the terminator's slot at kCapacity is checked too.
    for (size_t i = 0; i <= SecretText::kCapacity; ++i)
        ASSERT_EQ(memory[i], '\0') << i;

    PasswordAnswer answer(PasswordAnswer::Outcome::PassPhrase, SecretText(std::string_view("key")));
    PasswordAnswer taken = std::move(answer);
    EXPECT_EQ(taken.passPhrase, std::string_view("key"));
    EXPECT_TRUE(answer.passPhrase.empty());
}

class EmptyPhrasePrompt : public PasswordPrompt {
public:
    // Reports a pass phrase but leaves the text empty.
    PasswordAnswer ask(PassPhraseUse) override { return PasswordAnswer(PasswordAnswer::Outcome::PassPhrase); }
};

TEST(PromptForPassword, OkWithNothingTypedIsACancel)
{
    EmptyPhrasePrompt prompt;
    SetPasswordPrompt(&prompt);
    EXPECT_EQ(PromptForPassword(PassPhraseUse::NewKey).outcome, PasswordAnswer::Outcome::Cancel);
    // The prompt lives on this test's stack, so it must be unregistered before it goes out of
    // scope.
    SetPasswordPrompt(nullptr);
}

} // namespace
} // namespace quarn
