// What the security engine needs of an open volume. The volume store provides an adapter;
// tests provide their own.
//
// The engine calls these on the thread that runs the securing job; an adapter takes the
// volume's lock inside each call. The volume must outlive every FileSecurity and SecureFile
// that uses it.
#pragma once

#include "security/security_options.h"

#include <memory>
#include <string>

namespace quarn {

class SecuredItem;
class SecuringJournal;
class VolumeCiphers;

class SecuredVolume {
public:
    virtual ~SecuredVolume() = default;

    // Security option word 0 to 7 (SecurityOptionWord); 0 for other numbers.
    virtual int securityOption(int word) const = 0;
    // The ciphers of the volume's key slots: 0 the volume password, 1 the file-name
    // (mangle) key, 2 the linked-file password, 3 the fourth stored key. May be null when the
    // volume has no protection.
    virtual const VolumeCiphers* keyCiphers() const = 0;
    // Security flag bit 0: files inside the volume may get per-file keys.
    virtual bool internalSecurityOn() const = 0;
    // The volume's security mode lets linked files have per-file keys.
    virtual bool linkedKeysApply() const = 0;

    // Catalogues the file at `path` into the volume as an internal file (its data copied in);
    // none when that fails. The caller owns the result.
    virtual std::unique_ptr<SecuredItem> addFileByPath(const std::string& path) = 0;
    // Catalogues the file at `path` as a linked file; none when that fails.
    virtual std::unique_ptr<SecuredItem> linkFileByPath(const std::string& path) = 0;

    // The journal of the changes made to files outside the volume (securing_journal.h); null
    // when none is kept (the changes are then taken unrecorded).
    virtual SecuringJournal* journal() { return nullptr; }
    // Whether a record of the volume names the file at exactly this path.
    virtual bool catalogues(const std::string& path) const
    {
        (void)path;
        return false;
    }
    // Whether the volume has a password now.
    virtual bool hasVolumePassword() const { return false; }
    // The volume file's path; empty when it has none.
    virtual std::string volumePath() const { return {}; }
};

// The volume's wipe level (word 4) and fill pattern (word 6).
inline WipeSettings wipeSettingsOf(const SecuredVolume& volume)
{
    return WipeSettings { volume.securityOption(kWipeLevel), volume.securityOption(kFillPattern) };
}

} // namespace quarn
