#include "media/show/file_talker.h"

namespace quarn {

namespace {

FileTalker silent;
FileTalker* installed = nullptr;

} // namespace

FileTalker::~FileTalker() = default;

FileTalker& FileTalker::Get()
{
    return installed ? *installed : silent;
}

void FileTalker::Install(FileTalker* talker)
{
    installed = talker;
}

} // namespace quarn
