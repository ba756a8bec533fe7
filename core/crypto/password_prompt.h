// Asking the user for a pass phrase. The engine only sees this interface; the application shell
// installs the real prompt (the pass-phrase dialog in its prompting mode) at start-up, and tests
// install a double.
//
// What the user types is a secret from the keyboard to the key that is made of it: it is kept in
// a SecretText, whose bytes live in memory of their own (sodium_malloc: locked against swapping,
// fenced by guard pages) and are wiped (sodium_memzero) when the text goes. Moving a SecretText
// hands over that memory; nothing copies the bytes into ordinary strings on the way.
#pragma once

#include <cstddef>
#include <string_view>

namespace quarn {

// A short secret text (a typed password or pass phrase) of at most kCapacity bytes of UTF-8: room
// for the longest phrase any box takes (core/crypto/pass_phrase_rules.h), 260 characters of up to
// four bytes each.
// Ownership: the object owns its memory; view() and c_str() stay valid until the next change,
// move or destruction, and are for immediate use (never keep a copy of the bytes).
// Threads: a plain value: no lock of its own.
class SecretText {
public:
    static constexpr size_t kCapacity = 1040; // bytes, without the terminating zero

    SecretText() = default; // empty; holds no memory until the first byte
    // The text's first kCapacity bytes, never cutting a character in two.
    explicit SecretText(std::string_view text);
    // Takes the other's memory; the other is left empty.
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    // Wipes and frees.
    ~SecretText();

    // Inserts bytes at a byte offset (clamped to the size). False, changing nothing, when the text
    // would pass kCapacity or no protected memory can be had.
    [[nodiscard]] bool insert(size_t position, std::string_view bytes);
    // Removes up to count bytes from a byte offset; the freed tail is wiped.
    void erase(size_t position, size_t count);
    // Wipes the text; the memory is kept for reuse.
    void clear();

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return { data_ != nullptr ? data_ : "", size_ }; }
    const char* c_str() const { return data_ != nullptr ? data_ : ""; }
    operator std::string_view() const { return view(); }

    friend bool operator==(const SecretText& a, std::string_view b) { return a.view() == b; }

private:
    bool reserve();
    void release();

    char* data_ = nullptr; // kCapacity + 1 bytes from sodium_malloc, zero-terminated
    size_t size_ = 0;
};

// The user's answer. The pass phrase is wiped from memory when the answer is destroyed.
struct PasswordAnswer {
    enum class Outcome {
        Cancel = 0, // the user cancelled
        UseVolumeProtection = 1, // the user chose the volume's own protection instead
        PassPhrase = 2, // the user typed a pass phrase (in passPhrase)
    };

    static constexpr size_t kMaxPassPhrase = SecretText::kCapacity;

    PasswordAnswer() = default;
    // The phrase is copied into protected memory (at most kMaxPassPhrase bytes).
    PasswordAnswer(Outcome o, std::string_view phrase = {})
        : outcome(o)
        , passPhrase(phrase)
    { }
    // Takes the phrase's memory without copying it.
    PasswordAnswer(Outcome o, SecretText&& phrase)
        : outcome(o)
        , passPhrase(std::move(phrase))
    { }
    PasswordAnswer(PasswordAnswer&& other) noexcept = default;
    PasswordAnswer& operator=(PasswordAnswer&& other) noexcept = default;
    // Overwrites the pass phrase and leaves it empty.
    void wipe() { passPhrase.clear(); }

    Outcome outcome = Outcome::Cancel;
    SecretText passPhrase; // only with Outcome::PassPhrase
};

// What a pass phrase asked for is to do: make the key of a file being secured now, or give the
// key of one secured before. A key is made from at most SecurityKey::kLongestPassPhrase bytes of
// a pass phrase, so a new one that is longer is refused where it is typed; a file secured with a
// longer one (by an earlier build) still opens with it, as its key is made the same way.
enum class PassPhraseUse {
    NewKey,
    ExistingKey,
};

class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // Runs the prompt modally and returns the user's answer. May be called from any thread: a
    // prompt with windows brings the question to its user-interface thread itself.
    virtual PasswordAnswer ask(PassPhraseUse use) = 0;
};

// Installs the process-wide prompt (nullptr removes it). The caller keeps ownership. The prompt is
// one atomic pointer, so any thread may install, remove or ask at any time; an ask under way goes
// on with the prompt it read, so a prompt removed or replaced must outlive every ask that may have
// read it (the application removes its own as it ends, after its securing jobs have ended).
void SetPasswordPrompt(PasswordPrompt* prompt);
PasswordPrompt* CurrentPasswordPrompt();

// Asks the installed prompt. Without one the answer is Cancel. Any answer other than a pass
// phrase carries no text.
PasswordAnswer PromptForPassword(PassPhraseUse use);

} // namespace quarn
