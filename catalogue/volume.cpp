// Volume's face: its life and loading, the category manager, the platform facts it caches and the
// store's hooks (type detection, the index categories, automatic categorising, downloads
// accepted). Its other jobs live in files of their own (see volume.h).
#include "catalogue/volume.h"

#include "catalogue/category_kind.h"
#include "catalogue/download_dirs.h"
#include "catalogue/file_item.h"
#include "catalogue/path_access.h"
#include "catalogue/volume_categories.h"
#include "catalogue/volume_security.h"
#include "core/files/file_util.h"
#include "core/store/category_table.h"
#include "core/store/volume_store_repair.h"
#include "security/file_security.h"
#include "security/securing_journal.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {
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
    : store_(*this, path, flags)
    , selection_(*this)
    , fileNameFolds_(store_.lock())
    , options_(*this)
    , links_(*this, store_.lock())
    , collections_(*this)
{
    installCatalogueSecurity();
    securedVolume_ = std::make_unique<VolumeSecurity>(*this);
    securingJournal_ = std::make_unique<SecuringJournal>(*securedVolume_);
    RecursiveLockGuard guard(store_.lock());
    // The store loaded an open volume without a password while it was being built, before this
    // part of the volume existed.
    if (loaded())
        afterLoad();
}

Volume::~Volume()
{
    {
        RecursiveLockGuard guard(store_.lock());
        selection_.dropFiles();
        categories_.reset();
        selection_.setSelectionPatterns(nullptr, 0);
    }
    close();
}

bool Volume::load(const char* passPhrase)
{
    RecursiveLockGuard guard(store_.lock());
    beforeReload();
    const bool ok = store_.loadTables(passPhrase);
    if (ok)
        afterLoad();
    return ok;
}

void Volume::noteDamage(const std::string& what)
{
    store_.repairs().noteDamage(what);
}

bool Volume::ownFileLost()
{
    // Asked in this order, as a save would: a file known to be replaced is not looked at again.
    return store_.replaced() || !store_.confirmOwnFile();
}

bool Volume::nothingHeldOnlyHere()
{
    RecursiveLockGuard guard(store_.lock());
    return store_.movedIn().empty() && store_.nothingUnsaved();
}

bool Volume::chainsLeftForLater()
{
    RecursiveLockGuard guard(store_.lock());
    return store_.thumbnailChainsUnchecked() || store_.dataChainsUnchecked();
}

bool Volume::checkChainsLeftForLater(const std::function<bool()>& stop)
{
    // Each walk takes the lock a step at a time itself: held here, it would keep every window
    // waiting for the whole walk.
    const bool thumbnails = store_.repairs().checkThumbnailChains(stop);
    const bool data = store_.repairs().checkDataChains(stop);
    return thumbnails && data;
}

void Volume::beforeReload()
{
    // Everything that points into the tables goes before they are read again.
    selection_.dropFiles();
    categories_.reset();
    links_.forgetAddresses();
}

void Volume::afterReload()
{
    if (loaded())
        afterLoad();
}

void Volume::afterLoad()
{
    links_.forgetAddresses();
    categories_ = createCategoryManager(*this);
    // What the category manager found belongs to the open's verdict too.
    store_.holdWritesIfDamaged();
}

void Volume::setCategoryManager(std::unique_ptr<VolumeCategories> manager)
{
    RecursiveLockGuard guard(store_.lock());
    selection_.dropQuery();
    categories_ = std::move(manager);
}

Volume::Settling Volume::settleCategories(std::chrono::microseconds budget)
{
    if (!store_.lock().lock(false))
        return Settling::VolumeBusy;
    const bool done = !categories_ || !categories_->scanPending() || categories_->scanFor(budget);
    (void)store_.lock().unlock();
    return done ? Settling::Done : Settling::MoreLeft;
}

int Volume::idArrayAt(int kind)
{
    RecursiveLockGuard guard(store_.lock());
    return categories_ ? categories_->kindRoot(kind) : -1;
}

CategoryTable* Volume::categoryTable()
{
    return store_.categories();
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
    RecursiveLockGuard guard(store_.lock());
    uint64_t device = 0;
    if (path.empty() || !deviceOf(path, device))
        return {};
    auto it = diskLabels_.find(device);
    if (it != diskLabels_.end())
        return it->second;
    // The disk is named by its file system, its label and its serial, so that a disk without a
    // label (most Linux file systems) is still named.
    std::string label = formatVolumeLabel(path.c_str());
    diskLabels_.emplace(device, label);
    return label;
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

int Volume::Store::userCategoryRoot()
{
    return volume_.idArrayAt(CategoryKind::kUser);
}

bool Volume::isProtectedCategory(int id)
{
    return categories_ && categories_->isKindRoot(id);
}

void Volume::autoCategoriseFile(FileRecord& record)
{
    if (!categories_) {
        store_.autoCategoriseByAliases(record);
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
            record.setPath(store_, newPath);
            indexFile(record);
        }
        if (categories_)
            categories_->addPathCategories(item, item.recordText().c_str());
    }
    accepting_ = false;
}

} // namespace quarn
