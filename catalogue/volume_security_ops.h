// What the security dialogs and commands read from and change in the open volume: its security
// options and keys as one snapshot, the edits of the option words, the passwords of the key
// slots, the keys the security tool needs, and the files a securing job walks.
//
// Threads: any thread; each operation takes the volume lock itself (and waits while a securing
// job or a save holds it). The volume must stay open during a call. The snapshots returned refer
// to nothing; the securing items refer to the volume (their file's record is looked up again
// through it), so the volume must outlive them.
#pragma once

#include "security/secured_contents.h"
#include "security/secured_item.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class FileItem;
class Volume;
class WorkerThread;

// The volume's security options and keys as the dialogs show them.
struct VolumeSecuritySettings {
    bool hasPassword = false;
    bool keys[3] = {}; // slot 0 the volume password, 1 the packing key, 2 the linked-file key
    int accessMode = 0; // kAccess* bits
    int securedFilesMode = 0; // kMangle* bits
    int linkedFileOption = 0;
    int externalFileOption = 0;
    int attributeOptions = 0; // kHide* / kReadOnly* bits
    int wipeLevel = 0;
    int fillPattern = 0;
    int deletionOption = 0;
    int inactivitySeconds = 0; // the stored inactivity period (0: none)
};
[[nodiscard]] VolumeSecuritySettings ReadVolumeSecuritySettings(Volume& volume);

// One option word changed: the bits of `mask` take those of `value`, the others stay (a mask of
// ~0 replaces the word).
struct SecurityOptionEdit {
    int word = 0;
    int mask = ~0;
    int value = 0;
};
// The edits in order, in memory; they reach the file with the next save. The access mode the
// volume holds afterwards.
[[nodiscard]] int EditSecurityOptions(Volume& volume, const std::vector<SecurityOptionEdit>& edits);

// The access control: whether the password is asked when the window comes back, and the
// inactivity period in seconds (0: none). The access mode the volume holds afterwards.
[[nodiscard]] int SetAccessControl(Volume& volume, bool passwordOnRestore, int inactivitySeconds);

// What becomes of the key of slot 1 or 2 (the packing key, the linked-file key).
struct SlotPasswordChange {
    enum Kind { kKeep, kRemove, kUseVolume, kNew };
    Kind kind = kKeep;
    const char* passPhrase = nullptr; // kNew only; must live during the call
};
// A slot whose change the volume could not take: it holds what it held before.
struct SlotPasswordFault {
    int slot = 0;
    bool removing = false;
};
// Gives slots 1 and 2 their changes (`changes[0]` for slot 1); with `volumePasswordGone` both are
// removed whatever was asked. Then the access mode: with the password gone every securing bit and
// bit 8 go, else its four low bits become `accessBits`. The slots whose change was not taken (a
// key set in memory whose save failed counts as taken: the volume writes it with the next save).
[[nodiscard]] std::vector<SlotPasswordFault> SetSlotPasswords(
    Volume& volume, const SlotPasswordChange (&changes)[2], bool volumePasswordGone, int accessBits);

// The choices of the "Security" dialog, applied after its password (unset optionals: unchanged).
struct SecurityChoices {
    bool passwordRemoved = false; // every securing choice goes; only deletion is kept
    std::optional<bool> passwordOnRestore;
    std::optional<bool> encryption; // internal, linked and external files
    bool packNames = false; // file names packed, linked and external
    std::optional<bool> secureDeletion; // on: one pass of set bytes; off: no wipe
};
// Applies them; the keys of encryption and packing are made from the volume password first.
// Whether a key the choices need could not be made (files are then not secured until it is).
[[nodiscard]] bool ApplySecurityChoices(Volume& volume, const SecurityChoices& choices);

// The keys the security tool needs for its actions (SecurityToolJob bits): a missing packing or
// linked-file key becomes the volume password, so what the tool does can be undone later, and
// the options that go with it are set.
enum class ToolKeys {
    kReady,
    kNoPassword, // the volume has no password: nothing keyed can run
    kKeyNotSet, // a key could not be made: the tool must not start
};
[[nodiscard]] ToolKeys PrepareToolKeys(Volume& volume, int actions);

