/*
 * Turns captured web pages, screen pictures and browser bookmarks into entries of a volume. Both
 * importers hand each address to addItem, which looks for a bookmark with that address and adds a
 * record only when there is none; the importers then retitle the new entry, file it under its
 * folder path and, for favourites, add notes and a picture. Screen dumps take a path of their own,
 * in which the picture file has to be written before a record exists. Changes to the volume are
 * made under its recursive lock, so an importer can hold the lock around addItem and its own later
 * steps. The category manager's source options are changed for the time of one add and then put
 * back.
 */
#include "catalogue/capture_store.h"

#include "catalogue/bookmark_file.h"
#include "catalogue/catman.h"
#include "catalogue/dir_scanner.h"
#include "catalogue/download_dirs.h"
#include "catalogue/exchange_text.h"
#include "catalogue/file_query.h"
#include "catalogue/media_type.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/url_shortcut_file.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/store/file_table.h"
#include "core/threads/recursive_lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace quarn {

namespace {

// Slot numbers handed to exchangeSourceOption; the constructor and destructor below must use the
// same pair, or a setting is left changed.
constexpr int kFolderSuffixOption = 0;
constexpr int kSequenceOption = 1;

// Sets the category manager's directory-suffix setting and sequence flag for one add and puts
// the old values back afterwards.
class SourceOptions {
public:
    SourceOptions(Volume& volume, int suffix, int sequence)
        : manager_(volume.categoryManager())
    {
        // exchangeSourceOption hands back the value it replaces, and that is what the destructor
        // needs. A volume without a category manager makes the whole object a no-op.
        if (manager_) {
            suffix_ = manager_->exchangeSourceOption(kFolderSuffixOption, suffix);
            sequence_ = manager_->exchangeSourceOption(kSequenceOption, sequence);
        }
    }
    // Runs on each way out of the scope, early returns included. The users below declare the
    // object after their lock guard, so it is destroyed first and the old values are back before
    // that guard lets go.
    ~SourceOptions()
    {
        if (manager_) {
            manager_->exchangeSourceOption(kFolderSuffixOption, suffix_);
            manager_->exchangeSourceOption(kSequenceOption, sequence_);
        }
    }
    // A copy would put the old values back a second time, possibly over settings changed since.
    SourceOptions(const SourceOptions&) = delete;
    SourceOptions& operator=(const SourceOptions&) = delete;

private:
    VolumeCategories* manager_;
    int suffix_ = 0;
    int sequence_ = 0;
};

// A new record for the path in the volume's file table; null when there is no room.
FileItem newEntry(Volume& volume, const std::string& path)
{
    // addPath reports the page beside the record, because a FileItem is built from the volume, the
    // record and its page together.
    RecordPage* page = nullptr;
    FileRecord* record = storeOf(volume).fileTable()->addPath(path, &page);
    if (!record)
        return FileItem();
    return FileItem(&volume, record, page);
}

// Undoes newEntry when loading the entry fails. The record is removed while the item still points
// to it, and the item is cleared last so that it does not keep a pointer to a removed record.
void dropEntry(Volume& volume, FileItem& item)
{
    if (item.record())
        storeOf(volume).fileTable()->removeRecord(item.record());
    item.clear();
}

// Reads a whole file of at most limit bytes; false with a reason otherwise.
bool readWholeFile(const char* path, long long limit, std::string& out, std::string& error)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; such a path is
    // then turned down by the regular file test.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The open descriptor is examined, not the path, so the type and size tested belong to the
    // very file that is read, even if the path is replaced meanwhile.
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return false;
    }
    // Tested before the buffer is made, so an oversized file costs no memory. A file of exactly
    // limit bytes is still read.
    if (st.st_size > limit) {
        error = "the file is too large";
        ::close(fd);
        return false;
    }
    out.assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    // A read may deliver less than was asked for, so the loop goes on from got until the size seen
    // by fstat is reached. Bytes appended to the file after that are not read.
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        // The file became shorter while it was being read; the resize below cuts off the unused
        // zero bytes, and the shorter text counts as success.
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

