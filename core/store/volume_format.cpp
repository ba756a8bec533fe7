/*
 * Converts a volume between its stored bytes and objects in memory: a fixed header, blocks of
 * fixed size, and chains of blocks joined by links. checkVolumeFile judges a file and reads its
 * header, whose slots hold the offsets from which BlockChain::read can follow a chain; flush later
 * writes changed blocks back and appends new ones. The functions share the file's position and
 * cipher: readBlock and writeBlock work wherever the last Seek left off, so their callers seek
 * first. createVolume lays out a new file from one ordered table, and newVolumeFirstBlock
 * recomputes the same offsets from that table.
 */
#include "core/store/volume_format.h"

#include "core/debug_printf.h"
#include "core/little_endian.h"
#include "core/store/record_pages.h"
#include "core/store/volume_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace quarn {

namespace {

// Header field offsets.
constexpr uint32_t kVersionMajorAt = 0;
constexpr uint32_t kVersionMinorAt = 4;
constexpr uint32_t kPasswordAt = VolumeHeader::kPasswordAt;
constexpr uint32_t kReserved89At = 89;
constexpr uint32_t kKeyRecordAt = 92;
constexpr uint32_t kFirstBlockAt = 156;
constexpr uint32_t kReserved252At = 252;
constexpr uint32_t kFreeDataAt = 412;
constexpr uint32_t kFreeReleaseAt = 432;
constexpr uint32_t kChangedAt = 436;
constexpr uint32_t kReserved437At = 437;
constexpr uint32_t kAccessValueAt = 438;
constexpr uint32_t kSecurityOptionAt = 440;
constexpr uint32_t kMagicAt = 472;
// These tie the end of one array field to the start of the next, for example 92 + 4 * 16 = 156, so
// a changed count stops the build instead of silently making two fields overlap.
static_assert(kPasswordAt + VolumeHeader::kPasswordBytes == kReserved89At);
static_assert(kKeyRecordAt + 4 * VolumeHeader::kKeySlots == kFirstBlockAt);
static_assert(kFirstBlockAt + 4 * VolumeHeader::kFirstBlockSlots == kReserved252At);
static_assert(kReserved252At + 160 == kFreeDataAt);
static_assert(kFreeDataAt + 4 * VolumeHeader::kDataClasses == kFreeReleaseAt);
static_assert(kSecurityOptionAt + 4 * VolumeHeader::kSecurityOptions == kMagicAt);
static_assert(kMagicAt + 4 == VolumeHeader::kSize);

constexpr uint32_t kNewSecurityOptions[VolumeHeader::kSecurityOptions] = { 1, 3, 1, 0, 0, 0, 1, 0 };

// Directory geometry: entries and the width of the per-page room field.
struct DirectoryShape {
    int entries;
    // The room fields form a second array behind all the offsets, so a directory body is entries *
    // (4 + fieldBytes) bytes: 200 * 5 = 1000 for a narrow one, 500 * 6 = 3000 for a text one.
    // blockBodyBytes has to agree with this.
    uint32_t fieldBytes;
};

DirectoryShape directoryShape(BlockKind kind)
{
    switch (kind) {
    case BlockKind::NarrowDirectory:
        return { 200, 1 };
    case BlockKind::SmallDirectory:
        return { 100, 1 };
    case BlockKind::WideDirectory:
        return { 500, 1 };
    case BlockKind::TextDirectory:
        return { 500, 2 };
    // With no entries, the range checks of the directory accessors refuse any index, so calling
    // them on another kind of block reads and writes nothing.
    default:
        return { 0, 0 };
    }
}

} // namespace

