// Why a file did not enter the volume, or entered it with a picture that could not be read: the
// reasons an import tells the user, each in a few plain words ("no right to read it", "too
// large", ...). The picture reasons are also kept with the file (FileItem::pictureState), so that
// its cell can show them.
//
// Stateless; any thread.
#pragma once

#include "catalogue/foreign_picture.h"

namespace quarn {

enum class AddProblem : int {
    kNone = 0,
    // The file was not added.
    kNoRightToRead = 1,
    kTooLarge = 2, // also a picture too large to be read
    kNotRegularFile = 3,
    kNotFound = 4,
    kOther = 5, // the detail says why (the volume could not be written, ...)
    kVolumeFull = 6, // a copy would pass the largest size a volume may have
    kDiskFull = 7, // the disk holding the volume has no room
    // The file was added, but its picture could not be read whole.
    kEmpty = 8,
    kNotAPicture = 9,
    kKindNotRead = 10,
    kDamaged = 11,
    // The file's bytes are a picture of a kind no reader here takes, whatever type its name
    // gave it (one code per kind, so a file keeps which it is).
    kWebP = 12,
    kHeic = 13,
    kAvif = 14,
    kHeif = 15,
};

// The reason in words: "no right to read it", "too large", "not a regular file", "not found",
// "could not be added", "the volume is full (a volume may be at most 2 GB)", "the disk is full",
// "empty", "not a picture", "a kind not read", "damaged", "a WebP picture, a kind Quarn does not
// read" (and so for the other kinds, foreignPictureWords); "" for kNone.
const char* addProblemWords(AddProblem problem);

// The few words a cell marks a picture with that could not be read: "Empty", "Not a picture",
// "Kind not read", "Damaged", "Too large", "WebP: not read" ... (any reason kept with a file);
// "" for kNone, kVolumeFull and kDiskFull.
const char* pictureProblemLabel(AddProblem problem);

// The code of a picture of a kind no reader here takes (kNone for ForeignPicture::kNone), and
// back (ForeignPicture::kNone for any other code).
AddProblem foreignPictureProblem(ForeignPicture kind);
ForeignPicture foreignPictureOfProblem(AddProblem problem);

// The reason a failed system call's error number gives: no right to read it (EACCES, EPERM),
// not a regular file (ELOOP: a link that leads nowhere but to itself), not found (ENOENT,
// ENOTDIR), too large (EFBIG, EOVERFLOW), else kOther.
AddProblem addProblemOfError(int error);

// A reason kept with a file whose picture could not be read (a value of 1..15), or kNone for
// any other value.
AddProblem pictureStateProblem(int state);

} // namespace quarn
