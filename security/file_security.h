// Securing and unsecuring one file of the user's as the volume's security options say:
// enciphering or deciphering its contents behind the check record, packing or restoring its
// name, marking enciphered files by a name suffix, and setting or clearing its hidden and
// read-only attributes.
//
// The name is the record of whether a file on disk is enciphered (".se!" and ".sx!" files
// start with the check record), so contents never change under a name: a change of a file on
// disk is one step (securing_journal.h) that writes the new form beside the old file under the
// new name, saves the record that names it (with its key), and only then wipes the old file; the
// step is recorded in the volume's journal before it is taken, so the next start finishes or
// undoes one cut short. A new name already taken by another file stops the step before anything
// is done; nothing is ever replaced. A wrong key or a key that cannot be had leaves the contents
// and their mark as they are; the naming and attribute steps still follow the options.
//
// A FileSecurity works on one item with its volume; neither is owned and both must outlive
// it. It has no lock of its own: it is made for one item and used within that call, on the
// thread that works on the item (the securing job's, or the one that holds the volume's lock).
// Obtaining a prompted pass phrase (key source 5) goes to the installed PasswordPrompt, which
// brings the question to the user-interface thread itself (core/crypto/password_prompt.h).
#pragma once

#include "core/crypto/security_key.h"
#include "security/secured_contents.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class Blowfish;
class SecuredItem;
class SecuredVolume;

class FileSecurity {
public:
    // Shown to the user when an external file is to be linked but linked files may not be
    // secured.
    static constexpr const char* kLinkedOptionsNotice = "Cannot secure - check Linked File Security Options.";
    static constexpr const char* kHiddenNotSupportedNotice
        = "Hidden attribute not supported by the file system.";

    // `volume` may be null: then nothing is done.
    FileSecurity(SecuredItem& item, SecuredVolume* volume);

    // Texts for the user (the notices above) go here; without a handler they are traced.
    void setNoticeHandler(std::function<void(std::string_view)> handler) { notice_ = std::move(handler); }

    // The whole securing (secure) or unsecuring of the file. `passPhrase` may be null or
    // SecurityKey::kUseVolumeProtection. Nothing happens without a volume, without a volume
    // password key, for type 107, or, when securing, for a kind of file the access mode does
    // not enable. True when every step the options asked for succeeded.
    bool SecureLinkedFile(bool secure, const char* passPhrase);

    // The key for securing or unsecuring the file, none when it cannot be had or the options
    // ask for no encryption.
    std::optional<SecurityKey> GetKey(const char* passPhrase, bool forUnsecuring);
    // Enciphers or deciphers the item's data with the key, in place under its present name (a
    // catalogued file keeps the key as its key record after enciphering). True on success. The
    // securing operations above do not use it: they change a file on disk by a journaled step.
    bool CryptFile(bool encrypt, const SecurityKey& key);
    // The transformation of the file on disk at the item's path.
    bool CryptContents(bool encrypt, const Blowfish& cipher);
    // Renames the file as the options and the enciphered state ask; cryptChange is 1 when the
    // contents were just enciphered, -1 when just deciphered, 0 when unchanged.
    bool ApplyNameOptions(bool secure, int cryptChange);
    // Sets (secure) or clears the hidden and read-only attributes the options name. True when
    // every change made succeeded.
    bool ApplyAttributeOptions(bool secure);
    // For files outside the volume: each action 0 clears the attribute, 1 sets it, any other
    // value leaves it.
    bool SetAttributes(int hiddenAction, int readOnlyAction);

    // The security tool's explicit operations, whatever the access mode and the name and
    // attribute options say (an external file is enciphered even when the external file option
    // names no password: with the key its deciphering finds first, see GetKey). Success when the
    // file already is as asked.
    bool SetMangled(bool mangle);
    bool SetEncrypted(bool encrypt, const char* passPhrase);

    // The result of the last contents transformation.
    const ContentsOutcome& lastContents() const { return lastContents_; }
    // Why the last change of the file on disk was not taken, in words (a name taken, the volume
    // or the journal not written); empty when it was, or when lastContents() tells why.
    const std::string& lastFailure() const { return failure_; }

private:
    int option(int word) const;
    const Blowfish* slotCipher(int slot) const;
    bool onDisk() const;
    bool hasKeyRecord() const;
    bool encryptedNow() const;
    bool secureExternal(bool secure, const char* passPhrase);
    bool secureCatalogued(bool secure, const char* passPhrase);
    // A per-file key of a linked file by the linked file option; `explicitAsk` makes option 0
    // give a random key (the security tool asked for encryption) instead of none.
    std::optional<SecurityKey> linkedFileKey(const char* passPhrase, bool explicitAsk);
    std::optional<SecurityKey> obtain(int source, const char* passPhrase);
    // GetKey's search, with the use of a pass phrase asked meanwhile already set (use_).
    std::optional<SecurityKey> findKey(const char* passPhrase, bool forUnsecuring);
    bool setHiddenAttribute(bool hidden);
    void tell(std::string_view text);
    // The securing or unsecuring of a file on disk once its contents change is known
    // (`contents` 1 encipher, -1 decipher, 0 none, with `key`): the name the options ask, then
    // the step; a contents change that cannot be made is followed by the naming alone.
    // `hadKey` is whether a linked file had a key record, `ok` what went before.
    bool changeOnDisk(bool secure, int contents, const std::optional<SecurityKey>& key, bool hadKey, bool ok);
    // The path the file is to have: packed or unpacked as `mangle` asks (securing, unsecuring),
    // else bearing the mark `marked` when `markFollows`. A packed name that cannot be had (too
    // long, taken) falls back to the mark and sets *nameFailed. Empty when no name can be had.
    std::string targetPath(bool secure, bool mangle, bool marked, bool markFollows, bool* nameFailed);
    // The attribute actions of the options (1 set, 0 clear, -1 leave); false when securing is
    // not enabled for the file's kind.
    bool attributeActions(bool secure, int& hidden, int& readOnly) const;
    // One step on a file on disk, as securing_journal.h says: recorded in the volume's journal,
    // its contents written anew under `to` (or the file renamed to it), its record saved naming
    // it with its key (catalogued files), the old file overwritten and removed, the attributes
    // set. False when it was not taken (the file is as it was; lastContents_ or failure_ say
    // why). *attributesOk is false when the step was taken but an attribute could not be set.
    bool takeStep(const std::string& to, int contents, const SecurityKey* key, int hidden, int readOnly,
        bool* attributesOk);
    // Re-enciphers a file held inside the volume with its key record changed in the same change.
    bool changeInside(bool encrypt, const SecurityKey& key);

    SecuredItem& item_;
    SecuredVolume* volume_;
    std::function<void(std::string_view)> notice_;
    ContentsOutcome lastContents_;
    std::string failure_;
    bool keyWanted_ = false;
    // What a pass phrase asked of the user is for: a new key when securing, the key of a file
    // secured before when unsecuring.
    PassPhraseUse use_ = PassPhraseUse::NewKey;
    // The key the last pass phrase obtained for unsecuring gave before key texts were used.
    std::optional<SecurityKey> earlierKey_;
};

} // namespace quarn
