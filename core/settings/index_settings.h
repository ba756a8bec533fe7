// The two program-wide records that steer the category manager's automatic categories, kept in the
// profile section "VolSettings": `IndexSettings` (which index kinds are built, their bin widths and
// the series minimums) and `AutoCatSettings` (path, sequence and alias categories). Each exists
// once from program start with its defaults; the program loads them at start and the option pages
// edit, save and re-apply them. The category manager never touches them: it reads copies of its
// own from the profile every time a volume is loaded (which may be on a worker: a repair).
//
// Damaged values: a switch reads as 1 whenever the stored number is not 0; a number outside the
// range its option page allows (only a damaged or hand-edited file holds one) is held at the
// nearest limit, so no bin width is ever 0 or negative.
//
// Threads: plain data without a lock. The instances returned by get() belong to the thread that
// first asks for them (the user-interface thread: the program loads them at start, the option
// pages change them); get() from any other thread stops the program where assertions are on
// (checked: OwnerThread, see platform/settings_record.h). A value copied from them is the copier's.
#pragma once

#include "platform/registry.h"

#include <cstdint>

namespace quarn {

struct IndexSettings {
    static constexpr const char* kSection = "VolSettings";

    // Switches, 0 or 1, in declared order.
    uint8_t letter = 1; // "IndexLetter": first-letter index (kind 7)
    uint8_t type = 1; // "IndexType": file-type index (kind 8)
    uint8_t fileGroup = 1; // "IndexFileGroup": type-group index (kind 9), also kinds 33 and 34
    uint8_t count = 1; // "IndexCount": file-count bins (kind 10)
    uint8_t sequence = 1; // "IndexSequence": sequence-number bins (kind 11)
    uint8_t author = 1; // "IndexAuthor": source by author (kind 36)
    uint8_t device = 1; // "IndexDevice": source by device (kind 37)
    uint8_t disk = 1; // "IndexDisk": source by disk (kind 38)
    uint8_t host = 1; // "IndexHost": source by host (kind 39)
    uint8_t group = 1; // "IndexGroup": source by news group (kind 40)
    uint8_t pixWidth = 1; // "IndexPixWidth": pixel-width bins (kind 13)
    uint8_t pixHeight = 1; // "IndexPixHeight": pixel-height bins (kind 14)
    uint8_t pixDepth = 1; // "IndexPixDepth": pixel-depth categories (kind 16)
    uint8_t pixArea = 1; // "IndexPixArea": pixel-area bins (kind 15)
    uint8_t fileSize = 1; // "IndexFileSize": file-size bins (kind 17)
    uint8_t createDate = 1; // "IndexCreateDate": kinds 18 to 22
    uint8_t importDate = 1; // "IndexImportDate": kinds 23 to 27
    uint8_t modifyDate = 1; // "IndexModifyDate": kinds 28 to 32
    uint8_t nameSeries = 1; // "IndexNameSeries": series from file names (kind 48)
    uint8_t titleSeries = 1; // "IndexTitleSeries": series from file titles (kind 49)
    // Numbers.
    int32_t binCount = 100; // "IndexBinCount": files per file-count bin, 10..1000000
    int32_t binSize = 50; // "IndexBinSize": KBytes per file-size bin, 10..1000
    int32_t binSequence = 100; // "IndexBinSequence": sequence numbers per bin, 10..1000000
    int32_t binPixWidth = 100; // "IndexBinPixWidth": pixels per bin, 10..1000000
    int32_t binPixHeight = 100; // "IndexBinPixHeight": pixels per bin, 10..1000000
    int32_t binPixArea = 50; // "IndexBinPixArea": KPixels per bin, 10..1000000
    int32_t nameSeriesMinFiles = 4; // "IndexNameSeriesMinFiles", 1..10000
    int32_t nameSeriesMinChars = 1; // "IndexNameSeriesMinChars", 1..100
    int32_t titleSeriesMinFiles = 4; // "IndexTitleSeriesMinFiles", 1..10000
    int32_t titleSeriesMinChars = 1; // "IndexTitleSeriesMinChars", 1..100

    // The program-wide record.
    static IndexSettings& get();

    // Reads every value from "VolSettings", each falling back to its default.
    void load(const Profile& profile = Profile::application());
    // Writes every value ("IndexPixArea" before "IndexPixDepth"); false when a write failed. The
    // store is not flushed: it reaches the file at the store's next flush.
    bool save(Profile& profile = Profile::application()) const;

    bool operator==(const IndexSettings&) const = default;
};

struct AutoCatSettings {
    static constexpr const char* kSection = "VolSettings";

    uint8_t path = 1; // "AutoCatPath": path categories under "Subject"
    uint8_t seq = 0; // "AutoCatSeq": sequence categories
    uint8_t alias = 1; // "AutoCatAlias": alias matching at all
    uint8_t aliasFileName = 1; // "AutoCatAliasFileName": match the file name
    uint8_t aliasDirName = 1; // "AutoCatAliasDirName": match the directory names
    int32_t dirPrefixIgn = 1; // "AutoCatDirPrefixIgn": leading levels never used, 0..20
    int32_t dirSuffixUse = 2; // "AutoCatDirSuffixUse": trailing levels used (0 = off), 0..20

    static AutoCatSettings& get();

    void load(const Profile& profile = Profile::application());
    bool save(Profile& profile = Profile::application()) const;

    bool operator==(const AutoCatSettings&) const = default;
};

} // namespace quarn
