#include "catalogue/volume.h"

#include "catalogue/dir_scanner.h"
#include "catalogue/download_dirs.h"
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/volume_categories.h"
#include "catalogue/volume_security.h"
#include "core/category_table.h"
#include "core/debug_printf.h"
#include "core/file_table.h"
#include "core/file_util.h"
#include "core/record_tables.h"
#include "core/secured_name.h"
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

bool containsNoCase(const std::string& text, const std::string& part)
{
    if (part.empty())
        return true;
    auto fold = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [&](char a, char b) {
        return fold(a) == fold(b);
    }) != text.end();
}

// The selection walk the volume uses while no category manager gives it a better one: the
// marked categories checked against each file's own list by the mode, and the name patterns
// against its name.
class BasicSelectionQuery : public SelectionQuery {
public:
    BasicSelectionQuery(Volume& volume, const IdSet& marked, int mode, const char* patterns, int fields)
        : volume_(volume)
        , mode_(mode)
        , fields_(fields)
    {
        for (int i = 0; i < marked.count(); ++i)
            wanted_.add(static_cast<uint16_t>(marked.at(i)));
        std::string text = patterns ? patterns : "";
        size_t start = 0;
        while (start <= text.size()) {
            const size_t bar = std::min(text.find('|', start), text.size());
            std::string piece = text.substr(start, bar - start);
            const size_t first = piece.find_first_not_of(" \t\r\n\f\v");
            const size_t last = piece.find_last_not_of(" \t\r\n\f\v");
            if (first != std::string::npos)
                patterns_.push_back(piece.substr(first, last - first + 1));
            start = bar + 1;
        }
        rewind();
    }

    void rewind() override
    {
        page_ = 0;
        slot_ = -1;
        next();
    }

    bool next() override
    {
        current_ = nullptr;
        FileTable* files = volume_.fileTable();
        if (!files)
            return false;
        while (page_ < files->pageCount()) {
            RecordPage& page = files->pageAt(page_);
            if (++slot_ >= RecordPage::kRecords) {
                ++page_;
                slot_ = -1;
                continue;
            }
            if (page.inUse(slot_) && matches(page.record(slot_))) {
                current_ = &page.record(slot_);
                return true;
            }
        }
        return false;
    }

    FileRecord* record() const override { return current_; }

private:
    bool categoryCheck(const FileRecord& record) const
    {
        const ShortList& list = record.categories();
        const bool a = wanted_.count() > 0
            && (mode_ == 1       ? list.matchesAny(wanted_)
                    : mode_ == 3 ? list.matchesExactly(wanted_)
                                 : list.matchesAll(wanted_));
        switch (mode_) {
        case 1:
            return a;
        case 2:
            return a || wanted_.count() == 0;
        case 3:
            return a || (wanted_.count() == 0 && list.count() == 0);
        default:
            return false;
        }
    }

    bool patternCheck(const FileRecord& record) const
    {
        if ((fields_ & 1) == 0 || patterns_.empty())
            return true;
        const std::string name = record.name(volume_);
        for (const std::string& p : patterns_)
            if (containsNoCase(name, p))
                return true;
        return false;
    }

    bool matches(const FileRecord& record) const
    {
        const bool patterned = (fields_ & 1) != 0 && !patterns_.empty();
        if (mode_ == 1)
            return categoryCheck(record) || (patterned && patternCheck(record));
        if (mode_ == 2 || mode_ == 3)
            return categoryCheck(record) && (!patterned || patternCheck(record));
        return false;
    }

    Volume& volume_;
    ShortList wanted_;
    std::vector<std::string> patterns_;
    int mode_;
    int fields_;
    int page_ = 0;
    int slot_ = -1;
    FileRecord* current_ = nullptr;
};

std::string errorText(int error)
{
    return error != 0 ? std::string(std::strerror(error)) : std::string("unknown error");
}

