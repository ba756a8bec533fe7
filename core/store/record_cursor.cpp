/*
 * Keeps a cursor over one chained data record: a working copy of the record, the current block and
 * the data position at which that block starts. SetIndex has to attach a record before read, write
 * or truncate can do anything, and a key is set after it, because attaching drops the cipher. read
 * and write repeat one round: locate finds the block for the position, a piece that stays inside
 * that block is moved, and the position advances. write and truncate alter size and chain ends in
 * the working copy first, and storeRecord hands it to the data table at the end.
 */
#include "core/store/record_cursor.h"

#include "core/crypto/blowfish.h"
#include "core/crypto/security_key.h"
#include "core/store/data_blocks.h"
#include "core/store/file_key.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace quarn {

namespace {
// Upper limit of one transfer in read, so a block with 16376 data bytes is read in 16 rounds; the
// repeated locate calls return at once while the block stays the same.
constexpr uint32_t kReadPiece = 1024;
}

void RecordCursor::Init(VolumeStore* volume, FileRecord* owner, int* changed)
{
    // Has to come before the new pointers are set: a pending record change must go to the volume
    // it was read from.
    Reset();
    volume_ = volume;
    owner_ = owner;
    changed_ = changed;
}

// Must not be given the cursor itself, since Reset would clear the fields before they are copied;
// operator= tests for that. The copy gets its own snapshot of the data record and its own
// position, so the two cursors then move independently.
void RecordCursor::Assign(const RecordCursor& other)
{
    Reset();
    volume_ = other.volume_;
    owner_ = other.owner_;
    record_ = other.record_;
    cipher_ = other.cipher_ ? std::make_unique<Blowfish>(*other.cipher_) : nullptr;
    changed_ = other.changed_;
    index_ = other.index_;
    flags_ = other.flags_;
    position_ = other.position_;
    block_ = other.block_;
    blockStart_ = other.blockStart_;
    appended_ = other.appended_;
    lastBeforeAppend_ = other.lastBeforeAppend_;
}

// Leaves the volume, owner and changed pointers in place, so SetIndex can attach again without
// another Init. The record is stored first because storing needs the index and record that the
// next lines clear.
void RecordCursor::Reset()
{
    storeRecord();
    record_ = DataRecord();
    index_ = -1;
    flags_ = 0;
    position_ = 0;
    block_ = 0;
    blockStart_ = 0;
    appended_ = false;
    lastBeforeAppend_ = 0;
    cipher_.reset();
}

void RecordCursor::storeRecord()
{
    if ((flags_ & 1) && volume_ && index_ >= 0 && volume_->dataTable())
        volume_->dataTable()->putRecord(index_, record_);
    // Dropped even when nothing could be stored, so a change is offered to the table once.
    flags_ &= ~1u;
}

void RecordCursor::holdsVolumeLock() const
{
    if (volume_)
        volume_->lock().AssertHeld();
}

// Detaches the old record before looking for the new one, so after a failure the cursor is closed
// and not still on the previous record. Any negative index asks for the owner's record; an index
// the table does not have in use gives false.
bool RecordCursor::SetIndex(int index)
{
    holdsVolumeLock();
    storeRecord();
    cipher_.reset();
    index_ = -1;
    record_ = DataRecord();
    position_ = 0;
    block_ = 0;
    blockStart_ = 0;
    appended_ = false;
    if (!volume_ || !volume_->dataTable())
        return false;
    std::optional<DataRecord> r;
    if (index < 0) {
        if (!owner_)
            return false;
        int found = -1;
        r = FileRecordLinks(*owner_).dataRecord(*volume_, found);
        index = found;
    } else if (volume_->dataTable()->inUse(index)) {
        r = volume_->dataTable()->recordAt(index);
    }
    if (!r || index < 0)
        return false;
    record_ = *r;
    index_ = index;
    block_ = record_.firstBlock;
    // The chain's ends must be ends: a first block that links back, or a last block that links
    // on, belongs to another chain.
    uint32_t back = 0;
    uint32_t next = 0;
    const uint32_t d = dataBytes();
    // Empty data has no ends to test, and an unknown size class (d is 0) has no link offsets; both
    // attach here, and read and write refuse the unknown class later. With 1016 data bytes in a
    // block, the back link is at 1016 and the forward link at 1020.
    if (record_.size > 0 && record_.firstBlock != 0 && d != 0
        && (!readLink(record_.firstBlock, d, back) || back != 0
            || (record_.lastBlock != 0 && (!readLink(record_.lastBlock, d + 4, next) || next != 0)))) {
        // Only a link that was read and is not 0 is reported here, as readLink has already
        // reported one it could not read. The index is cleared afterwards because the damage text
        // names it.
        if (back != 0 || next != 0)
            damage("the ends of its chain link on");
        index_ = -1;
        record_ = DataRecord();
        block_ = 0;
        return false;
    }
    return true;
}

