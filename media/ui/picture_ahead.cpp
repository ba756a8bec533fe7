#include "media/ui/picture_ahead.h"

#include "media/dib_image.h"
#include "media/ui/picture_player.h"

namespace quarn {

PictureAhead::PictureAhead()
    : worker_([this] { run(); })
{ }

PictureAhead::~PictureAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void PictureAhead::Request(const FileItem& file, const std::string& key)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (key == key_ && (wanted_ || busy_ || ready_))
            return;
        key_ = key;
        file_ = file;
        picture_.reset();
        ready_ = false;
        wanted_ = true;
    }
    wake_.notify_all();
}

bool PictureAhead::Take(const std::string& key, std::unique_ptr<DibImage>& picture, PictureFailure& failure)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (key.empty() || key != key_ || !(wanted_ || busy_ || ready_))
        return false;
    done_.wait(lock, [this, &key] { return stop_ || key != key_ || ready_; });
    if (!ready_ || key != key_)
        return false;
    picture = std::move(picture_);
    failure = failure_;
    ready_ = false;
    key_.clear();
    file_ = FileItem();
    ++taken_;
    return true;
}

void PictureAhead::Clear()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A decode under way reads the file: it ends before the file's volume may go.
    key_.clear();
    wanted_ = false;
    done_.wait(lock, [this] { return !busy_; });
    file_ = FileItem();
    picture_.reset();
    ready_ = false;
    wanted_ = false;
}

void PictureAhead::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || wanted_; });
        if (stop_)
            return;
        wanted_ = false;
        busy_ = true;
        const std::string key = key_;
        const FileItem file = file_;
        lock.unlock();
        PictureFailure failure;
        std::unique_ptr<DibImage> picture = ReadDisplayPicture(file, &failure);
        lock.lock();
        busy_ = false;
        // A newer request (or a clear) while decoding: this picture is not wanted any more.
        if (key == key_ && !wanted_) {
            picture_ = std::move(picture);
            failure_ = failure;
            ready_ = true;
        }
        done_.notify_all();
    }
}

} // namespace quarn
