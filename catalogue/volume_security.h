// The open volume and its files as the security engine sees them (SecuredVolume, SecuredItem),
// and the binding of the record layer's wipe and linked-file securing (StoreSecurity) to
// the security engine.
//
// Ownership: a VolumeSecurity refers to its Volume, a SecuredFileItem keeps its own FileItem
// copy; the volume must outlive both. Threads: each call takes the volume lock.
#pragma once

#include "catalogue/file_item.h"
#include "core/store/volume_ciphers.h"
#include "security/secured_item.h"
#include "security/secured_volume.h"

#include <memory>
#include <string>

namespace quarn {

class Volume;

class SecuredFileItem : public SecuredItem {
public:
    explicit SecuredFileItem(const FileItem& item)
        : item_(item)
    { }

    FileKind kind() const override;
    int fileType() const override;
    std::string path() const override;
    void setPath(const std::string& path) override;
    void closeData() override;
    bool keyRecord(SecurityKey& key) const override;
    void storeKeyRecord(const SecurityKey& key) override;
    void removeKeyRecord() override;
    bool recipherStoredData(bool encrypt, const Blowfish& cipher) override;
    // Under the volume's lock: the record's new path and key, saved at once; given back what it
    // had when the save fails.
    bool commitDiskChange(const std::string& path, const SecurityKey* key, bool dropKey) override;
    // Under the volume's lock: the stored data re-enciphered and its key record changed together.
    bool changeStoredData(bool encrypt, const SecurityKey& key, const Blowfish& cipher) override;

    FileItem& item() { return item_; }

private:
    // Applies the keystream of the key to the stored thumbnail (it follows the file's key).
    void recipherThumbnail(const SecurityKey& key);

    FileItem item_;
};

class VolumeSecurity : public SecuredVolume {
public:
    explicit VolumeSecurity(Volume& volume)
        : volume_(volume)
    { }

    int securityOption(int word) const override;
    const VolumeCiphers* keyCiphers() const override;
    bool internalSecurityOn() const override;
    bool linkedKeysApply() const override;
    // Stores the file inside the volume, saves the volume and reads the copy back from its
    // file: none unless the copy is in the file whole (the caller then wipes the original).
    std::unique_ptr<SecuredItem> addFileByPath(const std::string& path) override;
    // Links the file without securing it (the caller secures it).
    std::unique_ptr<SecuredItem> linkFileByPath(const std::string& path) override;
    // The volume's own journal (one per open volume, whichever VolumeSecurity asks).
    SecuringJournal* journal() override;
    bool catalogues(const std::string& path) const override;
    bool hasVolumePassword() const override;
    std::string volumePath() const override;

private:
    // The store's key-slot ciphers, each asked for with the volume lock held: the engine asks on
    // the securing job's thread, and the store hands them only to the lock's holder.
    class LockedCiphers final : public VolumeCiphers {
    public:
        explicit LockedCiphers(Volume& volume)
            : volume_(volume)
        { }
        const Blowfish* keySlot(int slot) const override;

    private:
        Volume& volume_;
    };

    Volume& volume_;
    LockedCiphers ciphers_ { volume_ };
};

// Installs the catalogue's binding of the record layer's wipe and linked-file securing to the
// security engine (once per process; later calls do nothing).
void installCatalogueSecurity();

} // namespace quarn
