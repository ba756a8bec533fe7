// The open volume and its files as the security engine sees them (SecuredVolume, SecuredItem),
// and the binding of the record layer's wipe and linked-file securing (StoreSecurity) to
// the security engine.
//
// Ownership: a VolumeSecurity refers to its Volume, a SecuredFileItem keeps its own FileItem
// copy; the volume must outlive both. Threads: each call takes the volume lock.
#pragma once

#include "catalogue/file_item.h"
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
    std::unique_ptr<SecuredItem> addFileByPath(const std::string& path) override;
    // Links the file without securing it (the caller secures it).
    std::unique_ptr<SecuredItem> linkFileByPath(const std::string& path) override;

private:
    Volume& volume_;
};

// Installs the catalogue's binding of the record layer's wipe and linked-file securing to the
// security engine (once per process; later calls do nothing).
void installCatalogueSecurity();

} // namespace quarn
