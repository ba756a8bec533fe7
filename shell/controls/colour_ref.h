// The program's colour values: 0x00BBGGRR words (red in the low byte), as the settings, the colour
// schemes and the thumbnail look keep them, and their Qt colours.
// Any thread.
#pragma once

#include <QColor>

#include <cstdint>

namespace quarn {

using ColourRef = std::uint32_t;

QColor toQColor(ColourRef colour);
ColourRef fromQColor(const QColor& colour);

// The same conversions under the names the controls use.
inline QColor QColorFromColorRef(ColourRef colour)
{
    return toQColor(colour);
}

inline ColourRef ColorRefFromQColor(const QColor& colour)
{
    return fromQColor(colour);
}

} // namespace quarn
