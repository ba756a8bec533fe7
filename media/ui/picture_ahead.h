// PictureAhead: decodes the picture a slide show will show next on one of the shared task workers,
// so a step finds it ready instead of decoding it then. One picture is held at a time: a new
// request replaces the old one (the old decode is cancelled; one already under way finishes and
// its picture is dropped).
//
// The owner may be told when a picture is ready (SetReadySink), so that a step due while its
// picture is still being decoded can wait for it without blocking its thread in Take.
//
// Ownership: the owner (the slide-show player) holds it; it holds its decodes through a task
// group, and the destructor cancels them and waits for one under way (it reads the file). The
// files asked for must stay valid until taken or replaced (their volume stays open: the owner
// clears the request before the volume closes). Threads: Request, Take, ReadNow, Clear, Decoding,
// SetReadySink and taken on the thread that made it (the user-interface thread; each asserts it,
// see platform/owner_thread.h); the decode runs on a shared worker (TaskWorkers::Shared()), which
// also calls the ready sink.
#pragma once

#include "catalogue/file_item.h"
#include "core/threads/task_workers.h"
#include "core/threads/thread_annotations.h"
#include "media/readers/picture_failure.h"
#include "platform/owner_thread.h"

#include <functional>
#include <memory>
#include <string>

namespace quarn {

class DibImage;

class PictureAhead {
public:
    PictureAhead();
    ~PictureAhead();
    PictureAhead(const PictureAhead&) = delete;
    PictureAhead& operator=(const PictureAhead&) = delete;

    // Starts decoding the file's picture, known by key (its path), for a room of that size (as
    // ReadDisplayPicture reads it: a large JPEG reduced while it still fills the room; no room,
    // width or height below 1: at its own size); a request for the key being held or decoded
    // already does nothing.
    void Request(const FileItem& file, const std::string& key, int roomWidth = -1, int roomHeight = -1);
    // The picture of key once decoded (waiting for a decode of it that is under way), with its
    // failure; false when key was not asked for.
    bool Take(const std::string& key, std::unique_ptr<DibImage>& picture, PictureFailure& failure);
    // Reads the file's picture now by the same read as Request (on a worker: a file out of reach
    // is a failure like any other, never a question to the user), waiting for it; the request
    // held before is dropped. Not counted as taken ahead. False when no worker would read it.
    bool ReadNow(const FileItem& file, const std::string& key, int roomWidth, int roomHeight,
        std::unique_ptr<DibImage>& picture, PictureFailure& failure);
    // Forgets the request; a decode under way is waited for and dropped, so the file is not read
    // after this returns.
    void Clear();
    // Whether the picture asked for is still being decoded (Take would wait for it).
    [[nodiscard]] bool Decoding();
    // Called on the worker each time a picture asked for is ready (decoded or failed), after it is
    // held; it must only post the news to its owner's thread. Set while no decode is under way.
    void SetReadySink(std::function<void()> sink)
    {
        owner_.AssertOn();
        readySink_ = std::move(sink);
    }
    // The number of pictures taken ready (for the program's tests).
    int taken() const
    {
        owner_.AssertOn();
        return taken_;
    }

private:
    // Take, counting the picture as taken ahead or not.
    bool take(const std::string& key, std::unique_ptr<DibImage>& picture, PictureFailure& failure, bool ahead)
        REQUIRES(owner_);
    // On the worker: decodes file and keeps the picture if key is still the one wanted.
    void decode(
        const FileItem& file, const std::string& key, int roomWidth, int roomHeight, const TaskStop& stop);

    Mutex mutex_;
    std::string key_ GUARDED_BY(mutex_); // the picture wanted ("" none)
    bool ready_ GUARDED_BY(mutex_) = false; // picture_ holds key_'s result
    std::unique_ptr<DibImage> picture_ GUARDED_BY(mutex_);
    PictureFailure failure_ GUARDED_BY(mutex_);
    OwnerThread owner_;
    int taken_ GUARDED_BY(owner_) = 0;
    std::function<void()> readySink_; // set before any decode; read by the workers
    TaskGroup decodes_; // last: its end waits for the decodes, before the state they fill goes
};

} // namespace quarn