// Sizes are part of the file format: changing one moves the links of that kind and breaks the
// reading of existing files. The record blocks add up as map plus records, for example 32 + 256 *
// 60 = 15392 for aliases and 4 + 16 + 100 * 132 = 13220 for file records.
uint32_t blockBodyBytes(BlockKind kind)
{
    switch (kind) {
    case BlockKind::Page:
        return kPageBodyBytes;
    case BlockKind::NarrowDirectory:
        return 1000;
    case BlockKind::SmallDirectory:
        return 500;
    case BlockKind::WideDirectory:
        return 2500;
    case BlockKind::TextDirectory:
        return 3000;
    case BlockKind::CategoryBlock:
        return 16416;
    case BlockKind::AliasBlock:
        return 15392;
    case BlockKind::FiftyEntryBlock:
        return 1012;
    case BlockKind::FileRecordBlock:
        return 13220;
    case BlockKind::KeyedDataBlock:
        return 1016;
    }
    return 0;
}

namespace {

// A category block's body: a 32-byte free map, then 256 records of 64 bytes (category_table.h).
constexpr uint32_t kCategoryRecordsAt = 32;
constexpr uint32_t kCategoryRecordBytes = 64;
constexpr uint32_t kNewCategoryRecords = 256;

} // namespace

// The caller's buffer must hold blockBodyBytes(kind) bytes. All of it is zeroed first, so the
// cases below only set the fields whose new value is not zero.
void initBlockBody(BlockKind kind, uint8_t* body)
{
    const uint32_t n = blockBodyBytes(kind);
    std::memset(body, 0, n);
    switch (kind) {
    case BlockKind::TextDirectory:
        // The counts start behind 500 offsets of 4 bytes, at byte 2000. Each entry gets the room
        // of an empty text page, including the entries that have no page yet.
        for (int i = 0; i < 500; ++i)
            putU16(body + 2000 + 2 * i, static_cast<uint16_t>(TextPage::kHeapBytes));
        break;
    case BlockKind::FiftyEntryBlock:
        // Three words, then 50 entries of (0, -1, -1, -1, -1).
        for (int e = 0; e < 50; ++e)
            for (int w = 1; w < 5; ++w)
                putI32(body + 12 + 20 * e + 4 * w, -1);
        break;
    case BlockKind::CategoryBlock:
        // An empty free map, then 256 free records: id -1, parent -1, link -1, flags 0, no name
        // (so a block of zeros, which has none of them, tells that it lost its categories).
        for (uint32_t r = 0; r < kNewCategoryRecords; ++r) {
            // The last record, r = 255, starts at 32 + 64 * 255 = 16352 and ends at 16416, exactly
            // the end of the body.
            uint8_t* record = body + kCategoryRecordsAt + kCategoryRecordBytes * r;
            putI16(record, -1);
            putI16(record + 2, -1);
            putI32(record + 4, -1);
        }
        break;
    default:
        // Directories: no pages, all room flags 0. Alias and file-record blocks: an empty free
        // map (and count 0), so no record slot is in use. Pages are filled by their table's
        // layout.
        break;
    }
}

bool blockFitsInFile(const VolumeFile& file, uint32_t offset, uint32_t bytes)
{
    // The sum is made in 64 bits because it can pass the 32-bit range: offset 0xFFFFFF00 plus 2048
    // would wrap to 1792 and seem to lie inside the file. A block that ends exactly at the end of
    // the file fits.
    return offset >= VolumeHeader::kSize && static_cast<uint64_t>(offset) + bytes <= file.size();
}

// ---------------------------------------------------------------------------------------------
// Header

VolumeHeader::VolumeHeader()
{
    // keyRecord and securityOption have no initializers in the class, so without this constructor
    // body they would hold indeterminate values.
    for (int32_t& k : keyRecord)
        k = -1;
    std::copy(std::begin(kNewSecurityOptions), std::end(kNewSecurityOptions), securityOption);
}

uint32_t VolumeHeader::firstBlock(uint32_t slot) const
{
    // Slots are named by their header offset and lie 4 bytes apart, so 158 is refused although it
    // is in range. Valid ones map to an index: 156 gives 0 and 248 gives (248 - 156) / 4 = 23.
    if (slot < kFileRecordSlot || slot > kKeyDirectorySlot || slot % 4 != 0)
        return 0;
    return firstBlocks[(slot - kFileRecordSlot) / 4];
}