// The device of a path, or of the nearest existing folder above it.
bool deviceOf(std::string path, uint64_t& device)
{
    struct stat st { };
    for (int rounds = 0; rounds < 4096 && !path.empty(); ++rounds) {
        if (stat(path.c_str(), &st) == 0) {
            device = static_cast<uint64_t>(st.st_dev);
            return true;
        }
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        path.resize(slash == 0 ? 1 : slash);
        if (path == "/" && stat("/", &st) == 0) {
            device = static_cast<uint64_t>(st.st_dev);
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and loading

Volume::Volume(const std::string& path, uint32_t flags)
    : VolumeStore(path, flags)
    , marked_(this)
{
    installCatalogueSecurity();
    securedVolume_ = std::make_unique<VolumeSecurity>(*this);
    RecursiveLockGuard guard(lock());
    // The store loaded an open volume without a password while it was being built, before this
    // part of the volume existed.
    if (loaded())
        afterLoad();
}

Volume::~Volume()
{
    {
        RecursiveLockGuard guard(lock());
        current_.reset();
        visited_.clear();
        query_.reset();
        categoryIds_.reset();
        categories_.reset();
        patternText_.clear();
        hasPatterns_ = false;
    }
    close();
}

bool Volume::load(const char* passPhrase)
{
    RecursiveLockGuard guard(lock());
    beforeReload();
    const bool ok = VolumeStore::load(passPhrase);
    if (ok)
        afterLoad();
    return ok;
}

void Volume::beforeReload()
{
    // Everything that points into the tables goes before they are read again.
    current_.reset();
    visited_.clear();
    query_.reset();
    categoryIds_.reset();
    categories_.reset();
    addressIndex_.clear();
    addressIndexBuilt_ = false;
}

void Volume::afterReload()
{
    if (loaded())
        afterLoad();
}

void Volume::afterLoad()
{
    addressIndex_.clear();
    addressIndexBuilt_ = false;
    categories_ = createCategoryManager(*this);
    // What the category manager found belongs to the open's verdict too.
    holdWritesIfDamaged();
}

void Volume::setCategoryManager(std::unique_ptr<VolumeCategories> manager)
{
    RecursiveLockGuard guard(lock());
    query_.reset();
    categoryIds_.reset();
    categories_ = std::move(manager);
}

int Volume::idArrayAt(int kind)
{
    RecursiveLockGuard guard(lock());
    return categories_ ? categories_->kindRoot(kind) : -1;
}

CategoryTable* Volume::categoryTable()
{
    return categories();
}

// ---------------------------------------------------------------------------------------------
// Categories and selection

int Volume::addCategory(const char* name, int parent)
{
    RecursiveLockGuard guard(lock());
    if (!name || !*name)
        return -1;
    // A volume that cannot be written finds its categories but makes none.
    if (!canWrite())
        return categories() ? categories()->findExact(name, parent < 0 ? -1 : parent) : -1;
    int id;
    if (categories_) {
        id = categories_->findOrAddCategory(name, parent);
    } else {
        CategoryRecord record;
        record.setName(name);
        record.parent = static_cast<int16_t>(parent < 0 ? -1 : parent);
        id = categoryIdByName(record);
    }
    if (id >= 0)
        setTreeChanged(1);
    return id;
}

bool Volume::deleteCategory(int id)
{
    RecursiveLockGuard guard(lock());
    if (id < 0 || !categories())
        return false;
    // The category and everything below it leave the selection; the store takes them off
    // every file (the counts follow) and erases them with their aliases.
    std::vector<int> ids { id };
    {
        CategoryIdList below(*categories(), id);
        while (CategoryRecord* r = below.next())
            if (r->id != id)
                ids.push_back(r->id);
    }
    const bool erased = eraseCategory(id) != 0;
    if (!erased)
        return false;
    for (int each : ids) {
        marked_.remove(each);
        selected_.remove(static_cast<uint16_t>(each));
    }
    if (categories_)
        categories_->categoryErased(id);
    categoryIds_.reset();
    return true;
}

void Volume::selectCategory(int id)
{
    RecursiveLockGuard guard(lock());
    if (id >= 0 && id <= 0xFFFF)
        selected_.add(static_cast<uint16_t>(id));
}

void Volume::clearSelectedCategories()
{
    RecursiveLockGuard guard(lock());
    selected_.clear();
}

ShortList Volume::selectedCategories() const
{
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    return selected_;
}

void Volume::markCategory(int id)
{
    RecursiveLockGuard guard(lock());
    if (id >= 0 && id <= 0xFFFF)
        marked_.add(static_cast<uint16_t>(id));
}

void Volume::setSelectionPatterns(const char* text, int fields)
{
    RecursiveLockGuard guard(lock());
    if (text && *text) {
        patternText_ = text;
        hasPatterns_ = true;
        patternFields_ = fields;
    } else {
        patternText_.clear();
        hasPatterns_ = false;
        patternFields_ = 0;
    }
}

std::string Volume::selectionPatterns() const
{
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    return patternText_;
}

int Volume::selectionPatternFields() const
{
    return patternFields_;
}

void Volume::setSelectionMode(int mode)
{
    RecursiveLockGuard guard(lock());
    selectionMode_ = mode;
}

int Volume::selectionMode() const
{
    return selectionMode_;
}

void Volume::resetSelection()
{
    RecursiveLockGuard guard(lock());
    marked_.clear();
    patternText_.clear();
    hasPatterns_ = false;
    patternFields_ = 0;
    visited_.clear();
    query_.reset();
    current_.reset();
}

void Volume::makeSelectionQuery()
{
    const char* patterns = hasPatterns_ ? patternText_.c_str() : nullptr;
    query_.reset();
    if (categories_)
        query_ = categories_->makeSelectionQuery(marked_, selectionMode_, patterns, patternFields_);
    if (!query_)
        query_
            = std::make_unique<BasicSelectionQuery>(*this, marked_, selectionMode_, patterns, patternFields_);
}

SelectionQuery* Volume::selectionQuery()
{
    RecursiveLockGuard guard(lock());
    if (!query_)
        makeSelectionQuery();
    return query_.get();
}

FileItem* Volume::nextSelectedFile(bool restart)
{
    RecursiveLockGuard guard(lock());
    if (!query_ || restart)
        makeSelectionQuery();
    else
        query_->next();
    FileRecord* record = query_ ? query_->record() : nullptr;
    if (!record) {
        current_.reset();
        return nullptr;
    }
    current_ = std::make_unique<FileItem>(this, record);
    if (static_cast<int>(visited_.size()) < visitedLimit_)
        visited_.push_back(*current_);
    return current_.get();
}

void Volume::forgetFile(int fileId, const FileItem* caller)
{
    visited_.erase(std::remove_if(visited_.begin(), visited_.end(),
                       [fileId](const FileItem& item) { return item.fileId() == fileId; }),
        visited_.end());
    // The current file may be the very handle being removed: it is emptied by its caller.
    if (current_ && current_.get() != caller && current_->fileId() == fileId)
        current_.reset();
}

int Volume::visitedCount() const
{
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    return static_cast<int>(visited_.size());
}

FileItem Volume::visitedAt(int i) const
{
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    if (i < 0 || i >= static_cast<int>(visited_.size()))
        return FileItem();
    return visited_[static_cast<size_t>(i)];
}

int Volume::categoryIdList(bool all)
{
    RecursiveLockGuard guard(lock());
    CategoryTable* table = categoryTable();
    if (!table) {
        categoryIds_.reset();
        return 0;
    }
    const int root = idArrayAt(VolumeCategories::kRootKind);
    if (all || root < 0)
        categoryIds_ = std::make_unique<CategoryIdList>(*table);
    else
        categoryIds_ = std::make_unique<CategoryIdList>(*table, root);
    return categoryIds_->count();
}

// ---------------------------------------------------------------------------------------------
// Adding files

int Volume::fail(const std::string& why, AddProblem problem)
{
    lastAddError_ = why;
    lastAddProblem_ = problem;
    DebugPrintf("Volume: %s\n", why.c_str());
    return 0;
}

bool Volume::canKeepBytes(uint64_t bytes)
{
    FileLockScope scope(*this, nullptr);
    const uint64_t used = file().size() == VolumeFile::kInvalidSize ? 0 : file().size();
    return used <= VolumeFile::kSizeLimit && bytes <= VolumeFile::kSizeLimit - used;
}

int Volume::addPath(FileItem& out, const char* path, int importMode)
{
    out = FileItem();
    RecursiveLockGuard guard(lock());
    lastAddError_.clear();
    lastAddProblem_ = AddProblem::kNone;
    if (!path || !*path)
        return fail("no path given");
    const std::string where(path);
    if (!loaded() || !fileTable())
        return fail(where + ": the volume is not open");
    if (!canWrite())
        return fail(where + ": " + writeRefusal());

    RecordPage* page = nullptr;
    FileRecord* record = fileTable()->findByPath(where, &page);
    if (!record) {
        struct stat st { };
        if (stat(path, &st) != 0)
            return fail(where + ": " + errorText(errno), addProblemOfError(errno));
        if (!S_ISREG(st.st_mode))
            return fail(where + ": not a regular file", AddProblem::kNotRegularFile);
        // Read access is proven by opening the file, not by its mode bits.
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return fail(where + ": cannot be read: " + errorText(errno), addProblemOfError(errno));
        const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular)
            return fail(where + ": not a regular file", AddProblem::kNotRegularFile);
        // A copy must fit the volume file, which cannot grow past its limit.
        const uint64_t bytes = static_cast<uint64_t>(st.st_size);
        if (importMode == FileItem::kImportStore && !canKeepBytes(bytes))
            return fail(where + ": " + std::to_string(bytes) + " bytes do not fit into the volume",
                AddProblem::kTooLarge);
        record = fileTable()->addPath(where, &page);
        if (!record)
            return fail(where + ": the volume has no room for another file");
        FileItem item(this, record, page);
        errno = 0;
        if (!item.loadEntry(
                path, importMode, nullptr, nullptr, nullptr, nullptr, FileItem::kSourceFile, true)) {
            const int error = errno;
            fileTable()->removeRecord(record);
            const bool full = importMode == FileItem::kImportStore && !canKeepBytes(bytes);
            return fail(where + ": could not be read into the volume: " + errorText(error),
                full             ? AddProblem::kTooLarge
                    : error != 0 ? addProblemOfError(error)
                                 : AddProblem::kOther);
        }
        if (categories_) {
            categories_->autoCategorizeFile(item);
            categories_->addPathCategories(item, path);
        } else {
            VolumeStore::autoCategoriseFile(*record);
        }
    }
    out = FileItem(this, record, page);
    if (selected_.count() > 0)
        out.addCategories(selected_);
    return 1;
}

int Volume::addFileByPath(FileItem& out, const char* path)
{
    return addPath(out, path, FileItem::kImportStore);
}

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
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            same = false;
            break;
        }
        if (n == 0) {
            same = stream.read(b.data(), 1) == 0;
            break;
        }
        same = stream.read(b.data(), n) == n && std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) == 0;
    }
    ::close(fd);
    return same;
}