// Files a new bookmark in the category that the folder path gives ("Unassigned" without one).
void fileInFolder(Volume& volume, FileItem& item, const std::string& folderPath)
{
    // The cast also gives null when the volume has no manager at all; the entry then simply stays
    // unfiled.
    auto* manager = dynamic_cast<CATMAN*>(volume.categoryManager());
    if (!manager)
        return;
    ShortList list;
    if (manager->filing().bookmarkFolderCategories(list, folderPath.c_str()) >= 0)
        item.addCategories(list);
}

// Joins the folder names, outermost first, each followed by a slash: "News" and "A/B" become
// "News/A_B/". Without the replacement "A/B" would count as two levels. An empty list gives an
// empty path, which fileInFolder files as "Unassigned".
std::string folderPathOf(const std::vector<std::string>& folders)
{
    std::string path;
    for (const std::string& folder : folders) {
        // A folder name is one level of the bookmark tree, whatever it holds.
        for (const char c : folder)
            path.push_back(c == '/' || c == '\\' ? '_' : c);
        path.push_back('/');
    }
    return path;
}

// Gives an indexed entry its title. The index categories that hang on the entry's name (first
// letter, sequence number, series) were made under the name it had; they are taken out under
// that name and made again under the title, as a rebuild of the index makes them. Taken out
// after the title was set, they would be looked for under the new name, and the old ones would
// keep a file that is no longer theirs.
void retitle(Volume& volume, FileItem& item, const char* title)
{
    // A null or empty title leaves the entry and its index categories as they are, so callers may
    // pass an optional name straight through.
    if (!item.record() || !title || !*title)
        return;
    VolumeCategories* manager = volume.categoryManager();
    if (manager)
        manager->removeIndexCategories(item);
    item.record()->setTitle(title);
    if (manager)
        manager->addIndexCategories(item);
}

} // namespace

std::string CaptureStore::hostOf(std::string_view address)
{
    size_t start = address.find("://");
    start = start == std::string_view::npos ? 0 : start + 3;
    size_t end = address.find_first_of("/?#", start);
    if (end == std::string_view::npos)
        end = address.size();
    std::string_view host = address.substr(start, end - start);
    const size_t at = host.rfind('@');
    if (at != std::string_view::npos)
        host.remove_prefix(at + 1);
    // A bracketed IPv6 host holds colons of its own, so the cut is made after the closing bracket:
    // "[::1]:80" gives "[::1]". Without a closing bracket the rest is kept whole.
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        host = host.substr(0, close == std::string_view::npos ? host.size() : close + 1);
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string_view::npos)
            host = host.substr(0, colon);
    }
    std::string out;
    out.reserve(host.size());
    for (const char c : host)
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// Chooses the picture path for a bookmark, in a sub-folder named after the last part of its host.
// The host and domain are handed out as well because addItem passes them on to loadEntry. An empty
// answer means that no path could be had; hostOut may be filled even then.
std::string CaptureStore::bookmarkPicturePath(
    std::string_view address, std::string* hostOut, std::string* domainOut)
{
    const std::string host = hostOf(address);
    if (hostOut)
        *hostOut = host;
    if (domainOut)
        domainOut->clear();
    if (host.empty())
        return std::string();
    const size_t dot = host.rfind('.');
    const std::string domain = dot == std::string::npos || dot + 1 == host.size() ? std::string(kOtherDomain)
                                                                                  : host.substr(dot + 1);
    if (domainOut)
        *domainOut = domain;
    std::string name = host;
    for (char& c : name)
        if (c == '.')
            c = '-';
    name = DownloadDirs::plainName(name, DownloadDirs::kMaxFileName - 8) + kPictureExtension;
    const DownloadDirs* dirs = DownloadDirs::get(DownloadDirs::kBookmarks);
    std::string path;
    if (!dirs || !dirs->targetFolder(DownloadDirs::plainName(domain, 64).c_str(), name.c_str(), path))
        return std::string();
    if ((FileUtil::exists(path.c_str()) && !DownloadDirs::makeUniqueName(path))
        || !FileUtil::createPath(path.c_str()))
        return std::string();
    return path;
}

