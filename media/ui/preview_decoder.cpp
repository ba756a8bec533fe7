/*
 * Runs picture reads on the shared workers and lets only the newest request's picture through.
 * Request takes the next serial, publishes it in latest_, cancels the older reads and posts a
 * task; the task reads under a budget tied to its stop flag and calls done_ only if its serial is
 * still the latest.
 */
#include "media/ui/preview_decoder.h"

#include "core/debug_printf.h"
#include "media/readers/decode_budget.h"
#include "media/readers/dib_image.h"
#include "media/ui/picture_player.h"

#include <chrono>

namespace quarn {

PreviewDecoder::PreviewDecoder(Done done, Read read)
    : done_(std::move(done))
    , read_(read ? std::move(read) : Read([](const FileItem& file, int w, int h, PictureFailure* failure) {
        return ReadDisplayPicture(file, failure, w, h);
    }))
{ }

PreviewDecoder::~PreviewDecoder()
{
    reads_.Cancel();
    reads_.Wait();
}

std::uint64_t PreviewDecoder::Request(const FileItem& file, int roomWidth, int roomHeight)
{
    owner_.AssertOn();
    const std::uint64_t serial = ++serial_;
    // Published before the cancel, so an older read that finishes all the same finds its serial
    // outdated.
    latest_.store(serial);
    // The read waiting or under way is for a selection that has gone.
    reads_.Cancel();
    if (!TaskWorkers::Shared().Post(
            reads_, [this, file = FileItem(file), roomWidth, roomHeight, serial](const TaskStop& stop) {
                read(file, roomWidth, roomHeight, serial, stop);
            }))
        DebugPrintf("preview: %s is not read (the workers have stopped)\n", file.recordText().c_str());
    return serial;
}

void PreviewDecoder::Drop()
{
    owner_.AssertOn();
    // Uses up a serial that no request was given, so a read still running no longer matches.
    latest_.store(++serial_);
    reads_.Cancel();
}

std::unique_ptr<DibImage> ReadUnlessStopped(const PreviewDecoder::Read& read, const FileItem& file,
    int roomWidth, int roomHeight, const TaskStop& stop, PictureFailure& failure, bool& stopped)
{
    DecodeBudgetScope budget(std::chrono::milliseconds(0), stop.flag());
    std::unique_ptr<DibImage> picture = read(file, roomWidth, roomHeight, &failure);
    // Looked at after the read, as the stop may come midway: `stopped` can be true even when a
    // picture is returned.
    stopped = budget.exhausted() || stop.requested();
    return picture;
}

void PreviewDecoder::read(
    const FileItem& file, int roomWidth, int roomHeight, std::uint64_t serial, const TaskStop& stop)
{
    PictureFailure failure;
    bool stopped = false;
    std::unique_ptr<DibImage> picture
        = ReadUnlessStopped(read_, file, roomWidth, roomHeight, stop, failure, stopped);
    // A stopped read is cut short: its picture is never shown.
    if (!stopped && serial == latest_.load())
        done_(serial, std::move(picture), failure);
}

} // namespace quarn
