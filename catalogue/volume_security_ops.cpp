/*
 * Turns requests about a volume's protection into changes of its password, key slots and option
 * words, and builds the lists of files that a securing job works through. Option changes read a
 * word, alter some of its bits and write it back under one hold of the volume lock, so two threads
 * cannot lose each other's bits. Keys come before the options that rely on them, because a failed
 * key change may reload the volume. Password changes and the settling of interrupted work also go
 * through the volume's securing journal, which is begun before the volume lock is taken and ended
 * after it is released.
 */
#include "catalogue/volume_security_ops.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "catalogue/volume_security.h"
#include "core/crypto/security_key.h"
#include "core/debug_printf.h"
#include "core/store/file_table.h"
#include "core/store/rekey_progress.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_password.h"
#include "core/threads/recursive_lock.h"
#include "security/securing_journal.h"
#include "security/security_options.h"
#include "security/security_tool_job.h"
#include "security/worker_thread.h"

namespace quarn {

namespace {

// The three bits that switch securing on for internal, linked and external files. They are set and
// cleared as a group when encryption is chosen or the password goes.
constexpr int kSecuringBits = kAccessInternal | kAccessLinked | kAccessExternal;

// Sets or clears the given bits and leaves the rest of the word alone: with word 0x9 and bits 0x3,
// on gives 0xB and off gives 0x8.
int withBits(int word, int bits, bool on)
{
    return on ? word | bits : word & ~bits;
}

// The volume's re-enciphering reports to the securing worker.
class WorkerRekeyProgress : public RekeyProgress {
public:
    // Keeps only a reference, so the worker must outlive the re-enciphering that reports to it.
    explicit WorkerRekeyProgress(WorkerThread& worker)
        : worker_(worker)
    { }
    void setRange(int steps) override { worker_.SetTotal(steps); }
    void step() override { worker_.Step(); }
    // Passes on the worker's cancel request, which is how a user can stop the re-enciphering part
    // way.
    bool cancelled() override { return worker_.IsCancelled(); }

private:
    WorkerThread& worker_;
};

// Makes the key of a slot from the volume password; false when the slot still has none. The
// volume lock is held.
bool keyFromVolumePassword(Volume& volume, int slot)
{
    // SetPassword can report failure although the key is already in memory, when only the save
    // failed. The slot itself is therefore asked before the key counts as missing. The callers
    // come here only with an empty slot, so a key found afterwards is the new one.
    return volume.password().SetPassword(SecurityKey::kUseVolumeProtection, slot, nullptr)
        || storeOf(volume).keys().keyBySelector(slot) != nullptr;
}

bool kindWanted(FileKind kind, const CatalogueScope& scope)
{
    switch (kind) {
    case FileKind::Internal:
        return scope.internal;
    case FileKind::Linked:
        return scope.linked;
    case FileKind::External:
        return scope.external;
    }
    // A kind outside the three above is never wanted, whatever the scope says.
    return false;
}

} // namespace

VolumeSecuritySettings ReadVolumeSecuritySettings(Volume& volume)
{
    // One hold of the lock covers every read below, so the snapshot cannot mix values from before
    // and after another thread's change.
    RecursiveLockGuard hold(storeOf(volume).lock());
    VolumeSecuritySettings out;
    out.hasPassword = volume.password().HasPassword();
    // Only whether a slot holds a key is copied out; the key pointer is valid for the store and
    // does not leave this function.
    for (int slot = 0; slot < 3; ++slot)
        out.keys[slot] = storeOf(volume).keys().keyBySelector(slot) != nullptr;
    out.accessMode = volume.options().securityOption(kAccessMode);
    out.securedFilesMode = volume.options().securityOption(kSecuredFilesMode);
    out.linkedFileOption = volume.options().securityOption(kLinkedFileOption);
    out.externalFileOption = volume.options().securityOption(kExternalFileOption);
    out.attributeOptions = volume.options().securityOption(kAttributeOptions);
    out.wipeLevel = volume.options().securityOption(kWipeLevel);
    out.fillPattern = volume.options().securityOption(kFillPattern);
    out.deletionOption = volume.options().securityOption(kDeletionOption);
    // The inactivity period has its own accessor and is not an option word; SetAccessControl
    // writes the same value through setAccessLevel.
    out.inactivitySeconds = volume.options().accessFlags();
    return out;
}

int EditSecurityOptions(Volume& volume, const std::vector<SecurityOptionEdit>& edits)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    // Each edit reads the word afresh, so two edits of one word build on each other. With word
    // 0xA, mask 0x6 and value 0x4, the masked bits are cleared to leave 0x8 and the result is 0xC.
    // Value bits outside the mask are dropped.
    for (const SecurityOptionEdit& edit : edits)
        volume.options().setSecurityOption(
            edit.word, (volume.options().securityOption(edit.word) & ~edit.mask) | (edit.value & edit.mask));
    // The access mode is returned even when no edit touched it, so the caller can refresh what it
    // shows.
    return volume.options().securityOption(kAccessMode);
}

