#include "media/ui/picture_ahead.h"

#include "core/debug_printf.h"
#include "media/readers/dib_image.h"
#include "media/ui/picture_player.h"

namespace quarn {

PictureAhead::PictureAhead() = default;

PictureAhead::~PictureAhead()
{
    decodes_.Cancel();
    decodes_.Wait();
}

void PictureAhead::Request(const FileItem& file, const std::string& key, int roomWidth, int roomHeight)
{
    owner_.AssertOn();
    {
        MutexLock lock(mutex_);
        if (!key.empty() && key == key_)
            return;
        key_ = key;
        picture_.reset();
        ready_ = false;
    }
    // A decode of the picture asked before is not wanted any more.
    decodes_.Cancel();
    if (key.empty())
        return;
    if (!TaskWorkers::Shared().Post(
            decodes_, [this, file = FileItem(file), key, roomWidth, roomHeight](const TaskStop& stop) {
                decode(file, key, roomWidth, roomHeight, stop);
            })) {
        DebugPrintf("PictureAhead: %s is not decoded ahead (the workers have stopped)\n", key.c_str());
        // Nothing will fill it: the step reads the picture itself.
        MutexLock lock(mutex_);
        key_.clear();
    }
}

bool PictureAhead::Decoding()
{
    owner_.AssertOn();
    MutexLock lock(mutex_);
    return !key_.empty() && !ready_;
}

bool PictureAhead::Take(const std::string& key, std::unique_ptr<DibImage>& picture, PictureFailure& failure)
{
    owner_.AssertOn();
    return take(key, picture, failure, true);
}

bool PictureAhead::ReadNow(const FileItem& file, const std::string& key, int roomWidth, int roomHeight,
    std::unique_ptr<DibImage>& picture, PictureFailure& failure)
{
    owner_.AssertOn();
    Request(file, key, roomWidth, roomHeight);
    return take(key, picture, failure, false);
}

bool PictureAhead::take(
    const std::string& key, std::unique_ptr<DibImage>& picture, PictureFailure& failure, bool ahead)
{
    {
        MutexLock lock(mutex_);
        if (key.empty() || key != key_)
            return false;
    }
    // Only the decode of key can still fill the picture; older ones were cancelled and drop theirs.
    decodes_.Wait();
    MutexLock lock(mutex_);
    if (!ready_ || key != key_)
        return false;
    picture = std::move(picture_);
    failure = failure_;
    ready_ = false;
    key_.clear();
    if (ahead)
        ++taken_;
    return true;
}

void PictureAhead::Clear()
{
    owner_.AssertOn();
    {
        MutexLock lock(mutex_);
        key_.clear();
        picture_.reset();
        ready_ = false;
    }
    // A decode under way reads the file: it ends before the file's volume may go.
    decodes_.Cancel();
    decodes_.Wait();
}

void PictureAhead::decode(
    const FileItem& file, const std::string& key, int roomWidth, int roomHeight, const TaskStop& stop)
{
    PictureFailure failure;
    std::unique_ptr<DibImage> picture = ReadDisplayPicture(file, &failure, roomWidth, roomHeight);
    {
        MutexLock lock(mutex_);
        // A newer request (or a clear) while decoding: this picture is not wanted any more.
        if (stop.requested() || key != key_)
            return;
        picture_ = std::move(picture);
        failure_ = failure;
        ready_ = true;
    }
    if (readySink_)
        readySink_();
}

} // namespace quarn
