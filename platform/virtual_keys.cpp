/*
 * Translates Windows virtual-key codes into X11 keysyms with a pure function that keeps no state.
 * Runs of codes that keep their order in both numberings are shifted by arithmetic, and the
 * remaining keys are looked up one by one in a switch.
 */
#include "platform/virtual_keys.h"

namespace quarn {

uint32_t KeysymForVirtualKey(int vk)
{
    if (vk >= '0' && vk <= '9')
        return static_cast<uint32_t>(vk);
    // Letters give the lower-case keysym: 'Z' is 0x5A, and 0x5A - 0x41 + 0x61 is 0x7A, 'z'.
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<uint32_t>(vk - 'A' + 'a');
    if (vk >= 0x60 && vk <= 0x69) // numeric keypad 0..9
        return 0xFFB0u + static_cast<uint32_t>(vk - 0x60);
    // F24 is 0x87, 0x17 past F1, which gives 0xFFBE + 0x17 = 0xFFD5.
    if (vk >= 0x70 && vk <= 0x87) // F1..F24
        return 0xFFBEu + static_cast<uint32_t>(vk - 0x70);
    switch (vk) {
    case 0x08:
        return 0xFF08; // Backspace
    case 0x09:
        return 0xFF09; // Tab
    case 0x0C:
        return 0xFF0B; // Clear
    case 0x0D:
        return 0xFF0D; // Return
    case 0x13:
        return 0xFF13; // Pause
    case 0x1B:
        return 0xFF1B; // Escape
    case 0x20:
        return 0x0020; // space
    // One offset cannot cover 0x21 to 0x28, because Home comes after End here but before Left and
    // Page Up among the keysyms.
    case 0x21:
        return 0xFF55; // Page Up
    case 0x22:
        return 0xFF56; // Page Down
    case 0x23:
        return 0xFF57; // End
    case 0x24:
        return 0xFF50; // Home
    case 0x25:
        return 0xFF51; // Left
    case 0x26:
        return 0xFF52; // Up
    case 0x27:
        return 0xFF53; // Right
    case 0x28:
        return 0xFF54; // Down
    case 0x2C:
        return 0xFF61; // Print
    case 0x2D:
        return 0xFF63; // Insert
    case 0x2E:
        return 0xFFFF; // Delete
    case 0x5D:
        return 0xFF67; // Menu
    case 0x6A:
        return 0xFFAA; // keypad *
    case 0x6B:
        return 0xFFAB; // keypad +
    case 0x6C:
        return 0xFFAC; // keypad separator
    case 0x6D:
        return 0xFFAD; // keypad -
    case 0x6E:
        return 0xFFAE; // keypad .
    case 0x6F:
        return 0xFFAF; // keypad /
    case 0x91:
        return 0xFF14; // Scroll Lock
    // Punctuation gives the unshifted character of the US layout, whose keysym equals its ASCII
    // code.
    case 0xBA:
        return ';';
    case 0xBB:
        return '=';
    case 0xBC:
        return ',';
    case 0xBD:
        return '-';
    case 0xBE:
        return '.';
    case 0xBF:
        return '/';
    case 0xC0:
        return '`';
    case 0xDB:
        return '[';
    case 0xDC:
        return '\\';
    case 0xDD:
        return ']';
    case 0xDE:
        return '\'';
    default:
        // Zero means no keysym; modifiers, mouse buttons, negative values and codes above 0xFF end
        // here.
        return 0;
    }
}

} // namespace quarn
