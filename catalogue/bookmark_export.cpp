/*
 * Exports a volume's bookmarks either as one Netscape bookmark file or as a folder tree of .url
 * shortcuts, and finds the default places for such exports. Both exports first copy the category
 * tree under the volume lock, then collect the bookmarks folder by folder, noting the file ids
 * they meet, so that the bookmarks no folder holds can be found last. The Netscape export builds
 * its text in memory and commits it at the end, so a cancelled run changes nothing on disk. The
 * shortcut export writes as it goes, and what it has written stays when it is cancelled.
 */
#include "catalogue/bookmark_export.h"

#include "catalogue/bookmark_file.h"
#include "catalogue/category_kind.h"
#include "catalogue/download_dirs.h"
#include "catalogue/exchange_text.h"
#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/url_shortcut_file.h"
#include "catalogue/volume.h"
#include "core/date_time.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/settings/app_settings.h"
#include "core/store/category_table.h"
#include "core/threads/recursive_lock.h"
#include "platform/registry.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace quarn {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSettingsSection = "Settings";
constexpr const char* kUnassigned = "Unassigned";
// The capture files every bookmark under "Domain" by its host's top-level domain as well: a
// grouping of its own, not one of the user's folders, so the exports leave it out.
constexpr const char* kDomain = "Domain";
constexpr const char* kBookmarkFileName = "bookmark.htm";
constexpr const char* kBookmarksFileName = "bookmarks.htm";
constexpr uint32_t kHiddenCategoryFlag = 1;
// Lines of a description part looked at beyond the first.
constexpr int kMaxFurtherLines = 30;
// Bounds each search for a free numbered folder name in moveAside.
constexpr int kMaxAsideCounter = 999;
constexpr int kMaxShortcutCounter = 9999;

// One category of the bookmark tree, in the order the exports walk it.
struct BookmarkFolder {
    // The parent is the folder under which the export shows this one: for a category directly
    // below "Unassigned" it is the root, not "Unassigned" itself.
    int id = -1;
    int parent = -1;
    int depth = 1; // 1 directly below the root (or below "Unassigned")
    std::vector<std::string> names; // from below the root (or "Unassigned") down to it
};

// The folders stand in depth-first order, a parent before its children; exportNetscapeBookmarks
// relies on this to open and close folders with a simple stack.
struct BookmarkTree {
    int root = -1;
    int unassigned = -1;
    int domain = -1; // the automatic grouping by domain, never exported as a folder
    std::vector<BookmarkFolder> folders; // every folder but "Unassigned", its subtree last
};

// Groups the records by parent, then walks down from the root and afterwards from "Unassigned".
// Without a bookmark root or a category table the folder list stays empty.
BookmarkTree bookmarkTree(Volume& volume)
{
    BookmarkTree tree;
    // The category table belongs to the holder of the volume lock: the tree is read in one step
    // under it (the folders keep copies of the names, the export may run on a worker thread).
    RecursiveLockGuard guard(storeOf(volume).lock());
    tree.root = volume.idArrayAt(CategoryKind::kBookmarks);
    CategoryTable* table = categoryTableOf(volume);
    if (tree.root < 0 || !table)
        return tree;
    tree.unassigned = table->findExact(kUnassigned, tree.root);
    tree.domain = table->findExact(kDomain, tree.root);
    // The record pointers are used only while the guard above is held. Looking up a childless
    // category inserts an empty list during the recursion, which is harmless because a std::map
    // keeps references to its other values valid.
    std::map<int, std::vector<const CategoryRecord*>> children;
    CategoryIdList list(*table, tree.root);
    for (CategoryRecord* record = list.next(); record; record = list.next())
        if (record->id != tree.root)
            children[record->parent].push_back(record);

    const std::function<void(int, int, int, std::vector<std::string>&)> walk
        = [&](int parent, int shownParent, int depth, std::vector<std::string>& names) {
              for (const CategoryRecord* child : children[parent]) {
                  // Skipping a category here skips its whole subtree too, as the recursion is not
                  // reached. "Unassigned" gets a walk of its own below.
                  if ((child->flags & kHiddenCategoryFlag) != 0 || child->id == tree.unassigned
                      || child->id == tree.domain)
                      continue;
                  names.emplace_back(child->name);
                  tree.folders.push_back({ child->id, shownParent, depth, names });
                  walk(child->id, child->id, depth + 1, names);
                  names.pop_back();
              }
          };
    std::vector<std::string> names;
    walk(tree.root, tree.root, 1, names);
    // Starting again at depth 1 with the root as shown parent and no name for "Unassigned" makes
    // its subfolders appear beside the ordinary top-level folders.
    if (tree.unassigned >= 0)
        walk(tree.unassigned, tree.root, 1, names);
    return tree;
}

