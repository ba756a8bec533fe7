// What the record layer and the volume store need of the security engine: wiping a disk file
// before it is deleted, and securing or unsecuring a linked disk file when the volume password
// is set or removed.
//
// The catalogue installs its binding to the security engine at start-up
// (SetStoreFileSecurity). Until then BasicStoreFileSecurity serves: it wipes as the volume's
// wipe level and pattern say and deletes the file, and leaves linked files as they are
// (securing them is the security engine's work). The names differ from the security engine's
// own FileSecurity and SecureFile so that both can live in one program.
//
// Threads: SetStoreFileSecurity is called at start-up before volumes are opened; the
// operations are called by the thread that holds the volume's lock.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

class FileRecord;
class VolumeHeader;
class VolumeStore;

class StoreFileSecurity {
public:
    virtual ~StoreFileSecurity() = default;

    // Clears the read-only attribute, overwrites the whole file wipePasses(wipeLevel) times
    // with the wipe pattern (0 zeros, 1 ones, 2 random bytes) and deletes it. Failures are not
    // reported: callers are not told.
    virtual void wipeFile(const std::string& path, uint32_t wipeLevel, uint32_t wipePattern) = 0;

    // Secures (secure = true) or unsecures one linked disk file of the volume by the volume's
    // linked-file options. True when the file is in the wanted state afterwards (also when
    // there was nothing to do).
    virtual bool secureLinkedFile(VolumeStore& volume, FileRecord& record, bool secure) = 0;
};

class BasicStoreFileSecurity : public StoreFileSecurity {
public:
    void wipeFile(const std::string& path, uint32_t wipeLevel, uint32_t wipePattern) override;
    // Leaves the file as it is and returns true.
    bool secureLinkedFile(VolumeStore& volume, FileRecord& record, bool secure) override;
};

// Installs the process-wide file security (nullptr restores BasicStoreFileSecurity). The caller
// keeps ownership and keeps the object alive until it is removed or replaced.
void SetStoreFileSecurity(StoreFileSecurity* security);
StoreFileSecurity& CurrentStoreFileSecurity();

// A disk file to be wiped by a volume's deletion settings (wipe level: security option word 4,
// pattern: word 6). The header is read when wipe() runs and must outlive the object.
class StoreFileWipe {
public:
    // `copy` keeps a copy of the path; the object keeps one either way.
    StoreFileWipe(const char* path, const VolumeHeader* header, bool copy = true);
    // Wipes and deletes the file through the installed StoreFileSecurity; nothing for an empty path.
    void wipe();

private:
    std::string path_;
    const VolumeHeader* header_;
};

} // namespace quarn
