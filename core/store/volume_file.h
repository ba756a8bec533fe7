// VolumeFile: the buffered file through which a volume (and a few files read in bulk) is read
// and written.
//
// It keeps the file's size and a logical position (both unsigned 32-bit), one write-behind
// window in memory so that many small block writes become few large ones, and an optional
// current cipher: while one is set, bytes are enciphered with the position-dependent keystream
// (cryptStreamAt) on their way to the disk and deciphered on their way back, each byte with
// its own file offset as position, so any byte range can be rewritten alone. The window holds
// bytes exactly as they are to be on disk (already enciphered); reads that touch it are served
// from it, also for bytes that have not reached the disk yet.
//
// Link words and counts of the volume format are always stored in plain: writeWords/readWords
// switch the cipher off for their call.
//
// A volume may not grow past kSizeLimit bytes: Seek treats an offset with the top bit set as
// "end of file", and the keystream repeats past its modulus, so bytes beyond could not be
// stored safely. A write that would end past the limit writes nothing, returns 0 and sets the
// full() flag.
//
// Room on disk is taken when a write is accepted, not when the window reaches the disk: a write
// that would grow the file first grows it on disk (posix_fallocate), and when the disk is full or
// the process may not grow the file it writes nothing and returns 0 (ioError(), lastError()).
// So a caller learns at its own write that the bytes cannot be kept.
//
// Opening for reading and writing falls back to reading only when the file or its medium may not
// be written (readOnly(), openError() keeps the reason); writes are then refused, as they are
// while they are held back (holdWrites). The owner may also make an open file read-only
// (markReadOnly), as a volume whose journal cannot be made beside it is.
//
// A volume's file (endGuard) is written only inside it or at its end: a write that would start
// past the end is refused (kWritePastEnd), and reads end at its size.
//
// Journaled saves (startJournal, used for volumes): every change since the last commit() is one
// save. Bytes the save overwrites are kept in memory until their original bytes are in the
// journal beside the file ("<path>.journal", see volume_journal.h) and the journal is synced;
// bytes past the end of the last save go straight to the file. commit() syncs the journal,
// writes the kept bytes, cuts the room taken ahead back to the file's size, syncs the file and
// removes the journal: the save is then durable. A save that stops before (a crash, a kill, a
// failed commit followed by close) is undone at the next startJournal(), which writes the
// original bytes back and cuts the file to its old size; rollback() does the same at once.
//
// Ownership and threads: the object owns its descriptor, its path copy and its window; it
// does not own the cipher, which must outlive the time it is set. The position and the current
// cipher are the state of one stretch of calls (Seek, read or write, with the cipher set around
// them): only the holder of the owning volume's lock uses them (checked, see setPositionOwner).
// Every call is atomic against the others (a lock of the object's own), so a reader on another
// thread that reads by offset (readAt, readWordAt: no position, no cipher) always sees the
// volume's bytes whole, whatever the volume's own thread is doing meanwhile. Not copyable.
//
// This header is the face; the file's jobs live in parts of their own (volume_file.cpp):
//   VolumeFileState (volume_file_state.h)                  the descriptor, the journal and the
//                                                           errors the parts share
//   VolumeFileDisk (volume_file_disk.h)                     room on disk, every byte to and from
//                                                           the disk, the path check, failed
//                                                           writes, the read-ahead
//   VolumeFileJournalKeeping (volume_file_journal_keeping.h) sectors kept for the journal, those
//                                                           journaled
//   VolumeFileWindow (volume_file_window.h)                 the write-behind window
#pragma once

#include "core/store/volume_file_state.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class Blowfish;

// The state is a private base (VolumeFileState, volume_file_state.h), handed by reference to the
// parts that work on it.
class VolumeFile : private VolumeFileState {
public:
    // Mode bits of open: either opens the file for reading and writing.
    static constexpr int kModeReadWrite = 2;
    static constexpr int kModeReadWriteAlt = 256;
    // Seek(kSeekEnd) (any offset with the top bit set) moves to the end of the file.
    static constexpr uint32_t kSeekEnd = 0xFFFFFFFFu;
    // The size reported after a failed open.
    static constexpr uint32_t kInvalidSize = 0xFFFFFFFFu;
    // lastError() of a write refused because it would start past the end of a guarded file.
    static constexpr int kWritePastEnd = EFAULT;
    // lastError() of a save refused because the file's path no longer names the file that is
    // open (another file was moved to its name, or it was moved away or removed).
    static constexpr int kFileReplaced = ESTALE;
    // No byte of a file written through this class lies at or beyond this offset: just under
    // 2^31, where the keystream's positions start to repeat.
    static constexpr uint32_t kSizeLimit = 2147483620u;

