/*
 * Secures or unsecures one item by finding a key under the volume's options and then changing its
 * contents, name and attributes together. SecureLinkedFile() sends external and catalogued items
 * down separate paths that meet in changeOnDisk(), which picks the new name and calls takeStep().
 * For a move or a change of contents, takeStep() journals the step, puts the new form in place,
 * updates the item, removes the old form and sets attributes last. Data held inside the volume
 * goes through changeInside() instead. Key lookup leaves use_, keyWanted_ and earlierKey_ behind
 * for later code, while lastContents_ and failure_ carry details of the outcome to the caller.
 */
#include "security/file_security.h"

#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "core/store/volume_ciphers.h"
#include "security/file_attributes.h"
#include "security/secure_file.h"
#include "security/secured_item.h"
#include "security/secured_volume.h"
#include "security/securing_instants.h"
#include "security/securing_journal.h"

#include "core/files/file_rename.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

// Key sources of SecurityKey::Obtain.
constexpr int kRandomKey = 0;
constexpr int kVolumePasswordKey = 1;
constexpr int kLinkedFilePasswordKey = 2;
constexpr int kGivenPassPhraseKey = 3;
constexpr int kFourthKey = 4;
constexpr int kPromptedPassPhraseKey = 5;

// Key slots of the volume.
constexpr int kVolumeSlot = 0;
constexpr int kNameSlot = 1;
constexpr int kLinkedFileSlot = 2;
constexpr int kFourthSlot = 3;

// States follow the order of kMarks in markedPathOf(): 0 has no mark, 1 is ".se!", 2 is ".sx!" and
// 3 is ".sm!". State 2 is both enciphered and packed, so it passes this test and the next.
bool isEnciphered(int state)
{
    return state == 1 || state == 2;
}

bool isPacked(int state)
{
    return state == 2 || state == 3;
}

bool hasPassPhrase(const char* passPhrase)
{
    // kUseVolumeProtection is recognised by its address, before the text is looked at. Apart from
    // it, an empty string counts as no pass phrase.
    return passPhrase != nullptr
        && (passPhrase == SecurityKey::kUseVolumeProtection || passPhrase[0] != '\0');
}