struct Bookmark {
    FileItem item;
    std::string address;
    std::string title;
    std::vector<std::string> lines; // the description part split into lines
};

// Cuts the text at CR, LF or the character 1 and drops empty pieces, so "News\r\nDaily paper"
// gives "News" and "Daily paper" with nothing between them. At most 31 lines are kept: the first
// and kMaxFurtherLines more. Only the first line, which serves as the bookmark's name, loses its
// trailing white space; if it was all white space it stays in the list as an empty string.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && static_cast<int>(lines.size()) <= kMaxFurtherLines) {
        size_t end = text.find_first_of(std::string("\r\n\x01", 3), start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        // When no separator is left, end is the text's size, so start passes it and the loop ends.
        start = end + 1;
    }
    if (!lines.empty()) {
        std::string& first = lines.front();
        while (!first.empty() && std::isspace(static_cast<unsigned char>(first.back())))
            first.pop_back();
    }
    return lines;
}

// The bookmarks filed directly in the category (or anywhere below it), in storage order.
std::vector<Bookmark> bookmarksIn(Volume& volume, int category, bool below = false)
{
    std::vector<Bookmark> found;
    // The lock is held while this one category is read and released on return, so the exports do
    // not hold it through this function while they write files or report progress.
    RecursiveLockGuard guard(storeOf(volume).lock());
    IdSet wanted;
    wanted.add(static_cast<uint16_t>(category));
    FileQuery query(volume, wanted, FileQuery::kAny);
    if (below) {
        query.setIncludeSubcategories(true);
        // The query was made before the option was set, so it is started again to take the
        // subcategories in.
        query.rewind();
    }
    for (; query.record(); query.next()) {
        Bookmark bookmark;
        bookmark.item = query.item();
        bookmark.address = bookmark.item.properties().sourceUrl();
        // A file without a source address is no bookmark and is passed over.
        if (bookmark.address.empty())
            continue;
        bookmark.title = bookmark.item.properties().annotationTitle();
        bookmark.lines = splitLines(bookmark.item.properties().annotationDescription());
        found.push_back(std::move(bookmark));
    }
    return found;
}

// The bookmarks written without a folder: those in "Unassigned", then those that no exported
// folder holds (filed under "Domain" only, as captured ones are). `filed` names the files the
// folders hold.
std::vector<Bookmark> unfiledBookmarks(Volume& volume, const BookmarkTree& tree, std::set<int> filed)
{
    // The set is this function's own copy. A successful insert both tests and marks an id, so a
    // file in "Unassigned" and under "Domain" is returned once, from "Unassigned", and a file
    // already held by an exported folder is not returned.
    std::vector<Bookmark> found;
    if (tree.unassigned >= 0)
        for (Bookmark& bookmark : bookmarksIn(volume, tree.unassigned))
            if (filed.insert(bookmark.item.fileId()).second)
                found.push_back(std::move(bookmark));
    if (tree.domain >= 0)
        for (Bookmark& bookmark : bookmarksIn(volume, tree.domain, true))
            if (filed.insert(bookmark.item.fileId()).second)
                found.push_back(std::move(bookmark));
    return found;
}

// Counts files whether or not they have an address, unlike bookmarksIn. The Netscape export uses
// the number as its progress total, so the count of links written need not reach it.
int filesBelow(Volume& volume, int root)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    IdSet wanted;
    wanted.add(static_cast<uint16_t>(root));
    FileQuery query(volume, wanted, FileQuery::kAny);
    query.setIncludeSubcategories(true);
    query.rewind();
    int count = 0;
    for (; query.record(); query.next())
        ++count;
    return count;
}

