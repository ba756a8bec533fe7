/*
 * Turns a file or a text in memory into views of lines, and gathers output before it goes to a
 * stdio stream. lines() calls fill() until it has something to show, and consume() then moves
 * begin_ on; the unread bytes lie between begin_ and end_. readPiece() and readLine() use that
 * pair alone, so they work on any LineInput. Writers need a last flush(), since no destructor here
 * writes what is still gathered.
 */
#include "news/block_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

// --- LineInput ----------------------------------------------------------------------------

bool LineInput::readPiece(std::string_view* piece, size_t max)
{
    const std::string_view chunk = lines();
    if (chunk.empty() || max == 0)
        return false;
    const size_t look = std::min(chunk.size(), max);
    const void* nl = std::memchr(chunk.data(), '\n', look);
    const size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - chunk.data()) + 1 : look;
    *piece = chunk.substr(0, n);
    consume(n);
    return true;
}

bool LineInput::readLine(std::string_view* line, size_t max)
{
    std::string_view chunk = lines();
    if (chunk.empty())
        return false;
    const void* nl = std::memchr(chunk.data(), '\n', chunk.size());
    if (nl || chunk.size() <= max) {
        // The line (or the end of the input) is in the buffer.
        const size_t length
            = nl ? static_cast<size_t>(static_cast<const char*>(nl) - chunk.data()) : chunk.size();
        std::string_view kept = chunk.substr(0, std::min(length, max));
        if (!kept.empty() && kept.back() == '\r')
            kept.remove_suffix(1);
        *line = kept;
        // The whole line is passed over, not just the part kept: with max 3, "abcdef\r\n" gives
        // "abc" and consumes 8 bytes.
        consume(nl ? length + 1 : length);
        return true;
    }
    // A line longer than the buffer: keep its start, pass over the rest.
    kept_.assign(chunk.data(), std::min(chunk.size(), max));
    // The start was copied to kept_ because the next lines() may overwrite the buffer under a
    // view.
    consume(chunk.size());
    for (;;) {
        chunk = lines();
        if (chunk.empty())
            break;
        nl = std::memchr(chunk.data(), '\n', chunk.size());
        if (nl) {
            consume(static_cast<size_t>(static_cast<const char*>(nl) - chunk.data()) + 1);
            break;
        }
        consume(chunk.size());
    }
    if (!kept_.empty() && kept_.back() == '\r')
        kept_.pop_back();
    *line = kept_;
    return true;
}

bool LineInput::readLine(std::string* line, size_t max)
{
    std::string_view view;
    if (!readLine(&view, max))
        return false;
    line->assign(view.data(), view.size());
    return true;
}

// --- BlockReader --------------------------------------------------------------------------

BlockReader::~BlockReader()
{
    close();
}

bool BlockReader::open(const std::string& path)
{
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    // A small file gets a small buffer.
    struct stat st;
    size_t wanted = kBlockBytes;
    // The extra byte leaves the buffer short of full once the whole file is in, so a further read
    // can report the end: a 5000-byte file gets 5001 bytes. A full buffer without a line feed
    // would count as a giant line.
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
        wanted = std::clamp<size_t>(static_cast<size_t>(st.st_size) + 1, kMinBlockBytes, kBlockBytes);
    if (!buffer_ || capacity_ < wanted) {
        buffer_.reset(new char[wanted]);
        capacity_ = wanted;
    }
    data_ = buffer_.get();
    return true;
}

void BlockReader::openText(std::string_view text)
{
    close();
    text_ = true;
    data_ = text.data();
    begin_ = 0;
    end_ = text.size();
    eof_ = true;
}

// The buffer is kept for the next open(), but error_ is cleared, so failed() has to be asked
// before closing.
void BlockReader::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    text_ = false;
    data_ = nullptr;
    begin_ = end_ = 0;
    eof_ = false;
    error_ = false;
}

bool BlockReader::fill()
{
    if (fd_ < 0)
        eof_ = true;
    if (eof_)
        return false;
    char* buffer = buffer_.get();
    // Sliding the unread bytes to the front makes room to complete a line cut by the buffer's end.
    if (begin_ > 0) {
        std::memmove(buffer, buffer + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_)
        return false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer + end_, capacity_ - end_);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error_ = true;
        // A read error ends the input too: lines() still hands out what is buffered, then stays
        // empty.
        eof_ = true;
        return false;
    }
}

std::string_view BlockReader::lines()
{
    for (;;) {
        const size_t have = end_ - begin_;
        if (have > 0) {
            const char* start = data_ + begin_;
            // Of "ab\ncd" only "ab\n" is shown; "cd" waits for more data or the end.
            const void* last = memrchr(start, '\n', have);
            if (last)
                return std::string_view(
                    start, static_cast<size_t>(static_cast<const char*>(last) - start) + 1);
            if (eof_ || (begin_ == 0 && end_ == capacity_))
                return std::string_view(start, have); // the end of the input, or a giant line
        } else if (eof_) {
            return {};
        }
        fill(); // more data, the end of the input, or a full buffer: each ends the next round
    }
}

void BlockReader::consume(size_t n)
{
    // Clamped so that begin_ cannot pass end_, which would wrap the unsigned length in lines().
    begin_ += std::min(n, end_ - begin_);
}

// --- BlockWriter --------------------------------------------------------------------------

BlockWriter::BlockWriter(std::FILE* stream)
    : stream_(stream)
    , buffer_(new uint8_t[kFirstBlockBytes])
{ }

void BlockWriter::makeRoom(size_t n)
{
    if (capacity_ < kBlockBytes) {
        // More is coming: the full block.
        std::unique_ptr<uint8_t[]> larger(new uint8_t[kBlockBytes]);
        std::memcpy(larger.get(), buffer_.get(), used_);
        buffer_ = std::move(larger);
        capacity_ = kBlockBytes;
        if (used_ + n <= capacity_)
            return;
    }
    flush();
}

void BlockWriter::put(const void* bytes, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        // Half a block keeps within the limit of room(). With 60000 bytes gathered, a step of
        // 524288 grows the buffer to 1048576 and writes nothing yet.
        const size_t step = std::min(n, kBlockBytes / 2);
        uint8_t* at = room(step);
        std::memcpy(at, p, step);
        commit(step);
        p += step;
        n -= step;
    }
}

bool BlockWriter::flush()
{
    if (used_ > 0) {
        if (!stream_ || std::fwrite(buffer_.get(), 1, used_, stream_) != used_)
            failed_ = true;
        total_ += used_;
        // Emptied even after a failed write, so makeRoom() still gets its space; failed_ stays set
        // and later flushes return false.
        used_ = 0;
    }
    return !failed_;
}

} // namespace quarn
