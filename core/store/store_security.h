// What the record layer and the volume store need of the security engine: wiping a disk file
// before it is deleted, and securing or unsecuring a linked disk file when the volume password
// is set or removed.
//
// The catalogue installs the security engine's StoreSecurity with the first volume it makes
// (SetStoreSecurity, once per process, never removed). Until then BasicStoreSecurity serves: it wipes as the
// volume's wipe level and pattern say and deletes the file, and leaves linked files as they are (securing
// them is the security engine's work).
//
// Threads: the installed object is one atomic pointer: SetStoreSecurity and CurrentStoreSecurity
// may be called from any thread at any time, and an operation under way goes on with the object
// it read. So an object that is removed or replaced must outlive every operation that may have
// read it (the catalogue's binding lives as long as the process; a test removes its own once its
// volume work has ended). The operations are called by the thread that holds the volume's lock.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

class FileRecord;
class VolumeHeader;
class VolumeStore;

class StoreSecurity {
public:
    virtual ~StoreSecurity() = default;

    // Clears the read-only attribute, overwrites the whole file wipePasses(wipeLevel) times
    // with the fill pattern (0 zero bytes, 2 random bytes, any other 0xFF bytes) and deletes it. Failures are
    // not reported: callers are not told.
    virtual void wipeFile(const std::string& path, uint32_t wipeLevel, uint32_t wipePattern) = 0;

    // Secures (secure = true) or unsecures one linked disk file of the volume by the volume's
    // linked-file options. True when the file is in the wanted state afterwards (also when
    // there was nothing to do).
    virtual bool secureLinkedFile(VolumeStore& volume, FileRecord& record, bool secure) = 0;
};

class BasicStoreSecurity : public StoreSecurity {
public:
    void wipeFile(const std::string& path, uint32_t wipeLevel, uint32_t wipePattern) override;
    // Leaves the file as it is and returns true.
    bool secureLinkedFile(VolumeStore& volume, FileRecord& record, bool secure) override;
};

// Installs the process-wide store security (nullptr restores BasicStoreSecurity). The caller
// keeps ownership and keeps the object alive until it is removed or replaced.
void SetStoreSecurity(StoreSecurity* security);
StoreSecurity& CurrentStoreSecurity();

// Wipes and deletes a disk file by a volume's deletion settings (wipe level: security option
// word 4, fill pattern: word 6) through the installed StoreSecurity. Nothing for an empty path.
void wipeDiskFile(const std::string& path, const VolumeHeader& header);

} // namespace quarn
