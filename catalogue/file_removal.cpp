#include "catalogue/file_removal.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace quarn {

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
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
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& list = observers();
    if (std::find(list.begin(), list.end(), observer) == list.end())
        list.push_back(observer);
}

void RemoveFileRemovalObserver(FileRemovalObserver* observer)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& list = observers();
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void NotifyFileRemoving(const FileItem& file)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    for (FileRemovalObserver* observer : observers())
        observer->fileRemoving(file);
}

} // namespace quarn
