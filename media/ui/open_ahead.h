// OpenAhead: reads the picture a double click is about to show while the user is still clicking.
// The first click of a double click on a photo in a folder asks for it (Request), for the room of
// the window the double click shows it in; the second click takes it (Take), waiting for the read
// if it is still under way, instead of starting the read then. A click that no second click
// follows lets it go (Drop): the read under way is told to stop (its task's stop flag, which
// DecodeBudget polls) and its picture is never kept.
//
// One picture at a time: a new request replaces the old one. A picture is taken only for the
// key and the room it was read for; any other asks the caller to read it itself.
//
// Ownership: the caller owns it; it holds its reads through a task group on the shared workers
// (TaskWorkers::Shared()), and the destructor stops a read under way and waits for it to end.
// Only files outside any volume (a path on disk) may be asked for: a read may still run after the
// caller has moved on. Threads: made, used (Request, Take, Drop, pending) and destroyed on the
// user-interface thread only (checked: UiThreadOnly); the read runs on a worker and reaches only
// the state under the lock.
#pragma once

#include "catalogue/file_item.h"
#include "core/threads/task_workers.h"
#include "core/threads/thread_annotations.h"
#include "media/readers/picture_failure.h"
#include "platform/qt/ui_thread.h"

#include <functional>
#include <memory>
#include <string>

namespace quarn {

class DibImage;

class OpenAhead {
public:
    // Reads the file's picture for a room of that size (ReadDisplayPicture by default).
    using Read = std::function<std::unique_ptr<DibImage>(
        const FileItem& file, int roomWidth, int roomHeight, PictureFailure* failure)>;

    explicit OpenAhead(Read read = nullptr);
    ~OpenAhead();
    OpenAhead(const OpenAhead&) = delete;
    OpenAhead& operator=(const OpenAhead&) = delete;

    // Starts reading the file's picture, known by key (its path), for the room; a request for the
    // key and room asked already does nothing. An empty key or a room below one pixel asks for
    // nothing (and lets the earlier request go).
    void Request(const FileItem& file, const std::string& key, int roomWidth, int roomHeight);
    // The picture of key read for that room, waiting for its read if under way; false (picture
    // untouched) when it was not asked for, or its read was stopped. The request is used up.
    [[nodiscard]] bool Take(const std::string& key, int roomWidth, int roomHeight,
        std::unique_ptr<DibImage>& picture, PictureFailure& failure);
    // Lets the request go without waiting: a read under way is told to stop.
    void Drop();
    // Whether a request is held (asked and neither taken nor dropped).
    bool pending() const;

private:
    // On a worker: reads the file and keeps the picture if key is still the one wanted.
    void read(
        const FileItem& file, const std::string& key, int roomWidth, int roomHeight, const TaskStop& stop);

    UiThreadOnly ui_thread_;
    Read read_;
    mutable Mutex mutex_;
    std::string key_ GUARDED_BY(mutex_); // the picture wanted ("" none)
    int roomWidth_ GUARDED_BY(mutex_) = 0;
    int roomHeight_ GUARDED_BY(mutex_) = 0;
    bool ready_ GUARDED_BY(mutex_) = false; // picture_ holds key_'s result
    std::unique_ptr<DibImage> picture_ GUARDED_BY(mutex_);
    PictureFailure failure_ GUARDED_BY(mutex_);
    TaskGroup reads_; // last: its end stops and waits for the reads, before the state they fill goes
};

} // namespace quarn
