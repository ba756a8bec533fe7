// The messages of the security engine, each named once with its number. Today these are the
// commands that a securing job's worker posts to its "Securing Progress" dialog: each travels as
// the dialog command message kWmCommand (platform/message_target.h) with the command id in
// wParam and its value in lParam; the dialog's own answer kIdCancel closes it. A sender packs
// the words with toWParam/toLParam and the dialog reads them with fromParam.
// Toolkit-free; any thread may read the names.
#pragma once

#include "platform/message_target.h"

#include <cstdint>

namespace quarn {

// One more step done: lParam the new position.
inline constexpr WParam kCmdProgressStep = 5170;
// A new position: lParam the position.
inline constexpr WParam kCmdProgressPosition = 5171;
// A new total: lParam the total (the dialog scales a total above 65535 to its bar).
inline constexpr WParam kCmdProgressTotal = 5172;

// The dialog handles them and its cancel answer in one switch: they are distinct.
static_assert(distinctMessageIds({ uint32_t(kCmdProgressStep), uint32_t(kCmdProgressPosition),
    uint32_t(kCmdProgressTotal), uint32_t(kIdCancel) }));

} // namespace quarn
