#include "media/show/file_talker.h"

#include "platform/owner_thread.h"

namespace quarn {

namespace {

// The installed talker and the one thread that installs and asks it: the thread that first
// reaches it (the user-interface thread).
struct Installation {
    OwnerThread owner;
    FileTalker silent;
    FileTalker* installed GUARDED_BY(owner) = nullptr;
};

// Never destroyed: no end of the process frees the silent talker while another thread asks.
Installation& installation()
{
    static Installation* slot = new Installation;
    return *slot;
}

} // namespace

FileTalker::~FileTalker() = default;

FileTalker& FileTalker::Get()
{
    Installation& slot = installation();
    slot.owner.AssertOn();
    return slot.installed ? *slot.installed : slot.silent;
}

void FileTalker::Install(FileTalker* talker)
{
    Installation& slot = installation();
    slot.owner.AssertOn();
    slot.installed = talker;
}

} // namespace quarn
