/*
 * The last published colour lives in one relaxed atomic, masked to 24 bits; no other data depends
 * on it.
 */
#include "media/thumbnail_backdrop.h"

#include <atomic>

namespace quarn {

namespace {

std::atomic<std::uint32_t> gBackdrop { kDefaultThumbnailBackdrop };

} // namespace

void publishThumbnailBackdrop(std::uint32_t rgb)
{
    gBackdrop.store(rgb & 0xFFFFFF, std::memory_order_relaxed);
}

std::uint32_t thumbnailBackdrop()
{
    return gBackdrop.load(std::memory_order_relaxed);
}

} // namespace quarn