void RecordCursor::setCipherKey(const SecurityKey* key)
{
    cipher_.reset();
    if (key)
        cipher_ = key->CreateCipher();
}

void RecordCursor::useRecordKey()
{
    cipher_.reset();
    if (!volume_ || index_ < 0)
        return;
    std::optional<SecurityKey> key = keyOfRecord(*volume_, record_);
    if (key)
        cipher_ = key->CreateCipher();
}

uint32_t RecordCursor::dataBytes() const
{
    return dataSize(record_.sizeClass());
}

// Only reports. The caller still has to forget its block where needed and return its own failure.
void RecordCursor::damage(const char* what)
{
    if (volume_)
        volume_->reportDamage(std::string("stored data ") + std::to_string(index_) + ": " + what);
}

// Reads one link word, where `at` is its offset within the block: d for the back link, d + 4 for
// the forward link. On failure `value` keeps what it held, so callers test the result first. A
// volume must be set.
bool RecordCursor::readLink(uint32_t block, uint32_t at, uint32_t& value)
{
    VolumeFile& file = volume_->file();
    const uint32_t bytes = dataBlockBytes(record_.sizeClass());
    if (!blockFitsInFile(file, block, bytes)) {
        damage("a block lies outside the file");
        return false;
    }
    // By offset: readers on other threads use this too, without the volume's position.
    uint32_t word = 0;
    if (!file.readWordAt(block + at, word)) {
        damage("a link cannot be read");
        return false;
    }
    value = word;
    return true;
}

