// FileQuery: the one filter-and-cursor over the files of an open volume. Every list of files
// (the selection shown, an export, a slide show, a rescan) is made by constructing a query,
// optionally narrowing it by categories and name patterns, and stepping through it with next().
// It walks the volume's file table in storage order (record pages in chain order, then slots),
// checks each used record against its filter, and stands on the current match.
//
// Categories: the wanted categories are kept in two sets: user categories, checked against the
// file's own category list, and automatic ones (below "Index" or "Directories", and those two
// themselves), checked one by one through the category manager. The match mode says how: 1 any, 2 all, 3
// exactly (default); any other mode matches nothing. Wanting "Uncategorized" means: files without any
// category match as well.
//
// Patterns: a text of patterns separated by "|" (each trimmed, empty ones dropped); a file
// matches when one of them occurs (case ignored) in one of the chosen fields: 1 the file's name
// (its title, or the file name of its path with the extension), 2 the first text of its
// annotation (the title), 4 the second (the description). Inside a pattern "*" stands for any
// run of characters and "?" for any one character. In match mode 1 a keyword narrows the files of
// the wanted categories (with no category wanted it searches every file); in modes 2 and 3 the
// files must pass the category check and the keyword.
//
// Progress: with a message target set, the query posts (message, wParam, position) after every
// step-th file it looks at, 0 when it rewinds, and the final value when the walk ends.
//
// Ownership and threads: the query refers to the store and the category manager (may be null:
// automatic categories then match nothing), which must outlive it, and to the message target
// (which must outlive it too). It takes no lock: its user holds the volume lock around each call
// that walks or reads the volume (the constructors, rewind, next, setCategories, setSelection, item,
// fileId), and each of them asserts the hold; the steps of the walk REQUIRE it (clang proves it).
// The setters of the mode, patterns, flags and progress touch only the query itself.
// The record it stands on belongs to the file table and stays valid until the file is removed.
#pragma once

#include "catalogue/id_set.h"
#include "catalogue/volume_categories.h"
#include "core/store/short_list.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"
#include "platform/message_target.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class CATMAN;
class FileItem;
class FileRecord;
class TextTable;
class Volume;
class VolumeStore;

class FileQuery : public SelectionQuery {
public:
    // Match modes.
    static constexpr int kAny = 1;
    static constexpr int kAll = 2;
    static constexpr int kExactly = 3;
    // Flag bits.
    static constexpr uint32_t kCategoryFilter = 1;
    static constexpr uint32_t kPatternName = 2;
    static constexpr uint32_t kPatternFirstText = 4;
    static constexpr uint32_t kPatternSecondText = 8;
    // Pattern fields as callers give them.
    static constexpr int kFieldName = 1;
    static constexpr int kFieldFirstText = 2;
    static constexpr int kFieldSecondText = 4;

    // Every file of the volume; stands on the first. The volume's own category manager checks
    // the automatic categories.
    explicit FileQuery(Volume& volume);
    // The files of a selection of categories in a mode, without patterns; stands on the first.
    FileQuery(Volume& volume, const IdSet& selection, int mode);
    // The same over a store with a manager of its own choosing (none: automatic categories hold
    // no file).
    FileQuery(VolumeStore& volume, CATMAN* categories);
    FileQuery(VolumeStore& volume, CATMAN* categories, const IdSet& selection, int mode);
    ~FileQuery() override = default;
    FileQuery(const FileQuery&) = delete;
    FileQuery& operator=(const FileQuery&) = delete;

    // Progress messages to target (none: no messages); a step of 1 or less posts at every file.
    void setProgress(
        MessageTarget* target, uint32_t message, WParam wParam, int finalValue = 100, int step = 1);
    // Posts (message, wParam, position) when a target is set and the post is forced, the step
    // is 1 or less or the position is a multiple of the step.
    void reportProgress(int position, bool forced);

    // Back to the first file (progress 0 posted), then next().
    void rewind() override;
    // Moves to the next match; false (and no record) when the walk is over.
    bool next() override;

    void setCategoryMatch(int mode) { mode_ = mode; }
    int categoryMatch() const { return mode_; }
    // The wanted ids (split into user and automatic ones) and patterns; turns the category
    // filter on.
    void setCategories(const ShortList& wanted, const char* patterns, int fields);
    void setSelection(const IdSet& selection, const char* patterns, int fields);
    // With it set, a file in a category below a wanted category matches too: listed under a user
    // category below it, held by an index category below it, or lying in a folder below it.
    void setIncludeSubcategories(bool on) { includeSubcategories_ = on; }
    // With it set, a wanted folder category holds the files of the folders below it too, and
    // "Directories" every file that lies in a catalogued folder (user categories are left alone).
    void setIncludeSubfolders(bool on) { includeSubfolders_ = on; }
    // A null or empty text clears the patterns and their fields.
    void setPatterns(const char* text, int fields);
    void clearPatterns();

    // Whether the pattern occurs in the text ('*' any run, '?' any one character; case ignored).
    static bool patternOccursIn(std::string_view pattern, std::string_view text);

    // The current match, null when the walk is over.
    FileRecord* record() const override { return current_; }
    // The current match as a file handle (empty when the walk is over); bound to the volume when
    // the query was made over one.
    FileItem item() const;
    int fileId() const;
    // Used records looked at since the last rewind.
    int position() const { return position_; }
    uint32_t flags() const { return flags_; }
    const std::vector<std::string>& patterns() const { return patterns_; }
    const IdSet& userCategories() const { return user_; }
    const IdSet& automaticCategories() const { return automatic_; }
    bool matchesUncategorised() const { return uncategorised_; }

private:
    // A pattern as the walk compares it: folded to lower case once, as "*pattern*" when it
    // holds wildcards.
    struct Keyword {
        std::string folded;
        bool wildcards = false;
    };
    static bool keywordIn(const Keyword& keyword, std::string_view text);

    void fill(const uint16_t* ids, int count) REQUIRES(lock_);
    bool categoryCheck(FileRecord& record) REQUIRES(lock_);
    // Whether the file is held by the wanted automatic category (or, as asked, one below it).
    bool heldBy(int id, FileRecord& record) REQUIRES(lock_);
    bool patternCheck(FileRecord& record, int fields) REQUIRES(lock_);
    // The file name of a path text (folded when the volume keeps it; keywords match either).
    std::string_view fileNameOf(TextTable& paths, int pathIndex) REQUIRES(lock_);
    bool matches(FileRecord& record) REQUIRES(lock_);
    // Some category is wanted (the filter is on and names a category or "Uncategorized").
    bool wantsCategories() const;

    VolumeStore& volume_;
    // The volume lock (VolumeStore::lock()), which every walk of the query is made under.
    RecursiveLock& lock_;
    Volume* catalogue_ = nullptr;
    CATMAN* categories_;
    MessageTarget* target_ = nullptr;
    uint32_t message_ = 0;
    WParam wParam_ = 0;
    int finalValue_ = 100;
    int step_ = 1;
    IdSet user_;
    IdSet automatic_;
    uint32_t flags_ = 0;
    std::vector<std::string> patterns_;
    std::vector<Keyword> keywords_; // the patterns, one each
    int mode_ = kExactly;
    bool uncategorised_ = false;
    bool includeSubcategories_ = false;
    bool includeSubfolders_ = false;
    // The index categories below each wanted automatic category, found on first use.
    std::unordered_map<int, std::vector<int>> indexBelow_;
    int page_ = 0;
    int slot_ = 0;
    int position_ = 0;
    FileRecord* current_ = nullptr;
};

} // namespace quarn
