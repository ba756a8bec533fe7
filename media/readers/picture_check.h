// Why a file's picture could not be read whole, in the words an import tells its user: the
// judgement made when a picture file's thumbnail is made, from what its reader said and, for a
// file whose reader found no picture, from the file's own bytes.
//
// Stateless; any thread, each call with its own stream.
#pragma once

#include "catalogue/add_problem.h"
#include "media/readers/picture_failure.h"

namespace quarn {

class DataStream;
class DibImage;

// The verdict on a picture file of the media type, given what its reader answered (the picture,
// null when none was read, and why): kNone for a picture read whole and for types that are not
// pictures; kDamaged for one whose data ended or broke off before its last row. When no picture
// was read: kEmpty for a file of no bytes; kNotAPicture when no header of its type lies where
// its reader looks for one (the header check the JPEG and GIF readers start with, over the
// first 10,000 bytes); kKindNotRead when its type has no reader or its reader does not take
// this kind; kTooLarge for a picture too large to be read; kDamaged otherwise (its reader
// failed past a good header). A file that could not be opened, or a read stopped before its
// end (DecodeBudget), gives kNone: that says nothing about the picture. The stream (closed) is
// opened and read here when its bytes must be looked at, and closed again.
AddProblem judgePicture(DataStream* stream, int type, const DibImage* picture, const PictureFailure& failure);

} // namespace quarn
