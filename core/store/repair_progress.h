// What a repair tells of its way while it runs, and how it is stopped: each stage in turn, with
// how much of it is done. The caller answers false to stop the repair, which then ends as it would
// on a failure: nothing it did is kept.
//
// Threads: called on the thread that runs the repair; it must not call back into the volume.
#pragma once

#include <cstdint>
#include <functional>

namespace quarn {

enum class RepairStage {
    Copying, // the volume's bytes into the file the repair works on
    Mending, // every file record, its links and what they name
    Searching, // the stretches nothing kept accounts for, for stored data whose records were lost
    Saving, // the repaired volume written and read again
};

using RepairProgress = std::function<bool(RepairStage stage, uint64_t done, uint64_t total)>;

} // namespace quarn
