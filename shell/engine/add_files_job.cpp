#include "shell/engine/add_files_job.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/dir_scanner.h"
#include "catalogue/file_item.h"
#include "catalogue/foreign_picture.h"
#include "catalogue/media_type.h"
#include "catalogue/picture_reader_factory.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/store/file_table.h"
#include "core/store/volume_store_flags.h"

#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// AddFilesProgress

AddFilesProgress::AddFilesProgress(ProgressWindowHost* host)
    : ProgressState("Adding files", host)
{ }

void AddFilesProgress::SetCounts(const Counts& counts)
{
    RecursiveLockGuard guard(mutex());
    counts_ = counts;
    NotifyLocked();
}

AddFilesProgress::Counts AddFilesProgress::counts() const
{
    RecursiveLockGuard guard(mutex());
    return counts_;
}

void AddFilesProgress::SetStatus(const std::string& text)
{
    RecursiveLockGuard guard(mutex());
    status_ = text;
    NotifyLocked();
}

std::string AddFilesProgress::status() const
{
    RecursiveLockGuard guard(mutex());
    return status_;
}

void AddFilesProgress::SetThumbnail(AddedThumbnail thumbnail)
{
    RecursiveLockGuard guard(mutex());
    // Made side by side: one made earlier that comes in late does not replace a newer one.
    if (thumbnail.serial != 0 && thumbnail.serial < thumbnail_.serial)
        return;
    thumbnail_ = std::move(thumbnail);
    NotifyLocked();
}

AddedThumbnail AddFilesProgress::thumbnail() const
{
    RecursiveLockGuard guard(mutex());
    return thumbnail_;
}

uint64_t AddFilesProgress::thumbnailSerial() const
{
    RecursiveLockGuard guard(mutex());
    return thumbnail_.serial;
}

void AddFilesProgress::Finish(Outcome outcome)
{
    RecursiveLockGuard guard(mutex());
    outcome_ = outcome;
    if (window() != nullptr)
        window()->post(kWmCommand, kIdOk, 0);
}

AddFilesProgress::Outcome AddFilesProgress::outcome() const
{
    RecursiveLockGuard guard(mutex());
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

std::vector<int> AddFilesJob::TypesOf(int fileType)
{
    std::vector<int> types;
    for (int id = 1; id <= MediaType::kLastId; ++id) {
        const int typeClass = fileTypeClass(id);
        const bool wanted = (fileType == kPictures && isPictureReaderType(id))
            || (fileType == kSounds && typeClass == MediaType::kClassAudio)
            || (fileType == kMovies && typeClass == MediaType::kClassMovie);
        if (wanted)
            types.push_back(id);
    }
    return types;
}

std::string AddFilesJob::ExtensionList(int fileType)
{
    std::string list;
    for (int id : TypesOf(fileType))
        for (const std::string& extension : fileExtensionsOfType(id))
            list += (list.empty() ? "" : ";") + extension;
    return list.empty() ? kAllFilter : list;
}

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

int AddFilesJob::thumbnailWorkerCount() const
{
    constexpr int kMostWorkers = 256;
    if (thumbnailWorkers_ > 0)
        return std::min(thumbnailWorkers_, kMostWorkers);
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(std::min(cores, 4096u)), 2, kMostWorkers);
}

// The thumbnail workers of one run: the job thread hands them each file it has added; they make
// its thumbnails side by side and note the pictures they could not read with the file's place
// in the add, so the report keeps the order of the adds. A cancel makes them pass over the files
// still waiting. Threads: put and finish on the job thread; the rest on the workers.
class AddFilesJob::ThumbnailMakers {
public:
    ThumbnailMakers(AddFilesJob& job, int workers)
        : job_(job)
        , most_(static_cast<size_t>(workers) * 4)
    {
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~ThumbnailMakers() { finish(); }
    ThumbnailMakers(const ThumbnailMakers&) = delete;
    ThumbnailMakers& operator=(const ThumbnailMakers&) = delete;

    // Waits while the workers have a few files per head waiting already, so the adds do not run
    // far ahead of the thumbnails.
    void put(size_t order, const FileItem& item, const std::string& path)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return tasks_.size() < most_; });
        tasks_.push_back({ order, item, path });
        work_.notify_one();
    }

    // Lets the workers end once the files waiting are done (or passed over after a cancel), joins
    // them and hands the pictures not read to the report, in the order of the adds.
    void finish()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
        std::sort(
            unread_.begin(), unread_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [order, failure] : unread_)
            job_.report_.pictures.push_back(std::move(failure));
        unread_.clear();
    }

