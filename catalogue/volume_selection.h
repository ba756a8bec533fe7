// VolumeSelection: the volume's current selection and the walk through it: the marked categories,
// the name patterns and their fields, the mode, the query made from them, the files handed out
// while walking (the current one and the first 20 visited) and the category id list filled on
// demand.
//
// Ownership: a part of its Volume, made and destroyed with it and handed out by reference
// (volume.selection()); it must not outlive the volume. The FileItems it hands out refer to the
// volume.
//
// Threads: every call takes the volume lock (recursive), as the volume's own calls do.
#pragma once

#include "catalogue/id_set.h"

#include <memory>
#include <string>
#include <vector>

namespace quarn {

class CategoryIdList;
class FileItem;
class SelectionQuery;
class Volume;

class VolumeSelection {
public:
    static constexpr int kVisitedLimit = 20;
    static constexpr int kDefaultSelectionMode = 3;

    explicit VolumeSelection(Volume& volume);
    ~VolumeSelection();
    VolumeSelection(const VolumeSelection&) = delete;
    VolumeSelection& operator=(const VolumeSelection&) = delete;

    // The categories of the current selection.
    void markCategory(int id);
    IdSet& markedCategories() { return marked_; }
    // A non-empty text replaces the name patterns ("|"-separated) and their fields; null or
    // empty clears both.
    void setSelectionPatterns(const char* text, int fields);
    std::string selectionPatterns() const;
    int selectionPatternFields() const;
    void setSelectionMode(int mode);
    int selectionMode() const;
    // Empties the marked set and the patterns and forgets the visited files.
    void resetSelection();
    // The query over the current selection, made on demand (standing on its first match).
    SelectionQuery* selectionQuery();
    // Walks the selection: the first call (or one with restart) starts over with the current
    // marked categories, patterns and mode; later calls step on. The current file, null at
    // the end; the first 20 handed out are kept as visited files. The pointer stays valid
    // until the next call or the next change of the volume's files.
    FileItem* nextSelectedFile(bool restart);
    // The same walk, up to `max` files at a time: each match appended to `out` as a handle made
    // in place, all under one hold of the lock; the number appended (0 once the walk is over).
    // The last one appended becomes the current file.
    int nextSelectedFiles(std::vector<FileItem>& out, int max, bool restart);
    // The names other parts of the program use for the selection walk: marking a category for
    // the next query, and walking it (restart 1 starts over, 0 steps on).
    void unselectCategory(int id) { markCategory(id); }
    FileItem* createFileQuery(int restart) { return nextSelectedFile(restart != 0); }
    // Files handed out while walking the selection (at most 20 kept).
    int visitedCount() const;
    FileItem visitedAt(int i) const;
    // Fills the category id list on demand (all categories, or those under the root); its count.
    int categoryIdList(bool all);
    CategoryIdList* categoryIds() { return categoryIds_.get(); }

    // Drops the visited and current copies of a file that leaves the volume (the file's own
    // handle, `caller`, is emptied by the file itself). Called with the volume lock held.
    void forgetFile(int fileId, const FileItem* caller);
    // The category id list is filled afresh on its next use (the categories changed).
    void dropCategoryIds();
    // The query is made afresh on the next walk (the category manager changed).
    void dropQuery();
    // Forgets everything that points into the volume's tables (before they are read again).
    void dropFiles();

private:
    void makeSelectionQuery();

    Volume& volume_;
    std::unique_ptr<CategoryIdList> categoryIds_;
    IdSet marked_;
    std::string patternText_;
    bool hasPatterns_ = false;
    int patternFields_ = 0;
    int selectionMode_ = kDefaultSelectionMode;
    std::unique_ptr<SelectionQuery> query_;
    std::unique_ptr<FileItem> current_;
    std::vector<FileItem> visited_;
    int visitedLimit_ = kVisitedLimit;
};

} // namespace quarn
