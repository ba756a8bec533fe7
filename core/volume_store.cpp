/*
 * Opens a volume file, holds its tables in memory and writes their changes back as one journaled
 * save. The constructor opens or makes the file and loads the tables at once if no password is
 * set; otherwise load() has to be called with the pass phrase before files and categories can be
 * reached. Changes gather in the tables until flush() or close() passes them to flushAll(), which
 * writes table after table and commits at the end. Failed writes and damage arrive through
 * listeners set on the file and the header, and tell() hands them on as notices. Where volumeLock_
 * and fileLock_ are both taken here, volumeLock_ comes first.
 */
#include "core/volume_store.h"

#include "core/category_alias_table.h"
#include "core/category_table.h"
#include "core/debug_printf.h"
#include "core/file_attribute_table.h"
#include "core/file_table.h"
#include "core/pattern_set.h"
#include "core/ptr_array.h"
#include "core/record_tables.h"
#include "core/security_key.h"
#include "core/volume_journal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// Name registry: the path of every store opened in this process, mapped to its store.

namespace {

std::mutex& registryMutex()
{
    // Made on first use, so a store constructed during static initialisation still finds a ready
    // mutex.
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, VolumeStore*>& registry()
{
    static std::unordered_map<std::string, VolumeStore*> names;
    return names;
}

// A second store for the same path takes over the entry; the earlier store stays alive but can no
// longer be found by name.
void registerName(const std::string& path, VolumeStore* store)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    registry()[path] = store;
    DebugPrintf("Added name \"%s\"\n", path.c_str());
}

// Every path this process has opened a volume at: an empty file found there later lost its
// volume and is reported, not made a new one.
std::set<std::string>& knownVolumes()
{
    static std::set<std::string> paths;
    return paths;
}

// 0 when files can be made and removed in the folder of path, else the errno that refuses it.
int folderRefusal(const std::string& path)
{
    // The folder part of the path: "a/b.vol" gives "a", "/b.vol" gives "/", and a bare "b.vol"
    // gives ".".
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // AT_EACCESS tests the effective user and group, which decide whether a later create succeeds;
    // plain access() would test the real ones. Making and removing names in a folder needs both
    // write and search permission.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return 0;
    // A folder that does not exist is not counted as a refusal.
    return errno == ENOENT ? 0 : errno;
}

// Entries are matched by store and not by path, so a path that a newer store has since taken over
// keeps its entry.
void unregisterStore(VolumeStore* store)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    for (auto it = registry().begin(); it != registry().end();) {
        if (it->second == store)
            it = registry().erase(it);
        else
            ++it;
    }
}

} // namespace

// The pointer is borrowed: the lock is released on return and does not keep the store alive. A
// store whose open failed is found here too, so callers have to check its state.
VolumeStore* VolumeStore::registeredStore(const std::string& path)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    auto it = registry().find(path);
    return it == registry().end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// Construction, open, load, flush, close

VolumeStore::VolumeStore(const std::string& path, uint32_t flags)
    : path_(path)
{
    // Slots start out null, and slotCipher() returns null for them until loadKeySlots() has filled
    // them.
    keySlots_.resize(kKeySlots);
    // Both listeners are set before the open, so that a write failing while the file is opened or
    // loaded already has a handler. They capture this, so the store must stay at its address.
    file_.setWriteFailureListener([this](int error) { onWriteFailed(error); });
    file_.setWriteRefusalListener([this] { onWriteRefused(); });
    RecursiveLockGuard guard(volumeLock_);
    openOrCreate(flags);
    // Done whatever the outcome of the open, so the name is registered for a store that could not
    // open its file as well.
    registerName(path, this);
}

// The store stays in the registry until its last save is done, and is taken out before its memory
// goes.
VolumeStore::~VolumeStore()
{
    close();
    unregisterStore(this);
}

