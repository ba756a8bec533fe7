#include "catalogue/download_catalogue.h"

#include "catalogue/store_access/volume_store_access.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "core/store/store_security.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace quarn {
namespace {

namespace fs = std::filesystem;

std::string cut(const std::string& text, size_t width)
{
    return text.substr(0, width);
}

// Null for an empty text, as the volume leaves absent texts out.
const char* orNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

bool isRegularFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(fs::symlink_status(path, ec));
}

// The text beside the download becomes the annotation's description under the title the add
// gave it, and is then wiped.
DownloadText takeText(Volume& volume, FileItem& file, const std::string& textPath, const std::string& path)
{
    std::error_code ec;
    if (textPath.empty() || textPath == path || !fs::is_regular_file(fs::symlink_status(textPath, ec)))
        return DownloadText::kNone;
    const std::string title = file.properties().annotationTitle();
    if (!file.properties().setAnnotationFromFile(textPath.c_str()))
        return DownloadText::kKept;
    std::string body(static_cast<size_t>(std::max(file.properties().annotationLength(), 0)), '\0');
    body.resize(static_cast<size_t>(
        std::max(file.properties().readAnnotation(body.data(), static_cast<int>(body.size()), 0), 0)));
    if (!title.empty())
        // Refused only by a volume that cannot be written or is damaged, which the volume tells
        // itself.
        (void)file.properties().setAnnotation(
            (title + static_cast<char>(FileItem::kAnnotationSeparator) + body).c_str());
    CurrentStoreSecurity().wipeFile(textPath, static_cast<uint32_t>(volume.options().wipeLevel()),
        static_cast<uint32_t>(volume.options().wipePattern()));
    return DownloadText::kAnnotated;
}

// Deletes the second copy a download made; false (and it stays) when it cannot be deleted.
bool removeCopy(const std::string& path)
{
    std::error_code ec;
    if (fs::remove(path, ec))
        return true;
    DebugPrintf(
        "download: the second copy %s could not be deleted: %s\n", path.c_str(), ec.message().c_str());
    return false;
}

} // namespace

bool sameFileBytes(const std::string& a, const std::string& b)
{
    std::error_code ec;
    if (!isRegularFile(a) || !isRegularFile(b))
        return false;
    const auto sizeA = fs::file_size(a, ec);
    if (ec)
        return false;
    const auto sizeB = fs::file_size(b, ec);
    if (ec || sizeA != sizeB)
        return false;
    FILE* fa = std::fopen(a.c_str(), "rb");
    if (fa == nullptr)
        return false;
    FILE* fb = std::fopen(b.c_str(), "rb");
    if (fb == nullptr) {
        std::fclose(fa);
        return false;
    }
    constexpr size_t kBlock = 64 * 1024;
    std::array<char, kBlock> bufA {};
    std::array<char, kBlock> bufB {};
    bool same = true;
    uint64_t left = sizeA;
    while (same && left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
        same = std::fread(bufA.data(), 1, want, fa) == want && std::fread(bufB.data(), 1, want, fb) == want
            && std::equal(bufA.begin(), bufA.begin() + static_cast<std::ptrdiff_t>(want), bufB.begin());
        left -= want;
    }
    std::fclose(fa);
    std::fclose(fb);
    return same;
}

// ---- addresses whose bytes are a catalogued file of another address ------------------------

namespace {

// A text kept on a line of the memory: no tab, no line break, no other control character.
bool keepable(const std::string& text)
{
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20;
    });
}

class SameMemory {
public:
    void setFile(const std::filesystem::path& file)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        file_ = file;
        loaded_ = false;
    }
    bool remember(const std::string& address, const std::string& path, int64_t size)
    {
        if (!keepable(address) || !keepable(path) || size < 0)
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        load();
        if (auto found = byAddress_.find(address); found != byAddress_.end()) {
            if (found->second->same.path == path && found->second->same.size == size)
                return true;
            order_.erase(found->second);
            byAddress_.erase(found);
        }
        order_.push_back({ address, { path, size } });
        byAddress_[address] = std::prev(order_.end());
        while (order_.size() > SameDownloads::kMostKept) {
            byAddress_.erase(order_.front().address);
            order_.pop_front();
        }
        return save();
    }
    std::optional<SameDownloads::Same> find(const std::string& address)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        load();
        const auto found = byAddress_.find(address);
        if (found == byAddress_.end())
            return std::nullopt;
        return found->second->same;
    }