void VolumeHeader::setFirstBlock(uint32_t slot, uint32_t offset)
{
    // A wrong slot is ignored without any sign to the caller, and the header is then not marked
    // changed. The offset itself is not checked.
    if (slot < kFileRecordSlot || slot > kKeyDirectorySlot || slot % 4 != 0)
        return;
    firstBlocks[(slot - kFileRecordSlot) / 4] = offset;
    markChanged();
}

void VolumeHeader::encode(uint8_t out[kSize]) const
{
    std::memset(out, 0, kSize);
    putU32(out + kVersionMajorAt, versionMajor);
    putU32(out + kVersionMinorAt, versionMinor);
    std::memcpy(out + kPasswordAt, password, kPasswordBytes);
    // The reserved bytes are carried through from decode, so rewriting a header keeps whatever the
    // file had in them.
    std::memcpy(out + kReserved89At, reserved89, sizeof reserved89);
    for (int i = 0; i < kKeySlots; ++i)
        putI32(out + kKeyRecordAt + 4 * i, keyRecord[i]);
    for (int i = 0; i < kFirstBlockSlots; ++i)
        putU32(out + kFirstBlockAt + 4 * i, firstBlocks[i]);
    std::memcpy(out + kReserved252At, reserved252, sizeof reserved252);
    for (int i = 0; i < kDataClasses; ++i)
        putU32(out + kFreeDataAt + 4 * i, freeData[i]);
    putU32(out + kFreeReleaseAt, freeRelease);
    out[kChangedAt] = changed;
    out[kReserved437At] = reserved437;
    putI16(out + kAccessValueAt, accessValue);
    for (int i = 0; i < kSecurityOptions; ++i)
        putU32(out + kSecurityOptionAt + 4 * i, securityOption[i]);
    putU32(out + kMagicAt, magic);
}

// Takes the bytes as they are: magic and version are for the caller to judge. The damage report,
// the full flag and the pointers held only in memory are left alone.
void VolumeHeader::decode(const uint8_t in[kSize])
{
    versionMajor = getU32(in + kVersionMajorAt);
    versionMinor = getU32(in + kVersionMinorAt);
    std::memcpy(password, in + kPasswordAt, kPasswordBytes);
    std::memcpy(reserved89, in + kReserved89At, sizeof reserved89);
    for (int i = 0; i < kKeySlots; ++i)
        keyRecord[i] = getI32(in + kKeyRecordAt + 4 * i);
    for (int i = 0; i < kFirstBlockSlots; ++i)
        firstBlocks[i] = getU32(in + kFirstBlockAt + 4 * i);
    std::memcpy(reserved252, in + kReserved252At, sizeof reserved252);
    for (int i = 0; i < kDataClasses; ++i)
        freeData[i] = getU32(in + kFreeDataAt + 4 * i);
    freeRelease = getU32(in + kFreeReleaseAt);
    changed = 0; // its stored value means nothing
    reserved437 = in[kReserved437At];
    accessValue = getI16(in + kAccessValueAt);
    for (int i = 0; i < kSecurityOptions; ++i)
        securityOption[i] = getU32(in + kSecurityOptionAt + 4 * i);
    magic = getU32(in + kMagicAt);
}

namespace {

// Damage reports are rare; one lock serves every header.
std::mutex& damageLock()
{
    // A static inside a function is initialized once, on first use, even when several threads
    // arrive together. Keeping the mutex out of VolumeHeader also lets headers be assigned, which
    // a std::mutex member would prevent.
    static std::mutex lock;
    return lock;
}

} // namespace

void VolumeHeader::reportDamage(const std::string& what)
{
    {
        std::lock_guard<std::mutex> guard(damageLock());
        if (damageCount_++ == 0) {
            damage_ = what;
            DebugPrintf("Error, volume damaged: %s\n", what.c_str());
        }
    }
    if (damageListener_)
        damageListener_(damageContext_, what);
}

bool VolumeHeader::damaged() const
{
    std::lock_guard<std::mutex> guard(damageLock());
    return damageCount_ > 0;
}

std::string VolumeHeader::damage() const
{
    // The returned string is copied while the lock is held, so a report made meanwhile cannot
    // change it halfway.
    std::lock_guard<std::mutex> guard(damageLock());
    return damage_;
}