// Returns true once path_ names a complete new volume; on failure openErrno_ holds the cause for
// openProblem(). With replaceEmpty the new file takes the place of an empty one, without it path_
// must still be free.
bool VolumeStore::makeNewVolumeFile(bool replaceEmpty)
{
    // The new volume is made whole beside its path and only then given the path, so that a
    // crash while it is made leaves no file that is half a volume.
    const std::string fresh = path_ + ".new";
    ::unlink(fresh.c_str()); // left by a making that was cut short
    VolumeFile file;
    if (!file.open(fresh, VolumeFile::kModeReadWrite) || file.readOnly()) {
        // A file that opened but came out read-only has no error of its own, so EACCES stands in
        // for it.
        openErrno_ = file.openError() != 0 ? file.openError() : EACCES;
        ::unlink(fresh.c_str());
        return false;
    }
    file.setWindowSize(kWindowBytes);
    VolumeHeader header;
    const bool made = createVolume(file, header) && file.commit();
    // Read before the close, while the file still holds the error of the failed write.
    const int error = file.lastError();
    file.close();
    // rename() replaces whatever is at the path, so the emptiness is tested once more right before
    // it. link() fails with EEXIST if the path is taken. After a link the file has two names, and
    // the unlink further down removes the temporary one; after a rename there is nothing left to
    // remove.
    bool placed = false;
    if (made) {
        struct stat st { };
        if (replaceEmpty)
            placed = stat(path_.c_str(), &st) == 0 && st.st_size == 0
                && ::rename(fresh.c_str(), path_.c_str()) == 0;
        else
            placed = ::link(fresh.c_str(), path_.c_str()) == 0; // never over a file made meanwhile
        // errno is saved before the folder is synced, as that call may change it.
        openErrno_ = placed ? 0 : errno;
        syncFolderOf(path_);
    } else {
        openErrno_ = error != 0 ? error : EIO;
    }
    ::unlink(fresh.c_str());
    if (!placed)
        DebugPrintf("Error, volume cannot be created: %s\n", std::strerror(openErrno_));
    return placed;
}

// Each early return leaves status_ and openErrno_ telling why, and openProblem() turns them into
// text. The order matters: the file is made if needed, opened, locked, given its journal, and only
// then is its header checked.
void VolumeStore::openOrCreate(uint32_t flags)
{
    changeCounter_ = 0;
    treeChanged_ = 1;
    // The pessimistic start value covers the returns below that set nothing but openErrno_.
    status_ = VolumeCheck::CannotOpen;
    openErrno_ = 0;
    struct stat st { };
    const bool existed = !path_.empty() && stat(path_.c_str(), &st) == 0;
    const bool readOnly = (flags & kOpenReadOnly) != 0;
    // Either nothing is at the path or a regular file of zero bytes is. A folder or a device is
    // left to the open below, and so is a file with content.
    if (!path_.empty() && (!existed || (S_ISREG(st.st_mode) && st.st_size == 0))) {
        if (!existed && (flags & kOpenExisting)) {
            // Never made where a volume was expected.
            openErrno_ = ENOENT;
            DebugPrintf("Error, not a VOLUME file\n");
            return;
        }
        if (existed && ((flags & kOpenExisting) || knownVolumes().count(path_) > 0)) {
            // An empty file where a volume was is reported and left as it is.
            DebugPrintf("Error, %s is empty where a volume was expected\n", path_.c_str());
            status_ = VolumeCheck::Emptied;
            return;
        }
        // A new volume cannot be made for reading only: an empty file gives EROFS, a missing one
        // ENOENT.
        if (readOnly) {
            openErrno_ = existed ? EROFS : ENOENT;
            return;
        }
        if (!makeNewVolumeFile(existed))
            return;
    }
    const int mode = readOnly ? 0 : VolumeFile::kModeReadWrite;
    if (!file_.open(path_, mode)) {
        openErrno_ = file_.openError();
        DebugPrintf("Error, not a VOLUME file\n");
        DebugPrintf("Volume %s cannot be opened: %s\n", path_.c_str(), std::strerror(openErrno_));
        return;
    }
    // One writer at a time; the lock is taken before anything is read or undone.
    if (file_.lock() == VolumeFile::LockStatus::Busy) {
        DebugPrintf("Volume %s is in use by another program or window\n", path_.c_str());
        status_ = VolumeCheck::Locked;
        file_.close();
        return;
    }
    // Every save needs its journal beside the volume: where it cannot be made, no save could
    // be made safe, and the volume is only read (a save cut short is then undone in memory).
    if (!file_.readOnly()) {
        const int why = folderRefusal(path_);
        if (why != 0) {
            DebugPrintf("Volume %s: its folder cannot be written (%s); opened for reading only\n",
                path_.c_str(), std::strerror(why));
            // The volume stays open and readable. writeRefusal() later tells this case from a
            // read-only file by folderReadOnly().
            file_.markReadOnly(why, true);
        }
    }
    file_.setEndGuard(true);
    // Comes before the header check, so that the header is read after a save that was cut short
    // has been undone.
    if (!file_.startJournal()) {
        openErrno_ = file_.lastError();
        file_.close();
        return;
    }
    file_.setWindowSize(kWindowBytes);
    status_ = checkVolumeFile(file_, header_);
    if (status_ == VolumeCheck::Empty) {
        // Emptied between the check above and the open.
        DebugPrintf("Error, %s is empty where a volume was expected\n", path_.c_str());
        status_ = VolumeCheck::Emptied;
    }
    if (status_ != VolumeCheck::Ok) {
        file_.close();
        return;
    }
    // Remembered only after the header passed its check. If the same path is found empty later in
    // this process, the open reports Emptied and does not make a new volume there.
    knownVolumes().insert(path_);
    header_.setDamageListener(&VolumeStore::onDamage, this);
    // With a password the store stays open but unloaded: the tables need the cipher that load()
    // derives from the pass phrase.
    hasPassword_ = HasPassword() ? 1 : 0;
    if (!hasPassword_)
        load(nullptr);
}

