#include "security/file_security.h"

#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "core/store/volume_ciphers.h"
#include "security/file_attributes.h"
#include "security/secure_file.h"
#include "security/secured_item.h"
#include "security/secured_volume.h"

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
    return passPhrase != nullptr
        && (passPhrase == SecurityKey::kUseVolumeProtection || passPhrase[0] != '\0');
}

} // namespace

FileSecurity::FileSecurity(SecuredItem& item, SecuredVolume* volume)
    : item_(item)
    , volume_(volume)
{ }

int FileSecurity::option(int word) const
{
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
    if (item_.kind() == FileKind::External)
        return false;
    SecurityKey key;
    return item_.keyRecord(key);
}

bool FileSecurity::encryptedNow() const
{
    if (hasKeyRecord())
        return true;
    return onDisk() && isEnciphered(hiddenStateOfPath(item_.path()));
}

void FileSecurity::tell(std::string_view text)
{
    if (notice_)
        notice_(text);
    else
        DebugPrintf("FileSecurity: %.*s", int(text.size()), text.data());
}

bool FileSecurity::SecureLinkedFile(bool secure, const char* passPhrase)
{
    if (volume_ == nullptr || slotCipher(kVolumeSlot) == nullptr)
        return false;
    if (item_.fileType() == SecuredItem::kNeverSecuredType)
        return false;
    const FileKind kind = item_.kind();
    if (secure) {
        const int bit = kind == FileKind::Linked ? kAccessLinked
            : kind == FileKind::External         ? kAccessExternal
                                                 : kAccessInternal;
        if ((option(kAccessMode) & bit) == 0)
            return false;
    }
    return kind == FileKind::External ? secureExternal(secure, passPhrase)
                                      : secureCatalogued(secure, passPhrase);
}