bool existsOnDisk(const std::string& path)
{
    // lstat does not follow links, so a symbolic link with a missing target still counts as a name
    // that is taken.
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

// A last component the file system can take.
bool nameFits(const std::string& path)
{
    return !lastPathComponent(path).empty() && lastPathComponent(path).size() <= NAME_MAX
        && path.size() < PATH_MAX;
}

// The path with the secured-name mark that `marked` asks: a plain or ".se!" name gets or loses
// ".se!", a packed name switches between ".sx!" (marked) and ".sm!".
std::string markedPathOf(const std::string& path, bool marked)
{
    const int state = hiddenStateOfPath(path);
    // The packed half of the state is kept and only the enciphered half changes: a name ending in
    // ".sm!" asked to be marked goes from 3 to 2 and ends in ".sx!", while "a.txt.se!" unmarked
    // goes from 1 to 0 and becomes "a.txt".
    const int target = isPacked(state) ? (marked ? 2 : 3) : (marked ? 1 : 0);
    if (target == state)
        return path;
    std::string renamed = path;
    // The mark starts at the last dot, so cutting there removes it whole. State 0 has no mark, and
    // cutting would take the file's own extension.
    if (state != 0)
        renamed.resize(renamed.rfind('.'));
    static constexpr std::string_view kMarks[] = { "", ".se!", ".sx!", ".sm!" };
    renamed.append(kMarks[target]);
    return renamed;
}

bool syncFolderOf(const std::string& path)
{
    const std::string folder(pathFolderPart(path));
    // A rename is an entry in the folder, so the folder itself is synced to make it last through a
    // crash. A bare file name has no folder part and means the current folder.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

} // namespace

FileSecurity::FileSecurity(SecuredItem& item, SecuredVolume* volume)
    : item_(item)
    , volume_(volume)
{ }

int FileSecurity::option(int word) const
{
    // Without a volume every option reads as 0, so each access bit tests as off.
    return volume_ != nullptr ? volume_->securityOption(word) : 0;
}

const Blowfish* FileSecurity::slotCipher(int slot) const
{
    if (volume_ == nullptr || volume_->keyCiphers() == nullptr)
        return nullptr;
    return volume_->keyCiphers()->keySlot(slot);
}

bool FileSecurity::onDisk() const
{
    return item_.kind() != FileKind::Internal;
}

bool FileSecurity::hasKeyRecord() const
{
    // External files have no record in the volume; their name is the only sign of their state.
    if (item_.kind() == FileKind::External)
        return false;
    SecurityKey key;
    return item_.keyRecord(key);
}

bool FileSecurity::encryptedNow() const
{
    if (hasKeyRecord())
        return true;
    // For a linked file either sign is enough, the key record or the name. For an internal file
    // only the record counts.
    return onDisk() && isEnciphered(hiddenStateOfPath(item_.path()));
}

void FileSecurity::tell(std::string_view text)
{
    // The fallback prints with an explicit length because a string_view need not end in a null
    // character.
    if (notice_)
        notice_(text);
    else
        DebugPrintf("FileSecurity: %.*s", int(text.size()), text.data());
}

bool FileSecurity::SecureLinkedFile(bool secure, const char* passPhrase)
{
    lastContents_ = {};
    failure_.clear();
    if (volume_ == nullptr || slotCipher(kVolumeSlot) == nullptr) {
        // Nothing is done here; a file that carries no key record and a plain name has nothing
        // to undo, so unsecuring it has not failed.
        return !secure && !hasKeyRecord() && hiddenStateOfPath(item_.path()) == 0;
    }
    if (item_.fileType() == SecuredItem::kNeverSecuredType)
        return false;
    const FileKind kind = item_.kind();
    if (secure) {
        const int bit = kind == FileKind::Linked ? kAccessLinked
            : kind == FileKind::External         ? kAccessExternal
                                                 : kAccessInternal;
        // Only securing is held to the access mode. Unsecuring goes on with the bit off, so files
        // secured earlier can still be restored after the option changes.
        if ((option(kAccessMode) & bit) == 0)
            return false;
    }
    return kind == FileKind::External ? secureExternal(secure, passPhrase)
                                      : secureCatalogued(secure, passPhrase);
}

bool FileSecurity::secureExternal(bool secure, const char* passPhrase)
{
    const std::string path = item_.path();
    const int externalOption = option(kExternalFileOption);
    const int state = hiddenStateOfPath(path);

    bool ok = true;
    // 1 enciphers, -1 deciphers and 0 leaves the contents alone; the same values run through
    // changeOnDisk() and takeStep().
    int contents = 0;
    std::optional<SecurityKey> key;
    if (secure) {
        if (externalOption == kExternalCopyIntoVolume) {
            // The volume's copy is saved and read back equal before the file on disk goes.
            if (!volume_->addFileByPath(path)) {
                failure_ = "it could not be stored in the volume whole; it was left where it is";
                return false;
            }
            SecureFile original(path, volume_);
            if (!original.wipe()) {
                DebugPrintf("FileSecurity: the catalogued file could not be removed from disk (errno %d)",
                    original.lastError());
                failure_ = "it was stored in the volume, but could not be removed from disk: "
                    + original.failureText();
                return false;
            }
            return true;
        }
        if (externalOption == kExternalLinkIntoVolume) {
            if ((option(kAccessMode) & kAccessLinked) == 0) {
                tell(kLinkedOptionsNotice);
                return false;
            }
            std::unique_ptr<SecuredItem> linked = volume_->linkFileByPath(path);
            if (!linked)
                return false;
            FileSecurity inner(*linked, volume_);
            inner.setNoticeHandler(notice_);
            const bool done = inner.SecureLinkedFile(true, passPhrase);
            lastContents_ = inner.lastContents();
            failure_ = inner.lastFailure();
            // The inner run may have renamed the file, so this item takes over the path it ended
            // with, whether or not the run succeeded.
            item_.setPath(linked->path());
            return done;
        }
        // This is a range test on the option values: an option added between the two ends would be
        // treated as one that enciphers.
        const bool encrypts
            = externalOption >= kExternalLinkedFilePassword && externalOption <= kExternalPromptedPassword;
        // States 1 and 2 are enciphered already. Their contents stay at 0, which prevents a second
        // layer of encryption, while the name and attributes are still brought in line.
        if (encrypts && (state == 0 || state == 3)) {
            key = GetKey(passPhrase, false);
            if (key)
                contents = 1;
            else
                ok = false;
        }
    } else if (isEnciphered(state)) {
        key = GetKey(passPhrase, true);
        if (key)
            contents = -1;
        else
            ok = false;
    }
    // Called even when no key was found: ok is false by then and so is the result, but the name
    // and attributes still follow the options.
    return changeOnDisk(secure, contents, key, false, ok);
}

bool FileSecurity::changeInside(bool encrypt, const SecurityKey& key)
{
    item_.closeData();
    const std::unique_ptr<Blowfish> cipher = key.CreateCipher();
    // A key that gives no cipher stops here, before the stored data is changed.
    return cipher && item_.changeStoredData(encrypt, key, *cipher);
}

bool FileSecurity::secureCatalogued(bool secure, const char* passPhrase)
{
    SecurityKey present;
    const bool hasKey = item_.keyRecord(present);
    if (!onDisk()) {
        // A file held inside the volume: its data and its key record change together, and the
        // volume's save after the file takes both.
        if (hasKey && !secure)
            return changeInside(false, present);
        if (!hasKey && secure) {
            const std::optional<SecurityKey> key = GetKey(passPhrase, false);
            if (key)
                return changeInside(true, *key);
            // No key has two meanings. With keyWanted_ false the options ask for no encryption,
            // and leaving the data plain is success; with it true a key was needed and could not
            // be had.
            return !keyWanted_;
        }
        return true;
    }

    const bool encrypted = hasKey || isEnciphered(hiddenStateOfPath(item_.path()));
    bool ok = true;
    int contents = 0;
    std::optional<SecurityKey> key;
    if (encrypted && !secure) {
        if (hasKey) {
            contents = -1;
            key = present;
        } else {
            // The name says enciphered but no record holds a key, so the contents cannot be
            // deciphered. The result will be false, though the rest of the step is still tried.
            ok = false;
        }
    } else if (!encrypted && secure) {
        key = GetKey(passPhrase, false);
        if (key)
            contents = 1;
        else if (keyWanted_)
            ok = false;
    }
    return changeOnDisk(secure, contents, key, hasKey, ok);
}

bool FileSecurity::attributeActions(bool secure, int& hidden, int& readOnly) const
{
    // -1 leaves an attribute alone, 0 clears it and 1 sets it. Both start at -1, so an early
    // return asks for no change.
    hidden = -1;
    readOnly = -1;
    if (volume_ == nullptr || !onDisk() || item_.fileType() == SecuredItem::kNeverSecuredType)
        return true;
    const bool linked = item_.kind() == FileKind::Linked;
    if (secure && (option(kAccessMode) & (linked ? kAccessLinked : kAccessExternal)) == 0)
        return false;
    const int attributes = option(kAttributeOptions);
    // Unsecuring clears an attribute only if its option is on; one the options don't name may have
    // been set by the user and stays.
    if (attributes & (linked ? kHideLinked : kHideExternal))
        hidden = secure ? 1 : 0;
    if (attributes & (linked ? kReadOnlyLinked : kReadOnlyExternal))
        readOnly = secure ? 1 : 0;
    return true;
}

std::string FileSecurity::targetPath(
    bool secure, bool mangle, bool marked, bool markFollows, bool* nameFailed)
{
    const std::string path = item_.path();
    const int state = hiddenStateOfPath(path);
    const Blowfish* nameCipher = slotCipher(kNameSlot);
    // The item's current path is on disk by nature, so it has to be let through before the test
    // for a taken name.
    auto available = [&](const std::string& to) { return to == path || (nameFits(to) && !existsOnDisk(to)); };
    // Packing applies only to a name not yet packed, and restoring only to one that is; otherwise
    // the name goes straight to the mark handling below.
    if (mangle && nameCipher != nullptr && secure != isPacked(state)) {
        SecuredName name(nameCipher);
        const bool coded = secure ? name.hiddenPathOf(path, marked) : name.plainPathOf(path, marked);
        if (coded && available(name.text()))
            return name.text();
        // The name could not be packed or restored (too long, taken): the mark still follows
        // the contents, so the name keeps saying whether the file is enciphered.
        *nameFailed = true;
    }
    // When the contents don't change, markFollows is false and the path stays as it is. An empty
    // result from this method means that no usable name was found.
    const std::string to = markFollows ? markedPathOf(path, marked) : path;
    if (!available(to)) {
        failure_ = existsOnDisk(to)
            ? "a file named " + std::string(lastPathComponent(to)) + " is already there"
            : "its new name would be too long";
        return {};
    }
    return to;
}

bool FileSecurity::changeOnDisk(
    bool secure, int contents, const std::optional<SecurityKey>& key, bool hadKey, bool ok)
{
    const bool linked = item_.kind() == FileKind::Linked;
    const int access = option(kAccessMode);
    const int names = option(kSecuredFilesMode);
    // Unsecuring asks for the plain name whatever the options say now, so a name packed under
    // earlier options can still be restored.
    const bool mangle = !secure
        || (linked ? (access & kAccessLinked) != 0 && (names & kMangleLinked) != 0
                   : (access & kAccessExternal) != 0 && (names & kMangleExternal) != 0);
    int hidden = -1;
    int readOnly = -1;
    const bool attributesAllowed = attributeActions(secure, hidden, readOnly);
    const int stateBefore = hiddenStateOfPath(item_.path());

    // Runs at most twice, since the second pass has contents 0 and returns either way. Take an
    // external "a.txt" to be enciphered without packing: the first pass aims for "a.txt.se!". If
    // that fails, the second keeps "a.txt", sets the attributes and returns false because ok was
    // cleared.
    for (;;) {
        // Whether the file is enciphered afterwards: the name says so.
        const bool marked = linked ? contents == 1 || (hadKey && contents != -1)
            : contents != 0        ? contents == 1
                                   : isEnciphered(stateBefore);
        bool nameFailed = false;
        const std::string to = targetPath(secure, mangle, marked, contents != 0, &nameFailed);
        if (!to.empty()) {
            bool attributesOk = true;
            if (takeStep(to, contents, key ? &*key : nullptr, hidden, readOnly, &attributesOk))
                return ok && !nameFailed && attributesOk && attributesAllowed;
        }
        if (contents == 0)
            return false;
        // The contents could not be changed: they stay as they are, and the name and the
        // attributes still follow the options.
        ok = false;
        contents = 0;
    }
}

bool FileSecurity::takeStep(
    const std::string& to, int contents, const SecurityKey* key, int hidden, int readOnly, bool* attributesOk)
{
    const std::string from = item_.path();
    *attributesOk = true;
    // Reads item_.path() when called, so after a move it must run once the item has its new path.
    // The mark is handled before read-only, because changing it needs write permission. Each call
    // stands to the left of its &&, so a failure of the first does not skip the second.
    auto setAttributes = [&]() {
        if (hidden >= 0)
            *attributesOk = setHiddenAttribute(hidden == 1) && *attributesOk;
        if (readOnly >= 0)
            *attributesOk
                = SetFileReadOnly(item_.path(), readOnly == 1) == AttributeResult::Done && *attributesOk;
        if (hidden >= 0 || readOnly >= 0)
            securingInstant(SecuringInstant::AttributesSet);
    };
    // Nothing moves and no contents change, so neither the journal nor the volume's record is
    // involved.
    if (contents == 0 && to == from) {
        setAttributes();
        return true;
    }

    struct stat st { };
    if (::lstat(from.c_str(), &st) != 0) {
        lastContents_ = ContentsOutcome { ContentsResult::Failed, errno, true };
        return false;
    }
    std::unique_ptr<Blowfish> cipher;
    if (contents != 0) {
        // The old and new forms exist side by side until the old one is retired, so they need
        // different names. This is met, for example, when a linked file has a key record but an
        // unmarked name: deciphering would keep the same path.
        if (to == from) {
            failure_ = "its name does not say whether it is enciphered";
            return false;
        }
        // With a second hard link, the other name would go on showing the old contents after this
        // one was replaced. A symbolic link fails the regular-file test, because lstat looked at
        // the link itself.
        if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
            lastContents_
                = ContentsOutcome { ContentsResult::Refused, S_ISREG(st.st_mode) ? EMLINK : EINVAL, true };
            return false;
        }
        if (!key || !(cipher = key->CreateCipher()))
            return false;
    }

    const bool catalogued = item_.kind() != FileKind::External;
    SecuringJournal::Step step;
    step.from = from;
    step.to = to;
    step.contents = contents == 1 ? SecuringJournal::Contents::Encipher
        : contents == -1          ? SecuringJournal::Contents::Decipher
                                  : SecuringJournal::Contents::Keep;
    step.catalogued = catalogued;
    step.hidden = hidden;
    step.readOnly = readOnly;
    step.wipe = volume_ != nullptr ? wipeSettingsOf(*volume_) : WipeSettings {};
    // Device, inode and size identify the old file apart from its path, as it was before the step.
    step.old = FileIdentity { uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size) };
    SecuringJournal* journal = volume_ != nullptr ? volume_->journal() : nullptr;
    uint32_t serial = 0;
    if (journal != nullptr) {
        int error = 0;
        // Written before the file is touched, so that an interrupted step leaves a trace in the
        // journal. Serial 0 means the entry could not be written, and the step is given up.
        serial = journal->stepBegun(step, &error);
        if (serial == 0) {
            failure_ = std::string("the journal beside the volume could not be written (")
                + std::strerror(error) + "); the file was not touched";
            return false;
        }
    }
    // Every return from here on has to call this first, or the journal would keep a finished or
    // abandoned step as still open.
    auto over = [&]() {
        if (journal != nullptr)
            journal->stepDone(serial);
    };

    item_.closeData();
    ContentsCopy copy;
    if (contents != 0) {
        // Puts the new form at its own name and leaves the old file where it is, so the change can
        // still be withdrawn until the volume has been saved.
        lastContents_ = copy.place(from, to, contents == 1, *cipher, step.old);
        if (lastContents_.result == ContentsResult::WrongKey && contents == -1 && earlierKey_) {
            // Secured with a pass phrase before key texts were used: its key as it was made then.
            if (const std::unique_ptr<Blowfish> earlier = earlierKey_->CreateCipher())
                lastContents_ = copy.place(from, to, false, *earlier, step.old);
        }
        if (lastContents_.result != ContentsResult::Done) {
            over();
            return false;
        }
    } else {
        // Refuses to replace an existing file, which covers a name that was free when the caller
        // checked it but has been taken since.
        if (const int error = RenameNoReplace(from, to); error != 0) {
            failure_ = std::string("it could not be renamed: ") + std::strerror(error);
            over();
            return false;
        }
        // Comes before the record is saved, so that the record does not name a path the disk could
        // lose in a crash.
        syncFolderOf(to);
        securingInstant(SecuringInstant::CopyNamed);
    }

    // The moment the step is taken: the record names the new file, with its key, in a save.
    if (catalogued) {
        if (!item_.commitDiskChange(to, contents == 1 ? key : nullptr, contents == -1)) {
            // The saved record still names the old path, so the disk is brought back to match it:
            // the new form is withdrawn, or the plain rename is undone and its folder synced.
            if (contents != 0)
                copy.withdraw(contents == -1, step.wipe);
            else if (RenameNoReplace(to, from) == 0)
                syncFolderOf(from);
            lastContents_.result = ContentsResult::Failed;
            failure_ = "the volume could not be saved; the file was left as it was";
            over();
            return false;
        }
        securingInstant(SecuringInstant::RecordSaved);
    } else {
        item_.setPath(to);
    }

    if (contents != 0) {
        bool wiped = true;
        // The old file goes only now that the item names the new one. Failure to remove it is
        // logged but does not fail the step, because the new form is already in use.
        if (!copy.retire(step.wipe, &wiped))
            DebugPrintf(
                "FileSecurity: the old file could not be removed after its new form took its place\n");
        lastContents_.oldContentsWiped = wiped;
    }
    // Failures here reach the caller through attributesOk alone; the step itself still counts as
    // taken.
    setAttributes();
    over();
    return true;
}

