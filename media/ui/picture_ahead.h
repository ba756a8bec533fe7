// PictureAhead: decodes the picture a slide show will show next on a worker thread, so a step
// finds it ready instead of decoding it then. One picture is held at a time: a new request
// replaces the old one.
//
// Ownership: the owner (the slide-show player) holds it; the destructor stops the worker and
// joins it. The files asked for must stay valid until taken or replaced (their volume stays
// open: the owner clears the request before the volume closes). Threads: Request, Take and
// Clear on one thread (the user-interface thread); the decode runs on the worker.
#pragma once

#include "catalogue/file_item.h"
#include "media/picture_failure.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quarn {

class DibImage;

class PictureAhead {
public:
    PictureAhead();
    ~PictureAhead();
    PictureAhead(const PictureAhead&) = delete;
    PictureAhead& operator=(const PictureAhead&) = delete;

    // Starts decoding the file's picture, known by key (its path); a request for the key being
    // held or decoded already does nothing.
    void Request(const FileItem& file, const std::string& key);
    // The picture of key once decoded (waiting for a decode of it that is under way), with its
    // failure; false when key was not asked for.
    bool Take(const std::string& key, std::unique_ptr<DibImage>& picture, PictureFailure& failure);
    // Forgets the request; a decode under way is waited for and dropped, so the file is not read
    // after this returns.
    void Clear();
    // The number of pictures taken ready (for the program's tests).
    int taken() const { return taken_; }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool stop_ = false;
    bool busy_ = false; // a decode of key_ is under way
    bool ready_ = false; // picture_ holds key_'s result
    bool wanted_ = false; // key_ waits for the worker
    std::string key_;
    FileItem file_;
    std::unique_ptr<DibImage> picture_;
    PictureFailure failure_;
    int taken_ = 0;
    std::thread worker_;
};

} // namespace quarn
