// VolumeCategories: what the open volume needs of its category manager. The volume files a new
// file under the selected, alias, path and index categories, keeps the per-category file counts
// in step whenever a file's category list changes, and looks up the fixed categories (the
// "Not Categorised" and download categories) through this interface.
//
// The volume owns its manager: it asks createCategoryManager (volume_category_manager.cpp) for
// one each time it loads, and destroys it when it is unloaded or destroyed. Without a manager
// the volume still keeps every file's category list and makes categories by name in the
// store's category table; it only keeps no counts and makes no automatic categories.
//
// Threads: the volume makes its calls with its lock held, but no call needs that: the manager
// (catman.h) takes the volume lock and then its own on every call itself (its state is GUARDED_BY
// its lock, which clang proves). The walk makeSelectionQuery hands back is used under the volume
// lock (a FileQuery asserts it).
#pragma once

#include "core/store/short_list.h"

#include <chrono>
#include <memory>

namespace quarn {

class FileItem;
class FileRecord;
class IdSet;
class Volume;

// A walk over the files of a category selection in storage order: the volume keeps one for
// its selection (VolumeSelection::nextSelectedFile). Made standing on the first match.
class SelectionQuery {
public:
    virtual ~SelectionQuery() = default;
    // Back to the start, then onto the first match.
    virtual void rewind() = 0;
    // Onto the next match; false at the end.
    virtual bool next() = 0;
    // The current match; null at the end.
    virtual FileRecord* record() const = 0;
};

class VolumeCategories {
public:
    // Kinds of the fixed categories the volume looks up.
    static constexpr int kRootKind = 1;
    static constexpr int kNotCategorisedKind = 2;
    static constexpr int kDownloadsKind = 42;

    virtual ~VolumeCategories() = default;

    // The id of the root category of a kind (0..49); -1 when it has none.
    virtual int kindRoot(int kind) = 0;
    // The id of the category of that name under the parent (-1 top level), made when missing;
    // -1 when refused.
    virtual int findOrAddCategory(const char* name, int parent) = 0;
    // The root category of some kind: never erased by the volume.
    virtual bool isKindRoot(int id) = 0;
    // The volume erased a category with its subtree (records, aliases, file links): the
    // manager forgets what it kept about them.
    virtual void categoryErased(int id) = 0;
    // A file's category list changed from `before` to `after`: ids only in before lose one
    // file, ids only in after gain one.
    virtual void applyCategoryDiff(const ShortList& before, const ShortList& after) = 0;
    // A new file: the categories whose alias patterns match its name, folder or address.
    virtual void autoCategorizeFile(FileItem& file) = 0;
    // A new file from disk: the folder-path and sequence categories of its path.
    virtual void addPathCategories(FileItem& file, const char* path) = 0;
    // The automatic index categories of a file (letter, type, size, dates ...), and dropping
    // it from them before it is filled anew.
    virtual void addIndexCategories(FileItem& file) = 0;
    virtual void removeIndexCategories(FileItem& file) = 0;
    // The automatic category options of a source add: selector 0 the folder-suffix setting,
    // selector 1 the sequence flag; sets the value and answers the old one (other selectors
    // change nothing and answer 0).
    virtual int exchangeSourceOption(int selector, int value) = 0;
    // The query over a selection: the marked categories in a match mode (1 any, 2 all,
    // 3 exactly) and "|"-separated name patterns on the given fields. Null leaves the volume
    // to its own plain walk.
    virtual std::unique_ptr<SelectionQuery> makeSelectionQuery(
        const IdSet& marked, int mode, const char* patterns, int fields)
        = 0;
    // Category files: 1 (import) or 0 (export) on success, -1 when the file cannot be opened.
    virtual int importCategoryFile(const char* path) = 0;
    virtual int exportCategoryFile(const char* path) = 0;
    // Work the manager leaves for later after a load (the scan of the files): whether some is
    // left, and taking it on for about the given time (true once none is left). A manager that
    // leaves nothing for later answers false and true.
    virtual bool scanPending() const { return false; }
    virtual bool scanFor(std::chrono::microseconds) { return true; }
};

// The category manager the volume uses, made at each load (volume_category_manager.cpp); null
// when the volume works without one.
std::unique_ptr<VolumeCategories> createCategoryManager(Volume& volume);

} // namespace quarn