// Relies on use_, which GetKey() or SetEncrypted() sets beforehand: it decides whether the pass
// phrase makes a new key or reopens an existing file.
std::optional<SecurityKey> FileSecurity::obtain(int source, const char* passPhrase)
{
    SecurityKey key(false, SecurityKey::kMaxLength);
    // Cleared first so that a fallback key from a previous lookup is not tried along with this
    // one.
    earlierKey_.reset();
    // Unsecuring, a pass phrase also gives the key it made before key texts were used, for a
    // file secured then (tried when its own key is wrong, in CryptFile).
    if (!key.Obtain(source, volume_ != nullptr ? volume_->keyCiphers() : nullptr, passPhrase, use_,
            use_ == PassPhraseUse::ExistingKey ? &earlierKey_ : nullptr))
        return std::nullopt;
    return key;
}

std::optional<SecurityKey> FileSecurity::linkedFileKey(const char* passPhrase, bool explicitAsk)
{
    int source;
    switch (option(kLinkedFileOption)) {
    case kLinkedNoEncryption:
        // Returns with keyWanted_ still false, which secureCatalogued() reads as nothing to do and
        // not as a failure. An explicit request gets a random key instead.
        if (!explicitAsk)
            return std::nullopt;
        source = kRandomKey;
        break;
    case kLinkedFilePassword:
        source = kLinkedFilePasswordKey;
        break;
    case kLinkedVolumePassword:
        source = kVolumePasswordKey;
        break;
    case kLinkedPromptedPassword:
        // The choice depends on the pointer alone: null selects the prompting source, while an
        // empty string still counts as given.
        source = passPhrase != nullptr ? kGivenPassPhraseKey : kPromptedPassPhraseKey;
        break;
    default: // a random per-file key, kept in the file's key record
        source = kRandomKey;
        break;
    }
    keyWanted_ = true;
    return obtain(source, passPhrase);
}