std::string VolumeStore::openProblem() const
{
    const std::string name = "\"" + path_ + "\"";
    switch (status_) {
    case VolumeCheck::Ok:
        return {};
    case VolumeCheck::CannotOpen:
        return "The volume " + name
            + " cannot be opened: " + (openErrno_ != 0 ? std::strerror(openErrno_) : "unknown error") + ".";
    case VolumeCheck::Locked:
        return "The volume " + name + " is in use: another program or window has it open.";
    case VolumeCheck::Emptied:
        return "The volume " + name + " is an empty file: what it held is gone. It was left as it is.";
    case VolumeCheck::Empty:
        return "The file " + name + " is empty.";
    case VolumeCheck::NotVolume:
        return "The file " + name + " is not a volume: it is too short.";
    case VolumeCheck::NotValid:
        return "The file " + name + " is not a volume: its header is not a volume's.";
    case VolumeCheck::TooLarge:
        return "The file " + name + " is too large to be a volume.";
    }
    return {};
}

// Three conditions have to hold: the volume is open, its file is writable, and no damage or
// rollback is holding writes back.
bool VolumeStore::canWrite() const
{
    return isOpen() && !file_.readOnly() && !file_.writesHeld();
}

// Gives an empty string when canWrite() would be true, and tests the same conditions one by one to
// find the reason.
std::string VolumeStore::writeRefusal() const
{
    const std::string name = "\"" + path_ + "\"";
    if (!isOpen())
        return "The volume " + name + " is not open.";
    if (file_.readOnly()) {
        const int why = file_.openError();
        // Tested before the errno values, since folderRefusal() can return EACCES as well and the
        // text would then blame the file.
        if (file_.folderReadOnly())
            return "The volume " + name
                + " is open for reading only: its folder cannot be written, so no change could be saved"
                  " safely.";
        if (why == EROFS)
            return "The volume " + name + " is open for reading only: its medium is read-only.";
        if (why == EACCES || why == EPERM)
            return "The volume " + name + " is open for reading only: the file is read-only.";
        return "The volume " + name + " is open for reading only.";
    }
    if (file_.writesHeld())
        return "The volume " + name + " is damaged (" + header_.damage()
            + "): nothing is written to it until it is repaired.";
    return {};
}

// Empty for a store that is not open. A read-only volume whose last save was undone gets two
// notices: one about the save and one about why it cannot be written.
std::vector<std::string> VolumeStore::openNotices() const
{
    std::vector<std::string> notices;
    if (!isOpen())
        return notices;
    const std::string name = "\"" + path_ + "\"";
    if (recoveredSave()) {
        if (file_.readOnly())
            notices.push_back("The last save of the volume " + name
                + " was cut short. The volume is shown as it was before that save; it cannot be written, so"
                  " it stays as it is on disk until it can.");
        else
            notices.push_back("The last save of the volume " + name
                + " was cut short. The volume is as it was before that save.");
    }
    if (file_.readOnly())
        notices.push_back(writeRefusal());
    return notices;
}

std::string VolumeStore::saveFailureReason(int error)
{
    switch (error) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is used up";
    case EFBIG:
        return "the file may not grow any larger";
    case EACCES:
    case EPERM:
        return "its folder or its file may not be written";
    case EROFS:
        return "its disk is read-only";
    case EIO:
        return "the disk reported an error";
    default:
        // An error of 0 means that a write failed without leaving an errno.
        return error != 0 ? std::strerror(error) : "a write failed";
    }
}

std::string VolumeStore::saveFailureText(int error)
{
    return "The volume could not be saved: " + saveFailureReason(error)
        + ".\nThe changes are kept while the program runs and are saved as soon as a save succeeds.";
}

// The cause told last, or 0 once a save has been committed since.
int VolumeStore::saveFailureCause()
{
    const MutexLock guard(noticeLock_);
    return toldSaveError_;
}

void VolumeStore::setNoticeListener(std::function<void(const VolumeNotice&)> listener)
{
    const MutexLock guard(noticeLock_);
    noticeListener_ = std::move(listener);
}

void VolumeStore::tell(const VolumeNotice& notice)
{
    // The listener is copied under the lock and called outside it, so it may itself call
    // setNoticeListener() or saveFailureCause(). A listener replaced at that moment can still get
    // one last notice.
    std::function<void(const VolumeNotice&)> listener;
    {
        const MutexLock guard(noticeLock_);
        listener = noticeListener_;
    }
    DebugPrintf("Volume %s: %s\n", path_.c_str(), notice.text.c_str());
    if (listener)
        listener(notice);
}

