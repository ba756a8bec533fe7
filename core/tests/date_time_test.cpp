/*
 * Tests a date value held as 32-bit seconds since 1970 in UTC, whose fields, texts and setters
 * work in local time. Expected values are computed with timegm, which ignores the local zone, so
 * an error in the conversion under test cannot hide in them. The zone is set through the TZ
 * variable for the length of a scope, and the fixture pins it to Central Europe. Formatting,
 * strict and free-form parsing, setters, arithmetic and range checks are covered, mostly by tables
 * in which 0 stands for a refused date. A short stop-watch test closes the set.
 */
#include "core/date_time.h"
#include "core/stop_watch.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace quarn {
namespace {

// Central Europe: UTC+1, summer time UTC+2 from the last Sunday of March to the last of October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Eastern US: UTC-5, summer time UTC-4.
constexpr const char* kEasternUs = "EST5EDT,M3.2.0,M11.1.0";
// A zone whose summer time lasts all year, so that daylight saving is in force whenever a test runs.
constexpr const char* kAlwaysSummer = "AAA-1BBB-2,J1/0,J365/25";

// Sets the process-wide time zone and puts the previous one back on destruction. Scopes can be
// nested, as the tests do inside the fixture's zone, because the inner one saves and restores the
// outer one's value.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            hadOld_ = true;
            // Copied into a string, since the pointer from getenv may become invalid once setenv
            // changes the variable.
            old_ = old;
        }
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value; the destructor has to do the same after
        // restoring it.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the old zone a second time, possibly in the middle of another scope.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Tells an unset TZ from one set to an empty text, so that the destructor can remove the
    // variable again.
    bool hadOld_ = false;
    std::string old_;
};

// The value of a UTC reading, worked out without the local-time conversion under test.
std::int32_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC and normalises them, whatever TZ says.
    return static_cast<std::int32_t>(timegm(&t));
}

// Central European winter readings are UTC + 1 hour.
std::int32_t cet(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    // 10:20:30 in winter is 09:20:30 UTC. Summer readings are two hours ahead, so the tests give
    // those through utc() instead.
    return utc(year, month, day, hour, minute, second) - 3600;
}

class DateTimeTest : public ::testing::Test {
protected:
    // Holds the zone for the whole test; a test that needs another one nests a second scope.
    ScopedTimeZone zone_ { kCentralEurope };
    // Sunday 15 March 2026 10:20:30, winter time.
    const DateTime reference_ { cet(2026, 3, 15, 10, 20, 30) };
    // Monday 7 February 2005 09:05:03: single-digit day, month and two-digit year.
    const DateTime sample_ { cet(2005, 2, 7, 9, 5, 3) };
};

// The tables fit a style read as a sum: 1, 2 or 4 for day, month or year first, 8 or 16 for a two-
// or four-digit year, 32 for hours and minutes, 64 for seconds as well, 128 for a month name. So
// 81 is 64 + 16 + 1, day first with a full year and time, and 201 is 128 + 64 + 8 + 1.
struct StyleCase {
    int style;
    const char* text;
    std::int32_t parsedBack; // the sample's text parsed in the same style with the reference
};

TEST_F(DateTimeTest, EveryStyleFormatsAndParsesBack)
{
    const std::int32_t dateOnly = cet(2005, 2, 7, 1, 0, 0); // no time bits: 01:00:00
    const std::int32_t full = sample_.value();
    // Fields that a style does not print come back from elsewhere: a date alone gets 01:00:00, and
    // a time alone gets the day of the reference. With a month name the day and the short year
    // lose their leading zero, so 2005 prints as 5 and must still parse.
    const StyleCase cases[] = {
        { 9, "07/02/05", dateOnly },
        { 10, "02/07/05", dateOnly },
        { 12, "05/02/07", dateOnly },
        { 17, "07/02/2005", dateOnly },
        { 18, "02/07/2005", dateOnly },
        { 20, "2005/02/07", dateOnly },
        { 32, "09:05", cet(2026, 3, 15, 9, 5, 0) }, // the reference's day, no seconds
        { 64, "09:05:03", cet(2026, 3, 15, 9, 5, 3) },
        { 73, "07/02/05 09:05:03", full },
        { 74, "02/07/05 09:05:03", full },
        { 76, "05/02/07 09:05:03", full },
        { 81, "07/02/2005 09:05:03", full },
        { 82, "02/07/2005 09:05:03", full },
        { 84, "2005/02/07 09:05:03", full },
        { 137, "7-Feb-5", dateOnly },
        { 145, "7-Feb-2005", dateOnly },
        { 201, "7-Feb-5 09:05:03", full },
        { 209, "7-Feb-2005 09:05:03", full },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_STREQ(sample_.Format(c.style), c.text);
        DateTime parsed;
        EXPECT_TRUE(parsed.Parse(c.text, c.style, reference_));
        EXPECT_EQ(parsed.value(), c.parsedBack) << parsed.Format(84);
    }
    EXPECT_STREQ(sample_.Format(3), "") << "a style outside the table";
}

