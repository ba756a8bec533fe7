// VolumeStore's face: its life (construction registers the path, destruction closes), the name
// registry, the small state bytes and the default catalogue hooks. The store's jobs live in
// files of their own (see volume_store.h).
#include "core/store/volume_store.h"

#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_opening.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_rekey.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_saving.h"
#include "core/store/volume_store_sentences.h"

#include "core/debug_printf.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/text/pattern_set.h"

#include <mutex>
#include <unordered_map>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// Name registry: the path of every store opened in this process, mapped to its store.

namespace {

// A function-local static is built on first use, and the language makes that first use
// thread-safe, so a store constructed during static initialisation still finds a ready mutex.
std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, VolumeStore*>& registry()
{
    static std::unordered_map<std::string, VolumeStore*> names;
    return names;
}

// The map holds a bare pointer and owns nothing, so the entry has to go before the store does. A
// second store on the same path takes over the entry.
void registerName(const std::string& path, VolumeStore* store)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    registry()[path] = store;
    DebugPrintf("Added name \"%s\"\n", path.c_str());
}

// Every path this process has opened a volume at: an empty file found there later lost its

void unregisterStore(VolumeStore* store)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    // Matching by store and not by path matters when two stores used one path: if B replaced A's
    // entry, destroying A finds nothing to erase and B stays registered. erase() already returns
    // the next iterator, so only the other branch advances.
    for (auto it = registry().begin(); it != registry().end();) {
        if (it->second == store)
            it = registry().erase(it);
        else
            ++it;
    }
}

} // namespace

// Declared only in the tests' support (core/tests/volume_test_support.h): no window or engine
// looks a store up by its name, so the registry hands a store to none of them.
VolumeStore* registeredStoreForTests(const std::string& path);
VolumeStore* registeredStoreForTests(const std::string& path)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    auto it = registry().find(path);
    return it == registry().end() ? nullptr : it->second;
}

// Defined here, where the table headers are included: the unique_ptr members can only destroy
// complete types, and volume_store.h merely forward-declares most of them.
VolumeTables::VolumeTables() = default;
VolumeTables::~VolumeTables() = default;

// ---------------------------------------------------------------------------------------------
// Construction, open, load, flush, close

VolumeStore::VolumeStore(const std::string& path, uint32_t flags)
    : state_(path)
{
    // The order of construction matters, because later parts are handed references to earlier
    // ones: the rekeyer, repairer and password part dereference saver_, the password part also
    // rekeyer_, and the sentences part opener_. Moving one up would dereference an empty pointer.
    saver_ = std::make_unique<VolumeStoreSaving>(*this, state_, hooks_);
    rekeyer_ = std::make_unique<VolumeStoreRekey>(
        *this, state_.volumeLock, state_.fileLock, state_.file, state_.tables, *saver_);
    keyRing_ = std::make_unique<VolumeStoreKeys>(
        state_.volumeLock, state_.fileLock, state_.file, state_.header, state_.tables);
    repairer_ = std::make_unique<VolumeStoreRepair>(*this, state_, *saver_, hooks_);
    passwords_ = std::make_unique<VolumeStorePassword>(*this, state_, *saver_, *rekeyer_);
    files_ = std::make_unique<VolumeStoreFiles>(*this, state_.volumeLock, state_.load, state_.tables, hooks_);
    opener_ = std::make_unique<VolumeStoreOpening>(*this, state_);
    flags_ = std::make_unique<VolumeStoreFlags>(state_.volumeLock, state_.flushing);
    sentences_ = std::make_unique<VolumeStoreSentences>(*this, state_, *opener_);
    // Both listeners go through sentences_, so they are set once it exists, yet before the open,
    // whose own writes may already fail or be refused.
    state_.file.setWriteFailureListener([this](int error) { sentences_->onWriteFailed(error); });
    state_.file.setWriteRefusalListener([this] { sentences_->onWriteRefused(); });
    RecursiveLockGuard guard(state_.volumeLock);
    // Set before openOrCreate, which may load the tables at once. Flags of 5 (kOpenExisting with
    // kCheckThumbnailsLater) give false here, flags of 1 give true.
    state_.chainChecks.walkThumbnailsAtLoad = (flags & kCheckThumbnailsLater) == 0;
    // Hooks called during this open reach VolumeStore's own defaults, not a derived class's
    // overrides, since the derived part is not constructed yet.
    opener_->openOrCreate(flags);
    // Reached whatever the verdict, so a store that did not open is registered too.
    registerName(path, this);
}

VolumeStore::~VolumeStore()
{
    // The name stays registered until the last flush is done; an earlier explicit close() does not
    // remove it.
    close();
    unregisterStore(this);
}

bool VolumeStore::canWrite() const
{
    return isOpen() && !state_.file.readOnly() && !state_.file.writesHeld() && !state_.file.replaced();
}

bool VolumeStore::confirmOwnFile()
{
    // The file's own lock is enough: the check reads by offset, never through the position or
    // the cipher of the volume lock's holder.
    return !isOpen() || state_.file.confirmOwnFile();
}