private:
    struct Task {
        size_t order;
        FileItem item;
        std::string path;
    };

    void work()
    {
        // What the worker keeps from one file to the next (the memory a large picture needs).
        AddedThumbnailRoom room;
        for (;;) {
            std::optional<Task> task;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [this] { return closed_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;
                task.emplace(std::move(tasks_.front()));
                tasks_.pop_front();
            }
            room_.notify_one();
            if (job_.progress_.IsCancelled())
                continue;
            AddProblem problem = AddProblem::kNone;
            ForeignPicture foreign = ForeignPicture::kNone;
            job_.makeThumbnail(task->item, problem, foreign, room);
            // A picture of a kind no reader here takes is named with its kind, whatever type
            // its name gave it.
            if (foreign != ForeignPicture::kNone)
                problem = foreignPictureProblem(foreign);
            if (problem != AddProblem::kNone) {
                std::lock_guard lock(mutex_);
                unread_.push_back({ task->order, { task->path, addProblemWords(problem), problem } });
            }
        }
    }

    AddFilesJob& job_;
    const size_t most_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<Task> tasks_;
    bool closed_ = false;
    std::vector<std::thread> threads_;
    std::vector<std::pair<size_t, AddReport::Failure>> unread_;
};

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
        gather(path, S_ISREG(st.st_mode), static_cast<int64_t>(st.st_size));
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
        gather(file, S_ISREG(fileStat.st_mode), static_cast<int64_t>(fileStat.st_size));
        if (totalFiles_ % 64 == 0)
            publish(true);
    }
    // What the walk could not read, and what it met that is no regular file, is left out.
    for (const DirScanner::ScanError& error : scanner.errors())
        report_.failures.push_back({ error.path, error.text(), addProblemOfError(error.error) });
    for (const DirScanner::ScanError& entry : scanner.passedOver())
        report_.failures.push_back({ entry.path, entry.error != 0 ? entry.text() : "not a regular file",
            AddProblem::kNotRegularFile });
    return false;
}

void AddFilesJob::gather(const std::string& path, bool regular, int64_t bytes)
{
    // A file whose copy no volume can hold is left out before its bytes count (one that this
    // volume has no room left for may still be linked: see planRoom).
    if (method_ != Volume::kAddLink && regular && !Volume::fitsAnyVolume(static_cast<uint64_t>(bytes))) {
        const std::string why = std::to_string(bytes)
            + " bytes are more than a volume may hold (a volume may be at most "
            + Volume::largestVolumeWords() + ")";
        DebugPrintf("AddFiles: %s: %s\n", path.c_str(), why.c_str());
        report_.failures.push_back({ path, why, AddProblem::kTooLarge });
        return;
    }
    list_.push_back(path);
    totalBytes_ += bytes;
    ++totalFiles_;
}