TEST(DateTime, StylesWithSecondsRoundTripInEveryZoneAndSeason)
{
    // Chosen so that the local day differs from the UTC day: the second is already 1 August in
    // Central Europe, the third still 30 December in the eastern US.
    const std::int32_t moments[]
        = { utc(2005, 2, 7, 8, 5, 3), utc(2026, 7, 31, 23, 59, 59), utc(1999, 12, 31, 0, 0, 0) };
    for (const char* zoneName : { kCentralEurope, kEasternUs, "UTC0" }) {
        ScopedTimeZone zone(zoneName);
        for (std::int32_t moment : moments) {
            for (int style : { 73, 74, 76, 81, 82, 84, 201, 209 }) {
                SCOPED_TRACE(std::string(zoneName) + " style " + std::to_string(style));
                const DateTime value(moment);
                DateTime parsed;
                // The 2010 reference shares no year with the moments, so a year wrongly taken from
                // it would show.
                parsed.Parse(value.Format(style), style, DateTime(utc(2010, 1, 1)));
                EXPECT_EQ(parsed.value(), moment) << value.Format(style);
            }
        }
    }
}

TEST_F(DateTimeTest, FormatsTheDocumentedExamples)
{
    const DateTime date(cet(2026, 12, 7, 13, 4, 5));
    EXPECT_STREQ(date.Format(145), "7-Dec-2026");
    EXPECT_STREQ(date.Format(17), "07/12/2026");
    EXPECT_STREQ(date.Format(82), "12/07/2026 13:04:05");
    EXPECT_STREQ(date.Format(201), "7-Dec-26 13:04:05");
}

// Format returns a pointer into a ring of ten buffers. A text stays valid through nine further
// calls and is overwritten by the tenth, so a caller who needs it longer must copy it.
TEST_F(DateTimeTest, EleventhFormatReusesTheFirstBuffer)
{
    const char* first = sample_.Format(17);
    for (int i = 0; i < 9; ++i)
        reference_.Format(84);
    EXPECT_STREQ(first, "07/02/2005") << "still valid after ten calls in all";
    const char* eleventh = reference_.Format(17);
    // The same address now holds the new text, which is why the old pointer reads 15/03/2026
    // below.
    EXPECT_EQ(first, eleventh);
    EXPECT_STREQ(first, "15/03/2026");
}

TEST_F(DateTimeTest, FormatBuffersBelongToTheCallingThread)
{
    const char* mine = sample_.Format(17);
    std::thread other([&] {
        // 25 calls would go round a shared ring of ten more than twice and destroy the text held
        // by the first thread.
        for (int i = 0; i < 25; ++i)
            reference_.Format(84);
    });
    other.join();
    EXPECT_STREQ(mine, "07/02/2005");
}

TEST_F(DateTimeTest, GettersGiveLocalFields)
{
    EXPECT_EQ(sample_.GetYear(), 2005);
    EXPECT_EQ(sample_.GetMonth(), 2);
    EXPECT_EQ(sample_.GetDay(), 7);
    EXPECT_EQ(sample_.GetHour(), 9);
    EXPECT_EQ(sample_.GetMinute(), 5);
    EXPECT_EQ(sample_.GetSecond(), 3);
    EXPECT_STREQ(sample_.GetMonthName(), "February");
    EXPECT_STREQ(sample_.GetDayName(), "Monday");

    // The same moment read in another zone.
    ScopedTimeZone eastern(kEasternUs);
    // 09:05 in Central Europe is 08:05 UTC and 03:05 in the eastern US. Below, 03:00 UTC is 22:00
    // of the evening before there, so the day and its name change too.
    EXPECT_EQ(sample_.GetHour(), 3);
    EXPECT_EQ(DateTime(utc(2005, 2, 7, 3, 0, 0)).GetDay(), 6);
    EXPECT_STREQ(DateTime(utc(2005, 2, 7, 3, 0, 0)).GetDayName(), "Sunday");
}