std::optional<SecurityKey> FileSecurity::GetKey(const char* passPhrase, bool forUnsecuring)
{
    use_ = forUnsecuring ? PassPhraseUse::ExistingKey : PassPhraseUse::NewKey;
    return findKey(passPhrase, forUnsecuring);
}

// Kept apart from GetKey() because SetEncrypted() calls it with forUnsecuring true while use_
// stays at NewKey. It can then encipher with a key from the same search that deciphering makes.
std::optional<SecurityKey> FileSecurity::findKey(const char* passPhrase, bool forUnsecuring)
{
    keyWanted_ = false;
    if (volume_ == nullptr)
        return std::nullopt;
    switch (item_.kind()) {
    case FileKind::Internal:
        if (!volume_->internalSecurityOn())
            return std::nullopt;
        keyWanted_ = true;
        return obtain(kRandomKey, nullptr);
    case FileKind::Linked:
        if (!volume_->linkedKeysApply())
            return std::nullopt;
        return linkedFileKey(passPhrase, false);
    case FileKind::External:
        break;
    }

    // -1 stands for an option that names no password, in which case no key is asked for yet.
    int source = -1;
    switch (option(kExternalFileOption)) {
    case kExternalLinkedFilePassword:
        source = kLinkedFilePasswordKey;
        break;
    case kExternalVolumePassword:
        source = kVolumePasswordKey;
        break;
    case kExternalPromptedPassword:
        source = passPhrase != nullptr ? kGivenPassPhraseKey : kPromptedPassPhraseKey;
        break;
    default:
        break;
    }
    std::optional<SecurityKey> key;
    if (source >= 0) {
        keyWanted_ = true;
        key = obtain(source, passPhrase);
    }
    // Securing ends here, with or without a key. Unsecuring goes on, also when the option named a
    // source that gave nothing, since the file may have been secured under other options.
    if (key || !forUnsecuring)
        return key;

    // Unsecuring without a key from the options: the best key the volume can offer.
    keyWanted_ = true;
    if (hasPassPhrase(passPhrase))
        return obtain(kGivenPassPhraseKey, passPhrase);
    // The first slot that holds a cipher decides: if obtaining its key fails, the later slots are
    // not tried.
    if (slotCipher(kLinkedFileSlot) != nullptr)
        return obtain(kLinkedFilePasswordKey, nullptr);
    if (slotCipher(kVolumeSlot) != nullptr)
        return obtain(kVolumePasswordKey, nullptr);
    if (slotCipher(kFourthSlot) != nullptr)
        return obtain(kFourthKey, nullptr);
    return std::nullopt;
}

