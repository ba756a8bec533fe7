// FileItem's record: the file's identity (id, name, path, disk label, type, size) and where its
// bytes live (enciphered, linked), read from the volume's record tables.
#include "catalogue/file_item.h"

#include "catalogue/file_item_parts.h"
#include "catalogue/file_item_security.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/file_removal.h"
#include "catalogue/media_type.h"
#include "catalogue/path_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"
#include "core/containers/ptr_array.h"
#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/crypto/security_key.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/store/category_table.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_key.h"
#include "core/store/file_record_links.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/text/pattern_set.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

using file_item_parts::reindexAround;
using file_item_parts::statRegular;

namespace {

// Sizes are kept in 32 bits. A larger file is held at the top of the range instead of wrapping: 5
// GiB (5368709120 bytes) gives 4294967295, where a plain cast would give 1073741824. Zero and
// negative sizes give 0.
uint32_t clampSize(off_t size)
{
    if (size <= 0)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(size), 0xFFFFFFFFu));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Identity and record values

int FileItem::fileId() const
{
    return record_ ? record_->id() : -1;
}

// Looks up one text by its index and copies it out while the lock is held. A missing volume, a
// negative index, an unknown table and an absent record all give the same empty string, so callers
// cannot tell them apart.
std::string FileItem::tableText(int table, int index) const
{
    if (!volume_ || index < 0)
        return {};
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    TextTable* texts = storeOf(volume_)->textTable(table);
    if (!texts)
        return {};
    std::optional<std::string> text = texts->recordAt(index);
    return text ? *text : std::string();
}

std::string FileItem::recordText() const
{
    if (recordReady()) {
        RecursiveLockGuard guard(storeOf(volume_)->lock());
        return record_->storedPath(storeOf(*volume_));
    }
    // With path kind 1 the path is held only as an index into the path table; otherwise pathText_
    // is the path.
    if (pathKind_ == 1 && pathId_ >= 0)
        return tableText(VolumeStore::kPathTexts, pathId_);
    return pathText_;
}

std::string FileItem::name() const
{
    if (recordReady()) {
        RecursiveLockGuard guard(storeOf(volume_)->lock());
        return record_->name(storeOf(*volume_));
    }
    return std::string(lastPathComponent(recordText()));
}

// Unlike name(), this takes the last component of the stored path even when the record is ready,
// so the two can differ.
std::string FileItem::pathFileName() const
{
    return std::string(lastPathComponent(recordText()));
}

std::string FileItem::shownFileName() const
{
    const std::string path = recordText();
    std::string shown(lastPathComponent(path));
    switch (hiddenStateOfPath(path.c_str())) {
    case 1: // enciphered under its own name, with the mark after it
        // The mark is four characters long: "a.jpg.se!" becomes "a.jpg".
        shown.erase(shown.size() - 4);
        break;
    case 2:
    case 3: { // a packed name: the clear one, as the volume's name key gives it back
        // When no clear name comes back, the record's own name is used; without a ready record the
        // packed name stays as it is.
        const std::string clear = volume_ != nullptr ? volume_->clearNameOf(path) : std::string();
        if (!clear.empty())
            shown = std::string(lastPathComponent(clear));
        else if (recordReady())
            shown = name();
        break;
    }
    default:
        break;
    }
    return shown;
}

std::string FileItem::diskLabel() const
{
    if (recordReady()) {
        // A label kept with the record wins over one worked out from the path, so the disk is not
        // asked when a label was stored.
        std::string kept = properties().propertyText(kDiskLabel, VolumeStore::kFolderTexts);
        if (!kept.empty())
            return kept;
    }
    const std::string path = recordText();
    if (path.empty())
        return {};
    return volume_ ? volume_->diskLabelOf(path) : formatVolumeLabel(path.c_str());
}

int FileItem::fileType() const
{
    // The recorded type is returned as it stands, without looking at the file. Only a file without
    // a record has its type detected, and an empty path gives 0.
    if (record_)
        return record_->type();
    const std::string path = recordText();
    if (path.empty())
        return 0;
    return MediaType::detectFile(path.c_str(), volume_);
}

// Goes by the extension alone and ignores the type in the record, so it can disagree with
// fileType().
int FileItem::typeByExtension() const
{
    const std::string path = recordText();
    return path.empty() ? 0 : fileTypeFromExtension(path.c_str(), volume_);
}

uint32_t FileItem::fileSize() const
{
    if (recordReady()) {
        RecursiveLockGuard guard(storeOf(volume_)->lock());
        return record_->fileSize(storeOf(*volume_));
    }
    // The sources are tried in order: the ready record through the volume's tables, the size held
    // in the record itself, the open data, and last the file on disk. The const_cast is needed
    // because dataSize() is not const.
    if (record_)
        return record_->size();
    if (dataOpen())
        return clampSize(static_cast<off_t>(const_cast<FileItem*>(this)->dataSize()));
    struct stat st { };
    return statRegular(recordText(), st) ? clampSize(st.st_size) : 0;
}

bool FileItem::isEncrypted() const
{
    // A catalogued file is judged by whether it has a key, whatever its name says; the name
    // decides only when there is no ready record.
    if (recordReady()) {
        return FileItemSecurity::keyOf(*volume_, *record_).has_value();
    }
    return FileItemSecurity::pathEnciphered(recordText());
}

bool FileItem::isSecuredLink() const
{
    // A file whose data is inside the volume is never a secured link, even if its path bears a
    // packed mark.
    if (!isLinked())
        return false;
    return FileItemSecurity::pathPacked(recordText());
}

bool FileItem::isLinked() const
{
    // Linked is the answer unless a data record is found: data open on disk, no record or no
    // volume each settle it before the tables are read.
    if (data_.onDisk() || !record_)
        return true;
    if (!volume_)
        return true;
    RecursiveLockGuard guard(storeOf(volume_)->lock());
    int dataIndex = -1;
    return !FileRecordLinks(*record_).dataRecord(storeOf(*volume_), dataIndex).has_value();
}

// ---------------------------------------------------------------------------------------------
} // namespace quarn
