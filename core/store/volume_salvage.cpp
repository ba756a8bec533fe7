#include "core/store/volume_salvage.h"

#include "core/store/data_blocks.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/threads/recursive_lock.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace quarn {

namespace {

// The walk reads the file block by block and the repair changes the records meanwhile: every
// entry runs with both of the store's locks held by its caller, who otherwise stops the program
// here (builds with assertions on).
void holdsLocks(RecursiveLock& volumeLock, RecursiveLock& fileLock)
{
    volumeLock.AssertHeld();
    fileLock.AssertHeld();
}

constexpr int kClasses = 5;
// The largest block, whose data area is the most a chain of one block holds.
constexpr uint32_t kLargestBlock = 16384;

uint32_t getU32le(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t getU32be(const uint8_t* p)
{
    return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[1]) << 16
        | static_cast<uint32_t>(p[0]) << 24;
}

// The stretch of the file around the walk, read a piece at a time; words elsewhere are read
// from the file one by one.
class FileWindow {
public:
    explicit FileWindow(VolumeFile& file)
        : file_(file)
    { }

    // The bytes [at, at + n) when they can be read whole (n at most kPiece / 2).
    const uint8_t* bytes(uint32_t at, uint32_t n)
    {
        if (at < base_ || static_cast<uint64_t>(at) + n > static_cast<uint64_t>(base_) + length_) {
            base_ = at;
            buffer_.resize(kPiece);
            length_ = file_.readAt(at, buffer_.data(), kPiece);
        }
        if (static_cast<uint64_t>(at) + n > static_cast<uint64_t>(base_) + length_)
            return nullptr;
        return buffer_.data() + (at - base_);
    }
    bool word(uint32_t at, uint32_t& value)
    {
        if (at >= base_ && static_cast<uint64_t>(at) + 4 <= static_cast<uint64_t>(base_) + length_) {
            value = getU32le(buffer_.data() + (at - base_));
            return true;
        }
        return file_.readWordAt(at, value);
    }

private:
    static constexpr uint32_t kPiece = 1u << 20;
    VolumeFile& file_;
    std::vector<uint8_t> buffer_;
    uint32_t base_ = 0;
    uint32_t length_ = 0;
};

// How many bytes of data hold something before the zeros that end it.
uint32_t withoutTrailingZeros(const std::vector<uint8_t>& data)
{
    size_t n = data.size();
    while (n > 0 && data[n - 1] == 0)
        --n;
    return static_cast<uint32_t>(n);
}

// A JPEG's length: its segments walked from the start of image to the end of image, the
// entropy-coded data of each scan skipped (a marker there is 0xFF followed by neither a stuffed 0
// nor a restart marker). 0 when the data ends before the end of image.
uint32_t jpegLength(const std::vector<uint8_t>& d)
{
    size_t i = 2;
    while (i + 4 <= d.size()) {
        if (d[i] != 0xFF)
            return 0;
        size_t m = i + 1;
        while (m < d.size() && d[m] == 0xFF)
            ++m; // fill bytes
        if (m >= d.size())
            return 0;
        const uint8_t marker = d[m];
        if (marker == 0xD9)
            return static_cast<uint32_t>(m + 1);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            i = m + 1;
            continue;
        }
        if (m + 3 > d.size())
            return 0;
        const size_t length = static_cast<size_t>(d[m + 1]) << 8 | d[m + 2];
        if (length < 2)
            return 0;
        i = m + 1 + length;
        if (marker != 0xDA)
            continue;
        // A scan: its coded bytes run to the next marker.
        while (
            i + 1 < d.size() && !(d[i] == 0xFF && d[i + 1] != 0 && !(d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7)))
            ++i;
    }
    return 0;
}

