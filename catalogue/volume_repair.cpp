/*
 * Repairs a damaged volume on a copy, puts the copy in its place, and words the outcome for the
 * user. RepairVolumeFile checks that the volume is loaded and writable, then hands it to a
 * VolumeRepairer that lives for one run: clear leftovers, copy the bytes, open and mend the copy,
 * close it, swap it in. The steps share one cancel flag through asked, which stays set once the
 * callback has answered false. The order matters: the damaged volume is closed only after its
 * bytes have a second name beside it, and the work file is removed unless the run ends Repaired.
 */
#include "catalogue/volume_repair.h"

#include "catalogue/volume.h"
#include "core/crypto/blowfish.h"
#include "core/debug_printf.h"
#include "core/store/volume_format.h"
#include "core/store/volume_io_hook.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_notices.h"
#include "core/store/volume_store_repair.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

// Added after the whole file name, so the work file lies in the volume's own folder and the
// closing rename stays within one folder.
constexpr const char* kWorkSuffix = ".repairing";
// 1 MiB (1048576 bytes). It also sets how often the copying asks whether to go on.
constexpr uint32_t kCopyPiece = 1u << 20;
// Names "<stem> (damaged copy).vol" to "<stem> (damaged copy 999).vol" are tried.
constexpr int kCopyNames = 1000;

// pwrite may take fewer bytes than it was given, so the loop moves on by what was written until
// nothing is left. An interrupted call is tried again; a write of 0 bytes counts as a failure, so
// the loop cannot spin.
bool writeWhole(int fd, const uint8_t* bytes, size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, bytes, n, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        bytes += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// At most this many names of a list are told; the rest are counted.
constexpr size_t kNamesTold = 40;

// 43 names give the first 40 and then " and 3 more"; exactly 40 are told in full with no ending.
// An empty list gives an empty string.
std::string namesOf(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size() && i < kNamesTold; ++i)
        text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > kNamesTold)
        text += " and " + std::to_string(names.size() - kNamesTold) + " more";
    return text;
}

std::string filesCount(size_t n)
{
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

} // namespace

// The steps of a repair, with the access to the two volumes' stores that copying the bytes and
// opening the copy with the damaged volume's keys need.
class VolumeRepairer {
public:
    // The callback is kept by reference, so it must outlive the run.
    VolumeRepairer(Volume& damaged, const RepairProgress& progress, uint32_t reopenFlags)
        : damaged_(damaged)
        , progress_(progress)
        , reopenFlags_(reopenFlags)
        , path_(damaged.path())
        , work_(RepairWorkPath(path_))
    { }

    // Leftovers go first because copyBytes creates the work file with O_EXCL and would fail on an
    // old one. They go again at the end of a run that was not Repaired; after a good one the work
    // file already bears the volume's name.
    VolumeRepairRun run()
    {
        RemoveRepairLeftovers(path_);
        VolumeRepairRun out = repairCopy();
        if (out.end == VolumeRepairRun::End::Repaired && !swapIn(out)) {
            // When swapIn stopped on a cancel, asked answers false at once and the end is
            // Cancelled. Otherwise the callback is asked once more, and its answer decides between
            // Failed and Cancelled.
            out.end = asked(RepairStage::Saving, 1, 1) ? VolumeRepairRun::End::Failed
                                                       : VolumeRepairRun::End::Cancelled;
            // The report tells of a repaired copy that is about to be deleted, so it is emptied.
            out.report = VolumeRepairReport();
        }
        if (out.end != VolumeRepairRun::End::Repaired)
            RemoveRepairLeftovers(path_);
        DebugPrintf("volume: the repair of %s %s%s\n", path_.c_str(),
            out.end == VolumeRepairRun::End::Repaired        ? "ended; the damaged volume was kept as "
                : out.end == VolumeRepairRun::End::Cancelled ? "was cancelled"
                                                             : "failed: ",
            out.end == VolumeRepairRun::End::Repaired ? out.copyPath.c_str() : out.failure.c_str());
        return out;
    }

private:
    // After the first false the callback is not called again and the later steps see the same
    // answer. Without a callback the repair cannot be cancelled.
    bool asked(RepairStage stage, uint64_t done, uint64_t total)
    {
        if (cancelled_)
            return false;
        if (progress_ && !progress_(stage, done, total))
            cancelled_ = true;
        return !cancelled_;
    }