// Builds the file name from the first run of letters and digits after leading blanks, so "  Main
// window 2" gives "Main". A name that starts with another character, such as "(draft)", gives no
// stem and falls back to kScreenDumpName.
std::string CaptureStore::screenDumpPath(std::string_view name)
{
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
        name.remove_prefix(1);
    size_t n = 0;
    while (n < name.size() && std::isalnum(static_cast<unsigned char>(name[n])))
        ++n;
    std::string stem(name.substr(0, std::min<size_t>(n, 200)));
    if (stem.empty())
        stem = kScreenDumpName;
    const DownloadDirs* dirs = DownloadDirs::get(DownloadDirs::kScreendumps);
    std::string path;
    if (!dirs || !dirs->targetFolder(kScreenDumpFolder, (stem + kPictureExtension).c_str(), path))
        return std::string();
    if ((FileUtil::exists(path.c_str()) && !DownloadDirs::makeUniqueName(path))
        || !FileUtil::createPath(path.c_str()))
        return std::string();
    return path;
}

// Both ways of finding a bookmark end in an exact comparison with the stored source address, so
// one that differs only in letter case or a closing slash does not match. The index answers first;
// the slow walk over the files is for an indexed file that fails this test.
int CaptureStore::findBookmark(Volume& volume, std::string_view address)
{
    if (address.empty())
        return kNoBookmark;
    RecursiveLockGuard guard(storeOf(volume).lock());
    // The volume keeps an index of source addresses: its answer settles it unless it names a
    // file that is no bookmark, when every file is looked at.
    const std::string wanted(address);
    const int id = volume.links().fileIdForAddress(wanted);
    if (id < 0)
        return kNoBookmark;
    FileItem first = volume.fileItem(id);
    if (first.values().isBookmark() && first.properties().sourceUrl() == wanted)
        return id;
    for (FileQuery query(volume); query.record(); query.next()) {
        FileItem item = query.item();
        if (item.values().isBookmark() && item.properties().sourceUrl() == wanted)
            return query.fileId();
    }
    return kNoBookmark;
}

