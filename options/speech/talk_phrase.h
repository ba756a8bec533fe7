// Spoken templates and the phrases made from them. A template is plain UTF-8 text with tags such
// as "<Name/>" and "<Length/>" that stand for a file's values; the walk below replaces each tag by
// its value. The same walk makes a file's phrase (Talker) and the sample phrase of the speech
// options.
//
// The walk: every character other than '<' is copied. At a '<' the next '>' is sought; without
// one the walk ends there (nothing from the '<' on is said). Otherwise one blank is added first
// unless the phrase is empty or already ends in a blank; then the template at the '<' is compared
// with each tag in table order, each in its whole length and case ("<Name/>" exactly), and the
// value of the first that matches is added (nothing for an unknown tag); the walk goes on after
// the '>'.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

enum class TalkTag {
    Author,
    Category,
    Date,
    Desc,
    Title,
    Group,
    Length,
    Name,
    PixDepth,
    PixHeight,
    PixWidth,
    Size,
    Type,
};

struct TalkTagText {
    TalkTag tag;
    std::string_view text;
};

// The tags in the order the walk tries them.
std::span<const TalkTagText> TalkTags();
// "<Author/>" and so on.
std::string_view TalkTagName(TalkTag tag);

// The phrase of a template; `value` gives the text of a tag (called only for the tags present,
// once per occurrence).
std::string ComposeTalkPhrase(std::string_view text, const std::function<std::string(TalkTag)>& value);

// The text up to the end of its n-th word (a word: a run of characters that are not white
// space), leading and inner white space kept; a text of n words or fewer whole; empty for an
// empty text or n below 1.
std::string FirstWords(std::string_view text, int n);

// A duration in words: "%d hours, %d minutes, %.1f seconds" from an hour on, "%d minutes, %.1f
// seconds" from a minute on, else "%.1f seconds"; empty for a negative duration (none known).
std::string SpokenLength(double seconds);

// A date in words, in one of the six forms of kSpokenDateForms (0 "Day, nth of Month, Year" ..
// 5 "Year"), from the local date of a time value (seconds since 1970); empty for any other form.
std::string FormatSpokenDate(int32_t time, int dateFormat);
inline constexpr std::string_view kSpokenDateForms[] = {
    "Day, nth of Month, Year",
    "Day, Month the nth, Year",
    "nth of Month, Year",
    "Month the nth, Year",
    "Month, Year",
    "Year",
};

// The name a type is spoken by: the catalogue's type name, or a spelling that sounds right
// ("Jay Peg" for JPEG, "P N G", ...).
std::string SpokenTypeName(int typeId);

} // namespace quarn
