/*
 * Answers questions about category kinds from one constant table and converts date index keys to
 * and from category text. Root texts go through indexKindName(), which supplies the names that
 * depend on the version, and indexKindFromName() searches by calling it for each kind in turn. For
 * dates, fromTime() packs a local time into one decimal number, format() takes it apart with % and
 * /, and parse() packs it again from words, so the three must agree on the packing. Nothing is
 * kept between calls.
 */
#include "catalogue/category_kind.h"

#include "core/date_time.h"

#include <cstdio>
#include <cstring>

namespace quarn {

namespace {

// The facts of one kind. parent is itself a kind number, so rows form a chain: 13 (Pixel Width)
// lies below 12, that below 6, that below 1, whose 0 ends it.
struct KindFacts {
    const char* name; // root text (kinds 1, 3 and 33 are chosen by version)
    const char* title;
    const char* description;
    int parent; // 0: made at the top level
};

// Indexed by kind number, so a row's position decides which kind it describes and rows cannot be
// moved or left out. Rows 0 and 41 have no root text at all; rows 1, 3 and 33 hold null because
// indexKindName() chooses theirs.
constexpr KindFacts kKinds[CategoryKind::kCount] = {
    /* 0 */ { nullptr, "", "", 0 },
    /* 1 */ { nullptr, "Root Category", "The parent of all file categories", 0 },
    /* 2 */
    { "Uncategorized", "Not Categorised Category",
        "All Files which have no categories implicitly belong to this category", 1 },
    /* 3 */ { nullptr, "Bookmark Category", "Parent Category of all Bookmarks", 1 },
    /* 4 */ { "Directories", "Directory Category", "Directories of all Volume files", 1 },
    /* 5 */ { "Screen Dumps", "Screen Dump Category", "Parent Category of all Screen Dumps", 0 },
    /* 6 */
    { "Index", "Index Parent Category",
        "Parent category of Index Categories which group all files by different criteria", 1 },
    /* 7 */ { "First Letter", "Index: File Letter", "Groups files by the first letter of their name", 6 },
    /* 8 */ { "File Type", "Index: File Type", "Identifies files by their file type", 6 },
    /* 9 */ { "File Type Group", "Index: File Type Group", "Identifies files by their file group", 6 },
    /* 10 */ { "File Count", "Index: File Count", "Groups files into bins by volume import order", 6 },
    /* 11 */
    { "File Sequences", "Index: File Sequence Number",
        "Identifies files by sequence numbers embedded in their name", 6 },
    /* 12 */ { "Size", "Index: Sizes", "Parent Category of indexes which group files by their size", 6 },
    /* 13 */ { "Pixel Width", "Index: Pixel Width", "Identifies files by their pixel width", 12 },
    /* 14 */ { "Pixel Height", "Index: Pixel Height", "Identifies files by their pixel height", 12 },
    /* 15 */
    { "Pixel Area", "Index: Pixel Width x Height (Area)",
        "Identifies files by the pixel area (expressed in Kilo-Pixels)", 12 },
    /* 16 */ { "Pixel Depth", "Index: Pixel Depth", "Identifies files by the pixel depth", 12 },
    /* 17 */
    { "Size KBytes", "Index: File Size", "Identifies files by their size (expressed in Kilo-Bytes)", 12 },
    /* 18 */
    { "Date - Create", "Index: Creation Date",
        "Parent Category of indexes which group files by their creation date", 6 },
    /* 19 */ { "year", "Index: Creation Year", "Identifies files by the year when they were created", 18 },
    /* 20 */ { "month", "Index: Creation Month", "Identifies files by the month when they were created", 18 },
    /* 21 */ { "week", "Index: Creation Week", "Identifies files by the week when they were created", 18 },
    /* 22 */ { "day", "Index: Creation Day", "Identifies files by the day when they were created", 18 },
    /* 23 */
    { "Date - Import", "Index: Import Date",
        "Parent Category of indexes which group files by volume import date", 6 },
    /* 24 */
    { "year", "Index: Import Year",
        "Identifies files by the year in which they were imported into the volume", 23 },
    /* 25 */
    { "month", "Index: Import Month",
        "Identifies files by the month in which they were imported into the volume", 23 },
    /* 26 */
    { "week", "Index: Import Week",
        "Identifies files by the week in which they were imported into the volume", 23 },
    /* 27 */
    { "day", "Index: Import Day", "Identifies files by the day in which they were imported into the volume",
        23 },
    /* 28 */
    { "Date - Modify", "Index: Modification Date",
        "Parent Category of indexes which group files by modification date", 6 },
    /* 29 */
    { "year", "Index: Modification Year", "Identifies files by the year in which they are modified", 28 },
    /* 30 */
    { "month", "Index: Modification Month", "Identifies files by the month on which they were modified", 28 },
    /* 31 */
    { "week", "Index: Modification Week", "Identifies files by the week on which they were modified", 28 },
    /* 32 */
    { "day", "Index: Modification Day", "Identifies files by the day on which they were modified", 28 },
    /* 33 */ { nullptr, "Bookmark Index Category", "Identifies bookmark files by type", 6 },
    /* 34 */ { "Screen Dumps", "Screen Dump Index Category", "Identifies Screen Dump files", 9 },
    /* 35 */ { "Source", "Index: Source Category", "Parent of Index Source categories", 6 },
    /* 36 */ { "Source - Author", "Index: Author Source Category", "Identifies files by author name", 6 },
    /* 37 */
    { "Source - Device", "Index: Device Source Category",
        "Identifies files by the device from which they were sourced", 6 },
    /* 38 */
    { "Source - Disk", "Index: Disk Source Category",
        "Identifies files by the disk on which they are located", 6 },
    /* 39 */
    { "Source - Host", "Index: Host Source Category", "Identifies files by source host machine name", 6 },
    /* 40 */ { "Source - Group", "Index: Group Source Category", "Identifies files by group name", 6 },
    /* 41 */ { nullptr, "", "", 0 },
    /* 42 */ { "Downloads", "Download Category", "Parent category of all download categories", 1 },
    /* 43 */ { "Welcome", "Welcome Category", "Thumbnails automatically displayed on startup", 0 },
    /* 44 */ { "Display", "Welcome Display Category", "Files automatically displayed on startup", 0 },
    /* 45 */ { "New", "New Files Category", "New files belong to this category", 1 },
    /* 46 */ { "Subject", "User Category", "User defined category", 1 },
    /* 47 */ { "File Series", "Index: File Series", "Groups files by their series name", 6 },
    /* 48 */
    { "Series - File Name", "Index: File Series from File Name", "Groups files by their series name", 47 },
    /* 49 */
    { "Series - File Title", "Index: File Series from File Title", "Groups files by their series name", 47 },
};

// Guards the table index. 0 passes too: its row gives empty texts and parent 0, the same answer as
// for a number outside the table.
bool validKind(int kind)
{
    return kind >= 0 && kind < CategoryKind::kCount;
}

// The value of the first run of digits of a word, 0 without one (kept below 2^31, so that a
// damaged name cannot make the key arithmetic overflow).
int64_t wordNumber(const char* word)
{
    while (*word && (*word < '0' || *word > '9'))
        ++word;
    int64_t n = 0;
    // The remainder is taken at each digit, so the next n * 10 + 9 fits with ease; 2147483650
    // comes out as 2. "21th" gives 21, as the run ends at the t.
    for (; *word >= '0' && *word <= '9'; ++word)
        n = (n * 10 + (*word - '0')) % 0x80000000LL;
    return n;
}

// Keeps the low 32 bits of a key that is too large: 3000000000 becomes -1294967296. parse()
// computes in 64 bits and narrows only here.
int32_t keyValue(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

} // namespace

// Kinds 12, 18, 23, 28 and 47, which are parents of other index roots in the table, are left out
// while the kinds below them count; 6 and 35 are left out as well. A new index kind needs an entry
// here besides its row in kKinds.
bool CategoryKind::isIndexKind(int kind)
{
    return (kind >= 7 && kind <= 11) || (kind >= 13 && kind <= 17) || (kind >= 19 && kind <= 22)
        || (kind >= 24 && kind <= 27) || (kind >= 29 && kind <= 34) || (kind >= 36 && kind <= 40)
        || kind == 48 || kind == 49;
}

int CategoryKind::parentKind(int kind)
{
    return validKind(kind) ? kKinds[kind].parent : 0;
}

const char* CategoryKind::title(int kind)
{
    return validKind(kind) ? kKinds[kind].title : "";
}

const char* CategoryKind::description(int kind)
{
    return validKind(kind) ? kKinds[kind].description : "";
}

// Null is possible inside the range too, for kind 41, so a caller must test the result even for a
// valid number.
const char* indexKindName(int kind, int versionNumber)
{
    if (kind < 1 || kind >= CategoryKind::kCount)
        return nullptr;
    switch (kind) {
    case CategoryKind::kRoot:
        return versionNumber != 0 ? "My Categories" : "Categories";
    case CategoryKind::kBookmarks:
    case CategoryKind::kBookmarkIndex:
        return versionNumber != 0 ? "Web Favorites" : "Bookmarks";
    default:
        return kKinds[kind].name;
    }
}

// The lowest kind wins when several share a text: "year" gives 19, not 24 or 29, and "Screen
// Dumps" gives 5, not 34. The version must be the one the text was made with: "My Categories" is
// not found with version 0. Row 0 has no name, so a result of 0 means that nothing matched.
int indexKindFromName(const char* text, int versionNumber)
{
    if (!text)
        return 0;
    for (int kind = 0; kind < CategoryKind::kCount; ++kind) {
        const char* name = indexKindName(kind, versionNumber);
        if (name && std::strcmp(name, text) == 0)
            return kind;
    }
    return 0;
}

// format() writes these spellings into category texts, so changing one changes the text made from
// the same key.
const char* categoryMonthName(int month)
{
    static constexpr const char* kNames[12] = { "January", "Febuary", "March", "April", "May", "June", "July",
        "August", "September", "October", "November", "December" };
    return month >= 1 && month <= 12 ? kNames[month - 1] : "";
}

DateCategoryKey DateCategoryKey::fromTime(int kind, std::time_t seconds)
{
    DateCategoryKey key;
    key.kind = kind;
    // localtime_r fills this call's own tm, so threads share no buffer. When it fails, the key
    // keeps the wanted kind with value 0.
    std::tm tm {};
    if (!localtime_r(&seconds, &tm))
        return key;
    // tm counts years from 1900 and months from 0.
    const int32_t year = tm.tm_year + 1900;
    const int32_t month = tm.tm_mon + 1;
    switch (kind) {
    case kYear:
        key.value = year;
        break;
    case kMonth:
        key.value = year * 100 + month;
        break;
    case kWeek:
        // Weeks are blocks of seven days from 1 January, whatever weekday that is. 21 March 2000
        // has tm_yday 80, and 80 / 7 = 11 gives 200011; the last day of a year, 364 or 365, falls
        // in week 52.
        key.value = year * 100 + tm.tm_yday / 7;
        break;
    case kDay:
        // 21 March 2000 gives 20000000 + 300 + 21 = 20000321. With the year in front, day keys
        // compare in date order.
        key.value = year * 10000 + month * 100 + tm.tm_mday;
        break;
    default:
        break;
    }
    return key;
}

std::string DateCategoryKey::format() const
{
    char text[64];
    switch (kind) {
    case kYear:
        std::snprintf(text, sizeof text, "%d", value);
        break;
    case kMonth:
        std::snprintf(text, sizeof text, "%s, %d", categoryMonthName(value % 100), value / 100);
        break;
    case kWeek:
        std::snprintf(text, sizeof text, "Week %d, %d", value % 100, value / 100);
        break;
    case kDay: {
        // Just the days 1, 2 and 3 have endings of their own, so 21 is written "21th". parse()
        // takes only the digits of this word, so the ending does not matter there.
        const int day = value % 100;
        const char* suffix = day == 1 ? "st" : day == 2 ? "nd" : day == 3 ? "rd" : "th";
        // For 20000321 the month is 200003 % 100 = 3 and the year 2000. The day has two digits, so
        // the first of March starts with "01st".
        std::snprintf(text, sizeof text, "%02d%s %s, %d", day, suffix, categoryMonthName(value / 100 % 100),
            value / 10000);
        break;
    }
    default:
        return "???";
    }
    return text;
}

DateCategoryKey DateCategoryKey::parse(const char* text)
{
    DateCategoryKey key;
    key.kind = -1;
    if (!text)
        return key;
    // strtok_r writes into the text it splits, so it works on a copy, which snprintf cuts to 50
    // characters.
    char copy[51];
    std::snprintf(copy, sizeof copy, "%s", text);
    const char* words[10];
    int count = 0;
    char* save = nullptr;
    for (char* w = strtok_r(copy, " ,\t\r\n\f\b", &save); w && count < 10;
         w = strtok_r(nullptr, " ,\t\r\n\f\b", &save))
        words[count++] = w;
    // Apart from the test for "Week", the word count alone decides the kind: any single word is a
    // year, with value 0 if it has no digit. Commas separate words, so "March, 2000" counts as
    // two.
    switch (count) {
    case 1:
        key.kind = kYear;
        key.value = keyValue(wordNumber(words[0]));
        break;
    case 2:
        key.kind = kMonth;
        key.value = keyValue(wordNumber(words[1]) * 100 + DateTime::MonthFromName(words[0]));
        break;
    case 3:
        // Weeks and days both have three words; the exact first word "Week" tells them apart.
        // "Week 11, 2000" gives 2000 * 100 + 11 = 200011.
        if (std::strcmp(words[0], "Week") == 0) {
            key.kind = kWeek;
            key.value = keyValue(wordNumber(words[2]) * 100 + wordNumber(words[1]));
        } else {
            key.kind = kDay;
            // "21th March, 2000" gives (2000 * 100 + 3) * 100 + 21 = 20000321, the value
            // fromTime() makes for that day.
            key.value = keyValue((wordNumber(words[2]) * 100 + DateTime::MonthFromName(words[1])) * 100
                + wordNumber(words[0]));
        }
        break;
    default:
        break;
    }
    return key;
}

} // namespace quarn
