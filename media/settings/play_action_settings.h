// PlayActionSettings: what the players do with a file they open, one action word each for
// videos, animations and sounds; profile section "Settings", keys "PlayVideoAction",
// "PlayAnimAction" and "PlayAudioAction", all 0 by default.
//
// One process-wide record, used on one thread only (checked: OwnerThread, see settings_record.h):
// the thread that first reaches it, the user-interface thread. A worker is handed a copy taken there.
#pragma once

namespace quarn {

class Profile;

struct PlayActionSettings {
    int videoAction = 0;
    int animAction = 0;
    int audioAction = 0;

    bool operator==(const PlayActionSettings&) const = default;

    static PlayActionSettings Get();
    static void Set(const PlayActionSettings& settings);
    // All three 0.
    static void Clear();
    static void Load(const Profile& profile);
    static void Save(Profile& profile);
};

} // namespace quarn