void VolumeStore::onWriteFailed(int error)
{
    // kWritePastEnd is not an errno. Such a write means that the file's structure is wrong, so it
    // is treated as damage and not as a save that may succeed later.
    if (error == VolumeFile::kWritePastEnd) {
        header_.reportDamage("a write past the end of the file was refused");
        return;
    }
    {
        const MutexLock guard(noticeLock_);
        // The same cause is told once until a save is committed. If a full disk fails ten writes
        // there is one ENOSPC notice; an EIO after that is a new cause and is told.
        if (error == toldSaveError_)
            return;
        toldSaveError_ = error;
    }
    tell({ VolumeNotice::Kind::SaveFailed, error, saveFailureText(error) });
}

void VolumeStore::onWriteRefused()
{
    // A change reached a volume that cannot keep it: the user hears why, once. Damage told
    // already says that nothing more is written.
    if (!loaded_ || loadingTables_ || toldDamage_ || toldRefusal_.exchange(true))
        return;
    tell({ VolumeNotice::Kind::ChangeRefused, 0, writeRefusal() + "\nThe change is not kept." });
}

void VolumeStore::onDamage(void* context, const std::string& what)
{
    // The context pointer is the store that openOrCreate() passed along with this function.
    auto* store = static_cast<VolumeStore*>(context);
    // Damage found while the volume is open (a thumbnail or a stream cut short ...): nothing
    // more is written until the user has it repaired. What the open finds is asked about by
    // whoever opens the volume.
    if (!store->loaded_ || store->loadingTables_)
        return;
    // Writes are held before the test for an earlier notice, so damage found again after a notice
    // still holds them.
    store->file_.holdWrites(true);
    if (store->toldDamage_.exchange(true))
        return;
    store->tell({ VolumeNotice::Kind::Damaged, 0,
        "The volume \"" + store->path_ + "\" is damaged (" + what
            + "): nothing more is written to it, so that nothing of it is lost." });
}

// loadTables() calls this last, because onDamage() ignores what is found while tables are loading.
// repair() is what lets writes through again.
void VolumeStore::holdWritesIfDamaged()
{
    if (loaded_ && header_.damaged()) {
        file_.holdWrites(true);
        // The open's damage is asked about once; later damage is not told again.
        toldDamage_ = true;
    }
}

bool VolumeStore::damaged() const
{
    return header_.damaged();
}

std::string VolumeStore::damage() const
{
    return header_.damage();
}

// Numbers run from 1 to 5, the array from 0 to 4: number 3 is texts_[2]. Before the load the
// result is null for valid numbers too.
TextTable* VolumeStore::textTable(int number)
{
    if (number < 1 || number > 5)
        return nullptr;
    return texts_[number - 1].get();
}

// Null means no cipher, either because the slot is empty or because k is out of range. The pointer
// belongs to keySlots_ and ends with unload().
const Blowfish* VolumeStore::slotCipher(int k) const
{
    if (k < 0 || static_cast<size_t>(k) >= keySlots_.size())
        return nullptr;
    return keySlots_[static_cast<size_t>(k)].get();
}

// A null or empty pass phrase loads without a cipher. True says that the tables were built, not
// that they are whole: what was found wrong shows in damaged() and damage().
bool VolumeStore::load(const char* passPhrase)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!isOpen())
        return false;
    std::unique_ptr<Blowfish> cipher;
    if (passPhrase && *passPhrase) {
        SecurityKey key;
        cipher = key.Derive(passPhrase, kMasterKeySlot);
    }
    return loadTables(std::move(cipher));
}

