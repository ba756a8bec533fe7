/*
 * Turns library callbacks into calls on a DataStream and settles what the library gets back when
 * the stream is null or an operation fails. The Proc forms of read, write and seek only reorder
 * their arguments and call the plain forms, so the guards for those operations live in one place.
 * No state is kept here: the position belongs to the stream.
 */
#include "media/readers/stream_thunk.h"

#include "core/files/data_stream.h"

namespace quarn {

std::int64_t StreamThunk::Read(void* buffer, std::int64_t count, DataStream* stream)
{
    if (stream == nullptr || count <= 0)
        return 0;
    std::int64_t n = stream->read(buffer, count);
    // A negative answer becomes 0, so the caller cannot tell a failed read from one that found no
    // bytes.
    return n < 0 ? 0 : n;
}

std::int64_t StreamThunk::ReadProc(DataStream* stream, void* buffer, std::int64_t count)
{
    return Read(buffer, count, stream);
}

std::int64_t StreamThunk::Write(const void* buffer, std::int64_t count, DataStream* stream)
{
    if (stream == nullptr || count <= 0)
        return 0;
    std::int64_t n = stream->write(buffer, count);
    return n < 0 ? 0 : n;
}

std::int64_t StreamThunk::WriteProc(DataStream* stream, const void* buffer, std::int64_t count)
{
    return Write(buffer, count, stream);
}

std::int64_t StreamThunk::Seek(std::int64_t offset, int origin, DataStream* stream)
{
    if (stream == nullptr)
        return -1;
    switch (origin) {
    case 0:
        return stream->seek(offset);
    case 1:
        return stream->seek(stream->tell() + offset);
    case 2:
        // An offset back from the end is negative: with a size of 100, -18 moves to 82.
        return stream->seek(stream->size() + offset);
    default:
        return -1;
    }
}

std::int64_t StreamThunk::SeekProc(DataStream* stream, std::int64_t offset, int origin)
{
    return Seek(offset, origin, stream);
}

int StreamThunk::CloseProc(DataStream* stream)
{
    if (stream != nullptr)
        stream->close();
    return 1;
}

std::int64_t StreamThunk::SizeProc(DataStream* stream)
{
    return stream == nullptr ? 0 : stream->size();
}

void StreamThunk::Lock(DataStream* stream)
{
    if (stream != nullptr)
        stream->lock();
}

void StreamThunk::Unlock(DataStream* stream)
{
    if (stream != nullptr)
        stream->unlock();
}

} // namespace quarn
