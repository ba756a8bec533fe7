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
