// Cataloguing a downloaded file: what the web scan page and the news reader both do with a file
// that arrived complete. The file is linked into the open volume under its source category
// (named by its host, else its group) with its host, group, subject and sender cut to the widths
// the volume keeps; a web file also keeps the address it came from and the page that linked it
// (its host keeps the port where it is not 80, so two sites of one host stay apart), and a file already
// catalogued from that address is not added twice; a news post's text, written beside its file,
// becomes the file's annotation (the subject stays its title) and is then wiped as the volume
// deletes files.
//
// A second download of a file never stays beside the volume as a copy of its own: a download
// that had to take another name (its own was taken in the download folder) and holds the same
// bytes as the file under its own name is that file: the new copy is deleted and the file under
// its own name is the one catalogued (or found catalogued). So is a download of an address
// already catalogued that holds the same bytes as the catalogued file. A download of such an
// address whose bytes differ is not catalogued and stays where it is; the result says so.
//
// DownloadCataloguer does this for many files on a worker thread of its own, in batches, so that
// the thread that shows the volume is never held by a run of adds (see the class below).
//
// Ownership: nothing is kept between calls of catalogueDownload. The volume is borrowed for the
// call; the result's FileItem is a handle on the volume's record and lives no longer than the
// volume.
// Threads: any; the volume's own lock is taken for each look-up and add (it is let go between
// them, so another thread working with the volume waits at most for one file).
#pragma once

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/threads/thread_annotations.h"
#include "platform/message_target.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarn {

// The widths a downloaded file's texts are cut to before they are stored.
inline constexpr size_t kDownloadHostWidth = 119;
inline constexpr size_t kDownloadGroupWidth = 99;
inline constexpr size_t kDownloadSubjectWidth = 199;
inline constexpr size_t kDownloadSenderWidth = 59;

// What is known of a downloaded file. Empty texts are left out.
struct DownloadedFile {
    // Volume::kSourceWeb or Volume::kSourceNews.
    int kind = Volume::kSourceWeb;
    // The file on disk, left where it is (it is linked).
    std::string path;
    // Where the file would lie under its own name, when the download had to take another name
    // because that one was taken (empty, or equal to path, when it got its own name).
    std::string namedPath;
    std::string host;
    std::string group;
    std::string subject;
    std::string sender;
    // The address the file came from: kept as its source address, and the key by which a file
    // already catalogued is known.
    std::string address;
    // The page that linked a web file, kept as its page address.
    std::string page;
    // A text file beside the download to take as its annotation's description, then wipe.
    std::string textPath;
    // Catalogue the file only when the volume does not hold it at its path yet: a file the
    // volume holds there is left as it is (its annotation and sources untouched) and answered
    // kAlreadyCatalogued. For files found again in the download folder (a run that ended before
    // its volume was saved), which may or may not have been catalogued.
    bool onlyIfOutside = false;
};

enum class DownloadCatalogued {
    kAdded, // catalogued now (or found catalogued by its path, as the volume gives it)
    kAlreadyCatalogued, // the volume holds the file already (same address, or same bytes under
                        // the download's own name): nothing was added
    kNoFile, // no regular file at the path: nothing was done
    kNotAdded, // the volume refused the file: error says why
};

// What became of the text file beside a download.
enum class DownloadText {
    kNone, // none was given, or none is there (a missing file, a link, the download itself)
    kAnnotated, // taken as the annotation and wiped
    kKept, // not an annotation text (binary, too long): left on disk
};

struct DownloadCatalogueResult {
    DownloadCatalogued outcome = DownloadCatalogued::kNoFile;
    // Bound to the catalogued file when outcome is kAdded or kAlreadyCatalogued.
    FileItem file;
    // The volume's reason when outcome is kNotAdded; for kAlreadyCatalogued of an address whose
    // catalogued file holds other bytes, why the download stays on disk.
    std::string error;
    DownloadText text = DownloadText::kNone;
    // Where the file the volume holds for this download lies (the download's own path, or the
    // file it turned out to be); empty when none.
    std::string path;
    // The download was a second copy of that file and was deleted.
    bool copyRemoved = false;
    // The download stays on disk outside the volume (kNotAdded, or other bytes from an address
    // already catalogued).
    bool leftOutside = false;
};