bool FileSecurity::secureExternal(bool secure, const char* passPhrase)
{
    const std::string path = item_.path();
    SecureFile file(path);
    const int externalOption = option(kExternalFileOption);
    const int state = hiddenStateOfPath(path);
    file.readTimes();

    bool ok = true;
    int change = 0;
    if (secure) {
        if (externalOption == kExternalCopyIntoVolume) {
            if (!volume_->addFileByPath(path))
                return false;
            SecureFile original(path, volume_);
            if (!original.wipe()) {
                DebugPrintf("FileSecurity: the catalogued file could not be removed from disk (errno %d)",
                    original.lastError());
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
            item_.setPath(linked->path());
            return done;
        }
        const bool encrypts
            = externalOption >= kExternalLinkedFilePassword && externalOption <= kExternalPromptedPassword;
        if (encrypts && (state == 0 || state == 3)) {
            const std::optional<SecurityKey> key = GetKey(passPhrase, false);
            if (key && CryptFile(true, *key))
                change = 1;
            else
                ok = false;
        }
    } else if (isEnciphered(state)) {
        const std::optional<SecurityKey> key = GetKey(passPhrase, true);
        if (key && CryptFile(false, *key))
            change = -1;
        else
            ok = false;
    }

    ok = ApplyNameOptions(secure, change) && ok;
    file.setPath(item_.path());
    file.restoreTimes();
    ok = ApplyAttributeOptions(secure) && ok;
    return ok;
}

bool FileSecurity::secureCatalogued(bool secure, const char* passPhrase)
{
    const bool disk = onDisk();
    SecureFile file(item_.path());
    SecurityKey present;
    const bool hasKey = item_.keyRecord(present);
    const bool encrypted = hasKey || (disk && isEnciphered(hiddenStateOfPath(item_.path())));
    if (disk)
        file.readTimes();

    bool ok = true;
    int change = 0;
    if (encrypted && !secure) {
        if (hasKey && CryptFile(false, present))
            change = -1;
        else
            ok = false;
    } else if (!encrypted && secure) {
        const std::optional<SecurityKey> key = GetKey(passPhrase, false);
        if (key) {
            if (CryptFile(true, *key))
                change = 1;
            else
                ok = false;
        } else if (keyWanted_) {
            ok = false;
        }
    }
    if (!secure && change == -1)
        item_.removeKeyRecord();

    ok = ApplyNameOptions(secure, change) && ok;
    if (disk) {
        file.setPath(item_.path());
        file.restoreTimes();
    }
    ok = ApplyAttributeOptions(secure) && ok;
    return ok;
}

std::optional<SecurityKey> FileSecurity::obtain(int source, const char* passPhrase)
{
    SecurityKey key(false, SecurityKey::kMaxLength);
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
    if (key || !forUnsecuring)
        return key;

    // Unsecuring without a key from the options: the best key the volume can offer.
    keyWanted_ = true;
    if (hasPassPhrase(passPhrase))
        return obtain(kGivenPassPhraseKey, passPhrase);
    if (slotCipher(kLinkedFileSlot) != nullptr)
        return obtain(kLinkedFilePasswordKey, nullptr);
    if (slotCipher(kVolumeSlot) != nullptr)
        return obtain(kVolumePasswordKey, nullptr);
    if (slotCipher(kFourthSlot) != nullptr)
        return obtain(kFourthKey, nullptr);
    return std::nullopt;
}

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

bool FileSecurity::renameMark(bool marked)
{
    SecureFile file(item_.path());
    std::string renamed;
    if (!file.setHidden(marked, &renamed))
        return false;
    if (!renamed.empty())
        item_.setPath(renamed);
    return true;
}

bool FileSecurity::ApplyNameOptions(bool secure, int cryptChange)
{
    if (volume_ == nullptr || !onDisk())
        return true;
    const std::string path = item_.path();
    const int state = hiddenStateOfPath(path);
    const int access = option(kAccessMode);
    const int names = option(kSecuredFilesMode);

    bool mangle;
    bool mark;
    if (item_.kind() == FileKind::Linked) {
        mangle = !secure || ((access & kAccessLinked) != 0 && (names & kMangleLinked) != 0);
        mark = hasKeyRecord();
    } else {
        mangle = !secure || ((access & kAccessExternal) != 0 && (names & kMangleExternal) != 0);
        mark = cryptChange != 0 ? cryptChange == 1 : isEnciphered(state);
    }

    const Blowfish* nameCipher = slotCipher(kNameSlot);
    if (mangle && nameCipher != nullptr) {
        SecuredName name(nameCipher);
        if (secure && !isPacked(state)) {
            if (name.hide(path, mark)) {
                item_.setPath(name.text());
                return true;
            }
            // The name could not be packed (too long, taken): the mark still follows the
            // contents, so the name keeps saying whether the file is enciphered.
            if (cryptChange != 0)
                (void)renameMark(mark);
            return false;
        }
        if (!secure && isPacked(state)) {
            if (!name.unhide(path, mark))
                return false;
            item_.setPath(name.text());
            return true;
        }
        // Already packed or plain as asked: only the mark may need to follow the contents.
    }
    if (cryptChange != 0)
        return renameMark(mark);
    return true;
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
    if (hiddenAction == 0 || hiddenAction == 1)
        ok = setHiddenAttribute(hiddenAction == 1) && ok;
    if (readOnlyAction == 0 || readOnlyAction == 1)
        ok = SetFileReadOnly(item_.path(), readOnlyAction == 1) == AttributeResult::Done && ok;
    return ok;
}

bool FileSecurity::SetMangled(bool mangle)
{
    if (!onDisk())
        return false;
    const std::string path = item_.path();
    const int state = hiddenStateOfPath(path);
    if (mangle == isPacked(state))
        return true;
    SecuredName name(slotCipher(kNameSlot));
    const bool ok = mangle ? name.hide(path, encryptedNow()) : name.unhide(path, state == 2);
    if (ok)
        item_.setPath(name.text());
    return ok;
}

bool FileSecurity::SetEncrypted(bool encrypt, const char* passPhrase)
{
    if (volume_ == nullptr || item_.fileType() == SecuredItem::kNeverSecuredType)
        return false;
    if (encryptedNow() == encrypt)
        return true;
    const FileKind kind = item_.kind();
    const bool disk = onDisk();
    SecureFile file(item_.path());
    if (disk)
        file.readTimes();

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

    bool ok = CryptFile(encrypt, *key);
    if (ok) {
        if (!encrypt && kind != FileKind::External)
            item_.removeKeyRecord();
        if (disk)
            ok = renameMark(encrypt);
    }
    if (disk) {
        file.setPath(item_.path());
        file.restoreTimes();
    }
    return ok;
}

} // namespace quarn