    VolumeFile() = default;
    // Opens the path as open() does (an empty path leaves the file closed).
    VolumeFile(const std::string& path, int mode);
    ~VolumeFile();
    VolumeFile(const VolumeFile&) = delete;
    VolumeFile& operator=(const VolumeFile&) = delete;

    // Opens (or creates empty) the file; for reading only unless mode has bit 1 or bit 8 set.
    // When the file or its medium may not be written, a read-write open falls back to reading
    // only (readOnly()). Drops a previous path copy; size and position start at 0, then the
    // size is the file's. Returns false (size kInvalidSize, the errno in openError()) when the
    // file cannot be opened, or closed for an empty path. A file larger than the 32-bit range
    // reports the largest size below it.
    bool open(const std::string& path, int mode);
    // Flushes the window and closes. Without a journal the room taken ahead is given back and
    // the file synced; with one, changes not committed are left for the journal to undo.
    // Size becomes 0.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    std::string path() const
    {
        RecursiveLockGuard disk(diskLock_);
        return path_;
    }
    // Opened for reading only (the file or its medium may not be written).
    bool readOnly() const { return readOnly_; }
    // The errno of a failed open, or of the read-write open refused before the fall-back to
    // reading only (or the reason given to markReadOnly); 0 otherwise.
    int openError() const { return openError_; }
    // Makes the open file read-only from now on (before anything is written), for the reason
    // `why` (an errno); `folder` says that the folder beside the file, not the file itself, may
    // not be written.
    void markReadOnly(int why, bool folder);
    // Read-only because the folder beside the file may not be written.
    bool folderReadOnly() const { return folderReadOnly_; }
    // Writes may start only inside the file or at its end, and reads end at its size.
    void setEndGuard(bool on) { endGuard_ = on; }

    // The advisory lock (flock) on the open file: exclusive when writable, shared when read-only,
    // never waiting. Held until close, or until another program is found to have written over
    // the file (overwritten()). Once held, the size is read from the file again (the writer
    // before may have grown it since the open).
    enum class LockStatus { Held, Busy, Unsupported, NotOpen };
    LockStatus lock();

    // While held, every write is refused (returns 0) and nothing reaches the file.
    void holdWrites(bool held) { writesHeld_ = held; }
    bool writesHeld() const { return writesHeld_; }
    // True when write() would refuse (not open, read-only, held or replaced).
    bool writesRefused() const { return fd_ < 0 || readOnly_ || writesHeld_ || replaced_; }

    // ---- the file at the path ----
    // Before a journaled save writes anything (and again before it is made durable) the path
    // must still name the open file (the same device and inode, still linked), and the file
    // must still be as this object left it: its size as this object's last change left it, and,
    // when its modification time is no longer the one this object's last change left (another
    // program set it, or copied the same bytes over the file) and again before a save is made
    // durable, its contents: the sample sectors the journal names a file by and the sectors the
    // last save wrote over, those the save under way did not write, as this object left them. A
    // new time alone is taken as the file's from then on. When either fails, the save writes nothing, fails
    // with kFileReplaced (told to the write failure listener) and every later write is refused: the file at
    // the path is another program's. Whatever this object changed in its own file is undone when it is
    // closed, unless another program wrote over the file itself (overwritten(): nothing of it is this
    // object's any more, and it is left exactly as that program left it).
    bool replaced() const { return replaced_; }
    // The file was replaced by being written over in place (the same inode, other contents):
    // its earlier bytes are gone, so there is nothing of it to save elsewhere.
    bool overwritten() const { return overwritten_; }
    // Whether something other than the open file is at the path now (false: nothing is).
    bool pathTakenByAnother() const;
    // Gives the open file itself (never what its path names now) a further name `to`, where
    // nothing may be yet, so that it outlives the loss of its own name. False with the errno in
    // `error` (EPERM or ENOTSUP: the file system has no hard links; ENOENT: the file has no
    // name left to add one to).
    bool linkOpenFile(const std::string& to, int& error) const;
    // Whether `other` names the open file (the same device and inode).
    bool isFileAt(const std::string& other) const;
    // The open file has no name left on the disk (removed, or another file moved over its name):
    // it ends when it is closed.
    bool unlinked() const;
    // The same check as a save makes, made now: true while the path names the open file and
    // the file holds what this object left there (also for a file that is not journaled or
    // cannot be written: nothing of it is at stake). False when it was replaced: from then on it
    // counts as replaced, told to the write failure listener as a save finding it would (once).
    bool confirmOwnFile();
    // Saving elsewhere (a volume whose file was replaced): copies every byte of the file as it
    // is now, changes not yet written included, into a new file beside `newPath` (its ".part",
    // held by the file's lock from the start; nothing may be at `newPath`), undoes the open
    // file's unsaved changes, and goes on in the new file, unjournaled, so that the owner can
    // write what it keeps in memory. finishMove then syncs the new file,
    // gives it its name (never over a file made meanwhile) and starts its journal. False (errno
    // in `error`) when a step failed; before the switch nothing has changed.
    bool beginMove(const std::string& newPath, int& error);
    bool finishMove(int& error);