// Adds a bookmark or, when the address is known already, refreshes its picture. added tells the
// two apart, since a known bookmark can come back with a record too. A known address without a
// picture to store returns an empty item, which the importers count as skipped.
FileItem CaptureStore::addItem(Volume& volume, const char* name, std::string_view address,
    CapturePicture* picture, const CaptureOptions& options, bool* added)
{
    if (added)
        *added = false;
    if (address.empty())
        return FileItem();
    RecursiveLockGuard guard(storeOf(volume).lock());
    // newEntry and dropEntry use the file table without testing it, so this has to come before
    // them.
    if (!volume.loaded() || !storeOf(volume).fileTable())
        return FileItem();
    std::string host, domain;
    const std::string path = bookmarkPicturePath(address, &host, &domain);
    if (path.empty())
        return FileItem();

    // A picture matters only if it has pixels and at least one of the two store options is on;
    // otherwise a known bookmark is left untouched.
    const bool withPicture = picture && picture->hasPixels() && (options.storeThumb || options.storeImage);
    // The picture file is written only when it is kept: the thumbnail is made from the picture
    // in memory, so a capture whose settings keep no image leaves no file behind.
    const bool written = withPicture && options.storeImage && picture->writeJpeg(path, options.imageQuality);
    // A failed write may leave part of a file behind, so it is removed. The add still goes on, and
    // the thumbnail can be made because it comes from the picture in memory.
    if (withPicture && options.storeImage && !written) {
        DebugPrintf("CaptureStore: the picture %s could not be written\n", path.c_str());
        unlink(path.c_str());
    }

    FileItem result;
    const int existing = findBookmark(volume, address);
    if (existing == kNoBookmark) {
        FileItem item = newEntry(volume, path);
        if (!item.record())
            return FileItem();
        SourceOptions sourceOptions(volume, 0, 0);
        // The annotation is one string, title part first: the host, the separator, then the name.
        // The separator is written even without a name, so the string keeps its two parts.
        std::string annotation = host;
        annotation.push_back(static_cast<char>(FileItem::kAnnotationSeparator));
        if (name)
            annotation += name;
        // Marked before loadEntry so the entry is already a bookmark while it loads, and again
        // afterwards so the mark holds whatever loading did to the values.
        item.values().setBookmark(true);
        if (!item.loadEntry(path.c_str(), FileItem::kImportLink, host.c_str(), domain.c_str(),
                annotation.c_str(), nullptr, FileItem::kSourceHttp, false)) {
            DebugPrintf("CaptureStore: the bookmark %s could not be added\n", path.c_str());
            dropEntry(volume, item);
            return FileItem();
        }
        item.values().setBookmark(true);
        const std::string source(address);
        item.properties().setSourceUrl(source.c_str());
        // The title has to be set before addIndexCategories, since index categories hang on the
        // name. Importers that want another title go through retitle, which takes these categories
        // out first.
        item.record()->setTitleFromPath(source);
        if (VolumeCategories* manager = volume.categoryManager()) {
            manager->addIndexCategories(item);
            if (auto* catman = dynamic_cast<CATMAN*>(manager))
                catman->filing().bookmarkDomainCategory(*item.record());
            manager->autoCategorizeFile(item);
        }
        if (withPicture && options.storeThumb)
            picture->storeThumbnail(item);
        if (added)
            *added = true;
        result = item;
    } else if (withPicture) {
        // added stays false here. The new picture file replaces the entry's content only if it was
        // really written; the thumbnail depends on its own option alone.
        FileItem item = volume.fileItem(existing);
        if (written)
            item.loadFromFile(path.c_str());
        if (options.storeThumb)
            picture->storeThumbnail(item);
        result = item;
    }
    volume.flush(-1);
    return result;
}

// Unlike a bookmark, a screen dump is nothing without its file, so the JPEG is written whatever
// options.storeImage says, and a failed write ends the add before the volume is touched.
FileItem CaptureStore::addScreenDump(
    Volume& volume, const char* name, CapturePicture& picture, const CaptureOptions& options)
{
    const std::string path = screenDumpPath(name ? name : "");
    if (path.empty() || !picture.hasPixels())
        return FileItem();
    if (!picture.writeJpeg(path, options.imageQuality)) {
        DebugPrintf("CaptureStore: the screen dump %s could not be written\n", path.c_str());
        unlink(path.c_str());
        return FileItem();
    }
    RecursiveLockGuard guard(storeOf(volume).lock());
    if (!volume.loaded() || !storeOf(volume).fileTable())
        return FileItem();
    FileItem item = newEntry(volume, path);
    if (!item.record())
        return FileItem();
    {
        // The inner block ends the changed source options before the thumbnail is stored and the
        // volume flushed.
        SourceOptions sourceOptions(volume, 1, 0);
        item.values().setScreenDump(true);
        if (!item.loadEntry(path.c_str(), FileItem::kImportLink, nullptr, kScreenDumpFolder, name, nullptr,
                FileItem::kSourceFile, true)) {
            dropEntry(volume, item);
            return FileItem();
        }
        item.values().setScreenDump(true);
        retitle(volume, item, name);
    }
    picture.storeThumbnail(item);
    volume.flush(-1);
    return item;
}