// Catalogues one downloaded file into the volume.
[[nodiscard]] DownloadCatalogueResult catalogueDownload(Volume& volume, const DownloadedFile& download);

// A file the volume holds, as downloads see it: its id, where it lies, its size, type and picture
// size.
struct CataloguedFile {
    int fileId = -1;
    std::string path;
    int64_t size = 0;
    int type = 0;
    int width = 0;
    int height = 0;
};

// The file catalogued from that address (its source address), read whole under the volume's
// lock; none when the volume holds none (or the address is empty).
[[nodiscard]] std::optional<CataloguedFile> findCataloguedDownload(
    Volume& volume, const std::string& address);

// Whether two files hold the same bytes (both readable regular files of one size).
[[nodiscard]] bool sameFileBytes(const std::string& a, const std::string& b);

// SameDownloads: the addresses whose download proved to hold the bytes of a file the volume
// holds from another address (the same picture linked from two places). The volume keeps one
// address per file, so this is where the second one is remembered: findCataloguedDownload finds
// the file by either address, and a later scan (also after a restart) does not fetch the second
// address again only to compare its bytes.
//
// Kept in a file of the program's own ("web-same-files" in the installation folder, unless
// setFile names another), one line per address: its size, the catalogued file's path and the
// address, separated by tabs, oldest first, at most kMostKept lines; it is written whole
// (AtomicFile) on each change. Nothing of the volume's format changes: a volume read without this
// file is as before, and the file is only a memory of comparisons made: a line stands only while
// the volume holds a file at its path with its size (else the address is fetched and compared
// again). A damaged line is skipped.
//
// Threads: any; one lock guards the memory and its file.
class SameDownloads {
public:
    static constexpr size_t kMostKept = 20000;
    static constexpr const char* kFileName = "web-same-files";

    struct Same {
        std::string path; // the catalogued file the address's bytes are
        int64_t size = 0;
    };
    // The file the memory is kept in from now on (read afresh at its next use).
    static void setFile(const std::filesystem::path& file);
    // Remembers that the address's bytes are those of the file at path (size bytes); false when
    // the file could not be written (the memory holds it for this session all the same).
    [[nodiscard]] static bool remember(const std::string& address, const std::string& path, int64_t size);
    static std::optional<Same> find(const std::string& address);
};

// DownloadCataloguer: a worker thread that catalogues downloaded files into the volume it is
// given, in batches. Each user (the web scan page, the news reader) is a client: its files go in
// with enqueue, each with a ticket of the client's own (an entry's id, a post's number), and the
// outcomes come back as values, taken with take(). A batch is at most kBatchFiles files or
// kBatchTime of work; after each batch the client is posted its message (0, 0) once while
// outcomes wait untaken, and the volume is saved (flush) at most every kFlushEvery and whenever
// the queue runs empty. A client's work after each add (a thumbnail made) runs on the worker too.
//
// A volume that is about to go is let go with setVolume(nullptr) (or a new one given): the files
// queued until then are catalogued into it first, so that no finished download is left outside
// the volume it was meant for. stop() does the same for the files queued, then ends the thread;
// it is called before the volume closes at the program's end.
//
// Ownership: the cataloguer owns its queue and the outcomes; the volume and the clients' targets
// are borrowed (a target must stay until its client is removed).
// Threads: every operation from any thread. The worker holds the volume's lock only inside each
// look-up and add, never for a whole batch.
class DownloadCataloguer {
public:
    // The message a client's target is usually posted (1053, WM_USER + 29): no words; the
    // outcomes wait to be taken.
    static constexpr uint32_t kMsgCatalogued = 0x41D;
    static constexpr int kBatchFiles = 64;
    static constexpr std::chrono::milliseconds kBatchTime { 100 };
    static constexpr std::chrono::milliseconds kFlushEvery { 2000 };