void VolumeHeader::clearDamage()
{
    std::lock_guard<std::mutex> guard(damageLock());
    damage_.clear();
    // With the count back at 0 the next report is again a first one, and so is kept and traced.
    damageCount_ = 0;
}

void VolumeHeader::reportFull()
{
    // exchange returns the old value, so when several threads report at once only the one that
    // turned the flag from false to true prints. After clearFull the next report prints again.
    if (!full_.value.exchange(true, std::memory_order_acq_rel))
        DebugPrintf("Error, volume full\n");
}

bool readHeader(VolumeFile& file, VolumeHeader& header)
{
    uint8_t image[VolumeHeader::kSize];
    CipherScope plain(file, nullptr);
    file.Seek(0);
    // On a short read the caller's header stays untouched, because decode only runs on a whole
    // image.
    if (file.read(image, VolumeHeader::kSize) != VolumeHeader::kSize)
        return false;
    header.decode(image);
    return true;
}

uint32_t writeHeader(VolumeFile& file, VolumeHeader& header)
{
    uint8_t image[VolumeHeader::kSize];
    // Cleared before encoding so that the stored byte is 0 as well. If the write falls short the
    // mark is set again below, and the header still counts as unsaved.
    header.changed = 0;
    header.encode(image);
    CipherScope plain(file, nullptr);
    file.Seek(0);
    const uint32_t written = file.write(image, VolumeHeader::kSize);
    if (written != VolumeHeader::kSize)
        header.markChanged();
    return written;
}

// The checks run from cheap to costly, and the header is read only once the size is plausible. The
// caller's header is filled for Ok and UnknownVersion; every other verdict leaves it as it was.
VolumeCheck checkVolumeFile(VolumeFile& file, VolumeHeader& header)
{
    if (!file.isOpen()) {
        DebugPrintf("Error, not a VOLUME file\n");
        return VolumeCheck::NotVolume;
    }
    const uint32_t size = file.size();
    if (size == 0)
        return VolumeCheck::Empty;
    if (size > VolumeFile::kSizeLimit) {
        DebugPrintf("Error, volume file too large\n");
        return VolumeCheck::TooLarge;
    }
    if (size < kMinVolumeSize) {
        DebugPrintf("Error, not a VOLUME file\n");
        return VolumeCheck::NotVolume;
    }
    // Read into a local first, so that a file with the wrong magic cannot overwrite the caller's
    // header.
    VolumeHeader read;
    if (!readHeader(file, read) || read.magic != kVolumeMagic) {
        DebugPrintf("Error, not a valid file\n");
        return VolumeCheck::NotValid;
    }
    // This replaces the whole object, not only the stored fields: the damage report, full flag,
    // listener and structure places become those of the fresh local, that is, empty. The owner has
    // to set its listener and places again afterwards.
    header = read;
    if (read.versionMajor != kVolumeVersionMajor || read.versionMinor != kVolumeVersionMinor) {
        DebugPrintf("Error, volume of version %u.%u, not %u.%u\n", read.versionMajor, read.versionMinor,
            kVolumeVersionMajor, kVolumeVersionMinor);
        return VolumeCheck::UnknownVersion;
    }
    return VolumeCheck::Ok;
}