// Gives the volume `text` as its password (null: removes it), re-enciphering the volume while
// `worker` shows the steps and may cancel. Whether the volume took it; when not, the volume is as
// it was. The linked files it secures or unsecures meanwhile are steps of the volume's securing
// journal (securing_journal.h). Called on the worker's job thread.
[[nodiscard]] bool ChangeVolumePassword(Volume& volume, const char* text, WorkerThread& worker);

// What the user does to the volume's password, recorded in the volume's securing journal around
// every pass the change runs (the password's own re-enciphering, the securing of the linked files
// before or after it), so that a change cut short is told as such at the next start: what was
// done to the files and whether the volume has the password. Every Begin is matched by an End.
enum class PasswordChange {
    Set,
    Change,
    Remove,
};
void BeginPasswordChange(Volume& volume, PasswordChange change);
void EndPasswordChange(Volume& volume);
// Begin when made (with a change), End when it goes. The volume must outlive it.
class PasswordChangeScope {
public:
    PasswordChangeScope(Volume& volume, std::optional<PasswordChange> change)
        : volume_(change ? &volume : nullptr)
    {
        if (change)
            BeginPasswordChange(volume, *change);
    }
    ~PasswordChangeScope()
    {
        if (volume_ != nullptr)
            EndPasswordChange(*volume_);
    }
    PasswordChangeScope(const PasswordChangeScope&) = delete;
    PasswordChangeScope& operator=(const PasswordChangeScope&) = delete;

private:
    Volume* volume_;
};

// Settles what a securing pass cut short left (RecoverSecuringJournal): every file it was
// changing finished or put back whole. Run when the volume is opened, before it is used. The
// words for the user (empty when there is nothing to tell); the journal stays until
// RetireSettledSecuring, so that a kill before the user was told tells again.
[[nodiscard]] std::string SettleCutShortSecuring(Volume& volume);
void RetireSettledSecuring(Volume& volume);

// Whether the pass phrase is the volume's password, loading nothing (asked before the password may
// be changed).
[[nodiscard]] bool VerifyVolumePassword(Volume& volume, const char* passPhrase);
// Proves the pass phrase as VerifyVolumePassword does and, when it is right, loads the volume with
// it. A wrong one loads and writes nothing.
[[nodiscard]] bool OpenWithVolumePassword(Volume& volume, const char* passPhrase);

// Writes the volume out now. A save that fails is told by the volume's own notice, once per
// cause; whether it was written.
[[nodiscard]] bool SaveVolumeNow(Volume& volume);

using SecuredItems = std::vector<std::unique_ptr<SecuredItem>>;

// The catalogued files of a category (with its sub-categories when asked), or of the whole volume
// (categoryId < 0), of the kinds asked, in the volume's order.
struct CatalogueScope {
    int categoryId = -1;
    bool includeSubCategories = true;
    bool internal = true;
    bool linked = true;
    bool external = true;
};
[[nodiscard]] SecuredItems CatalogueFilesToSecure(Volume& volume, const CatalogueScope& scope);

// Clears the unfinished copies that cut-short securing passes left beside the volume's linked
// files (ClearSecuringLeftovers, the clearing a securing pass makes before its first file), with
// the volume's wipe settings; a copy that may be the only one of a missing file is kept and listed.
// Safe beside a running pass: a copy it is writing is left alone. `stop` (may be null) is asked
// between pages of records and between folders. Any thread; takes the volume lock only to read
// the files' paths, one page of records at a time.
[[nodiscard]] LeftoverSweep ClearLinkedFilesLeftovers(Volume& volume, const std::atomic<bool>* stop);

// The files of a folder a securing job takes: linked ones and outside ones as asked; with
// `supportedOnly` an outside file only of a kind the program knows (a packed name counts as one).
struct FolderFilesToSecure {
    SecuredItems items;
    int linkedCount = 0;
    int externalCount = 0;
    bool externalEnciphered = false; // an outside file among them is enciphered
};
[[nodiscard]] FolderFilesToSecure FolderFilesOf(
    Volume& volume, const std::vector<std::string>& paths, bool linked, bool external, bool supportedOnly);

// Items for the given paths (as the volume sees each) and files, in that order.
[[nodiscard]] SecuredItems ItemsToSecure(
    Volume& volume, const std::vector<std::string>& paths, const std::vector<FileItem>& files);

} // namespace quarn