namespace {

// An imported bookmark is known by the title it had in the browser (the link's text, the
// shortcut's name), not by the tail of its address.
void nameByTitle(Volume& volume, FileItem& item, const std::string& title)
{
    if (!title.empty())
        retitle(volume, item, title.c_str());
}

} // namespace

// Reads the whole file, then adds its links one by one. Failures before the text is in memory are
// reported through error, without opened being set. A false answer from the callback stops the
// import, but entries already added stay in the volume.
ImportReport CaptureStore::importNetscapeBookmarks(
    const char* path, Volume& volume, const ImportCallback& callback)
{
    ImportReport report;
    std::string text;
    if (!path || !*path) {
        report.error = "no file given";
        return report;
    }
    if (!readWholeFile(path, kMaxBookmarkFileBytes, text, report.error))
        return report;
    report.opened = true;
    // Counts every link tag, while the visitor sees only links with an address. The number found
    // can therefore end below the total even when the import runs to its end.
    const int total = countBookmarkLinks(text);
    const CaptureOptions options;
    const bool finished = readNetscapeBookmarks(text, [&](const BookmarkLink& link) {
        ++report.found;
        std::string shown = link.name;
        {
            // The entry is made, named and filed in one hold of the volume lock: nobody sees it
            // half made. The lock is let go before the caller hears of it.
            RecursiveLockGuard guard(storeOf(volume).lock());
            bool added = false;
            FileItem item = addItem(volume, link.name.c_str(), link.address, nullptr, options, &added);
            // Only a new entry is named and filed. A link whose address is already in the volume,
            // or appeared earlier in the same file, changes neither the title nor the categories
            // of the existing bookmark.
            if (added) {
                ++report.added;
                nameByTitle(volume, item, link.name);
                fileInFolder(volume, item, folderPathOf(link.folders));
            } else if (!item.record()) {
                // No picture is passed to addItem, so a known address comes back as an empty item,
                // just as a failed add does; both count as skipped.
                ++report.skipped;
            }
            if (item.record())
                shown = item.pathFileName();
        }
        return !callback || callback(shown, report.found, total);
    });
    report.cancelled = !finished;
    // addItem flushed before the title and folder categories were set, so a last flush is needed,
    // also after a cancel.
    volume.flush(-1);
    return report;
}

// Decides whether a picture named inside a shortcut may be loaded, and returns its resolved path
// or an empty string. The path comes from the shortcut's text, so it has to name an existing image
// file within the imported folder.
std::string CaptureStore::acceptedPicturePath(const std::string& folder, const std::string& imagePath)
{
    // Only absolute local paths go on; a relative one would be resolved against the program's
    // working directory, not the shortcut's folder.
    if (imagePath.empty() || isWebAddress(imagePath) || hasScheme(imagePath) || imagePath.front() != '/')
        return std::string();
    char* realFolder = realpath(folder.c_str(), nullptr);
    char* realImage = realpath(imagePath.c_str(), nullptr);
    std::string accepted;
    struct stat st { };
    // Both paths are compared after realpath has resolved links and "..", so a link inside the
    // folder that leads out of it is refused. The extension is likewise judged on the resolved
    // name. A missing file makes realpath return null and ends the test at once.
    if (realFolder && realImage && DownloadDirs::liesInside(realFolder, realImage)
        && stat(realImage, &st) == 0 && S_ISREG(st.st_mode)
        && fileTypeClass(fileTypeFromExtension(realImage)) == MediaType::kClassImage)
        accepted = realImage;
    std::free(realFolder);
    std::free(realImage);
    return accepted;
}

