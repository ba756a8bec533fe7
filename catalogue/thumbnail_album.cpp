/*
 * Builds a set of HTML pages of linked thumbnails from a selection of files, and keeps the
 * settings for it in a profile. The album writer first drops files that are not images, works out
 * the page grid, and copies the background image if one is set. Then, page by page, it writes the
 * picture copies and thumbnails to disk and gathers the matching cells in a text buffer, which
 * goes to its page file only once the page's pictures are done. A status callback is asked between
 * steps and can stop the run, and files already written then stay where they are.
 */
#include "catalogue/thumbnail_album.h"

#include "catalogue/download_dirs.h"
#include "catalogue/exchange_text.h"
#include "catalogue/media_type.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "platform/registry.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

namespace quarn {

namespace {

constexpr const char* kSection = "Settings";
constexpr const char* kPageExtension = ".htm";

struct NamedColour {
    const char* name;
    uint32_t value;
};
// Values are 0xRRGGBB, the digit order HTML uses, so colourText can print them without swapping
// bytes.
constexpr NamedColour kColours[]
    = { { "Black", 0x000000 }, { "Silver", 0xC0C0C0 }, { "Gray", 0x808080 }, { "White", 0xFFFFFF },
          { "Maroon", 0x800000 }, { "Red", 0xFF0000 }, { "Purple", 0x800080 }, { "Fuchsia", 0xFF00FF },
          { "Green", 0x008000 }, { "Lime", 0x00FF00 }, { "Olive", 0x808000 }, { "Yellow", 0xFFFF00 },
          { "Navy", 0x000080 }, { "Blue", 0x0000FF }, { "Teal", 0x008080 }, { "Aqua", 0x00FFFF } };

// Gives "#rrggbb". The mask drops bits above the low 24, and the zero padding keeps six digits, so
// 0x000080 becomes "#000080" rather than "#80". The longest result is seven characters and a
// terminator, well inside the buffer.
std::string colourText(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%6.6x", value & 0xFFFFFF);
    return text;
}

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// counts as no folder.
bool isFolder(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The stem and extension of a plain file name ("a.b.jpg" gives "a.b" and ".jpg").
void splitName(const std::string& name, std::string& stem, std::string& extension)
{
    const size_t dot = name.rfind('.');
    // A leading dot starts a name, not an extension, so ".profile" is all stem. An extension may
    // have up to 16 characters with its dot; a longer tail stays in the stem.
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16) {
        stem = name;
        extension.clear();
    } else {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
}

// A path without a slash comes back whole, and one ending in a slash gives an empty string.
std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The page's text, built line by line.
class Page {
public:
    void line(const std::string& text)
    {
        text_ += text;
        text_.push_back('\n');
    }
    // Adds no newline, for the table row markup that carries its own line breaks.
    void raw(const std::string& text) { text_ += text; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Settings

void AlbumSettings::load(const Profile& profile)
{
    // The error code overload keeps a failing lookup from throwing. The current folder is then an
    // empty string, and an empty directory setting makes ThumbnailAlbum::write stop with
    // kMissingDirectory.
    std::error_code ec;
    const std::string current = std::filesystem::current_path(ec).string();
    // Numbers are taken as stored, without a range check; ThumbnailAlbum::write brings rows and
    // columns into range when it uses them.
    rows = profile.GetProfileInt(kSection, kRowsKey, 4);
    cols = profile.GetProfileInt(kSection, kColsKey, 4);
    textColour = profile.GetProfileString(kSection, kTextColourKey, kDefault);
    background = profile.GetProfileString(kSection, kBackgroundKey, kDefault);
    backgroundImage = profile.GetProfileString(kSection, kBackgroundImageKey, kDefault);
    directory = profile.GetProfileString(kSection, kDirectoryKey, current);
    pageName = profile.GetProfileString(kSection, kPageNameKey, "page");
    title = profile.GetProfileString(kSection, kTitleKey, "Title");
}

bool AlbumSettings::save(Profile& profile) const
{
    bool ok = profile.WriteProfileInt(kSection, kRowsKey, rows);
    // The write stands to the left of "&& ok" so that it still runs after an earlier one has
    // failed. One bad key does not keep the rest from being saved, yet the result is true only if
    // all of them succeeded.
    ok = profile.WriteProfileInt(kSection, kColsKey, cols) && ok;
    ok = profile.WriteProfileString(kSection, kTextColourKey, textColour) && ok;
    ok = profile.WriteProfileString(kSection, kBackgroundKey, background) && ok;
    ok = profile.WriteProfileString(kSection, kBackgroundImageKey, backgroundImage) && ok;
    ok = profile.WriteProfileString(kSection, kDirectoryKey, directory) && ok;
    ok = profile.WriteProfileString(kSection, kPageNameKey, pageName) && ok;
    ok = profile.WriteProfileString(kSection, kTitleKey, title) && ok;
    return ok;
}

std::optional<uint32_t> AlbumSettings::colourValue(const std::string& text)
{
    // Text of this shape is settled here: one bad digit gives no colour and the names are not
    // tried. Short forms such as "#fff" skip this branch and then match no name.
    if (text.size() == 7 && text[0] == '#') {
        uint32_t value = 0;
        for (size_t i = 1; i < 7; ++i) {
            const char c = text[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return std::nullopt;
            // Each digit shifts the earlier ones up by four bits. For "#00001A" the value stays 0
            // up to the "1", which gives 1, and "A" then gives 1 * 16 + 10 = 26, or 0x00001A. Six
            // digits fill 24 bits, so nothing overflows.
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return value;
    }
    for (const NamedColour& colour : kColours)
        if (strcasecmp(text.c_str(), colour.name) == 0)
            return colour.value;
    return std::nullopt;
}

const std::vector<std::string>& AlbumSettings::colourNames()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the returned reference.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list { kDefault };
        for (const NamedColour& colour : kColours)
            list.emplace_back(colour.name);
        return list;
    }();
    return names;
}

namespace {

// How every page of an album looks.
struct PageLook {
    // A background colour takes precedence: writePageHead uses the image only when no colour is
    // set, and with neither the body tag has no background attribute.
    std::optional<uint32_t> background;
    std::string backgroundImage; // a file name beside the pages
    std::optional<uint32_t> textColour;
};

// The head of an album page down to the opening of its table of cells.
void writePageHead(Page& out, const std::string& title, const PageLook& look)
{
    out.line("<html>");
    out.line("<head>");
    out.line("<meta http-equiv=\"Content-Type\"");
    out.line("content=\"text/html; charset=iso-8859-1\">");
    out.line("<meta name=\"GENERATOR\" content=\"Quarn 1.0\">");
    out.line("<title>");
    // The title goes in as it stands, here and in the heading below, so the caller must pass it
    // already escaped. ThumbnailAlbum::write does that once for all pages.
    out.line(title);
    out.line("</title>");
    out.line("</head>");
    if (look.background)
        out.line("<body bgcolor=\"" + colourText(*look.background) + "\">");
    else if (!look.backgroundImage.empty())
        out.line("<body background=\"" + linkTarget(look.backgroundImage) + "\">");
    else
        out.line("<body>");
    if (look.textColour)
        out.line("<p align=\"center\"><font color=\"" + colourText(*look.textColour) + "\" size=\"6\">"
            + title + "</font></p>");
    else
        out.line("<p align=\"center\"><font size=\"6\">" + title + "</font></p>");
    out.line("<div>");
    out.line("<center>");
    out.line("<table border=\"0\" cellspacing=\"12\">");
}

// One picture's cell: its thumbnail linked to its copy, and its name.
void writeCell(Page& out, const std::string& fileName, const std::string& linkPrefix, const std::string& copy,
    const std::string& thumb, int width, int height, const std::optional<uint32_t>& textColour)
{
    // The caller passes the raw file name, and it is escaped here for both uses, the name
    // attribute and the visible caption.
    const std::string shownName = htmlEscape(fileName, true);
    out.line("<td>");
    out.line("<p align=\"center\">");
    if (textColour)
        out.line("<font color=\"" + colourText(*textColour) + "\">");
    // copy and thumb are paths on disk, of which only the last component goes into a link.
    // linkPrefix is already encoded and is either empty or ends in a slash, so it must not go
    // through linkTarget again.
    out.line("<a href=\"./" + linkPrefix + linkTarget(lastComponent(copy)) + "\">");
    // The width and height are those the thumbnail writer reported, not the requested limits.
    out.line("<img src=\"" + linkPrefix + linkTarget(lastComponent(thumb))
        + "\" border=\"1\" hspace=\"1\" vspace=\"1\" width=\"" + std::to_string(width) + "\" height=\""
        + std::to_string(height) + "\" name=\"" + shownName + "\">");
    out.line("</a><br>");
    out.line(shownName);
    out.line("</p>");
    out.line("</td>");
}

// The end of an album page: its table closed, the links to the pages before and after it.
void writePageFoot(Page& out, const std::string& pageName, int page, int pageCount,
    const std::optional<uint32_t>& textColour)
{
    out.line("</table>");
    out.line("</center>");
    out.line("</div>");
    out.line("<p align=\"center\">");
    const std::string colourAttribute = textColour ? colourText(*textColour) : std::string();
    // Page 1 gets no previous link, and the last page no next link. A single page album has
    // neither.
    if (page - 1 > 0) {
        const std::string target = linkTarget(ThumbnailAlbum::pageFileName(pageName, page - 1, pageCount));
        if (textColour)
            out.line("<a href=\"" + target + "\"><font color=\"" + colourAttribute + "\">previous</a>");
        else
            out.line("<a href=\"" + target + "\">previous</a>");
    }
    out.line("   Page " + std::to_string(page) + "   ");
    if (page < pageCount) {
        const std::string target = linkTarget(ThumbnailAlbum::pageFileName(pageName, page + 1, pageCount));
        if (textColour)
            out.line("<a href=\"" + target + "\"><font color=\"" + colourAttribute + "\">next</a>");
        else
            out.line("<a href=\"" + target + "\">next</a>");
    }
    out.line("</p>");
    out.line("<p align=\"center\"><font size=\"2\">Made with Quarn</font></p>");
    out.line("</body>");
    out.line("</html>");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Album

std::string ThumbnailAlbum::pageFileName(const std::string& pageName, int page, int pageCount)
{
    // The page count decides the form of the name: "page" gives "page.htm" for one page, while
    // page 2 of 3 is "page2.htm". Links and files match only if both are named with the same
    // pageName and pageCount.
    if (pageCount <= 1)
        return pageName + kPageExtension;
    return pageName + std::to_string(page) + kPageExtension;
}

AlbumResult ThumbnailAlbum::write(const std::vector<FileItem>& chosen, const AlbumOptions& options,
    AlbumPictures& pictures, const AlbumStatus& status)
{
    AlbumResult result;
    // An album shows pictures: sounds, movies and the rest of a selection take no cell (and no
    // place on a page).
    std::vector<FileItem> files;
    files.reserve(chosen.size());
    for (const FileItem& file : chosen)
        if (fileTypeClass(file.fileType()) == MediaType::kClassImage)
            files.push_back(file);
        else
            ++result.notPictures;
    const AlbumSettings& settings = options.settings;
    // Reports a step and asks whether to go on. An empty callback means nobody can stop the album.
    // On false the result is marked cancelled, and each caller returns at once with the counts
    // reached so far.
    auto say = [&](const std::string& text) {
        if (status && !status(text)) {
            result.cancelled = true;
            return false;
        }
        return true;
    };
    if (!say("Copying files"))
        return result;
    // A row count of 0, or a negative one treated as 0, puts everything on one page. There is at
    // least one column, so perPage is never below 1 and can safely be a divisor.
    const int rows = settings.rows < 0 ? 0 : settings.rows;
    const int cols = settings.cols < 1 ? 1 : settings.cols;
    // The product is formed in 64 bits because two large settings could overflow an int. 100000
    // rows of 100000 columns make 10000000000, which the next line cuts to kOnePage before
    // narrowing.
    const long long perPageWide = rows == 0 ? kOnePage : static_cast<long long>(rows) * cols;
    const int perPage = static_cast<int>(std::min<long long>(perPageWide, kOnePage));
    std::string directory = settings.directory;
    // Trailing slashes are removed so that paths can be joined with "/", but a lone "/" is kept as
    // the root folder.
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    if (directory.empty() || !isFolder(directory)) {
        result.error = kMissingDirectory;
        return result;
    }
    // The cleaned name is made once and used for the page files as well as the links between them,
    // which keeps the two in step.
    const std::string pageName = exportName(settings.pageName, "page", 100);
    const std::optional<uint32_t> textColour = AlbumSettings::colourValue(settings.textColour);
    const std::optional<uint32_t> background = AlbumSettings::colourValue(settings.background);

    std::string backgroundImage;
    if (!settings.backgroundImage.empty() && settings.backgroundImage != AlbumSettings::kDefault) {
        if (!say("Preparing background image"))
            return result;
        const std::string name = exportName(lastComponent(settings.backgroundImage), "background");
        std::string stem, extension;
        splitName(name, stem, extension);
        const std::string target = uniqueFilePath(directory, stem, extension);
        // A background that cannot be copied is only logged. backgroundImage then stays empty and
        // the album goes on without it.
        if (!target.empty() && copyItemData(FileItem(nullptr, settings.backgroundImage.c_str()), target))
            backgroundImage = lastComponent(target);
        else
            DebugPrintf(
                "album: the background image %s could not be copied\n", settings.backgroundImage.c_str());
    }

    const PageLook pageLook { background, backgroundImage, textColour };
    const int count = static_cast<int>(files.size());
    // Rounds up: 33 pictures at 16 a page give (33 + 15) / 16 = 3 pages. With no pictures there is
    // still one page, with an empty table.
    const int pageCount = count == 0 ? 1 : (count + perPage - 1) / perPage;
    const std::string title = htmlEscape(settings.title, true);
    for (int page = 1; page <= pageCount; ++page) {
        if (!say("Starting page " + std::to_string(page)))
            return result;
        std::string pictureFolder = directory;
        std::string linkPrefix;
        // Only pictures and thumbnails move into the sub-folder. Pages and the background image
        // stay in the output directory, so linkPrefix is put before picture links alone.
        if (options.subfolderPerPage) {
            const std::string sub = exportName(options.subfolderStart, "page", 100) + std::to_string(page);
            pictureFolder += "/" + sub;
            linkPrefix = linkTarget(sub) + "/";
            if (!FileUtil::createPath((pictureFolder + "/").c_str())) {
                result.error = "The folder " + pictureFolder + " could not be made";
                return result;
            }
        }
        Page out;
        writePageHead(out, title, pageLook);

        // The range is half open. With 33 pictures at 16 a page, page 3 runs from 32 up to min(33,
        // 48) = 33 and holds one picture.
        const int first = (page - 1) * perPage;
        const int last = std::min(count, first + perPage);
        int col = 0;
        out.raw("\n\t<tr>\n\n");
        for (int i = first; i < last; ++i) {
            FileItem file(files[static_cast<size_t>(i)]);
            const std::string fileName = file.pathFileName();
            const std::string plain = exportName(fileName, "picture");
            std::string stem, extension;
            splitName(plain, stem, extension);
            if (!say("Writing image " + fileName))
                return result;
            // The copy of the picture.
            std::string copy;
            bool copied = false;
            if (options.originalSize) {
                // A copy of the original bytes keeps its own extension, while a scaled copy is
                // written as JPEG and so is named ".jpg" whatever the source was.
                copy = uniqueFilePath(pictureFolder, stem, extension);
                copied = !copy.empty() && copyItemData(file, copy);
            } else {
                copy = uniqueFilePath(pictureFolder, stem, ".jpg");
                copied = !copy.empty()
                    && pictures.writePicture(file, copy, options.imageWidth, options.imageHeight);
            }
            // Its thumbnail beside it.
            std::string thumb;
            int width = 0, height = 0;
            bool thumbed = false;
            if (copied) {
                // The free name is looked for only after the copy has been written, so a copy that
                // already took this name is seen. The thumbnail is made from the source item, not
                // from the copy.
                thumb = uniqueFilePath(pictureFolder, kThumbnailPrefix + stem, ".jpg");
                thumbed = !thumb.empty()
                    && pictures.writeThumbnail(
                        file, thumb, options.thumbWidth, options.thumbHeight, width, height);
                DebugPrintf("Write thumbnail %s %d %d\n", thumb.c_str(), width, height);
            }
            // A cell needs both files, so a copy whose thumbnail failed is deleted again. col does
            // not move, so the next picture takes the place in the row. Page ranges were fixed
            // beforehand, so a page with skipped pictures is shorter and does not borrow from the
            // next.
            if (!copied || !thumbed) {
                // A picture that cannot be read leaves its cell out.
                if (copied)
                    unlink(copy.c_str());
                ++result.skipped;
                continue;
            }
            // The row is broken before a cell that no longer fits, not after the last one that
            // does. With 4 columns the fifth cell opens the second row, and a page of exactly 4
            // cells does not end in an empty row.
            if (col >= cols) {
                DebugPrintf("col past limit of %d\n", cols);
                out.raw("\n\t</tr>\n\n");
                DebugPrintf("Still more images to go, start new tablerow\n");
                out.raw("\n\t<tr>\n\n");
                col = 0;
            }
            writeCell(out, fileName, linkPrefix, copy, thumb, width, height, textColour);
            ++col;
            ++result.pictures;
        }
        out.raw("\n\t</tr>\n\n");

        writePageFoot(out, pageName, page, pageCount, textColour);

        // The page name is not passed through uniqueFilePath as the picture names are, because the
        // neighbouring pages link to exactly this name.
        const std::string pagePath = directory + "/" + pageFileName(pageName, page, pageCount);
        AtomicFile file;
        // The steps run in order and stop at the first failure. A page that fails ends the album,
        // while pages finished before it stay on disk and in the count.
        if (!file.open(pagePath, kExportFile) || !file.write(out.text()) || !file.commit()) {
            result.error = "The page " + pagePath + " could not be written: " + file.error();
            return result;
        }
        // Set only once page 1 has been written, and kept if a later page fails or the album is
        // cancelled.
        if (page == 1)
            result.firstPage = pagePath;
        ++result.pages;
    }
    // The callback has a last say here: if it returns false, the result is cancelled and written
    // stays false, although the pages are already on disk.
    if (!say("Copying Files"))
        return result;
    result.written = true;
    return result;
}

} // namespace quarn
