/*
 * Keeps the three display records and four layout values in one static object, reached through
 * modes(). Get and FindByWhere hand out pointers into it, so a change made through them takes
 * effect at once, and Set, SetMode and RestoreDefaults overwrite the same slots under those
 * pointers. Reset and IndexOf recognise a record by its address, not by its contents.
 */
#include "media/settings/display_mode.h"

#include "platform/settings_record.h"

#include <climits>

namespace quarn {

namespace {

constexpr DisplayMode kDefaults[DisplayMode::kRecords] = {
    { .where = 0, .mode = 0, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 },
    { .where = 2, .mode = 1, .size = 2, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 },
    { .where = 1, .mode = 3, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 3 },
};

// The three display-mode records and the layout last applied per owner kind.
struct Modes {
    DisplayMode records[DisplayMode::kRecords] = { kDefaults[0], kDefaults[1], kDefaults[2] };
    int layoutValues[4] = {};
};

Modes& modes()
{
    static SettingsRecord<Modes> m;
    return m.get();
}

} // namespace

DisplayMode* DisplayMode::Get(int index)
{
    if (index < 0 || index >= kRecords)
        index = 0;
    return &modes().records[index];
}

void DisplayMode::Set(int index, const DisplayMode& record)
{
    // A bad index is dropped here, not turned into 0 as in Get, so it cannot overwrite the
    // single-click record.
    if (index >= 0 && index < kRecords)
        modes().records[index] = record;
}

void DisplayMode::Reset(DisplayMode* record)
{
    if (!record)
        return;
    // The address decides, so a copy of the slide show's record gets the other preset. These
    // presets differ from kDefaults: the slide show gets where 2 and 4 windows here, but 1 and 3
    // from RestoreDefaults.
    if (record == &modes().records[kSlideShow])
        *record = DisplayMode {
            .where = 2, .mode = 3, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4
        };
    else
        *record = DisplayMode {
            .where = 1, .mode = 1, .size = 1, .frame = 1, .nativeAnimSize = 1, .maxWindows = INT_MAX
        };
}

int DisplayMode::GetWhere(int index)
{
    return Get(index)->where;
}

int DisplayMode::GetMode(int index)
{
    return Get(index)->mode;
}

void DisplayMode::SetMode(int index, int mode)
{
    if (index >= 0 && index < kRecords)
        modes().records[index].mode = mode;
}

DisplayMode* DisplayMode::FindByWhere(int where)
{
    // The match is exact and the lowest index wins. With the defaults, 2 finds record 1, 1 finds
    // the slide show, and 3 finds nothing, for which GetModeByWhere answers 0.
    for (DisplayMode& r : modes().records)
        if (r.where == where)
            return &r;
    return nullptr;
}

int DisplayMode::GetModeByWhere(int where)
{
    const DisplayMode* r = FindByWhere(where);
    return r ? r->mode : 0;
}

int DisplayMode::IndexOf(const DisplayMode* record)
{
    for (int i = 0; i < kRecords; ++i)
        if (record == &modes().records[i])
            return i;
    return 3;
}

bool DisplayMode::IsWhereSize(int where, int size)
{
    // The loop stops before the slide show: with the defaults, where 1 and size 0 give false
    // although record 2 holds them.
    for (int i = 0; i < 2; ++i)
        if (modes().records[i].where == where && modes().records[i].size == size)
            return true;
    return false;
}

void DisplayMode::RestoreDefaults()
{
    for (int i = 0; i < kRecords; ++i)
        modes().records[i] = kDefaults[i];
}

int ViewerLayout::GetValue(int kind)
{
    return (kind >= 0 && kind <= 3) ? modes().layoutValues[kind] : 0;
}

int ViewerLayout::SetValue(int kind, int v)
{
    if (kind >= 0 && kind <= 3)
        modes().layoutValues[kind] = v;
    return v;
}

} // namespace quarn
