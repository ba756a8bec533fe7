// The volume's thumbnail size and its eight security option words, the security bits they give,
// and the plain names of secured files (VolumeOptions); the volume as the security engine sees it.
#include "catalogue/volume_options.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/volume.h"

#include "catalogue/volume_security.h"
#include "core/crypto/secured_name.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_password.h"
#include "security/securing_journal.h"
#include "security/security_options.h"

namespace quarn {
// ---------------------------------------------------------------------------------------------
// Thumbnail size and security options

void VolumeOptions::setThumbnailSize(int width, int height)
{
    // Each side falls back on its own: (0, 100) gives 64 by 100. The lock keeps two setters from
    // mixing their sides.
    RecursiveLockGuard guard(storeOf(volume_).lock());
    thumbWidth_ = width > 0 ? width : kDefaultThumbnailSide;
    thumbHeight_ = height > 0 ? height : kDefaultThumbnailSide;
}

void VolumeOptions::thumbnailSize(int* width, int* height) const
{
    // Either pointer may be null when the caller wants just one side.
    if (width)
        *width = thumbWidth_;
    if (height)
        *height = thumbHeight_;
}

int VolumeOptions::securityOption(int word) const
{
    // A word outside 0 to 7 reads as 0, which a caller cannot tell from a word that holds 0.
    if (word < 0 || word >= kSecurityOptions)
        return 0;
    return static_cast<int>(storeOf(volume_).securityOption(word));
}

void VolumeOptions::setSecurityOption(int word, int value)
{
    if (word < 0 || word >= kSecurityOptions)
        return;
    storeOf(volume_).setSecurityOption(word, static_cast<uint32_t>(value));
}

void VolumeOptions::setAccessLevel(int value)
{
    // Just the low 16 bits are kept: 40000 is stored as -25536, and accessFlags reads it back
    // through uint16_t as 40000.
    storeOf(volume_).setAccessValue(static_cast<int16_t>(value));
}

int VolumeOptions::accessFlags() const
{
    return static_cast<uint16_t>(storeOf(volume_).accessValue());
}

bool VolumeOptions::securityBit(int bit) const
{
    // Without a password the stored bits count for nothing, whatever word 0 holds. Bit 1 is tested
    // with the mask 2.
    return volume_.password().HasPassword() && (securityOption(kAccessModeWord) & (1 << bit)) != 0;
}

bool VolumeOptions::SecurityModeApplies() const
{
    if (!volume_.password().HasPassword() || (securityOption(kAccessModeWord) & 2) == 0)
        return false;
    // The option's value is not the key selector: 1 looks for the key of selector 2, and 2 for
    // that of selector 0. Values outside 1 to 4 answer false.
    switch (securityOption(kLinkedFileWord)) {
    case 1:
        return storeOf(volume_).keys().keyBySelector(2) != nullptr;
    case 2:
        return storeOf(volume_).keys().keyBySelector(0) != nullptr;
    case 3:
    case 4:
        return true;
    default:
        return false;
    }
}

std::string VolumeOptions::PlainNameOfSecuredFile(std::string_view path) const
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    // The quarn:: is needed: inside the class the bare name would find this method and not the
    // free function.
    return quarn::PlainNameOfSecuredFile(path, storeOf(volume_).keys().keyBySelector(1));
}

std::string VolumeOptions::PlainTitleOfSecuredFile(std::string_view path) const
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    return quarn::PlainTitleOfSecuredFile(path, storeOf(volume_).keys().keyBySelector(1));
}

SecuredVolume& Volume::securedVolume()
{
    return *securedVolume_;
}

SecuringJournal& Volume::securingJournal()
{
    return *securingJournal_;
}

std::string Volume::clearNameOf(std::string_view securedPath) const
{
    const int state = hiddenStateOfPath(securedPath);
    if (state != 2 && state != 3)
        return {};
    RecursiveLockGuard guard(const_cast<Volume*>(this)->store_.lock());
    const std::string plain = quarn::PlainNameOfSecuredFile(securedPath, store_.keys().keyBySelector(1));
    // The helper gives the path itself back when it has no plain name for it; that becomes the
    // empty string, so an empty answer means no clear name.
    return plain == securedPath ? std::string() : plain;
}
} // namespace quarn
