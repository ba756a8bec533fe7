// PreviewDecoder: reads the picture a key that moves the selection asked to be shown, on one of
// the shared task workers, so the user-interface thread goes on taking keys and painting while the
// picture is read. Only the newest request counts: a new one replaces the one waiting, and a read
// under way for an older one is told to stop (its task's stop flag, which DecodeBudget polls) and
// its picture dropped. The caller never waits for the worker, not even to drop a request.
//
// The finished picture is handed to the `Done` callback on the worker thread, with the serial its
// request was given; the caller posts it on and keeps it only while that serial is still the one
// Latest() answers (a newer request may have come in between).
//
// Ownership: the caller owns the decoder; it holds its reads through a task group on the shared
// workers (TaskWorkers::Shared()), and the destructor stops a read under way and waits for it to
// end. Only files outside any volume (a path on disk) may be asked for: a read may still run
// after the caller has moved on. Threads: Request and Drop on the thread that made the decoder
// (the user-interface thread; each asserts it, see platform/owner_thread.h), Latest on any thread;
// Read and Done run on a worker.
#pragma once

#include "catalogue/file_item.h"
#include "core/threads/task_workers.h"
#include "media/readers/picture_failure.h"
#include "platform/owner_thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quarn {

class DibImage;

class PreviewDecoder {
public:
    // Reads the file's picture for a room of that size (ReadDisplayPicture by default).
    using Read = std::function<std::unique_ptr<DibImage>(
        const FileItem& file, int roomWidth, int roomHeight, PictureFailure* failure)>;
    using Done = std::function<void(
        std::uint64_t serial, std::unique_ptr<DibImage> picture, PictureFailure failure)>;

    explicit PreviewDecoder(Done done, Read read = nullptr);
    ~PreviewDecoder();
    PreviewDecoder(const PreviewDecoder&) = delete;
    PreviewDecoder& operator=(const PreviewDecoder&) = delete;

    // Asks for the file's picture read for the room; answers the request's serial.
    std::uint64_t Request(const FileItem& file, int roomWidth, int roomHeight);
    // Forgets the request waiting or under way (its picture, if it still comes, is not wanted).
    void Drop();
    // The serial of the newest request; a Drop makes every earlier serial stale too.
    std::uint64_t Latest() const { return latest_.load(); }

private:
    // On a worker: reads the file and hands the picture on unless stopped or outdated.
    void read(
        const FileItem& file, int roomWidth, int roomHeight, std::uint64_t serial, const TaskStop& stop);

    Done done_;
    Read read_;
    OwnerThread owner_;
    std::uint64_t serial_ GUARDED_BY(owner_) = 0;
    std::atomic<std::uint64_t> latest_ { 0 };
    TaskGroup reads_; // last: its end stops and waits for the reads, before what they use goes
};

// A read on a worker, as the preview and the read ahead of a double click make it: the read
// under a decode budget that the task's stop cuts short. `stopped` says it was cut short (its
// picture is then never shown); `failure` says why no picture came. Any thread.
std::unique_ptr<DibImage> ReadUnlessStopped(const PreviewDecoder::Read& read, const FileItem& file,
    int roomWidth, int roomHeight, const TaskStop& stop, PictureFailure& failure, bool& stopped);

} // namespace quarn
