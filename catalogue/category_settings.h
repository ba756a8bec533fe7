// New index and auto-category settings handed to the open volume's category manager, as the
// volume option sheet does when the user changes them.
//
// Threads: any thread; each call takes the volume lock itself. The volume must stay open during a
// call.
#pragma once

namespace quarn {

struct AutoCatSettings;
struct IndexSettings;
class Volume;

// The index categories are rebuilt from the files under the new settings. False when the volume
// has no category manager to take them (nothing changed).
[[nodiscard]] bool ApplyIndexSettings(Volume& volume, const IndexSettings& settings);
// The next files added are categorised under the new settings; nothing is rebuilt. False when the
// volume has no category manager to take them.
[[nodiscard]] bool ApplyAutoCatSettings(Volume& volume, const AutoCatSettings& settings);

} // namespace quarn
