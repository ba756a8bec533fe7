/*
 * Implements the stream over a C FILE, with a null file_ meaning closed. open checks the mode,
 * closes what was open and opens the path; read, write, seek and tell then share the one position
 * the FILE keeps. While closed, size still works through the path.
 */
#include "core/files/file_data_stream.h"

#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace quarn {

namespace {

// Checks an fopen mode text and adds "e" so the descriptor is not inherited by children.
bool makeMode(const char* mode, char (&out)[8])
{
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
        return false;
    size_t n = 0;
    out[n++] = mode[0];
    for (const char* p = mode + 1; *p != '\0'; ++p) {
        // At most three characters may follow the first, so with "e" and the terminator out needs
        // at most 6 of its 8 bytes; "r+b" becomes "r+be".
        if ((*p != 'b' && *p != '+') || n >= 4)
            return false;
        out[n++] = *p;
    }
    out[n++] = 'e';
    out[n] = '\0';
    return true;
}

} // namespace

FileDataStream::FileDataStream(std::string path)
    : path_(std::move(path))
{ }

FileDataStream::~FileDataStream()
{
    FileDataStream::close();
}

std::int64_t FileDataStream::read(void* buffer, std::int64_t count)
{
    if (file_ == nullptr || buffer == nullptr || count <= 0)
        return 0;
    return static_cast<std::int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

std::int64_t FileDataStream::write(const void* buffer, std::int64_t count)
{
    if (file_ == nullptr || buffer == nullptr || count <= 0)
        return 0;
    return static_cast<std::int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), file_));
}

std::int64_t FileDataStream::seek(std::int64_t position)
{
    if (file_ == nullptr || position < 0)
        return -1;
    if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0)
        return -1;
    return position;
}

std::int64_t FileDataStream::size()
{
    struct stat st { };
    if (file_ != nullptr) {
        // fstat does not count bytes still waiting in the FILE's buffer, so they are flushed
        // first.
        std::fflush(file_);
        if (fstat(fileno(file_), &st) != 0)
            return 0;
    } else if (::stat(path_.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_size);
}

int FileDataStream::close()
{
    if (file_ == nullptr)
        return 0;
    int rc = std::fclose(file_);
    // fclose ends the FILE even when it fails, so the pointer is dropped either way.
    file_ = nullptr;
    return rc == 0 ? 1 : 0;
}

bool FileDataStream::open(const char* mode)
{
    char checked[8];
    // Checked before close, so a refused mode leaves the current file open.
    if (!makeMode(mode, checked))
        return false;
    close();
    file_ = std::fopen(path_.c_str(), checked);
    return file_ != nullptr;
}

bool FileDataStream::open()
{
    return open("rb");
}

std::int64_t FileDataStream::tell()
{
    if (file_ == nullptr)
        return 0;
    off_t pos = ftello(file_);
    return pos < 0 ? 0 : static_cast<std::int64_t>(pos);
}

} // namespace quarn
