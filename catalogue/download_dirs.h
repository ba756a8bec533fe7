// DownloadDirs: where a downloaded, captured or dropped file goes on disk. One record per
// source kind (web, news, news cache, bookmarks, screen dumps, dropped files, the target
// folder of the download categories, exports) holds a base folder and the levels of
// subfolders below it: the source (a host, a news group, a category name), the file's type
// class, the date, the file's first letter and numbered folders of a limited number of files.
//
// Outside names are never trusted as paths: every component built from a host, a group, a
// category or a file name is reduced to a plain name (no "/" or "\", no control characters,
// never "." or ".."), a path given back to prepareTarget must lie inside the record's base
// folder, and a clash only ever deletes the existing file at a path inside that base. New
// files are created exclusively (never through an existing link); a file moved in by
// storeFile leaves its source only once a complete copy is on disk.
//
// The file clash action is the program-wide FileActionSettings::shared() value:
// 0 replace the existing file, 2 store under a new numbered name, anything else keep the
// existing file and store nothing.
//
// Profile keys: a record's values live in the section "Settings" under its prefix followed by
// "DownloadBase", "DownloadOrder", "DownloadDirs", "DownloadSuffix", "DownloadDateFmt" and
// "DownloadLimit".
//
// Threads: the shared records live until the process ends; every member may be called from
// any thread (each record guards its fields with its own mutex; paths are built from a copy).
#pragma once