TEST_F(DateTimeTest, DaySuffixFollowsTheLastDigitExceptElevenToThirteen)
{
    // Indexed by the day of the month; entry 0 is a filler, as days start at 1.
    const char* expected[32] = { nullptr, "st", "nd", "rd", "th", "th", "th", "th", "th", "th", "th", "th",
        "th", "th", "th", "th", "th", "th", "th", "th", "th", "st", "nd", "rd", "th", "th", "th", "th", "th",
        "th", "th", "st" };
    for (int day = 1; day <= 31; ++day)
        EXPECT_STREQ(DateTime(cet(2026, 1, day, 12)).GetDaySuffix(), expected[day]) << day;
}

struct PivotCase {
    const char* yy;
    int year; // 0: refused
};

// 00 to 37 mean 2000 to 2037 and 70 to 99 mean 1970 to 1999. The years between are refused,
// because neither century puts them inside the range of years accepted here.
TEST_F(DateTimeTest, TwoDigitYearsPivotAtSeventy)
{
    const PivotCase cases[] = { { "00", 2000 }, { "05", 2005 }, { "37", 2037 }, { "38", 0 }, { "50", 0 },
        { "69", 0 }, { "70", 1970 }, { "99", 1999 } };
    for (const auto& c : cases) {
        const std::string text = std::string("05/12/") + c.yy;
        DateTime parsed;
        parsed.Parse(text.c_str(), 9, reference_);
        if (c.year == 0) {
            EXPECT_EQ(parsed.value(), 0) << text;
        } else {
            EXPECT_EQ(parsed.GetYear(), c.year) << text;
            EXPECT_EQ(parsed.GetMonth(), 12) << text;
            EXPECT_EQ(parsed.GetDay(), 5) << text;
        }
    }
    // MakeDateTime takes day, month, year, hour, minute, second and applies the same pivot to a
    // year below 100.
    EXPECT_EQ(DateTime::MakeDateTime(5, 12, 0, 0, 0, 0).GetYear(), 2000);
    EXPECT_EQ(DateTime::MakeDateTime(5, 12, 37, 0, 0, 0).GetYear(), 2037);
    EXPECT_EQ(DateTime::MakeDateTime(5, 12, 70, 0, 0, 0).GetYear(), 1970);
    EXPECT_EQ(DateTime::MakeDateTime(5, 12, 99, 0, 0, 0).GetYear(), 1999);
}

// A day or month of 0 counts as missing and gives 0, but a day past the end of the month rolls
// over: 32 January becomes 1 February. The parser is stricter and refuses such a day.
TEST_F(DateTimeTest, MakeDateTimeRefusesMissingFieldsAndValuesBeyondRange)
{
    EXPECT_EQ(DateTime::MakeDateTime(7, 2, 2005, 9, 5, 3), sample_);
    EXPECT_EQ(DateTime::MakeDateTime(5, 12, 1899, 0, 0, 0).value(), 0);
    EXPECT_EQ(DateTime::MakeDateTime(5, 0, 2005, 0, 0, 0).value(), 0);
    EXPECT_EQ(DateTime::MakeDateTime(0, 12, 2005, 0, 0, 0).value(), 0);
    EXPECT_EQ(DateTime::MakeDateTime(5, 12, 2050, 0, 0, 0).value(), 0) << "beyond the 32-bit value";
    EXPECT_EQ(DateTime::MakeDateTime(32, 1, 2026, 0, 0, 0).value(), cet(2026, 2, 1)) << "days roll over";
    // Summer time is decided by the zone, not by the caller.
    EXPECT_EQ(DateTime::MakeDateTime(1, 7, 2026, 12, 0, 0).value(), utc(2026, 7, 1, 10, 0, 0));
}