    // ---- journaled saves ----
    // Makes every later change a journaled save. Undoes first a save that an earlier process
    // left unfinished (its journal beside the file): the original bytes are written back and the
    // file cut to its old size; a read-only file gets the same view in memory. False when such a
    // journal could not be applied (the file is then not usable; lastError() says why).
    bool startJournal();
    bool journaled() const { return journaled_; }
    // startJournal found an unfinished save and undid it (in memory only, for a read-only file).
    bool recoveredSave() const { return recovered_; }
    // A stretch of the file to watch across startJournal (the volume header's password field):
    // set before it. undoneStretchChanged() then says whether the save that startJournal undid
    // had changed those bytes (so that what the undo also undid can be told in words).
    void watchUndoneStretch(uint32_t offset, uint32_t length)
    {
        watchOffset_ = offset;
        watchLength_ = length;
    }
    bool undoneStretchChanged() const { return watchChanged_; }
    // startJournal found a journal of a longer file than this one (the file was cut or replaced
    // since): it was not applied, and is left where it is until discardJournal().
    bool journalMismatch() const { return journalMismatch_; }
    // Removes a journal that startJournal did not apply. False when it cannot be removed.
    bool discardJournal();
    // startJournal found a journal that belongs to another file (one that was at this name when
    // its save began): it was not applied, and was set aside under the name returned (or left
    // where it is, for a file that cannot be written). Empty when there was none.
    std::string journalSetAside() const
    {
        RecursiveLockGuard disk(diskLock_);
        return journalSetAside_;
    }
    // Makes every change since the last commit durable (see above); without a journal, flushes
    // the window and syncs the file. False when any step failed: nothing is lost in memory, the
    // save stays open and the next commit tries again, while the file on disk keeps to the last
    // good state. True at once when nothing changed.
    bool commit();
    // Drops every change since the last commit, in memory and on disk (the window's pending
    // bytes included). False when the disk could not be restored.
    bool rollback();
    // The save now open overwrites bytes that must not outlive it (wiped data, plain data being
    // enciphered): its journal is overwritten with zeros before it is removed.
    void scrubJournal() { scrubJournal_ = true; }
    // Drops the bytes kept in memory for reading (the window's, once nothing in it is pending,
    // and the read-ahead), so that the next reads come from the file itself: a read-back that
    // proves what a commit made durable. False when bytes are still waiting to be written.
    bool forgetCachedBytes();
    // Copies the file's bytes as they are on disk (up to its size) to the start of another open
    // file. False (errno in `error`) when a read or a write failed.
    bool copyStoredBytes(int targetFd, int& error);
    // Changes have been made since the last commit.
    bool changedSinceCommit() const
    {
        RecursiveLockGuard disk(diskLock_);
        return pendingSave_ || !kept_.empty() || windowing_.windowPending();
    }
    // Every stored byte is the disk's (nothing unwritten in the window, nothing kept aside), so
    // readDisk gives what readAt gives.
    bool storedOnDisk() const;
    // Up to n bytes at an offset straight from the disk, never past the size: the count read,
    // -1 when the read failed. Any thread may call it while storedOnDisk() holds and nothing is
    // written meanwhile (its caller holds the store's file lock for its readers); it keeps no
    // state of its own, so readers need no lock between them.
    int64_t readDisk(uint32_t offset, uint8_t* out, uint32_t n) const;

