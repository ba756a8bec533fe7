#include "shell/engine/add_files_job.h"

#include "catalogue/dir_scanner.h"
#include "catalogue/file_item.h"
#include "core/debug_printf.h"
#include "core/file_table.h"
#include "core/file_util.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// AddFilesProgress

AddFilesProgress::AddFilesProgress(ProgressWindowHost* host)
    : ProgressState("Adding files", host)
{ }

void AddFilesProgress::SetCounts(const Counts& counts)
{
    std::lock_guard<std::recursive_mutex> guard(mutex());
    counts_ = counts;
    NotifyLocked();
}

AddFilesProgress::Counts AddFilesProgress::counts() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex());
    return counts_;
}

void AddFilesProgress::SetStatus(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(mutex());
    status_ = text;
    NotifyLocked();
}

std::string AddFilesProgress::status() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex());
    return status_;
}

void AddFilesProgress::SetThumbnail(AddedThumbnail thumbnail)
{
    std::lock_guard<std::recursive_mutex> guard(mutex());
    thumbnail_ = std::move(thumbnail);
    NotifyLocked();
}

AddedThumbnail AddFilesProgress::thumbnail() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex());
    return thumbnail_;
}

uint64_t AddFilesProgress::thumbnailSerial() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex());
    return thumbnail_.serial;
}

void AddFilesProgress::Finish(Outcome outcome)
{
    std::lock_guard<std::recursive_mutex> guard(mutex());
    outcome_ = outcome;
    if (window() != nullptr)
        window()->post(kWmCommand, kIdOk, 0);
}

AddFilesProgress::Outcome AddFilesProgress::outcome() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex());
    return outcome_;
}

// ---------------------------------------------------------------------------------------------
// AddFilesJob

namespace {

std::string countsText(
    int64_t bytesDone, int64_t totalBytes, int64_t filesDone, int64_t totalFiles, const char* files)
{
    // "%.d": a precision of 0 prints a 0 as no digits at all.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
        "%.0" PRId64 " of %.0" PRId64 " bytes, %.0" PRId64 " of %.0" PRId64 " %s", bytesDone, totalBytes,
        filesDone, totalFiles, files);
    return buffer;
}

bool takesEveryFile(const std::string& filter)
{
    return filter.empty() || filter == AddFilesJob::kAllFilter;
}

} // namespace

std::string AddFilesJob::StartStatus(
    int64_t bytesDone, int64_t totalBytes, int64_t filesDone, int64_t totalFiles)
{
    return countsText(bytesDone, totalBytes, filesDone, totalFiles, "files");
}

std::string AddFilesJob::StepStatus(
    int64_t bytesDone, int64_t totalBytes, int64_t filesDone, int64_t totalFiles)
{
    return countsText(bytesDone, totalBytes, filesDone, totalFiles, "fils");
}

AddFilesJob::AddFilesJob(Volume* volume, AddFilesProgress& progress)
    : volume_(volume)
    , progress_(progress)
{ }

void AddFilesJob::publish(bool gathering)
{
    AddFilesProgress::Counts counts;
    counts.totalFiles = totalFiles_;
    counts.totalBytes = totalBytes_;
    counts.filesDone = filesDone_;
    counts.bytesDone = bytesDone_;
    counts.filesStepped = filesStepped_;
    counts.gathering = gathering;
    progress_.SetCounts(counts);
}

bool AddFilesJob::AddPath(const std::string& path)
{
    struct stat st { };
    if (stat(path.c_str(), &st) != 0) {
        const std::string question = "Error getting state of " + path + ", Abort all ?";
        DebugPrintf("AddFiles: %s (%s)\n", question.c_str(), std::strerror(errno));
        return prompts_ != nullptr && prompts_->AskYesNo(question);
    }
    if (!S_ISDIR(st.st_mode)) {
        list_.push_back(path);
        totalBytes_ += static_cast<int64_t>(st.st_size);
        ++totalFiles_;
        return false;
    }
    const std::string filter = takesEveryFile(nameFilter_) ? std::string() : nameFilter_;
    DirScanner scanner(path.c_str(), filter.empty() ? nullptr : filter.c_str(), true);
    for (; scanner.hasCurrent(); scanner.next()) {
        if (progress_.IsCancelled())
            return false;
        const std::string file = std::string(scanner.currentFolder()) + "/" + scanner.currentName();
        struct stat fileStat { };
        if (stat(file.c_str(), &fileStat) != 0)
            continue; // vanished meanwhile: passed over
        list_.push_back(file);
        totalBytes_ += static_cast<int64_t>(fileStat.st_size);
        ++totalFiles_;
        if (totalFiles_ % 64 == 0)
            publish(true);
    }
    return false;
}