// Changes the contents under the current name, without the journal entry and rename of takeStep().
// The mark in the name is left to ApplyNameOptions().
bool FileSecurity::CryptFile(bool encrypt, const SecurityKey& key)
{
    if (volume_ == nullptr)
        return false;
    item_.closeData();
    const std::unique_ptr<Blowfish> cipher = key.CreateCipher();
    if (!cipher)
        return false;
    const FileKind kind = item_.kind();
    bool ok = kind == FileKind::Internal ? item_.recipherStoredData(encrypt, *cipher)
                                         : CryptContents(encrypt, *cipher);
    if (!ok && !encrypt && kind == FileKind::External && lastContents_.result == ContentsResult::WrongKey
        && earlierKey_) {
        // Secured with a pass phrase before key texts were used: its key as it was made then.
        const std::unique_ptr<Blowfish> earlier = earlierKey_->CreateCipher();
        ok = earlier && CryptContents(false, *earlier);
    }
    // Stored only after the contents were enciphered, so a failed change adds no key record. For a
    // linked file ApplyNameOptions() takes the mark from this record, so it has to be there before
    // that call.
    if (ok && encrypt && kind != FileKind::External)
        item_.storeKeyRecord(key);
    return ok;
}

bool FileSecurity::CryptContents(bool encrypt, const Blowfish& cipher)
{
    if (volume_ == nullptr || !onDisk())
        return false;
    lastContents_ = TransformFileContents(item_.path(), encrypt, cipher, wipeSettingsOf(*volume_));
    return lastContents_.result == ContentsResult::Done;
}

