// Volume's adding of files: one path, a downloaded file, a folder tree; stored, moved or linked;
// the files found by id afterwards. (volume.h says what each call does.)
#include "catalogue/volume.h"

#include "catalogue/dir_scanner.h"
#include "catalogue/download_dirs.h"
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/volume_categories.h"
#include "catalogue/volume_security.h"
#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_sentences.h"
#include "security/file_security.h"
#include "security/security_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

// Zero means that no call set errno, so it gets words of its own instead of strerror's text for 0,
// which would read like success.
std::string errorText(int error)
{
    return error != 0 ? std::string(std::strerror(error)) : std::string("unknown error");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Adding files

int Volume::fail(const std::string& why, AddProblem problem)
{
    // Keeps the reason and its kind for the caller to read, and returns 0 so that a failing add
    // can end in one statement, "return fail(...)". The text stays until another add clears or
    // replaces it.
    lastAddError_ = why;
    lastAddProblem_ = problem;
    DebugPrintf("Volume: %s\n", why.c_str());
    return 0;
}

uint64_t Volume::roomLeft()
{
    // Asked by an add's worker without the volume lock: the size only, never the file's cipher.
    FileReadScope scope(store_);
    // A size that can't be told counts as nothing used, so the whole limit is reported as free.
    // The comparison below keeps the unsigned subtraction from wrapping when the file is already
    // at or past the limit.
    const uint64_t used = store_.file().size() == VolumeFile::kInvalidSize ? 0 : store_.file().size();
    return used >= VolumeFile::kSizeLimit ? 0 : VolumeFile::kSizeLimit - used;
}

// Estimates what a stored file of this many bytes takes up in the volume: whole data blocks of the
// size class chosen for it, plus a fixed allowance of 65,536 bytes.
uint64_t Volume::bytesToKeep(uint64_t bytes)
{
    // Room for the thumbnail, the record's pages and the blocks' rounding beyond the data.
    constexpr uint64_t kAllowance = 64 * 1024;
    // Nothing to store needs no block, and the rounding below would wrap at bytes - 1.
    if (bytes == 0)
        return kAllowance;
    const int sizeClass = chooseClass(static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX)));
    // Rounds up without the overflow that adding first could bring. If a block held 1,000 data
    // bytes, 1,000 bytes would give 999 / 1000 + 1 = 1 block and 1,001 would give 2.
    const uint64_t blocks = (bytes - 1) / dataSize(sizeClass) + 1;
    return blocks * dataBlockBytes(sizeClass) + kAllowance;
}

// Measures against a new, empty volume, where canKeepBytes measures against this one. The pair
// lets addPath tell a file that is too large for any volume from one that merely finds this volume
// full.
bool Volume::fitsAnyVolume(uint64_t bytes)
{
    return bytesToKeep(bytes) <= VolumeFile::kSizeLimit - kNewVolumeSize;
}

std::string Volume::largestVolumeWords()
{
    std::string digits = std::to_string(VolumeFile::kSizeLimit);
    // Sets commas from the right, so the positions still to come are not shifted by those already
    // inserted. With "1234567" it inserts at 4, then at 1, giving "1,234,567"; the test at > 0
    // prevents a leading comma. The "2 GB" below is fixed text and must be changed along with
    // kSizeLimit.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return "2 GB (" + digits + " bytes)";
}

bool Volume::canKeepBytes(uint64_t bytes)
{
    return bytesToKeep(bytes) <= roomLeft();
}

// The causes are tried in order: a full volume, a full disk, another error of the volume file, and
// last the caller's own error, which is used only when the volume file reports none. An error of 0
// then leaves the text without a cause.
int Volume::failedWrite(const std::string& what, int error)
{
    // A write of the volume that failed: its cause in the words a failed save uses.
    int cause = 0;
    bool full = false;
    {
        // The state is copied out under the read scope, which ends before the message is put
        // together.
        FileReadScope scope(store_);
        cause = store_.file().lastError();
        full = store_.file().full() || store_.ranFull();
    }
    if (full)
        return fail(what + ": the volume is full (a volume may be at most " + largestVolumeWords() + ")",
            AddProblem::kVolumeFull);
    if (cause == ENOSPC)
        return fail(what + ": " + VolumeStoreNotices::saveFailureReason(cause), AddProblem::kDiskFull);
    if (cause != 0)
        return fail(what + ": " + VolumeStoreNotices::saveFailureReason(cause), AddProblem::kOther);
    return fail(what + (error != 0 ? ": " + errorText(error) : std::string()), AddProblem::kOther);
}