private:
    struct Line {
        std::string address;
        SameDownloads::Same same;
    };

    std::filesystem::path file()
    {
        return file_.empty() ? AppSettings::defaultInstallationFolder() / SameDownloads::kFileName : file_;
    }
    void load()
    {
        if (loaded_)
            return;
        loaded_ = true;
        order_.clear();
        byAddress_.clear();
        std::ifstream in(file());
        for (std::string line; std::getline(in, line);) {
            const size_t first = line.find('\t');
            const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
            if (second == std::string::npos)
                continue; // a damaged line: skipped
            const std::string size = line.substr(0, first);
            if (size.empty() || size.size() > 18
                || !std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            Line kept { line.substr(second + 1),
                { line.substr(first + 1, second - first - 1), std::stoll(size) } };
            if (!keepable(kept.address) || !keepable(kept.same.path))
                continue;
            if (auto old = byAddress_.find(kept.address); old != byAddress_.end()) {
                order_.erase(old->second);
                byAddress_.erase(old);
            }
            order_.push_back(std::move(kept));
            byAddress_[order_.back().address] = std::prev(order_.end());
        }
    }
    bool save()
    {
        AtomicFile out;
        AtomicFile::Options options;
        options.createFolders = true;
        if (!out.open(file(), options)) {
            DebugPrintf("download: %s cannot be written: %s\n", file().c_str(), out.error().c_str());
            return false;
        }
        for (const Line& line : order_)
            if (!out.write(
                    std::to_string(line.same.size) + '\t' + line.same.path + '\t' + line.address + '\n'))
                break;
        if (!out.commit()) {
            DebugPrintf("download: %s cannot be written: %s\n", file().c_str(), out.error().c_str());
            return false;
        }
        return true;
    }

    std::mutex mutex_;
    std::filesystem::path file_;
    bool loaded_ = false;
    std::list<Line> order_; // oldest first
    std::unordered_map<std::string, std::list<Line>::iterator> byAddress_;
};

SameMemory& sameMemory()
{
    static SameMemory memory;
    return memory;
}

} // namespace

void SameDownloads::setFile(const std::filesystem::path& file)
{
    sameMemory().setFile(file);
}

bool SameDownloads::remember(const std::string& address, const std::string& path, int64_t size)
{
    return sameMemory().remember(address, path, size);
}

std::optional<SameDownloads::Same> SameDownloads::find(const std::string& address)
{
    return sameMemory().find(address);
}

std::optional<CataloguedFile> findCataloguedDownload(Volume& volume, const std::string& address)
{
    if (address.empty())
        return std::nullopt;
    // One hold of the lock for the look-up and the values: the record cannot go in between.
    RecursiveLockGuard guard(storeOf(volume).lock());
    int id = volume.links().fileIdForAddress(address);
    if (id < 0) {
        // An address whose bytes proved to be a file catalogued from another: that file, while
        // the volume holds it at that path with that size.
        const std::optional<SameDownloads::Same> same = SameDownloads::find(address);
        if (!same)
            return std::nullopt;
        FileItem named(&volume, same->path.c_str());
        if (named.resolve() != 1 || named.dataSize() != same->size)
            return std::nullopt;
        id = named.fileId();
    }
    FileItem item = volume.fileItem(id);
    if (item.fileId() < 0)
        return std::nullopt;
    CataloguedFile found;
    found.fileId = id;
    found.path = item.recordText();
    found.size = item.dataSize();
    found.type = item.fileType();
    found.width = item.values().pixelWidth();
    found.height = item.values().pixelHeight();
    return found;
}

