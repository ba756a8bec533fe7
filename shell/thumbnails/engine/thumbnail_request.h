// What the thumbnail list hands to the thumbnail engine: a ThumbnailRequest for the page of cells
// it shows, with one ThumbnailJob per item, and what comes back: one FinishedCell per drawn job,
// delivered through the list's CellInbox while the engine posts TNM_ITEMDONE (wParam: the job's
// item index, lParam: the request id) to the list window. The engine's thread messages (TNM_QUEUE
// and the others) and the two it posts back are named in shell/engine/shell_messages.h.
//
// The engine knows drawn cells and the look they are drawn in only as CellImage and PaintStyle:
// the painter (a user-interface module) makes both, so the engine stays free of any toolkit.
//
// Ownership: a request belongs to the list until it is posted with TNM_QUEUE and to the engine
// from then on (the engine frees it when it is replaced, cancelled or at exit). Finished cells
// belong to the inbox until the list takes them; whatever the list never takes is freed with
// the inbox, which the list and every request it made share.
// Threads: a request is a plain value with no lock of its own: the list fills it, then hands it over
// with TNM_QUEUE, and from then on only the engine uses it, under the engine's lock. The inbox may
// be used from any thread.
#pragma once

#include "catalogue/file_item.h"
#include "core/threads/thread_annotations.h"
#include "platform/message_target.h"
#include "shell/engine/shell_messages.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

// A drawn cell; what it holds is the painter's business.
class CellImage {
public:
    virtual ~CellImage() = default;
};

// The frozen look (colours, style, pictures) a request's cells are drawn in, made by the painter
// on the user-interface thread when the request is built (ThumbPainter::snapshot, which asserts
// that thread) and never changed afterwards.
class PaintStyle {
public:
    virtual ~PaintStyle() = default;
};

// How a job's thumbnail is had: as the cell always has it (the stored one, or one made in memory
// for a file outside the volume), made afresh from the file's picture without storing it, or made
// afresh and stored with the catalogued file (replacing the stored one) before the cell is drawn.
enum class ThumbnailRemake { kNone, kFresh, kStore };

struct ThumbnailJob {
    int index = -1; // the item's index in the list's whole item list
    std::uint64_t entryKey = 0; // the list's key of the item's entry
    int typeId = 0; // media type id
    FileItem file; // a copy of the catalogued file; empty for a file outside the volume
    std::string path; // a file outside the volume; empty for a catalogued file
    bool taken = false; // a worker took it
    // kStore needs a catalogued file: for a folder file (path set) file is its catalogued item.
    ThumbnailRemake remake = ThumbnailRemake::kNone;
};

// One drawn job on its way to the list.
struct FinishedCell {
    std::int32_t requestId = 0;
    int index = -1;
    std::uint64_t entryKey = 0;
    std::unique_ptr<CellImage> image; // none when the painter could not draw
};

// Finished cells waiting for the user-interface thread. It may also stand in for the list window:
// posts to it go on to the window it is attached to, and are refused (false) once the window has
// detached itself, so a request that outlives its list never reaches a window that is gone.
class CellInbox : public MessageTarget {
public:
    void put(FinishedCell cell);
    // Takes the oldest cell; false when there is none.
    [[nodiscard]] bool take(FinishedCell& out);
    size_t size() const;

    // The window that posts go on to; null detaches it (the owner does so before the window goes).
    void attach(MessageTarget* window);
    bool post(std::uint32_t id, WParam wParam, LParam lParam) override;
    // Sends are posted; the answer is 0.
    LParam send(std::uint32_t id, WParam wParam, LParam lParam) override;

private:
    mutable Mutex mutex_;
    std::deque<FinishedCell> cells_ GUARDED_BY(mutex_);
    Mutex windowMutex_;
    MessageTarget* window_ GUARDED_BY(windowMutex_) = nullptr;
};

struct ThumbnailRequest {
    std::vector<std::unique_ptr<ThumbnailJob>> jobs;
    // Receives TNM_ITEMDONE and TNM_ALLDONE; must stay valid while the engine holds the request
    // (the list points it at its inbox, which the request keeps alive).
    MessageTarget* window = nullptr;
    std::shared_ptr<CellInbox> inbox; // where drawn cells go; none: cells are drawn and dropped
    int cursor = -1; // the job to take next; -1 means the first
    int sizeX = 0; // thumbnail size in pixels
    int sizeY = 0; // not used for drawing
    int border = 0; // cell border in pixels
    int border2 = 0; // not used for drawing
    std::int32_t requestId = 0;
    std::shared_ptr<const PaintStyle> style;

    int count() const { return static_cast<int>(jobs.size()); }
    // Appends a job and answers it.
    ThumbnailJob& addJob(
        int index, std::uint64_t entryKey, int typeId, const FileItem& file, std::string path);
};

} // namespace quarn
