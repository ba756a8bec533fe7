// What a catalogued file's removal tells the layers above the catalogue: before
// FileItem::removeFromVolume deletes a file's record, every registered FileRemovalObserver hears
// of the file, still bound to its record, so that the windows showing it (picture viewers) can
// close first. The catalogue knows no window; the layer that owns them registers an observer.
//
// Ownership: the registry keeps pointers only; an observer must stay alive until it has been
// removed. Threads: observers are added and removed on any thread; fileRemoving is called on the
// thread that removes the file, under the registry's lock (an observer must not add or remove
// observers from inside it). An observer whose windows live on another thread hands the values
// it needs over to that thread.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

class FileItem;

class FileRemovalObserver {
public:
    virtual ~FileRemovalObserver() = default;
    // The file is about to leave the volume: its record id and path still answer.
    virtual void fileRemoving(const FileItem& file) = 0;
};

void AddFileRemovalObserver(FileRemovalObserver* observer);
void RemoveFileRemovalObserver(FileRemovalObserver* observer);
// Tells every observer; called by FileItem::removeFromVolume.
void NotifyFileRemoving(const FileItem& file);

} // namespace quarn
