// Repairing a damaged volume without writing to it until the end: its bytes are copied into a
// work file beside it ("<volume>.repairing"), the copy is opened and repaired there (see
// VolumeStoreRepair::repair), and only a copy repaired whole and saved takes the volume's name,
// by one rename; the damaged file keeps a name of its own beside it first ("<name> (damaged
// copy).vol", a second name for the same bytes where the disk allows, else a synced copy). A
// cancel, a failure, or a kill at any instant before that rename leaves the volume's file exactly
// as it was; after it, the repaired volume is there. What a run cut short left (the work file and
// its journal) is removed by the next run, or by RemoveRepairLeftovers.
//
// Threads: RepairVolumeFile may run on any thread (the program runs it on a worker while the
// user-interface thread shows its progress and waits) and calls the progress callback on that same
// thread, so a callback that touches a window hands its values over. Its reads of the damaged
// volume take the volume's locks; as a repair ends by closing the damaged volume, its caller lets
// nothing else use that volume meanwhile (the program disables its windows). The report's words
// may be made on any thread.
#pragma once

#include "core/store/repair_progress.h"
#include "core/store/volume_mender.h"

#include "core/store/volume_store.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

class Volume;

struct VolumeRepairRun {
    enum class End {
        Repaired, // the repaired volume has the volume's name; the damaged one is kept as copyPath
        Cancelled, // the volume is as it was
        Failed, // the volume is as it was; failure says why
    };
    End end = End::Failed;
    // Where the damaged volume was kept (Repaired).
    std::string copyPath;
    // Why it failed, in words that follow "could not be repaired: " ("the disk is full").
    std::string failure;
    VolumeRepairReport report;
    // The repaired volume opened at the volume's path (Repaired), with the flags asked for and
    // the keys the damaged one was opened with; null when it could not be opened there.
    std::unique_ptr<Volume> volume;
};

// The work file of a repair of the volume at `path`.
std::string RepairWorkPath(const std::string& path);

// Repairs the damaged volume that `damaged` holds open (loaded, writable). When it ends
// Repaired, `damaged` has been closed and the volume's file is the repaired one; otherwise the
// file is untouched and `damaged` open as it was (but where the very last step, the rename, failed
// after `damaged` let go of the file: isOpen() tells). `progress` is told of each stage (the copy
// by bytes, the mending by files, the search for lost stored data by bytes); answering false
// cancels.
VolumeRepairRun RepairVolumeFile(
    Volume& damaged, const RepairProgress& progress = {}, uint32_t reopenFlags = VolumeStore::kOpenExisting);

// Removes what a repair of the volume at `path` that was cut short left beside it.
void RemoveRepairLeftovers(const std::string& path);

// The user's words for a repair: where the copy of the damaged volume is, which files were kept
// and which were lost (by name, and by count where names could not be read), how many files the
// volume held when its records could not all be read, and which files were found again from
// their bytes alone. "Lost: no file." only when every file the volume held was kept.
std::string RepairReportText(
    const std::string& name, const std::string& copy, const VolumeRepairReport& report);

} // namespace quarn