AddFilesJob::Outcome AddFilesJob::Run()
{
    runThread_ = std::this_thread::get_id();
    auto finish = [this](Outcome outcome) {
        progress_.Finish(outcome);
        return outcome;
    };

    // Gathering.
    list_.clear();
    totalFiles_ = totalBytes_ = 0;
    filesDone_ = bytesDone_ = filesStepped_ = 0;
    progress_.SetStatus("Gathering files ...");
    for (const std::string& request : requests_) {
        if (progress_.IsCancelled())
            return finish(Outcome::Cancelled);
        if (AddPath(request)) {
            list_.clear();
            return finish(Outcome::Abandoned);
        }
    }
    if (progress_.IsCancelled())
        return finish(Outcome::Cancelled);
    if (volume_ == nullptr || !volume_->loaded())
        return finish(Outcome::NoVolume);

    // The volume's file system must hold the whole add.
    const std::string where = volume_->path();
    const uint64_t available = freeSpace_ ? freeSpace_(where) : FileUtil::freeDiskSpace(where.c_str());
    if (available < static_cast<uint64_t>(totalBytes_)) {
        DebugPrintf("AddFiles: %" PRId64 " bytes to add, %" PRIu64 " free\n", totalBytes_, available);
        list_.clear();
        return finish(Outcome::NoDiskSpace);
    }

    publish(false);
    progress_.SetStatus(StartStatus(bytesDone_, totalBytes_, filesDone_, totalFiles_));

    Outcome outcome = Outcome::Done;
    while (!list_.empty()) {
        if (progress_.IsCancelled()) {
            outcome = Outcome::Cancelled;
            break;
        }
        volume_->exchangeFlag(1);
        const std::string path = list_.front();
        list_.pop_front();
        ++filesStepped_;
        progress_.SetStatus(StepStatus(bytesDone_, totalBytes_, filesDone_, totalFiles_));
        publish(false);
        struct stat st { };
        if (stat(path.c_str(), &st) != 0)
            continue; // gone since it was gathered: passed over without a message
        bytesDone_ += static_cast<int64_t>(st.st_size);
        ++filesDone_;
        addOne(path, static_cast<int64_t>(st.st_size));
    }
    list_.clear();
    volume_->flush(-1);
    volume_->exchangeFlag(0);
    publish(false);
    return finish(outcome);
}

bool AddFilesJob::addOne(const std::string& path, int64_t)
{
    FileItem item;
    int ok = 0;
    {
        RecursiveLockGuard guard(volume_->lock());
        switch (method_) {
        case Volume::kAddMove: {
            // Only a file this add stores as a new copy may lose its source.
            FileTable* table = volume_->fileTable();
            const bool known = table != nullptr && table->findByPath(path) != nullptr;
            if (known) {
                ok = volume_->addFileByPath(item, path.c_str());
                if (ok)
                    report_.notices.push_back({ path, "already catalogued; the file is kept" });
            } else {
                ok = volume_->moveFileByPath(item, path.c_str());
                if (ok && !volume_->lastAddError().empty())
                    report_.notices.push_back({ path, volume_->lastAddError() });
            }
            break;
        }
        case Volume::kAddLink:
            ok = volume_->addLinkByPath(item, path.c_str());
            break;
        default:
            ok = volume_->addFileByPath(item, path.c_str());
            break;
        }
        if (!ok)
            report_.failures.push_back({ path, volume_->lastAddError() });
    }
    if (!ok)
        return false;
    ++report_.added;
    makeThumbnail(item);
    return true;
}

void AddFilesJob::makeThumbnail(FileItem& item)
{
    if (thumbnailSide_ < 1)
        return;
    AddedThumbnail out;
    if (!MakeAddedThumbnail(item, thumbnailSide_, out))
        return;
    out.serial = ++thumbnails_;
    progress_.SetThumbnail(std::move(out));
}

} // namespace quarn
