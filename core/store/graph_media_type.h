// The media framework's type probe, as the record layer sees it: given the path of an audio or
// movie file, a type code whose low 8 bits become the record's type byte. The media subsystem
// installs the real probe when it starts; until then (and in the engines' own tests) the probe
// answers 0 for every file.
//
// Threads: each probe is one atomic pointer to a plain function: SetProbe and SetSizeProbe may be
// called from any thread at any time (a call already under way finishes with the probe it read),
// and FromFormat and FrameSize from any thread.
#pragma once

namespace quarn {

class GraphMediaType {
public:
    // A probe takes the path and a flags word (0) and returns a type code.
    using Probe = int (*)(const char* path, int flags);

    // The installed probe's answer for the path; 0 without a probe or for a null path.
    static int FromFormat(const char* path, int flags);
    // Installs a probe (nullptr restores the default, which answers 0).
    static void SetProbe(Probe probe);

    // A movie's frame size: given the path, true with the width and height of its first video
    // stream. Without an installed size probe (or for a null path) false.
    using SizeProbe = bool (*)(const char* path, int* width, int* height);
    static bool FrameSize(const char* path, int* width, int* height);
    static void SetSizeProbe(SizeProbe probe);
};

} // namespace quarn
