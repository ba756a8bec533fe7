#include "media/settings/display_mode.h"

#include <climits>

namespace quarn {

namespace {

constexpr DisplayMode kDefaults[DisplayMode::kRecords] = {
    { .where = 0, .mode = 0, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 },
    { .where = 2, .mode = 1, .size = 2, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 },
    { .where = 1, .mode = 3, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 3 },
};

DisplayMode records[DisplayMode::kRecords] = { kDefaults[0], kDefaults[1], kDefaults[2] };

int layoutValues[4] = {};

} // namespace

DisplayMode* DisplayMode::Get(int index)
{
    if (index < 0 || index >= kRecords)
        index = 0;
    return &records[index];
}

void DisplayMode::Set(int index, const DisplayMode& record)
{
    if (index >= 0 && index < kRecords)
        records[index] = record;
}

void DisplayMode::Reset(DisplayMode* record)
{
    if (!record)
        return;
    if (record == &records[kSlideShow])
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
        records[index].mode = mode;
}

DisplayMode* DisplayMode::FindByWhere(int where)
{
    for (DisplayMode& r : records)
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
        if (record == &records[i])
            return i;
    return 3;
}

bool DisplayMode::IsWhereSize(int where, int size)
{
    for (int i = 0; i < 2; ++i)
        if (records[i].where == where && records[i].size == size)
            return true;
    return false;
}

void DisplayMode::RestoreDefaults()
{
    for (int i = 0; i < kRecords; ++i)
        records[i] = kDefaults[i];
}

int ViewerLayout::GetValue(int kind)
{
    return (kind >= 0 && kind <= 3) ? layoutValues[kind] : 0;
}

int ViewerLayout::SetValue(int kind, int v)
{
    if (kind >= 0 && kind <= 3)
        layoutValues[kind] = v;
    return v;
}

} // namespace quarn
