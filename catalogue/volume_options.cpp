// The volume's thumbnail size and its eight security option words, the security bits they give,
// and the plain names of secured files.
#include "catalogue/volume.h"

#include "catalogue/volume_security.h"
#include "core/crypto/secured_name.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_password.h"
#include "security/security_options.h"

namespace quarn {
// ---------------------------------------------------------------------------------------------
// Thumbnail size and security options

void Volume::setThumbnailSize(int width, int height)
{
    RecursiveLockGuard guard(lock());
    thumbWidth_ = width > 0 ? width : kDefaultThumbnailSide;
    thumbHeight_ = height > 0 ? height : kDefaultThumbnailSide;
}

void Volume::thumbnailSize(int* width, int* height) const
{
    if (width)
        *width = thumbWidth_;
    if (height)
        *height = thumbHeight_;
}

int Volume::securityOption(int word) const
{
    if (word < 0 || word >= kSecurityOptions)
        return 0;
    return static_cast<int>(const_cast<Volume*>(this)->header().securityOption[word]);
}

void Volume::setSecurityOption(int word, int value)
{
    if (word < 0 || word >= kSecurityOptions)
        return;
    RecursiveLockGuard guard(lock());
    header().securityOption[word] = static_cast<uint32_t>(value);
    header().markChanged();
}

void Volume::setAccessLevel(int value)
{
    RecursiveLockGuard guard(lock());
    header().accessValue = static_cast<int16_t>(value);
    header().markChanged();
}

int Volume::accessFlags() const
{
    return static_cast<uint16_t>(const_cast<Volume*>(this)->header().accessValue);
}

bool Volume::securityBit(int bit) const
{
    return password().HasPassword() && (securityOption(kAccessModeWord) & (1 << bit)) != 0;
}

bool Volume::SecurityModeApplies() const
{
    if (!password().HasPassword() || (securityOption(kAccessModeWord) & 2) == 0)
        return false;
    switch (securityOption(kLinkedFileWord)) {
    case 1:
        return keys().keyBySelector(2) != nullptr;
    case 2:
        return keys().keyBySelector(0) != nullptr;
    case 3:
    case 4:
        return true;
    default:
        return false;
    }
}

std::string Volume::PlainNameOfSecuredFile(std::string_view path) const
{
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    return quarn::PlainNameOfSecuredFile(path, keys().keyBySelector(1));
}

std::string Volume::PlainTitleOfSecuredFile(std::string_view path) const
{
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    return quarn::PlainTitleOfSecuredFile(path, keys().keyBySelector(1));
}

SecuredVolume& Volume::securedVolume()
{
    return *securedVolume_;
}

std::string Volume::clearNameOf(std::string_view securedPath) const
{
    const int state = hiddenStateOfPath(securedPath);
    if (state != 2 && state != 3)
        return {};
    RecursiveLockGuard guard(const_cast<Volume*>(this)->lock());
    const std::string plain = quarn::PlainNameOfSecuredFile(securedPath, keys().keyBySelector(1));
    return plain == securedPath ? std::string() : plain;
}
} // namespace quarn