int SetAccessControl(Volume& volume, bool passwordOnRestore, int inactivitySeconds)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    // Only the one bit changes; the securing bits in the same word keep their state.
    volume.options().setSecurityOption(kAccessMode,
        withBits(volume.options().securityOption(kAccessMode), kAccessPasswordOnRestore, passwordOnRestore));
    volume.options().setAccessLevel(inactivitySeconds);
    return volume.options().securityOption(kAccessMode);
}

std::vector<SlotPasswordFault> SetSlotPasswords(
    Volume& volume, const SlotPasswordChange (&changes)[2], bool volumePasswordGone, int accessBits)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    std::vector<SlotPasswordFault> faults;
    for (int slot = 1; slot < 3; ++slot) {
        // Slot 0 is the volume password and is not handled here, so slot 1 reads changes[0] and
        // slot 2 reads changes[1].
        const SlotPasswordChange& change = changes[slot - 1];
        const bool removing = volumePasswordGone || change.kind == SlotPasswordChange::kRemove;
        // Stays true for kKeep, which calls nothing and so can never be reported as a fault.
        bool done = true;
        if (removing)
            done = volume.password().SetPassword(nullptr, slot, nullptr);
        else if (change.kind == SlotPasswordChange::kUseVolume)
            done = volume.password().SetPassword(SecurityKey::kUseVolumeProtection, slot, nullptr);
        else if (change.kind == SlotPasswordChange::kNew)
            done = volume.password().SetPassword(change.passPhrase, slot, nullptr);
        // A key set in memory whose save failed is kept: the volume told the failed save and
        // writes it with the next save that succeeds.
        const bool holdsKey = storeOf(volume).keys().keyBySelector(slot) != nullptr;
        // A failed call is judged by what the slot holds now. A failed removal is a fault when the
        // key is still there, and a failed set is a fault when the slot is empty.
        if (!done && holdsKey == removing)
            faults.push_back({ slot, removing });
    }
    // Read only after the slots are done, since a failed key change may reload the volume and with
    // it the option words.
    int access = volume.options().securityOption(kAccessMode);
    if (volumePasswordGone)
        access &= ~(kSecuringBits | 8);
    else
        access = (access & ~0xF) | accessBits;
    // In the branch that keeps the password, accessBits replaces the low four bits: 0x35 with
    // accessBits 0x2 becomes 0x32. It is not masked, so the caller must pass nothing above 0xF.
    volume.options().setSecurityOption(kAccessMode, access);
    return faults;
}

