// CategoryAutoFiling: the categories the category manager puts files into by themselves: the
// alias categories matched by a file's name, folder and source address, the path and sequence
// categories of an import, and the bookmark categories (domain and folder) of captured and
// imported bookmarks.
//
// Ownership: a part of its CATMAN, made and destroyed with it and handed out by reference
// (manager.filing()); it works over the manager's categories, counts and settings and must not
// outlive it.
//
// Threads: every call takes the manager's lock, as the manager's own calls do.
#pragma once

#include <string>

namespace quarn {

class CATMAN;
class FileRecord;
class ShortList;

class CategoryAutoFiling {
public:
    explicit CategoryAutoFiling(CATMAN& manager)
        : manager_(manager)
    { }
    CategoryAutoFiling(const CategoryAutoFiling&) = delete;
    CategoryAutoFiling& operator=(const CategoryAutoFiling&) = delete;

    // Puts the file into the categories whose aliases match the name of its file (without the
    // extension), the name of its folder and the folder of its source address.
    void autoCategorizeFile(FileRecord& record);
    // Path categories: the last folders of the path become nested categories under "Subject"
    // (while an import runs and the path option is on), then the sequence category.
    void addPathCategories(FileRecord& record, const char* path);
    // Sequence category: the file's name without its trailing number, under the parent.
    void addSequenceCategory(FileRecord& record, int parent);
    // Adds the category to the file's list and counts it; false when it was listed already,
    // the list is full or the id is not a category.
    bool putIntoCategory(FileRecord& record, int id);

    // Files a captured bookmark under "Domain" (under the bookmark root) and the category of
    // its source host's last part ("com", "org" ...; "other" when empty or numeric). The id.
    int bookmarkDomainCategory(FileRecord& record);
    // For an imported bookmark: the folder path's parts (split at "/" and "\", a first part
    // ending in ":" skipped, at most 80) become nested categories under the bookmark root and
    // the deepest is added to the list ("Unassigned" without a folder). Returns its id.
    int bookmarkFolderCategories(ShortList& list, const char* folderPath);

private:
    // The auto-category of a name (path and sequence categories), made under parent when the
    // name has none yet.
    int autoCategory(const std::string& name, int parent);
    void matchAliases(FileRecord& record, const std::string& text);
    std::string sourceAddress(FileRecord& record);

    CATMAN& manager_;
};

} // namespace quarn