int Volume::moveFileByPath(FileItem& out, const char* path)
{
    RecursiveLockGuard guard(lock());
    if (!addPath(out, path, FileItem::kImportStore))
        return 0;
    const std::string where(path);
    // The source goes only when the volume holds a copy of its own that reads back equal and
    // is written to the volume file.
    if (out.isLinked()) {
        lastAddError_ = where + ": catalogued as a linked file; the file is kept";
        return 1;
    }
    if (!flush(-1)) {
        lastAddError_ = where + ": the volume could not be written; the file is kept";
        return 1;
    }
    // The save is durable; the copy is read back from the volume file, not from memory.
    bool fromFile;
    {
        FileLockScope scope(*this, nullptr);
        fromFile = file().forgetCachedBytes();
    }
    if (!fromFile || !verifyStoredCopy(out, path)) {
        lastAddError_ = where + ": the stored copy does not match the file; the file is kept";
        return 1;
    }
    if (unlink(path) != 0)
        lastAddError_ = where + ": stored, but could not be deleted: " + errorText(errno);
    return 1;
}

int Volume::addLinkByPath(FileItem& out, const char* path)
{
    RecursiveLockGuard guard(lock());
    if (!addPath(out, path, FileItem::kImportLink))
        return 0;
    if (out.isLinked() && (accessMode() & kAccessLinked) != 0) {
        SecuredFileItem secured(out);
        FileSecurity security(secured, securedVolume_.get());
        if (!security.SecureLinkedFile(true, nullptr))
            DebugPrintf("Volume: the linked file %s could not be secured as the options ask\n", path);
        out = secured.item();
    }
    return 1;
}

