/*
 * Holds at most one picture read in advance on a shared worker, matched by key and room size. A
 * request records what is wanted under the lock, then posts the read; the worker stores its result
 * only while that key still stands, so emptying key_ disowns a read without waiting for it. ready_
 * marks a read that ran to its end, even one that failed.
 */
#include "media/ui/open_ahead.h"

#include "core/debug_printf.h"
#include "media/readers/dib_image.h"
#include "media/ui/picture_player.h"
#include "media/ui/preview_decoder.h"

namespace quarn {

// The wrapper is needed because ReadDisplayPicture takes the failure before the room.
OpenAhead::OpenAhead(Read read)
    : read_(read ? std::move(read)
                 : Read([](const FileItem& file, int roomWidth, int roomHeight, PictureFailure* failure) {
                       return ReadDisplayPicture(file, failure, roomWidth, roomHeight);
                   }))
{ }

OpenAhead::~OpenAhead()
{
    ui_thread_.AssertOn();
    reads_.Cancel();
    reads_.Wait();
}

void OpenAhead::Request(const FileItem& file, const std::string& key, int roomWidth, int roomHeight)
{
    ui_thread_.AssertOn();
    const bool wanted = !key.empty() && roomWidth > 0 && roomHeight > 0;
    {
        MutexLock lock(mutex_);
        if (wanted && key == key_ && roomWidth == roomWidth_ && roomHeight == roomHeight_)
            return;
        // Set before the read is posted, or a fast worker would find another key and discard its
        // picture.
        key_ = wanted ? key : std::string();
        roomWidth_ = roomWidth;
        roomHeight_ = roomHeight;
        picture_.reset();
        ready_ = false;
    }
    // A read for the request before is not wanted any more.
    reads_.Cancel();
    if (!wanted)
        return;
    // The task holds its own copy of the file, since the caller's may be gone when it runs.
    if (!TaskWorkers::Shared().Post(
            reads_, [this, file = FileItem(file), key, roomWidth, roomHeight](const TaskStop& stop) {
                read(file, key, roomWidth, roomHeight, stop);
            })) {
        DebugPrintf("OpenAhead: %s is not read ahead (the workers have stopped)\n", key.c_str());
        MutexLock lock(mutex_);
        key_.clear();
    }
}

bool OpenAhead::Take(const std::string& key, int roomWidth, int roomHeight,
    std::unique_ptr<DibImage>& picture, PictureFailure& failure)
{
    ui_thread_.AssertOn();
    {
        MutexLock lock(mutex_);
        // A picture read for 800 by 600 is refused for 1024 by 768, even under the same key.
        if (key.empty() || key != key_ || roomWidth != roomWidth_ || roomHeight != roomHeight_) {
            key_.clear();
            picture_.reset();
            ready_ = false;
            reads_.Cancel();
            return false;
        }
    }
    // Reads for earlier requests were told to stop and end within a row; only this one fills the
    // picture.
    reads_.Wait();
    MutexLock lock(mutex_);
    // A failed read counts as taken too: picture may then be null, with failure giving the reason.
    const bool taken = ready_ && key == key_;
    if (taken) {
        picture = std::move(picture_);
        failure = failure_;
    }
    key_.clear();
    picture_.reset();
    ready_ = false;
    return taken;
}

void OpenAhead::Drop()
{
    ui_thread_.AssertOn();
    {
        MutexLock lock(mutex_);
        key_.clear();
        picture_.reset();
        ready_ = false;
    }
    reads_.Cancel();
}

bool OpenAhead::pending() const
{
    ui_thread_.AssertOn();
    MutexLock lock(mutex_);
    return !key_.empty();
}

void OpenAhead::read(
    const FileItem& file, const std::string& key, int roomWidth, int roomHeight, const TaskStop& stop)
{
    PictureFailure failure;
    bool stopped = false;
    // Read outside the lock, so the user-interface thread can still replace or drop the request
    // meanwhile.
    std::unique_ptr<DibImage> picture
        = ReadUnlessStopped(read_, file, roomWidth, roomHeight, stop, failure, stopped);
    MutexLock lock(mutex_);
    // A stopped read is cut short, and a newer request (or a drop) does not want this picture.
    if (stopped || key != key_)
        return;
    picture_ = std::move(picture);
    failure_ = failure;
    ready_ = true;
}

} // namespace quarn
