// The messages of the news engine, each named once with its number: what the news tab's relay
// posts to the user-interface thread for the news group's events. Numbers are WM_USER (0x400)
// plus an offset, as older code knows them. A sender packs the words with toWParam/toLParam and
// the receiver reads them with fromParam (platform/message_target.h). The shell's application
// object names this number among its thread messages (shell/engine/shell_messages.h) by
// including this header; the shell does not link the news engine.
// Toolkit-free; any thread may read the names.
#pragma once

#include <cstdint>

namespace quarn {

// A news engine event (WM_USER+26): passed on to the news tab with both words.
inline constexpr uint32_t kMsgNewsEvent = 0x41A;

static_assert(kMsgNewsEvent == 1050);

} // namespace quarn
