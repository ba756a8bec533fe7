// StreamThunk: plain functions that hand a DataStream to the picture libraries and to the
// players' source. Each calls one stream operation on the stream passed to it. Two argument
// orders exist because the libraries call back differently: libjpeg's managers and libpng's
// read callback pass (buffer, count, stream); libtiff and the players' source pass
// (stream, ...). A null stream reads, writes and moves nothing.
// They run on whatever thread drives the library; the stream's own rules apply.
#pragma once

#include <cstdint>

namespace quarn {

class DataStream;

struct StreamThunk {
    static std::int64_t Read(void* buffer, std::int64_t count, DataStream* stream);
    static std::int64_t ReadProc(DataStream* stream, void* buffer, std::int64_t count);
    static std::int64_t Write(const void* buffer, std::int64_t count, DataStream* stream);
    static std::int64_t WriteProc(DataStream* stream, const void* buffer, std::int64_t count);
    // Origin 0: to offset; 1: from the current position; 2: from the end. Answers what the
    // stream's seek answers (the new position, or -1); any other origin answers -1 and does
    // not move.
    static std::int64_t Seek(std::int64_t offset, int origin, DataStream* stream);
    static std::int64_t SeekProc(DataStream* stream, std::int64_t offset, int origin);
    // Closes the stream and answers 1 whatever the stream's close answers.
    static int CloseProc(DataStream* stream);
    static std::int64_t SizeProc(DataStream* stream);
    static void Lock(DataStream* stream);
    static void Unlock(DataStream* stream);
};

} // namespace quarn
