/*
 * Turns reply and list-file text into values by moving a caller's pointer along the line. Callers
 * chain the readers on one pointer, each call starting where the last one stopped. Failure is
 * reported by the return value, and the blanks already skipped stay skipped.
 */
#include "news/reply_text.h"

#include <cstdlib>

namespace quarn::ReplyText {

int leadingNumber(const char* line)
{
    int value = 0;
    if (!line)
        return 0;
    // Nine digits give at most 999999999, which fits an int without an overflow check.
    for (int i = 0; i < 9 && line[i] >= '0' && line[i] <= '9'; ++i)
        value = value * 10 + (line[i] - '0');
    return value;
}

bool readNumber(const char*& p, int32_t* value)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    // The sign is tried on a copy, so a lone "-" fails without being consumed.
    const char* q = p;
    if (*q == '-' || *q == '+') {
        negative = *q == '-';
        ++q;
    }
    if (*q < '0' || *q > '9')
        return false;
    int64_t v = 0;
    while (*q >= '0' && *q <= '9') {
        // Growth stops once v has 11 digits, so a number of any length cannot overflow it; the
        // remaining digits are still passed over. 99999999999 ends as 2147483647.
        if (v < INT64_C(10000000000))
            v = v * 10 + (*q - '0');
        ++q;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    *value = static_cast<int32_t>(v);
    p = q;
    return true;
}

bool readWide(const char*& p, int64_t* value)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    const char* q = p;
    if (*q == '-' || *q == '+') {
        negative = *q == '-';
        ++q;
    }
    if (*q < '0' || *q > '9')
        return false;
    int64_t v = 0;
    bool overflow = false;
    while (*q >= '0' && *q <= '9') {
        const int digit = *q - '0';
        // Tested before multiplying, because signed overflow is undefined. With v at
        // 922337203685477580 a 7 still fits and an 8 does not.
        if (v > (INT64_MAX - digit) / 10)
            overflow = true;
        else
            v = v * 10 + digit;
        ++q;
    }
    if (overflow)
        v = INT64_MAX;
    *value = negative ? (overflow ? INT64_MIN : -v) : v;
    p = q;
    return true;
}

bool wholeWide(const std::string& text, int64_t* value)
{
    const char* p = text.c_str();
    if (!readWide(p, value))
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    // The value is stored even when trailing text makes the result false, as with "12 x".
    return *p == '\0';
}

bool readWord(const char*& p, std::string* word, size_t max)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    // An overlong word is refused, not shortened, and p has already passed it.
    if (p == start || static_cast<size_t>(p - start) > max)
        return false;
    word->assign(start, static_cast<size_t>(p - start));
    return true;
}

bool readChar(const char*& p, char* c)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p)
        return false;
    *c = *p++;
    return true;
}

int32_t toNumber(const std::string& text)
{
    const char* p = text.c_str();
    int32_t value = 0;
    return readNumber(p, &value) ? value : 0;
}

} // namespace quarn::ReplyText
