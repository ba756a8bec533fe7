/*
 * Command ids and action codes are first turned into a slot by the static lookups; the slot then
 * indexes the handler and flag arrays. The lookups read only constant tables, so they skip the
 * thread check that the other slot operations make first.
 */
#include "core/events/callback_table.h"

namespace quarn {

CallbackTable& CallbackTable::Instance()
{
    // Never destroyed: no thread's end runs its destructor while another thread may still ask.
    static CallbackTable* table = new CallbackTable;
    return *table;
}

void CallbackTable::SetHandler(int slot, Handler handler)
{
    owner_.AssertOn();
    // A null handler empties the slot, since Invoke skips null.
    if (valid(slot))
        handlers_[static_cast<size_t>(slot)] = handler;
}

void CallbackTable::SetFlag(int slot)
{
    owner_.AssertOn();
    if (valid(slot))
        flags_[static_cast<size_t>(slot)] = 1;
}

void CallbackTable::ClearFlag(int slot)
{
    owner_.AssertOn();
    if (valid(slot))
        flags_[static_cast<size_t>(slot)] = 0;
}

uint8_t CallbackTable::IsFlagSet(int slot) const
{
    owner_.AssertOn();
    return valid(slot) ? flags_[static_cast<size_t>(slot)] : 0;
}

void CallbackTable::Invoke(int slot) const
{
    owner_.AssertOn();
    if (!valid(slot))
        return;
    if (Handler handler = handlers_[static_cast<size_t>(slot)])
        handler(slot);
}

int CallbackTable::SlotForCommand(int commandId)
{
    // 0 marks slots without a button; without this test the search would answer 5.
    if (commandId == 0)
        return -1;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (kSlotCommands[static_cast<size_t>(slot)] == commandId)
            return slot;
    }
    return -1;
}

int CallbackTable::SlotForAction(int action)
{
    // Action 0 is a real code, found at slot 0, so it gets no early exit.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (kSlotActions[static_cast<size_t>(slot)] == action)
            return slot;
    }
    return -1;
}

} // namespace quarn
