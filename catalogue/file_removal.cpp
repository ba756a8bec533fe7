/*
 * Keeps one list of observers for the program and calls them in the order they were added when a
 * file is about to be removed, with a single mutex guarding every use of the list.
 */
#include "catalogue/file_removal.h"
#include "core/threads/thread_annotations.h"

#include <algorithm>
#include <vector>

namespace quarn {

namespace {

Mutex& registryMutex()
{
    // Made on first use, so observers can register even while other static objects are being
    // initialised.
    static Mutex mutex;
    return mutex;
}

std::vector<FileRemovalObserver*>& observers()
{
    static std::vector<FileRemovalObserver*> list;
    return list;
}

} // namespace

void AddFileRemovalObserver(FileRemovalObserver* observer)
{
    if (observer == nullptr)
        return;
    MutexLock guard(registryMutex());
    auto& list = observers();
    // Adding an observer twice keeps one entry, so it is called once per file.
    if (std::find(list.begin(), list.end(), observer) == list.end())
        list.push_back(observer);
}

void RemoveFileRemovalObserver(FileRemovalObserver* observer)
{
    MutexLock guard(registryMutex());
    auto& list = observers();
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void NotifyFileRemoving(const FileItem& file)
{
    // Held through the calls, so another thread's unregistering waits until the round is over.
    MutexLock guard(registryMutex());
    for (FileRemovalObserver* observer : observers())
        observer->fileRemoving(file);
}

} // namespace quarn
