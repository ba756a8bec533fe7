// Category kinds: every category of a volume is of one kind, 1 to 49. A few kinds have a fixed
// root category that the category manager keeps (the root of all categories, "Uncategorized",
// the bookmark root, "Directories", "Index" and the roots of the index kinds below it, ...);
// the index kinds group the catalogued files automatically by one attribute each.
//
// This header holds the fixed facts of each kind (the text of its root category, the title and
// description that the category properties show, the kind under whose root its own root is
// made) and the date keys of the date index kinds. Everything here is stateless; any thread
// may call. Texts returned are static.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace quarn {

struct CategoryKind {
    static constexpr int kCount = 50; // kinds 0 to 49; 0 is no kind

    static constexpr int kRoot = 1;
    static constexpr int kUncategorised = 2;
    static constexpr int kBookmarks = 3;
    static constexpr int kDirectories = 4;
    static constexpr int kScreenDumps = 5;
    static constexpr int kIndex = 6;
    static constexpr int kLetter = 7;
    static constexpr int kFileType = 8;
    static constexpr int kTypeGroup = 9;
    static constexpr int kFileCount = 10;
    static constexpr int kSequence = 11;
    static constexpr int kSizes = 12;
    static constexpr int kPixelWidth = 13;
    static constexpr int kPixelHeight = 14;
    static constexpr int kPixelArea = 15;
    static constexpr int kPixelDepth = 16;
    static constexpr int kFileSize = 17;
    static constexpr int kCreateDate = 18; // parent of 19 to 22: year, month, week, day
    static constexpr int kImportDate = 23; // parent of 24 to 27
    static constexpr int kModifyDate = 28; // parent of 29 to 32
    static constexpr int kBookmarkIndex = 33;
    static constexpr int kScreenDumpIndex = 34;
    static constexpr int kSource = 35;
    static constexpr int kAuthor = 36;
    static constexpr int kDevice = 37;
    static constexpr int kDisk = 38;
    static constexpr int kHost = 39;
    static constexpr int kGroup = 40;
    static constexpr int kDownloads = 42;
    static constexpr int kWelcome = 43;
    static constexpr int kDisplay = 44;
    static constexpr int kNew = 45;
    static constexpr int kUser = 46; // "Subject": the user's own categories
    static constexpr int kSeries = 47;
    static constexpr int kNameSeries = 48;
    static constexpr int kTitleSeries = 49;

    // True for the kinds whose categories are entered in the manager's kind map with a key
    // computed from their name: 7 to 11, 13 to 17, 19 to 22, 24 to 27, 29 to 34, 36 to 40, 48
    // and 49.
    static bool isIndexKind(int kind);
    // The kind under whose root this kind's root is made (1 for "Uncategorized", 6 for "First
    // Letter", 12 for "Pixel Width", ...); 0 for a kind whose root is made at the top level.
    static int parentKind(int kind);
    // The title and description shown for a category of the kind; "" outside 1..49 and for 41.
    static const char* title(int kind);
    static const char* description(int kind);
};

// The text of a kind's root category ("Index", "First Letter", "year" ...). Kinds 1, 3 and 33
// depend on the volume's version number (header major × 100 + minor): "My Categories" and
// "Web Favorites" when it is not 0, else "Categories" and "Bookmarks". Null outside 1..49 and
// for kind 41.
const char* indexKindName(int kind, int versionNumber);
// The first kind 0..49 whose root text equals the text exactly; 0 when none (or a null text).
int indexKindFromName(const char* text, int versionNumber);

// The key of a date index category: a granularity and a value computed in local time.
//   year  yyyy           month  yyyy × 100 + month
//   week  yyyy × 100 + (day of the year counted from 0) / 7, so weeks run 0 to 52
//   day   yyyy × 10000 + month × 100 + day of the month
struct DateCategoryKey {
    static constexpr int kYear = 0;
    static constexpr int kMonth = 1;
    static constexpr int kWeek = 2;
    static constexpr int kDay = 3;

    int kind = kYear;
    int32_t value = 0;

    // The key of a time (seconds since 1970) in the process's local time zone; value 0 when the
    // time cannot be converted.
    static DateCategoryKey fromTime(int kind, std::time_t seconds);
    // The category text: "2000", "March, 2000", "Week 11, 2000", "21th March, 2000"; "???" for
    // a kind outside 0..3. Months are named as the catalogue has always named them ("Febuary").
    std::string format() const;
    // Reads a category text back: one word is a year, two a month ("March, 2000"), three a week
    // ("Week 11, 2000") or a day ("21th March, 2000"). At most 50 characters and 10 words are
    // looked at; a word's number is its first run of digits. The kind follows the word count.
    static DateCategoryKey parse(const char* text);
};

// The catalogue's month names, 1 to 12; "" outside.
const char* categoryMonthName(int month);

} // namespace quarn