DownloadCatalogueResult catalogueDownload(Volume& volume, const DownloadedFile& download)
{
    DownloadCatalogueResult result;
    if (!isRegularFile(download.path)) {
        result.outcome = DownloadCatalogued::kNoFile;
        return result;
    }
    // A download that had to take another name and holds the bytes of the file under its own
    // name is that file again: the copy goes, and the file under its own name stands for it.
    std::string path = download.path;
    if (!download.namedPath.empty() && download.namedPath != download.path
        && sameFileBytes(download.path, download.namedPath) && removeCopy(download.path)) {
        path = download.namedPath;
        result.copyRemoved = true;
    }
    if (const std::optional<CataloguedFile> found = findCataloguedDownload(volume, download.address)) {
        result.outcome = DownloadCatalogued::kAlreadyCatalogued;
        result.file = volume.fileItem(found->fileId);
        result.path = found->path;
        if (found->path == path)
            return result;
        if (path == download.path && sameFileBytes(path, found->path)) {
            // The same file again, from the same address: only the one in the volume is kept.
            result.copyRemoved = removeCopy(path);
            result.leftOutside = !result.copyRemoved;
        } else if (path == download.path) {
            result.leftOutside = true;
            result.error = "a file from this address is in the volume already (" + found->path
                + "); this download holds other bytes and stays at " + path;
        }
        return result;
    }
    const std::string host = cut(download.host, kDownloadHostWidth);
    const std::string group = cut(download.group, kDownloadGroupWidth);
    const std::string subject = cut(download.subject, kDownloadSubjectWidth);
    const std::string sender = cut(download.sender, kDownloadSenderWidth);
    // One hold of the lock from the look-up to the add's last value: no other add comes between.
    RecursiveLockGuard guard(storeOf(volume).lock());
    // The file may be in the volume already: a second copy's file under its own name, or a
    // download whose path the volume holds from another address (the copy that arrived first
    // was catalogued under this name). It keeps what it has, its address included, and this
    // download's address is remembered as the same file.
    FileItem named(&volume, path.c_str());
    if (download.onlyIfOutside && named.resolve() == 1) {
        result.outcome = DownloadCatalogued::kAlreadyCatalogued;
        result.path = named.recordText();
        result.file = named;
        return result;
    }
    if (named.resolve() == 1) {
        const std::string keptAddress = named.properties().sourceUrl();
        if (result.copyRemoved || (!keptAddress.empty() && keptAddress != download.address)) {
            result.outcome = DownloadCatalogued::kAlreadyCatalogued;
            result.path = named.recordText();
            result.file = named;
            // A memory that cannot be written costs a fetch to compare, nothing more.
            if (!download.address.empty()
                && !SameDownloads::remember(download.address, result.path, named.dataSize()))
                DebugPrintf(
                    "download: %s is not remembered as %s\n", download.address.c_str(), result.path.c_str());
            return result;
        }
    }
    if (volume.addDownloadedFile(result.file, path.c_str(), orNull(host), orNull(group), orNull(subject),
            orNull(sender), download.kind)
        != 1) {
        result.outcome = DownloadCatalogued::kNotAdded;
        result.error = volume.lastAddError();
        result.leftOutside = true;
        return result;
    }
    result.path = result.file.recordText();
    result.outcome = DownloadCatalogued::kAdded;
    if (!download.address.empty())
        // Refused only by a volume that cannot be written or is damaged, which the volume tells
        // itself.
        (void)result.file.properties().setSourceUrl(download.address.c_str());
    if (!download.page.empty())
        (void)result.file.properties().setPageUrl(download.page.c_str());
    result.text = takeText(volume, result.file, download.textPath, path);
    return result;
}

// ---- the cataloguing worker ----------------------------------------------------------------

DownloadCataloguer::DownloadCataloguer()
{
    thread_ = std::thread([this] { run(); });
}

DownloadCataloguer::~DownloadCataloguer()
{
    stop();
}

DownloadCataloguer::ClientId DownloadCataloguer::addClient(
    MessageTarget* target, uint32_t message, AfterAdd afterAdd)
{
    MutexLock lock(mutex_);
    const ClientId id = ++lastClient_;
    Client& client = clients_[id];
    client.target = target;
    client.message = message;
    client.afterAdd = std::move(afterAdd);
    return id;
}

void DownloadCataloguer::removeClient(ClientId client)
{
    MutexLock lock(mutex_);
    clients_.erase(client);
}

bool DownloadCataloguer::enqueue(ClientId client, std::vector<Item> items)
{
    {
        MutexLock lock(mutex_);
        auto found = clients_.find(client);
        if (stopped_ || stopping_ || found == clients_.end())
            return false;
        for (Item& item : items) {
            queue_.push_back({ client, ++queued_, std::move(item) });
            ++found->second.pending;
        }
    }
    changed_.notify_all();
    return true;
}

std::vector<DownloadCataloguer::Outcome> DownloadCataloguer::take(ClientId client)
{
    MutexLock lock(mutex_);
    auto found = clients_.find(client);
    if (found == clients_.end())
        return {};
    found->second.posted = false;
    return std::exchange(found->second.outcomes, {});
}

size_t DownloadCataloguer::pending(ClientId client) const
{
    MutexLock lock(mutex_);
    auto found = clients_.find(client);
    return found != clients_.end() ? found->second.pending : 0;
}

uint64_t DownloadCataloguer::done(ClientId client) const
{
    MutexLock lock(mutex_);
    auto found = clients_.find(client);
    return found != clients_.end() ? found->second.done : 0;
}

void DownloadCataloguer::finish()
{
    MutexLock lock(mutex_);
    const uint64_t until = queued_;
    while (catalogued_ < until && !stopped_)
        lock.wait(changed_);
}

