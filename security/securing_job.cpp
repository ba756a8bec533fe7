/*
 * Secures or unsecures a job's files one by one on a worker thread and turns what went wrong into
 * text for the user. Run first lets the journal settle what an earlier pass left, then clears
 * unfinished copies, then takes each item through the engine, tells the owner through its
 * callbacks and closes the item in the journal. Failures are worded by SecuringFailureReason as
 * they happen and joined by SecuringReportText from the job's report afterwards.
 */
#include "security/securing_job.h"

#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "security/file_security.h"
#include "security/secured_contents.h"
#include "security/secured_volume.h"
#include "security/worker_thread.h"

#include <cstring>
#include <sys/stat.h>

namespace quarn {

namespace {

// Files inside the volume are never missing. lstat does not follow a link, so a dangling link
// counts as present, while any lstat error, a folder that cannot be searched included, counts as
// missing.
bool missingOnDisk(const SecuredItem& item)
{
    if (item.kind() == FileKind::Internal)
        return false;
    struct stat st { };
    return ::lstat(item.path().c_str(), &st) != 0;
}

// Clears the unfinished copies of an earlier pass from every folder the job's files lie in.
void sweepLeftovers(SecuringJob& job)
{
    std::vector<std::string> paths;
    for (const std::unique_ptr<SecuredItem>& item : job.items)
        if (item && item->kind() != FileKind::Internal)
            paths.push_back(item->path());
    const WipeSettings wipe = job.volume != nullptr ? wipeSettingsOf(*job.volume) : WipeSettings {};
    LeftoverSweep sweep = ClearSecuringLeftovers(paths, wipe);
    job.report.leftoversRemoved = std::move(sweep.removed);
    job.report.leftoversKept = std::move(sweep.kept);
}

} // namespace

int SecuringJob::Run(void* argument, WorkerThread& worker)
{
    auto* job = static_cast<SecuringJob*>(argument);
    if (job == nullptr)
        return 0;
    worker.SetTotal(static_cast<int32_t>(job->items.size()));
    SecuringJournal* journal = job->volume != nullptr ? job->volume->journal() : nullptr;
    const SecuringJournal::Purpose purpose = job->purpose != SecuringJournal::Purpose::None ? job->purpose
        : job->secure ? SecuringJournal::Purpose::SecureFiles
                      : SecuringJournal::Purpose::UnsecureFiles;
    // A pass that cannot be recorded still runs: each change of a file on disk then fails on its
    // own, with the reason, and files inside the volume need no journal.
    const bool recorded = journal != nullptr && journal->begin(purpose, static_cast<int>(job->items.size()));
    // Taken after begin, since begin may itself settle a leftover journal and add its words to
    // this report.
    if (journal != nullptr)
        job->report.earlier = journal->takeEarlierReport();
    sweepLeftovers(*job);
    for (std::unique_ptr<SecuredItem>& item : job->items) {
        if (item) {
            // Copied now because securing may change the item's path; the journal, the failure
            // list and `renamed` all need the old one.
            const std::string before = item->path();
            if (recorded)
                journal->itemBegun(before);
            const bool missing = missingOnDisk(*item);
            bool ok = false;
            FileSecurity security(*item, job->volume);
            if (!missing)
                ok = security.SecureLinkedFile(job->secure, job->passPhrase);
            ++job->report.processed;
            const bool contentsChanged = !missing && security.lastContents().result == ContentsResult::Done;
            if (!ok) {
                job->report.failures.push_back(
                    { before, SecuringFailureReason(security.lastContents(), missing, security.lastFailure()),
                        contentsChanged });
                // The path only, never a pass phrase.
                DebugPrintf(
                    "securing: %s failed: %s\n", before.c_str(), job->report.failures.back().reason.c_str());
            }
            const std::string after = item->path();
            if (after != before && job->renamed)
                job->renamed(before, after);
            // Runs before itemDone: should the process end between the two, the journal still
            // shows this file as begun, not as done with its save outstanding.
            if (job->fileDone)
                job->fileDone();
            // Success on an internal file counts as Changed even with the same path and contents
            // not Done; a file on disk needs a new path or changed contents.
            if (recorded)
                journal->itemDone(!ok ? SecuringJournal::ItemResult::Failed
                        : after != before || contentsChanged || item->kind() == FileKind::Internal
                        ? SecuringJournal::ItemResult::Changed
                        : SecuringJournal::ItemResult::Unchanged);
        }
        // Null items step too, as SetTotal counted them. Cancelling is looked at only here, so the
        // file in hand is finished first.
        worker.Step();
        if (worker.IsCancelled()) {
            job->report.cancelled = true;
            job->report.stoppedForEnd = worker.ProgramEnding();
            break;
        }
    }
    if (recorded)
        journal->end(job->report.stoppedForEnd ? SecuringJournal::PassEnd::ProgramEnding
                : job->report.cancelled        ? SecuringJournal::PassEnd::Cancelled
                                               : SecuringJournal::PassEnd::Finished);
    return 1;
}

std::string SecuringFailureReason(
    const ContentsOutcome& contents, bool fileMissing, const std::string& failure)
{
    // The order matters: a missing file was never tried, so its outcome says nothing, and the
    // engine's own words are more exact than the general ones below.
    if (fileMissing)
        return "the file was not found";
    if (!failure.empty())
        return failure;
    // Done here means the contents went through and a later step failed; Failed leaves the switch
    // for the system error's text, or the last sentence when the error is 0.
    switch (contents.result) {
    case ContentsResult::Done:
        return "its name or attributes could not be changed";
    case ContentsResult::WrongKey:
        return "the password does not match the file";
    case ContentsResult::NotEnciphered:
        return "the file is too short to be enciphered";
    case ContentsResult::Refused:
        return "it is not a plain file, or it has other links";
    case ContentsResult::Failed:
        break;
    }
    if (contents.error != 0)
        return std::strerror(contents.error);
    return "no key could be had, or security is not enabled for this kind of file";
}

std::string SecuringFailureText(bool secure, const std::vector<SecuringFailure>& failures)
{
    std::string untouched;
    std::string changed;
    for (const SecuringFailure& failure : failures)
        (failure.contentsChanged ? changed : untouched) += "\n" + failure.path + ": " + failure.reason;
    std::string text;
    if (!untouched.empty())
        text = (secure ? "These files could not be secured and were left as they were:\n"
                       : "These files could not be unsecured and were left as they were:\n")
            + untouched;
    if (!changed.empty()) {
        if (!text.empty())
            text += "\n\n";
        text += (secure ? "These files were enciphered, but the rest of their securing failed:\n"
                        : "These files were deciphered, but the rest of their unsecuring failed:\n")
            + changed;
    }
    return text;
}

std::string SecuringReportText(bool secure, const SecuringReport& report)
{
    // Cancelling and the copies removed are not mentioned, so a cancelled pass without failures,
    // kept copies or earlier words gives an empty text.
    std::string text = report.earlier;
    if (const std::string failed = SecuringFailureText(secure, report.failures); !failed.empty())
        text += (text.empty() ? "" : "\n\n") + failed;
    if (const std::string kept = LeftoversKeptText(report.leftoversKept); !kept.empty())
        text += (text.empty() ? "" : "\n\n") + kept;
    return text;
}

} // namespace quarn