// Builds the tables in dependency order and takes ownership of the cipher. Damage found on the way
// is gathered in the header and does not stop the load, so that repair() has tables to work on.
bool VolumeStore::loadTables(std::unique_ptr<Blowfish> volumeCipher)
{
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    // Changes of a volume already loaded are saved before its tables are dropped.
    if (loaded_) {
        flushAll();
        unload();
    }
    volumeCipher_ = std::move(volumeCipher);
    // What the load finds is the open's damage, asked about by whoever opens the volume.
    loadingTables_ = true;
    using H = VolumeHeader;
    // The key table comes first and is the one table read with the volume cipher. loadKeySlots()
    // then fills the slots from which the tables below get theirs.
    keys_ = std::make_unique<KeyTable>(
        file_, header_, header_.firstBlock(H::kKeyDirectorySlot), volumeCipher_.get());
    loadKeySlots();

    entries_ = std::make_unique<FileEntryTable>(
        file_, header_, header_.firstBlock(H::kEntryDirectorySlot), slotCipher(6));
    collections_ = std::make_unique<CollectionTable>(
        file_, header_, header_.firstBlock(H::kCollectionDirectorySlot), slotCipher(14));
    data_ = std::make_unique<DataTable>(
        file_, header_, header_.firstBlock(H::kDataDirectorySlot), slotCipher(5));

    // A chain that cannot be read in full is reported as damage and still returned, so fiftyChain_
    // is not null after a load.
    auto readChain = [this](BlockKind kind, uint32_t slot, const Blowfish* cipher, const char* what) {
        auto chain = std::make_unique<BlockChain>(kind, cipher);
        const BlockChain::ReadStatus status = chain->read(file_, header_.firstBlock(slot));
        if (status != BlockChain::ReadStatus::Ok)
            header_.reportDamage(std::string(what) + ": " + chainStatusText(status));
        return chain;
    };
    // Aliases and categories share cipher slot 9, as the third and fourth text tables share slot
    // 10.
    aliases_ = std::make_unique<CategoryAliasTable>(file_, header_, slotCipher(9));
    aliases_->load(header_.firstBlock(H::kAliasSlot));
    fiftyChain_
        = readChain(BlockKind::FiftyEntryBlock, H::kFiftyEntrySlot, slotCipher(12), "50-entry blocks");

    texts_[0] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText1DirectorySlot), slotCipher(7), 0);
    texts_[1] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText2DirectorySlot), slotCipher(8), 3);
    texts_[2] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText3DirectorySlot), slotCipher(10), 0);
    texts_[3] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText4DirectorySlot), slotCipher(10), 5);
    texts_[4] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText5DirectorySlot), slotCipher(11), 0);
    // Shared texts are looked up on every add: keep them hashed.
    texts_[1]->setIndexed(true);
    texts_[3]->setIndexed(true);
    adjustments_ = std::make_unique<AdjustmentTable>(
        file_, header_, header_.firstBlock(H::kAdjustmentDirectorySlot), slotCipher(13));

    categories_ = std::make_unique<CategoryTable>(file_, header_, slotCipher(9));
    categories_->load(header_.firstBlock(H::kCategorySlot));

    fileTable_ = std::make_unique<FileTable>(*this, header_.firstBlock(H::kFileRecordSlot), slotCipher(15));
    attributes_ = std::make_unique<FileAttributeTable>(*this);
    // Set while loadingTables_ is still true: the steps below work on a loaded volume, yet damage
    // they find neither holds writes nor sends a notice until holdWritesIfDamaged() deals with it.
    loaded_ = true;
    fileTable_->rebuildIndexes();
    rebuildPatternSet();
    if (file_.journalMismatch())
        header_.reportDamage("the file is shorter than before its last save, which was cut short");
    checkStoredChains();
    loadingTables_ = false;
    holdWritesIfDamaged();
    return true;
}

// Puts the file back to its state before the uncommitted writes and builds all tables anew from
// it. Pointers to records and tables taken before the call are dead afterwards. On failure the
// volume stays unloaded and afterReload() is not called.
bool VolumeStore::rollbackAndReload(const Blowfish* volumeCipher)
{
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    // Copied first, because the argument may point to volumeCipher_, which unload() frees.
    auto cipher = volumeCipher ? std::make_unique<Blowfish>(*volumeCipher) : nullptr;
    beforeReload();
    // Passing false keeps the dropped text tables from writing the failed change into the file
    // about to be restored.
    unload(false);
    const bool restored = file_.rollback();
    if (!restored || !readHeader(file_, header_)) {
        DebugPrintf("Error, volume %s could not be restored after a failed change\n", path_.c_str());
        return false;
    }
    // The restored header may differ from the one in memory about the password, so the flag is
    // worked out again.
    hasPassword_ = HasPassword() ? 1 : 0;
    loadTables(std::move(cipher));
    afterReload();
    return true;
}

// Drops the tables roughly in reverse order of their making. With writeBack false the file's
// writes are held meanwhile, so memory is freed and the disk is left alone.
void VolumeStore::unload(bool writeBack)
{
    // Text tables write themselves back when dropped; a rollback drops them without.
    if (!writeBack)
        file_.holdWrites(true);
    attributes_.reset();
    fileTable_.reset();
    patternSet_.reset();
    categories_.reset();
    adjustments_.reset();
    for (int i = 4; i >= 0; --i)
        texts_[i].reset();
    fiftyChain_.reset();
    aliases_.reset();
    data_.reset();
    collections_.reset();
    entries_.reset();
    keys_.reset();
    // The ciphers go after the tables, which were given plain pointers to them.
    for (auto& slot : keySlots_)
        slot.reset();
    volumeCipher_.reset();
    loaded_ = false;
    if (!writeBack)
        file_.holdWrites(false);
}