// Turns the position into a block number, then walks there from the cheapest known block. A failed
// walk sets the current block to 0, so the next call starts from an end of the chain and not from
// a doubtful place.
bool RecordCursor::locate(uint32_t p)
{
    const uint32_t d = dataBytes();
    if (d == 0) {
        damage("unknown block size class");
        return false;
    }
    if (record_.firstBlock == 0) {
        block_ = 0;
        blockStart_ = 0;
        if (record_.size > 0) {
            damage("data without blocks");
            return false;
        }
        return true;
    }
    const uint32_t lastNo = record_.size > 0 ? (record_.size - 1) / d : 0;
    // A position at the end of full blocks stays on the last one. With d = 1016 and size 2032,
    // position 2032 gives p / d = 2 but lastNo = 1, so the offset in the block becomes 1016, which
    // tells write that a new block is due.
    const uint32_t want = std::min(p / d, lastNo);
    if (block_ != 0 && blockStart_ / d == want && blockStart_ % d == 0)
        return true;

    // Pick the nearest starting point.
    uint32_t at = record_.firstBlock;
    uint32_t atNo = 0;
    uint64_t cost = want;
    // Cost is the number of links to follow. For block 7 of a chain numbered 0 to 9, the first
    // block costs 7 and the last costs 2; a current block 6 costs 1 and wins below.
    if (record_.lastBlock != 0 && lastNo - want < cost) {
        at = record_.lastBlock;
        atNo = lastNo;
        cost = lastNo - want;
    }
    if (block_ != 0 && blockStart_ % d == 0) {
        const uint32_t curNo = blockStart_ / d;
        const uint64_t c = curNo > want ? curNo - want : want - curNo;
        if (c < cost) {
            at = block_;
            atNo = curNo;
        }
    }
    // Walk; every step is one link, and never more steps than the chain can have.
    uint32_t steps = 0;
    const uint32_t maxSteps = lastNo + 1;
    while (atNo != want) {
        if (++steps > maxSteps) {
            damage("the chain is longer than its size");
            block_ = 0;
            return false;
        }
        uint32_t next = 0;
        const bool forward = atNo < want;
        if (!readLink(at, forward ? d + 4 : d, next)) {
            block_ = 0;
            return false;
        }
        if (next == 0 || next == at) {
            damage("the chain ends before its size");
            block_ = 0;
            return false;
        }
        if (!blockFitsInFile(volume_->file(), next, dataBlockBytes(record_.sizeClass()))) {
            damage("a link points outside the file");
            block_ = 0;
            return false;
        }
        // The block reached must link back: a link bent to another place inside the file would
        // otherwise hand out another's bytes as this data.
        uint32_t back = 0;
        // The neighbour's opposite link is the one to compare: its back link after a forward step,
        // its forward link after a backward step.
        if (!readLink(next, forward ? d : d + 4, back)) {
            block_ = 0;
            return false;
        }
        if (back != at) {
            damage("a link does not lead back");
            block_ = 0;
            return false;
        }
        at = next;
        atNo = forward ? atNo + 1 : atNo - 1;
    }
    // Needed for the case without a step, where the block comes straight from the record or from
    // the cached position and has passed no test in this call.
    if (!blockFitsInFile(volume_->file(), at, dataBlockBytes(record_.sizeClass()))) {
        damage("a block lies outside the file");
        block_ = 0;
        return false;
    }
    block_ = at;
    blockStart_ = want * d;
    return true;
}

// Adds one block at the chain's end and makes it current, without changing the size; write raises
// that once bytes have landed. The new block's links are written before the old last block names
// it, so the chain never leads to a block with unset links.
bool RecordCursor::appendBlock()
{
    // write() holds the volume lock: the header's free lists change only under it.
    volume_->lock().AssertHeld();
    VolumeFile& file = volume_->file();
    VolumeHeader& header = volume_->header();
    const int c = record_.sizeClass();
    if (record_.firstBlock != 0 && record_.lastBlock == 0) {
        damage("no last block");
        return false;
    }
    const uint32_t fresh = allocDataBlock(header, c, file);
    if (fresh == 0)
        return false;
    const uint32_t d = dataSize(c);
    // The new block's back link names the block before it, its forward link is 0; the block
    // before is linked forward to it.
    const uint32_t trailer[2] = { record_.lastBlock, 0 };
    file.Seek(fresh + d);
    if (file.writeWords(trailer, 2) != 8)
        return false;
    if (record_.lastBlock != 0) {
        file.Seek(record_.lastBlock + d + 4);
        if (file.writeWords(&fresh, 1) != 4)
            return false;
    }
    lastBeforeAppend_ = record_.lastBlock;
    appended_ = true;
    // Rounds the size up to a whole block: with d = 1016, size 2032 gives 2032, the first position
    // the new block holds.
    const uint32_t start = record_.firstBlock == 0 ? 0 : (record_.size + d - 1) / d * d;
    if (record_.firstBlock == 0)
        record_.firstBlock = fresh;
    record_.lastBlock = fresh;
    // Set here and not left to write's size update, so the new chain ends are stored even if no
    // data byte follows.
    flags_ |= 1;
    block_ = fresh;
    blockStart_ = start;
    return true;
}

