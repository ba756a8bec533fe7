/*
 * Serves the open bytes of one file from either of two places: a stdio stream on disk or a record
 * cursor into the volume's data blocks. After bind has set the volume and record, openStored or
 * openDisk chooses the place, and prepareCipher gives the matching key to the cursor or makes
 * cipher_ for the stream. Reading, writing and moving then branch on which of the two is open; on
 * disk, positions count from start_, which skips a check record. The cursor reports changes
 * through cursorChanged_, which close turns into a touch of the record.
 */
#include "catalogue/file_item_data.h"

#include "catalogue/file_item.h"
#include "catalogue/file_item_security.h"
#include "catalogue/path_access.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/crypto/blowfish.h"
#include "core/store/file_record.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

FileItemData::FileItemData()
{
    // The cursor keeps the address of cursorChanged_, one reason why this object must stay where
    // it was built.
    cursor_.Init(nullptr, nullptr, &cursorChanged_);
}

FileItemData::~FileItemData()
{
    close();
}

void FileItemData::bind(Volume* volume, FileRecord* record)
{
    volume_ = volume;
    record_ = record;
    cursor_.Init(storeOf(volume_), record_, &cursorChanged_);
}

void FileItemData::touch() const
{
    if (record_)
        record_->touch();
}

void FileItemData::keepRecordSize()
{
    // The cursor is on the file's own stored data (openStored): the record's size is its length,
    // which the open holds against the stored data to find a length that was hit.
    if (record_ && cursor_.isOpen() && record_->size() != cursor_.size())
        record_->setSize(cursor_.size());
}

// Accepts the suffix in either order, so "rb+" and "r+b" both pass, while "r++" and "rt" do not.
bool FileItemData::plainMode(const char* mode)
{
    if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
        return false;
    int plus = 0, binary = 0;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+')
            ++plus;
        else if (*p == 'b')
            ++binary;
        else
            return false;
    }
    return plus <= 1 && binary <= 1;
}

void FileItemData::prepareCipher(const std::string& itemPath)
{
    // Both places a key can sit are cleared first, so an early return leaves no key from the file
    // opened before.
    cipher_.reset();
    cursor_.setCipherKey(nullptr);
    if (record_) {
        if (volume_ == nullptr)
            return;
        std::optional<SecurityKey> key = FileItemSecurity::keyOf(*volume_, *record_);
        if (!key)
            return;
        // A stored file is deciphered inside the cursor, a disk file by read and write here, so
        // the key goes to just one of them.
        if (cursor_.isOpen())
            cursor_.setCipherKey(&*key);
        else if (external_)
            cipher_ = key->CreateCipher();
        return;
    }
    if (!volume_ || !FileItemSecurity::pathEnciphered(itemPath))
        return;
    // An uncatalogued secured file is enciphered with a key drawn from the volume password, or
    // from the linked-file password when the external-file option says so.
    cipher_ = FileItemSecurity::uncataloguedCipher(*volume_);
}

bool FileItemData::openStored(int dataIndex, const char* mode)
{
    // Asserted before the cursor is set up, because everything below works on the volume's tables.
    if (volume_ != nullptr)
        storeOf(*volume_).lock().AssertHeld();
    cursor_.Init(storeOf(volume_), record_, &cursorChanged_);
    if (!cursor_.SetIndex(dataIndex))
        return false;
    prepareCipher(std::string());
    if (mode[0] == 'w') {
        // The cut falls at the current position, so the cursor must stand at 0 to empty the data.
        cursor_.seek(0);
        cursor_.truncate();
        keepRecordSize();
        touch();
    } else if (mode[0] == 'a') {
        cursor_.seek(cursor_.size());
    }
    return true;
}

