// The colour the see-through parts of pictures are laid on when their thumbnails are made. A
// stored thumbnail keeps no transparency, so it is made against the colour the thumbnail list
// paints under a cell's picture, and shows as the picture itself would on that cell. The list's
// cell painter publishes that colour as it draws cells; a thumbnail made anywhere takes the
// colour last published (white before any).
//
// Threads: any thread may publish or read.
#pragma once

#include <cstdint>

namespace quarn {

// Colours are 0x00RRGGBB.
inline constexpr std::uint32_t kDefaultThumbnailBackdrop = 0xFFFFFF;

void publishThumbnailBackdrop(std::uint32_t rgb);
std::uint32_t thumbnailBackdrop();

} // namespace quarn