// Returns true only if all writes succeeded and no thumbnail is still waiting for room. With
// commit false the data reaches the file but the save stays open, and a later commit makes it
// durable.
bool VolumeStore::flushAll(bool commit)
{
    RecursiveLockGuard guard(volumeLock_);
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    if (!isOpen())
        return false;
    // Failures of earlier writes were told when they happened; this save stands on its own.
    file_.clearErrors();
    // Thumbnails that found no room before go first: their records follow in this save.
    const bool thumbnailsStored = storePendingThumbnails();
    // Cleared again so that a thumbnail that failed to store does not make this save fail; it
    // shows only in the return value.
    file_.clearErrors();
    bool ok = true;
    if (header_.changed)
        ok = writeHeader(file_, header_) == VolumeHeader::kSize;
    if (loaded_) {
        // The call stands left of "&& ok", so each table is still written after an earlier one has
        // failed.
        ok = categories_->writeAll() && ok;
        ok = aliases_->flush() && ok;
        ok = fiftyChain_->flush(file_) && ok;
        ok = fileTable_->flush() && ok;
        ok = keys_->flush() && ok;
        ok = texts_[0]->flush() && ok;
        ok = texts_[1]->flush() && ok;
        ok = data_->flush() && ok;
        ok = entries_->flush() && ok;
        ok = texts_[2]->flush() && ok;
        ok = texts_[3]->flush() && ok;
        ok = texts_[4]->flush() && ok;
        ok = collections_->flush() && ok;
        ok = adjustments_->flush() && ok;
        // Writing may have moved a free list or grown a chain: the header follows.
        if (header_.changed)
            ok = writeHeader(file_, header_) == VolumeHeader::kSize && ok;
    }
    // The window may still hold writes, so it is emptied before ioError() is asked; otherwise
    // their failures would be missed.
    file_.flushWindow();
    ok = ok && !file_.ioError();
    // The save is durable once committed; a change that must be one save commits at its end.
    const bool committing = ok && commit && commitHold_ == 0;
    if (committing)
        ok = file_.commit();
    if (ok)
        header_.clearFull();
    else if (canWrite())
        DebugPrintf("Error, volume %s could not be saved: %s\n", path_.c_str(),
            file_.lastError() != 0 ? std::strerror(file_.lastError()) : "a write failed");
    if (ok && committing) {
        // Saving works again: a later failure is told again, whatever its cause.
        const MutexLock told(noticeLock_);
        // Only a committed save resets this. A periodic flush that skipped the commit has not
        // shown that saving works.
        toldSaveError_ = 0;
    }
    return ok && thumbnailsStored;
}

// The bytes are copied, so the caller's buffer may go at once. A second call for the same file
// replaces the first.
void VolumeStore::keepThumbnail(int fileId, const uint32_t info[2], const uint8_t* bytes, uint32_t n)
{
    PendingThumbnail& kept = pendingThumbnails_[fileId];
    kept.info[0] = info[0];
    kept.info[1] = info[1];
    kept.bytes.assign(bytes, bytes + n);
}

// The pointer leads into the map and is good until the entry is dropped or the next flush stores
// it.
const VolumeStore::PendingThumbnail* VolumeStore::pendingThumbnail(int fileId) const
{
    auto it = pendingThumbnails_.find(fileId);
    return it == pendingThumbnails_.end() ? nullptr : &it->second;
}

void VolumeStore::dropPendingThumbnail(int fileId)
{
    pendingThumbnails_.erase(fileId);
}

bool VolumeStore::storePendingThumbnails()
{
    if (pendingThumbnails_.empty())
        return true;
    if (!loaded_ || !canWrite())
        return false;
    // Each is stored as it was made; one that finds no room yet is kept again.
    std::map<int, PendingThumbnail> waiting;
    // The map is emptied before the loop because storing may put a thumbnail back into
    // pendingThumbnails_, which must not change while it is walked.
    waiting.swap(pendingThumbnails_);
    for (auto& [id, kept] : waiting) {
        // The file was removed while its thumbnail waited, so the thumbnail is dropped.
        FileRecord* record = fileTable_->usedRecord(id);
        if (!record)
            continue;
        if (!record->storeThumbnail(*this, kept.info, kept.bytes.data()))
            DebugPrintf(
                "Volume %s: the thumbnail of file %d kept for lack of room is lost\n", path_.c_str(), id);
    }
    // Tells whether any thumbnail still waits, not whether all were stored.
    return pendingThumbnails_.empty();
}

// Looks and reports without changing anything; mendStoredChains() makes the same pass over data
// chains and thumbnails with true in place of false.
void VolumeStore::checkStoredChains()
{
    PagedTable* tables[] = { keys_.get(), entries_.get(), collections_.get(), data_.get(), texts_[0].get(),
        texts_[1].get(), texts_[2].get(), texts_[3].get(), texts_[4].get(), adjustments_.get() };
    for (PagedTable* table : tables)
        table->checkPages();
    data_->checkChains(false);
    fileTable_->forEachRecord([this](FileRecord& record) {
        record.checkThumbnail(*this, false);
        return true;
    });
}

