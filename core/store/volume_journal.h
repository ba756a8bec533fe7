// The journal of a volume's save: a small file beside the ".vol" ("<volume>.journal") that holds
// the original bytes of every stretch of the volume a save is about to overwrite, so that a save
// cut short (a crash, a kill, a power loss) can be undone on the next open.
//
// A save writes the journal first: a header naming the volume's size before the save, then one
// record per 4096-byte sector of the volume (its offset and its original bytes, checksummed), and
// syncs it; only then are those sectors overwritten. When the save is complete and synced, the
// journal's header is cleared, synced and the file removed. On the next open a journal with a
// good header means the save did not finish: its records are written back (the last good state
// returns) and the volume is cut to its old size. A record that does not check out ends the
// journal there: it was being written when the save stopped, so its sector was never touched.
//
// A journal names the file it belongs to: what identifies the volume at the save's start, its
// size and the CRC-32 of up to 16 of its sectors as they were then (the first, the last and
// others spread evenly between), and its inode and device. The next open applies it only to that
// file: every sample sector the save did not journal (so never wrote) must still hold those
// bytes. Another file at the volume's name (one moved over it since, by a sync tool or another
// program's save) keeps the journal from being applied anywhere. A file shorter than the volume
// was, whose samples agree as far as it goes, is the volume cut short only when it is the same
// inode (an older copy of the volume agrees as far as it goes too). A save that journaled every
// sample (one that rewrites the whole volume) is judged by the size alone, as a journal of
// version 1 is. The inode alone decides nothing else: a copy, a restore or a remount changes it.
//
// Layout (little-endian): header of 112 bytes: magic "QVJ1" (u32 0x314A5651), version (u32, 2),
// nonce (u64, random per journal), size of the volume before the save (u32), sector size (u32,
// 4096), sample count (u32, 0 to 16), 16 CRC-32 of the sample sectors (u32 each; the bytes of
// sector k from k × 4096 up to the size at most; unused ones 0), inode (u64), device (u64),
// CRC-32 of the 108 bytes before it. Each record: offset (u32), length (u32, 1 to 4096), CRC-32 over the
// nonce, offset, length and bytes (u32), then the bytes. A journal of version 1 (a header of 32 bytes: the
// same up to the sector size, reserved, CRC-32 of the 28 bytes before it) names no file; it is read as well,
// and judged by the size alone.
//
// Ownership and threads: a VolumeJournal owns its descriptor; it is used by the one VolumeFile
// that made it, under that volume's file lock. Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class VolumeJournal {
public:
    static constexpr uint32_t kMagic = 0x314A5651u; // "QVJ1"
    static constexpr uint32_t kVersion = 2;
    static constexpr uint32_t kUnnamedVersion = 1;
    static constexpr uint32_t kHeaderBytes = 32; // version 1
    static constexpr uint32_t kNamedHeaderBytes = 112; // version 2
    static constexpr uint32_t kSamples = 16;
    static constexpr uint32_t kRecordHeadBytes = 12;
    static constexpr uint32_t kSectorBytes = 4096;

    // The journal's path for a volume's path.
    static std::string pathFor(const std::string& volumePath) { return volumePath + ".journal"; }

    // What a journal file holds. A record's bytes stay in the file (a journal may be as large as
    // the volume): Contents::bytesOf reads them when they are put back.
    struct Record {
        uint32_t offset = 0; // in the volume
        uint32_t length = 0; // 1 to kSectorBytes
        uint64_t at = 0; // where its bytes lie in the journal
        uint32_t crc = 0;
    };
    // What identifies a volume's file at the start of a save (see above).
    struct Identity {
        uint32_t samples = 0; // sectors sampled
        uint32_t crc[kSamples] = {};
        uint64_t inode = 0;
        uint64_t device = 0;
    };
    // The sector sampled as number i (of the samples a volume of `size` bytes has).
    static uint32_t sampleCount(uint32_t size);
    static uint32_t sampleSector(uint32_t size, uint32_t i);
    struct OpenJournal;
    struct Contents {
        bool present = false; // a file exists at the path
        bool valid = false; // its header checks out: a save did not finish
        bool named = false; // it names the file it belongs to (version 2)
        Identity identity;
        uint32_t sizeBefore = 0; // the volume's size before that save
        std::vector<Record> records; // in the order written; every one checked out when read
        // Reads the record's original bytes (r.length of them) from the journal, which stays open
        // for reading while a copy of these contents lives. False when they can no longer be read
        // whole or no longer check out.
        bool bytesOf(const Record& r, uint8_t* out) const;

        uint64_t nonce = 0;
        std::shared_ptr<const OpenJournal> file;
    };
    // The identity of a file of `size` bytes as it is on disk now (read from fd). False when it
    // cannot be read whole.
    static bool identityOf(int fd, uint32_t size, Identity& identity);
    // The CRC-32 of sector k of a file of `size` bytes (its bytes up to the size at most) as it is
    // on disk now. False when they cannot be read whole.
    static bool sectorCrc(int fd, uint32_t size, uint32_t k, uint32_t& crc);
    // Whether a named journal belongs to the file open at fd (`fileSize` bytes on disk): every
    // sample sector that none of its records covers holds the bytes it names. ThisCutShort: those
    // that can be read do, but the file is shorter than before the save.
    enum class Owner { This, Another, ThisCutShort };
    static Owner ownerOf(const Contents& contents, int fd, uint64_t fileSize);
    // Reads the journal at path: its header, and each record's place, checked, without keeping its
    // bytes (memory stays small whatever the journal's size). Never fails: an absent, short or
    // garbled file reads as not valid.
    static Contents read(const std::string& path);

    VolumeJournal() = default;
    ~VolumeJournal();
    VolumeJournal(const VolumeJournal&) = delete;
    VolumeJournal& operator=(const VolumeJournal&) = delete;

    // Creates (or empties) the journal at path with a header for a volume of sizeBefore bytes,
    // named by its identity (without one, a journal of version 1 that names no file). The header
    // is written but not synced. False (errno in error()) when it cannot be made.
    bool create(const std::string& path, uint32_t sizeBefore, const Identity* identity = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Adds the original bytes of a stretch of the volume (at most kSectorBytes); they reach the
    // file at sync().
    void add(uint32_t offset, const uint8_t* bytes, uint32_t n);
    // Writes the records added and syncs the journal (and, the first time, its folder, so that
    // the journal's name outlives a power loss). False when any of it failed; the records not
    // written stay to be written at the next sync.
    bool sync();
    // The save is complete: clears the header (synced), closes and removes the file. With scrub
    // every byte of the journal is overwritten with zeros first (synced), so that the original
    // bytes it held (data being wiped, or in plain before a password enciphered them) do not
    // stay on the disk. False when the journal could be neither cleared nor removed.
    bool retire(bool scrub = false);
    // Closes the file and leaves it where it is (for the next open to roll back).
    void abandon();
    // Overwrites a journal file that is not to be applied with zeros (synced) and removes it, so
    // that what it kept does not stay on the disk. False (errno set) when it could not be removed;
    // one that could not be overwritten is still removed (told on the trace).
    static bool scrubAndRemove(const std::string& path);
    int error() const { return error_; }

    // CRC-32 (the polynomial of zlib and PNG) of n bytes, continuing from crc.
    static uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

private:
    int fd_ = -1;
    std::string path_;
    uint64_t nonce_ = 0;
    uint32_t headerBytes_ = kHeaderBytes;
    uint64_t end_ = 0; // where the next record goes
    bool folderSynced_ = false;
    int error_ = 0;
    std::vector<uint8_t> pending_; // records added since the last sync
};

// Syncs the folder that holds path, so that a file made or removed there outlives a power loss.
// False on failure.
bool syncFolderOf(const std::string& path);

} // namespace quarn
