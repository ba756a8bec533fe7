/*
 * Turns 32-bit second counts into calendar fields and text and back, through the process's local
 * time zone. Parse sends a text to parseStyledFields or to ParseFreeForm, while ConvertDateText
 * splits it into tokens in convertDateText. The two style-driven readers both finish in
 * checkedDate, which hands accepted fields to MakeDateTime and fromLocal; a refused text comes out
 * as value 0. The getters, Format and setField go the opposite way, starting from toLocal. The
 * helpers in the unnamed namespace keep no state, and the one store that outlives a call is
 * Format's per-thread ring of buffers.
 */
#include "core/date_time.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace quarn {

namespace {

enum class Order { DayFirst, MonthFirst, YearFirst };

// The bits are tested in turn, so day first wins when several are set. A style with none of them,
// such as 64, also counts as day first.
Order orderOf(int style)
{
    if (style & DateTime::kDayFirst)
        return Order::DayFirst;
    if (style & DateTime::kMonthFirst)
        return Order::MonthFirst;
    if (style & DateTime::kYearFirst)
        return Order::YearFirst;
    return Order::DayFirst;
}

bool isDigit(char c)
{
    // Comparing character codes avoids the locale and stays defined for negative char values,
    // which std::isdigit does not accept.
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool allDigits(std::string_view s)
{
    // An empty text does not count as digits, so tokenNumber gives -1 for it and not 0.
    if (s.empty())
        return false;
    for (char c : s)
        if (!isDigit(c))
            return false;
    return true;
}

bool allLetters(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!isLetter(c))
            return false;
    return true;
}

// The number of the leading digits of s; more than nine digits count as too large (-1).
int leadingNumber(std::string_view s)
{
    // A text without a leading digit gives 0, not -1. Callers that must tell "0" from "no number"
    // test the first character or use allDigits beforehand.
    int value = 0;
    int digits = 0;
    for (char c : s) {
        if (!isDigit(c))
            break;
        // Nine digits make at most 999999999, so the sum below cannot overflow a 32-bit int.
        if (++digits > 9)
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Compares the first three letters and ignores the rest, so "Dec", "December" and "Decem" all give
// 12. Shorter texts give 0.
int monthFromName(std::string_view text)
{
    if (text.size() < 3)
        return 0;
    for (int m = 0; m < 12; ++m)
        if (equalsNoCase(text.substr(0, 3), DateTime::kMonthShortNames[m]))
            return m + 1;
    return 0;
}

// A whole-word month name, full or three-letter.
int monthFromWord(std::string_view word)
{
    // The whole word has to match, because free-form text may hold other words: "Marseille" gives
    // 0 here, where monthFromName would give 3.
    for (int m = 0; m < 12; ++m)
        if (equalsNoCase(word, DateTime::kMonthNames[m]) || equalsNoCase(word, DateTime::kMonthShortNames[m]))
            return m + 1;
    return 0;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes a table without a check, so callers must make sure it is 1-12 first.
int daysInMonth(int month, int year)
{
    if (month == 2 && isLeapYear(year))
        return 29;
    return DateTime::kDaysPerMonth[month - 1];
}

// Years from 100 up pass unchanged, so a second application does no harm: checkedDate expands the
// year for its leap-year test and MakeDateTime expands the raw year again.
int fullYear(int year)
{
    if (year >= 0 && year < 70)
        return year + 2000;
    if (year >= 70 && year < 100)
        return year + 1900;
    return year;
}

// localtime_r fills the caller's own structure rather than a shared one, which lets several
// threads convert at once. The fields may be relied on only when the result is true.
bool toLocal(std::int32_t value, std::tm& out)
{
    std::time_t t = value;
    return localtime_r(&t, &out) != nullptr;
}

// Takes 64 bits so that a wide time_t can be tested before it is narrowed.
bool fitsValue(std::int64_t t)
{
    return t >= INT32_MIN && t <= INT32_MAX;
}

// Local broken-down time back to a value, daylight saving decided by the time zone.
// 0 when the conversion fails or the result does not fit.
std::int32_t fromLocal(std::tm& fields)
{
    // With -1 mktime works out daylight saving for the new date itself. A flag left over from
    // toLocal would shift the hour by one when setField moves a January date into July in a zone
    // with summer time.
    fields.tm_isdst = -1;
    errno = 0;
    std::time_t t = std::mktime(&fields);
    // The result -1 is also the valid time one second before 1970, so errno, cleared just before
    // the call, tells a failure from that value.
    if ((t == static_cast<std::time_t>(-1) && errno != 0) || !fitsValue(t))
        return 0;
    return static_cast<std::int32_t>(t);
}

// Fields checked as a typed date must be: month 1-12, day within the month (29 February in
// leap years only), year 0-2037 with the two-digit years 38-69 refused, and a valid time.
DateTime checkedDate(int day, int month, int year, int hour, int minute, int second)
{
    // The month has to be checked before daysInMonth uses it as an index. Years 38-69 would mean
    // 2038-2069, while the 32-bit value runs out in January 2038. Years 100-1899 pass this test
    // but are turned into 0 by MakeDateTime.
    if (month < 1 || month > 12 || year < 0 || year > 2037 || (year >= 38 && year <= 69))
        return DateTime();
    if (day < 1 || day > daysInMonth(month, fullYear(year)))
        return DateTime();
    if (!DateTime::IsValidTime(hour, minute, second))
        return DateTime();
    return DateTime::MakeDateTime(day, month, year, hour, minute, second);
}

std::string_view viewOf(const char* text)
{
    // Building a string_view from a null pointer is undefined, so null is turned into an empty
    // text here.
    return text ? std::string_view(text) : std::string_view();
}

// ---- Parse: reading the fields of a style ----

enum Field { kDayField, kMonthField, kYearField, kHourField, kMinuteField, kSecondField };

bool isFieldSeparator(char c)
{
    // The comma is not in this set, unlike in isConverterSeparator, so parseStyledFields refuses a
    // text such as "7,12,2026".
    return c == '\\' || c == '/' || c == '-' || c == ' ' || c == '\t' || c == ':' || c == '.' || c == ';';
}

// A first check of one field by itself. Day 31 passes for any month here, and checkedDate later
// compares it with the month's real length. The 0 that monthFromName gives for an unknown name is
// refused here too.
bool inRange(Field field, int value)
{
    switch (field) {
    case kDayField:
        return value >= 1 && value <= 31;
    case kMonthField:
        return value >= 1 && value <= 12;
    case kYearField:
        return value >= 0 && value <= 2037;
    case kHourField:
        return value >= 0 && value <= 23;
    case kMinuteField:
    case kSecondField:
        return value >= 0 && value <= 59;
    }
    return false;
}

// A text that is one word holding ":", "." or ";" and no run of more than two digits is a time
// (so "13:45" and "13.45" are times, while "05.12.2026" stays a date).
bool looksLikeTime(std::string_view text)
{
    // Trailing blanks and line ends are dropped first, so "13:45 " still counts as one word.
    while (!text.empty()
        && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.find_first_of(" \t") != std::string_view::npos)
        return false;
    if (text.find_first_of(":.;") == std::string_view::npos)
        return false;
    int run = 0;
    for (char c : text) {
        run = isDigit(c) ? run + 1 : 0;
        if (run > 2)
            return false;
    }
    return true;
}

// Reads the fields in the order the style asks for, fills those the text did not reach from the
// reference, and leaves the final check to checkedDate.
DateTime parseStyledFields(std::string_view text, int style, const DateTime& reference)
{
    // The whole text is read up to the last field of the style and the rest ignored: month
    // names and extra blanks before the time make texts longer than "dd/mm/yyyy hh:mm:ss".
    const Order order = orderOf(style);
    // 7 covers the three order bits and 96 the two time bits. Style 64 therefore reads a time
    // alone, while style 0 is read as a day-first date.
    const bool timeOnly = (style & 7) == 0 && (style & 96) != 0;
    Field sequence[6];
    int count = 0;
    if (!timeOnly) {
        switch (order) {
        case Order::DayFirst:
            sequence[0] = kDayField, sequence[1] = kMonthField, sequence[2] = kYearField;
            break;
        case Order::MonthFirst:
            sequence[0] = kMonthField, sequence[1] = kDayField, sequence[2] = kYearField;
            break;
        case Order::YearFirst:
            sequence[0] = kYearField, sequence[1] = kMonthField, sequence[2] = kDayField;
            break;
        }
        count = 3;
    }
    // The time fields are in the sequence even for a date-only style such as 17, so a time typed
    // after the date is still read.
    sequence[count++] = kHourField;
    sequence[count++] = kMinuteField;
    sequence[count++] = kSecondField;
    // A year in front must stop after two digits unless the style has the four-digit bit. With
    // style 12, "261207" is then split into 26, 12 and 07.
    const int yearDigits = order == Order::YearFirst && !(style & DateTime::kFourDigitYear) ? 2 : 4;

    // Both arrays are indexed by Field and not by reading position, so the code after the loop
    // does not depend on the order of the style.
    int values[6] = {};
    bool given[6] = {};
    size_t pos = 0;
    for (int i = 0; i < count && pos < text.size(); ++i) {
        const Field field = sequence[i];
        int value = 0;
        if (isDigit(text[pos])) {
            const int maxDigits = field == kYearField ? yearDigits : 2;
            int digits = 0;
            while (pos < text.size() && digits < maxDigits && isDigit(text[pos])) {
                value = value * 10 + (text[pos++] - '0');
                ++digits;
            }
            // Years of three or four digits must be 1970 or later. A two-digit year passes and is
            // expanded further on.
            if (field == kYearField && digits > 2 && value < 1970)
                return DateTime();
        } else if (isLetter(text[pos])) {
            const size_t start = pos;
            while (pos < text.size() && isLetter(text[pos]))
                ++pos;
            // A word is accepted only where the month is expected, so "Dec 7 2026" fails in a
            // day-first style.
            if (field != kMonthField)
                return DateTime();
            value = monthFromName(text.substr(start, pos - start));
        } else {
            return DateTime(); // a stray character, or a separator where a field should begin
        }
        if (!inRange(field, value))
            return DateTime();
        values[field] = value;
        given[field] = true;

        int separators = 0;
        while (pos < text.size() && isFieldSeparator(text[pos])) {
            ++pos;
            ++separators;
        }
        const bool beforeHour = i + 1 < count && sequence[i + 1] == kHourField;
        // Several separators in a row are allowed before the hour and after the last field:
        // "07/12/2026  13:45" passes, "7//12/2026" does not.
        if (separators > 1 && !beforeHour && i + 1 < count)
            return DateTime();
        // A field may follow with no separator if it begins with a digit or letter, which lets
        // "07122026" and "7Dec2026" through. Any other character ends the reading as a failure.
        if (separators == 0 && pos < text.size() && !isDigit(text[pos]) && !isLetter(text[pos]))
            return DateTime();
    }

    std::tm ref {};
    toLocal(reference.value(), ref);
    if (!given[kDayField])
        values[kDayField] = ref.tm_mday;
    if (!given[kMonthField])
        values[kMonthField] = ref.tm_mon + 1;
    // With style 17 the text "7/12" stops after the month and takes its year from here.
    if (!given[kYearField])
        values[kYearField] = ref.tm_year + 1900;
    const bool hasTime = (style & 96) != 0;
    // A style without time bits gives 01:00:00, not midnight, to a date typed alone. With time
    // bits the missing hour and minute come from the reference, and the seconds do so only with
    // kHourMinuteSecond.
    if (!given[kHourField])
        values[kHourField] = hasTime ? ref.tm_hour : 1;
    if (!given[kMinuteField])
        values[kMinuteField] = hasTime ? ref.tm_min : 0;
    if (!given[kSecondField])
        values[kSecondField] = (style & DateTime::kHourMinuteSecond) ? ref.tm_sec : 0;

    return checkedDate(values[kDayField], values[kMonthField], values[kYearField], values[kHourField],
        values[kMinuteField], values[kSecondField]);
}

// ---- The date-text converter ----

bool isConverterSeparator(char c)
{
    switch (c) {
    case '/':
    case '\\':
    case '-':
    case ':':
    case ';':
    case '.':
    case ' ':
    case ',':
    case '\t':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
        return true;
    default:
        return false;
    }
}

// A token of digits as a number; -1 when it is not one.
int tokenNumber(std::string_view token)
{
    return allDigits(token) ? leadingNumber(token) : -1;
}

// Strips a leading weekday, puts today's date in front of a lone time, and cuts the text into
// tokens. The shape of the first tokens then decides which are day, month and year, and the tokens
// after them are the time.
DateTime convertDateText(std::string_view text, int style, const DateTime& today)
{
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    text.remove_prefix(pos);
    for (int d = 0; d < 7; ++d) {
        // The full name is tried before the short one; otherwise "Monday" would lose "Mon" and
        // leave "day" as the first token.
        if (startsWithNoCase(text, DateTime::kDayNames[d])) {
            text.remove_prefix(std::string_view(DateTime::kDayNames[d]).size());
            break;
        }
        if (startsWithNoCase(text, DateTime::kDayShortNames[d])) {
            text.remove_prefix(3);
            break;
        }
    }
    while (!text.empty() && (text[0] == ' ' || text[0] == ',' || text[0] == '.' || text[0] == ':'))
        text.remove_prefix(1);

    const Order order = orderOf(style);
    std::string buffer;
    if (text.size() < 9 && text.find_first_of(":;.") != std::string_view::npos
        && text.find_first_of("/\\-") == std::string_view::npos) {
        // A time alone: today's date in this style's field order goes in front of it.
        static constexpr int kTodayStyle[] = { 17, 18, 20 };
        // The table is indexed by Order, so its entries must keep the order of that enum. With
        // today 7 December 2026, "13:45" becomes "07/12/2026 13:45" day first and "2026/12/07
        // 13:45" year first, which the same order reads back below.
        buffer = today.Format(kTodayStyle[static_cast<int>(order)]);
        buffer += ' ';
    }
    // The date in front takes at most 11 characters, so the subtraction cannot go below zero. Text
    // beyond 80 characters in all is dropped.
    buffer.append(text.substr(0, 80 - buffer.size()));
    // From here on text and the tokens point into buffer, which must not be changed until the
    // function ends.
    text = buffer;

    constexpr int kMaxTokens = 10;
    std::string_view tokens[kMaxTokens];
    int count = 0;
    int dateSeparators = 0;
    pos = 0;
    while (pos < text.size() && count < kMaxTokens) {
        while (pos < text.size() && isConverterSeparator(text[pos])) {
            if (text[pos] == '/' || text[pos] == '\\' || text[pos] == '-')
                ++dateSeparators;
            ++pos;
        }
        const size_t start = pos;
        while (pos < text.size() && !isConverterSeparator(text[pos]))
            ++pos;
        if (pos > start)
            tokens[count++] = text.substr(start, pos - start);
    }
    // Separators behind the tenth token are counted as well, because the month-first case below
    // asks whether the whole text holds exactly one.
    for (size_t i = pos; i < text.size(); ++i)
        if (text[i] == '/' || text[i] == '\\' || text[i] == '-')
            ++dateSeparators;
    if (count == 0)
        return DateTime();

    int day = -1, month = -1, year = -1;
    int next = 0; // the first time token
    if (allLetters(tokens[0])) {
        // A month name first: read month first; with a year right after it, the first day.
        month = monthFromName(tokens[0]);
        if (month == 0 || count < 2)
            return DateTime();
        const int second = tokenNumber(tokens[1]);
        // A number above 31 cannot be a day, and a single date separator means month and year.
        // "Dec 2026" and "Dec-26" both give 1 December 2026, while "Dec 7 2026" goes on to the
        // branch for a day.
        if (second > 31 || (second >= 0 && dateSeparators == 1)) {
            day = 1;
            year = second;
            next = 2;
        } else {
            if (count < 3)
                return DateTime();
            day = second;
            year = tokenNumber(tokens[2]);
            next = 3;
        }
    } else if (count >= 2 && allLetters(tokens[1])) {
        month = monthFromName(tokens[1]);
        if (month == 0 || count < 3)
            return DateTime();
        const int first = tokenNumber(tokens[0]);
        const int third = tokenNumber(tokens[2]);
        // With the name in the middle the style decides which end is the year: "7-Dec-2026" needs
        // day or month first, "2026-Dec-7" year first.
        day = order == Order::YearFirst ? third : first;
        year = order == Order::YearFirst ? first : third;
        next = 3;
    } else if (allDigits(tokens[0]) && tokens[0].size() >= 6) {
        // A compact date read by position; an odd count of digits gets a leading 0.
        std::string digits(tokens[0]);
        // Restores a dropped leading zero: "7122026" becomes "07122026".
        if (digits.size() % 2)
            digits.insert(digits.begin(), '0');
        if (digits.size() > 8)
            return DateTime();
        // The length is now 6 or 8, so the fixed positions below stay inside the text. Year first,
        // "20261207" gives 2026, 12 and 07.
        const bool longYear = digits.size() == 8;
        auto number
            = [&](size_t at, size_t len) { return leadingNumber(std::string_view(digits).substr(at, len)); };
        switch (order) {
        case Order::MonthFirst:
            month = number(0, 2), day = number(2, 2), year = number(4, longYear ? 4 : 2);
            break;
        case Order::YearFirst:
            year = number(0, longYear ? 4 : 2);
            month = number(longYear ? 4 : 2, 2), day = number(longYear ? 6 : 4, 2);
            break;
        case Order::DayFirst:
            day = number(0, 2), month = number(2, 2), year = number(4, longYear ? 4 : 2);
            break;
        }
        // The compact date used up one token, so the time starts at the second.
        next = 1;
    } else {
        if (count < 3)
            return DateTime(); // a lone day and month, or less, is not a date
        // A token that is not a number becomes -1, which checkedDate refuses in any of the three
        // places.
        const int a = tokenNumber(tokens[0]), b = tokenNumber(tokens[1]), c = tokenNumber(tokens[2]);
        switch (order) {
        case Order::MonthFirst:
            month = a, day = b, year = c;
            break;
        case Order::YearFirst:
            year = a, month = b, day = c;
            break;
        case Order::DayFirst:
            day = a, month = b, year = c;
            break;
        }
        next = 3;
    }

    // Missing time parts stay 0, so a date alone means midnight here, unlike in parseStyledFields.
    int time[3] = { 0, 0, 0 };
    for (int i = 0; i < 3 && next + i < count; ++i) {
        // A word among the three time places refuses the whole text, as in "07/12/2026 1:45 PM".
        // Tokens after the third are ignored.
        time[i] = tokenNumber(tokens[next + i]);
        if (time[i] < 0)
            return DateTime();
    }
    return checkedDate(day, month, year, time[0], time[1], time[2]);
}

// ---- The free-form parser ----

bool isFreeFormSeparator(char c)
{
    // The colon is left out so that a time stays one token. The minus sign does separate, so
    // ParseFreeForm has to look at the character before a number to find a negative zone offset.
    return c == ' ' || c == '-' || c == '/' || c == '\\' || c == ',' || c == '\t' || c == '\b' || c == '\n'
        || c == '\r' || c == '\f';
}

} // namespace

DateTime::DateTime(const char* text, int style)
{
    // The result of Parse is not passed on; a text that cannot be read leaves the value 0.
    Parse(text, style);
}

DateTime& DateTime::Now()
{
    const std::time_t now = std::time(nullptr);
    value_ = fitsValue(now) ? static_cast<std::int32_t>(now) : 0;
    return *this;
}

DateTime& DateTime::SetNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm fields {};
    if (!fitsValue(now) || localtime_r(&now, &fields) == nullptr) {
        value_ = 0;
        return *this;
    }
    // mktime, called in fromLocal, rolls 00:60 over to 01:00.
    fields.tm_min = fields.tm_isdst > 0 ? 60 : 0;
    fields.tm_hour = 0;
    fields.tm_sec = 0;
    value_ = fromLocal(fields);
    return *this;
}

bool DateTime::Parse(const char* text, int style)
{
    return Parse(text, style, DateTime().Now());
}

// Chooses the reader by the first character, then falls back to the free-form reader when the
// styled one gives nothing usable.
bool DateTime::Parse(const char* text, int style, const DateTime& reference)
{
    const std::string_view view = viewOf(text);
    if (view.empty() || view[0] == ' ' || (view[0] >= '\t' && view[0] <= '\r')) {
        value_ = reference.value_;
    } else if (!isDigit(view[0])) {
        value_ = ParseFreeForm(text, reference, true).value_;
    } else {
        if ((style & 7) != 0 && looksLikeTime(view)) {
            // Dropping the date bits makes parseStyledFields read a time alone. "13:45" in style
            // 17 leaves no bits, so it is read in style 64, with the date and the seconds from the
            // reference.
            style &= kHourMinute | kHourMinuteSecond;
            if (style == 0)
                style = kHourMinuteSecond;
        }
        value_ = parseStyledFields(view, style, reference).value_;
        // Some mail-style dates begin with a digit. In "5 December 2000 13:45 +0100" the "+" stops
        // the styled reader, and the free-form one then reads the text again with its zone.
        if (!IsMoreThanADay())
            value_ = ParseFreeForm(text, reference, true).value_;
    }
    return IsMoreThanADay();
}

// This getter and those after it each make their own conversion. The structure starts
// uninitialised, so its fields are read only after toLocal succeeds.
int DateTime::GetYear() const
{
    std::tm t;
    return toLocal(value_, t) ? t.tm_year + 1900 : 0;
}

int DateTime::GetMonth() const
{
    std::tm t;
    return toLocal(value_, t) ? t.tm_mon + 1 : 0;
}

int DateTime::GetDay() const
{
    std::tm t;
    return toLocal(value_, t) ? t.tm_mday : 0;
}

int DateTime::GetHour() const
{
    std::tm t;
    return toLocal(value_, t) ? t.tm_hour : 0;
}

int DateTime::GetMinute() const
{
    std::tm t;
    return toLocal(value_, t) ? t.tm_min : 0;
}

int DateTime::GetSecond() const
{
    std::tm t;
    return toLocal(value_, t) ? t.tm_sec : 0;
}

const char* DateTime::GetMonthName() const
{
    std::tm t;
    return toLocal(value_, t) ? kMonthNames[t.tm_mon] : "";
}

const char* DateTime::GetDayName() const
{
    std::tm t;
    return toLocal(value_, t) ? kDayNames[t.tm_wday] : "";
}

const char* DateTime::GetDaySuffix() const
{
    const int day = GetDay();
    // The teens are settled before the last digit is looked at, or 11 would become "11st".
    if (day >= 11 && day <= 13)
        return "th";
    switch (day % 10) {
    case 1:
        return "st";
    case 2:
        return "nd";
    case 3:
        return "rd";
    default:
        return "th";
    }
}

const char* DateTime::Format(int style) const
{
    constexpr int kBuffers = 10;
    constexpr size_t kBufferSize = 33;
    thread_local char buffers[kBuffers][kBufferSize];
    thread_local int nextBuffer = 0;
    char* out = buffers[nextBuffer];
    // The turn moves on before the conversion, so a call that returns "" uses up a buffer too.
    nextBuffer = (nextBuffer + 1) % kBuffers;
    out[0] = '\0';

    std::tm t;
    if (!toLocal(value_, t))
        return out;
    const int d = t.tm_mday, m = t.tm_mon + 1, y = t.tm_year + 1900, yy = y % 100;
    const int h = t.tm_hour, mi = t.tm_min, s = t.tm_sec;
    const char* mon = kMonthShortNames[t.tm_mon];
    char text[96] = ""; // room for any int, so no format can be cut short in the middle of a field
    // The cases are sums of the style bits: 81 is 1 + 16 + 64 and 201 is 1 + 8 + 64 + 128. A sum
    // without a case, such as 49, leaves the text empty.
    switch (style) {
    case 9:
        std::snprintf(text, sizeof text, "%02d/%02d/%02d", d, m, yy);
        break;
    case 10:
        std::snprintf(text, sizeof text, "%02d/%02d/%02d", m, d, yy);
        break;
    case 12:
        std::snprintf(text, sizeof text, "%02d/%02d/%02d", yy, m, d);
        break;
    case 17:
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", d, m, y);
        break;
    case 18:
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", m, d, y);
        break;
    case 20:
        std::snprintf(text, sizeof text, "%04d/%02d/%02d", y, m, d);
        break;
    case 32:
        std::snprintf(text, sizeof text, "%02d:%02d", h, mi);
        break;
    case 64:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, mi, s);
        break;
    case 73:
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", d, m, yy, h, mi, s);
        break;
    case 74:
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", m, d, yy, h, mi, s);
        break;
    case 76:
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", yy, m, d, h, mi, s);
        break;
    case 81:
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", d, m, y, h, mi, s);
        break;
    case 82:
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", m, d, y, h, mi, s);
        break;
    case 84:
        std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", y, m, d, h, mi, s);
        break;
    case 137:
        std::snprintf(text, sizeof text, "%d-%s-%d", d, mon, yy);
        break;
    case 145:
        std::snprintf(text, sizeof text, "%d-%s-%d", d, mon, y);
        break;
    case 201:
        std::snprintf(text, sizeof text, "%d-%s-%d %02d:%02d:%02d", d, mon, yy, h, mi, s);
        break;
    case 209:
        std::snprintf(text, sizeof text, "%d-%s-%d %02d:%02d:%02d", d, mon, y, h, mi, s);
        break;
    default:
        break;
    }
    std::snprintf(out, kBufferSize, "%s", text);
    return out;
}

void DateTime::setField(int field, int value)
{
    std::tm t;
    if (!toLocal(value_, t))
        return;
    // Held in 64 bits so that subtracting 1900 or 1 from a value near INT_MIN cannot overflow
    // before the range test.
    std::int64_t v = value;
    switch (field) {
    case kYearField:
        v -= 1900;
        break;
    case kMonthField:
        v -= 1;
        break;
    default:
        break;
    }
    if (v < INT_MIN || v > INT_MAX) {
        value_ = 0;
        return;
    }
    const int fieldValue = static_cast<int>(v);
    switch (field) {
    case kYearField:
        t.tm_year = fieldValue;
        break;
    case kMonthField:
        t.tm_mon = fieldValue;
        break;
    case kDayField:
        t.tm_mday = fieldValue;
        break;
    case kHourField:
        t.tm_hour = fieldValue;
        break;
    case kMinuteField:
        t.tm_min = fieldValue;
        break;
    case kSecondField:
        t.tm_sec = fieldValue;
        break;
    }
    // mktime rolls over whatever does not fit, so the order of several setters matters: SetMonth
    // (2) on 31 January 2026 gives 3 March, and a later SetDay then works in March.
    value_ = fromLocal(t);
}

// Takes the year in full. Two-digit years are not expanded here, so 26 means the year 26, which
// does not fit the value and gives 0.
void DateTime::SetYear(int year)
{
    setField(kYearField, year);
}

void DateTime::SetMonth(int month)
{
    setField(kMonthField, month);
}

void DateTime::SetDay(int day)
{
    setField(kDayField, day);
}

void DateTime::SetHour(int hour)
{
    setField(kHourField, hour);
}

void DateTime::SetMinute(int minute)
{
    setField(kMinuteField, minute);
}

void DateTime::SetSecond(int second)
{
    setField(kSecondField, second);
}

// A negative count works as well, since its unsigned form wraps round: 100 plus -60 leaves 40 in
// the low 32 bits.
void DateTime::add(std::int64_t seconds)
{
    // Wraps around like the 32-bit value it is, rather than overflowing.
    value_
        = static_cast<std::int32_t>(static_cast<std::uint32_t>(value_) + static_cast<std::uint64_t>(seconds));
}

// The result is a length of time held in a DateTime, so value() or GetDays makes sense on it but
// the calendar getters do not.
DateTime DateTime::Minus(const DateTime& other) const
{
    return DateTime(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(value_) - static_cast<std::uint32_t>(other.value_)));
}

