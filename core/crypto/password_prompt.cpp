#include "core/crypto/password_prompt.h"

#include <sodium.h>

#include <atomic>
#include <cstring>

namespace quarn {
namespace {

std::atomic<PasswordPrompt*> g_prompt { nullptr };

// The length of the longest prefix of at most `limit` bytes that ends between two characters of
// UTF-8 (a prefix never ends inside a character's continuation bytes).
size_t wholeCharacters(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SecretText

SecretText::SecretText(std::string_view text)
{
    const size_t length = wholeCharacters(text, kCapacity);
    if (length > 0)
        // Cut above to the whole characters that fit, so the insert is never refused.
        (void)insert(0, text.substr(0, length));
}

SecretText::SecretText(SecretText&& other) noexcept
    : data_(other.data_)
    , size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

SecretText::~SecretText()
{
    release();
}

bool SecretText::reserve()
{
    if (data_ != nullptr)
        return true;
    if (sodium_init() < 0)
        return false;
    data_ = static_cast<char*>(sodium_malloc(kCapacity + 1));
    if (data_ == nullptr)
        return false;
    sodium_memzero(data_, kCapacity + 1);
    return true;
}

void SecretText::release()
{
    if (data_ != nullptr) {
        // sodium_free wipes the whole allocation before it gives the pages back.
        sodium_free(data_);
        data_ = nullptr;
    }
    size_ = 0;
}

bool SecretText::insert(size_t position, std::string_view bytes)
{
    if (bytes.empty())
        return true;
    if (bytes.size() > kCapacity - size_ || !reserve())
        return false;
    if (position > size_)
        position = size_;
    std::memmove(data_ + position + bytes.size(), data_ + position, size_ - position);
    std::memcpy(data_ + position, bytes.data(), bytes.size());
    size_ += bytes.size();
    data_[size_] = '\0';
    return true;
}

void SecretText::erase(size_t position, size_t count)
{
    if (data_ == nullptr || position >= size_ || count == 0)
        return;
    if (count > size_ - position)
        count = size_ - position;
    std::memmove(data_ + position, data_ + position + count, size_ - position - count);
    size_ -= count;
    sodium_memzero(data_ + size_, count);
}

void SecretText::clear()
{
    if (data_ != nullptr)
        sodium_memzero(data_, kCapacity + 1);
    size_ = 0;
}

// ---------------------------------------------------------------------------------------------
// The process-wide prompt

void SetPasswordPrompt(PasswordPrompt* prompt)
{
    g_prompt.store(prompt);
}

PasswordPrompt* CurrentPasswordPrompt()
{
    return g_prompt.load();
}

PasswordAnswer PromptForPassword(PassPhraseUse use)
{
    PasswordPrompt* prompt = g_prompt.load();
    if (prompt == nullptr)
        return PasswordAnswer(PasswordAnswer::Outcome::Cancel);
    PasswordAnswer answer = prompt->ask(use);
    if (answer.outcome != PasswordAnswer::Outcome::PassPhrase)
        answer.wipe();
    else if (answer.passPhrase.empty())
        answer.outcome = PasswordAnswer::Outcome::Cancel; // OK with nothing typed gives no key
    return answer;
}

} // namespace quarn
