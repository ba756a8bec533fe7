// The securing job: secures or unsecures a list of files, one after the other, on the thread of
// a WorkerThread (the "Securing Progress" window's), and lists every file that failed with the
// reason, for the user to see when the job is over (a file whose contents were changed before a
// later step failed is told apart from one left as it was). Every change of a file on disk is a
// step of the volume's securing journal (securing_journal.h): the pass is recorded there, with
// each file's step before it is taken, so the next start settles and tells a pass cut short.
// Before the first file of each folder, the
// unfinished copies an earlier cut-short pass left there are cleared away (see
// RemoveSecuringLeftovers). A file that fails is left as it was (the
// contents are replaced only by a complete new copy, see secured_contents.h); the job goes on
// with the next one and still counts its step.
//
// Ownership: the job refers to the volume and the items; both must outlive the run. `renamed`
// is called on the job's thread whenever a file's path changed (packed or restored name, suffix
// added or dropped), so that a list can show the new name; it must not touch windows directly.
#pragma once

#include "security/secured_item.h"
#include "security/securing_journal.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class SecuredVolume;
class WorkerThread;
struct ContentsOutcome;

struct SecuringFailure {
    std::string path;
    std::string reason;
    // The contents were enciphered or deciphered, and only a later step (the name, the
    // attributes) failed: the file was not left as it was.
    bool contentsChanged = false;
};

struct SecuringReport {
    int processed = 0; // files handed to the engine (failed ones included)
    bool cancelled = false;
    // Stopped because the program is ending: the next start tells where (securing_journal.h).
    bool stoppedForEnd = false;
    // What an earlier pass cut short left, settled before this one began (its words).
    std::string earlier;
    std::vector<SecuringFailure> failures;
    // Unfinished copies of an earlier pass: removed, or kept because a file of their folder was
    // missing (one of them may then be its only copy).
    std::vector<std::string> leftoversRemoved;
    std::vector<std::string> leftoversKept;
};

struct SecuringJob {
    bool secure = true;
    // What the user is doing, for the words told when the pass is cut short (none: securing or
    // unsecuring files, as `secure` says).
    SecuringJournal::Purpose purpose = SecuringJournal::Purpose::None;
    // Null, a pass phrase, or SecurityKey::kUseVolumeProtection. Not owned; wiped by its owner.
    const char* passPhrase = nullptr;
    SecuredVolume* volume = nullptr;
    std::vector<std::unique_ptr<SecuredItem>> items;
    std::function<void(const std::string& oldPath, const std::string& newPath)> renamed;
    // Called on the job's thread after each file (done or failed), for the owner to save the
    // volume: a file's new name and key then reach the volume before the next file is touched,
    // so that a crash leaves the files on disk and the volume agreeing. May be empty.
    std::function<void()> fileDone;

    SecuringReport report;

    // The job function for WorkerThread::SetJob; the argument is the SecuringJob.
    static int Run(void* argument, WorkerThread& worker);
};

// Why the last securing of a file failed, for the user: `failure` when it is given (the engine's
// own words), else from the contents' outcome.
std::string SecuringFailureReason(
    const ContentsOutcome& contents, bool fileMissing, const std::string& failure = {});
// The closing message that lists the failed files; empty when none failed.
std::string SecuringFailureText(bool secure, const std::vector<SecuringFailure>& failures);
// The closing message of a whole report: the failed files and the unfinished copies kept; empty
// when there is nothing to tell.
std::string SecuringReportText(bool secure, const SecuringReport& report);

} // namespace quarn