    // A cancel wins over the error: copyBytes returns false for both, and after a cancel the error
    // may still be 0.
    VolumeRepairRun failed(int error)
    {
        VolumeRepairRun out;
        out.end = cancelled_ ? VolumeRepairRun::End::Cancelled : VolumeRepairRun::End::Failed;
        out.failure = VolumeStoreNotices::saveFailureReason(error);
        return out;
    }

    // The damaged volume's bytes into the work file, synced: read through its store (which holds
    // it open and locked meanwhile, with nothing waiting to be written: its writes are held).
    bool copyBytes(int& error)
    {
        VolumeStore& from = damaged_.store_;
        // O_EXCL refuses a file that is already there, and mode 0600 keeps the copy to its owner
        // while it is being worked on.
        const int fd = ::open(work_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
            return false;
        }
        std::vector<uint8_t> piece(kCopyPiece);
        // The size is read once, so the length of the copy is settled before the first piece.
        uint32_t size = 0;
        {
            FileReadScope scope(from);
            size = from.file().size();
        }
        // Asked before the first byte, so a cancel here copies nothing. A size of 0 skips the loop
        // and leaves an empty work file.
        bool ok = asked(RepairStage::Copying, 0, size);
        for (uint32_t at = 0; ok && at < size;) {
            // The last piece is whatever remains: 2500000 bytes go as 1048576, 1048576 and 402848.
            const uint32_t want = std::min<uint32_t>(kCopyPiece, size - at);
            uint32_t got = 0;
            {
                // The scope ends before the piece is written out and the callback is asked, so
                // neither of these slower steps runs inside it.
                FileReadScope scope(from);
                got = from.file().readAt(at, piece.data(), want);
            }
            // A short read fails the copy; going on would leave bytes in the work file that did
            // not come from the volume.
            if (got != want) {
                error = EIO;
                ok = false;
            } else if (const int refused = volumeRoomRefusal(); refused != 0) {
                error = refused;
                ok = false;
            } else if (!writeWhole(fd, piece.data(), got, static_cast<off_t>(at))) {
                error = errno != 0 ? errno : EIO;
                ok = false;
            }
            at += got;
            // The test of ok comes first, so a piece that failed is not reported as progress.
            ok = ok && asked(RepairStage::Copying, at, size);
        }
        // The copy is synced before the mending starts to write on it. A failure leaves the work
        // file behind for run() to remove.
        if (ok && ::fsync(fd) != 0) {
            error = errno;
            ok = false;
        }
        ::close(fd);
        return ok;
    }

    VolumeRepairRun repairCopy()
    {
        int error = 0;
        if (!copyBytes(error))
            return failed(error);
        // Opened on the work file, so what the mending writes goes there and not to the damaged
        // volume's file.
        Volume copy(work_, VolumeStore::kOpenExisting);
        VolumeRepairRun out;
        if (!copy.isOpen()) {
            out.failure
                = std::string("its copy could not be opened (") + volumeCheckText(copy.openStatus()) + ")";
            return out;
        }
        // A protected volume's copy is opened with the keys the damaged one was opened with.
        if (!copy.loaded() && !copy.store_.repairs().loadWithKeysOf(damaged_.store_)) {
            out.failure = "its copy could not be read with its keys";
            return out;
        }
        // Damage the damaged volume met after its open is the copy's too.
        if (!copy.damaged() && damaged_.damaged())
            copy.noteDamage(damaged_.damage());
        // The progress goes through asked, so a cancel during the mending sets the same flag as
        // one during the copying.
        const bool repaired = copy.store_.repairs().repair(
            [this](RepairStage stage, uint64_t done, uint64_t total) { return asked(stage, done, total); });
        if (!repaired) {
            out.end = copy.store_.repairs().cancelled() || cancelled_ ? VolumeRepairRun::End::Cancelled
                                                                      : VolumeRepairRun::End::Failed;
            out.failure = copy.store_.repairs().failureReason();
            (void)copy.close();
            return out;
        }
        // The report is taken while the copy is open. Repaired is set further down, after close
        // has said that the copy was saved.
        out.report = copy.store_.repairs().repairReport();
        if (!copy.close()) {
            out.failure = "it could not be saved";
            return out;
        }
        out.end = VolumeRepairRun::End::Repaired;
        return out;
    }

