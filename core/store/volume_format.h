// The layout of a ".vol" volume file on disk: the 476-byte header at offset 0, the kinds of
// fixed-size block the rest of the file is made of, chains of blocks linked by back and forward
// links, directory blocks that list the pages of a record table, and the creation of a new file.
//
// All numbers are little-endian. Offsets are unsigned 32-bit byte offsets from the start of the
// file, 0 meaning none (offset 0 always holds the header). Every chained block ends in a back
// link and a forward link that are stored in plain; the body before them is stored through the
// cipher of its structure (none for directories).
//
// Damaged files: chains are read with every link checked (inside the file, past the header,
// never repeated, its back link naming the block before); a chain that fails a check ends at
// the last good block and is marked damaged, and a damaged chain is never extended, so nothing
// is written over data that a bad link happens to point at.
//
// Threads: none of these objects lock or check a lock (they are handed only the file). They move
// the file's position and set its cipher, so their callers in an open store hold its volume
// lock, and the file lock as well in the store's whole-file steps (load, save, rekey, repair).
// Blocks do not own their cipher (it must outlive them).
#pragma once

#include "core/store/block_arena.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class Blowfish;
class StructurePlaces;
class VolumeFile;

constexpr uint32_t kVolumeMagic = 123456789;
// A volume file that is not empty must be at least this long (a new one minus one 50-entry
// block, one page and one text directory).
constexpr uint32_t kMinVolumeSize = 83032;
// Size of a newly created volume.
constexpr uint32_t kNewVolumeSize = 89108;

// Every kind of block of the file format. The page is the unit of the record tables; data
// blocks (five size classes) are handled in core/store/data_blocks.h.
enum class BlockKind : uint8_t {
    Page, // 2040-byte record area, then two words that are not links
    NarrowDirectory, // 200 page offsets, 200 room flags
    SmallDirectory, // 100 page offsets, 100 room flags
    WideDirectory, // 500 page offsets, 500 room flags
    TextDirectory, // 500 page offsets, 500 16-bit free-byte counts
    CategoryBlock, // 256-bit free map, 256 category records of 64 bytes
    AliasBlock, // 256-bit free map, 256 alias records of 60 bytes
    FiftyEntryBlock, // three words, 50 entries of five words
    FileRecordBlock, // count, 128-bit free map, 100 file records of 132 bytes
    KeyedDataBlock, // 1016 data bytes (a class-1 data block read and written whole)
};

// Body bytes of a block kind (the two trailing words follow at body and body + 4).
uint32_t blockBodyBytes(BlockKind kind);
// Bytes on disk: body plus the two trailing words.
inline uint32_t blockBytes(BlockKind kind)
{
    return blockBodyBytes(kind) + 8;
}
// Fills a body with the contents of a new block of the kind.
void initBlockBody(BlockKind kind, uint8_t* body);

// True when a block of `bytes` bytes at `offset` lies wholly inside the file and after the header.
bool blockFitsInFile(const VolumeFile& file, uint32_t offset, uint32_t bytes);

// The 476-byte header (all fields public; whoever changes one calls markChanged()).
// Beside the stored fields it carries the volume's in-memory problem report: the first damage
// found by any reader, allocator or table, and whether the volume has run full.
class VolumeHeader {
public:
    static constexpr uint32_t kSize = 476;

    // Header offsets of the first-block slots.
    enum Slot : uint32_t {
        kFileRecordSlot = 156,
        kCategorySlot = 160,
        kAliasSlot = 164,
        kFiftyEntrySlot = 168,
        kText1PageSlot = 172,
        kText1DirectorySlot = 176,
        kText3PageSlot = 180,
        kText3DirectorySlot = 184,
        kText4PageSlot = 188,
        kText4DirectorySlot = 192,
        kText2PageSlot = 196,
        kText2DirectorySlot = 200,
        kText5PageSlot = 204,
        kText5DirectorySlot = 208,
        kDataPageSlot = 212,
        kDataDirectorySlot = 216,
        kEntryPageSlot = 220,
        kEntryDirectorySlot = 224,
        kCollectionPageSlot = 228,
        kCollectionDirectorySlot = 232,
        kAdjustmentPageSlot = 236,
        kAdjustmentDirectorySlot = 240,
        kKeyPageSlot = 244,
        kKeyDirectorySlot = 248,
    };
    static constexpr int kFirstBlockSlots = 24;
    static constexpr int kKeySlots = 16;
    static constexpr int kPasswordBytes = 81;
    // Where the password field lies in the stored header (the header is the file's first bytes).
    static constexpr uint32_t kPasswordAt = 8;
    static constexpr int kDataClasses = 5;
    static constexpr int kSecurityOptions = 8;

    // A header with the values of a new volume (first-block offsets 0).
    VolumeHeader();

    // The first-block offset stored at a slot's header offset (156, 160 ... 248); 0 for any
    // other offset.
    uint32_t firstBlock(uint32_t slot) const;
    void setFirstBlock(uint32_t slot, uint32_t offset);