    // Flushes the window; n > 0 gives it n bytes (contents kept), n <= 0 removes it.
    // True when a window exists afterwards.
    bool setWindowSize(int n);
    // The lock whose holder alone moves the position and sets the current cipher (a store gives
    // its volume lock; a file used alone has none and is unchecked): Seek, tell, read, write,
    // readWords, writeWords, setCipher and cipher then stop the program (builds with assertions
    // on) when called without it. readAt, readWordAt and readDisk are for every thread.
    void setPositionOwner(const RecursiveLock* lock) { positionOwner_ = lock; }
    // Replaces the current cipher (nullptr: none). Returns 1. Callers save the old one with
    // cipher() and restore it after their transfer.
    int setCipher(const Blowfish* cipher);
    const Blowfish* cipher() const
    {
        assertHeldIfGiven(positionOwner_);
        RecursiveLockGuard disk(diskLock_);
        return cipher_;
    }

    uint32_t tell() const;
    uint32_t size() const { return size_; }
    // Moves the logical position; an offset with the top bit set means the end of the file.
    // Returns the new position.
    uint32_t Seek(uint32_t offset);
    // Reads up to n bytes at the position; returns the count delivered (short at the end of
    // the file or on an error).
    uint32_t read(void* buffer, uint32_t n);
    // Writes n bytes at the position; returns the count taken (0 when refused).
    uint32_t write(const void* buffer, uint32_t n);
    // Reads up to n bytes at an offset as they are stored (never deciphered), without moving
    // the position or using the current cipher: for readers on other threads. Returns the count
    // delivered.
    uint32_t readAt(uint32_t offset, void* buffer, uint32_t n);
    // One little-endian word at an offset, as readAt; false when it could not be read whole.
    bool readWordAt(uint32_t offset, uint32_t& word);
    // Write or read count little-endian 32-bit words in plain, whatever the cipher.
    // Return the number of bytes moved.
    uint32_t writeWords(const uint32_t* words, int count);
    uint32_t readWords(uint32_t* words, int count);
    // Writes the window's pending bytes to the file.
    void flushWindow();

    // The file's last modification time in seconds since 1970 (UTC), 0 when unknown.
    int64_t lastWriteTime() const;

    // Told (on the writing thread, with the object's lock held) of every write to the file or
    // its journal that failed, with its errno (ENOSPC for a full disk, kWritePastEnd ...). The
    // listener must not call back into the file. Empty: nobody is told.
    void setWriteFailureListener(std::function<void(int error)> listener)
    {
        RecursiveLockGuard disk(diskLock_);
        disk_.setWriteFailureListener(std::move(listener));
    }
    // Told (the same way) of every write refused because the file is read-only or its writes
    // are held.
    void setWriteRefusalListener(std::function<void()> listener)
    {
        writeRefusalListener_ = std::move(listener);
    }

    // Sticky flags: a write was refused because the file would pass kSizeLimit; the system
    // refused a read or write (or had no room for it). lastError() is the errno of the latest
    // failure.
    bool full() const { return full_; }
    // The owner refuses to grow the file past kSizeLimit itself: the same as a write refused so
    // (full(), EFBIG told to the write failure listener).
    void refuseGrowth();
    bool ioError() const { return ioError_; }
    int lastError() const { return lastError_; }
    void clearErrors()
    {
        full_ = ioError_ = false;
        lastError_ = 0;
    }

private:
    // What only the face itself keeps (the parts are never handed these): the position, the
    // open's verdict, the writes held back or refused, the journal's findings at the open, the
    // move under way and whether the save's journal is wiped.
    uint32_t position_ GUARDED_BY(diskLock_) = 0;
    // Set once, before the file is shared (see setPositionOwner).
    const RecursiveLock* positionOwner_ = nullptr;
    int openError_ = 0;
    bool folderReadOnly_ = false;
    bool full_ = false;
    std::atomic<bool> writesHeld_ { false };
    std::function<void()> writeRefusalListener_;
    bool recovered_ = false;
    uint32_t watchOffset_ = 0;
    uint32_t watchLength_ = 0;
    bool watchChanged_ = false;
    bool journalMismatch_ = false;
    std::string movePart_ GUARDED_BY(diskLock_); // the new file's own name while a move is under way
    bool scrubJournal_ = false;
};

// Sets a file's cipher (nullptr: none) for the length of a scope and restores the one it had
// before. The file must outlive the scope; same thread rules as the file.
class CipherScope {
public:
    CipherScope(VolumeFile& file, const Blowfish* cipher)
        : file_(file)
        , saved_(file.cipher())
    {
        file.setCipher(cipher);
    }
    ~CipherScope() { file_.setCipher(saved_); }
    CipherScope(const CipherScope&) = delete;
    CipherScope& operator=(const CipherScope&) = delete;

private:
    VolumeFile& file_;
    const Blowfish* saved_;
};

} // namespace quarn