bool FileSecurity::ApplyNameOptions(bool secure, int cryptChange)
{
    if (volume_ == nullptr || !onDisk())
        return true;
    const int state = hiddenStateOfPath(item_.path());
    const int access = option(kAccessMode);
    const int names = option(kSecuredFilesMode);
    bool mangle;
    bool mark;
    if (item_.kind() == FileKind::Linked) {
        mangle = !secure || ((access & kAccessLinked) != 0 && (names & kMangleLinked) != 0);
        mark = hasKeyRecord();
    } else {
        mangle = !secure || ((access & kAccessExternal) != 0 && (names & kMangleExternal) != 0);
        // A cryptChange of 1 marks the name and any other nonzero value unmarks it; 0 means the
        // contents were left alone, and the present mark stands.
        mark = cryptChange != 0 ? cryptChange == 1 : isEnciphered(state);
    }
    bool nameFailed = false;
    const std::string to = targetPath(secure, mangle, mark, cryptChange != 0, &nameFailed);
    bool attributesOk = true;
    // nameFailed is tested last, so when packing fails the file still gets its corrected mark
    // before false is returned.
    return !to.empty() && takeStep(to, 0, nullptr, -1, -1, &attributesOk) && !nameFailed;
}

bool FileSecurity::setHiddenAttribute(bool hidden)
{
    switch (SetFileHidden(item_.path(), hidden)) {
    case AttributeResult::Done:
        return true;
    case AttributeResult::NotSupported:
        if (!hidden)
            return true; // nothing can be marked there, so nothing is
        tell(kHiddenNotSupportedNotice);
        return false;
    case AttributeResult::Failed:
        break;
    }
    return false;
}