struct ParseCase {
    int style;
    const char* text;
    std::int32_t expected; // 0: not a date
};

TEST_F(DateTimeTest, ParsesFieldsInTheStyleOrderWithReferenceDefaults)
{
    // Date-only styles yield 01:00:00, so this is the expected value wherever the table's text or
    // style carries no time.
    const std::int32_t fifthDecember = cet(2026, 12, 5, 1, 0, 0);
    // Missing date fields come from the reference, 15 March 2026, so \"05\" is 5 March. With style
    // 81 a missing time does too, down to single fields: \"13:45\" gets the reference's 30
    // seconds. Style 49 has no seconds and gives 0 for them.
    const ParseCase cases[] = {
        { 17, "05/12/2026", fifthDecember },
        { 17, "5/12/2026", fifthDecember },
        { 17, "5-12-2026", fifthDecember },
        { 17, "5\\12\\2026", fifthDecember },
        { 17, "05122026", fifthDecember }, // digits beyond a field's width begin the next field
        { 12, "261205", fifthDecember },
        { 20, "20261205", fifthDecember },
        { 18, "12/05/2026", fifthDecember },
        { 20, "2026/12/05", fifthDecember },
        { 17, "5 Dec 2026", fifthDecember },
        { 145, "5-December-2026", fifthDecember },
        { 137, "5-dec-26", fifthDecember },
        { 17, "05/12", fifthDecember }, // the year from the reference
        { 17, "05", cet(2026, 3, 5, 1, 0, 0) },
        { 81, "05/12/2026", cet(2026, 12, 5, 10, 20, 30) }, // the time from the reference
        { 49, "05/12/2026", cet(2026, 12, 5, 10, 20, 0) }, // hours and minutes only
        { 81, "05/12/2026 13:45", cet(2026, 12, 5, 13, 45, 30) },
        { 81, "05/12/2026   13:45:10", cet(2026, 12, 5, 13, 45, 10) }, // several separators before the hour
        { 81, "05/12/2026 13:45:10 and more", cet(2026, 12, 5, 13, 45, 10) },
        { 17, "29/02/2000", cet(2000, 2, 29, 1, 0, 0) },
        { 17, "29/02/2004", cet(2004, 2, 29, 1, 0, 0) },
        { 17, "31/12/2037", cet(2037, 12, 31, 1, 0, 0) },
        { 17, "29/02/1900", 0 },
        { 17, "29/02/2001", 0 },
        { 17, "31/04/2001", 0 },
        { 17, "05/13/2026", 0 },
        { 17, "32/12/2026", 0 },
        { 17, "05/12/1969", 0 }, // four-digit years start at 1970
        { 17, "05/12/2038", 0 },
        { 17, "05#12#2026", 0 },
        { 17, "05/Foo/2026", 0 },
        { 17, "5 Dec", cet(2026, 12, 5, 1, 0, 0) },
        // Two separators in the date fail the field reader; the free-form reader still finds a
        // day, a month and a year, and takes the time of the reference.
        { 17, "05//12/2026", cet(2026, 12, 5, 10, 20, 30) },
    };
    for (const auto& c : cases) {
        // Starts from a non-zero value, so a refusal has to store 0 actively and cannot pass by
        // leaving the object alone.
        DateTime parsed(12345);
        parsed.Parse(c.text, c.style, reference_);
        EXPECT_EQ(parsed.value(), c.expected)
            << c.style << " \"" << c.text << "\" gave " << parsed.Format(84);
    }
}

// Text that is null, empty or begins with a space or tab is not read at all, even when a proper
// date follows the blank. The result is the complete reference, including its time.
TEST_F(DateTimeTest, EmptyOrBlankLedTextGivesTheReference)
{
    for (const char* text : { static_cast<const char*>(nullptr), "", " 05/12/2026", "\t13:45" }) {
        DateTime parsed(12345);
        parsed.Parse(text, 17, reference_);
        EXPECT_EQ(parsed, reference_) << (text ? text : "(null)");
    }
    // Without a reference the current time is used. It moves during the test, so the result is
    // held between two readings of the clock.
    const DateTime before = DateTime().Now();
    const DateTime parsed("", 81);
    const DateTime after = DateTime().Now();
    EXPECT_LE(before, parsed);
    EXPECT_LE(parsed, after);
}

