// BookmarkSettings: what a screen bookmark or screen dump keeps and how it is taken; profile
// section "Settings":
//   storeThumb "BookmarkStoreThumb" 1, storeImage "BookmarkStoreImage" 1,
//   imageQuality "BookmarkImageQuality" 65, action "BookmarkAction" 1,
//   browser "BookmarkBrowser" 1, hotVirtualKey "BookmarkHotVirtualKey" 0,
//   hotModifier "BookmarkHotModifier" 0
// (the two store flags as 0 or 1, any non-zero value reading as 1).
//
// One process-wide record, used on one thread only (checked: OwnerThread, see settings_record.h):
// the thread that first reaches it, the user-interface thread. A worker is handed a copy taken there.
#pragma once

namespace quarn {

class Profile;

struct BookmarkSettings {
    bool storeThumb = true;
    bool storeImage = true;
    int imageQuality = 65;
    int action = 1;
    int browser = 1;
    int hotVirtualKey = 0;
    int hotModifier = 0;

    bool operator==(const BookmarkSettings&) const = default;

    // The global record.
    static BookmarkSettings& Get();
    static void Load(const Profile& profile);
    static void Save(Profile& profile);
};

} // namespace quarn