// Returns 1 both for a new file and for a path already catalogued; lastAddCatalogued_ tells them
// apart. For a catalogued path importMode has no effect: the existing record is handed back as it
// is, and the file on disk is not looked at.
int Volume::addPath(FileItem& out, const char* path, int importMode)
{
    out = FileItem();
    // The lock must be recursive, because moveFileByPath, addLinkByPath and others call this while
    // holding it.
    RecursiveLockGuard guard(store_.lock());
    lastAddError_.clear();
    lastAddProblem_ = AddProblem::kNone;
    lastAddCatalogued_ = false;
    if (!path || !*path)
        return fail("no path given");
    const std::string where(path);
    if (!loaded() || !store_.fileTable())
        return fail(where + ": the volume is not open");
    if (!canWrite())
        return fail(where + ": " + sentences().writeRefusal());

    RecordPage* page = nullptr;
    FileRecord* record = store_.fileTable()->findByPath(where, &page);
    lastAddCatalogued_ = record != nullptr;
    if (!record) {
        struct stat st { };
        // The kind of file is checked before opening, so that a device or pipe is refused without
        // being opened.
        if (stat(path, &st) != 0)
            return fail(where + ": " + errorText(errno), addProblemOfError(errno));
        if (!S_ISREG(st.st_mode))
            return fail(where + ": not a regular file", AddProblem::kNotRegularFile);
        // Read access is proven by opening the file, not by its mode bits.
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return fail(where + ": cannot be read: " + errorText(errno), addProblemOfError(errno));
        // The path may have come to name something else since the first look, so the opened file
        // itself is checked. This also refreshes st, from which the size below is taken.
        const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular)
            return fail(where + ": not a regular file", AddProblem::kNotRegularFile);
        // A copy must fit the volume file, which cannot grow past its limit.
        const uint64_t bytes = static_cast<uint64_t>(st.st_size);
        // Only a stored copy needs this room; a link is not measured.
        if (importMode == FileItem::kImportStore && !canKeepBytes(bytes)) {
            if (!fitsAnyVolume(bytes))
                return fail(where + ": " + std::to_string(bytes)
                        + " bytes are more than a volume may hold (a volume may be at most "
                        + largestVolumeWords() + ")",
                    AddProblem::kTooLarge);
            return fail(where + ": the volume is full (a volume may be at most " + largestVolumeWords() + ")",
                AddProblem::kVolumeFull);
        }
        {
            // What this add's writes meet is told by its own cause, not an earlier one's.
            FileLockScope scope(store_, nullptr);
            store_.file().clearErrors();
        }
        // The record comes first because loadEntry fills an item that is built on it. From here
        // on, every failure has to take the record out again.
        record = store_.fileTable()->addPath(where, &page);
        if (!record)
            return failedWrite(where + ": the volume has no room for another file", 0);
        FileItem item(this, record, page);
        // A load that fails without setting errno must not be reported with a stale code; with 0
        // the problem becomes kOther.
        errno = 0;
        if (!item.loadEntry(
                path, importMode, nullptr, nullptr, nullptr, nullptr, FileItem::kSourceFile, true)) {
            // Saved before removeRecord and the checks after it, which may change errno.
            const int error = errno;
            // Without this, a failed add would leave a catalogued path without its contents, and
            // the next add of that path would find it and report success.
            store_.fileTable()->removeRecord(record);
            // Lack of room is tested first, then an error of the volume file; only when neither
            // holds is the failure put down to reading the source.
            if (importMode == FileItem::kImportStore && (store_.ranFull() || !canKeepBytes(bytes)))
                return fail(
                    where + ": the volume is full (a volume may be at most " + largestVolumeWords() + ")",
                    AddProblem::kVolumeFull);
            if (store_.file().ioError())
                return failedWrite(where + ": could not be written into the volume", error);
            return fail(where + ": could not be read into the volume: " + errorText(error),
                error != 0 ? addProblemOfError(error) : AddProblem::kOther);
        }
        // Automatic categories are given to new records only. Without a category object the store
        // does the work from its aliases alone.
        if (categories_) {
            categories_->autoCategorizeFile(item);
            categories_->addPathCategories(item, path);
        } else {
            store_.autoCategoriseByAliases(*record);
        }
    }
    out = FileItem(this, record, page);
    // The selected categories are added to an already catalogued file too, so adding a path again
    // files it under the current selection.
    if (selected_.count() > 0)
        out.addCategories(selected_);
    return 1;
}

