// Why a file's picture could not be read whole, in the words an import tells its user: the
// judgement made when a picture file's thumbnail is made, from what its reader said and, for a
// file whose reader found no picture, from the file's own bytes.
//
// Stateless; any thread, each call with its own stream.
#pragma once

#include "catalogue/add_problem.h"
#include "media/readers/picture_failure.h"

#include <string>

namespace quarn {

class DataStream;
class DibImage;

// The verdict on a picture file of the media type, given what its reader answered (the picture,
// null when none was read, and why): kNone for a picture read whole and for types that are not
// pictures; kDamaged for one whose data ended or broke off before its last row. When no picture
// was read, what the file's own bytes are: kEmpty for a file of no bytes; kWebP, kHeic, kAvif or
// kHeif for a picture of a kind no reader here takes (foreignPictureOfStream), whatever type its
// name gave it; kNotAPicture when no header of its type lies where its reader looks for one (the
// header check the JPEG and GIF readers start with, over the first 10,000 bytes); kKindNotRead
// when its type has no reader or its reader does not take this kind; kTooLarge for a picture too
// large to be read; kDamaged otherwise (its reader failed past a good header). A file that could
// not be opened, or a read stopped before its end (DecodeBudget), gives kNone: that says nothing
// about the picture. The stream (closed) is opened and read here when its bytes must be looked
// at, and closed again.
//
// This is the one judgement of what a file's bytes are: the import's summary, the mark of the
// file's cell and the words of a window that opens it all come from it.
AddProblem judgePicture(DataStream* stream, int type, const DibImage* picture, const PictureFailure& failure);

// The sentence a picture window shows in place of a picture that was not read, for the
// verdict judgePicture gave and the reader's failure:
//   kEmpty         "The picture could not be read: the file is empty."
//   kNotAPicture   "The picture could not be read: the file is not a picture of its type."
//   kDamaged       "The picture could not be read: the file is damaged."
//   kWebP ...      "The file is a WebP picture, a kind Quarn does not read." (foreignPictureSentence)
//   anything else  describePictureFailure's sentence for the failure.
std::string unreadPictureSentence(AddProblem verdict, const PictureFailure& failure);

} // namespace quarn
