// The routing table of the main toolbar's media buttons. The application does not know which
// player owns those buttons (today the running slide show): the player stores a handler in each of
// seven slots and raises a slot's flag while it can perform that slot's action; a button's command
// calls its slot's handler and its update handler enables it exactly while the flag is set.
//
// Ownership: the table stores plain function pointers and owns nothing.
// Threads: user-interface thread only (checked: OwnerThread). The process-wide table is made by
// the first Instance() call, which the user-interface thread makes, and is never freed.
#pragma once

#include "platform/owner_thread.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarn {

class CallbackTable {
public:
    using Handler = void (*)(int32_t slot);

    static constexpr int kSlotCount = 7;

    // Toolbar command id of each slot; slots 5 and 6 have no button (0).
    static constexpr std::array<int, kSlotCount> kSlotCommands = { 32796, 32795, 32797, 32798, 34035, 0, 0 };
    // The slide show's action code for each slot; the inverse pairing maps an action to its slot.
    static constexpr std::array<int, kSlotCount> kSlotActions = { 0, 2, 3, 4, 1, 5, 6 };

    // The application's table (one per process, built empty on first use).
    static CallbackTable& Instance();

    // Owned by the thread that makes it.
    CallbackTable() = default;
    virtual ~CallbackTable() = default;
    CallbackTable(const CallbackTable&) = delete;
    CallbackTable& operator=(const CallbackTable&) = delete;

    // Slots outside 0..6 are ignored: storing does nothing, a flag reads 0, invoking does nothing.
    void SetHandler(int slot, Handler handler);
    void SetFlag(int slot);
    void ClearFlag(int slot);
    uint8_t IsFlagSet(int slot) const;
    // Calls the slot's handler with the slot number, whatever the flag; an empty slot does nothing.
    void Invoke(int slot) const;

    // The slot of a toolbar command, -1 for any other command.
    static int SlotForCommand(int commandId);
    // The slot of a slide-show action code, -1 when none.
    static int SlotForAction(int action);

private:
    static bool valid(int slot) { return slot >= 0 && slot < kSlotCount; }

    OwnerThread owner_;
    std::array<Handler, kSlotCount> handlers_ GUARDED_BY(owner_) {};
    std::array<uint8_t, kSlotCount> flags_ GUARDED_BY(owner_) {};
};

} // namespace quarn
