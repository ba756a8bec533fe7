// DropData: carries files between the program's panes, the clipboard and other programs, both
// ways, without any toolkit: the user interface turns its payload into clipboard or drag data
// (shell/controls/drop_data_qt.h) and back.
//
// Formats that travel together:
//   "QUARN"                         catalogued files of the open volume (the private block)
//   "Preferred DropEffect"          4 bytes, little-endian: 1 copy, 2 move (clipboard only)
//   text/uri-list                   plain paths as file: addresses, one a line (CR LF)
//   x-special/gnome-copied-files    "copy" or "cut", then the same addresses, so file managers
//                                   paste Quarn's copies and cuts
//
// The private block: a 32-bit little-endian count N, N records of 88 bytes, and one spare zero
// byte (88N + 5 bytes). A record names a file by the identity of the volume file it belongs to
// (device and inode numbers) and the file's record index, with the record's import time as a
// check against an index reused since; never by an address in memory:
//   offset 0   4  tag "QFI1"
//   offset 4   8  device number of the volume file, little-endian
//   offset 12  8  inode number of the volume file, little-endian
//   offset 20  4  file id (record index), little-endian
//   offset 24  4  import time of the file's record, little-endian
//   offset 28 60  zero
// A received block is taken only when its size matches its count and every record names a file
// in use in the open volume with the same import time; otherwise no item of it is read.
//
// Ownership: a DropData keeps copies of the handles and paths it is given. FileItems read back
// refer to the open volume given to Attach, which must outlive their use.
// Threads: a plain value: no lock of its own, so one thread uses a DropData at a time (the program's
// are made and read on the user-interface thread); the volume given to Attach takes its own locks.
#pragma once

#include "catalogue/file_item.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

class Volume;

// What one copy, cut or drag offers: format names with their bytes, in the order built.
struct DropPayload {
    std::vector<std::pair<std::string, std::string>> formats;

    void set(std::string_view format, std::string bytes);
    const std::string* find(std::string_view format) const;
    bool has(std::string_view format) const { return find(format) != nullptr; }
};

// The identity of a volume file: its device and inode numbers.
struct VolumeIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool valid = false;

    static VolumeIdentity ofPath(const std::string& path);
    bool operator==(const VolumeIdentity& other) const = default;
};

class DropData {
public:
    static constexpr const char* kPrivateFormat = "QUARN";
    static constexpr const char* kDropEffectFormat = "Preferred DropEffect";
    static constexpr const char* kUriListFormat = "text/uri-list";
    static constexpr const char* kCopiedFilesFormat = "x-special/gnome-copied-files";
    static constexpr const char* kPlainTextFormat = "text/plain";
    static constexpr uint32_t kRecordBytes = 88;
    static constexpr uint32_t kRecordTag = 0x31494651; // "QFI1"
    // The longest path taken from a received list (the system's path limit less the zero).
    static constexpr size_t kMaxPath = 4095;

    enum Effect : uint32_t { kEffectNone = 0, kEffectCopy = 1, kEffectMove = 2, kEffectLink = 4 };

    // Why a received private block was refused (Ok: taken, or none offered).
    enum class BlockCheck { Ok, NoVolume, BadSize, BadRecord, OtherVolume, NotInVolume };

    DropData() = default;

    // ---- sending ----
    // Appends a copy of the handle (catalogued files only; others are ignored when rendered).
    void AddItem(const FileItem& item);
    void AddPath(const std::string& path);
    // The formats for a copy (effect copy), a cut (move) or a drag (none): the path list when
    // paths were added, "Preferred DropEffect" unless the effect is none, the copied-files list
    // with the paths for a copy or cut, and the private block when items were added (the items
    // are emptied).
    DropPayload Render(uint32_t effect);

    // ---- receiving ----
    // Reads what the payload offers. The private block is checked against the open volume
    // (none: refused).
    void Attach(const DropPayload& payload, Volume* openVolume);
    bool HasFiles() const { return fileIndex_ < files_.size(); }
    bool HasItems() const { return nextItem_ < items_.size(); }
    bool HasItemBlock() const { return hasItemBlock_; }
    bool IsMovePreferred() const { return (preferredEffect_ & kEffectMove) != 0; }
    uint32_t preferredEffect() const { return preferredEffect_; }
    // The next path of the received list, advancing; none when no files are left.
    [[nodiscard]] std::optional<std::string> NextFile();
    // The next catalogued file of the private block, advancing; the pointer stays valid until
    // the next call. Null when none is left.
    const FileItem* NextItem();
    // The received private block as offered, when it passed its checks; null otherwise.
    const std::string* LockItemBlock() const;
    BlockCheck blockCheck() const { return blockCheck_; }
    // A dropped web address (http or https, from the address list or plain text); empty when
    // none.
    const std::string& webAddress() const { return webAddress_; }

    // ---- drags of the program's own files ----
    // Set by the category tree when files were dropped onto a category whose files the file
    // list shows; the file view clears it before it starts a drag of its files and reads it when
    // the drag has ended (the files then still belong in its list). Process-wide.
    static bool DroppedOnShownCategory();
    static void SetDroppedOnShownCategory(bool on);

    // ---- the formats themselves ----
    static std::string EncodeItemBlock(const VolumeIdentity& volume, const std::vector<FileItem>& items);
    // The (file id, import time) pairs of a block that passes its size and record checks for
    // the volume identity; the reason when it does not.
    static BlockCheck DecodeItemBlock(std::string_view block, const VolumeIdentity& volume,
        std::vector<std::pair<int32_t, uint32_t>>& records);
    static std::string EncodeUriList(const std::vector<std::string>& paths);
    // Local paths of file: addresses (host empty or "localhost"); other lines are passed over.
    // web, when given, receives the http and https addresses.
    static std::vector<std::string> DecodeUriList(
        std::string_view text, std::vector<std::string>* web = nullptr);
    static std::string EncodeCopiedFiles(const std::vector<std::string>& paths, bool cut);
    // The paths and the effect (copy or move; none when the first line is neither "copy" nor
    // "cut").
    static std::vector<std::string> DecodeCopiedFiles(std::string_view text, uint32_t& effect);
    static std::string FileAddress(const std::string& path);
    // The local path of a file: address; none when it is not one.
    static std::optional<std::string> PathOfAddress(std::string_view address);

private:
    std::vector<FileItem> sendItems_;
    std::vector<std::string> sendPaths_;

    std::vector<std::string> files_;
    size_t fileIndex_ = 0;
    std::vector<FileItem> items_;
    size_t nextItem_ = 0;
    FileItem current_;
    bool hasItemBlock_ = false;
    std::string block_;
    BlockCheck blockCheck_ = BlockCheck::Ok;
    uint32_t preferredEffect_ = 0;
    std::string webAddress_;
};

} // namespace quarn
