// DecodeHints: per-thread stacks through which the thumbnail maker tells the picture readers
// how carefully and how large to decode. The maker pushes a quality and a target size around
// a decode on its own thread; readers on that thread read the top values. Hints pushed by one
// thread never steer another thread's decode.
//
// Qualities: 0 and 1 favour speed (thumbnails), 2 is the default, 3 and 4 favour quality.
// Each stack holds at most 20 values; further pushes are ignored.
#pragma once

namespace quarn {

struct DecodeHints {
    static constexpr int kDepth = 20;

    // Pushes a quality; answers the quality that was current before.
    static int PushQuality(int quality);
    // Pops a quality (never below empty); answers the quality now current.
    static int PopQuality();
    // The current quality; 2 when nothing is pushed.
    static int GetQuality();
    static void PushTargetSize(int width, int height);
    static void PopTargetSize();
    // The current target size; -1 when nothing is pushed.
    static int GetTargetWidth();
    static int GetTargetHeight();
};

// Pushes a quality and a target size for the lifetime of the object (on the calling thread).
class DecodeHintsScope {
public:
    DecodeHintsScope(int quality, int width, int height);
    ~DecodeHintsScope();
    DecodeHintsScope(const DecodeHintsScope&) = delete;
    DecodeHintsScope& operator=(const DecodeHintsScope&) = delete;
};

} // namespace quarn
