// One file on disk, by its path, with the operations the security engine and every deleting
// code path need: secure deletion (overwrite, rename to a scrubbed name, delete), keeping and
// restoring its time stamps around a change, and switching its secured-name mark.
//
// Every deletion of a user's file goes through wipe(), so the volume's wipe level and fill
// pattern apply everywhere. Only regular files are overwritten; a symbolic link is never
// followed.
//
// A SecureFile keeps its own copy of the path. A plain value: no lock of its own.
#pragma once

#include "security/security_options.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class SecuredVolume;

class SecureFile {
public:
    // Why the last wipe() returned false.
    enum class WipeFailure {
        None,
        NoPath, // empty path
        NotOverwritten, // the file could not be opened, written or synced: left in place
        NotDeleted, // the file could not be removed: left in place
        OtherLinks, // the contents have further names (hard links): left in place
    };

    static constexpr size_t kBufferBytes = 4096;

    // `wipe` gives the overwrite settings; none (no volume) deletes without overwriting.
    explicit SecureFile(std::string path, std::optional<WipeSettings> wipe = std::nullopt);
    // The volume's wipe level and fill pattern apply; a null volume means none. The volume
    // is only read here, not kept.
    SecureFile(std::string path, const SecuredVolume* volume);

    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }

    // Reads the file's status: keeps its creation (0 when the file system does not tell),
    // access and modification times and returns true; false (times invalid) otherwise.
    bool readTimes();
    // Sets the file's access and modification times back to the kept ones. False without a
    // path, without valid times, or when the change fails.
    bool restoreTimes();
    bool timesValid() const { return timesValid_; }
    int64_t creationTime() const { return creationTime_; }
    const timespec& accessTime() const { return accessTime_; }
    const timespec& modificationTime() const { return modificationTime_; }

    // Secure deletion. With overwrite passes to do, the whole file is overwritten that many
    // times with the fill pattern, each pass synced to disk; only then is it renamed to its
    // scrubbed name (never replacing another file) and deleted. Returns true only when the
    // file is gone. A file that cannot be overwritten is left in place (its mode restored)
    // and false is returned; wipeFailure() and lastError() tell why. Contents that other
    // names (hard links) still reach are neither overwritten nor unlinked: overwriting would
    // change a file the other name's user keeps, and unlinking one name frees nothing.
    bool wipe();
    WipeFailure wipeFailure() const { return wipeFailure_; }
    // The errno value of the last failed system call (0 when none).
    int lastError() const { return lastError_; }
    // Why the last wipe() failed, in words for a message ("" after a success).
    std::string failureText() const;

    // Gives the file the secured-name mark that matches `marked`: a plain or ".se!" name gets
    // or loses ".se!"; a packed name switches between ".sx!" (marked) and ".sm!". True when
    // the name already matched or the rename (never replacing another file) succeeded;
    // `newName` then receives the new path (empty when the name did not change).
    bool setHidden(bool marked, std::string* newName = nullptr);

    // The path with every character of its last component except '.' replaced by '_'.
    static std::string ScrubbedPath(std::string_view path);

    // Overwrites the first `size` bytes of an open file `passes` times with the fill pattern,
    // syncing after each pass; `afterPass` (may be empty) is called with the pass number after
    // each sync. False (with errno in *error) when a write or sync fails.
    static bool Overwrite(int fd, int64_t size, int passes, int fillPattern,
        const std::function<void(int pass)>& afterPass, int* error);

    // Called after each synced overwrite pass of wipe() (for tests that look at each pass).
    void setPassHook(std::function<void(int pass)> hook) { passHook_ = std::move(hook); }

private:
    bool fail(WipeFailure failure, int error);

    std::string path_;
    std::optional<WipeSettings> wipe_;
    int64_t creationTime_ = 0;
    timespec accessTime_ {};
    timespec modificationTime_ {};
    bool timesValid_ = false;
    WipeFailure wipeFailure_ = WipeFailure::None;
    int lastError_ = 0;
    std::function<void(int)> passHook_;
};

} // namespace quarn
