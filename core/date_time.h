// The program's one time value: a signed 32-bit count of seconds since 1970-01-01 00:00 UTC.
// 0 means no date; a value counts as a real date when it is above one day (IsMoreThanADay).
// Every calendar operation goes through the local time zone (TZ) of the process.
//
// Dates are parsed and formatted by style, a set of bits:
//   1 day first, 2 month first, 4 year first, 8 two-digit year, 16 four-digit year,
//   32 hours and minutes, 64 hours, minutes and seconds, 128 three-letter month name with "-".
// Format knows the styles 9, 10, 12, 17, 18, 20, 32, 64, 73, 74, 76, 81, 82, 84, 137, 145, 201
// and 209 (for example 17 "07/12/2026", 81 "07/12/2026 13:45:10", 145 "7-Dec-2026",
// 201 "7-Dec-26 13:45:10"). Two-digit years 0-69 are 2000-2069 and 70-99 are 1970-1999;
// parsed two-digit years 38 to 69 are refused.
//
// Threads: a DateTime is a plain value; any thread may use its own values. Format's results
// live in buffers of the calling thread (see Format). Tests and the program set TZ before
// starting threads.
#pragma once

#include <compare>
#include <cstdint>

namespace quarn {

class DateTime {
public:
    static constexpr int kDayFirst = 1;
    static constexpr int kMonthFirst = 2;
    static constexpr int kYearFirst = 4;
    static constexpr int kTwoDigitYear = 8;
    static constexpr int kFourDigitYear = 16;
    static constexpr int kHourMinute = 32;
    static constexpr int kHourMinuteSecond = 64;
    static constexpr int kMonthName = 128;
    static constexpr std::int32_t kSecondsPerDay = 86400;

    static constexpr const char* kMonthNames[12] = { "January", "February", "March", "April", "May", "June",
        "July", "August", "September", "October", "November", "December" };
    static constexpr const char* kMonthShortNames[12]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    static constexpr const char* kDayNames[7]
        = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
    static constexpr const char* kDayShortNames[7] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static constexpr int kDaysPerMonth[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };

    DateTime() = default;
    explicit DateTime(std::int32_t seconds)
        : value_(seconds)
    { }
    // Parse (text, style).
    DateTime(const char* text, int style);

    std::int32_t value() const { return value_; }
    friend auto operator<=>(const DateTime&, const DateTime&) = default;

    // Sets the value to the current time; returns *this.
    DateTime& Now();
    // Sets the value to today at 00:00:00 local time; when daylight saving is in force now,
    // the minutes field is set to 60, which gives 01:00:00. Returns *this.
    DateTime& SetNow();

    // Parses text in a style with the current time as the reference (see the three-argument form).
    bool Parse(const char* text, int style);
    // Parses text in a style. A null or empty text, or one that begins with white space, gives
    // the reference unchanged; fields the text leaves out take the reference's. Texts that do
    // not begin with a digit (mail and HTTP dates such as "Tue, 5 Dec 2000 13:45:10 GMT") are
    // read by ParseFreeForm. A text that cannot be read gives 0. Returns IsMoreThanADay().
    bool Parse(const char* text, int style, const DateTime& reference);

    // Fields of the local time; each 0 when the value cannot be converted.
    int GetYear() const; // four digits
    int GetMonth() const; // 1-12
    int GetDay() const; // 1-31
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // "January" ... and "Sunday" ...; "" when the value cannot be converted.
    const char* GetMonthName() const;
    const char* GetDayName() const;
    // "st", "nd", "rd" or "th" for the day of the month ("th" for 11, 12 and 13).
    const char* GetDaySuffix() const;

    // The value as text in a style ("" for a style outside the table above or a value that
    // cannot be converted). The text lies in one of ten buffers of the calling thread, used in
    // turn: it stays valid until that thread has made ten further Format calls.
    const char* Format(int style) const;

    // Replace one field of the local time and convert back, daylight saving decided by the
    // time zone; out-of-range fields roll over (SetDay (32) in January gives 1 February).
    // A result outside the 32-bit range gives 0.
    void SetYear(int year);
    void SetMonth(int month); // 1-12
    void SetDay(int day);
    void SetHour(int hour);
    void SetMinute(int minute);
    void SetSecond(int second);

    void AddDays(int days) { add(static_cast<std::int64_t>(days) * kSecondsPerDay); }
    void AddMinutes(int minutes) { add(static_cast<std::int64_t>(minutes) * 60); }
    DateTime Plus(int minutes) const
    {
        DateTime copy(*this);
        copy.AddMinutes(minutes);
        return copy;
    }
    void SubtractHours(int hours) { add(-static_cast<std::int64_t>(hours) * 3600); }
    void SubtractMinutes(int minutes) { add(-static_cast<std::int64_t>(minutes) * 60); }
    // The difference in seconds.
    DateTime Minus(const DateTime& other) const;
    // The value in days; with round set, rounded half away from zero to whole days.
    double GetDays(bool round) const;
    // The value minus the time zone's standard offset (seconds west of UTC): turns a UTC
    // wall-clock reading made by local conversion into local wall-clock.
    DateTime ToLocalTime() const;

    bool IsMoreThanADay() const { return value_ > kSecondsPerDay; }
    static bool IsValidDate(int day, int month, int year);
    static bool IsValidTime(int hour, int minute, int second);

    // The local time of the fields, daylight saving decided by the time zone. A year below 100
    // is a two-digit year (0-69 are 2000-2069, 70-99 are 1970-1999). 0 unless year >= 1900,
    // month > 0 and day > 0, or when the result does not fit the 32-bit value.
    static DateTime MakeDateTime(int day, int month, int year, int hour, int minute, int second);

    // 1-12 for the first three-letter month name with which text begins (any case); 0 when none.
    static int MonthFromName(const char* text);

    // Reads a typed or normalised date text in a style: an optional leading weekday, then the
    // date (numbers separated by / \ - . and the like, a month name in first or second place,
    // or a compact date of 6 or 8 digits), then an optional time. A short text holding only a
    // time is a time of today. Checks every field (leap years included) and gives 0 when one is
    // wrong. The second form takes "today" from the given value instead of the clock.
    static DateTime ConvertDateText(const char* text, int style);
    static DateTime ConvertDateText(const char* text, int style, const DateTime& today);

    // Reads mail- and HTTP-style dates ("Tue, 5 Dec 2000 13:45:10 GMT",
    // "5 December 2000 13:45 +0100"). Fields not found take the reference's when the reference
    // is a real date. With requireYearAndMonth set, a text without a year from 1970 on and a
    // month gives 0. "GMT" or a zone offset makes the fields a reading in that zone; otherwise
    // they are local time. A day the month does not have gives 0.
    static DateTime ParseFreeForm(const char* text, const DateTime& reference, bool requireYearAndMonth);

private:
    void add(std::int64_t seconds);
    void setField(int field, int value);

    std::int32_t value_ = 0;
};

} // namespace quarn