bool isFolder(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Unlike isFolder, this does not follow links: a link that leads nowhere still occupies its name.
bool entryExists(const std::string& path)
{
    struct stat st { };
    return lstat(path.c_str(), &st) == 0;
}

// Moves an existing export folder aside; the folder to export into.
std::string moveAside(const std::string& folder)
{
    // Trailing slashes go first so that the suffix joins the folder's own name and does not become
    // an entry inside it.
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (!isFolder(base))
        return base;
    DateTime today;
    today.SetNow();
    std::string aside = base + "-" + today.Format(145);
    // If the first name is taken, numbers from 1 to 999 are tried on the second stem; aside stays
    // empty when all are in use, which leads to the fallback below.
    if (entryExists(aside)) {
        const std::string stem = base + "-" + today.Format(137) + "-";
        aside.clear();
        for (int n = 1; n <= kMaxAsideCounter && aside.empty(); ++n)
            if (!entryExists(stem + std::to_string(n)))
                aside = stem + std::to_string(n);
    }
    std::error_code ec;
    if (!aside.empty())
        fs::rename(base, aside, ec);
    if (aside.empty() || ec) {
        // Another file system, say: the folder stays, and the export goes beside it.
        DebugPrintf(
            "favourites export: %s could not be moved aside: %s\n", base.c_str(), ec.message().c_str());
        // The existing folder keeps its name and the export gets the first free one of base-1,
        // base-2 and so on. The empty string after the loop tells exportFavourites that there is
        // no place to write.
        for (int n = 1; n <= kMaxAsideCounter; ++n)
            if (!entryExists(base + "-" + std::to_string(n)))
                return base + "-" + std::to_string(n);
        return std::string();
    }
    return base;
}

// The shortcut file of a bookmark in its folder: a shortcut of its name (or its name with a
// counter) that holds the same address is this bookmark's, written again when merging; any
// other file keeps its place and the bookmark takes the first free numbered name.
std::string shortcutPath(const std::string& folder, const std::string& name, const std::string& url)
{
    // The first try has no number, so the names run "News.url", "News2.url", "News3.url". The
    // address compared must be in the form that is saved, which is why the caller passes it after
    // withScheme. A folder or a link under the name counts as taken, and an empty result means
    // that no name was free.
    for (int counter = 1; counter <= kMaxShortcutCounter; ++counter) {
        const std::string path
            = folder + "/" + name + (counter == 1 ? std::string() : std::to_string(counter)) + ".url";
        struct stat st { };
        if (lstat(path.c_str(), &st) != 0)
            return path;
        UrlShortcutFile existing;
        if (S_ISREG(st.st_mode) && existing.load(path.c_str()) && existing.url() == url)
            return path;
    }
    return std::string();
}

} // namespace

// The order of the tests matters: a failure to open comes before everything else, a cancelled
// export gives no message, and a total of 0 is told apart from bookmarks that were found but not
// written.
std::string bookmarkExportMessage(const BookmarkExportResult& result)
{
    if (!result.opened)
        return "Could not create file \"" + result.path + "\".";
    if (result.cancelled)
        return std::string();
    if (result.total == 0)
        return "No bookmarks were found to export.";
    if (result.written == 0)
        return "Could not export any bookmarks to '" + result.path + "'.";
    return "Exported " + std::to_string(result.written) + " bookmarks to '" + result.path + "'.";
}

std::string favouritesFolder(const Profile& profile)
{
    const std::string fallback = (AppSettings::defaultInstallationFolder() / "Favorites").string();
    // The fallback serves both a missing setting and one stored as an empty string.
    std::string folder = profile.GetProfileString(kSettingsSection, kFavouritesFolderKey, fallback);
    if (folder.empty())
        folder = fallback;
    return folder;
}

bool hasFavouritesFolder(const Profile& profile)
{
    const std::string folder = favouritesFolder(profile);
    return !folder.empty() && isFolder(folder);
}