int Volume::sourceCategory(int kind, const char* name)
{
    RecursiveLockGuard guard(lock());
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
    RecursiveLockGuard guard(lock());
    if (!path || !*path || !fileTable())
        return fail("no path given");
    RecordPage* page = nullptr;
    if (FileRecord* found = fileTable()->findByPath(path, &page)) {
        out = FileItem(this, found, page);
        lastAddError_.clear();
        return 1;
    }
    const int category = sourceCategory(kind, name);
    // The file goes under its source category alone: no selection, no path or sequence
    // categories.
    const ShortList selected = selected_;
    selected_.clear();
    if (category >= 0)
        selected_.add(static_cast<uint16_t>(category));
    int suffix = 0, sequence = 0;
    if (categories_) {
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

int Volume::addDownloadedFile(FileItem& out, const char* path, const char* host, const char* group,
    const char* subject, const char* sender, int kind)
{
    RecursiveLockGuard guard(lock());
    const char* name = host && *host ? host : group;
    if (!sourceCategoryPath(out, path, name, kind))
        return 0;
    static const char* const kPrefixes[] = { "file://", "http://", "news://", "ftp://" };
    std::string hostText = kind >= 0 && kind <= 3 ? kPrefixes[kind] : "";
    hostText += host && *host ? host : computerName().c_str();
    hostText += "/";
    if (hostText.size() > FileItem::kMaxHostBytes - 1)
        hostText.resize(FileItem::kMaxHostBytes - 1);
    out.setHost(hostText.c_str());
    if (group && *group)
        out.setGroup(group);
    if (subject && *subject) {
        std::string title(subject);
        if (title.find(static_cast<char>(FileItem::kAnnotationSeparator)) == std::string::npos)
            title += static_cast<char>(FileItem::kAnnotationSeparator);
        out.setAnnotation(title.c_str());
    }
    const std::string author = sender && *sender ? FileItem::normaliseAuthor(sender) : std::string();
    out.setAuthor(author.empty() ? "unknown" : author.c_str());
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

int Volume::addFolderTree(const char* folder, AddMethod method, AddReport* report)
{
    AddReport local;
    AddReport& out = report ? *report : local;
    if (!folder || !*folder)
        return 0;
    struct stat st { };
    if (stat(folder, &st) != 0) {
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

    RecursiveLockGuard guard(lock());
    const int flag = exchangeFlag(1);
    int added = 0;
    for (const std::string& path : paths) {
        FileItem item;
        if (addByMethod(item, path.c_str(), method)) {
            ++added;
            if (!lastAddError_.empty())
                out.notices.push_back({ path, lastAddError_, AddProblem::kNone });
        } else {
            out.failures.push_back({ path, lastAddError_, lastAddProblem_ });
        }
    }
    exchangeFlag(flag);
    flush(-1);
    out.added += added;
    return added;
}

int Volume::findFileIndex(int id)
{
    RecursiveLockGuard guard(lock());
    FileTable* files = fileTable();
    if (!files)
        return id < 0 ? 0 : -1;
    if (id < 0)
        return files->fileCount();
    return files->usedRecord(id) ? id : -1;
}

FileItem Volume::fileItem(int id)
{
    RecursiveLockGuard guard(lock());
    FileTable* files = fileTable();
    RecordPage* page = nullptr;
    FileRecord* record = files && id >= 0 ? files->usedRecord(id, &page) : nullptr;
    if (!record)
        return FileItem();
    return FileItem(this, record, page);
}

// ---------------------------------------------------------------------------------------------
// Address index

void Volume::buildAddressIndex()
{
    addressIndex_.clear();
    addressIndexBuilt_ = true;
    FileTable* files = fileTable();
    if (!files)
        return;
    files->forEachRecord([this](FileRecord& record) {
        FileItem item(this, &record);
        const std::string address = item.sourceUrl();
        if (!address.empty())
            addressIndex_.emplace(address, record.id());
        return true;
    });
}

void Volume::addressIndexAdd(const std::string& address, int fileId)
{
    if (!addressIndexBuilt_ || address.empty())
        return;
    addressIndex_.emplace(address, fileId);
}

void Volume::addressIndexRemove(const std::string& address, int fileId)
{
    if (!addressIndexBuilt_)
        return;
    auto range = addressIndex_.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == fileId) {
            addressIndex_.erase(it);
            return;
        }
    }
}

int Volume::fileIdForAddress(const std::string& address)
{
    RecursiveLockGuard guard(lock());
    if (address.empty() || !fileTable())
        return -1;
    if (!addressIndexBuilt_)
        buildAddressIndex();
    auto it = addressIndex_.find(address);
    return it == addressIndex_.end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------------------------
// Repairs

int Volume::repairLinkPaths(const char* oldFolder, const char* newFolder)
{
    RecursiveLockGuard guard(lock());
    FileTable* files = fileTable();
    if (!files || !oldFolder || !*oldFolder || !newFolder || !*newFolder)
        return 0;
    std::string from(oldFolder), to(newFolder);
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    while (to.size() > 1 && to.back() == '/')
        to.pop_back();
    std::vector<FileRecord*> moved;
    files->forEachRecord([&](FileRecord& record) {
        if (pathIsUnder(record.storedPath(*this), from))
            moved.push_back(&record);
        return true;
    });
    int changed = 0;
    for (FileRecord* record : moved) {
        const std::string path = record->storedPath(*this);
        unindexFile(*record);
        if (record->setPath(*this, to + path.substr(from.size())))
            ++changed;
        indexFile(*record);
    }
    return changed;
}

void Volume::setFileAccessCallback(FileAccessCallback callback)
{
    if (!callback) {
        fileAccessThread_.store(std::thread::id {});
        fileAccess_ = nullptr;
        return;
    }
    fileAccess_ = std::move(callback);
    fileAccessThread_.store(std::this_thread::get_id());
}

std::optional<std::string> Volume::askFileAccess(FileItem& file, const std::string& path, int status)
{
    if (fileAccessThread_.load() != std::this_thread::get_id() || !fileAccess_ || askingFileAccess_)
        return std::nullopt;
    askingFileAccess_ = true;
    // A copy: the callback may clear or replace itself while it runs.
    FileAccessCallback callback = fileAccess_;
    std::optional<std::string> next = callback(file, path, status);
    askingFileAccess_ = false;
    return next;
}

int Volume::removeMissingLinks()
{
    RecursiveLockGuard guard(lock());
    FileTable* files = fileTable();
    if (!files)
        return 0;
    std::vector<int> missing;
    files->forEachRecord([&](FileRecord& record) {
        FileItem item(this, &record);
        if (!item.isLinked())
            return true;
        const std::string path = record.storedPath(*this);
        struct stat st { };
        if (!path.empty() && lstat(path.c_str(), &st) != 0 && errno == ENOENT)
            missing.push_back(record.id());
        return true;
    });
    int removed = 0;
    for (int id : missing) {
        FileItem item = fileItem(id);
        if (item.removeFromVolume())
            ++removed;
    }
    flush(-1);
    return removed;
}

// ---------------------------------------------------------------------------------------------
// Picture collections

int Volume::collectionOwner(int firstViewers, int secondViewers)
{
    const bool first = firstViewers >= 2;
    const bool second = secondViewers >= 2;
    if (first && second)
        return secondViewers > firstViewers ? 2 : 1;
    if (first)
        return 1;
    if (second)
        return 2;
    if (secondViewers >= 1)
        return 2;
    if (firstViewers >= 1)
        return 1;
    return 0;
}

int Volume::storeCollection(
    FileItem& out, const char* name, const std::vector<CollectionMember>& members, uint32_t extra)
{
    out = FileItem();
    RecursiveLockGuard guard(lock());
    FileTable* files = fileTable();
    CollectionTable* table = collectionTable();
    if (!files || !table || members.empty() || !canWrite())
        return 0;
    const std::string title = name && *name ? name : "Collection";
    // A collection has no disk file: its path names it inside the volume.
    std::string path = "collection:" + title;
    for (int n = 2; files->findByPath(path) && n < 100000; ++n)
        path = "collection:" + title + "." + std::to_string(n);
    RecordPage* page = nullptr;
    FileRecord* record = files->addPath(path, &page);
    if (!record)
        return 0;
    record->setTypeByte(kCollectionType);
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    record->setCreated(now);
    record->setModified(now);
    record->setImported(now);
    record->setTitle(title.c_str());

    DebugPrintf("****** COLLECTION ******\n");
    DebugPrintf("\tnFiles = %d\n", static_cast<int>(members.size()));
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        const int index = table->allocRecord();
        if (index < 0)
            break;
        PictureCollection member;
        member.word0 = extra;
        member.id = it->fileId;
        member.setRect1(
            { it->windowRect.left, it->windowRect.top, it->windowRect.right, it->windowRect.bottom });
        member.setRect2(
            { it->pictureRect.left, it->pictureRect.top, it->pictureRect.right, it->pictureRect.bottom });
        static_cast<SlottedTable<PictureCollection>*>(table)->putRecord(index, member);
        if (!record->addLink(*this, FileEntry(static_cast<uint32_t>(index), FileItem::kCollection))) {
            table->removeRecord(index);
            break;
        }
        DebugPrintf("\t\tFile Id = %d, win[(%d,%d)(%d,%d)], pix[(%d,%d)(%d,%d)]\n", it->fileId,
            it->windowRect.left, it->windowRect.top, it->windowRect.right, it->windowRect.bottom,
            it->pictureRect.left, it->pictureRect.top, it->pictureRect.right, it->pictureRect.bottom);
    }
    indexFile(*record);
    setTreeChanged(1);
    out = FileItem(this, record, page);
    return 1;
}

int Volume::importCategoryFile(const char* path)
{
    RecursiveLockGuard guard(lock());
    if (!categories_ || !canWrite())
        return -1;
    const int result = categories_->importCategoryFile(path);
    categoryIds_.reset();
    rebuildPatternSet();
    setTreeChanged(1);
    return result;
}

int Volume::exportCategoryFile(const char* path)
{
    RecursiveLockGuard guard(lock());
    return categories_ ? categories_->exportCategoryFile(path) : -1;
}

// ---------------------------------------------------------------------------------------------
// Platform

std::string Volume::computerName()
{
    char name[257] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    name[256] = '\0';
    return name;
}

std::string Volume::diskLabelOf(const std::string& path)
{
    RecursiveLockGuard guard(lock());
    uint64_t device = 0;
    if (path.empty() || !deviceOf(path, device))
        return {};
    auto it = diskLabels_.find(device);
    if (it != diskLabels_.end())
        return it->second;
    std::string label = FileUtil::diskLabel(path.c_str());
    diskLabels_.emplace(device, label);
    return label;
}

// ---------------------------------------------------------------------------------------------
// Thumbnail size and security options

void Volume::setThumbnailSize(int width, int height)
{
    RecursiveLockGuard guard(lock());
    thumbWidth_ = width > 0 ? width : kDefaultThumbnailSide;
    thumbHeight_ = height > 0 ? height : kDefaultThumbnailSide;
}

void Volume::thumbnailSize(int* width, int* height) const
{
    if (width)
        *width = thumbWidth_;
    if (height)
        *height = thumbHeight_;
}

int Volume::securityOption(int word) const
{
    if (word < 0 || word >= kSecurityOptions)
        return 0;
    return static_cast<int>(const_cast<Volume*>(this)->header().securityOption[word]);
}

void Volume::setSecurityOption(int word, int value)
{
    if (word < 0 || word >= kSecurityOptions)
        return;
    RecursiveLockGuard guard(lock());
    header().securityOption[word] = static_cast<uint32_t>(value);
    header().markChanged();
}

void Volume::setAccessLevel(int value)
{
    RecursiveLockGuard guard(lock());
    header().accessValue = static_cast<int16_t>(value);
    header().markChanged();
}

int Volume::accessFlags() const
{
    return static_cast<uint16_t>(const_cast<Volume*>(this)->header().accessValue);
}

bool Volume::securityBit(int bit) const
{
    return HasPassword() && (securityOption(kAccessModeWord) & (1 << bit)) != 0;
}

bool Volume::SecurityModeApplies() const
{
    if (!HasPassword() || (securityOption(kAccessModeWord) & 2) == 0)
        return false;
    switch (securityOption(kLinkedFileWord)) {
    case 1:
        return keyBySelector(2) != nullptr;
    case 2:
        return keyBySelector(0) != nullptr;
    case 3:
    case 4:
        return true;
    default:
        return false;
    }
}

std::string Volume::PlainNameOfSecuredFile(std::string_view path) const
{
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    return quarn::PlainNameOfSecuredFile(path, keyBySelector(1));
}

std::string Volume::PlainTitleOfSecuredFile(std::string_view path) const
{
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    return quarn::PlainTitleOfSecuredFile(path, keyBySelector(1));
}

SecuredVolume& Volume::securedVolume()
{
    return *securedVolume_;
}

std::string Volume::clearNameOf(std::string_view securedPath) const
{
    const int state = hiddenStateOfPath(securedPath);
    if (state != 2 && state != 3)
        return {};
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    const std::string plain = quarn::PlainNameOfSecuredFile(securedPath, keyBySelector(1));
    return plain == securedPath ? std::string() : plain;
}

// ---------------------------------------------------------------------------------------------
// Hooks of the store

int Volume::detectFileType(const std::string& path)
{
    return MediaType::detectFile(path.c_str(), this);
}

int Volume::fileTypeClass(int type)
{
    return quarn::fileTypeClass(type);
}

void Volume::indexFile(FileRecord& record)
{
    if (!categories_)
        return;
    FileItem item(this, &record);
    categories_->addIndexCategories(item);
}

void Volume::unindexFile(FileRecord& record)
{
    if (!categories_)
        return;
    FileItem item(this, &record);
    categories_->removeIndexCategories(item);
}

void Volume::categoriesChanged(
    FileRecord& record, const ShortList& before, const ShortList& after, bool recategorised)
{
    if (categories_)
        categories_->applyCategoryDiff(before, after);
    if (!recategorised || accepting_)
        return;
    const int downloads = idArrayAt(VolumeCategories::kDownloadsKind);
    if (downloads < 0)
        return;
    CategoryTable* table = categoryTable();
    int leaving = -1;
    for (int i = 0; i < before.count(); ++i) {
        const int id = before.getAt(i);
        if (id == downloads || (table && table->isDescendant(id, downloads)))
            leaving = id;
    }
    if (leaving >= 0 && !after.containsUnder(downloads, table))
        acceptDownload(record, leaving);
}

bool Volume::isProtectedCategory(int id)
{
    return categories_ && categories_->isKindRoot(id);
}

void Volume::autoCategoriseFile(FileRecord& record)
{
    if (!categories_) {
        VolumeStore::autoCategoriseFile(record);
        return;
    }
    FileItem item(this, &record);
    categories_->autoCategorizeFile(item);
}

void Volume::acceptDownload(FileRecord& record, int categoryId)
{
    accepting_ = true;
    FileItem item(this, &record);
    if (item.isLinked()) {
        const std::string path = item.recordText();
        CategoryTable* table = categoryTable();
        const CategoryRecord* category = table ? table->get(categoryId) : nullptr;
        const DownloadDirs* dirs = DownloadDirs::get(DownloadDirs::kTarget);
        std::string newPath;
        if (category && dirs && !path.empty() && dirs->storeFile(category->name, path.c_str(), newPath)
            && newPath != path) {
            unindexFile(record);
            record.setPath(*this, newPath);
            indexFile(record);
        }
        if (categories_)
            categories_->addPathCategories(item, item.recordText().c_str());
    }
    accepting_ = false;
}

} // namespace quarn