// Collects the paths of all shortcuts first, then adds them in that order. The sub-folder of each
// shortcut becomes its bookmark folder. Like the other import, it keeps what was added before a
// cancel.
ImportReport CaptureStore::importFavorites(const char* folder, Volume& volume, const ImportCallback& callback)
{
    ImportReport report;
    if (!folder || !*folder) {
        report.error = "no folder given";
        return report;
    }
    struct stat st { };
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        report.error = stat(folder, &st) != 0 ? std::strerror(errno) : "not a folder";
        return report;
    }
    report.opened = true;
    std::string root(folder);
    // Closing slashes are removed because the length of root is used below to cut the sub-folder
    // out of each path.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();

    // The walk first: adding never changes the folder, but the count is wanted for progress.
    std::vector<std::string> paths;
    DirScanner scanner;
    scanner.setOption(DirScanner::kRecursionOn);
    scanner.setOption(DirScanner::kFilesOnly);
    scanner.setOption(DirScanner::kSetFilter, "url");
    for (const char* name = scanner.first(root.c_str()); name; name = scanner.next())
        if (const char* path = scanner.currentPath())
            paths.emplace_back(path);
    const int total = static_cast<int>(paths.size());

    const CaptureOptions options;
    for (const std::string& path : paths) {
        ++report.found;
        const size_t slash = path.rfind('/');
        std::string name = path.substr(slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
        UrlShortcutFile shortcut;
        // A shortcut that cannot be loaded and one without an address are treated alike: skipped,
        // yet still reported to the callback, so progress reaches the total and cancelling works
        // here too.
        const auto url = shortcut.load(path.c_str()) ? shortcut.url() : std::nullopt;
        if (!url) {
            ++report.skipped;
            if (callback && !callback(name, report.found, total)) {
                report.cancelled = true;
                break;
            }
            continue;
        }
        std::string shown = name;
        {
            // As above: the entry is made, named, filed and given its picture in one hold of the
            // volume lock, let go before the caller hears of it.
            RecursiveLockGuard guard(storeOf(volume).lock());
            bool added = false;
            FileItem item = addItem(volume, name.c_str(), *url, nullptr, options, &added);
            if (added) {
                ++report.added;
                nameByTitle(volume, item, name);
                // With root "/fav", the path "/fav/News/a.url" is first cut to "/fav/News" and
                // then to "News", which is filed as "News/". A shortcut directly in root leaves
                // nothing over and is filed without a folder.
                std::string relative = path.substr(0, slash);
                relative = relative.size() > root.size() ? relative.substr(root.size() + 1) : std::string();
                fileInFolder(volume, item, relative.empty() ? std::string() : relative + "/");
                const auto description = shortcut.description();
                const auto keywords = shortcut.keywords();
                if (description || keywords) {
                    // The annotation can only be replaced whole, so its two parts are read back,
                    // joined with the separator again, and the shortcut's description and keywords
                    // are appended, each after a blank line.
                    std::string annotation = item.properties().annotationTitle();
                    annotation.push_back(static_cast<char>(FileItem::kAnnotationSeparator));
                    annotation += item.properties().annotationDescription();
                    if (description)
                        annotation += "\r\n\r\n" + *description;
                    if (keywords)
                        annotation += "\r\n\r\n" + *keywords;
                    item.properties().setAnnotation(annotation.c_str());
                }
                if (const auto image = shortcut.imagePath()) {
                    // The shortcut may name its picture without an extension: "/fav/pics/home" is
                    // tried as "/fav/pics/home.jpg".
                    std::string picturePath = *image;
                    if (picturePath.find(".jpg") == std::string::npos)
                        picturePath += ".jpg";
                    const std::string accepted = acceptedPicturePath(root, picturePath);
                    if (!accepted.empty())
                        item.loadFromFile(accepted.c_str());
                    else
                        DebugPrintf(
                            "CaptureStore: the picture of %s is not taken: it is no picture inside %s\n",
                            path.c_str(), root.c_str());
                }
            } else if (!item.record()) {
                ++report.skipped;
            }
            if (item.record())
                shown = item.pathFileName();
        }
        if (callback && !callback(shown, report.found, total)) {
            report.cancelled = true;
            break;
        }
    }
    // Covers the titles, categories, annotations and pictures set after addItem made its own
    // flush.
    volume.flush(-1);
    return report;
}

} // namespace quarn