// Also covers verdicts that checkVolumeFile does not return itself, such as Locked and Emptied.
// The result is a string literal, empty for an unlisted value, so it is never null and must not be
// freed.
const char* volumeCheckText(VolumeCheck check)
{
    switch (check) {
    case VolumeCheck::Ok:
        return "valid volume";
    case VolumeCheck::Empty:
        return "empty file";
    case VolumeCheck::NotVolume:
        return "not a volume file";
    case VolumeCheck::NotValid:
        return "not a valid volume file";
    case VolumeCheck::TooLarge:
        return "volume file too large";
    case VolumeCheck::CannotOpen:
        return "cannot be opened";
    case VolumeCheck::Locked:
        return "in use by another program or window";
    case VolumeCheck::Emptied:
        return "empty file where a volume was expected";
    case VolumeCheck::UnknownVersion:
        return "a volume of a version this program does not know";
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// Blocks

ChainBlock::ChainBlock(BlockKind kind, const Blowfish* blockCipher)
    : cipher(blockCipher)
    , kind_(kind)
    , body_(blockBodyBytes(kind))
{
    // A block about to be read gets new contents too; readBlock then overwrites them.
    initBlockBody(kind, body_.data());
}

// Success shows only in the count: it must equal blockBytes(kind), for example 2500 + 8 = 2508 for
// a wide directory. After a short read the body may be partly overwritten, so the block should not
// be used.
uint32_t readBlock(VolumeFile& file, ChainBlock& block)
{
    uint32_t got = file.read(block.body(), block.bodyBytes());
    if (got != block.bodyBytes())
        return got;
    uint32_t links[2] = { block.backLink, block.forwardLink };
    const uint32_t linkBytes = file.readWords(links, 2);
    // The links are taken over only as a pair, so a short read does not leave one new link beside
    // an old one.
    if (linkBytes == 8) {
        block.backLink = links[0];
        block.forwardLink = links[1];
    }
    return got + linkBytes;
}

uint32_t writeBlock(VolumeFile& file, const ChainBlock& block)
{
    const uint32_t written = file.write(block.body(), block.bodyBytes());
    // The links are not written after a short body, since they would land at the wrong place.
    if (written != block.bodyBytes())
        return written;
    const uint32_t links[2] = { block.backLink, block.forwardLink };
    return written + file.writeWords(links, 2);
}

int directoryEntries(BlockKind kind)
{
    // A result above 0 also serves as the test for a directory kind; createVolume relies on it.
    return directoryShape(kind).entries;
}

uint32_t directoryEntry(const ChainBlock& dir, int i)
{
    const DirectoryShape shape = directoryShape(dir.kind());
    if (i < 0 || i >= shape.entries)
        return 0;
    return getU32(dir.body() + 4 * i);
}

int setDirectoryEntry(ChainBlock& dir, int i, uint32_t offset)
{
    const DirectoryShape shape = directoryShape(dir.kind());
    if (i < 0 || i >= shape.entries)
        return -1;
    putU32(dir.body() + 4 * i, offset);
    dir.changed = true;
    return 0;
}

uint32_t directoryRoom(const ChainBlock& dir, int i)
{
    const DirectoryShape shape = directoryShape(dir.kind());
    if (i < 0 || i >= shape.entries)
        return 0;
    // Skips the offsets, then i fields: entry 3 lies at 4 * 500 + 2 * 3 = 2006 in a text directory
    // and at 4 * 200 + 3 = 803 in a narrow one.
    const uint8_t* field = dir.body() + 4 * shape.entries + shape.fieldBytes * static_cast<uint32_t>(i);
    return shape.fieldBytes == 2 ? getU16(field) : field[0];
}

void setDirectoryRoom(ChainBlock& dir, int i, uint32_t value)
{
    const DirectoryShape shape = directoryShape(dir.kind());
    if (i < 0 || i >= shape.entries)
        return;
    uint8_t* field = dir.body() + 4 * shape.entries + shape.fieldBytes * static_cast<uint32_t>(i);
    // Clamped because a plain cast would keep only the low bits: 256 would become 0 in a one-byte
    // field, which means that the page has a free record, and 70000 would become 4464 in a
    // two-byte count.
    if (shape.fieldBytes == 2)
        putU16(field, static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF)));
    else
        field[0] = static_cast<uint8_t>(std::min<uint32_t>(value, 0xFF));
    dir.changed = true;
}

// ---------------------------------------------------------------------------------------------
// Chains

BlockChain::BlockChain(BlockKind kind, const Blowfish* cipher)
    : kind_(kind)
    , cipher_(cipher)
{ }

void BlockChain::startNew()
{
    blocks_.clear();
    damaged_ = false;
    auto block = std::make_unique<ChainBlock>(kind_, cipher_);
    // Offset 0 together with the changed mark makes the next flush append this block to the file.
    block->changed = true;
    blocks_.push_back(std::move(block));
}

