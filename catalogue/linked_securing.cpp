/*
 * Tells from a volume's access mode and security options whether linking would alter the user's
 * file, keeps the agreement per volume path as a number in the profile, and clears the linked bit.
 * The functions on a volume take its store's lock, which is recursive: the saving one holds it
 * over both the change and the flush.
 */
#include "catalogue/linked_securing.h"

#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/threads/recursive_lock.h"
#include "platform/registry.h"
#include "security/security_options.h"

namespace quarn {
namespace {

constexpr std::string_view kSection = "Linked Files In Place";

} // namespace

bool LinkingChangesFilesInPlace(Volume& volume)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    // Without the linked bit the two options below count for nothing, however they are set.
    if ((volume.options().accessMode() & kAccessLinked) == 0)
        return false;
    const bool enciphers = volume.options().securityOption(kLinkedFileOption) != kLinkedNoEncryption;
    const bool packsNames = (volume.options().securityOption(kSecuredFilesMode) & kMangleLinked) != 0;
    return enciphers || packsNames;
}

bool LinkedInPlaceAgreed(const Profile& profile, const std::string& volumePath)
{
    return profile.GetProfileInt(kSection, volumePath, 0) != 0;
}

bool RememberLinkedInPlaceAgreed(Profile& profile, const std::string& volumePath)
{
    return profile.WriteProfileInt(kSection, volumePath, 1) && profile.store().flush() == RegistryStatus::Ok;
}

void TurnOffLinkedSecuring(Volume& volume)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    volume.options().setAccessMode(volume.options().accessMode() & ~kAccessLinked);
}

bool TurnOffLinkedSecuringAndSave(Volume& volume)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    TurnOffLinkedSecuring(volume);
    return volume.flush(0);
}

} // namespace quarn