TEST_F(DateTimeTest, ATimeAloneWithADateStyleIsATimeOfTheReferenceDay)
{
    // A colon, period or semicolon between two numbers marks a time. Hour and minute come from the
    // text and the day from the reference, 15 March 2026; the seconds do as well, unless the style
    // has hours and minutes only.
    const ParseCase cases[] = {
        { 17, "13:45", cet(2026, 3, 15, 13, 45, 30) }, // seconds from the reference
        { 17, "13.45", cet(2026, 3, 15, 13, 45, 30) },
        { 17, "13;45 ", cet(2026, 3, 15, 13, 45, 30) },
        { 81, "13:45:10", cet(2026, 3, 15, 13, 45, 10) },
        { 33, "13:45", cet(2026, 3, 15, 13, 45, 0) }, // hours and minutes only: no seconds
        { 17, "25:00", 0 },
        // Periods between a day, a month and a four-digit year make a date, not a time.
        { 17, "05.12.2026", cet(2026, 12, 5, 1, 0, 0) },
    };
    for (const auto& c : cases) {
        DateTime parsed;
        parsed.Parse(c.text, c.style, reference_);
        EXPECT_EQ(parsed.value(), c.expected)
            << c.style << " \"" << c.text << "\" gave " << parsed.Format(84);
    }
}

TEST_F(DateTimeTest, MailAndHttpDatesGiveTheirUtcMoment)
{
    // An offset is subtracted to reach UTC: 13:45:10 -0500 is 18:45:10, and +0530 gives 08:15:10.
    // An impossible offset such as +9999 is ignored and the time read as local. Year and month
    // must be in the text, while the day and seconds may come from the reference, as in \"December
    // 2000 10:30\".
    const ParseCase cases[] = {
        { 81, "Tue, 5 Dec 2000 13:45:10 GMT", utc(2000, 12, 5, 13, 45, 10) },
        { 81, "Wed, 05 Jul 2000 13:45:10 GMT", utc(2000, 7, 5, 13, 45, 10) }, // in summer time too
        { 81, "Sunday, 06-Nov-94 08:49:37 GMT", 0 }, // no four-digit year
        { 81, "Sun Nov  6 08:49:37 1994", cet(1994, 11, 6, 8, 49, 37) }, // no zone: local time
        { 81, "Tue, 5 Dec 2000 13:45:10 -0500", utc(2000, 12, 5, 18, 45, 10) },
        { 81, "Tue, 5 Dec 2000 13:45:10 +0530", utc(2000, 12, 5, 8, 15, 10) },
        { 81, "Tue, 5 Dec 2000 13:45:10 +9999", cet(2000, 12, 5, 13, 45, 10) }, // not an offset
        { 81, "Tue, 31 Apr 2001 10:00:00 GMT", 0 }, // April has 30 days
        { 81, "Tue, 5 Dec 13:45:10 GMT", 0 }, // year and month are required
        { 81, "Hello", 0 },
        { 81, "December 2000 10:30", cet(2000, 12, 15, 10, 30, 30) }, // a time is not a day
    };
    for (const auto& c : cases) {
        DateTime parsed;
        parsed.Parse(c.text, c.style, reference_);
        EXPECT_EQ(parsed.value(), c.expected) << "\"" << c.text << "\" gave " << parsed.Format(84);
    }
    DateTime local;
    local.Parse("Tue, 5 Dec 2000 13:45:10 GMT", 81, reference_);
    EXPECT_STREQ(local.Format(81), "05/12/2000 14:45:10") << "shown as local wall-clock";

    ScopedTimeZone eastern(kEasternUs);
    local.Parse("Wed, 05 Jul 2000 13:45:10 GMT", 81, reference_);
    // Parsing a GMT date must not depend on the zone in force: the moment is the same as in
    // Central Europe, and only the text below differs, four hours behind UTC in July.
    EXPECT_EQ(local.value(), utc(2000, 7, 5, 13, 45, 10));
    EXPECT_STREQ(local.Format(81), "05/07/2000 09:45:10");
}

