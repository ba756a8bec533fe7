/*
 * Keeps the bookmark options in one function-local static record and copies them between that
 * record and seven integer keys of the profile. Load overwrites the record in place, so a
 * reference taken earlier from Get sees the new values. Save writes what the record holds at that
 * moment, so a Save before the first Load replaces the stored options with the defaults.
 */
#include "media/settings/bookmark_settings.h"

#include "platform/registry.h"
#include "platform/settings_record.h"

namespace quarn {

namespace {

constexpr const char* kSection = "Settings";

} // namespace

BookmarkSettings& BookmarkSettings::Get()
{
    static SettingsRecord<BookmarkSettings> r;
    return r.get();
}

void BookmarkSettings::Load(const Profile& profile)
{
    // A fresh record supplies the fallbacks, so a missing key goes back to the member initialiser,
    // not to the value now in memory: without "BookmarkImageQuality", a quality of 80 becomes 65.
    const BookmarkSettings d;
    BookmarkSettings& r = Get();
    r.storeThumb = profile.GetProfileInt(kSection, "BookmarkStoreThumb", d.storeThumb ? 1 : 0) != 0;
    r.storeImage = profile.GetProfileInt(kSection, "BookmarkStoreImage", d.storeImage ? 1 : 0) != 0;
    r.imageQuality = profile.GetProfileInt(kSection, "BookmarkImageQuality", d.imageQuality);
    r.action = profile.GetProfileInt(kSection, "BookmarkAction", d.action);
    r.browser = profile.GetProfileInt(kSection, "BookmarkBrowser", d.browser);
    r.hotVirtualKey = profile.GetProfileInt(kSection, "BookmarkHotVirtualKey", d.hotVirtualKey);
    r.hotModifier = profile.GetProfileInt(kSection, "BookmarkHotModifier", d.hotModifier);
}

void BookmarkSettings::Save(Profile& profile)
{
    const BookmarkSettings& r = Get();
    profile.WriteProfileInt(kSection, "BookmarkStoreThumb", r.storeThumb ? 1 : 0);
    profile.WriteProfileInt(kSection, "BookmarkStoreImage", r.storeImage ? 1 : 0);
    profile.WriteProfileInt(kSection, "BookmarkImageQuality", r.imageQuality);
    profile.WriteProfileInt(kSection, "BookmarkAction", r.action);
    profile.WriteProfileInt(kSection, "BookmarkBrowser", r.browser);
    profile.WriteProfileInt(kSection, "BookmarkHotVirtualKey", r.hotVirtualKey);
    profile.WriteProfileInt(kSection, "BookmarkHotModifier", r.hotModifier);
}

} // namespace quarn