// Overwrites up to the end of the data and then grows the chain block by block. With d = 1016, 100
// bytes written at position 1000 of 1016 go as 16 bytes into the first block and 84 into an
// appended one. A failure ends the loop, and the count of bytes already moved is returned.
uint32_t RecordCursor::write(const void* buffer, uint32_t n)
{
    if (!volume_ || index_ < 0 || !buffer || n < 1)
        return 0;
    const uint32_t d = dataBytes();
    if (d == 0) {
        damage("unknown block size class");
        return 0;
    }
    const uint8_t* src = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    // New blocks come from the header's free lists, which change only under the volume lock
    // (taken before the file lock, in the one order; re-entrant for callers that hold it).
    RecursiveLockGuard hold(volume_->lock());
    {
        FileLockScope scope(*volume_, cipher_.get());
        VolumeFile& file = volume_->file();
        while (done < n) {
            if (!locate(position_))
                break;
            // An empty chain has no current block; the offset d stands for a full one, so the
            // first block is appended in the same way as later ones.
            uint32_t inBlock = block_ != 0 ? position_ - blockStart_ : d;
            if (block_ == 0 || inBlock >= d) {
                if (block_ != 0 && position_ < record_.size) {
                    uint32_t next = 0;
                    if (!readLink(block_, d + 4, next))
                        break;
                    if (next == 0 || !blockFitsInFile(file, next, dataBlockBytes(record_.sizeClass()))) {
                        damage("the chain ends before its size");
                        break;
                    }
                    block_ = next;
                    blockStart_ += d;
                } else if (!appendBlock()) {
                    break;
                }
                inBlock = position_ - blockStart_;
            }
            const uint32_t piece = std::min(n - done, d - inBlock);
            file.Seek(block_ + inBlock);
            const uint32_t moved = file.write(src + done, piece);
            done += moved;
            position_ += moved;
            // Raised after every piece, because the next locate works out the last block number
            // from the size. Overwriting inside the data leaves it alone.
            if (position_ > record_.size) {
                record_.size = position_;
                flags_ |= 1;
            }
            if (moved < piece)
                break;
        }
    }
    if (done > 0 && changed_)
        *changed_ = 1;
    // Runs even when no byte was moved, since appendBlock may have changed the record. The file
    // lock's scope has ended by now, while the volume lock that the table needs is still held.
    storeRecord();
    return done;
}

uint32_t RecordCursor::read(void* buffer, uint32_t n)
{
    if (!volume_ || index_ < 0 || !buffer || n < 1 || position_ >= record_.size)
        return 0;
    const uint32_t d = dataBytes();
    if (d == 0) {
        damage("unknown block size class");
        return 0;
    }
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    // The request is cut to what is left: at position 2900 of 3000, asking for 500 gives 100.
    const uint32_t want = std::min(n, record_.size - position_);
    uint32_t done = 0;
    // Never the file's cipher or position: the volume's own thread may be between setting them
    // and writing a page.
    FileReadScope scope(*volume_);
    VolumeFile& file = volume_->file();
    while (done < want) {
        if (!locate(position_) || block_ == 0)
            break;
        uint32_t inBlock = position_ - blockStart_;
        if (inBlock >= d) {
            uint32_t next = 0;
            if (!readLink(block_, d + 4, next))
                break;
            if (next == 0 || !blockFitsInFile(file, next, dataBlockBytes(record_.sizeClass()))) {
                damage("the chain ends before its size");
                break;
            }
            block_ = next;
            blockStart_ += d;
            inBlock = 0;
        }
        const uint32_t piece = std::min({ want - done, d - inBlock, kReadPiece });
        const uint32_t at = block_ + inBlock;
        const uint32_t got = file.readAt(at, dst + done, piece);
        // The keystream position is the piece's offset in the file, not in the data, so each piece
        // is deciphered without those before it.
        cryptStreamAt(dst + done, dst + done, got, cipher_.get(), at);
        done += got;
        position_ += got;
        if (got < piece) {
            damage("the data is cut short");
            break;
        }
    }
    return done;
}

