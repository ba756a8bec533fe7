// CaptureStore: the one road by which captured screen dumps and bookmarks enter the open
// volume. A bookmark (a web address with a name, from a capture, a drop, the clipboard or an
// import) becomes a bookmark entry: filed under the bookmark root's "Domain" category of its
// host's top-level domain, with its host and name as its annotation, optionally with a picture
// of the window it was taken from. A screen dump becomes a screen-dump entry linked to the JPEG
// file written into the screen-dump download folder. The bookmark imports (Netscape bookmark
// files and favourites folders of ".url" files) add each link through addItem and file it in
// the bookmark category of its folder.
//
// Pictures: the catalogue cannot decode or encode pictures, so the caller hands a
// CapturePicture, filled by the picture code, that writes itself as a JPEG file and makes the
// entry's thumbnail from the picture in memory (in the same pass as the add).
//
// Files written: the pictures go below the bookmark and screen-dump download folders
// (DownloadDirs kinds 3 and 4) under names made from the host or the given name, reduced to
// plain names and made unique; nothing is ever written outside those folders.
//
// Threads: every operation takes the volume lock; an import may run on a worker thread and is
// stopped by its callback. The volume must outlive the call.
#pragma once

#include "catalogue/file_item.h"

#include <functional>
#include <string>
#include <string_view>

namespace quarn {

class Volume;

// A captured picture as the capture needs it. Implemented over the picture code.
class CapturePicture {
public:
    virtual ~CapturePicture() = default;
    // True when the picture has pixels.
    virtual bool hasPixels() const = 0;
    // Writes the picture as a JPEG file of that quality (1-100); true when the whole file was
    // written.
    virtual bool writeJpeg(const std::string& path, int quality) = 0;
    // Makes the entry's thumbnail from the picture (the volume's thumbnail size), stores it with
    // the entry's record and records the picture's size; true when stored.
    virtual bool storeThumbnail(FileItem& entry) = 0;
};

// What a capture keeps: the capture settings of the bookmark records.
struct CaptureOptions {
    bool storeThumb = true;
    bool storeImage = true;
    int imageQuality = 65;
};

// Each link an import added or met: the new entry's file name and the counts so far. False
// stops the import.
using ImportCallback = std::function<bool(const std::string& name, int done, int total)>;

struct ImportReport {
    bool opened = false; // the file or folder could be read
    bool cancelled = false; // the callback stopped the import
    int found = 0; // links (or shortcuts) met
    int added = 0; // new bookmark entries
    int skipped = 0; // links without an address, shortcuts without a URL or not readable
    std::string error; // why nothing could be read
};

class CaptureStore {
public:
    static constexpr const char* kScreenDumpFolder = "ScreenDumps";
    static constexpr const char* kScreenDumpName = "scrdump";
    static constexpr const char* kOtherDomain = "other";
    static constexpr const char* kUnknownLinkName = "Unknown";
    static constexpr const char* kPictureExtension = ".jpg";
    static constexpr int kNoBookmark = -1;

    // The bookmark picture path of an address: below the bookmark folders, the sub-folder of the
    // host's top-level domain ("other" without a "."), the host with every "." made "-", and
    // ".jpg"; made unique and its folders created. Empty when the address names no host or the
    // folder cannot be made. host and domain receive what was found.
    static std::string bookmarkPicturePath(std::string_view address, std::string* host, std::string* domain);
    // The screen-dump path of a name: below the screen-dump folders, "ScreenDumps", the name's
    // leading letters and digits ("scrdump" when none), ".jpg"; made unique, folders created.
    static std::string screenDumpPath(std::string_view name);
    // The host of an address ("user@" and ":port" removed, lower-cased); empty when none.
    static std::string hostOf(std::string_view address);

    // Adds the web address as a bookmark entry, or, when the volume holds a bookmark of exactly
    // that address, refreshes that entry's picture when a picture with pixels is given. added
    // (optional) tells whether a new entry was made. The new or refreshed entry; an empty
    // handle when nothing was added or refreshed.
    static FileItem addItem(Volume& volume, const char* name, std::string_view address,
        CapturePicture* picture, const CaptureOptions& options, bool* added = nullptr);
    // Writes the picture as a screen dump and adds it to the volume as a screen-dump entry with
    // its thumbnail. The new entry; an empty handle when nothing was added (the file, once
    // written, is kept).
    static FileItem addScreenDump(
        Volume& volume, const char* name, CapturePicture& picture, const CaptureOptions& options);
    // The id of the bookmark entry whose source address is exactly the address; kNoBookmark
    // when none.
    static int findBookmark(Volume& volume, std::string_view address);

    // Reads a Netscape bookmark file and adds its links, each filed in the bookmark category of
    // its folders ("Unassigned" without one); flushes the volume.
    static ImportReport importNetscapeBookmarks(
        const char* path, Volume& volume, const ImportCallback& callback);
    // Walks a folder tree of ".url" files and adds each shortcut, filed in the bookmark category
    // of its folder relative to the walked one; a shortcut's description and keywords join the
    // annotation, and a picture it names is loaded as the entry's data when it is a picture file
    // inside the walked folder. Flushes the volume.
    static ImportReport importFavorites(const char* folder, Volume& volume, const ImportCallback& callback);

    // The address's picture file a shortcut names, accepted only when it is a regular picture
    // file that lies inside the folder (links resolved); empty otherwise. An http or https
    // address is never a local file: it is not loaded.
    static std::string acceptedPicturePath(const std::string& folder, const std::string& imagePath);
};

} // namespace quarn
