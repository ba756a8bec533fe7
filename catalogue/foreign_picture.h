// Pictures of kinds the program has no reader for, told from their first bytes: WebP (a RIFF
// file of form "WEBP") and the HEIF family in an ISO media file ("ftyp" box): HEIC (HEVC
// pictures), AVIF (AV1 pictures) and other HEIF pictures. The catalogue keeps such files as
// data files under the type their name gives; the import summary and the file player use this
// to tell the user what the file is and that it is not read, instead of calling it damaged.
//
// Stateless; any thread (one stream per call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn {

class DataStream;

enum class ForeignPicture { kNone, kWebP, kHeic, kAvif, kHeif };

// "WebP", "HEIC", "AVIF", "HEIF"; "" for kNone.
const char* foreignPictureName(ForeignPicture kind);

// The kind the first bytes of a file show; kNone for anything else (a short or empty file too).
ForeignPicture foreignPictureOfBytes(const std::uint8_t* bytes, std::size_t count);

// The same for the data of a stream: opened for reading, its first bytes read, closed again.
// kNone when it cannot be opened.
ForeignPicture foreignPictureOfStream(DataStream& stream);

// What the user is told of such a file: "a WebP picture, a kind Quarn does not read" ("an AVIF
// picture, ..."); "" for kNone.
std::string foreignPictureWords(ForeignPicture kind);

// The sentence a window shows of such a file: "The file is a WebP picture, a kind Quarn does not
// read."; "" for kNone.
std::string foreignPictureSentence(ForeignPicture kind);

} // namespace quarn