    void markChanged() { changed = 1; }

    // Stored image: encode writes every field little-endian at its offset; decode reads them.
    void encode(uint8_t out[kSize]) const;
    void decode(const uint8_t in[kSize]);

    // Problem report. The first damage is traced and its description kept; later ones only
    // count. Never stored. Readers of stored data report from other threads: the report is
    // safe to make and to read from any thread.
    void reportDamage(const std::string& what);
    bool damaged() const;
    std::string damage() const;
    void reportFull();
    bool full() const { return full_.value.load(std::memory_order_acquire); }
    // A save succeeded: the disk has room again.
    void clearFull() { full_.value.store(false, std::memory_order_release); }
    // The damage was mended (repair): the report starts afresh.
    void clearDamage();
    // Told of each damage report (the first and every later one), on the reporting thread,
    // after it is recorded. Not carried over when a header is assigned from another: its owner
    // sets it again after such an assignment.
    using DamageListener = void (*)(void* context, const std::string& what);
    void setDamageListener(DamageListener listener, void* context)
    {
        damageListener_ = listener;
        damageContext_ = context;
    }
    // Where the loaded tables lie (see structure_places.h): the allocator never hands out a free
    // block that meets one of them. None while no tables are loaded. Not owned; not carried over
    // when a header is assigned from another either.
    void setStructurePlaces(StructurePlaces* places) { structurePlaces_ = places; }
    StructurePlaces* structurePlaces() const { return structurePlaces_; }

    uint32_t versionMajor = 1;
    uint32_t versionMinor = 0;
    uint8_t password[kPasswordBytes] {};
    uint8_t reserved89[3] {};
    int32_t keyRecord[kKeySlots];
    uint32_t firstBlocks[kFirstBlockSlots] {}; // index (slot - 156) / 4
    uint8_t reserved252[160] {};
    uint32_t freeData[kDataClasses] {}; // free-list heads of data classes 1 to 5
    uint32_t freeRelease = 0; // head of the list of blocks released by the file-entry table
    uint8_t changed = 0; // memory state; its stored value is not interpreted
    uint8_t reserved437 = 0;
    int16_t accessValue = 0;
    uint32_t securityOption[kSecurityOptions];
    uint32_t magic = kVolumeMagic;

private:
    std::string damage_;
    int damageCount_ = 0;
    // A flag any thread may set and read, copied by its value when a header is assigned.
    struct SharedFlag {
        std::atomic<bool> value { false };
        SharedFlag() = default;
        SharedFlag(const SharedFlag& other)
            : value(other.value.load(std::memory_order_acquire))
        { }
        SharedFlag& operator=(const SharedFlag& other)
        {
            value.store(other.value.load(std::memory_order_acquire), std::memory_order_release);
            return *this;
        }
    };
    // Set by allocators (their callers hold the volume lock, see data_blocks.h), read by whoever
    // tells a failed write, on any thread: hence atomic.
    SharedFlag full_;
    DamageListener damageListener_ = nullptr;
    void* damageContext_ = nullptr;
    StructurePlaces* structurePlaces_ = nullptr;
};

// Reads the header at offset 0 in plain; true only when all 476 bytes were read.
bool readHeader(VolumeFile& file, VolumeHeader& header);
// Writes the header at offset 0 in plain and clears its changed byte when all of it was
// written. Returns the bytes written.
uint32_t writeHeader(VolumeFile& file, VolumeHeader& header);

// Checking an existing file before use.
enum class VolumeCheck {
    Ok, // a readable header with the right magic
    Empty, // size 0: the caller creates a new volume
    NotVolume, // not open, or shorter than kMinVolumeSize
    NotValid, // header unreadable or wrong magic
    TooLarge, // longer than VolumeFile::kSizeLimit
    CannotOpen, // the file cannot be opened (or an unfinished save in it cannot be undone)
    Locked, // another writer has the volume open
    Emptied, // an empty file where a volume was expected: reported, never made a new volume
    UnknownVersion, // a volume header of a version other than 1.0: never read as one, never written
};
// Checks the open file and reads its header. Writes the console trace line for a refusal
// ("Error, not a VOLUME file\n", "Error, not a valid file\n") and returns the verdict; the
// caller decides what to tell the user. Never ends the process. A header of another version than
// 1.0 is left in `header` (for its words) and refused: its layout may mean other things.
constexpr uint32_t kVolumeVersionMajor = 1;
constexpr uint32_t kVolumeVersionMinor = 0;
VolumeCheck checkVolumeFile(VolumeFile& file, VolumeHeader& header);
// A short text for a verdict, for the caller's error message.
const char* volumeCheckText(VolumeCheck check);

// Creates a new volume in an empty file: the header, then every first block at the end of the
// file in creation order (each recorded in its header slot), then the header again. All in
// plain. The file is then kNewVolumeSize bytes long. False when a write failed.
bool createVolume(VolumeFile& file, VolumeHeader& header);

