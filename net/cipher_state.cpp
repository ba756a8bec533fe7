/*
 * Each object pairs a Blowfish key schedule with a feedback register, while one mutex-guarded
 * block holds the base pattern and initial vector for the whole process. setKey() copies both
 * settings out, so a later change reaches an existing state only at its next setKey(). crypt()
 * advances feedback_ and position_ together, so bytes must pass through it in stream order.
 * decipherAhead() works on copies of the two and leaves the object unchanged.
 */
#include "net/cipher_state.h"

#include "core/threads/thread_annotations.h"

#include <cstring>

namespace quarn {
namespace {

struct PatternSettings {
    Mutex mutex;
    uint8_t pattern[CipherState::kPatternBytes] GUARDED_BY(mutex);
    uint8_t vector[CipherState::kVectorBytes] GUARDED_BY(mutex);
    PatternSettings()
    {
        MutexLock guard(mutex);
        setDefaults();
    }
    void setDefaults() REQUIRES(mutex)
    {
        // The cast keeps the low 8 bits: for i = 16, 529 (0x211) ^ 0x0C is 0x21D, stored as 0x1D.
        for (int i = 0; i < CipherState::kPatternBytes; ++i)
            pattern[i] = static_cast<uint8_t>((i * 29 + 0x41) ^ 0x0C);
        for (int i = 0; i < CipherState::kVectorBytes; ++i)
            vector[i] = static_cast<uint8_t>((i * 53 + 0x17) & 0xFF);
    }
};

PatternSettings& settings()
{
    static PatternSettings s;
    return s;
}

} // namespace

void CipherState::setBasePattern(const uint8_t pattern[kPatternBytes])
{
    auto& s = settings();
    MutexLock guard(s.mutex);
    std::memcpy(s.pattern, pattern, kPatternBytes);
}

void CipherState::setInitialVector(const uint8_t vector[kVectorBytes])
{
    auto& s = settings();
    MutexLock guard(s.mutex);
    std::memcpy(s.vector, vector, kVectorBytes);
}

void CipherState::basePattern(uint8_t out[kPatternBytes])
{
    auto& s = settings();
    MutexLock guard(s.mutex);
    std::memcpy(out, s.pattern, kPatternBytes);
}

void CipherState::initialVector(uint8_t out[kVectorBytes])
{
    auto& s = settings();
    MutexLock guard(s.mutex);
    std::memcpy(out, s.vector, kVectorBytes);
}

void CipherState::resetPatternDefaults()
{
    auto& s = settings();
    MutexLock guard(s.mutex);
    s.setDefaults();
}

CipherState::CipherState()
    : schedule_(new Blowfish)
{
    initialVector(vector_);
    std::memcpy(feedback_, vector_, kVectorBytes);
}

void CipherState::setKey(const char* keyText)
{
    uint8_t block[kPatternBytes];
    basePattern(block);
    if (keyText) {
        size_t n = std::strlen(keyText);
        // At most 16 text bytes are merged, so the loop stays inside the 17-byte block.
        if (n > kMaxKeyText)
            n = kMaxKeyText;
        for (size_t i = 0; i < n; ++i)
            block[i] |= static_cast<uint8_t>(keyText[i]);
        // the end byte (0) leaves the pattern byte as it is
    }
    schedule_->SetKey(16, block);
    initialVector(vector_);
    restart();
}

void CipherState::restart()
{
    std::memcpy(feedback_, vector_, kVectorBytes);
    position_ = 0;
}

void CipherState::crypt(const uint8_t* in, uint8_t* out, int64_t n, bool encrypt)
{
    int wanted = encrypt ? 1 : 0;
    // direction_ is -1 until the first call, which therefore runs on from the current register
    // without a restart.
    if (direction_ != -1 && direction_ != wanted)
        restart();
    direction_ = wanted;
    mode_ = encrypt ? kEnciphering : kDeciphering;
    // position_ goes in by address because a call may end inside an 8-byte block: 11 bytes from
    // position 0 leave it at 3.
    Blowfish::Cfb64Crypt(in, out, n, schedule_.get(), feedback_, &position_, wanted);
}

void CipherState::decipherAhead(const uint8_t* in, uint8_t* out, int64_t n) const
{
    uint8_t feedback[kVectorBytes];
    int position = position_;
    // After enciphering, crypt() would restart before deciphering, so the look-ahead starts from
    // the vector at position 0 as well.
    if (direction_ == 1) {
        std::memcpy(feedback, vector_, kVectorBytes);
        position = 0;
    } else {
        std::memcpy(feedback, feedback_, kVectorBytes);
    }
    Blowfish::Cfb64Crypt(in, out, n, schedule_.get(), feedback, &position, 0);
}

} // namespace quarn
