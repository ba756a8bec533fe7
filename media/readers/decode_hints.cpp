/*
 * Keeps the decode hints in fixed-size stacks, one set per thread, so pushes and reads need no
 * lock. DecodeHintsScope pairs each push with a pop, which also holds when a decode leaves by an
 * exception.
 */
#include "media/readers/decode_hints.h"

namespace quarn {

namespace {

struct HintStack {
    int count = 0;
    int slots[DecodeHints::kDepth] = {};

    void push(int v)
    {
        if (count < DecodeHints::kDepth)
            slots[count++] = v;
    }
    void pop()
    {
        if (count > 0)
            --count;
    }
    // An empty stack answers the caller's own default, which is why quality falls back to 2 and
    // sizes to -1.
    int top(int none) const { return count > 0 ? slots[count - 1] : none; }
};

struct ThreadHints {
    HintStack quality;
    HintStack qualityCopy;
    HintStack width;
    HintStack height;
};

ThreadHints& hints()
{
    thread_local ThreadHints h;
    return h;
}

} // namespace

int DecodeHints::PushQuality(int quality)
{
    int before = GetQuality();
    hints().quality.push(quality);
    hints().qualityCopy.push(quality);
    return before;
}

int DecodeHints::PopQuality()
{
    hints().quality.pop();
    hints().qualityCopy.pop();
    return GetQuality();
}

int DecodeHints::GetQuality()
{
    return hints().quality.top(2);
}

void DecodeHints::PushTargetSize(int width, int height)
{
    hints().width.push(width);
    // Width and height are pushed and popped together, so both tops come from the same call.
    hints().height.push(height);
}

void DecodeHints::PopTargetSize()
{
    hints().width.pop();
    hints().height.pop();
}

int DecodeHints::GetTargetWidth()
{
    return hints().width.top(-1);
}

int DecodeHints::GetTargetHeight()
{
    return hints().height.top(-1);
}

DecodeHintsScope::DecodeHintsScope(int quality, int width, int height)
{
    DecodeHints::PushQuality(quality);
    DecodeHints::PushTargetSize(width, height);
}

DecodeHintsScope::~DecodeHintsScope()
{
    DecodeHints::PopTargetSize();
    DecodeHints::PopQuality();
}

} // namespace quarn
