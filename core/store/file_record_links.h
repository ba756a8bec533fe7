// FileRecordLinks: the chain of FileEntry links of one catalogued file (file_record_links.cpp):
// adding, finding and walking its entries, freeing one with what it refers to, and the file's
// stored data (the DataRecord of its type-1 link). The chain's head is the FileRecord's own
// stored `links` field; this is a view over it.
//
// Ownership: a small value made over a FileRecord by whoever works on that record's links
// (`FileRecordLinks(record).findLink(...)`); it owns nothing and must not outlive the record.
// A change of the chain marks the record's page changed.
// Threads: as the record's volume operations: the caller holds the volume lock (asserted at each
// entry that is handed the volume).
#pragma once

#include "core/store/volume_records.h"

#include <cstdint>
#include <optional>

namespace quarn {

class FileRecord;
class VolumeStore;

class FileRecordLinks {
public:
    explicit FileRecordLinks(FileRecord& record)
        : record_(record)
    { }

    std::optional<FileEntry> addLink(VolumeStore& volume, const FileEntry& entry, int* index = nullptr);
    std::optional<FileEntry> findLink(VolumeStore& volume, int type, int after, int& index);
    std::optional<FileEntry> nextLink(VolumeStore& volume, int current, int& index);
    // Frees one entry of the chain and what it refers to; false when it is not in the chain.
    bool removeLink(VolumeStore& volume, int index);
    // The DataRecord of the type-1 link (its index through dataIndex), none without one.
    std::optional<DataRecord> dataRecord(VolumeStore& volume, int& dataIndex);
    // Removes the stored data (type-1 link) after clearing the cached annotation; false without
    // a volume or stored data.
    bool dropStoredData(VolumeStore* volume);

    // The chain's head, for the chain operations of file_record.h (removeFileEntry ...); callers
    // that change it mark the page changed through FileRecord::touch(). Lives as long as the
    // record.
    int32_t& linksHead();

private:
    FileRecord& record_;
};

} // namespace quarn
