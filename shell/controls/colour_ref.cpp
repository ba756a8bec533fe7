/*
 * Converts by shifting bytes: 0x000080 gives red 128, 0x800000 gives blue 128. The top byte and a
 * colour's alpha are dropped.
 */
#include "shell/controls/colour_ref.h"

namespace quarn {

QColor toQColor(ColourRef colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
        static_cast<int>((colour >> 16) & 0xFF));
}

ColourRef fromQColor(const QColor& colour)
{
    return static_cast<ColourRef>(colour.red()) | (static_cast<ColourRef>(colour.green()) << 8)
        | (static_cast<ColourRef>(colour.blue()) << 16);
}

} // namespace quarn