bool FileItemData::openDisk(FileItem& item, std::string path, const char* mode)
{
    // Only regular files are read as data (never a folder, device or pipe).
    auto openAt = [mode](const std::string& at) -> std::FILE* {
        struct stat st { };
        // A path where stat fails is still passed to fopen, so that mode "w" can create a new
        // file.
        if (at.empty() || (stat(at.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
            return nullptr;
        return std::fopen(at.c_str(), mode);
    };
    const auto recordReady = [this] { return volume_ != nullptr && record_ != nullptr; };
    external_ = openAt(path);
    // A catalogued file out of reach: the volume's file-access callback may name another path
    // to try (the same one after the user inserted the disk) or give up on the file.
    while (!external_ && recordReady()) {
        std::optional<std::string> next
            = volume_->links().askFileAccess(item, path, pathAccessStatus(path.c_str(), 0));
        // The record is tested again because the callback gets the item and may have changed what
        // it is bound to.
        if (!next || next->empty() || !recordReady())
            return false;
        path = std::move(*next);
        external_ = openAt(path);
    }
    if (!external_)
        return false;
    prepareCipher(item.recordText());
    // Moving start_ before seek(0) puts the stream on the first data byte: with an 8-byte check
    // record, position 0 is file byte 8.
    if (FileItemSecurity::pathEnciphered(path) || (record_ && cipher_)) {
        start_ = FileItemSecurity::kCheckRecordBytes;
        seek(0);
    }
    return true;
}

bool FileItemData::close()
{
    bool ok = true;
    if (external_) {
        ok = std::fclose(external_) == 0;
        external_ = nullptr;
    }
    if (cursor_.isOpen()) {
        if (volume_) {
            RecursiveLockGuard guard(storeOf(*volume_).lock());
            cursor_.Reset();
        } else {
            cursor_.Reset();
        }
        // The flag is cleared once it has been passed on, so a later close does not mark the
        // record again for the same change.
        if (cursorChanged_) {
            cursorChanged_ = 0;
            touch();
        }
    }
    cipher_.reset();
    start_ = 0;
    return ok;
}

int64_t FileItemData::read(void* buffer, int64_t count)
{
    if (!buffer || count <= 0)
        return 0;
    if (external_) {
        if (!cipher_)
            return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), external_));
        // The offset is taken before fread moves it, since the cipher needs the place where these
        // bytes began.
        const off_t at = ftello(external_);
        if (at < 0)
            return 0;
        const size_t n = std::fread(buffer, 1, static_cast<size_t>(count), external_);
        // The cipher counts from the data start: with start_ at 8, bytes read at file offset 108
        // use stream position 100.
        const uint32_t position = static_cast<uint32_t>(at - start_);
        cryptStreamAt(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer), static_cast<int64_t>(n),
            cipher_.get(), position);
        return static_cast<int64_t>(n);
    }
    if (cursor_.isOpen()) {
        // One call moves at most 0x7FFFFFFF bytes, so a larger request comes back short and the
        // caller has to go on from there.
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, 0x7FFFFFFF));
        return cursor_.read(buffer, n);
    }
    return 0;
}

int64_t FileItemData::write(void* buffer, int64_t count)
{
    if (!buffer || count <= 0)
        return 0;
    if (external_) {
        if (cipher_) {
            const off_t at = ftello(external_);
            if (at < 0)
                return 0;
            cryptStreamAt(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer), count, cipher_.get(),
                static_cast<uint32_t>(at - start_));
        }
        return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), external_));
    }
    if (cursor_.isOpen()) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, 0x7FFFFFFF));
        RecursiveLockGuard guard(storeOf(*volume_).lock());
        const uint32_t written = cursor_.write(buffer, n);
        if (written > 0) {
            // Runs under the same lock as the write, so no other holder of the lock sees new data
            // with the old record size.
            keepRecordSize();
            touch();
        }
        return written;
    }
    return 0;
}

int64_t FileItemData::seek(int64_t position)
{
    if (position < 0)
        return -1;
    if (external_) {
        // With start_ at 8, position 100 goes to file offset 108, yet the caller gets 100 back.
        if (fseeko(external_, static_cast<off_t>(position + start_), SEEK_SET) != 0)
            return -1;
        return position;
    }
    if (cursor_.isOpen())
        return cursor_.seek(static_cast<uint32_t>(std::min<int64_t>(position, 0xFFFFFFFF)));
    return -1;
}

int64_t FileItemData::tell()
{
    if (external_) {
        const off_t at = ftello(external_);
        return at < 0 ? -1 : static_cast<int64_t>(at) - start_;
    }
    if (cursor_.isOpen())
        return cursor_.tell();
    return 0;
}

int64_t FileItemData::openSize()
{
    if (cursor_.isOpen())
        return cursor_.size();
    if (external_) {
        struct stat st { };
        // Bytes still in the stdio buffer are not in the size fstat reports, so they are flushed
        // first.
        std::fflush(external_);
        if (fstat(fileno(external_), &st) != 0)
            return 0;
        return std::max<int64_t>(0, static_cast<int64_t>(st.st_size) - start_);
    }
    return -1;
}

int FileItemData::truncate()
{
    if (external_) {
        // Pending bytes go out before the cut; left in the buffer, they could be written after it
        // and lengthen the file again.
        if (std::fflush(external_) != 0)
            return -1;
        const off_t at = ftello(external_);
        if (at < 0 || ftruncate(fileno(external_), at) != 0)
            return -1;
        return 0;
    }
    if (cursor_.isOpen()) {
        RecursiveLockGuard guard(storeOf(*volume_).lock());
        cursor_.truncate();
        keepRecordSize();
        touch();
        return 0;
    }
    return -1;
}

int FileItemData::exchangeStart(int start)
{
    const int old = start_;
    // The value is held to what 16 bits can carry: -5 becomes 0 and 70000 becomes 65535.
    start_ = static_cast<uint16_t>(std::clamp(start, 0, 0xFFFF));
    return old;
}

} // namespace quarn