TEST_F(DateTimeTest, FreeFormTakesMissingFieldsFromARealReference)
{
    // The zone offset gives 12:45 UTC; the 30 seconds, absent from the text, are the reference's.
    EXPECT_EQ(DateTime::ParseFreeForm("5 December 2000 13:45 +0100", reference_, true).value(),
        utc(2000, 12, 5, 12, 45, 30));
    // The last argument says whether year and month are required. A bare time passes without that
    // demand and gives 0 with it.
    EXPECT_EQ(DateTime::ParseFreeForm("13:45", reference_, false).value(), cet(2026, 3, 15, 13, 45, 30));
    EXPECT_EQ(DateTime::ParseFreeForm("13:45", reference_, true).value(), 0);
    EXPECT_EQ(DateTime::ParseFreeForm("Dec 2000", reference_, true).value(), cet(2000, 12, 15, 10, 20, 30));
    // A default-made reference lends no fields, so the gaps are filled with the first day of the
    // month and midnight.
    EXPECT_EQ(DateTime::ParseFreeForm("Dec 2000", DateTime(), true).value(), cet(2000, 12, 1, 0, 0, 0));
    EXPECT_EQ(DateTime::ParseFreeForm(nullptr, reference_, true).value(), 0);
}

// The stored value itself is shifted by the zone's standard offset, +3600 or -18000 seconds here.
// Since Format and the getters convert to local time on their own, using them on the result would
// apply the zone twice.
TEST_F(DateTimeTest, ToLocalTimeSubtractsTheStandardOffset)
{
    EXPECT_EQ(DateTime(utc(2000, 12, 5)).ToLocalTime().value(), utc(2000, 12, 5) + 3600);
    ScopedTimeZone eastern(kEasternUs);
    EXPECT_EQ(DateTime(utc(2000, 12, 5)).ToLocalTime().value(), utc(2000, 12, 5) - 5 * 3600);
}

TEST_F(DateTimeTest, ConvertsTypedDateTexts)
{
    // Midnight, not 01:00 as from Parse: a typed date without a time starts its day.
    const std::int32_t fifth = cet(2026, 12, 5);
    // Differs from Parse in several ways. Leading blanks and weekday names are skipped, a time in
    // the text counts even for a date-only style, and a missing year is refused instead of
    // borrowed, so \"05/12\" and \"0512\" give 0, as does an empty text. A time alone still takes
    // the reference's day, but with 0 for missing seconds. \"5122026\" has seven digits and is
    // read as \"05122026\".
    const ParseCase cases[] = {
        { 17, "Tuesday, 05/12/2026", fifth },
        { 81, "sat 05/12/2026 13:45:10", cet(2026, 12, 5, 13, 45, 10) },
        { 17, "  05/12/2026 13:45", cet(2026, 12, 5, 13, 45, 0) },
        { 17, "Dec 5 2026", fifth }, // a month name first is read month first
        { 9, "Dec 5 26", fifth },
        { 17, "Dec 2026", cet(2026, 12, 1) }, // a month and a year: the first day
        { 145, "Dec-26", cet(2026, 12, 1) },
        { 18, "5 December 2026", fifth },
        { 20, "2026 Dec 05", fifth },
        { 17, "05122026", fifth },
        { 18, "12052026", fifth },
        { 12, "261205", fifth },
        { 20, "20261205", fifth },
        { 9, "051226", fifth },
        { 17, "5122026", fifth }, // an odd count of digits gets a leading 0
        { 17, "13:45", cet(2026, 3, 15, 13, 45, 0) }, // a time of today
        { 18, "13:45", cet(2026, 3, 15, 13, 45, 0) },
        { 20, "13.45.10", cet(2026, 3, 15, 13, 45, 10) },
        { 17, "29/02/2001", 0 },
        { 9, "05/12/50", 0 },
        { 17, "0512", 0 },
        { 17, "05/12", 0 },
        { 17, "Foo 5 2026", 0 },
        { 81, "05/12/2026 25:00", 0 },
        { 81, "05/12/2026 13:xx", 0 },
        { 17, "", 0 },
    };
    for (const auto& c : cases) {
        const DateTime converted = DateTime::ConvertDateText(c.text, c.style, reference_);
        EXPECT_EQ(converted.value(), c.expected)
            << c.style << " \"" << c.text << "\" gave " << converted.Format(84);
    }
}

