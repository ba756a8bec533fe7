#include "core/store/thumbnail_chains.h"

#include "core/little_endian.h"
#include "core/store/data_blocks.h"
#include "core/store/file_record.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/threads/recursive_lock.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

namespace quarn {

namespace {

// Below this many thumbnails the walk is short: the calling thread does it alone.
constexpr size_t kThreadedFrom = 4096;
constexpr unsigned kMostThreads = 8;
constexpr uint32_t kReadAhead = 32 * 1024;

// Link words taken from the disk through a read-ahead of this reader's own.
class DiskWords {
public:
    explicit DiskWords(const VolumeFile& file)
        : file_(file)
        , bytes_(kReadAhead)
    { }

    bool read(uint32_t offset, uint32_t& word)
    {
        if (offset < start_ || offset - start_ + 4 > length_) {
            const int64_t got = file_.readDisk(offset, bytes_.data(), kReadAhead);
            if (got < 4) {
                length_ = 0;
                return false;
            }
            start_ = offset;
            length_ = static_cast<uint32_t>(got);
        }
        word = getU32(bytes_.data() + (offset - start_));
        return true;
    }

private:
    const VolumeFile& file_;
    std::vector<uint8_t> bytes_;
    uint32_t start_ = 0;
    uint32_t length_ = 0;
};

// Marks which of records [from, to) have whole chains, reading their link words through `read`.
void walk(const std::vector<const FileRecord*>& records, size_t from, size_t to, uint32_t fileSize,
    const ChainWordReader& read, std::vector<uint8_t>& whole)
{
    for (size_t i = from; i < to; ++i)
        whole[i]
            = thumbnailChainWhole(records[i]->thumbBlock(), records[i]->thumbSize(), fileSize, read) ? 1 : 0;
}

void walkFromDisk(const VolumeFile& file, const std::vector<const FileRecord*>& records, size_t from,
    size_t to, std::vector<uint8_t>& whole)
{
    DiskWords words(file);
    walk(
        records, from, to, file.size(),
        [&words](uint32_t offset, uint32_t& word) { return words.read(offset, word); }, whole);
}

} // namespace

bool thumbnailChainWhole(uint32_t first, uint32_t size, uint32_t fileSize, const ChainWordReader& readWord)
{
    if (first == 0 || size == 0)
        return true;
    const uint32_t blockBytes = dataBlockBytes(1);
    auto fits = [&](uint32_t at) {
        return at >= VolumeHeader::kSize && static_cast<uint64_t>(at) + blockBytes <= fileSize;
    };
    uint32_t at = first;
    uint32_t firstBack = 0;
    if (!fits(at) || !readWord(at + FileRecord::kThumbBlockData, firstBack) || firstBack != 0)
        return false;
    for (uint32_t done = 0; done < size;) {
        if (at == 0 || !fits(at))
            return false;
        done += std::min(FileRecord::kThumbBlockData, size - done);
        if (done >= size)
            break;
        // The open walks the forward links only (one word a block); a link bent to another place
        // inside the file is found where the thumbnail is read, whose blocks must link back.
        uint32_t next = 0;
        if (!readWord(at + FileRecord::kThumbBlockData + 4, next) || next == at)
            return false;
        at = next;
    }
    return true;
}

std::vector<uint8_t> wholeThumbnailChains(RecursiveLock& volumeLock, RecursiveLock& fileLock,
    VolumeFile& file, const std::vector<const FileRecord*>& records, bool onHelpers)
{
    // The records stay as they are and nothing writes the file while the walk reads it: the
    // caller holds both locks (a caller without them stops the program here, builds with
    // assertions on).
    volumeLock.AssertHeld();
    fileLock.AssertHeld();
    std::vector<uint8_t> whole(records.size(), 1);
    if (records.empty())
        return whole;
    const bool onDisk = file.storedOnDisk();
    if (!onHelpers && onDisk) {
        walkFromDisk(file, records, 0, records.size(), whole);
        return whole;
    }
    if (records.size() < kThreadedFrom || !onDisk) {
        walk(
            records, 0, records.size(), file.size(),
            [&file](uint32_t offset, uint32_t& word) { return file.readWordAt(offset, word); }, whole);
        return whole;
    }
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    const size_t share = (records.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        const size_t from = t * share;
        const size_t to = std::min(records.size(), from + share);
        if (from >= to)
            break;
        try {
            helpers.emplace_back(
                [&file, &records, &whole, from, to] { walkFromDisk(file, records, from, to, whole); });
        } catch (const std::exception&) {
            // No thread to be had: the calling thread walks this share too.
            walkFromDisk(file, records, from, to, whole);
        }
    }
    // The first share is the calling thread's own.
    walkFromDisk(file, records, 0, std::min(records.size(), share), whole);
    for (std::thread& helper : helpers)
        helper.join();
    return whole;
}

} // namespace quarn
