// Adding files to the volume: the work behind the "Adding files" progress dialog, run on a worker
// thread so that the user-interface thread never touches the files being added.
//
// AddFilesProgress is what the job and the dialog share (a ProgressState with the add's own
// counts): total files and bytes, files and bytes done, the step count of the files bar, the
// status line, the thumbnail of the file just added and, at the end, the outcome. Every change
// posts kProgressChangedCommand to the bound dialog; the end posts kIdOk. Closing the dialog
// cancels the state, and the job stops before its next file.
//
// AddFilesJob, given the paths the user chose:
//   1. gathers them: a path whose status cannot be read asks "Error getting state of <path>,
//      Abort all ?" (Yes abandons the whole add, No passes over it); a folder is walked
//      recursively with the name filter (none, or "*", takes every file); every file found goes
//      on the list with its size added to the byte total, but a file too large to be copied into
//      any volume, a folder that cannot be read and an entry that is no regular file (a pipe, a
//      link that leads nowhere) go into the report instead;
//   2. when the copies would pass the largest size a volume may have (2 GB), says so before
//      anything is copied and offers to link the files that do not fit instead (else they are
//      left out, "the volume is full" in the report); a volume that runs full on the way offers
//      it again for the rest; then checks that the volume's file system has at least the byte
//      total free ("Not enough disk space for operation." is the dialog's to show);
//   3. adds the files one by one by the import method (Volume::AddMethod: copy, move or link), each
//      between raising and lowering the volume store's busy flag; a file the volume refuses goes into
//      the report with its reason. Meanwhile thumbnail workers (one per core, at least two)
//      take the files added and decode each picture once: its thumbnail is stored with the file
//      (the one the list shows later) and the dialog's thumbnail is made from the same decode; a
//      picture file whose picture is unreadable (empty, not a picture, of a kind not read,
//      damaged) is marked so (FileItem::setPictureState) and reported too, in the order of the
//      adds, and so is a file whose bytes show a picture of a kind no reader here takes (WebP,
//      HEIC, AVIF: named with its kind, whatever type its name gave it). A path the volume held
//      already is given as it was: counted apart from the files added, its thumbnail not made
//      again;
//   4. waits for the thumbnail workers, then flushes the volume at the end, after a cancel too
//      (a cancel drops the thumbnails not yet begun: their cells make them when shown).
// A moved file's source is deleted only when this add stored it as a new copy that reads back
// equal to it; a path the volume had catalogued already (a link to that very path included) is
// never deleted, nor one whose add failed.
// Totals are 64-bit: more than 2 GB or 2^31 files cannot wrap the disk-space check.
//
// Ownership: the job refers to the volume, the progress state and the prompts, which must
// outlive Run. Threads: Run on one worker thread; the setters and Request before it, on the thread that
// made the job (checked: OwnerThread, and a setter after Run has begun stops the program too, since
// the run reads what they set without a lock).
#pragma once

#include "catalogue/foreign_picture.h"
#include "catalogue/volume.h"
#include "platform/owner_thread.h"
#include "shell/engine/added_thumbnail.h"
#include "shell/engine/progress_state.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace quarn {

class AddFilesProgress : public ProgressState {
public:
    enum class Outcome { Running, Done, Cancelled, Abandoned, NoDiskSpace, NoVolume };

    struct Counts {
        int64_t totalFiles = 0;
        int64_t totalBytes = 0;
        int64_t filesDone = 0;
        int64_t bytesDone = 0;
        int64_t filesStepped = 0; // the files bar's position
        bool gathering = true;
    };

    explicit AddFilesProgress(ProgressWindowHost* host = nullptr);

    void SetCounts(const Counts& counts);
    Counts counts() const;
    void SetStatus(const std::string& text);
    std::string status() const;
    void SetThumbnail(AddedThumbnail thumbnail);
    AddedThumbnail thumbnail() const;
    uint64_t thumbnailSerial() const;
    // Records the outcome and posts kIdOk to the dialog.
    void Finish(Outcome outcome);
    Outcome outcome() const;

private:
    Counts counts_ GUARDED_BY(mutex());
    std::string status_ GUARDED_BY(mutex());
    AddedThumbnail thumbnail_ GUARDED_BY(mutex());
    Outcome outcome_ GUARDED_BY(mutex()) = Outcome::Running;
};

// The questions the job asks while gathering. Called on the job's thread.
class AddFilesPrompts {
public:
    virtual ~AddFilesPrompts() = default;
    // True when the user answers Yes.
    [[nodiscard]] virtual bool AskYesNo(const std::string& question) = 0;
};

class AddFilesJob {
public:
    using Outcome = AddFilesProgress::Outcome;
    using FreeSpaceProbe = std::function<uint64_t(const std::string& path)>;

    // The import dialog's file types (its 1-based filter index).
    enum FileType : int { kPictures = 1, kSounds = 2, kMovies = 3, kAllFiles = 4 };
    static constexpr const char* kAllFilter = "*";
    // The media types of a file type, from the catalogue's type table: the picture kinds a
    // picture reader reads, the sound kinds, the movie kinds; none for every other file type.
    static std::vector<int> TypesOf(int fileType);
    // Their extensions as the extension list of folder walks ("jpg;jpeg;jpe;bmp;..."); "*" for
    // every other file type.
    static std::string ExtensionList(int fileType);