BlockChain::ReadStatus BlockChain::read(VolumeFile& file, uint32_t first)
{
    blocks_.clear();
    damaged_ = false;
    ReadStatus status = ReadStatus::Ok;
    if (first == 0)
        status = ReadStatus::NoFirstBlock;
    const uint32_t bytes = blockBytes(kind_);
    // A cap on the chain's length, for example 89108 / 2508 + 1 = 36 wide directories in a new
    // volume. The set of seen offsets catches exact repeats only; links to different but
    // overlapping places are distinct offsets, and this cap ends such a chain.
    const uint64_t maxBlocks = file.size() / bytes + 1;
    std::unordered_set<uint32_t> seen;
    // The failures below leave the loop by break, not by return, so that this cipher is put back
    // on each of those paths.
    const Blowfish* saved = file.cipher();
    file.setCipher(cipher_);
    uint32_t link = first;
    // The first block must therefore have back link 0; each later one must name the offset of the
    // block before it.
    uint32_t previous = 0;
    while (status == ReadStatus::Ok && link != 0) {
        if (!blockFitsInFile(file, link, bytes)) {
            status = ReadStatus::BadLink;
            break;
        }
        if (!seen.insert(link).second) {
            status = ReadStatus::Loop;
            break;
        }
        if (seen.size() > maxBlocks) {
            status = ReadStatus::TooLong;
            break;
        }
        auto block = std::make_unique<ChainBlock>(kind_, cipher_);
        file.Seek(link);
        if (readBlock(file, *block) != bytes) {
            status = ReadStatus::ShortRead;
            break;
        }
        // Checked before the block joins the chain, so a block that belongs elsewhere is dropped
        // and the chain ends at its predecessor. That predecessor keeps its forward link until
        // mend clears it.
        if (block->backLink != previous) {
            status = ReadStatus::BackLinkMismatch;
            break;
        }
        block->offset = link;
        previous = link;
        // Must be taken before the move below, which leaves block null.
        link = block->forwardLink;
        blocks_.push_back(std::move(block));
    }
    file.setCipher(saved);
    // A first offset of 0 counts as damage too: the chain is then empty, append refuses it and
    // mend returns false.
    damaged_ = status != ReadStatus::Ok;
    return status;
}

ChainBlock* BlockChain::append()
{
    // The last block's forward link may still lead to data that is not part of this chain, so mend
    // has to cut it first.
    if (damaged_)
        return nullptr;
    auto block = std::make_unique<ChainBlock>(kind_, cipher_);
    block->changed = true;
    blocks_.push_back(std::move(block));
    // The vector owns the blocks through pointers, so this address stays valid when later appends
    // make the vector grow. It ends when read or startNew clears the chain.
    return blocks_.back().get();
}

bool BlockChain::mend()
{
    for (auto& block : blocks_)
        block->changed = true;
    // With no block there is nothing to end the chain at, so damaged_ keeps its value and append
    // goes on refusing.
    if (blocks_.empty())
        return false;
    blocks_.back()->forwardLink = 0;
    damaged_ = false;
    return true;
}

void BlockChain::setCipher(const Blowfish* cipher)
{
    // Used for blocks made later by append or read; the loop below covers those already in memory.
    // Nothing reaches the file until flush.
    cipher_ = cipher;
    for (auto& block : blocks_) {
        block->cipher = cipher;
        block->changed = true;
    }
}