bool ApplySecurityChoices(Volume& volume, const SecurityChoices& choices)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    bool keysNotSet = false;
    int access = volume.options().securityOption(kAccessMode);
    // With the password removed, the other choices about securing are ignored and no key is made;
    // the deletion choice further down still applies.
    if (choices.passwordRemoved) {
        volume.options().setSecurityOption(kAccessMode, access & ~(kSecuringBits | kAccessPasswordOnRestore));
    } else {
        if (choices.passwordOnRestore)
            access = withBits(access, kAccessPasswordOnRestore, *choices.passwordOnRestore);
        if (choices.encryption)
            access = withBits(access, kSecuringBits, *choices.encryption);
        // The keys first: a key change that fails reads the volume again, which would drop
        // options stored before it.
        const char* phrase = SecurityKey::kUseVolumeProtection;
        // An unset or switched-off encryption choice makes no key. The order of the conditions
        // matters, because SetPassword is itself the last one and runs only when the others hold.
        if (choices.encryption.value_or(false) && volume.password().HasPassword()
            && !volume.password().SetPassword(phrase, 2, nullptr))
            keysNotSet = storeOf(volume).keys().keyBySelector(2) == nullptr;
        // Slot 1 is filled only when empty, so a packing key with its own pass phrase is not
        // replaced by the volume password.
        if (choices.packNames && volume.password().HasPassword()
            && storeOf(volume).keys().keyBySelector(1) == nullptr
            && !volume.password().SetPassword(phrase, 1, nullptr))
            keysNotSet = keysNotSet || storeOf(volume).keys().keyBySelector(1) == nullptr;
        // The options are stored even when a key is missing; the return value tells the caller
        // about that.
        volume.options().setSecurityOption(kAccessMode, access);
        // packNames is a plain bool, so false clears the packing mode instead of leaving it
        // unchanged.
        volume.options().setSecurityOption(
            kSecuredFilesMode, choices.packNames ? kMangleLinked | kMangleExternal : 0);
    }
    if (choices.secureDeletion) {
        volume.options().setSecurityOption(kWipeLevel, *choices.secureDeletion ? 1 : 0);
        // The fill pattern is set only when wiping is switched on; switching it off leaves the
        // stored pattern as it was.
        if (*choices.secureDeletion)
            volume.options().setSecurityOption(kFillPattern, 1);
    }
    return keysNotSet;
}

ToolKeys PrepareToolKeys(Volume& volume, int actions)
{
    // Actions that need no key are ready at once, without waiting for the lock or needing a volume
    // password.
    if ((actions & SecurityToolJob::kKeyedActions) == 0)
        return ToolKeys::kReady;
    RecursiveLockGuard hold(storeOf(volume).lock());
    if (!volume.password().HasPassword())
        return ToolKeys::kNoPassword;
    // Undoing needs the key as much as packing does. A slot that already has a key is left alone,
    // and so are the options that go with it.
    if ((actions & (SecurityToolJob::kMangle | SecurityToolJob::kUnmangle))
        && storeOf(volume).keys().keyBySelector(1) == nullptr) {
        if (!keyFromVolumePassword(volume, 1))
            return ToolKeys::kKeyNotSet;
        // Set only for packing; unpacking gets the key but does not switch the packing of names
        // on.
        if (actions & SecurityToolJob::kMangle)
            volume.options().setSecurityOption(kSecuredFilesMode, kMangleLinked | kMangleExternal);
    }
    if ((actions & (SecurityToolJob::kEncrypt | SecurityToolJob::kDecrypt))
        && storeOf(volume).keys().keyBySelector(2) == nullptr) {
        // A failure here does not take back a packing key or option set just above. With both
        // actions asked, slot 1 may already be filled when kKeyNotSet is returned.
        if (!keyFromVolumePassword(volume, 2))
            return ToolKeys::kKeyNotSet;
        if (actions & SecurityToolJob::kEncrypt) {
            volume.options().setSecurityOption(kLinkedFileOption, kLinkedVolumePassword);
            volume.options().setSecurityOption(kExternalFileOption, kExternalVolumePassword);
        }
    }
    return ToolKeys::kReady;
}

