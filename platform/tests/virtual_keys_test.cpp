#include "platform/virtual_keys.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(VirtualKeys, MapToTheKeySymbolsOfTheSameKeys)
{
    const std::pair<int, uint32_t> cases[] = {
        { 'A', 'a' },
        { 'Z', 'z' },
        { '0', '0' },
        { '9', '9' },
        { 0x70, 0xFFBE }, // F1
        { 0x78, 0xFFC6 }, // F9
        { 0x87, 0xFFD5 }, // F24
        { 0x13, 0xFF13 }, // Pause
        { 0x1B, 0xFF1B }, // Escape
        { 0x21, 0xFF55 }, // Page Up
        { 0x60, 0xFFB0 }, // keypad 0
        { 0x91, 0xFF14 }, // Scroll Lock
        { 0xC0, '`' },
        { 0, 0 }, // no key
        { 0x01, 0 }, // left mouse button
        { 0x10, 0 }, // Shift: a modifier, never a hot key
        { 0x14, 0 }, // Caps Lock
        { 0xFF, 0 },
        { 0x1FF, 0 },
        { -1, 0 },
    };
    for (const auto& [vk, keysym] : cases)
        EXPECT_EQ(KeysymForVirtualKey(vk), keysym) << vk;
}

} // namespace
} // namespace quarn
