// CategoryFolders: the category manager's folders: the directory table of the folders files lie
// in (each folder with a category below its parent's, the top ones below "Directories"), the
// folder each file is entered under and counted in, and whether a file lies in a folder
// category.
//
// Ownership: a part of its CATMAN, made and destroyed with it and handed out by reference
// (manager.folders()); it works over the manager's directory table and counts and must not
// outlive it.
//
// Threads: every call takes the manager's lock, as the manager's own calls do.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

class CATMAN;
class FileRecord;

class CategoryFolders {
public:
    explicit CategoryFolders(CATMAN& manager)
        : manager_(manager)
    { }
    CategoryFolders(const CategoryFolders&) = delete;
    CategoryFolders& operator=(const CategoryFolders&) = delete;

    // Enters a folder path (and each folder above it) in the directory table; a folder entering
    // it gets a category below its parent's (the top one below "Directories"). Returns the
    // folder's category id, -1 when none could be had.
    int addDirectory(const char* path);
    // Takes a folder path out again; a folder no longer entered loses its category.
    bool removeDirectory(const char* path);
    // The category of an entered folder, -1 when none.
    int directoryCategory(const char* path) const;
    // Enters the folder a file lies in (linked files: their place on disk; stored files: the
    // folder they came from) and counts the file in its category; a file entered under another
    // folder before leaves that one first. Entering the same file twice changes nothing.
    // Returns the folder's category id, -1 when none.
    int enterFileDirectory(FileRecord& record);
    // The file leaves the folder it was entered under (the folder's category goes with the
    // last file of it and of every folder below).
    void leaveFileDirectory(FileRecord& record);
    // Whether the file lies in the folder of a folder category (or, orBelow, below it).
    bool fileInFolder(int categoryId, FileRecord& record, bool orBelow);
    // Takes one entry of a folder element and every element above it out of the table.
    void releaseFolder(int element);
    // Deletes every category below "Directories" (not itself) that no directory stands for.
    void checkDirectoryCats();

private:
    // The folder of a file's stored path (its text before the last separator) into `folder`,
    // read in place; false when the file has no stored path.
    bool storedFolder(FileRecord& record, std::string& folder);
    // Enters a folder path in the directory table as addDirectory does and returns the element
    // of its last folder (-1 when none was entered); `category` receives the folder's category
    // (-1 when none). Entering the folder entered last costs no lookup.
    int enterFolder(std::string_view folder, int& category);

    CATMAN& manager_;
};

} // namespace quarn
