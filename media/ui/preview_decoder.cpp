#include "media/ui/preview_decoder.h"

#include "media/decode_budget.h"
#include "media/dib_image.h"
#include "media/ui/picture_player.h"

#include <chrono>

namespace quarn {

PreviewDecoder::PreviewDecoder(Done done, Read read)
    : done_(std::move(done))
    , read_(read ? std::move(read) : Read([](const FileItem& file, int w, int h, PictureFailure* failure) {
        return ReadDisplayPicture(file, failure, w, h);
    }))
    , worker_([this] { run(); })
{ }

PreviewDecoder::~PreviewDecoder()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        if (stop_)
            stop_->store(true);
    }
    wake_.notify_all();
    worker_.join();
}

std::uint64_t PreviewDecoder::Request(const FileItem& file, int roomWidth, int roomHeight)
{
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        serial = ++serial_;
        latest_.store(serial);
        file_ = file;
        roomWidth_ = roomWidth;
        roomHeight_ = roomHeight;
        wanted_ = true;
        // The read under way is for a selection that has gone.
        if (stop_)
            stop_->store(true);
    }
    wake_.notify_all();
    return serial;
}

void PreviewDecoder::Drop()
{
    std::lock_guard lock(mutex_);
    latest_.store(++serial_);
    wanted_ = false;
    file_ = FileItem();
    if (stop_)
        stop_->store(true);
}

void PreviewDecoder::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || wanted_; });
        if (quit_)
            return;
        wanted_ = false;
        const FileItem file = file_;
        const int width = roomWidth_, height = roomHeight_;
        const std::uint64_t serial = serial_;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        stop_ = stop;
        lock.unlock();
        PictureFailure failure;
        std::unique_ptr<DibImage> picture;
        bool stopped = false;
        {
            DecodeBudgetScope budget(std::chrono::milliseconds(0), stop.get());
            picture = read_(file, width, height, &failure);
            stopped = budget.exhausted() || stop->load();
        }
        // A stopped read is cut short: its picture is never shown.
        if (!stopped && serial == latest_.load())
            done_(serial, std::move(picture), failure);
        picture.reset();
        lock.lock();
        if (stop_ == stop)
            stop_.reset();
    }
}

} // namespace quarn