    // The damaged volume keeps a name of its own, then the repaired one takes the volume's name.
    bool swapIn(VolumeRepairRun& out)
    {
        // The last place where a cancel stops the swap; from here on the callback is not asked
        // again within it.
        if (!asked(RepairStage::Saving, 1, 1))
            return false;
        // The last dot counts as the start of an extension only when it comes after the last
        // slash: "/x/photos.vol" splits into "/x/photos" and ".vol", while "/a.b/photos" has none.
        const size_t slash = path_.find_last_of('/');
        const size_t dot = path_.find_last_of('.');
        const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        const std::string stem = hasExtension ? path_.substr(0, dot) : path_;
        const std::string extension = hasExtension ? path_.substr(dot) : std::string();
        std::string kept;
        for (int n = 1; n < kCopyNames && kept.empty(); ++n) {
            const std::string name = stem
                + (n == 1 ? " (damaged copy)" : " (damaged copy " + std::to_string(n) + ")") + extension;
            struct stat st { };
            // lstat does not follow symbolic links, so a link that leads nowhere still counts as a
            // taken name and the next number is tried.
            if (::lstat(name.c_str(), &st) == 0)
                continue;
            // A second name for the same bytes; where the disk has none, a synced copy.
            if (::link(path_.c_str(), name.c_str()) == 0 || keepCopyOfBytes(name))
                kept = name;
            else
                break;
        }
        // Empty when the 999 names are taken or when keeping the bytes failed. The damaged volume
        // is still open here, with its file in place.
        if (kept.empty()) {
            out.failure = "a copy of the damaged volume could not be kept beside it";
            return false;
        }
        // The kept name must be on disk before the rename takes the old bytes away from the
        // volume's name; otherwise a power cut could leave them with no name.
        syncFolderOf(path_);
        // The damaged volume lets go of its file (its key kept for the repaired one); then one
        // rename puts the repaired one in its place.
        std::unique_ptr<Blowfish> key;
        {
            // The cipher is copied under the lock because it belongs to the store that is closed
            // next. A volume without one leaves the key null.
            VolumeStore& from = damaged_.store_;
            RecursiveLockGuard guard(from.lock());
            if (const Blowfish* cipher = from.keys().volumeCipher())
                key = std::make_unique<Blowfish>(*cipher);
        }
        (void)damaged_.close();
        if (::rename(work_.c_str(), path_.c_str()) != 0) {
            // errno is read before the unlink, which could overwrite it. The second name is then
            // dropped, as the volume's own name still leads to the damaged bytes.
            out.failure = VolumeStoreNotices::saveFailureReason(errno);
            ::unlink(kept.c_str());
            return false;
        }
        syncFolderOf(path_);
        out.copyPath = kept;
        out.volume = std::make_unique<Volume>(path_, reopenFlags_);
        // An open volume that is not loaded still needs its key, so it gets the copy made before
        // the damaged one was closed.
        if (out.volume->isOpen() && !out.volume->loaded())
            (void)out.volume->store_.repairs().loadWithVolumeKey(key.get());
        // The repaired file is already in place, so a failure to load it leaves the volume null
        // but the swap still counts as done.
        if (!out.volume->loaded())
            out.volume.reset();
        return true;
    }

    bool keepCopyOfBytes(const std::string& name)
    {
        const std::string part = name + ".part";
        ::unlink(part.c_str());
        const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        int error = 0;
        bool made = false;
        {
            VolumeStore& from = damaged_.store_;
            // The volume lock is taken before the file lock, and both are held while the stored
            // bytes are copied.
            RecursiveLockGuard guard(from.lock());
            RecursiveLockGuard fileGuard(from.fileLock());
            made = from.file().copyStoredBytes(fd, error);
        }
        made = made && ::fsync(fd) == 0;
        ::close(fd);
        made = made && ::link(part.c_str(), name.c_str()) == 0;
        ::unlink(part.c_str());
        return made;
    }

    Volume& damaged_;
    const RepairProgress& progress_;
    const uint32_t reopenFlags_;
    // A copy of its own, as it is still used after the damaged volume was closed. It must stay
    // declared before work_, which is initialised from it.
    const std::string path_;
    const std::string work_;
    bool cancelled_ = false;
};

std::string RepairWorkPath(const std::string& path)
{
    return path + kWorkSuffix;
}

VolumeRepairRun RepairVolumeFile(Volume& damaged, const RepairProgress& progress, uint32_t reopenFlags)
{
    // A refusal here leaves the disk untouched and the end at its default, Failed.
    if (!damaged.isOpen() || !damaged.loaded() || damaged.readOnly()) {
        VolumeRepairRun out;
        out.failure = damaged.loaded() ? "it can only be read" : "it could not be read";
        return out;
    }
    return VolumeRepairer(damaged, progress, reopenFlags).run();
}

