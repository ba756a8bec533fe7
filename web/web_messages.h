// The messages of the web engine, each named once with its number: what the site scanner and
// its download workers post to the window or thread that follows a scan. Numbers are WM_USER
// (0x400) plus an offset, as older code knows them. A sender packs the words with
// toWParam/toLParam and the receiver reads them with fromParam (platform/message_target.h).
// The shell's receivers name the same numbers in shell/engine/shell_messages.h (the shell does
// not use the web engine); the values here are the ones both sides agree on.
// Toolkit-free; any thread may read the names.
#pragma once

#include "platform/message_target.h"

#include <cstdint>

namespace quarn {

// A site scanner notice (1051): wParam its code (SiteScanner::Notice), lParam the entry or node
// it concerns (const WebEntry* or const WebNode*; 0 for kAllWorkDone and for a page's fetch
// told to the owner thread). Posted to the notify target, else to the owner thread.
inline constexpr uint32_t kMsgScanNotice = 0x41B;
// One download connection's progress (1052): wParam the connection's index, lParam the percent
// done. Posted to the download workers' notify target when the value changes.
inline constexpr uint32_t kMsgDownloadPercent = 0x41C;

// A scan's page receives both: they are distinct.
static_assert(distinctMessageIds({ kMsgScanNotice, kMsgDownloadPercent }));
static_assert(kMsgScanNotice == 1051 && kMsgDownloadPercent == 1052);

} // namespace quarn
