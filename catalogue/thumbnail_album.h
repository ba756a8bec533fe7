// The HTML thumbnail album: from a list of catalogued pictures, one or more HTML pages holding a
// table of thumbnails, each linked to a copy of the full picture, with previous and next links
// between the pages. The dialog "Thumbnail page creation" gathers the options; its settings
// persist in the profile (AlbumSettings).
//
// Pages are numbered from 1: a single page is "<name>.htm", more pages are "<name>1.htm",
// "<name>2.htm" ..., and the links between them name the same files. Texts on the pages (the
// title, file names) are HTML-escaped, with every character past ASCII written as a character
// reference, so the pages read right under the character set they declare. The copied pictures
// and thumbnails get plain names made from the files' names, kept inside the output folder and
// numbered when a name is taken; links to them are percent-encoded.
//
// Pictures: the catalogue cannot decode or encode pictures; the caller hands an AlbumPictures,
// filled by the picture code, that writes the scaled copies and the thumbnails.
//
// Threads: write() may run on a worker thread (the status callback is then called there and may
// stop it); the files' volume must outlive the call.
#pragma once

#include "catalogue/file_item.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class Profile;

// The album settings, profile section "Settings".
struct AlbumSettings {
    static constexpr const char* kRowsKey = "wcdRows";
    static constexpr const char* kColsKey = "wcdCols";
    static constexpr const char* kTextColourKey = "wcdTextColour";
    static constexpr const char* kBackgroundKey = "wcdBackground";
    static constexpr const char* kBackgroundImageKey = "wcdBackgroundImage";
    static constexpr const char* kDirectoryKey = "wcdDirectory";
    static constexpr const char* kPageNameKey = "wcdPageName";
    static constexpr const char* kTitleKey = "wcdTitle";
    static constexpr const char* kDefault = "Default";

    int rows = 4;
    int cols = 4;
    std::string textColour = kDefault;
    std::string background = kDefault;
    std::string backgroundImage = kDefault;
    std::string directory; // default: the program's current folder
    std::string pageName = "page";
    std::string title = "Title";

    void load(const Profile& profile);
    bool save(Profile& profile) const;

    // The colour a setting names: "#rrggbb" or one of the sixteen basic colour names of HTML
    // (case ignored) as 0xRRGGBB; none for "Default" and anything else.
    static std::optional<uint32_t> colourValue(const std::string& text);
    // The colour names a colour combo box offers, "Default" first.
    static const std::vector<std::string>& colourNames();
};

// What the album needs of the picture code.
class AlbumPictures {
public:
    virtual ~AlbumPictures() = default;
    // Writes the file's picture as a JPEG file fitted within maxWidth x maxHeight (proportions
    // kept); false when the picture cannot be read or written.
    virtual bool writePicture(FileItem& file, const std::string& path, int maxWidth, int maxHeight) = 0;
    // Writes a thumbnail of the file's picture fitted within width x height as a JPEG file and
    // gives its size; false when the picture cannot be read or written.
    virtual bool writeThumbnail(
        FileItem& file, const std::string& path, int width, int height, int& outWidth, int& outHeight)
        = 0;
};

struct AlbumOptions {
    AlbumSettings settings;
    // Copies: the original file's bytes, or a JPEG fitted within imageWidth x imageHeight.
    bool originalSize = true;
    int imageWidth = 640;
    int imageHeight = 480;
    int thumbWidth = 100;
    int thumbHeight = 100;
    // With it, the pictures of each page go into a sub-folder of their own: the start text
    // followed by the page number.
    bool subfolderPerPage = false;
    std::string subfolderStart = "page";
};

struct AlbumResult {
    bool written = false; // every page was written
    bool cancelled = false;
    int pages = 0;
    int pictures = 0; // cells written
    int skipped = 0; // pictures that could not be read
    int notPictures = 0; // files of the selection that are no pictures (left out)
    std::string firstPage; // the first page's path
    std::string error; // "Output directory does not exist" and the like
};

// Status texts as the dialog shows them; false stops the album.
using AlbumStatus = std::function<bool(const std::string& status)>;

class ThumbnailAlbum {
public:
    // Images per page when the row count is 0: everything on one page.
    static constexpr int kOnePage = 9999999;
    static constexpr const char* kMissingDirectory = "Output directory does not exist";
    static constexpr const char* kThumbnailPrefix = "tn_";

    // The page file of a page (1 ..) of an album of pageCount pages.
    static std::string pageFileName(const std::string& pageName, int page, int pageCount);

    // Only the pictures among the files take cells.
    static AlbumResult write(const std::vector<FileItem>& files, const AlbumOptions& options,
        AlbumPictures& pictures, const AlbumStatus& status);
};

} // namespace quarn
