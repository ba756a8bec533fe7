// The colour adjustment a catalogued file carries: an adjustment property of the file (kind 17)
// naming a record of the volume's adjustment table that holds its AdjustValues. Pictures of a
// file are shown through it, together with the global colour settings.
//
// Threads: any thread that may use the file; each call takes the volume lock.
#pragma once

#include "media/colour/colour_adjust.h"

namespace quarn {

class DibImage;
class FileItem;

// The file's values; false (out unchanged) when it has none or is not catalogued.
[[nodiscard]] bool FileColourValues(const FileItem& file, AdjustValues& out);
// Stores the values with the file (its record is written with the volume); false when the file
// is not catalogued or the volume has no room.
[[nodiscard]] bool SetFileColourValues(FileItem& file, const AdjustValues& values);
// Whether a picture of the file is shown other than as read: the file has values, or a global
// colour setting is switched on.
bool FileNeedsColourAdjust(const FileItem& file);
// Runs a picture of the file through its adjustment (keeping a copy of the pixels as read, for a
// later change of the values). True when the picture was changed.
bool AdjustFilePicture(const FileItem& file, DibImage& picture);

} // namespace quarn
