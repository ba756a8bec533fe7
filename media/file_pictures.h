// Pictures, thumbnails and colour values of catalogued files: the media side of FileItem. The
// catalogue sits below the picture code, so these are free functions over a FileItem rather than
// members of it; they call down into the file (its stream, its record, its StoredThumbnail part)
// and nothing calls back up. A thumbnail is made here (thumbnail_maker.h) and handed down to the
// file to be stored (FileItem::storeThumbnail); showing a stored thumbnail in a cell is
// display_thumbnail.h's.
//
//   readFilePicture        the file's picture, read through its FileItemStream, so the same
//                          readers serve disk files, files stored inside the volume and
//                          enciphered (protected) files
//   keepThumbnail          records a decoded picture's size and depth, makes and stores its
//                          thumbnail
//   getImage               decodes with the thumbnail hints, then keepThumbnail
//   getThumbnail           the stored thumbnail (made first when missing), or one made in
//                          memory for a file without record
//   refreshStaleThumbnail  remakes the stored thumbnail when the disk file changed
//   colourValues, setColourValues  the file's own colour adjustment (property 17)
//
// Threads: as FileItem, one thread at a time per handle; record changes take the volume lock,
// reads of stored data the file lock. The item must stay alive during each call.
#pragma once

#include "media/colour/colour_adjust.h"
#include "media/readers/picture_failure.h"

#include <memory>
#include <optional>
#include <string>

namespace quarn {

class DibImage;
class FileItem;
class Thumbnail;

// The file's picture at the given depth (24 for display); null when it cannot be read, and
// then, when failure is given, why: kMissing (its file is gone or cannot be opened), kTooLarge
// (with the size the picture claims), kUnreadable (damaged), kNoReader, kStopped. The viewer
// and the preview put the reason into words with describePictureFailure.
std::unique_ptr<DibImage> readFilePicture(FileItem& item, int depth, PictureFailure* failure = nullptr);

// The words a picture window shows in place of the file's picture that was not read, given what
// its reader said: the file's name (when given) on the first line, then why in a sentence. A
// picture the catalogue knows to be too large is told so (JudgePictureFailure); where the reader
// could only say it could not read it, the file's own bytes tell why, as they do for the import
// and the file's cell (judgePicture, unreadPictureSentence: empty, not a picture of its type, a
// picture of a kind no reader here takes named by its kind, damaged). Empty when the reader said
// nothing failed.
std::string UnreadPictureText(FileItem& item, const PictureFailure& readerSaid, const std::string& fileName);

// Decodes the file's picture for a width x height thumbnail, stores its real size (decoded
// size times the decoder's reduction) and depth in the record, makes the thumbnail (16 bits,
// proportions kept), stores it with the record (enciphered with the file's key when it has
// one) and asks the volume for a periodic flush (count 10). 1 on success; 0 with a reason in
// error (optional) otherwise. A file without record gets its cached size and no thumbnail.
// made (optional) receives the thumbnail as stored (empty when none was), so a caller that shows
// it need not read it back.
int getImage(FileItem& item, int width, int height, std::string* error = nullptr, Thumbnail* made = nullptr);

// The picture (decoded for a width x height thumbnail) of the file: its real size (decoded size
// times the decoder's reduction) and depth go into the record, and for a catalogued file its
// thumbnail is made (16 bits, proportions kept) and stored with the record. made (optional)
// receives the thumbnail. False when the file has no record or the thumbnail could not be made
// or stored. Neither the picture state nor a flush is touched: the caller knows its verdict.
bool keepThumbnail(FileItem& item, const DibImage& picture, int width, int height, Thumbnail* made = nullptr);

// Stores a thumbnail with the file's record; false without a record or when it could not be
// stored.
bool storeThumbnail(FileItem& item, const Thumbnail& thumbnail);

// The file's thumbnail in out (owned bits): for a catalogued file the stored one, made at
// width x height first when it has none; for a file without record one made in memory. False
// when there is none.
bool getThumbnail(FileItem& item, int width, int height, Thumbnail& out);

// When the file on disk exists, is readable and its modification time differs from the
// record's, and a thumbnail is stored: the thumbnail is made anew at the volume's thumbnail
// size and the record takes the file's time. True when it was refreshed.
bool refreshStaleThumbnail(FileItem& item);

// The file's colour adjustment; none when the file has no property 17, is not in an open
// volume, or the record it names is missing.
std::optional<AdjustValues> colourValues(const FileItem& item);
// Overwrites the file's adjustment record, or adds a new record and points property 17 at it.
// 1 when a record was added, 0 otherwise (also without a volume).
int setColourValues(FileItem& item, const AdjustValues& values);

} // namespace quarn