int Volume::addFileByPath(FileItem& out, const char* path)
{
    return addPath(out, path, FileItem::kImportStore);
}

// Compares sizes first, then contents in pieces of up to 65,536 bytes. Any failure to open or read
// counts as a difference, since moveFileByPath deletes the source on the strength of a true
// result.
bool Volume::verifyStoredCopy(FileItem& stored, const char* path)
{
    FileItem item(stored);
    FileItemStream stream(&item);
    if (!stream.open("rb"))
        return false;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st { };
    bool same
        = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<int64_t>(st.st_size) == stream.size();
    std::vector<uint8_t> a(1 << 16), b(1 << 16);
    while (same) {
        ssize_t n = ::read(fd, a.data(), a.size());
        // An interrupted read is no failure, so it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            same = false;
            break;
        }
        if (n == 0) {
            // The source has ended; the copy must end here as well, so one more byte asked of the
            // stream has to yield none.
            same = stream.read(b.data(), 1) == 0;
            break;
        }
        // Exactly as many bytes are asked of the stream as the file gave, so a short read leaves
        // the two in step.
        same = stream.read(b.data(), n) == n && std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) == 0;
    }
    ::close(fd);
    return same;
}

// Returns 1 once the file is catalogued, even if the source could not be removed; a non-empty
// lastAddError_ then says why it was kept. The checks run in a fixed order, with unlink last. A
// path catalogued earlier goes through them too, so a source that has changed since is kept.
int Volume::moveFileByPath(FileItem& out, const char* path)
{
    RecursiveLockGuard guard(store_.lock());
    if (!addPath(out, path, FileItem::kImportStore))
        return 0;
    const std::string where(path);
    // The source goes only when the volume holds a copy of its own that reads back equal and
    // is written to the volume file.
    if (out.isLinked()) {
        lastAddError_ = where + ": catalogued as a linked file; the file is kept";
        return 1;
    }
    // Saving must precede dropping the cached bytes, or the comparison would not be reading what
    // the file holds.
    if (!flush(-1)) {
        lastAddError_ = where + ": the volume could not be written; the file is kept";
        return 1;
    }
    // The save is durable; the copy is read back from the volume file, not from memory.
    bool fromFile;
    {
        FileLockScope scope(store_, nullptr);
        fromFile = store_.file().forgetCachedBytes();
    }
    // If the cached bytes could not be dropped, a comparison would prove nothing about the file,
    // so it is skipped and the source kept.
    if (!fromFile || !verifyStoredCopy(out, path)) {
        lastAddError_ = where + ": the stored copy does not match the file; the file is kept";
        return 1;
    }
    // The read-back takes as long as the file is large: the volume's name must still lead to the
    // file that holds the copy when the original goes, or the copy would be in a file that is
    // about to be lost.
    if (!store_.confirmOwnFile()) {
        lastAddError_ = where + ": the volume was replaced by another file; the file is kept";
        return 1;
    }
    // Once the original goes, the volume's file holds the only copy: it gets a second name first,
    // so that another program that takes the volume's name from it leaves it a name all the same.
    if (std::string why; !keepMovedInLink(why)) {
        lastAddError_ = where + ": stored, but " + why + "; the file is kept";
        return 1;
    }
    if (unlink(path) != 0) {
        lastAddError_ = where + ": stored, but could not be deleted: " + errorText(errno);
        return 1;
    }
    // Noted only after the source is really gone; every earlier return leaves it in place.
    store_.noteMovedIn(where);
    return 1;
}