bool ChangeVolumePassword(Volume& volume, const char* text, WorkerThread& worker)
{
    WorkerRekeyProgress progress(worker);
    // The default stands for null and also for an empty text, which the test below treats alike.
    SecuringJournal::Purpose purpose = SecuringJournal::Purpose::RemovePassword;
    if (text != nullptr && *text != '\0') {
        RecursiveLockGuard hold(storeOf(volume).lock());
        // Whether this is a first password or a change must be found out now, because SetPassword
        // below alters the answer.
        purpose = volume.password().HasPassword() ? SecuringJournal::Purpose::ChangePassword
                                                  : SecuringJournal::Purpose::SetPassword;
    }
    // Taken before the volume's lock: beginning may settle a journal left earlier, which asks
    // the volume about its records.
    SecuringJournal& journal = volume.securingJournal();
    // A journal that could not be begun does not stop the password change; it only means that end
    // must not be called.
    const bool recorded = journal.begin(purpose, 0);
    bool ok;
    {
        RecursiveLockGuard hold(storeOf(volume).lock());
        ok = volume.password().SetPassword(text, 0, &progress);
    }
    // The volume lock is released by now. A program that is ending takes precedence over the
    // result, and any other unsuccessful pass, cancelled or failed, is recorded as Cancelled.
    if (recorded)
        journal.end(worker.ProgramEnding() ? SecuringJournal::PassEnd::ProgramEnding
                : ok                       ? SecuringJournal::PassEnd::Finished
                                           : SecuringJournal::PassEnd::Cancelled);
    return ok;
}

void BeginPasswordChange(Volume& volume, PasswordChange change)
{
    const SecuringJournal::Purpose purpose = change == PasswordChange::Set
        ? SecuringJournal::Purpose::SetPassword
        : change == PasswordChange::Change ? SecuringJournal::Purpose::ChangePassword
                                           : SecuringJournal::Purpose::RemovePassword;
    // A journal that cannot be written is told by each file that could then not be changed.
    if (!volume.securingJournal().begin(purpose, 0))
        DebugPrintf("securing journal: the change of the password is not recorded\n");
}

void EndPasswordChange(Volume& volume)
{
    // Marks the whole change as over, whatever came of the passes inside it; ChangeVolumePassword
    // reports the outcome of its own pass.
    volume.securingJournal().end(SecuringJournal::PassEnd::Finished);
}

std::string SettleCutShortSecuring(Volume& volume)
{
    const JournalRecovery recovery = RecoverSecuringJournal(volume.securedVolume());
    // With nothing to tell the user, the journal can go at once. Otherwise it stays until the
    // caller has shown the text and calls RetireSettledSecuring.
    if (recovery.found && recovery.text.empty())
        RetireSecuringJournal(volume.path());
    if (recovery.found)
        DebugPrintf("securing journal: settled (%d finished, %d undone, %d kept)\n", recovery.finished,
            recovery.undone, recovery.kept);
    // Empty both when no journal was found and when one was settled without anything to tell.
    return recovery.text;
}

void RetireSettledSecuring(Volume& volume)
{
    RetireSecuringJournal(volume.path());
}

bool VerifyVolumePassword(Volume& volume, const char* passPhrase)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    return volume.password().VerifyPassword(passPhrase);
}

bool OpenWithVolumePassword(Volume& volume, const char* passPhrase)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    return volume.password().CheckPassword(passPhrase);
}

bool SaveVolumeNow(Volume& volume)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    return volume.flush(0);
}

SecuredItems CatalogueFilesToSecure(Volume& volume, const CatalogueScope& scope)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    SecuredItems items;
    FileQuery query(volume);
    // A negative id leaves the query without a category filter, so it walks the whole volume.
    // Other ids are narrowed to 16 bits and must fit them: 65537 would be taken as category 1.
    if (scope.categoryId >= 0) {
        ShortList wanted;
        wanted.add(static_cast<uint16_t>(scope.categoryId));
        query.setCategories(wanted, nullptr, 0);
        query.setCategoryMatch(FileQuery::kAny);
        query.setIncludeSubcategories(scope.includeSubCategories);
    }
    for (query.rewind(); query.record() != nullptr; query.next()) {
        // The kind is known only once the item exists, so one is made for every record and the
        // unwanted ones are freed at the end of the turn. Each keeps its own FileItem copy and
        // stays usable after the query is gone.
        auto item = std::make_unique<SecuredFileItem>(query.item());
        if (kindWanted(item->kind(), scope))
            items.push_back(std::move(item));
    }
    return items;
}