    AddFilesJob(Volume* volume, AddFilesProgress& progress);

    // The extension list for folder walks ("jpg;jpeg;..."); empty or "*" takes every file.
    void SetNameFilter(const std::string& filter)
    {
        beforeRun();
        nameFilter_ = filter;
    }
    void SetMethod(Volume::AddMethod method)
    {
        beforeRun();
        method_ = method;
    }
    Volume::AddMethod method() const { return method_; }
    // The side of the thumbnails made for the dialog (0: none are made).
    void SetThumbnailSide(int side)
    {
        beforeRun();
        thumbnailSide_ = side;
    }
    // The threads that make the thumbnails of the files added (0: one per core, at least two).
    void SetThumbnailWorkers(int workers)
    {
        beforeRun();
        thumbnailWorkers_ = workers;
    }
    int thumbnailWorkerCount() const;
    void SetPrompts(AddFilesPrompts* prompts)
    {
        beforeRun();
        prompts_ = prompts;
    }
    // Free bytes of the file system holding a path (default: the system's answer).
    void SetFreeSpaceProbe(FreeSpaceProbe probe)
    {
        beforeRun();
        freeSpace_ = std::move(probe);
    }

    // A path the user chose (a file or a folder), gathered when the job runs.
    void Request(const std::string& path)
    {
        beforeRun();
        requests_.push_back(path);
    }
    const std::vector<std::string>& requests() const { return requests_; }

    // Gathering one path (the job's thread): true when the user chose to abandon the add.
    bool AddPath(const std::string& path);
    int64_t totalFiles() const { return totalFiles_; }
    int64_t totalBytes() const { return totalBytes_; }
    const std::deque<std::string>& pending() const { return list_; }

    // The whole run (gather, disk check, adds, flush); the outcome is also handed to the state.
    Outcome Run();

    // What the run did.
    int added() const { return report_.added; }
    const AddReport& report() const { return report_; }
    // The thread Run ran on (for the user interface's checks).
    std::thread::id runThread() const { return runThread_; }

    // What the user is told at the end of a run that left something out, could not read a
    // picture it added, added a file with a remark or met files the volume held already: the
    // count of files added, the count of those held already, then each list under its heading
    // ("... were not added:", "... could not be read as pictures (they were added):", "... were
    // added with a remark:"), one "<path>: <reason>" line per file, the reason in plain words
    // ("no right to read it", "too large", "not a regular file", "empty", "not a picture", "a
    // kind not read", "a WebP picture, a kind Quarn does not read", "damaged", else what refused
    // it). Empty when there is nothing to tell.
    static std::string SummaryText(const AddReport& report);

    // "%.d of %.d bytes, %.d of %.d files" (a 0 prints as nothing); the per-file line ends in
    // "fils".
    static std::string StartStatus(
        int64_t bytesDone, int64_t totalBytes, int64_t filesDone, int64_t totalFiles);
    static std::string StepStatus(
        int64_t bytesDone, int64_t totalBytes, int64_t filesDone, int64_t totalFiles);

private:
    class ThumbnailMakers;

    // What the setters set is read by Run on its worker without a lock: they belong to the job's
    // maker, before the run begins.
    void beforeRun() const
    {
        owner_.AssertOn();
        assert(!runBegun_.load() && "a job's setting changed after its run began");
    }

    // Adds one file; the file added (its record resolved) in item. False when it was refused.
    bool addOne(const std::string& path, FileItem& item);
    // Links one file instead of copying it (the volume has no room for its copy).
    bool linkOne(const std::string& path, FileItem& item);
    // Counts the file just added: as added, or as held by the volume already.
    void countAdded();
    // Before copying: when the copies would pass the largest size a volume may have, the user is
    // told so and may link the files that do not fit instead (else they are left out, with that
    // cause, and out of the totals).
    void planRoom();
    // Puts a file found while gathering on the list, or, when its copy cannot fit the volume,
    // into the report.
    void gather(const std::string& path, bool regular, int64_t bytes);
    // On a thumbnail worker: stores the thumbnail of a file added and hands the dialog its own;
    // a picture that could not be read, in problem; a picture of a kind no reader here takes, in
    // foreign. room: the worker's own, kept from file to file (StoreAddedThumbnail).
    void makeThumbnail(
        FileItem& item, AddProblem& problem, ForeignPicture& foreign, AddedThumbnailRoom& room);
    void publish(bool gathering);

    OwnerThread owner_;
    std::atomic<bool> runBegun_ { false };
    Volume* volume_;
    AddFilesProgress& progress_;
    AddFilesPrompts* prompts_ = nullptr;
    FreeSpaceProbe freeSpace_;
    std::string nameFilter_;
    Volume::AddMethod method_ = Volume::kAddCopy;
    int thumbnailSide_ = 0;
    int thumbnailWorkers_ = 0;
    std::vector<std::string> requests_;
    std::deque<std::string> list_;
    int64_t totalFiles_ = 0;
    int64_t totalBytes_ = 0;
    int64_t filesDone_ = 0;
    int64_t bytesDone_ = 0;
    int64_t filesStepped_ = 0;
    std::atomic<uint64_t> thumbnails_ { 0 };
    AddReport report_;
    std::thread::id runThread_;
    std::unordered_set<std::string> linkInstead_; // files linked: the volume has no room for them
    bool askedRoom_ = false; // the user was asked about the volume's room
};

} // namespace quarn
