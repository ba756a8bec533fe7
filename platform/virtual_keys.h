// Virtual key codes, as the settings store hot keys ("panicKey", "collectionHotKey",
// "BookmarkHotVirtualKey"), and the X11 key symbols that stand for them when the keys are
// grabbed system-wide. Toolkit-free; any thread.
#pragma once

#include <cstdint>

namespace quarn {

// The X11 key symbol of a virtual key code; 0 for codes that have none (0, mouse buttons,
// modifier and lock keys, codes above 0xFE).
uint32_t KeysymForVirtualKey(int virtualKey);

} // namespace quarn
