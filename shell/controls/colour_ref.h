// COLORREF values (0x00BBGGRR, as the settings and the colour tables keep colours) and QColor.
// Threads: any.
#pragma once

#include <QColor>

#include <cstdint>

namespace quarn {

inline QColor QColorFromColorRef(uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
        static_cast<int>((colour >> 16) & 0xFF));
}

inline uint32_t ColorRefFromQColor(const QColor& colour)
{
    return static_cast<uint32_t>(colour.red()) | (static_cast<uint32_t>(colour.green()) << 8)
        | (static_cast<uint32_t>(colour.blue()) << 16);
}

} // namespace quarn