#include "core/threads/thread_annotations.h"

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace quarn {

class Profile;

// A record's profile key: its prefix followed by the key name.
std::string joinProfileKey(std::string_view prefix, std::string_view key);

class DownloadDirs {
public:
    // Levels, in the order of the flag texts.
    static constexpr int kLevels = 5;
    static constexpr int kSourceLevel = 0;
    static constexpr int kDateLevel = 1;
    static constexpr int kNumberLevel = 2;
    static constexpr int kLetterLevel = 3;
    static constexpr int kClassLevel = 4;

    // Source kinds of the shared records.
    static constexpr int kWeb = 0;
    static constexpr int kNews = 1;
    static constexpr int kNewsCache = 2;
    static constexpr int kBookmarks = 3;
    static constexpr int kScreendumps = 4;
    static constexpr int kDragDrop = 5;
    static constexpr int kTarget = 6;
    static constexpr int kExport = 7;
    static constexpr int kKinds = 8;

    static constexpr std::size_t kMaxBase = 512;
    static constexpr std::size_t kMaxSuffix = 128;
    // Longest suffix used at the letter level, and longest source folder name.
    static constexpr std::size_t kMaxLetterSuffix = 48;
    static constexpr std::size_t kMaxSourceName = 120;
    // Longest file name made (room is left for a counter of up to four digits).
    static constexpr std::size_t kMaxFileName = 250;
    // Counters tried by makeUniqueName: 2 .. kMaxUniqueCounter.
    static constexpr int kMaxUniqueCounter = 9999;

    static constexpr const char* kSection = "Settings";
    // The one download folder below the program's data folder: the download sources' root, and
    // the folder the news and the site scanner download into.
    static constexpr const char* kRootFolderName = "Downloads";

    // A fresh record: every separator on, only the source level used, 500 files per
    // numbered folder, date form 1, no suffix, the base downloadRoot().
    DownloadDirs();
    DownloadDirs(const DownloadDirs& other);
    DownloadDirs& operator=(const DownloadDirs& other);

    // The shared record of a kind. A kind below 0 throws ArrayIndexError; a kind past the
    // last gives null. Before loadAll the records hold their initial bases
    // (downloadRoot() followed by "/Web", "/News", "/Cache", "/Bookmarks", "/Screendumps",
    // "/DragDrop", "/Target", "/Export").
    static DownloadDirs* get(int kind);
    // The profile prefix of a kind ("Web", "News", "NewsCache", "Bookmarks", "Screendumps",
    // "DragDrop", "Target", "Export"); null outside 0..7.
    static const char* kindPrefix(int kind);
    // Loads every shared record from the profile under its kind's prefix.
    static void loadAll(const Profile& profile);
    // The folder under which downloads go by default: $XDG_DATA_HOME/quarn/Downloads (or
    // ~/.local/share/quarn/Downloads).
    static std::string downloadRoot();

    // Reads the record's values under the prefix; missing values take the prefix's defaults.
    void load(const Profile& profile, std::string_view prefix);
    // Writes all six values; false when the store refused one.
    bool save(Profile& profile, std::string_view prefix) const;

    // Sets whether a level ends in a folder separator and whether it is used. Levels
    // outside 0..4 are ignored.
    void setKindFlags(int level, bool separator, bool used);
    // The separator flag of a level (false outside 0..4).
    bool kindFlag1(int level) const;
    // Whether the level is used (false outside 0..4).
    bool kindFlag2(int level) const;
    // 1 keeps month and year of the date folder, 2 only the year, anything else the whole date.
    void setDateFormat(int form);
    int dateFormat() const;
    // Null gives empty; cut to 128 bytes.
    void setSuffix(const char* suffix);
    std::string suffix() const;
    // Null gives empty; cut to 512 bytes; closing "/" removed.
    void setBase(const char* base);
    std::string base() const;
    void setFileLimit(int limit);
    int fileLimit() const;

    // The full path at which a file of that name from that source goes: the base folder,
    // then the used levels in the order source, class, date, letter, number (each followed
    // by "/" when its separator flag is on, joined by "-" otherwise), then the file name.
    // False (out emptied) when the base is empty, the name is empty, or the path would be
    // too long. The numbered level looks at the folders on disk; nothing is created.
    bool targetFolder(const char* source, const char* fileName, std::string& out) const;
    // The same at a given time (the date level's date).
    bool targetFolderAt(const char* source, const char* fileName, std::time_t when, std::string& out) const;

    // Creates the folders of a path inside the base folder and creates the file with the
    // fopen mode ("w", "wb", "w+b", "a", "ab", "a+b"; "w+b" by default), applying the clash
    // action when the file exists; path receives the final name. Null when the path lies
    // outside the base, the mode is not a writing one, the clash action keeps the existing
    // file, or the file cannot be made. The caller closes the stream (fclose).
    std::FILE* prepareTarget(std::string& path, const char* mode = "w+b") const;
    // targetFolder followed by prepareTarget; outName receives the last component of the
    // final path (empty on failure).
    std::FILE* uniqueTarget(
        const char* source, const char* fileName, std::string& outName, const char* mode = "w+b") const;
    // Moves a regular file to the target path of its name, applying the clash action. The
    // move never replaces a file; when the file cannot simply be renamed there (another file
    // system, say) it is copied, and the source is deleted only after the whole copy is
    // written and synced with the source's size. A file already at its target counts as
    // stored. True with newPath set to the file's new path; false (source left alone,
    // newPath empty) otherwise.
    bool storeFile(const char* source, const char* filePath, std::string& newPath) const;

    // Puts the first counter from 2 to 9999 that gives a name not in use before the
    // extension of the path's last component (at its end when it has none). False when
    // every counter is taken.
    static bool makeUniqueName(std::string& path);
    // The text reduced to one plain path component: "/", "\" and control characters become
    // "_", "." becomes "_" and ".." becomes "__", cut to maxBytes (at a character boundary).
    // An empty text stays empty.
    static std::string plainName(std::string_view text, std::size_t maxBytes = 255);
    // plainName for a file name: cut to kMaxFileName keeping a short extension.
    static std::string plainFileName(std::string_view text);
    // True when the path is the base folder followed by one or more components, none of
    // them empty, "." or "..".
    static bool liesInside(std::string_view base, std::string_view path);

private:
    struct Fields {
        bool separators[kLevels] = { true, true, true, true, true };
        bool used[kLevels] = { true, false, false, false, false };
        int fileLimit = 500;
        std::string suffix;
        std::string base;
        int dateFormat = 1;
    };

    Fields snapshot() const;

    mutable Mutex mutex_;
    Fields fields_ GUARDED_BY(mutex_);
};

} // namespace quarn
