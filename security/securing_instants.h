// A process-wide observer of the instants of a securing step, for crash tests: as the volume's
// I/O hook (core/store/volume_io_hook.h) lets a test end the process at any write of a volume,
// this one lets it end the process between any two things a step does to a file outside the
// volume. Nothing else installs one; without a hook each instant costs one load and a compare.
//
// Threads: the hook is one atomic pointer to a plain function: it may be set or removed from any
// thread at any time (an instant already past its call is not told of the change); it is called
// on the thread that takes the step.
#pragma once

namespace quarn {

enum class SecuringInstant {
    JournalEntry, // an entry of the securing journal is written and synced
    CopyWritten, // the new form of a file is written and synced under its temp name
    CopyNamed, // the new form has the file's new name (or the file was renamed)
    RecordSaved, // the volume's record names the new file and the volume is saved
    OldOverwritten, // the old contents are overwritten
    OldRemoved, // the old file is removed
    AttributesSet, // the hidden and read-only attributes are set
    Settled, // a step left open is settled at the next open
};

using SecuringInstantHook = void (*)(SecuringInstant instant);

// Installs a hook (nullptr removes it).
void setSecuringInstantHook(SecuringInstantHook hook);
// Called at each instant.
void securingInstant(SecuringInstant instant);

} // namespace quarn