double DateTime::GetDays(bool round) const
{
    // Dividing as double keeps the fraction: 129600 seconds are 1.5 days, or 2 when rounded.
    const double days = static_cast<double>(value_) / kSecondsPerDay;
    return round ? std::round(days) : days;
}

DateTime DateTime::ToLocalTime() const
{
    // tzset sets the global timezone from TZ, so it must come before that is read. One hour east
    // of UTC it is -3600, and an hour is added; daylight saving plays no part.
    tzset();
    DateTime result(*this);
    result.add(-static_cast<std::int64_t>(timezone));
    return result;
}

// Checks ranges alone, so 31 February passes; checkedDate makes the stricter test.
bool DateTime::IsValidDate(int day, int month, int year)
{
    return day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 0 && year <= 3000;
}

bool DateTime::IsValidTime(int hour, int minute, int second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

DateTime DateTime::MakeDateTime(int day, int month, int year, int hour, int minute, int second)
{
    year = fullYear(year);
    // Only lower limits are tested. Larger fields roll over in mktime, so day 32 of January gives
    // 1 February; callers that want such input refused go through checkedDate.
    if (year < 1900 || month <= 0 || day <= 0)
        return DateTime();
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return DateTime(fromLocal(t));
}

int DateTime::MonthFromName(const char* text)
{
    return monthFromName(viewOf(text));
}

DateTime DateTime::ConvertDateText(const char* text, int style)
{
    return ConvertDateText(text, style, DateTime().Now());
}

DateTime DateTime::ConvertDateText(const char* text, int style, const DateTime& today)
{
    return convertDateText(viewOf(text), style, today);
}

DateTime DateTime::ParseFreeForm(const char* text, const DateTime& reference, bool requireYearAndMonth)
{
    const std::string_view view = viewOf(text);
    // -1 marks a field not found yet. A field is filled by the first token that fits it, wherever
    // that stands in the text.
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
    bool gmt = false;
    bool hasZone = false;
    int zone = 0;

    size_t pos = 0;
    while (pos < view.size()) {
        while (pos < view.size() && isFreeFormSeparator(view[pos]))
            ++pos;
        const size_t start = pos;
        while (pos < view.size() && !isFreeFormSeparator(view[pos]))
            ++pos;
        if (pos == start)
            break;
        const std::string_view token = view.substr(start, pos - start);
        const char first = token[0];
        if (isDigit(first)) {
            if (token.find(':') != std::string_view::npos) {
                // A time of up to three numbers: hour, minute, second.
                if (hour >= 0 || minute >= 0)
                    continue;
                std::string_view rest = token;
                int parts[3] = { -1, -1, -1 };
                for (int i = 0; i < 3 && !rest.empty(); ++i) {
                    // leadingNumber stops at the first non-digit, so "10.5" gives 10 seconds. A
                    // part that is out of range stays unset and is later taken from the reference.
                    parts[i] = isDigit(rest[0]) ? leadingNumber(rest) : -1;
                    const size_t colon = rest.find(':');
                    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
                }
                if (parts[0] >= 0 && parts[0] <= 23)
                    hour = parts[0];
                if (parts[1] >= 0 && parts[1] <= 59)
                    minute = parts[1];
                if (parts[2] >= 0 && parts[2] <= 59)
                    second = parts[2];
                continue;
            }
            const int number = leadingNumber(token);
            // The order of these tests settles what a number means: year, then day, then month.
            // "7/12/2026" is therefore 7 December whatever the style, and "12/31/2026" finds no
            // month.
            if (number >= 1970 && number <= 2038 && year < 0)
                year = number;
            else if (number >= 1 && number <= 31 && day < 0)
                day = number;
            else if (number >= 1 && number <= 12 && month < 0)
                month = number;
            else if (!hasZone && number >= 0 && allDigits(token) && start > 0 && view[start - 1] == '-') {
                // The offset keeps its written form, hours times 100 plus minutes: "-0500" is
                // stored as -500.
                zone = -number;
                hasZone = true;
            }
        } else if (isLetter(first)) {
            // Other words, such as the weekday "Tue", match neither test and are skipped.
            if (equalsNoCase(token, "GMT"))
                gmt = true;
            else if (month < 0 && monthFromWord(token) > 0)
                month = monthFromWord(token);
        } else if (first == '+' && !hasZone && allDigits(token.substr(1))) {
            const int number = leadingNumber(token.substr(1));
            if (number >= 0) {
                zone = number;
                hasZone = true;
            }
        }
    }

    // The day is not required: when it is missing, the reference supplies it.
    if (requireYearAndMonth && (year < 1970 || month < 0))
        return DateTime();

    // A zone offset of hours 0-23 and minutes 0-59; anything else is not an offset.
    if (hasZone && (zone / 100 > 23 || zone / 100 < -23 || zone % 100 > 59 || zone % 100 < -59))
        hasZone = false;
    // Without GMT, an offset refused above leaves the text to be read as local time.
    const bool utc = gmt || hasZone;

    std::tm ref {};
    ref.tm_year = 70;
    ref.tm_mday = 1;
    // The reference is split in the same zone as the text, or the fields filled in from it would
    // be off by the zone's offset. Without a real reference date they come from 1 January 1970,
    // 00:00:00.
    if (reference.IsMoreThanADay()) {
        const std::time_t r = reference.value();
        if (utc)
            gmtime_r(&r, &ref);
        else
            localtime_r(&r, &ref);
    }
    std::tm fields {};
    fields.tm_year = year >= 0 ? year - 1900 : ref.tm_year;
    fields.tm_mon = month >= 0 ? month - 1 : ref.tm_mon;
    fields.tm_mday = day >= 0 ? day : ref.tm_mday;
    fields.tm_hour = hour >= 0 ? hour : ref.tm_hour;
    fields.tm_min = minute >= 0 ? minute : ref.tm_min;
    fields.tm_sec = second >= 0 ? second : ref.tm_sec;
    // Tested after the gaps are filled, since the day may come from the reference: "Feb 2026" with
    // a reference on 31 January gives 0.
    if (fields.tm_mday > daysInMonth(fields.tm_mon + 1, fields.tm_year + 1900))
        return DateTime();

    std::int64_t value;
    if (utc) {
        value = timegm(&fields);
        // GMT wins over an offset in the same text. Otherwise the offset is taken off to reach
        // UTC: 13:45 +0100 is 12:45 UTC. Division and remainder both keep the sign, so -530 takes
        // off -5 hours and -30 minutes.
        if (!gmt)
            value -= (zone / 100) * 3600 + (zone % 100) * 60;
    } else {
        value = fromLocal(fields);
    }
    if (!fitsValue(value))
        return DateTime();
    return DateTime(static_cast<std::int32_t>(value));
}

} // namespace quarn
