// Small readers of server reply lines and list-file lines: numbers, words and characters
// separated by blanks. Pure functions; any thread may call.
#pragma once

#include <cstdint>
#include <string>

namespace quarn::ReplyText {

// The number the line begins with (at most 9 digits; 0 when it begins with none).
int leadingNumber(const char* line);
// Skips blanks and tabs, then reads a decimal number with an optional sign, clamped to
// 32 bits; advances p. False when no digit stands there.
bool readNumber(const char*& p, int32_t* value);
// As readNumber, without clamping: a value beyond the 64-bit range reads as INT64_MAX (or
// INT64_MIN).
bool readWide(const char*& p, int64_t* value);
// The value of a whole text read by readWide, when the text is nothing but that number
// (blanks around it allowed); false otherwise.
bool wholeWide(const std::string& text, int64_t* value);
// Article numbers are 1 to 2^31-1; a server's "none" is 0.
constexpr int64_t kMaxArticleNumber = 2147483647;
constexpr bool isArticleNumber(int64_t value)
{
    return value >= 1 && value <= kMaxArticleNumber;
}
// Skips blanks and tabs, then reads a word up to the next blank or tab (1 to max characters).
bool readWord(const char*& p, std::string* word, size_t max);
// Skips blanks and tabs, then reads one character.
bool readChar(const char*& p, char* c);
// The decimal number of a whole text (leading blanks and a sign allowed), clamped; 0 when none.
int32_t toNumber(const std::string& text);

} // namespace quarn::ReplyText