bool BlockChain::flush(VolumeFile& file)
{
    const Blowfish* saved = file.cipher();
    bool ok = true;
    // Chain order matters: a new block needs its predecessor's offset for its back link, and in
    // this order the predecessor has already been written. The first failure ends the loop.
    for (size_t i = 0; i < blocks_.size() && ok; ++i) {
        ChainBlock& block = *blocks_[i];
        if (!block.changed)
            continue;
        file.setCipher(block.cipher);
        if (block.offset != 0) {
            file.Seek(block.offset);
            ok = writeBlock(file, block) == blockBytes(kind_);
        } else {
            // A new block goes at the end of the file, linked from the block before it.
            ChainBlock* before = i > 0 ? blocks_[i - 1].get() : nullptr;
            // The predecessor was skipped as unchanged but has no place in the file, so there is
            // no offset to link from. Failing here avoids storing a back link of 0 in the middle
            // of a chain.
            if (before && before->offset == 0) {
                ok = false;
                break;
            }
            // Seek returns the position reached, which becomes the new block's offset.
            const uint32_t at = file.Seek(VolumeFile::kSeekEnd);
            block.backLink = before ? before->offset : 0;
            block.forwardLink = 0;
            ok = writeBlock(file, block) == blockBytes(kind_);
            if (ok) {
                // Set only after the whole block was written, so a failed block keeps offset 0 and
                // is again treated as new by the next flush.
                block.offset = at;
                if (before) {
                    before->forwardLink = at;
                    // The forward link is the second word after the body: for a text directory at
                    // 40000 it lies at 40000 + 3000 + 4 = 43004. Only these 4 bytes are rewritten,
                    // and only after the new block is on disk, so a failed block write leaves the
                    // old link in place.
                    file.Seek(before->offset + before->bodyBytes() + 4);
                    ok = file.writeWords(&before->forwardLink, 1) == 4;
                }
            }
        }
        if (ok)
            block.changed = false;
    }
    file.setCipher(saved);
    return ok;
}