    using ClientId = uint64_t;

    struct Item {
        uint64_t ticket = 0;
        DownloadedFile file;
    };
    // What became of one file, as a plain value.
    struct Outcome {
        uint64_t ticket = 0;
        DownloadCatalogued outcome = DownloadCatalogued::kNoFile;
        // The catalogued file (kAdded, kAlreadyCatalogued), else -1, with its path, size and
        // picture size (0 when not known).
        int fileId = -1;
        std::string path;
        int64_t size = 0;
        int width = 0;
        int height = 0;
        std::string error;
        DownloadText text = DownloadText::kNone;
        bool copyRemoved = false;
        bool leftOutside = false;
        // The address the file came from, as given.
        std::string address;
    };
    // Work after each file added or found catalogued, on the worker thread, with the file.
    using AfterAdd = std::function<void(FileItem& file)>;

    DownloadCataloguer();
    // stop().
    ~DownloadCataloguer();
    DownloadCataloguer(const DownloadCataloguer&) = delete;
    DownloadCataloguer& operator=(const DownloadCataloguer&) = delete;

    // A new client; target (may be null) is posted (message, 0, 0) when outcomes wait.
    ClientId addClient(MessageTarget* target, uint32_t message, AfterAdd afterAdd = {});
    // The client goes: its outcomes are dropped and it is posted nothing more; its files still
    // queued are catalogued all the same (so that none is left outside the volume).
    void removeClient(ClientId client);

    // Files to catalogue, in order. False (nothing queued) when the cataloguer has stopped or the
    // client is unknown.
    bool enqueue(ClientId client, std::vector<Item> items);
    // The outcomes that wait for the client, oldest first; the next batch posts again.
    std::vector<Outcome> take(ClientId client);
    // The client's files queued or being catalogued.
    size_t pending(ClientId client) const;
    // The client's files catalogued (whatever their outcome) since it was added.
    uint64_t done(ClientId client) const;

    // The volume files are catalogued into. The files queued before the call are catalogued into
    // the volume given before (when there is one) before this returns.
    void setVolume(Volume* volume);
    // Waits until every file queued before the call is catalogued.
    void finish();
    // Catalogues what is queued (without the clients' work after each add), then ends the thread.
    // Nothing is queued afterwards.
    void stop();

private:
    struct Client {
        MessageTarget* target = nullptr;
        uint32_t message = 0;
        AfterAdd afterAdd;
        std::vector<Outcome> outcomes;
        bool posted = false;
        size_t pending = 0;
        uint64_t done = 0;
    };
    struct Queued {
        ClientId client = 0;
        uint64_t sequence = 0;
        Item item;
    };

    void run();
    // Catalogues a batch (taken from the queue) into the volume; the lock is not held.
    void catalogueBatch(std::vector<Queued>& batch, Volume* volume, bool stopping) EXCLUDES(mutex_);

    mutable Mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_ GUARDED_BY(mutex_);
    std::map<ClientId, Client> clients_ GUARDED_BY(mutex_);
    ClientId lastClient_ GUARDED_BY(mutex_) = 0;
    Volume* volume_ GUARDED_BY(mutex_) = nullptr;
    // Files handed out and catalogued so far, by the order they were queued in.
    uint64_t queued_ GUARDED_BY(mutex_) = 0;
    uint64_t catalogued_ GUARDED_BY(mutex_) = 0;
    bool busy_ GUARDED_BY(mutex_) = false; // a batch is being catalogued
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool stopped_ GUARDED_BY(mutex_) = false;
    bool dirty_ GUARDED_BY(mutex_) = false; // adds not yet flushed
    std::chrono::steady_clock::time_point lastFlush_ GUARDED_BY(mutex_);
    std::thread thread_;
};

} // namespace quarn
