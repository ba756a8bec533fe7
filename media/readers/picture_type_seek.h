// Finding a picture's first byte behind a foreign header: some files carry JPEG or GIF data
// behind a wrapper of their own (a mail or download header, a resource fork). The JPEG and
// GIF readers call seekToPictureType right after opening their stream. Headers are recognised
// by the catalogue's sniffer (MediaType::SniffHeader); unlike the catalogue's type detection,
// which walks a file from its start and gives up at binary data, this search starts where the
// stream stands and looks past any bytes. Stateless: any thread may call, each with its own
// stream.
#pragma once

namespace quarn {

class DataStream;

// Moves the stream to the first position, at most 10000 tries from the current one, at
// which the header sniffer recognises the given media type (MediaType::kJpeg, kGif ...).
// True when found; otherwise the stream is left where it was.
bool seekToPictureType(int type, DataStream* stream);

} // namespace quarn