const char* chainStatusText(BlockChain::ReadStatus status)
{
    switch (status) {
    case BlockChain::ReadStatus::Ok:
        return "ok";
    case BlockChain::ReadStatus::NoFirstBlock:
        return "no first block";
    case BlockChain::ReadStatus::BadLink:
        return "a link points outside the file";
    case BlockChain::ReadStatus::Loop:
        return "the links loop";
    case BlockChain::ReadStatus::BackLinkMismatch:
        return "a back link does not match its chain";
    case BlockChain::ReadStatus::ShortRead:
        return "a block could not be read";
    case BlockChain::ReadStatus::TooLong:
        return "more blocks than the file holds";
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// A new volume

namespace {

// One row of the creation table. A row has a layout, or textPage set, or neither; in the last case
// the block is a directory or keeps the contents from initBlockBody. A directory row must directly
// follow its page's row, because createVolume enters the page written last.
struct FirstBlock {
    uint32_t slot;
    BlockKind kind;
    const SlottedLayout* layout; // for slotted pages
    bool textPage;
};

} // namespace

namespace {

using H = VolumeHeader;
// The first blocks of a new volume, in the order they are written after the header.
const FirstBlock kNewVolumeOrder[] = {
    { H::kKeyPageSlot, BlockKind::Page, &kKeyPageLayout, false },
    { H::kKeyDirectorySlot, BlockKind::NarrowDirectory, nullptr, false },
    { H::kEntryPageSlot, BlockKind::Page, &kEntryPageLayout, false },
    { H::kEntryDirectorySlot, BlockKind::WideDirectory, nullptr, false },
    { H::kCollectionPageSlot, BlockKind::Page, &kCollectionPageLayout, false },
    { H::kCollectionDirectorySlot, BlockKind::SmallDirectory, nullptr, false },
    { H::kDataPageSlot, BlockKind::Page, &kDataPageLayout, false },
    { H::kDataDirectorySlot, BlockKind::WideDirectory, nullptr, false },
    { H::kText1PageSlot, BlockKind::Page, nullptr, true },
    { H::kText1DirectorySlot, BlockKind::TextDirectory, nullptr, false },
    { H::kText2PageSlot, BlockKind::Page, nullptr, true },
    { H::kText2DirectorySlot, BlockKind::TextDirectory, nullptr, false },
    { H::kText3PageSlot, BlockKind::Page, nullptr, true },
    { H::kText3DirectorySlot, BlockKind::TextDirectory, nullptr, false },
    { H::kText4PageSlot, BlockKind::Page, nullptr, true },
    { H::kText4DirectorySlot, BlockKind::TextDirectory, nullptr, false },
    { H::kText5PageSlot, BlockKind::Page, nullptr, true },
    { H::kText5DirectorySlot, BlockKind::TextDirectory, nullptr, false },
    { H::kAdjustmentPageSlot, BlockKind::Page, &kAdjustmentPageLayout, false },
    { H::kAdjustmentDirectorySlot, BlockKind::SmallDirectory, nullptr, false },
    { H::kCategorySlot, BlockKind::CategoryBlock, nullptr, false },
    { H::kAliasSlot, BlockKind::AliasBlock, nullptr, false },
    { H::kFiftyEntrySlot, BlockKind::FiftyEntryBlock, nullptr, false },
    { H::kFileRecordSlot, BlockKind::FileRecordBlock, nullptr, false },
};

} // namespace

uint32_t newVolumeFirstBlock(uint32_t slot)
{
    // Adds up the sizes of the rows before the wanted one: the key page lies at 476, its directory
    // at 476 + 2048 = 2524 and the entry page at 2524 + 1008 = 3532. Reordering the table would
    // make these answers wrong for volumes already created.
    uint32_t at = VolumeHeader::kSize;
    for (const FirstBlock& b : kNewVolumeOrder) {
        if (b.slot == slot)
            return at;
        at += blockBytes(b.kind);
    }
    return 0;
}

bool fiftyEntryBlockIsNew(const ChainBlock& block)
{
    if (block.kind() != BlockKind::FiftyEntryBlock)
        return false;
    // Must be as long as blockBodyBytes gives for this kind, since initBlockBody fills that many
    // bytes. The links lie outside the body and are not compared.
    uint8_t fresh[1012];
    initBlockBody(BlockKind::FiftyEntryBlock, fresh);
    return std::memcmp(fresh, block.body(), sizeof fresh) == 0;
}

// The file must be empty: blocks go to its end, and newVolumeFirstBlock holds only if they start
// right after the header. A failure returns at once and leaves what was written so far in the
// file.
bool createVolume(VolumeFile& file, VolumeHeader& header)
{

    CipherScope plain(file, nullptr);
    header = VolumeHeader();
    // This first write holds the header's place, so that the first block lands at 476 and not at
    // 0. The slots are still 0 in it.
    if (writeHeader(file, header) != VolumeHeader::kSize)
        return false;
    uint32_t lastPage = 0;
    for (const FirstBlock& b : kNewVolumeOrder) {
        ChainBlock block(b.kind, nullptr);
        if (b.layout) {
            // Holds the encoded new record that SlottedPage::init is given for the page, so a
            // table's encoded record must fit in 32 bytes.
            uint8_t record[32];
            // The final else stands for the collection layout, the only one left in the table. A
            // row with another layout needs its own branch, or its page would be filled with
            // collection records.
            if (b.layout == &kEntryPageLayout)
                FileEntry::newValue().encode(record);
            else if (b.layout == &kDataPageLayout)
                DataRecord::newValue().encode(record);
            else if (b.layout == &kKeyPageLayout)
                KeyRecord::newValue().encode(record);
            else if (b.layout == &kAdjustmentPageLayout)
                AdjustmentRecord::newValue().encode(record);
            else
                PictureCollection::newValue().encode(record);
            SlottedPage::init(block.body(), *b.layout, record);
        } else if (b.textPage) {
            TextPage::init(block.body());
        } else if (directoryEntries(b.kind) > 0) {
            // The room field keeps its new value, which suits a fresh page: flag 0 for a free
            // record, or the full heap size for text.
            setDirectoryEntry(block, 0, lastPage); // entry 0 is the page written just before
        }
        const uint32_t at = file.Seek(VolumeFile::kSeekEnd);
        if (writeBlock(file, block) != blockBytes(b.kind))
            return false;
        header.setFirstBlock(b.slot, at);
        if (b.kind == BlockKind::Page)
            lastPage = at;
    }
    // The second write stores the slots filled in by the loop and clears the changed mark that
    // setFirstBlock left.
    return writeHeader(file, header) == VolumeHeader::kSize;
}

} // namespace quarn
