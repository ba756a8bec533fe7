// The volume's bookmarks (entries of the bookmark category tree that have a source address)
// written out for web browsers: as a favourites folder (one ".url" file per bookmark, one
// sub-folder per bookmark category) and as a Netscape bookmark file. Also where those live:
// the favourites folder setting and the registry values through which a Netscape profile and
// the sibling product's thumbnail folder are found.
//
// Names of the files written come from bookmark and category names (outside text): each is
// made one plain name and kept inside the chosen folder, with a counter added when the name is
// taken by another file. Only a shortcut that was saved counts as written.
//
// Progress and cancel: each export calls its progress callback after every bookmark; a false
// answer stops it. A stopped Netscape export writes nothing (the file is replaced whole or not
// at all); a stopped favourites export keeps the shortcuts already written.
//
// Threads: the exports take the volume lock for each step and may run on a worker thread; the
// volume must outlive the call.
#pragma once

#include <functional>
#include <string>

namespace quarn {

class FileItem;
class Profile;
class Registry;
class Volume;

// Progress of an export: the bookmark's name, the number done and the total. False stops.
using ExportProgress = std::function<bool(const std::string& name, int done, int total)>;

// Writes what the favourites export adds beside a shortcut when pictures are asked for: the
// bookmark's thumbnail, width pixels wide, as a BMP file. Filled by the picture code.
using BookmarkThumbnailWriter = std::function<bool(FileItem& bookmark, const std::string& path, int width)>;

struct BookmarkExportResult {
    int written = 0; // links or shortcut files written
    int total = 0; // bookmarks found
    int failed = 0; // shortcuts that could not be saved
    bool opened = true; // false: the Netscape file could not be created
    bool cancelled = false;
    std::string path; // the file or folder written to
    std::string error;
};

// The result as the export dialogs show it.
std::string bookmarkExportMessage(const BookmarkExportResult& result);

struct FavouritesExportOptions {
    bool merge = false; // false: an existing folder is moved aside first
    bool withPictures = false;
    // Width of the thumbnails written with pictures.
    int thumbnailWidth = 128;
    BookmarkThumbnailWriter thumbnailWriter; // empty: no thumbnails
};

// Profile key ("Settings") of the favourites folder.
constexpr const char* kFavouritesFolderKey = "FavoritesFolder";

// The favourites folder: the setting, else $XDG_DATA_HOME/quarn/Favorites.
std::string favouritesFolder(const Profile& profile);
// The folder exists.
bool hasFavouritesFolder(const Profile& profile);
// The Netscape profile's folder (with a closing "/") when folderOnly, else the first of
// "bookmark.htm" and "bookmarks.htm" in it that exists; empty when the machine store names no
// profile or neither file exists.
std::string findNetscapeBookmarkFile(const Registry& machine, bool folderOnly);
// The sibling product's thumbnail folder, empty when it is not installed.
std::string siblingThumbnailFolder(const Registry& machine);

// Writes the bookmarks as a Netscape bookmark file. A path whose last six characters hold a
// "." and that is no folder is the file; any other path is a folder that gets "bookmark.htm".
BookmarkExportResult exportNetscapeBookmarks(
    Volume& volume, const std::string& path, const ExportProgress& progress);
// Writes one ".url" file per bookmark below folder. pictureFolder is where the pictures go with
// withPictures (empty: the export folder).
BookmarkExportResult exportFavourites(Volume& volume, const std::string& folder,
    const std::string& pictureFolder, const FavouritesExportOptions& options, const ExportProgress& progress);

} // namespace quarn