// A PNG's length: its chunks walked to the one named IEND. 0 when the data ends first.
uint32_t pngLength(const std::vector<uint8_t>& d)
{
    size_t i = 8;
    while (i + 12 <= d.size()) {
        const uint32_t length = getU32be(d.data() + i);
        if (length > d.size())
            return 0;
        const bool end = std::memcmp(d.data() + i + 4, "IEND", 4) == 0;
        i += 12 + static_cast<size_t>(length);
        if (end)
            return i <= d.size() ? static_cast<uint32_t>(i) : 0;
    }
    return 0;
}

} // namespace

uint32_t FoundChain::capacity() const
{
    return static_cast<uint32_t>(blocks.size()) * dataSize(sizeClass);
}

ChainFinder::ChainFinder(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file)
    : volumeLock_(volumeLock)
    , fileLock_(fileLock)
    , file_(file)
{
    holdsLocks(volumeLock_, fileLock_);
}

void ChainFinder::keep(uint32_t from, uint32_t bytes)
{
    holdsLocks(volumeLock_, fileLock_);
    if (bytes > 0)
        kept_.push_back(
            { from, static_cast<uint32_t>(std::min<uint64_t>(uint64_t { from } + bytes, UINT32_MAX)) });
}

std::vector<FoundChain> ChainFinder::find(uint32_t start, uint32_t end,
    const std::function<bool(uint64_t done, uint64_t total)>& progress, bool& stopped)
{
    holdsLocks(volumeLock_, fileLock_);
    stopped = false;
    std::sort(kept_.begin(), kept_.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    // The stretches nothing kept covers.
    std::vector<Range> gaps;
    uint32_t at = start;
    for (const Range& k : kept_) {
        if (k.to <= at)
            continue;
        if (k.from >= end)
            break;
        if (k.from > at)
            gaps.push_back({ at, k.from });
        at = std::max(at, k.to);
    }
    if (at < end)
        gaps.push_back({ at, end });
    uint64_t total = 0;
    for (const Range& g : gaps)
        total += g.to - g.from;

    struct Block {
        uint32_t at;
        int sizeClass;
        uint32_t back;
        uint32_t next;
    };
    std::vector<Block> blocks;
    FileWindow window(file_);
    const uint32_t fileEnd = file_.size();
    auto inFile = [fileEnd](uint32_t offset, uint32_t bytes) {
        return offset >= VolumeHeader::kSize && offset % 4 == 0 && uint64_t { offset } + bytes <= fileEnd;
    };
    // The block of class c at p: its links, and whether they check out with the blocks they name
    // (`strong`) or are both 0 (a chain of one block).
    struct Candidate {
        bool ok = false;
        bool strong = false;
        uint32_t back = 0;
        uint32_t next = 0;
    };
    auto candidate = [&](uint32_t p, int c, uint32_t gapEnd) {
        Candidate k;
        const uint32_t bytes = dataBlockBytes(c);
        const uint32_t d = dataSize(c);
        if (uint64_t { p } + bytes > gapEnd || !window.word(p + d, k.back) || !window.word(p + d + 4, k.next))
            return k;
        if (k.back == 0 && k.next == 0) {
            k.ok = true;
            return k;
        }
        uint32_t word = 0;
        const bool backOk = k.back == 0
            || (k.back != p && inFile(k.back, bytes) && window.word(k.back + d + 4, word) && word == p);
        const bool nextOk = k.next == 0
            || (k.next != p && inFile(k.next, bytes) && window.word(k.next + d, word) && word == p);
        k.ok = k.strong = backOk && nextOk;
        return k;
    };
    // Whether the bytes at p begin a file whose length its own bytes tell, and that length.
    auto lengthAt = [&](uint32_t p, uint32_t gapEnd) -> uint32_t {
        const uint32_t n = std::min<uint32_t>(kLargestBlock, gapEnd - p);
        const uint8_t* bytes = window.bytes(p, n);
        if (bytes == nullptr)
            return 0;
        const std::optional<RecognisedFile> file
            = recogniseStoredBytes(std::vector<uint8_t>(bytes, bytes + n));
        return file && file->exact ? file->length : 0;
    };

    uint64_t done = 0;
    uint64_t told = 0;
    for (const Range& gap : gaps) {
        uint32_t p = gap.from;
        bool lost = false; // looking for the next place where a block checks out
        while (uint64_t { p } + dataBlockBytes(1) <= gap.to) {
            if (progress && done + (p - gap.from) >= told + (4u << 20)) {
                told = done + (p - gap.from);
                if (!progress(told, total)) {
                    stopped = true;
                    return {};
                }
            }
            // The largest block and its links, at hand for every class's look.
            (void)window.bytes(p, std::min<uint32_t>(kLargestBlock, gap.to - p));
            Candidate found[kClasses + 1];
            int strong = 0;
            int weak = 0;
            for (int c = 1; c <= kClasses; ++c) {
                found[c] = candidate(p, c, gap.to);
                if (found[c].strong && strong == 0)
                    strong = c;
                if (found[c].ok && !found[c].strong && weak == 0)
                    weak = c;
            }
            int chosen = strong;
            // Links of a class that name a next block which does not link back (a zero back
            // link, a forward link into the file) end a first block whose chain was cut after it:
            // no larger block of one starts here, whatever zeros lie further on.
            int cut = kClasses + 1;
            for (int c = 1; c < cut && c < kClasses; ++c)
                if (!found[c].ok && found[c].back == 0 && found[c].next != 0
                    && inFile(found[c].next, dataBlockBytes(c)))
                    cut = c;
            if (weak > cut)
                weak = 0;
            if (chosen == 0 && weak != 0) {
                // A chain of one block: of the classes whose links read as two zeros there, the
                // smallest that holds the file the bytes begin, when they tell its length; else
                // the smallest (its data reads the same).
                const uint32_t length = lengthAt(p, gap.to);
                for (int c = weak; c < cut && chosen == 0; ++c)
                    if (found[c].ok && !found[c].strong && (length == 0 || dataSize(c) >= length))
                        chosen = c;
                if (chosen == 0)
                    chosen = weak;
                // Where the walk lost its way, zeros alone prove nothing: only a file's start does.
                if (lost && lengthAt(p, gap.to) == 0)
                    chosen = 0;
            }
            if (chosen == 0) {
                lost = true;
                p += 4;
                continue;
            }
            lost = false;
            blocks.push_back({ p, chosen, found[chosen].back, found[chosen].next });
            p += dataBlockBytes(chosen);
        }
        done += gap.to - gap.from;
    }
    if (progress && !progress(total, total)) {
        stopped = true;
        return {};
    }

    // The blocks put together into whole chains.
    auto blockAt = [&blocks](uint32_t offset) -> const Block* {
        const auto it = std::lower_bound(
            blocks.begin(), blocks.end(), offset, [](const Block& b, uint32_t v) { return b.at < v; });
        return it != blocks.end() && it->at == offset ? &*it : nullptr;
    };
    std::vector<FoundChain> chains;
    std::unordered_set<uint32_t> used;
    for (const Block& b : blocks) {
        if (b.back != 0)
            continue;
        FoundChain chain;
        chain.sizeClass = b.sizeClass;
        const Block* current = &b;
        bool whole = true;
        for (;;) {
            if (!used.insert(current->at).second) {
                whole = false;
                break;
            }
            chain.blocks.push_back(current->at);
            if (current->next == 0)
                break;
            const Block* next = blockAt(current->next);
            if (next == nullptr || next->sizeClass != chain.sizeClass || next->back != current->at) {
                whole = false;
                break;
            }
            current = next;
        }
        if (whole)
            chains.push_back(std::move(chain));
    }
    return chains;
}

std::vector<uint8_t> readFoundChain(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
    const FoundChain& chain, uint32_t limit)
{
    holdsLocks(volumeLock, fileLock);
    const uint32_t d = dataSize(chain.sizeClass);
    std::vector<uint8_t> data;
    data.reserve(std::min(limit, chain.capacity()));
    for (uint32_t block : chain.blocks) {
        if (data.size() >= limit)
            break;
        const uint32_t n = std::min<uint32_t>(d, limit - static_cast<uint32_t>(data.size()));
        const size_t at = data.size();
        data.resize(at + n);
        if (file.readAt(block, data.data() + at, n) != n)
            return {};
    }
    return data;
}

bool chainFitsLength(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
    const FoundChain& chain, uint32_t length, bool tailMustBeZero)
{
    holdsLocks(volumeLock, fileLock);
    const uint32_t d = dataSize(chain.sizeClass);
    if (d == 0 || length == 0 || chain.blocks.size() != (length - 1) / d + 1)
        return false;
    if (!tailMustBeZero)
        return true;
    const uint32_t used = length - static_cast<uint32_t>(chain.blocks.size() - 1) * d;
    if (used == d)
        return true;
    std::vector<uint8_t> tail(d - used);
    if (file.readAt(chain.last() + used, tail.data(), static_cast<uint32_t>(tail.size())) != tail.size())
        return false;
    return std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0; });
}

