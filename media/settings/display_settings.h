// DisplaySettings: loads and saves the three DisplayMode records in the profile section
// "Settings" (integers; the native-animation flag as 0 or 1, any non-zero value reading as 1):
//
//   record 0 (single click): "DispSCWhere" 0, "DispSCMode" 0, "DispSCSize" 0, "DispSCFrame" 0,
//                            "DispSCMaxWin" 4, "DispSCNativeAnim" 1
//   record 1 (double click): "DispDCWhere" 2, "DispDCMode" 1, "DispDCSize" 2, "DispDCFrame" 0,
//                            "DispDCMaxWin" 4, "DispDCNativeAnim" 1
//   record 2 (slide show):   "SSWhere" 1, "SSHow" 3, "SSSize" 0, "SSFrame" 0,
//                            "SSmaxWindows" 3, "SSanimNativeSize" 1
//
// (the slide show's mode is read as "SShow" and written as "SSHow"; key names compare without
// regard to case, so both name one value). Values are the defaults of an empty profile.
//
// Threads: the records' own thread, the user-interface thread (the records check it). The
// profile is only used during the call.
#pragma once

namespace quarn {

class Profile;

struct DisplaySettings {
    static constexpr const char* kSection = "Settings";

    // Reads record 0, 1 or 2 with its defaults and stores it (DisplayMode::Set); other indexes
    // do nothing.
    static void Load(const Profile& profile, int index);
    // Writes all three records (the index is not used).
    static void Save(Profile& profile, int index = 0);
};

} // namespace quarn
