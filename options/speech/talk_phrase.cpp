/*
 * Turns speech templates and file values into plain text for a voice to say. ComposeTalkPhrase
 * walks a template and asks its callback for each tag's value; a callback can build those values
 * with SpokenLength, FormatSpokenDate and SpokenTypeName, and FirstWords can trim a single value
 * or the finished phrase. The functions keep no state between calls, so they need no set order. A
 * duration or date form that cannot be worded gives an empty string, not an error.
 */
#include "options/speech/talk_phrase.h"

#include "catalogue/media_type.h"
#include "core/date_time.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace quarn {

namespace {

// A new TalkTag needs a row here, or the walk drops it as unknown. No tag text is a prefix of
// another, so the order of the rows does not change which one matches.
constexpr TalkTagText kTags[] = {
    { TalkTag::Author, "<Author/>" },
    { TalkTag::Category, "<Category/>" },
    { TalkTag::Date, "<Date/>" },
    { TalkTag::Desc, "<Desc/>" },
    { TalkTag::Title, "<Title/>" },
    { TalkTag::Group, "<Group/>" },
    { TalkTag::Length, "<Length/>" },
    { TalkTag::Name, "<Name/>" },
    { TalkTag::PixDepth, "<PixDepth/>" },
    { TalkTag::PixHeight, "<PixHeight/>" },
    { TalkTag::PixWidth, "<PixWidth/>" },
    { TalkTag::Size, "<Size/>" },
    { TalkTag::Type, "<Type/>" },
};

struct SpokenType {
    int id;
    const char* words;
};

constexpr SpokenType kSpokenTypes[] = {
    { 2, "Jay Peg" },
    { 3, "DIB" },
    { 4, "Gif" },
    { 6, "P N G" },
    { 8, "P C X" },
    { 9, "Flash Pix" },
    { 10, "Photo C D" },
    { 11, "T G A" },
    { 12, "Wave" },
    { 13, "Real Audio" },
    { 23, "Em Peg" },
    { 25, "A V I" },
    { 26, "Real Video" },
};

bool isSpace(char c)
{
    // The cast matters for UTF-8: where char is signed, bytes above 127 are negative, and
    // std::isspace is undefined for negative values other than EOF.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

template <typename... Args> std::string format(const char* pattern, Args... args)
{
    char text[150];
    const int n = std::snprintf(text, sizeof text, pattern, args...);
    // snprintf returns the length the full text would have had, so it is capped at the 149
    // characters that fit.
    return n > 0 ? std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1)) : std::string();
}

} // namespace

std::span<const TalkTagText> TalkTags()
{
    return kTags;
}

std::string_view TalkTagName(TalkTag tag)
{
    for (const TalkTagText& t : kTags)
        if (t.tag == tag)
            return t.text;
    return {};
}

std::string ComposeTalkPhrase(std::string_view text, const std::function<std::string(TalkTag)>& value)
{
    std::string phrase;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            phrase += text[i++];
            continue;
        }
        const size_t close = text.find('>', i);
        if (close == std::string_view::npos)
            break;
        // Comes before the lookup, so an unknown tag still leaves its blank.
        if (!phrase.empty() && phrase.back() != ' ')
            phrase += ' ';
        const std::string_view rest = text.substr(i);
        for (const TalkTagText& tag : kTags) {
            if (rest.starts_with(tag.text)) {
                if (value)
                    phrase += value(tag.tag);
                break;
            }
        }
        // Goes on in the template, not in the value just added, so a '<' inside a file's name is
        // not taken for a tag.
        i = close + 1;
    }
    return phrase;
}

std::string FirstWords(std::string_view text, int n)
{
    if (text.empty() || n < 1)
        return {};
    int words = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i == text.size())
            break;
        while (i < text.size() && !isSpace(text[i]))
            ++i;
        // Cuts right after the n-th word, so white space behind it goes; a text that runs out of
        // words first keeps its trailing white space.
        if (++words == n)
            return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::string SpokenLength(double seconds)
{
    // The negated comparison also turns away NaN, for which >= is false.
    if (!(seconds >= 0.0) || !std::isfinite(seconds))
        return {};
    // Beyond any real recording; keeps the conversions below in range.
    seconds = std::fmin(seconds, 1.0e9);
    const int hours = static_cast<int>(seconds / 3600.0);
    const int whole = static_cast<int>(seconds);
    const int minutes = whole / 60 % 60;
    // Takes off the whole minutes and keeps the fraction: 3725.5 gives 1 hour and 62 % 60 = 2
    // minutes, leaving 3725.5 - 62 * 60 = 5.5.
    const double rest = seconds - (minutes + 60.0 * hours) * 60.0;
    if (hours >= 1)
        return format("%d hours, %d minutes, %.1f seconds", hours, minutes, rest);
    if (minutes >= 1)
        return format("%d minutes, %.1f seconds", minutes, rest);
    return format("%.1f seconds", seconds);
}

std::string FormatSpokenDate(int32_t time, int dateFormat)
{
    const DateTime date(time);
    const char* weekday = date.GetDayName();
    const char* month = date.GetMonthName();
    const char* suffix = date.GetDaySuffix();
    const int day = date.GetDay();
    const int year = date.GetYear();
    switch (dateFormat) {
    case 0:
        return format("%s the %d%s of %s, %d", weekday, day, suffix, month, year);
    case 1:
        return format("%s, %s the %d%s, %d", weekday, month, day, suffix, year);
    case 2:
        return format("%d%s of %s, %d", day, suffix, month, year);
    case 3:
        return format("%s the %d%s, %d", month, day, suffix, year);
    case 4:
        return format("%s, %d", month, year);
    case 5:
        return format("%d", year);
    default:
        return {};
    }
}

std::string SpokenTypeName(int typeId)
{
    for (const SpokenType& t : kSpokenTypes)
        if (t.id == typeId)
            return t.words;
    return fileTypeName(typeId);
}

} // namespace quarn
