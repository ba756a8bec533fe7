// Messages and event codes of the players. A player's graph reports to the window bound to
// it (the hidden sound window, the movie's play window) with kGraphNotify; the window then
// takes the waiting events one by one (MediaGraph::GetEvent). Frames of a movie wait in the
// graph for the play window, which hears of each with kVideoFrameReady.
#pragma once

#include <cstdint>

namespace quarn {

constexpr std::uint32_t kWmUser = 0x400;
// Graph events are waiting (WM_USER + 13).
constexpr std::uint32_t kGraphNotify = kWmUser + 13;
// A new video frame is waiting for the play window.
constexpr std::uint32_t kVideoFrameReady = kWmUser + 14;

// Graph event codes.
constexpr long kEcComplete = 1; // the clip played to its end
constexpr long kEcUserAbort = 2;
constexpr long kEcErrorAbort = 3; // the clip stopped on an error (the graph's failure says why)

} // namespace quarn
