// MagnifierSettings: the magnifier's options; profile section "Settings":
//   drawCircle "MagDrawCircle" 1, drawBorder "MagDrawBorder" 1, drawTitle "MagDrawTitle" 1,
//   followCursor "MagFollowCursor" 0, underWindow "MagUnderWin" 0,
//   magnification "MagDefMag" as magnification x 10000 (default 5000, i.e. 0.5),
//   defaultSize "MagDefSize" 1
// (the flags as 0 or 1, any non-zero value reading as 1).
//
// One process-wide record, used on one thread only (checked: OwnerThread, see settings_record.h):
// the thread that first reaches it, the user-interface thread. A worker is handed a copy taken there.
#pragma once

namespace quarn {

class Profile;

struct MagnifierSettings {
    bool drawCircle = true;
    bool drawBorder = true;
    bool drawTitle = true;
    bool followCursor = false;
    bool underWindow = false;
    double magnification = 0.5;
    int defaultSize = 1;

    bool operator==(const MagnifierSettings&) const = default;

    static MagnifierSettings Get();
    static void Set(const MagnifierSettings& settings);
    // Circle, border and title on, follow cursor and under window off, magnification 0.5,
    // size 1.
    static void Reset();
    static void Load(const Profile& profile);
    // The magnification is written as magnification x 10000, rounded to the nearest integer so
    // that a value read and saved again keeps its number.
    static void Save(Profile& profile);
};

} // namespace quarn