int Volume::addLinkByPath(FileItem& out, const char* path)
{
    RecursiveLockGuard guard(store_.lock());
    if (!addPath(out, path, FileItem::kImportLink))
        return 0;
    // A path already catalogued may be a stored copy, which has no linked file to secure. A
    // failure to secure is only logged, and the add still counts.
    if (out.isLinked() && (options_.accessMode() & kAccessLinked) != 0) {
        SecuredFileItem secured(out);
        FileSecurity security(secured, securedVolume_.get());
        if (!security.SecureLinkedFile(true, nullptr))
            DebugPrintf("Volume: the linked file %s could not be secured as the options ask\n", path);
        out = secured.item();
    }
    return 1;
}

// Builds the category path below the downloads category and returns the deepest id: kind 1 with
// the name "example.org" gives Web, then example.org beneath it. A kind outside 0 to 3 goes under
// Other. A negative id means that a category could not be had.
int Volume::sourceCategory(int kind, const char* name)
{
    RecursiveLockGuard guard(store_.lock());
    static const char* const kSources[] = { "Disk", "Web", "News", "FTP" };
    const char* source = kind >= 0 && kind <= 3 ? kSources[kind] : "Other";
    const int downloads = idArrayAt(VolumeCategories::kDownloadsKind);
    int id = addCategory(source, downloads);
    if (id >= 0 && name && *name)
        id = addCategory(name, id);
    return id;
}

int Volume::sourceCategoryPath(FileItem& out, const char* path, const char* name, int kind)
{
    out = FileItem();
    RecursiveLockGuard guard(store_.lock());
    if (!path || !*path || !store_.fileTable())
        return fail("no path given");
    RecordPage* page = nullptr;
    // A catalogued file is returned without being given the source category. As addPath is not
    // reached, its result fields are set here.
    if (FileRecord* found = store_.fileTable()->findByPath(path, &page)) {
        out = FileItem(this, found, page);
        lastAddError_.clear();
        lastAddProblem_ = AddProblem::kNone;
        lastAddCatalogued_ = true;
        return 1;
    }
    // Source-category adds are one at a time: the volume's lock, held from here to the end of
    // the add, keeps another add from changing the selection and the source option meanwhile.
    const int category = sourceCategory(kind, name);
    // The file goes under its source category alone: no selection, no path or sequence
    // categories.
    const ShortList selected = selected_;
    // addPath files the item under whatever is selected, so the source category is passed to it by
    // standing in for the selection. If there is no category, the selection stays empty.
    selected_.clear();
    if (category >= 0)
        selected_.add(static_cast<uint16_t>(category));
    int suffix = 0, sequence = 0;
    if (categories_) {
        // Each exchange sets 0 and hands back the former value, which is restored after the add
        // whether or not it succeeded.
        suffix = categories_->exchangeSourceOption(0, 0);
        sequence = categories_->exchangeSourceOption(1, 0);
    }
    const int added = addPath(out, path, FileItem::kImportLink);
    if (categories_) {
        categories_->exchangeSourceOption(0, suffix);
        categories_->exchangeSourceOption(1, sequence);
    }
    selected_ = selected;
    return added;
}

// The properties are written to a file that was already catalogued as well, replacing its earlier
// host and author.
int Volume::addDownloadedFile(FileItem& out, const char* path, const char* host, const char* group,
    const char* subject, const char* sender, int kind)
{
    RecursiveLockGuard guard(store_.lock());
    const char* name = host && *host ? host : group;
    if (!sourceCategoryPath(out, path, name, kind))
        return 0;
    static const char* const kPrefixes[] = { "file://", "http://", "news://", "ftp://" };
    std::string hostText = kind >= 0 && kind <= 3 ? kPrefixes[kind] : "";
    hostText += host && *host ? host : computerName().c_str();
    hostText += "/";
    if (hostText.size() > FileItem::kMaxHostBytes - 1)
        hostText.resize(FileItem::kMaxHostBytes - 1);
    out.properties().setHost(hostText.c_str());
    if (group && *group)
        out.properties().setGroup(group);
    if (subject && *subject) {
        std::string title(subject);
        // A subject that already holds the separator is stored unchanged; otherwise one is put at
        // its end.
        if (title.find(static_cast<char>(FileItem::kAnnotationSeparator)) == std::string::npos)
            title += static_cast<char>(FileItem::kAnnotationSeparator);
        out.properties().setAnnotation(title.c_str());
    }
    const std::string author = sender && *sender ? normaliseAuthor(sender) : std::string();
    out.properties().setAuthor(author.empty() ? "unknown" : author.c_str());
    // The index categories see the file with its sources.
    if (categories_) {
        categories_->removeIndexCategories(out);
        categories_->addIndexCategories(out);
    }
    return 1;
}