bool FileSecurity::ApplyAttributeOptions(bool secure)
{
    if (volume_ == nullptr || !onDisk() || item_.fileType() == SecuredItem::kNeverSecuredType)
        return true;
    const bool linked = item_.kind() == FileKind::Linked;
    const int accessBit = linked ? kAccessLinked : kAccessExternal;
    const int hideBit = linked ? kHideLinked : kHideExternal;
    const int readOnlyBit = linked ? kReadOnlyLinked : kReadOnlyExternal;
    if (secure && (option(kAccessMode) & accessBit) == 0)
        return false;
    const int attributes = option(kAttributeOptions);
    bool ok = true;
    // Both attributes are tried even if the first fails, since the call comes before ok in each
    // expression.
    if (attributes & hideBit)
        ok = setHiddenAttribute(secure) && ok;
    if (attributes & readOnlyBit)
        ok = SetFileReadOnly(item_.path(), secure) == AttributeResult::Done && ok;
    return ok;
}

bool FileSecurity::SetAttributes(int hiddenAction, int readOnlyAction)
{
    if (!onDisk())
        return false;
    bool ok = true;
    // Values other than 0 and 1 leave the attribute alone: -1 and 1 together touch only read-only.
    if (hiddenAction == 0 || hiddenAction == 1)
        ok = setHiddenAttribute(hiddenAction == 1) && ok;
    if (readOnlyAction == 0 || readOnlyAction == 1)
        ok = SetFileReadOnly(item_.path(), readOnlyAction == 1) == AttributeResult::Done && ok;
    return ok;
}