LeftoverSweep ClearLinkedFilesLeftovers(Volume& volume, const std::atomic<bool>* stop)
{
    // The linked files' paths, one page of records at a time with the volume's lock held for
    // that page only: the walk runs beside the window's start, and a read of the window (the
    // category tree, the first page of the list) waits for one page, never for the whole table.
    // The table is looked up again for every page, as a reload may have replaced it meanwhile.
    std::vector<std::string> paths;
    for (int page = 0;; ++page) {
        // Asked before the lock is taken, so a stop does not first wait for a running save.
        // Nothing has been cleared yet, hence the empty result.
        if (stop != nullptr && stop->load(std::memory_order_acquire))
            return {};
        RecursiveLockGuard hold(storeOf(volume).lock());
        FileTable* table = storeOf(volume).fileTable();
        // The page count is read anew each turn, since the table may have grown, shrunk or been
        // replaced. A missing table ends the walk, and the paths gathered so far are still swept.
        if (table == nullptr || page >= table->pageCount())
            break;
        RecordPage& records = table->pageAt(page);
        for (int slot = 0; slot < RecordPage::kRecords; ++slot) {
            if (!records.inUse(slot))
                continue;
            // Points straight at the record in the page, so it must not outlive this turn's lock;
            // the path is kept as a string of its own.
            const FileItem item(&volume, &records.record(slot));
            if (item.isLinked())
                paths.push_back(item.recordText());
        }
    }
    WipeSettings wipe;
    {
        RecursiveLockGuard hold(storeOf(volume).lock());
        // The wipe settings are read in a short hold of their own, so the lock is free again
        // before any folder is touched.
        wipe = wipeSettingsOf(VolumeSecurity(volume));
    }
    // The folders are read and cleared without the volume's lock: a securing pass or a save
    // goes on meanwhile.
    return ClearSecuringLeftovers(paths, wipe, stop);
}

FolderFilesToSecure FolderFilesOf(
    Volume& volume, const std::vector<std::string>& paths, bool linked, bool external, bool supportedOnly)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    FolderFilesToSecure out;
    for (const std::string& path : paths) {
        auto item = std::make_unique<SecuredFileItem>(FileItem(&volume, path.c_str()));
        const FileKind kind = item->kind();
        // Linked files are not subject to supportedOnly. A linked file that was not asked for is
        // skipped and does not fall through to the outside files.
        if (kind == FileKind::Linked && linked) {
            ++out.linkedCount;
        } else if (kind == FileKind::External && external) {
            // A packed name hides the kind of its file: it was secured here, so it counts as one
            // of the kinds the program knows.
            const int state = hiddenStateOfPath(path.c_str());
            // States 2 and 3 mean a packed name, and states 1 and 2 enciphered contents. A file in
            // state 2 thus passes the filter and sets the enciphered flag, while one in state 3
            // only passes the filter.
            const bool packed = state == 2 || state == 3;
            if (supportedOnly && !packed && fileTypeClass(fileTypeFromExtension(path.c_str(), &volume)) == 0)
                continue;
            ++out.externalCount;
            // Once set by one file, the flag stays set for the whole folder.
            out.externalEnciphered = out.externalEnciphered || state == 1 || state == 2;
        } else {
            continue;
        }
        out.items.push_back(std::move(item));
    }
    return out;
}

SecuredItems ItemsToSecure(
    Volume& volume, const std::vector<std::string>& paths, const std::vector<FileItem>& files)
{
    RecursiveLockGuard hold(storeOf(volume).lock());
    SecuredItems items;
    // Nothing is filtered by kind or checked for repeats: a file given both as a path and as a
    // FileItem gets two items.
    for (const std::string& path : paths)
        items.push_back(std::make_unique<SecuredFileItem>(FileItem(&volume, path.c_str())));
    for (const FileItem& file : files)
        items.push_back(std::make_unique<SecuredFileItem>(file));
    return items;
}

} // namespace quarn