std::optional<RecognisedFile> recogniseStoredBytes(const std::vector<uint8_t>& data)
{
    const size_t n = data.size();
    const uint8_t* d = data.data();
    auto starts = [&](const char* text, size_t at = 0) {
        const size_t k = std::strlen(text);
        return n >= at + k && std::memcmp(d + at, text, k) == 0;
    };
    const uint32_t trimmed = withoutTrailingZeros(data);
    if (trimmed == 0)
        return std::nullopt;
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
        // Its segments lead to its end; a JPEG whose segments do not is taken only with the
        // mark of a camera's or a program's file (JFIF, Exif) and when its last byte that is not
        // 0 ends its end-of-image marker.
        if (const uint32_t length = jpegLength(data); length != 0)
            return RecognisedFile { "jpg", length, true };
        if ((starts("JFIF", 6) || starts("Exif", 6)) && trimmed >= 2 && d[trimmed - 2] == 0xFF
            && d[trimmed - 1] == 0xD9)
            return RecognisedFile { "jpg", trimmed, false };
        return std::nullopt;
    }
    if (starts("\x89PNG\r\n\x1a\n")) {
        const uint32_t length = pngLength(data);
        return RecognisedFile { "png", length != 0 ? length : trimmed, length != 0 };
    }
    if ((starts("GIF87a") || starts("GIF89a")) && d[trimmed - 1] == 0x3B)
        return RecognisedFile { "gif", trimmed, false };
    if (starts("BM") && n >= 26) {
        // Its header names its length, where its pixels start and its own size.
        const uint32_t length = getU32le(d + 2);
        const uint32_t pixels = getU32le(d + 10);
        const uint32_t header = getU32le(d + 14);
        const bool knownHeader = header == 12 || header == 40 || header == 52 || header == 56 || header == 64
            || header == 108 || header == 124;
        if (knownHeader && getU32le(d + 6) == 0 && length >= 14 + header && length <= n
            && pixels >= 14 + header && pixels <= length)
            return RecognisedFile { "bmp", length, true };
        return std::nullopt;
    }
    if ((starts("II*") && n >= 8 && d[3] == 0) || (starts("MM") && n >= 8 && d[2] == 0 && d[3] == 42)) {
        const uint32_t ifd = starts("II") ? getU32le(d + 4) : getU32be(d + 4);
        if (ifd >= 8 && ifd < trimmed)
            return RecognisedFile { "tif", trimmed, false };
        return std::nullopt;
    }
    if (starts("RIFF") && n >= 12 && (starts("WAVE", 8) || starts("AVI ", 8))) {
        const uint64_t length = uint64_t { getU32le(d + 4) } + 8;
        if (length <= n)
            return RecognisedFile { starts("WAVE", 8) ? "wav" : "avi", static_cast<uint32_t>(length), true };
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace quarn