std::string findNetscapeBookmarkFile(const Registry& machine, bool folderOnly)
{
    const std::string users = "SOFTWARE\\Netscape\\Netscape Navigator\\Users";
    if (!machine.keyExists(users))
        return std::string();
    const std::string user = machine.readString(users, "CurrentUser", "default");
    std::string root = machine.readString(users + "\\" + user, "DirRoot", "");
    if (root.empty())
        return std::string();
    if (root.back() != '/')
        root.push_back('/');
    // The folder is returned with its closing slash and without a check that it exists; only the
    // search below looks at the disk.
    if (folderOnly)
        return root;
    // The first name that is a regular file wins, so bookmark.htm is preferred when both are
    // there.
    for (const char* name : { kBookmarkFileName, kBookmarksFileName }) {
        struct stat st { };
        if (stat((root + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return root + name;
    }
    return std::string();
}

std::string siblingThumbnailFolder(const Registry& machine)
{
    const std::string folder
        = machine.readString("Software\\Morvane Software\\Trellis Marks\\1.0", "Installation Directory", "");
    if (folder.empty())
        return std::string();
    std::string user = NetscapeBookmarkWriter::currentUserName();
    if (user == "Quarn")
        user = "Default";
    return folder + "/Users/" + DownloadDirs::plainName(user) + "/Thumbnails";
}

BookmarkExportResult exportNetscapeBookmarks(
    Volume& volume, const std::string& path, const ExportProgress& progress)
{
    BookmarkExportResult result;
    result.path = path;
    const BookmarkTree tree = bookmarkTree(volume);

    std::string target = path;
    const size_t dot = path.rfind('.');
    // A path counts as a file name when at most five characters follow its last dot and it is not
    // an existing folder. "/tmp/marks.html" has its dot at 10 and a size of 15, and 16 >= 15
    // holds; "/tmp/marks.folder" has a size of 17, so it is taken as a folder and bookmark.htm is
    // added.
    const bool namesFile = dot != std::string::npos && dot + 6 >= path.size() && !isFolder(path);
    if (!namesFile) {
        while (target.size() > 1 && target.back() == '/')
            target.pop_back();
        target += "/";
        target += kBookmarkFileName;
    }
    AtomicFile file;
    // The empty path is tested first because the code above has already turned it into
    // "/bookmark.htm". The file is opened only once its folders could be made.
    if (path.empty() || !FileUtil::createPath(target.c_str()) || !file.open(target, kExportFile)) {
        result.opened = false;
        result.error = file.error();
        return result;
    }
    result.path = target;
    result.total = tree.root >= 0 ? filesBelow(volume, tree.root) : 0;

    NetscapeBookmarkWriter writer;
    writer.begin(NetscapeBookmarkWriter::currentUserName());
    struct Open {
        int id;
        int depth;
    };
    // The folders started in the output and not yet ended, outermost first.
    std::vector<Open> open;
    std::set<int> filed;
    auto writeLinks = [&](const std::vector<Bookmark>& bookmarks, int depth) {
        for (const Bookmark& bookmark : bookmarks) {
            // Marked as each link is written, so the set is complete when unfiledBookmarks gets
            // it. A bookmark filed in two folders is still written in both, as nothing here tests
            // the set.
            filed.insert(bookmark.item.fileId());
            const std::string name = bookmark.lines.empty() ? std::string() : bookmark.lines.front();
            writer.link(depth, bookmark.address, name);
            ++result.written;
            if (progress && !progress(name, result.written, result.total))
                return false;
        }
        return true;
    };
    bool going = true;
    for (const BookmarkFolder& folder : tree.folders) {
        if (!going)
            break;
        // Ends folders until the new one's parent is on top. The root is never on the stack, so a
        // top-level folder ends them all: after A and its child B, a top-level C first ends B,
        // then A.
        while (!open.empty() && open.back().id != folder.parent) {
            writer.folderEnd(open.back().depth);
            open.pop_back();
        }
        const int depth = static_cast<int>(open.size()) + 1;
        open.push_back({ folder.id, depth });
        writer.folderStart(depth, folder.names.back());
        going = writeLinks(bookmarksIn(volume, folder.id), depth + 1);
    }
    // Everything must be ended before the unfiled links are written at depth 1, or they would land
    // inside the last folder.
    while (!open.empty()) {
        writer.folderEnd(open.back().depth);
        open.pop_back();
    }
    if (going)
        going = writeLinks(unfiledBookmarks(volume, tree, filed), 1);
    writer.end();
    if (!going) {
        result.cancelled = true;
        return result; // the file is left as it was
    }
    // The text reaches the target only here. A failure clears opened, so bookmarkExportMessage
    // reports it as a file that could not be created, whatever the count of links says.
    if (!file.write(writer.diskBytes()) || !file.commit()) {
        result.opened = false;
        result.error = file.error();
    }
    return result;
}

BookmarkExportResult exportFavourites(Volume& volume, const std::string& folder,
    const std::string& pictureFolder, const FavouritesExportOptions& options, const ExportProgress& progress)
{
    BookmarkExportResult result;
    result.path = folder;
    if (folder.empty())
        return result;
    const BookmarkTree tree = bookmarkTree(volume);

    // Every category's bookmarks first: the total is known before anything is written.
    struct Target {
        // Points into tree.folders, which must therefore outlive the targets and stay unchanged.
        const BookmarkFolder* folder; // null: "Unassigned" itself
        std::vector<Bookmark> bookmarks;
    };
    std::vector<Target> targets;
    std::set<int> filed;
    for (const BookmarkFolder& f : tree.folders) {
        targets.push_back({ &f, bookmarksIn(volume, f.id) });
        for (const Bookmark& b : targets.back().bookmarks)
            filed.insert(b.item.fileId());
    }
    // Collected after the folders, because filed must be complete, but put at the front, so these
    // bookmarks are written first, directly into the export folder.
    targets.insert(targets.begin(), Target { nullptr, unfiledBookmarks(volume, tree, filed) });
    // A bookmark without description lines has no name for its shortcut; it is not counted here
    // and is skipped in the writing loop, so the two conditions must stay alike.
    for (const Target& t : targets)
        for (const Bookmark& b : t.bookmarks)
            result.total += b.lines.empty() ? 0 : 1;

    // Merging writes into the folder as it stands; otherwise an existing one is moved aside, or
    // the export goes to a numbered name beside it, so the path in the result can differ from the
    // one asked for.
    const std::string exportFolder = options.merge ? folder : moveAside(folder);
    if (exportFolder.empty() || !FileUtil::createPath((exportFolder + "/").c_str())) {
        result.error = "the folder could not be made";
        return result;
    }
    result.path = exportFolder;
    const std::string pictures = pictureFolder.empty() ? exportFolder : pictureFolder;
    if (options.withPictures && !FileUtil::createPath((pictures + "/").c_str())) {
        result.error = "the picture folder could not be made";
        return result;
    }

    int done = 0;
    for (const Target& t : targets) {
        std::string where = exportFolder;
        if (t.folder)
            for (const std::string& name : t.folder->names)
                where += "/" + exportName(name, "Folder");
        // The bookmarks of a folder that cannot be made are passed over without being counted as
        // failed or done, and the export goes on with the next folder.
        if (!FileUtil::createPath((where + "/").c_str())) {
            DebugPrintf("favourites export: the folder %s could not be made\n", where.c_str());
            continue;
        }
        for (const Bookmark& bookmark : t.bookmarks) {
            if (bookmark.lines.empty())
                continue;
            const std::string name = exportName(bookmark.lines.front(), "Bookmark");
            const std::string url = withScheme(bookmark.address);
            const std::string file = shortcutPath(where, name, url);
            UrlShortcutFile shortcut;
            shortcut.setUrl(url.c_str());
            shortcut.setTitle(bookmark.title.c_str());
            // The second line becomes the description and the third the keywords: "News", "Daily
            // paper", "press" gives the shortcut News those two texts. Further lines are not
            // exported.
            if (bookmark.lines.size() > 1)
                shortcut.setDescription(bookmark.lines[1].c_str());
            if (bookmark.lines.size() > 2)
                shortcut.setKeywords(bookmark.lines[2].c_str());
            // The picture comes before the shortcut is saved, because the shortcut records its
            // path. If no free name is found or the copy fails, the shortcut is written without a
            // picture.
            if (options.withPictures) {
                std::string stem = uniqueFilePath(pictures, name, ".jpg");
                if (!stem.empty()) {
                    // Cuts off the four characters of ".jpg"; the bare stem then names the
                    // picture, its .bmp thumbnail and the image path in the shortcut.
                    stem.resize(stem.size() - 4);
                    if (copyItemData(bookmark.item, stem + ".jpg")) {
                        shortcut.setImagePath(stem.c_str());
                        if (options.thumbnailWriter) {
                            FileItem item(bookmark.item);
                            options.thumbnailWriter(item, stem + ".bmp", options.thumbnailWidth);
                        }
                    }
                }
            }
            // The name is empty when shortcutPath found none free, which counts as a failure like
            // a save that does not succeed.
            if (!file.empty() && shortcut.save(file.c_str())) {
                ++result.written;
            } else {
                ++result.failed;
                DebugPrintf("favourites export: %s could not be written\n", file.c_str());
            }
            // Counts failures as well as successes, so progress moves on even when a shortcut
            // cannot be written.
            ++done;
            if (progress && !progress(name, done, result.total)) {
                result.cancelled = true;
                return result;
            }
        }
    }
    return result;
}

} // namespace quarn