bool VolumeStore::nothingUnsaved()
{
    // Held across both the suspend test and the flush, so setSuspended cannot slip in between.
    // flush(-1) saves whatever the change counter says, because any n below 1 does.
    RecursiveLockGuard guard(state_.volumeLock);
    // A suspended store does not save: what it holds cannot be vouched for.
    return isOpen() && state_.flushing.suspend == 0 && flush(-1);
}

void VolumeStore::noteMovedIn(const std::string& original)
{
    const MutexLock guard(movedInLock_);
    movedIn_.push_back(original);
}

std::vector<std::string> VolumeStore::movedIn() const
{
    // The copy is made before the guard lets go, so the caller can walk it while noteMovedIn
    // appends.
    const MutexLock guard(movedInLock_);
    return movedIn_;
}
TextTable* VolumeStore::textTable(int number)
{
    // Numbers start at 1, the array at 0: kNameTexts (4) reads texts[3], while 0 and 6 give null,
    // the same answer as a table not loaded.
    if (number < 1 || number > 5)
        return nullptr;
    RecursiveLockGuard hold(state_.volumeLock);
    return state_.tables.texts[number - 1].get();
}

void VolumeStoreFlags::setSuspended(bool on)
{
    RecursiveLockGuard guard(volumeLock_);
    // A switch, not a count: one call with false ends the suspension however many calls with true
    // came before.
    flushing_.suspend = on ? 1 : 0;
}

int32_t VolumeStoreFlags::changeCounter() const
{
    RecursiveLockGuard guard(volumeLock_);
    return flushing_.changeCounter;
}

int VolumeStoreFlags::takeTreeChanged()
{
    // While busy the mark is left standing, so the change is reported by the first call after the
    // busy byte is cleared.
    if (busy_)
        return 0;
    const int b = treeChanged_;
    treeChanged_ = 0;
    return b;
}

int VolumeStoreFlags::setTreeChanged(int b)
{
    // Only the low byte is kept and returned: 0x101 becomes 1, and 0x100 becomes 0, which reads as
    // unchanged.
    treeChanged_ = static_cast<uint8_t>(b & 0xFF);
    return treeChanged_;
}

int VolumeStoreFlags::exchangeFlag(int b)
{
    // The old value goes back to the caller, who can restore it afterwards, so nested busy
    // sections work.
    const int old = busy_;
    busy_ = static_cast<uint8_t>(b & 0xFF);
    return old;
}

void VolumeStoreFlags::setOpenOption(int kind, uint32_t value)
{
    if (kind == 0)
        openOption_ = value;
}

int VolumeStore::versionNumber() const
{
    // One copy serves both parts, so major and minor belong together; 1 and 5 give 105.
    const VolumeState::HeaderValues values = state_.headerValues();
    return static_cast<int>(values.versionMajor * 100 + values.versionMinor);
}

uint32_t VolumeStore::securityOption(int word) const
{
    if (word < 0 || word >= VolumeHeader::kSecurityOptions)
        return 0;
    return state_.headerValues().securityOption[word];
}

void VolumeStore::setSecurityOption(int word, uint32_t value)
{
    if (word < 0 || word >= VolumeHeader::kSecurityOptions)
        return;
    RecursiveLockGuard hold(state_.volumeLock);
    state_.header.securityOption[word] = value;
    state_.header.markChanged();
    // securityOption() reads the published values without the lock, so until this call it would
    // still return the old word.
    state_.publishHeader();
}

void VolumeStore::setAccessValue(int16_t value)
{
    RecursiveLockGuard hold(state_.volumeLock);
    state_.header.accessValue = value;
    state_.header.markChanged();
    state_.publishHeader();
}

int VolumeStore::fileCount() const
{
    RecursiveLockGuard hold(state_.volumeLock);
    // Zero means either an empty volume or tables not loaded; loaded() tells them apart.
    return state_.tables.fileTable ? state_.tables.fileTable->fileCount() : 0;
}

uint32_t VolumeStoreFiles::fileTableStamp() const
{
    RecursiveLockGuard hold(volumeLock_);
    return tables_.fileTable ? tables_.fileTable->stamp() : 0;
}
// ---------------------------------------------------------------------------------------------
// Hooks

int VolumeStore::detectFileType(const std::string&)
{
    return 0;
}

int VolumeStore::fileTypeClass(int)
{
    return 0;
}

void VolumeStore::indexFile(FileRecord&) { }

void VolumeStore::unindexFile(FileRecord&) { }

void VolumeStore::categoriesChanged(FileRecord&, const ShortList&, const ShortList&, bool) { }

bool VolumeStore::isProtectedCategory(int)
{
    return false;
}

int VolumeStore::userCategoryRoot()
{
    return -1;
}

void VolumeStore::autoCategoriseFile(FileRecord& record)
{
    // The local string keeps the characters behind c_str() alive for the whole call.
    const std::string name = record.name(*this);
    record.autoCategorise(*this, name.c_str());
}

} // namespace quarn
