/*
 * Copies the display records between memory and the profile through a table with one row of key
 * names and fallbacks per record. Load handles one record per call, whereas Save writes the three
 * together from memory. A caller must therefore load each index before saving, or the starting
 * values of a record not yet loaded replace its stored ones.
 */
#include "media/settings/display_settings.h"

#include "media/settings/display_mode.h"
#include "platform/registry.h"

namespace quarn {

namespace {

struct RecordKeys {
    const char* where;
    // Loading and saving have separate mode keys because the slide show's row spells them
    // differently; the two click rows repeat one name.
    const char* modeLoad;
    const char* modeSave;
    const char* size;
    const char* frame;
    const char* maxWindows;
    const char* nativeAnim;
    // Fallbacks for missing keys. The same numbers stand in display_mode.cpp as the records'
    // starting values, so the two tables must change together.
    DisplayMode defaults;
};

const RecordKeys kKeys[DisplayMode::kRecords] = {
    { "DispSCWhere", "DispSCMode", "DispSCMode", "DispSCSize", "DispSCFrame", "DispSCMaxWin",
        "DispSCNativeAnim",
        { .where = 0, .mode = 0, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 } },
    { "DispDCWhere", "DispDCMode", "DispDCMode", "DispDCSize", "DispDCFrame", "DispDCMaxWin",
        "DispDCNativeAnim",
        { .where = 2, .mode = 1, .size = 2, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 } },
    { "SSWhere", "SShow", "SSHow", "SSSize", "SSFrame", "SSmaxWindows", "SSanimNativeSize",
        { .where = 1, .mode = 3, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 3 } },
};

} // namespace

void DisplaySettings::Load(const Profile& profile, int index)
{
    if (index < 0 || index >= DisplayMode::kRecords)
        return;
    const RecordKeys& k = kKeys[index];
    // The values are gathered in a local record and stored whole by Set, which replaces unsaved
    // changes to this record but leaves pointers from Get valid.
    DisplayMode r;
    r.where = profile.GetProfileInt(kSection, k.where, k.defaults.where);
    r.mode = profile.GetProfileInt(kSection, k.modeLoad, k.defaults.mode);
    r.size = profile.GetProfileInt(kSection, k.size, k.defaults.size);
    r.frame = profile.GetProfileInt(kSection, k.frame, k.defaults.frame);
    r.maxWindows = profile.GetProfileInt(kSection, k.maxWindows, k.defaults.maxWindows);
    r.nativeAnimSize = profile.GetProfileInt(kSection, k.nativeAnim, k.defaults.nativeAnimSize) != 0 ? 1 : 0;
    DisplayMode::Set(index, r);
}

void DisplaySettings::Save(Profile& profile, int)
{
    for (int i = 0; i < DisplayMode::kRecords; ++i) {
        const RecordKeys& k = kKeys[i];
        const DisplayMode& r = *DisplayMode::Get(i);
        profile.WriteProfileInt(kSection, k.where, r.where);
        profile.WriteProfileInt(kSection, k.modeSave, r.mode);
        profile.WriteProfileInt(kSection, k.size, r.size);
        profile.WriteProfileInt(kSection, k.frame, r.frame);
        profile.WriteProfileInt(kSection, k.maxWindows, r.maxWindows);
        profile.WriteProfileInt(kSection, k.nativeAnim, r.nativeAnimSize != 0 ? 1 : 0);
    }
}

} // namespace quarn
