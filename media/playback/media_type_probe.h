// The sound and movie type probe: the media framework's content type finding (GStreamer's
// typefind over the first bytes of a file) turned into the type a player offers and the
// catalogue's type id. The catalogue asks it, through GraphMediaType (core), when a sound
// or movie is added, so a file's type comes from what it holds rather than only from its
// name: a WAV sound named ".avi" becomes a WAV sound, an MPEG system stream becomes "MPEG1
// Audio/Video". Content with no type id of its own (Ogg, Matroska, text, nothing known)
// answers 0, which leaves the type found by the file's name.
//
// Threads: any thread (the probe reads the file on the caller's thread; it never plays it).
#pragma once

#include "media/playback/media_type_holder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarn {

class DataStream;

// What the content says: the media framework's name for it ("audio/x-wav", "video/x-msvideo",
// ... empty when nothing was recognised), the offered type and the catalogue type id (0 when
// it has none).
struct ContentType {
    std::string name;
    MediaTypeHolder type;
    int typeId = 0;
};

// The content type of bytes (the first bytes of a file; a name's extension helps only
// where the bytes leave a choice).
ContentType ProbeContent(const std::uint8_t* bytes, std::size_t count, const char* extension = nullptr);
// The same for a disk file and for an open stream (read from its start; the stream's
// position afterwards is not defined).
ContentType ProbeFile(const char* path);
ContentType ProbeStream(DataStream& stream);

// The type of a disk file: its type id (0 when none), and the offered type into `type` when
// one was recognised (left as it was otherwise).
int MediaTypeFromFile(const char* path, MediaTypeHolder* type);

// Installs the probe for the catalogue (GraphMediaType::SetProbe). The media framework
// starts with the first file probed; where it cannot start, the probe answers 0 and the
// catalogue keeps the types of the files' names.
bool InstallGraphMediaTypeProbe();

// How many bytes of a file the probe reads.
constexpr std::size_t kProbeBytes = 256 * 1024;

} // namespace quarn
