/*
 * Holds the program-wide file action values and moves them between memory and the profile.
 */
#include "catalogue/file_action_settings.h"

#include "platform/registry.h"

namespace quarn {

FileActionSettings& FileActionSettings::shared()
{
    static FileActionSettings settings;
    return settings;
}

void FileActionSettings::load(const Profile& profile)
{
    // A missing entry falls back to kNewName, so by default a clash replaces nothing.
    clashAction_.store(profile.GetProfileInt(kSection, kClashKey, kNewName));
    actions_.store(static_cast<std::uint32_t>(profile.GetProfileInt(kSection, kActionsKey, 0)));
}

bool FileActionSettings::save(Profile& profile) const
{
    // Both writes run before the results are combined, so a refused first value does not stop the
    // second.
    const bool clash = profile.WriteProfileInt(kSection, kClashKey, clashAction_.load());
    const bool actions = profile.WriteProfileInt(kSection, kActionsKey, static_cast<int>(actions_.load()));
    return clash && actions;
}

} // namespace quarn