// A setter breaks the value into local fields, replaces one and builds the value again, so fields
// out of range carry over. February 2026 has 28 days, hence its 31st is 3 March.
TEST_F(DateTimeTest, SettersReplaceOneLocalFieldAndRollOver)
{
    DateTime date(cet(2026, 1, 31, 12));
    date.SetMonth(2);
    EXPECT_EQ(date.value(), cet(2026, 3, 3, 12)) << "31 February rolls over";

    date = DateTime(cet(2026, 1, 31, 12));
    date.SetDay(32);
    EXPECT_EQ(date.value(), cet(2026, 2, 1, 12));
    date.SetHour(25);
    EXPECT_EQ(date.value(), cet(2026, 2, 2, 1));
    // One minute before 01:00 is 00:59, so a negative field borrows from the hour.
    date.SetMinute(-1);
    EXPECT_EQ(date.value(), cet(2026, 2, 2, 0, 59));
    date.SetSecond(30);
    EXPECT_EQ(date.value(), cet(2026, 2, 2, 0, 59, 30));
    date.SetYear(2030);
    EXPECT_EQ(date.value(), cet(2030, 2, 2, 0, 59, 30));

    // Across the change to summer time the wall-clock hour is kept.
    date = DateTime(cet(2026, 3, 28, 12));
    // Noon on the 28th is 11:00 UTC and noon on the 30th is 10:00 UTC. The two days span 47 hours,
    // which adding seconds would get wrong.
    date.SetDay(30);
    EXPECT_EQ(date.value(), utc(2026, 3, 30, 10));

    date.SetYear(2040);
    EXPECT_EQ(date.value(), 0) << "beyond the 32-bit value";
    date = DateTime(cet(2026, 3, 28, 12));
    // The C library counts years from 1900, and subtracting that from INT_MIN does not fit an int;
    // the answer must still be 0.
    date.SetYear(INT_MIN);
    EXPECT_EQ(date.value(), 0);
}

// Unlike the setters, these work on the value itself: a day is 86400 seconds regardless of the
// calendar or summer time.
TEST_F(DateTimeTest, ArithmeticCountsSeconds)
{
    DateTime date(cet(2026, 3, 15, 10));
    date.AddDays(2);
    EXPECT_EQ(date.value(), cet(2026, 3, 17, 10));
    date.AddMinutes(-30);
    EXPECT_EQ(date.value(), cet(2026, 3, 17, 9, 30));
    // Plus takes minutes, so 09:30 becomes 10:15.
    const DateTime later = date.Plus(45);
    EXPECT_EQ(later.value(), cet(2026, 3, 17, 10, 15));
    EXPECT_EQ(date.value(), cet(2026, 3, 17, 9, 30)) << "Plus leaves the original alone";
    date.SubtractHours(3);
    date.SubtractMinutes(30);
    EXPECT_EQ(date.value(), cet(2026, 3, 17, 6));
    // The difference is again a DateTime, but its value is a span in seconds: 10:15 less 06:00 is
    // 15300.
    EXPECT_EQ(later.Minus(date).value(), 4 * 3600 + 15 * 60);
    EXPECT_LT(date, later);

    // 129600 seconds are one and a half days. With true the result is rounded to whole days,
    // halves away from zero, so it gives 2 and -2, while 120960 seconds (1.4 days) give 1.
    EXPECT_DOUBLE_EQ(DateTime(129600).GetDays(false), 1.5);
    EXPECT_DOUBLE_EQ(DateTime(129600).GetDays(true), 2.0);
    EXPECT_DOUBLE_EQ(DateTime(-129600).GetDays(true), -2.0);
    EXPECT_DOUBLE_EQ(DateTime(120960).GetDays(true), 1.0);

    // Exactly one day does not count as more than a day.
    EXPECT_FALSE(DateTime(86400).IsMoreThanADay());
    EXPECT_TRUE(DateTime(86401).IsMoreThanADay());

    // Far-out values wrap like the 32-bit value instead of overflowing.
    DateTime last(INT32_MAX);
    last.AddDays(1);
    // The first second past INT32_MAX wraps to INT32_MIN, and the other 86399 are counted from
    // there.
    EXPECT_EQ(last.value(), INT32_MIN + 86399);
    EXPECT_EQ(DateTime(INT32_MIN).Minus(DateTime(1)).value(), INT32_MAX);
}

