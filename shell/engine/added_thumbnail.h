// The thumbnail the "Adding files" dialog shows of the file just added, made on one of the add's
// thumbnail workers together with the thumbnail stored with the file, and handed to the dialog
// as a value.
//
// Threads: StoreAddedThumbnail on any thread, for different files at once (it takes the volume's
// locks where it needs them); the value is copied freely. A room belongs to the thread that made
// it (checked: OwnerThread).
#pragma once

#include "catalogue/add_problem.h"
#include "catalogue/foreign_picture.h"
#include "platform/owner_thread.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quarn {

class DecodeRoomScope;
class FileItem;

// What a thread that makes one thumbnail after another keeps from one to the next, so that
// the memory a large picture needs is made (its pages faulted in) once for the run rather than
// once per file: the room the bytes of a file kept inside the volume are taken into, and the
// picture readers' working room (DecodeRoomScope, which is its thread's). Made, used and ended
// on one thread (a use or the end on another stops the program); what it holds is freed when it
// ends.
class AddedThumbnailRoom {
public:
    AddedThumbnailRoom();
    ~AddedThumbnailRoom();
    AddedThumbnailRoom(const AddedThumbnailRoom&) = delete;
    AddedThumbnailRoom& operator=(const AddedThumbnailRoom&) = delete;

    std::vector<uint8_t>& bytes()
    {
        owner_.AssertOn();
        return bytes_;
    }

private:
    OwnerThread owner_;
    std::vector<uint8_t> bytes_ GUARDED_BY(owner_);
    std::unique_ptr<DecodeRoomScope> decode_ GUARDED_BY(owner_);
};

// 16 bits per pixel (5-5-5), rows bottom-up, each padded to 4 bytes.
struct AddedThumbnail {
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    std::vector<uint8_t> bits;
    uint64_t serial = 0; // counts the thumbnails made; 0: none yet

    bool empty() const { return bits.empty(); }
};

// Both thumbnails of a file just added, from one decode of its picture: the thumbnail stored
// with the file at the volume's thumbnail size (the one the list's cells show, so the picture is
// not decoded again when its page comes up), with the picture's size and depth kept in the
// record, and, when side is 1 or more, the dialog's within side x side in out. A picture file
// keeps in its record why it could not be read whole (kNone when it could), and that is also
// the verdict. A file whose picture could not be read, or whose type is no picture, sound or
// movie, is looked at for a picture of a kind no reader here takes (WebP, HEIC, AVIF): its kind
// goes to foreign (kNone otherwise), and a picture file of that kind is marked with its kind
// (judgePicture). False (out empty) when the file has no picture. The volume is not flushed: the add
// flushes at its end. Several threads may make the thumbnails of different files at once.
// room, when given, is the calling thread's AddedThumbnailRoom.
[[nodiscard]] bool StoreAddedThumbnail(FileItem& item, int side, AddedThumbnail& out,
    AddProblem* verdict = nullptr, ForeignPicture* foreign = nullptr, AddedThumbnailRoom* room = nullptr);

} // namespace quarn