void VolumeStore::mendStoredChains()
{
    data_->checkChains(true);
    fileTable_->forEachRecord([this](FileRecord& record) {
        record.checkThumbnail(*this, true);
        return true;
    });
}

// With n below 1 the call does a full, committed save. With n = 10 the calls that find the counter
// at 0, 10, 20 and so on write, without a commit, and those between only count. A suspended store
// returns true without writing or counting.
bool VolumeStore::flush(int n)
{
    RecursiveLockGuard guard(volumeLock_);
    if (suspend_)
        return true;
    bool ok = true;
    // A periodic flush (the loading of pictures) writes, but leaves the save open: what it
    // writes (stored thumbnails, picture sizes) is made durable by the next full flush.
    if (n < 1 || changeCounter_ % n == 0)
        ok = flushAll(n < 1 || n == 1);
    // Restarts at 0 instead of overflowing a signed integer.
    changeCounter_ = changeCounter_ == INT32_MAX ? 0 : changeCounter_ + 1;
    return ok;
}

bool VolumeStore::close()
{
    RecursiveLockGuard guard(volumeLock_);
    // A second close, such as the destructor's after an explicit one, does nothing and counts as
    // success.
    if (!isOpen())
        return true;
    // A volume that cannot be written is left exactly as it was found.
    const bool writing = canWrite();
    bool ok = writing ? flush(-1) : true;
    {
        std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
        pendingThumbnails_.clear();
        unload(writing);
        if (writing && !suspend_) {
            // Dropping the text tables may have written once more and changed the header, so the
            // header is checked and the save committed after the unload.
            if (header_.changed)
                ok = writeHeader(file_, header_) == VolumeHeader::kSize && ok;
            ok = file_.commit() && ok;
        }
        file_.close();
    }
    status_ = VolumeCheck::NotVolume;
    return ok;
}

// Also works on a volume without damage: it then lets writes through, discards the journal and
// saves in full. Returns false if the volume is not loaded, is read-only, or the save fails.
bool VolumeStore::repair()
{
    RecursiveLockGuard guard(volumeLock_);
    if (!loaded_ || file_.readOnly())
        return false;
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    if (header_.damaged()) {
        // Everything is mended in memory first, with writes still held; then it is written.
        DebugPrintf("Volume %s: repairing (%s)\n", path_.c_str(), header_.damage().c_str());
        categories_->mend();
        aliases_->mend();
        fiftyChain_->mend();
        fileTable_->mend();
        PagedTable* tables[]
            = { keys_.get(), entries_.get(), collections_.get(), data_.get(), texts_[0].get(),
                  texts_[1].get(), texts_[2].get(), texts_[3].get(), texts_[4].get(), adjustments_.get() };
        for (PagedTable* table : tables)
            table->mend();
        // Comes after the tables' own mending, since the data chains and thumbnails are reached
        // through the data table and the file records.
        mendStoredChains();
        header_.clearDamage();
        header_.markChanged();
    }
    // Writes are let through only now that memory is consistent, so no half-mended state reaches
    // the file.
    file_.holdWrites(false);
    // Damage found from here on is new and may be told again.
    toldDamage_ = false;
    if (!file_.discardJournal())
        return false;
    return flush(-1);
}

int VolumeStore::takeTreeChanged()
{
    // While busy the answer is 0 and the flag stays set, so the change is reported by a later
    // call.
    if (busy_)
        return 0;
    const int b = treeChanged_;
    treeChanged_ = 0;
    return b;
}

int VolumeStore::setTreeChanged(int b)
{
    // Only the low eight bits are kept: 256 becomes 0 and reads as unchanged.
    treeChanged_ = static_cast<uint8_t>(b & 0xFF);
    return treeChanged_;
}

// Returns the old value, which a caller can pass back to restore it when its work is done. While
// the flag is set, takeTreeChanged() holds back its answer.
int VolumeStore::exchangeFlag(int b)
{
    const int old = busy_;
    busy_ = static_cast<uint8_t>(b & 0xFF);
    return old;
}

void VolumeStore::setOpenOption(int kind, uint32_t value)
{
    if (kind == 0)
        openOption_ = value;
}

int VolumeStore::versionNumber() const
{
    // Version 3.5 gives 305.
    return static_cast<int>(header_.versionMajor * 100 + header_.versionMinor);
}

int VolumeStore::fileCount() const
{
    return fileTable_ ? fileTable_->fileCount() : 0;
}

uint32_t VolumeStore::fileTableStamp() const
{
    return fileTable_ ? fileTable_->stamp() : 0;
}

// ---------------------------------------------------------------------------------------------
// Files