TEST(DateTime, ValidityChecksTheirRanges)
{
    // The three numbers are day, month, year in the first table and hour, minute, second in the
    // second.
    struct Case {
        int a, b, c;
        bool valid;
    };
    // Years 0 to 3000 pass, far more than a 32-bit value can hold, so a date that is valid here
    // may still be refused by MakeDateTime.
    const Case dates[]
        = { { 1, 1, 0, true }, { 31, 12, 3000, true }, { 0, 1, 2000, false }, { 32, 1, 2000, false },
              { 1, 13, 2000, false }, { 1, 0, 2000, false }, { 1, 1, -1, false }, { 1, 1, 3001, false } };
    for (const auto& c : dates)
        EXPECT_EQ(DateTime::IsValidDate(c.a, c.b, c.c), c.valid) << c.a << "/" << c.b << "/" << c.c;
    const Case times[] = { { 0, 0, 0, true }, { 23, 59, 59, true }, { 24, 0, 0, false }, { 0, 60, 0, false },
        { 0, 0, 60, false }, { -1, 0, 0, false }, { 0, -1, 0, false }, { 0, 0, -1, false } };
    for (const auto& c : times)
        EXPECT_EQ(DateTime::IsValidTime(c.a, c.b, c.c), c.valid) << c.a << ":" << c.b << ":" << c.c;
}

TEST(DateTime, MonthFromNameReadsTheFirstThreeLetters)
{
    // Case does not matter and letters after the third are ignored, so \"MAYDAY\" is May. Fewer
    // than three letters give 0, as \"Ju\" would fit both June and July.
    const std::pair<const char*, int> cases[] = { { "Jan", 1 }, { "dec", 12 }, { "December", 12 },
        { "MAYDAY", 5 }, { "Sept", 9 }, { "Ju", 0 }, { "Foo", 0 }, { "", 0 }, { nullptr, 0 } };
    for (const auto& [text, month] : cases)
        EXPECT_EQ(DateTime::MonthFromName(text), month) << (text ? text : "(null)");
}

// Today's date, unless the day changed while the test ran.
bool sameDay(const DateTime& a, const DateTime& b)
{
    // Compares local fields, so the answer depends on the zone in force at the call.
    return a.GetYear() == b.GetYear() && a.GetMonth() == b.GetMonth() && a.GetDay() == b.GetDay();
}

TEST(DateTime, SetNowGivesTodayAtMidnightOrOneInSummerTime)
{
    // The second zone is in summer time on whatever date the test runs, so both outcomes are
    // tested: midnight normally, 01:00 under summer time.
    for (const auto& [zoneName, hour] : { std::pair { "UTC0", 0 }, std::pair { kAlwaysSummer, 1 } }) {
        ScopedTimeZone zone(zoneName);
        const DateTime before = DateTime().Now();
        DateTime today;
        today.SetNow();
        const DateTime after = DateTime().Now();
        // If the day changed between the two readings, it is unknown which day SetNow saw, and the
        // zone is skipped.
        if (!sameDay(before, after))
            continue; // midnight passed meanwhile
        EXPECT_TRUE(sameDay(today, before)) << zoneName;
        EXPECT_EQ(today.GetHour(), hour) << zoneName;
        EXPECT_EQ(today.GetMinute(), 0);
        EXPECT_EQ(today.GetSecond(), 0);
    }
}

// The watch runs from construction, and reading it neither stops nor resets it, so a second
// reading cannot be smaller. No upper bound is tested, because a busy machine may stretch the
// sleep.
TEST(StopWatch, MeasuresElapsedSeconds)
{
    StopWatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double first = watch.Elapsed();
    EXPECT_GE(first, 0.02);
    EXPECT_GE(watch.Elapsed(), first);
    // Starts the measurement anew; the reading after it can be arbitrarily close to 0.
    watch.Start();
    EXPECT_GE(watch.Elapsed(), 0.0);
}

} // namespace
} // namespace quarn
