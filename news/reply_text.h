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
// Skips blanks and tabs, then reads a word up to the next blank or tab (1 to max characters).
bool readWord(const char*& p, std::string* word, size_t max);
// Skips blanks and tabs, then reads one character.
bool readChar(const char*& p, char* c);
// The decimal number of a whole text (leading blanks and a sign allowed), clamped; 0 when none.
int32_t toNumber(const std::string& text);

} // namespace quarn::ReplyText