void RemoveRepairLeftovers(const std::string& path)
{
    const std::string work = RepairWorkPath(path);
    const bool any = ::unlink(work.c_str()) == 0;
    // The journal's unlink stands before the test of any, so that it runs even when the work file
    // was removed. The folder is synced when at least one of them was there.
    if ((::unlink(VolumeJournal::pathFor(work).c_str()) == 0) || any)
        syncFolderOf(path);
}

std::string RepairReportText(
    const std::string& name, const std::string& copy, const VolumeRepairReport& report)
{
    std::string text = "The volume " + quoted(name)
        + " was repaired. A copy of the damaged volume was kept as " + quoted(copy)
        + ".\n\nKept: " + filesCount(report.kept.size())
        + (report.kept.empty() ? std::string(".") : ": " + namesOf(report.kept) + ".") + "\n\nLost: ";
    // Every file lost is told: by name where its record was read, by count where only its data
    // was or where the table of paths tells how many there were, and as an unknown number where
    // nothing does.
    const size_t lost = report.lost.size() + static_cast<size_t>(report.lostUnnamed);
    // The three cases must be tried in this order: a count of 0 without nothingLost means that
    // files are missing but could not be counted. Two named files a and b with 3 unnamed ones give
    // "5 files: a, b, and 3 files whose names could not be read."
    if (report.nothingLost())
        text += "no file.";
    else if (lost == 0)
        text += "files whose records could not be read (how many is not known).";
    else
        text += filesCount(lost) + ": " + (report.lost.empty() ? std::string() : namesOf(report.lost))
            + (report.lostUnnamed == 0 ? std::string()
                                       : std::string(report.lost.empty() ? "" : ", and ")
                        + filesCount(static_cast<size_t>(report.lostUnnamed))
                        + " whose names could not be read")
            + (report.recordsUnread && report.filesHeld < 0
                    ? ", and files whose records could not be read (how many is not known)"
                    : "")
            + ".";
    // A negative filesHeld stands for an unknown number; 0 and above is a count to tell.
    if (report.recordsUnread)
        text += report.filesHeld >= 0
            ? "\n\nSome file records could not be read; the volume held "
                + filesCount(static_cast<size_t>(report.filesHeld)) + "."
            : std::string(
                "\n\nSome file records could not be read, and how many files the volume held is not known.");
    if (!report.recovered.empty()) {
        // Picks the singular or plural words for the whole paragraph: its or their, it is or they
        // are.
        const bool one = report.recovered.size() == 1;
        text += "\n\n" + filesCount(report.recovered.size())
            + (one ? " whose record was lost was" : " whose records were lost were") + " found again from "
            + (one ? "its" : "their") + " stored bytes alone; " + (one ? "it is" : "they are") + " kept"
            + (report.recoveredCategory.empty() ? std::string()
                                                : " in the category " + quoted(report.recoveredCategory))
            + " (under made-up names where " + (one ? "its own" : "their own")
            + " could not be told): " + namesOf(report.recovered) + ".";
    }
    // From here on a paragraph is added only when its list has names, so a simple repair ends with
    // what was kept and lost.
    if (!report.matchedByOrder.empty())
        text += "\n\nThe stored bytes of " + filesCount(report.matchedByOrder.size())
            + " were found again among files of the same length and kind, and were matched with them by the "
              "order "
              "the volume stored them in: "
            + namesOf(report.matchedByOrder) + ".";
    if (!report.undecided.empty())
        text += "\n\nThe records of " + filesCount(report.undecided.size())
            + " were read and their bytes are whole, but the files are of one length and kind and could not "
              "be "
              "told apart: they are among those kept under made-up names: "
            + namesOf(report.undecided) + ".";
    if (!report.renamed.empty())
        text += "\n\nThe names of " + filesCount(report.renamed.size())
            + " could not be read; they are kept with all that was read of them, under made-up names: "
            + namesOf(report.renamed) + ".";
    if (!report.toOriginals.empty())
        text += "\n\nThe copies kept in the volume of " + filesCount(report.toOriginals.size())
            + " could not be read; their originals are still where they were added from, and the volume now "
              "refers to them there: "
            + namesOf(report.toOriginals) + ".";
    if (report.thumbnailsDropped > 0)
        text += "\n" + std::to_string(report.thumbnailsDropped)
            + (report.thumbnailsDropped == 1 ? " thumbnail" : " thumbnails")
            + " could not be read; they are made again when shown.";
    return text;
}

} // namespace quarn