void DownloadCataloguer::setVolume(Volume* volume)
{
    MutexLock lock(mutex_);
    const uint64_t until = queued_;
    while (catalogued_ < until && !stopped_)
        lock.wait(changed_);
    // Whatever the last batches added is saved before the volume is let go.
    Volume* before = volume_;
    const bool dirty = dirty_ && before != nullptr && before != volume;
    volume_ = volume;
    if (dirty) {
        dirty_ = false;
        lock.unlock();
        // A failed save is told by the volume itself (its notices).
        (void)before->flush(-1);
    }
}

void DownloadCataloguer::stop()
{
    {
        MutexLock lock(mutex_);
        if (stopped_ && !thread_.joinable())
            return;
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void DownloadCataloguer::run()
{
    MutexLock lock(mutex_);
    for (;;) {
        while (queue_.empty() && !stopping_)
            lock.wait(changed_);
        if (queue_.empty() && stopping_)
            break;
        const bool stopping = stopping_;
        Volume* volume = volume_;
        std::vector<Queued> batch;
        while (!queue_.empty() && batch.size() < static_cast<size_t>(kBatchFiles)) {
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        busy_ = true;
        lock.unlock();
        catalogueBatch(batch, volume, stopping);
        lock.lock();
        busy_ = false;
        // The batch's files count as catalogued once they are saved: when the queue runs empty,
        // and at least every kFlushEvery while it does not.
        if (volume != nullptr && volume == volume_) {
            dirty_ = true;
            const auto now = std::chrono::steady_clock::now();
            if (queue_.empty() || now - lastFlush_ >= kFlushEvery) {
                dirty_ = false;
                lastFlush_ = now;
                lock.unlock();
                // A failed save is told by the volume itself (its notices).
                (void)volume->flush(-1);
                lock.lock();
            }
        }
        catalogued_ = batch.back().sequence;
        changed_.notify_all();
    }
    stopped_ = true;
    changed_.notify_all();
}

void DownloadCataloguer::catalogueBatch(std::vector<Queued>& batch, Volume* volume, bool stopping)
{
    const auto started = std::chrono::steady_clock::now();
    size_t next = 0;
    std::map<ClientId, std::vector<Outcome>> outcomes;
    for (; next < batch.size(); ++next) {
        Queued& queued = batch[next];
        AfterAdd afterAdd;
        {
            MutexLock lock(mutex_);
            auto found = clients_.find(queued.client);
            if (found != clients_.end() && !stopping && !stopping_)
                afterAdd = found->second.afterAdd;
        }
        Outcome outcome;
        outcome.ticket = queued.item.ticket;
        outcome.address = queued.item.file.address;
        if (volume == nullptr) {
            outcome.outcome = DownloadCatalogued::kNotAdded;
            outcome.error = "no volume is open";
            outcome.leftOutside = true;
        } else {
            DownloadCatalogueResult result = catalogueDownload(*volume, queued.item.file);
            outcome.outcome = result.outcome;
            outcome.error = result.error;
            outcome.text = result.text;
            outcome.copyRemoved = result.copyRemoved;
            outcome.leftOutside = result.leftOutside;
            outcome.path = result.path;
            const bool catalogued = result.outcome == DownloadCatalogued::kAdded
                || result.outcome == DownloadCatalogued::kAlreadyCatalogued;
            if (catalogued && result.outcome == DownloadCatalogued::kAdded && afterAdd)
                afterAdd(result.file);
            if (catalogued) {
                outcome.fileId = result.file.fileId();
                outcome.size = result.file.dataSize();
                outcome.width = result.file.values().pixelWidth();
                outcome.height = result.file.values().pixelHeight();
            }
        }
        outcomes[queued.client].push_back(std::move(outcome));
        // A batch ends early when it has taken its time: what was done is told now, and the
        // rest goes back to the front of the queue.
        if (std::chrono::steady_clock::now() - started >= kBatchTime) {
            ++next;
            break;
        }
    }
    MutexLock lock(mutex_);
    for (size_t i = batch.size(); i-- > next;)
        queue_.push_front(std::move(batch[i]));
    batch.resize(next);
    for (auto& [id, list] : outcomes) {
        auto found = clients_.find(id);
        if (found == clients_.end())
            continue;
        Client& client = found->second;
        client.pending -= std::min(client.pending, list.size());
        client.done += list.size();
        for (Outcome& outcome : list)
            client.outcomes.push_back(std::move(outcome));
        if (!client.posted && client.target != nullptr) {
            client.posted = true;
            client.target->post(client.message, 0, 0);
        }
    }
}

} // namespace quarn