// One block of a chain in memory: its disk image (body and links) with its own file offset
// (0 until first written), a changed flag and the cipher its body is written with.
class ChainBlock {
public:
    // A new block: new contents, links 0, no offset, not changed.
    ChainBlock(BlockKind kind, const Blowfish* cipher);

    BlockKind kind() const { return kind_; }
    uint8_t* body() { return body_.data(); }
    const uint8_t* body() const { return body_.data(); }
    uint32_t bodyBytes() const { return static_cast<uint32_t>(body_.size()); }

    uint32_t backLink = 0;
    uint32_t forwardLink = 0;
    uint32_t offset = 0;
    bool changed = false;
    const Blowfish* cipher = nullptr;

private:
    BlockKind kind_;
    // From the block arena: a large volume holds tens of thousands of these.
    std::vector<uint8_t, BlockAllocator<uint8_t>> body_;
};

// Reads or writes one block at the file's position: body through the file's current cipher,
// links in plain. Return the bytes moved.
uint32_t readBlock(VolumeFile& file, ChainBlock& block);
uint32_t writeBlock(VolumeFile& file, const ChainBlock& block);

// Directory blocks (narrow, small, wide, text): page offsets with a per-page room field.
int directoryEntries(BlockKind kind); // 200, 100, 500, 500; 0 for other kinds
// The page offset of entry i; 0 outside the directory.
uint32_t directoryEntry(const ChainBlock& dir, int i);
// Sets entry i and marks the block changed; -1 (and nothing changed) outside the directory.
int setDirectoryEntry(ChainBlock& dir, int i, uint32_t offset);
// The room field of entry i: a flag (0 while the page has a free record) or, for a text
// directory, the page's free byte count; 0 outside the directory.
uint32_t directoryRoom(const ChainBlock& dir, int i);
// Sets the room field (values above the field's width are clamped) and marks the block changed.
void setDirectoryRoom(ChainBlock& dir, int i, uint32_t value);

// A chain of blocks of one kind, owned in chain order.
class BlockChain {
public:
    enum class ReadStatus {
        Ok,
        NoFirstBlock, // the first offset is 0
        BadLink, // a link outside the file or into the header
        Loop, // a link to a block already in the chain
        BackLinkMismatch, // a block whose back link does not name the block before
        ShortRead, // a block could not be read whole
        TooLong, // more blocks than the file can hold
    };

    BlockChain(BlockKind kind, const Blowfish* cipher);
    BlockChain(BlockChain&&) noexcept = default;
    BlockChain& operator=(BlockChain&&) noexcept = default;

    // Replaces the chain by the one read from the file, starting at `first`. On a bad link the
    // chain keeps the good blocks before it and is marked damaged.
    ReadStatus read(VolumeFile& file, uint32_t first);
    // A chain of one new block (for a new volume, or a table built without a file).
    void startNew();

    BlockKind kind() const { return kind_; }
    const Blowfish* cipher() const { return cipher_; }
    int count() const { return static_cast<int>(blocks_.size()); }
    ChainBlock& at(int i) { return *blocks_.at(static_cast<size_t>(i)); }
    const ChainBlock& at(int i) const { return *blocks_.at(static_cast<size_t>(i)); }
    bool damaged() const { return damaged_; }
    void markDamaged() { damaged_ = true; }

    // Appends a new empty block (no offset yet, changed); nullptr for a damaged chain.
    ChainBlock* append();
    // Mends a damaged chain: its last good block ends the chain (forward link 0), and every block
    // is marked changed so that the next flush writes what was read. True when the chain can be
    // extended afterwards (it has a block).
    bool mend();
    // Gives the chain and every block a new cipher and marks the blocks changed, so that the
    // next flush rewrites them all with it (flush first to keep changes made under the old one).
    void setCipher(const Blowfish* cipher);

    // Writes every changed block in chain order: a block with an offset is rewritten in place;
    // a new one is appended at the end of the file, its back link set to the block before,
    // and that block's forward link rewritten in plain. Each block is written with its own
    // cipher, the file's cipher restored afterwards. False when a block could not be written
    // (it stays changed, and the blocks after it are not written).
    bool flush(VolumeFile& file);

private:
    BlockKind kind_;
    const Blowfish* cipher_;
    std::vector<std::unique_ptr<ChainBlock>> blocks_;
    bool damaged_ = false;
};

const char* chainStatusText(BlockChain::ReadStatus status);

// Whether a 50-entry block holds the values of a new one (nothing ever changes them).
bool fiftyEntryBlockIsNew(const ChainBlock& block);

// Where a new volume puts the first block of a header slot (every volume made by createVolume
// has its first blocks at these places); 0 for another offset.
uint32_t newVolumeFirstBlock(uint32_t slot);

} // namespace quarn