Volume::AddMethod Volume::addMethodOfSetting(int copyFiles)
{
    switch (copyFiles) {
    case static_cast<int>(kAddMove):
        return kAddMove;
    case static_cast<int>(kAddLink):
        return kAddLink;
    // An unknown setting falls back to copying, the method that leaves the source file alone.
    default:
        return kAddCopy;
    }
}

int Volume::addByMethod(FileItem& out, const char* path, AddMethod method)
{
    switch (method) {
    case kAddMove:
        return moveFileByPath(out, path);
    case kAddLink:
        return addLinkByPath(out, path);
    case kAddCopy:
        break;
    }
    return addFileByPath(out, path);
}

// Returns the number of files newly added. The report is added to, not reset, so one report can
// gather several folders. A file that fails is recorded and the rest still go on.
int Volume::addFolderTree(const char* folder, AddMethod method, AddReport* report)
{
    AddReport local;
    AddReport& out = report ? *report : local;
    if (!folder || !*folder)
        return 0;
    struct stat st { };
    if (stat(folder, &st) != 0) {
        // Taken at once, as building the strings for the report could change errno.
        const int error = errno;
        out.failures.push_back({ folder, errorText(error), addProblemOfError(error) });
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        out.failures.push_back({ folder, "not a folder", AddProblem::kOther });
        return 0;
    }
    // The walk first, so that files moved in do not disturb it.
    std::vector<std::string> paths;
    DirScanner scanner;
    scanner.setOption(DirScanner::kRecursionOn);
    scanner.setOption(DirScanner::kFilesOnly);
    for (const char* name = scanner.first(folder); name; name = scanner.next())
        if (const char* path = scanner.currentPath())
            paths.emplace_back(path);
    for (const DirScanner::ScanError& error : scanner.errors())
        out.failures.push_back({ error.path, error.text(), addProblemOfError(error.error) });
    for (const DirScanner::ScanError& entry : scanner.passedOver())
        out.failures.push_back({ entry.path, entry.error != 0 ? entry.text() : "not a regular file",
            AddProblem::kNotRegularFile });

    RecursiveLockGuard guard(store_.lock());
    // The former value is kept and put back after the loop, before the closing flush.
    const int flag = flags().exchangeFlag(1);
    int added = 0;
    for (const std::string& path : paths) {
        FileItem item;
        if (addByMethod(item, path.c_str(), method)) {
            if (lastAddCatalogued_)
                ++out.already;
            else
                ++added;
            // Text after a successful add is no failure: it tells, for instance, that a moved
            // file's source was kept. Such a file appears both in the count and in the notices.
            if (!lastAddError_.empty())
                out.notices.push_back({ path, lastAddError_, AddProblem::kNone });
        } else {
            out.failures.push_back({ path, lastAddError_, lastAddProblem_ });
        }
    }
    flags().exchangeFlag(flag);
    flush(-1);
    out.added += added;
    return added;
}

// Answers two questions: a negative id asks for the number of files, any other asks whether that
// id is in use and returns it, or -1. Without a file table the answers are 0 and -1.
int Volume::findFileIndex(int id)
{
    RecursiveLockGuard guard(store_.lock());
    FileTable* files = store_.fileTable();
    if (!files)
        return id < 0 ? 0 : -1;
    if (id < 0)
        return files->fileCount();
    return files->usedRecord(id) ? id : -1;
}

// An id that is negative or not in use, or a volume without a file table, gives an empty FileItem,
// so callers must check what they get.
FileItem Volume::fileItem(int id)
{
    RecursiveLockGuard guard(store_.lock());
    FileTable* files = store_.fileTable();
    RecordPage* page = nullptr;
    FileRecord* record = files && id >= 0 ? files->usedRecord(id, &page) : nullptr;
    if (!record)
        return FileItem();
    return FileItem(this, record, page);
}
} // namespace quarn