// Moves only the position; the chain is not followed until the next transfer calls locate. Without
// a record the position is forced to 0.
uint32_t RecordCursor::seek(uint32_t position)
{
    if (index_ < 0)
        return position_ = 0;
    position_ = std::min(position, record_.size);
    return position_;
}

// Leaves everything as it is when the position is already at the end. The early returns below come
// before the record is touched, so they give the old size.
uint32_t RecordCursor::truncate()
{
    if (!volume_ || index_ < 0)
        return 0;
    if (position_ >= record_.size)
        return record_.size;
    const uint32_t d = dataBytes();
    if (d == 0)
        return record_.size;
    const int c = record_.sizeClass();
    // The blocks cut off go back to the header's free lists, which change only under the
    // volume lock.
    RecursiveLockGuard hold(volume_->lock());
    {
        FileLockScope scope(*volume_, nullptr);
        VolumeFile& file = volume_->file();
        VolumeHeader& header = volume_->header();
        if (position_ == 0) {
            // Nothing is kept: the whole chain goes back.
            uint32_t first = record_.firstBlock;
            freeDataChain(header, c, file, first);
            record_.firstBlock = 0;
            record_.lastBlock = 0;
            block_ = 0;
            blockStart_ = 0;
        } else {
            // Keep the block that holds the last byte before the position.
            if (!locate(position_ - 1) || block_ == 0)
                return record_.size;
            uint32_t next = 0;
            if (!readLink(block_, d + 4, next))
                return record_.size;
            const uint32_t zero = 0;
            file.Seek(block_ + d + 4);
            // The kept block must stop linking on before the rest is freed, or the chain would run
            // into blocks that can be given to other data.
            if (file.writeWords(&zero, 1) != 4)
                return record_.size;
            record_.lastBlock = block_;
            if (next != 0)
                freeDataChain(header, c, file, next);
        }
        record_.size = position_;
        flags_ |= 1;
    }
    if (changed_)
        *changed_ = 1;
    storeRecord();
    return record_.size;
}

// Works block by block from the first, whatever the cursor's position, and leaves the cursor's own
// cipher as it was; the caller sets the new one for later reads. Two absent ciphers mean there is
// nothing to change.
bool RecordCursor::rekeyData(const Blowfish* oldCipher, const Blowfish* newCipher)
{
    holdsVolumeLock();
    if (!volume_ || index_ < 0)
        return false;
    if (!oldCipher && !newCipher)
        return true;
    const uint32_t d = dataBytes();
    if (d == 0)
        return false;
    // No cipher is given to the scope because both passes are made by hand below, at the block's
    // unchanged file offset; a cipher here would be applied on top of them.
    FileLockScope scope(*volume_, nullptr);
    VolumeFile& file = volume_->file();
    std::vector<uint8_t> piece(d);
    uint32_t at = record_.firstBlock;
    uint32_t left = record_.size;
    const uint32_t blocks = (record_.size + d - 1) / d;
    for (uint32_t i = 0; i < blocks && left > 0; ++i) {
        if (at == 0) {
            damage("the chain ends before its size");
            return false;
        }
        // The last block is handled only as far as it is used: size 3000 with d = 1016 takes 3
        // blocks of 1016, 1016 and 968 bytes.
        const uint32_t n = std::min(left, d);
        if (!blockFitsInFile(file, at, dataBlockBytes(record_.sizeClass()))) {
            damage("a block lies outside the file");
            return false;
        }
        file.Seek(at);
        if (file.read(piece.data(), n) != n) {
            damage("a block cannot be read");
            return false;
        }
        cryptStreamAt(piece.data(), piece.data(), n, oldCipher, at);
        cryptStreamAt(piece.data(), piece.data(), n, newCipher, at);
        file.Seek(at);
        if (file.write(piece.data(), n) != n)
            return false;
        left -= n;
        uint32_t next = 0;
        // The forward link is read only while data remains, so the walk stops with the size and
        // does not depend on the last block's link.
        if (left > 0 && !readLink(at, d + 4, next))
            return false;
        at = next;
    }
    return true;
}

} // namespace quarn