AddFilesJob::Outcome AddFilesJob::Run()
{
    runBegun_.store(true);
    runThread_ = std::this_thread::get_id();
    auto finish = [this](Outcome outcome) {
        progress_.Finish(outcome);
        return outcome;
    };

    // Gathering.
    report_ = AddReport();
    askedRoom_ = false;
    linkInstead_.clear();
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

    // The copies must fit the volume, which cannot grow past the largest size a volume may have:
    // the user hears so before anything is copied, and may link the rest instead.
    planRoom();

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
    {
        ThumbnailMakers makers(*this, thumbnailWorkerCount());
        size_t order = 0;
        while (!list_.empty()) {
            if (progress_.IsCancelled()) {
                outcome = Outcome::Cancelled;
                break;
            }
            volume_->flags().exchangeFlag(1);
            const std::string path = list_.front();
            list_.pop_front();
            ++filesStepped_;
            progress_.SetStatus(StepStatus(bytesDone_, totalBytes_, filesDone_, totalFiles_));
            publish(false);
            if (progress_.IsCancelled()) {
                outcome = Outcome::Cancelled; // closed while this file's step was shown
                break;
            }
            struct stat st { };
            if (stat(path.c_str(), &st) != 0)
                continue; // gone since it was gathered: passed over without a message
            bytesDone_ += static_cast<int64_t>(st.st_size);
            ++filesDone_;
            FileItem item;
            // A file the volume held already keeps its thumbnail and was told of when it came.
            if (addOne(path, item) && !volume_->lastAddWasCatalogued())
                makers.put(order++, item, path);
        }
        list_.clear();
        makers.finish();
    }
    volume_->flush(-1);
    volume_->flags().exchangeFlag(0);
    publish(false);
    return finish(outcome);
}

namespace {

std::string megabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// The remark of a file linked because the volume had no room for its copy.
std::string linkedForRoom()
{
    return std::string("linked to the original: ") + addProblemWords(AddProblem::kVolumeFull);
}

uint64_t sizeOf(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

} // namespace

void AddFilesJob::planRoom()
{
    linkInstead_.clear();
    if (method_ == Volume::kAddLink || volume_ == nullptr)
        return;
    const uint64_t room = volume_->roomLeft();
    std::vector<uint64_t> sizes;
    sizes.reserve(list_.size());
    uint64_t need = 0;
    size_t fitting = list_.size();
    for (size_t i = 0; i < list_.size(); ++i) {
        sizes.push_back(sizeOf(list_[i]));
        need += Volume::bytesToKeep(sizes.back());
        if (need > room && fitting == list_.size())
            fitting = i;
    }
    if (fitting == list_.size())
        return;
    const size_t rest = list_.size() - fitting;
    const std::string question = "The volume \"" + volume_->path()
        + "\" is full for these files: a volume may be at most " + Volume::largestVolumeWords()
        + ", and this one has room for about " + megabytes(room) + " more, while the "
        + std::to_string(list_.size()) + " files to copy need about " + megabytes(need) + ".\n"
        + std::to_string(fitting) + (fitting == 1 ? " of them fits" : " of them fit") + ". Link the other "
        + std::to_string(rest)
        + " to their originals instead (they stay where they are)?\nNo copies the files that fit and "
          "leaves the others out.";
    askedRoom_ = true;
    if (prompts_ != nullptr && prompts_->AskYesNo(question)) {
        for (size_t i = fitting; i < list_.size(); ++i)
            linkInstead_.insert(list_[i]);
        return;
    }
    // Left out before anything is copied, with the cause; the totals shown no longer count them.
    for (size_t i = fitting; i < list_.size(); ++i) {
        report_.failures.push_back(
            { list_[i], addProblemWords(AddProblem::kVolumeFull), AddProblem::kVolumeFull });
        totalBytes_ -= static_cast<int64_t>(sizes[i]);
        --totalFiles_;
    }
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(fitting), list_.end());
}