int VolumeStore::fileIdForPath(const std::string& path, uint32_t flags)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!loaded_ || path.empty())
        return -1;
    // Looked up before canWrite() is asked, so known files are still found in a volume open for
    // reading only.
    if (FileRecord* found = fileTable_->findByPath(path))
        return found->id();
    if (!canWrite())
        return -1;
    struct stat st { };
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
        return -1;
    FileRecord* record = fileTable_->addPath(path);
    if (!record)
        return -1;
    if (record->updateFromFile(*this, path, (flags & kImportStore) != 0, (flags & kImportIndex) != 0, true)
        < 0) {
        // A file that cannot be read in must not leave a bare record behind, which a later lookup
        // would take for a known file.
        fileTable_->removeRecord(record);
        return -1;
    }
    autoCategoriseFile(*record);
    return record->id();
}

// Adds a record from the path alone: unlike fileIdForPath() it neither tests that the file exists
// nor reads it in. A record already there is returned unchanged. The caller's page pointer is set
// to null first, so it is defined on failure too.
FileRecord* VolumeStore::addPathRecord(const std::string& path, RecordPage** page)
{
    RecursiveLockGuard guard(volumeLock_);
    if (page)
        *page = nullptr;
    if (!loaded_ || path.empty())
        return nullptr;
    if (FileRecord* found = fileTable_->findByPath(path, page))
        return found;
    if (!canWrite())
        return nullptr;
    FileRecord* record = fileTable_->addPath(path, page);
    if (!record)
        return nullptr;
    record->setTypeByte(detectFileType(path));
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    // The three times all start as now, since the file itself is not asked for its dates.
    record->setImported(now);
    record->setCreated(now);
    record->setModified(now);
    record->setTitleFromPath(path);
    return record;
}

bool VolumeStore::removeFile(int fileId)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!loaded_ || !canWrite())
        return false;
    FileRecord* record = fileTable_->usedRecord(fileId);
    if (!record)
        return false;
    // The index entry goes while the record can still be read; if the removal then fails, it is
    // put back below.
    unindexFile(*record);
    if (fileTable_->removeRecord(record))
        return true;
    indexFile(*record);
    return false;
}

void VolumeStore::rebuildPatternSet()
{
    // Built from scratch, so patterns of erased categories disappear. Without tables the set is
    // empty, not null.
    patternSet_ = std::make_unique<PatternSet>();
    if (!categories_ || !aliases_)
        return;
    CategoryIdList list(*categories_);
    while (CategoryRecord* record = list.next())
        aliases_->addPatterns(*patternSet_, record->id);
}

// Finds the category by name under the given parent and adds it if the volume can be written. In a
// volume that cannot, the call is a pure lookup.
int VolumeStore::categoryIdByName(const CategoryRecord& record)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!categories_)
        return -1;
    if (!canWrite())
        return categories_->findExact(record.name, record.parent);
    int created = 0;
    const int id = categories_->findOrAdd(record.name, record.parent, created);
    // The tree is marked only when a category was added, so plain lookups cause no refresh.
    if (created)
        treeChanged_ = 1;
    return id;
}

int VolumeStore::addAlias(const CategoryAlias& alias)
{
    RecursiveLockGuard guard(volumeLock_);
    return aliases_ && canWrite() ? aliases_->add(alias) : -1;
}

// Returns 1 when the category is gone, and 0 if it is unknown or protected or the volume cannot be
// written.
int VolumeStore::eraseCategory(int id)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!categories_ || !canWrite() || !categories_->get(id) || isProtectedCategory(id))
        return 0;
    // The category and its whole subtree go: aliases and file links first.
    std::vector<int> ids { id };
    // The ids are gathered before anything is deleted, so the walk does not run over a tree that
    // is changing. The top category is already in the list and is skipped if the walk returns it.
    CategoryIdList subtree(*categories_, id);
    while (CategoryRecord* record = subtree.next())
        if (record->id != id)
            ids.push_back(record->id);
    for (int gone : ids) {
        aliases_->deleteCategory(gone);
        fileTable_->removeCategoryFromAll(static_cast<uint16_t>(gone));
    }
    // Called for the top category alone, after the links of its whole subtree have been removed.
    categories_->erase(id);
    treeChanged_ = 1;
    rebuildPatternSet();
    return 1;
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

// Empty here, like unindexFile() below: removeFile() calls the pair to take a file out of an index
// and to put it back when the removal fails.
void VolumeStore::indexFile(FileRecord&) { }

void VolumeStore::unindexFile(FileRecord&) { }

void VolumeStore::categoriesChanged(FileRecord&, const ShortList&, const ShortList&, bool) { }

bool VolumeStore::isProtectedCategory(int)
{
    // With this body eraseCategory() turns down no category for being protected.
    return false;
}

void VolumeStore::autoCategoriseFile(FileRecord& record)
{
    // The string is kept in a local so that the pointer passed on stays valid during the call.
    const std::string name = record.name(*this);
    record.autoCategorise(*this, name.c_str());
}

} // namespace quarn