bool FileSecurity::SetMangled(bool mangle)
{
    failure_.clear();
    if (!onDisk())
        return false;
    const std::string path = item_.path();
    const int state = hiddenStateOfPath(path);
    if (mangle == isPacked(state))
        return true;
    SecuredName name(slotCipher(kNameSlot));
    // The contents don't change here, so the mark has to carry over: a ".sx!" name is restored as
    // marked and a ".sm!" name as plain.
    if (!(mangle ? name.hiddenPathOf(path, encryptedNow()) : name.plainPathOf(path, state == 2)))
        return false;
    const std::string to = name.text();
    // There is no fallback to the unpacked name as in targetPath(): a name that is taken or too
    // long ends the call with the file unchanged.
    if (!nameFits(to) || existsOnDisk(to)) {
        failure_ = existsOnDisk(to)
            ? "a file named " + std::string(lastPathComponent(to)) + " is already there"
            : "its new name would be too long";
        return false;
    }
    bool attributesOk = true;
    return takeStep(to, 0, nullptr, -1, -1, &attributesOk);
}

bool FileSecurity::SetEncrypted(bool encrypt, const char* passPhrase)
{
    lastContents_ = {};
    failure_.clear();
    if (volume_ == nullptr || item_.fileType() == SecuredItem::kNeverSecuredType)
        return false;
    if (encryptedNow() == encrypt)
        return true;
    const FileKind kind = item_.kind();

    // Has to be set before any key is obtained below, because this method does not go through
    // GetKey().
    use_ = encrypt ? PassPhraseUse::NewKey : PassPhraseUse::ExistingKey;
    std::optional<SecurityKey> key;
    if (!encrypt && kind != FileKind::External) {
        // A catalogued file is deciphered with the key it was enciphered with.
        SecurityKey stored;
        if (item_.keyRecord(stored))
            key = stored;
    } else if (kind == FileKind::Internal) {
        key = obtain(kRandomKey, nullptr);
    } else if (kind == FileKind::Linked) {
        // Passing true means an explicit request enciphers even when the linked file option says
        // no encryption.
        key = linkedFileKey(passPhrase, true);
    } else if (hasPassPhrase(passPhrase)) {
        key = obtain(kGivenPassPhraseKey, passPhrase);
    } else {
        // Asked explicitly, an external file is enciphered whatever the external file option
        // says: when the option names no password, with the best key the volume offers, the
        // one deciphering looks for first.
        key = findKey(nullptr, true);
    }
    if (!key)
        return false;
    if (!onDisk())
        return changeInside(encrypt, *key);

    // The mark follows the contents: the new form takes the marked name.
    const std::string to = markedPathOf(item_.path(), encrypt);
    // Checked before the step starts, so a clash is reported with its reason and no journal entry
    // is made.
    if (to != item_.path() && (!nameFits(to) || existsOnDisk(to))) {
        failure_ = existsOnDisk(to)
            ? "a file named " + std::string(lastPathComponent(to)) + " is already there"
            : "its new name would be too long";
        return false;
    }
    bool attributesOk = true;
    // The two -1 values leave hidden and read-only as they are; only the contents, the name and
    // the record change.
    return takeStep(to, encrypt ? 1 : -1, &*key, -1, -1, &attributesOk);
}

} // namespace quarn
