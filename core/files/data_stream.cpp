/*
 * Base answers that make a stream without overrides look empty and impossible to open.
 */
#include "core/files/data_stream.h"

namespace quarn {

std::int64_t DataStream::read(void*, std::int64_t)
{
    return 0;
}

std::int64_t DataStream::write(const void*, std::int64_t)
{
    return 0;
}

std::int64_t DataStream::seek(std::int64_t)
{
    return 0;
}

std::int64_t DataStream::size()
{
    return 0;
}

int DataStream::close()
{
    return 0;
}

void DataStream::lock() { }

void DataStream::unlock() { }

DataStream::~DataStream() = default;

bool DataStream::open(const char*)
{
    return false;
}

// Does not forward to open(mode): a stream overriding only that one still answers false here.
bool DataStream::open()
{
    return false;
}

std::int64_t DataStream::tell()
{
    return 0;
}

FileItem* DataStream::item()
{
    return nullptr;
}

} // namespace quarn
