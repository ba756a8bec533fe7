// SettingsRecord: a process-wide settings record together with the one thread that uses it, the
// thread that first reaches it (the user-interface thread, which loads the records at start-up and
// whose option pages change them). The records have no lock: every access asserts that thread
// (OwnerThread), so a worker that reads a record, instead of a copy taken for it before it
// started, stops the program where assertions are on, before it races a change.
#pragma once

#include "platform/owner_thread.h"

namespace quarn {

template <typename Record> class SettingsRecord {
public:
    // The record, on its thread only.
    Record& get()
    {
        owner_.AssertOn();
        return record_;
    }

private:
    OwnerThread owner_;
    Record record_ GUARDED_BY(owner_) {};
};

} // namespace quarn