bool AddFilesJob::addOne(const std::string& path, FileItem& item)
{
    if (linkInstead_.count(path) > 0)
        return linkOne(path, item);
    int ok = 0;
    {
        RecursiveLockGuard guard(storeOf(*volume_).lock());
        switch (method_) {
        case Volume::kAddMove: {
            // Only a file this add stores as a new copy may lose its source.
            FileTable* table = storeOf(*volume_).fileTable();
            const bool known = table != nullptr && table->findByPath(path) != nullptr;
            if (known) {
                ok = volume_->addFileByPath(item, path.c_str());
                if (ok)
                    report_.notices.push_back(
                        { path, "already catalogued; the file is kept", AddProblem::kNone });
            } else {
                ok = volume_->moveFileByPath(item, path.c_str());
                if (ok && !volume_->lastAddError().empty())
                    report_.notices.push_back({ path, volume_->lastAddError(), AddProblem::kNone });
            }
            break;
        }
        case Volume::kAddLink:
            ok = volume_->addLinkByPath(item, path.c_str());
            break;
        case Volume::kAddCopy:
            ok = volume_->addFileByPath(item, path.c_str());
            break;
        }
        if (!ok)
            report_.failures.push_back({ path, volume_->lastAddError(), volume_->lastAddProblem() });
    }
    // The volume ran full on the way (the room it had was not enough after all): linking is
    // offered for this file and the rest.
    if (!ok && method_ != Volume::kAddLink && volume_->lastAddProblem() == AddProblem::kVolumeFull
        && !askedRoom_) {
        askedRoom_ = true;
        const std::string question = "The volume \"" + volume_->path()
            + "\" is full: a volume may be at most " + Volume::largestVolumeWords()
            + ".\nLink this file and the " + std::to_string(list_.size())
            + " still to come to their originals instead (they stay where they are)?";
        if (prompts_ != nullptr && prompts_->AskYesNo(question)) {
            report_.failures.pop_back();
            for (const std::string& later : list_)
                linkInstead_.insert(later);
            return linkOne(path, item);
        }
    }
    if (!ok)
        return false;
    countAdded();
    return true;
}

void AddFilesJob::countAdded()
{
    if (volume_->lastAddWasCatalogued())
        ++report_.already;
    else
        ++report_.added;
}

bool AddFilesJob::linkOne(const std::string& path, FileItem& item)
{
    int ok = 0;
    {
        RecursiveLockGuard guard(storeOf(*volume_).lock());
        ok = volume_->addLinkByPath(item, path.c_str());
        if (ok)
            report_.notices.push_back({ path, linkedForRoom(), AddProblem::kNone });
        else
            report_.failures.push_back({ path, volume_->lastAddError(), volume_->lastAddProblem() });
    }
    if (!ok)
        return false;
    countAdded();
    return true;
}

void AddFilesJob::makeThumbnail(
    FileItem& item, AddProblem& problem, ForeignPicture& foreign, AddedThumbnailRoom& room)
{
    AddedThumbnail out;
    const bool made = StoreAddedThumbnail(item, thumbnailSide_, out, &problem, &foreign, &room);
    if (!made)
        return;
    out.serial = ++thumbnails_;
    progress_.SetThumbnail(std::move(out));
}

std::string AddFilesJob::SummaryText(const AddReport& report)
{
    if (report.failures.empty() && report.pictures.empty() && report.notices.empty() && report.already == 0)
        return {};
    auto count = [](size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    // A known reason in its plain words; any other in the words of what refused it.
    auto line = [](const AddReport::Failure& f) {
        std::string why = f.problem != AddProblem::kOther && f.problem != AddProblem::kNone
            ? addProblemWords(f.problem)
            : f.reason;
        if (why.compare(0, f.path.size() + 2, f.path + ": ") == 0)
            why.erase(0, f.path.size() + 2);
        return f.path + ": " + (why.empty() ? addProblemWords(AddProblem::kOther) : why) + "\n";
    };
    std::string text
        = count(static_cast<size_t>(report.added), "file was added.", "files were added.") + "\n";
    if (report.already > 0)
        text += count(static_cast<size_t>(report.already), "file was in the volume already (left as it was).",
                    "files were in the volume already (left as they were).")
            + "\n";
    if (!report.failures.empty()) {
        text += "\n" + count(report.failures.size(), "file was not added:", "files were not added:") + "\n";
        for (const AddReport::Failure& f : report.failures)
            text += line(f);
    }
    if (!report.pictures.empty()) {
        text += "\n"
            + count(report.pictures.size(), "file could not be read as a picture (it was added):",
                "files could not be read as pictures (they were added):")
            + "\n";
        // Each with the words the picture check gave (a kind not read is named).
        for (const AddReport::Failure& f : report.pictures)
            text += f.path + ": " + (f.reason.empty() ? addProblemWords(f.problem) : f.reason) + "\n";
    }
    if (!report.notices.empty()) {
        text += "\n"
            + count(report.notices.size(), "file was added with a remark:", "files were added with a remark:")
            + "\n";
        for (const AddReport::Failure& f : report.notices)
            text += line(f);
    }
    return text;
}

} // namespace quarn
