// SlideshowSettings: the slide show's options besides its display-mode record (record 2),
// kept in the profile section "Settings":
//   maxVideo "SSmaxVideo" 1, showImages "SSshowImages" 1, showMovies "SSshowMovies" 1,
//   showAudio "SSshowAudio" 1, audioSync "SSaudioSync" 0, autoAdvance "SSautoAdvance" 1,
//   delay "SSdelay" 1, prompt "SSprompt" 0
// (the flags as 0 or 1, any non-zero value reading as 1).
//
// One process-wide record, used on one thread only (checked: OwnerThread, see settings_record.h):
// the thread that first reaches it, the user-interface thread. A worker is handed a copy taken there.
#pragma once

namespace quarn {

class Profile;

struct SlideshowSettings {
    int maxVideo = 1;
    bool showImages = true;
    bool showMovies = true;
    bool showAudio = true;
    bool audioSync = false;
    bool autoAdvance = true;
    int delay = 1;
    bool prompt = false;

    bool operator==(const SlideshowSettings&) const = default;

    static SlideshowSettings Get();
    static void Set(const SlideshowSettings& settings);
    // The defaults above.
    static void Reset();
    // Loads display-mode record 2, then the eight slide-show keys.
    static void Load(const Profile& profile);
    // Saves the display-mode records, then "SSprompt", "SSmaxVideo", "SSshowImages",
    // "SSshowMovies", "SSshowAudio", "SSaudioSync", "SSautoAdvance", "SSdelay".
    static void Save(Profile& profile);
};

} // namespace quarn
