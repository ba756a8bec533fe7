// The thumbnail the "Adding files" dialog shows of the file just added, made on the adding
// thread and handed to the dialog as a value.
//
// Threads: MakeAddedThumbnail on any thread (it reads the file's data under the volume's file
// lock); the value is copied freely.
#pragma once

#include "catalogue/add_problem.h"

#include <cstdint>
#include <vector>

namespace quarn {

class FileItem;

// 16 bits per pixel (5-5-5), rows bottom-up, each padded to 4 bytes.
struct AddedThumbnail {
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    std::vector<uint8_t> bits;
    uint64_t serial = 0; // counts the thumbnails made; 0: none yet

    bool empty() const { return bits.empty(); }
};

// Makes the thumbnail of a catalogued file within side x side, keeping its proportions; false
// (out empty) for a file without a picture or a side below 1. With verdict, a picture file that
// could not be read whole is judged there (judgePicture: empty, not a picture, damaged ...;
// kNone for a picture read whole and for a file of another kind).
[[nodiscard]] bool MakeAddedThumbnail(
    const FileItem& item, int side, AddedThumbnail& out, AddProblem* verdict = nullptr);

} // namespace quarn
