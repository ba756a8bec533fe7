/*
 * Carries a batch of security actions from a worker thread to the files and then into a text for
 * the user. Run walks the job's items, lets applyTo work on each through a FileSecurity, and
 * stores the outcome in `files`, `report` and, where one could be begun, the volume's journal. A
 * failed action is noted and the next one still goes ahead; a cancel takes effect between files.
 * Run fills the job without a lock, so ReportText, which reads the same fields, belongs after the
 * run.
 */
#include "security/security_tool_job.h"

#include "core/debug_printf.h"
#include "security/file_security.h"
#include "security/secured_contents.h"
#include "security/secured_volume.h"
#include "security/worker_thread.h"

#include <algorithm>
#include <sys/stat.h>
#include <utility>

namespace quarn {

namespace {

// The words of one action: done, and not done.
struct ActionWords {
    int bit;
    const char* done;
    const char* notDone;
};

constexpr ActionWords kWords[] = {
    { SecurityToolJob::kClearReadOnly, "made read-write", "not made read-write" },
    { SecurityToolJob::kSetHidden, "hidden", "not hidden" },
    { SecurityToolJob::kClearHidden, "unhidden", "not unhidden" },
    { SecurityToolJob::kMangle, "name mangled", "name not mangled" },
    { SecurityToolJob::kUnmangle, "name unmangled", "name not unmangled" },
    { SecurityToolJob::kEncrypt, "enciphered", "not enciphered" },
    { SecurityToolJob::kDecrypt, "deciphered", "not deciphered" },
    { SecurityToolJob::kSetReadOnly, "made read-only", "not made read-only" },
};

// Finds the words by bit, so the order of the table does not matter. Each bit that applyTo passes
// has an entry; the first entry is returned otherwise, just so that there is something to refer
// to.
const ActionWords& wordsOf(int bit)
{
    for (const ActionWords& words : kWords)
        if (words.bit == bit)
            return words;
    return kWords[0];
}

// "/a/b.jpg" gives "b.jpg"; a path without a slash comes back whole.
std::string fileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool SecurityToolJob::applyTo(SecuredItem& item, FileReport& out) const
{
    out.path = item.path();
    // Equal paths mean "not renamed" to Run and ReportText, so this must be set before the early
    // return below.
    out.newPath = out.path;
    const bool onDisk = item.kind() != FileKind::Internal;
    if (onDisk) {
        struct stat st { };
        // lstat looks at a symbolic link itself, not at its target. When it fails no action is
        // tried, and the file gets this one reason instead of one for each action.
        if (::lstat(item.path().c_str(), &st) != 0) {
            out.notDone.push_back(SecuringFailureReason({}, true));
            return false;
        }
    }
    FileSecurity security(item, volume);
    bool ok = true;
    // Files the result under done or notDone; the reason is used just for a failure. Once `ok` is
    // false it stays false, while the later actions still run.
    auto note = [&](int bit, bool done, const std::string& reason) {
        const ActionWords& words = wordsOf(bit);
        if (done)
            out.done.emplace_back(words.done);
        else
            out.notDone.push_back(std::string(words.notDone) + (reason.empty() ? "" : ": " + reason));
        ok = ok && done;
    };
    const char* const kAttributeFailed = "the file system refused it";
    // Writable first, so the steps that change the file are not refused by its mode.
    if (onDisk && (actions & kClearReadOnly))
        note(kClearReadOnly, security.SetAttributes(-1, 0), kAttributeFailed);
    if (onDisk && (actions & (kSetHidden | kClearHidden))) {
        // If both opposite bits are set, the setting one wins: actions 48 (16 and 32) gives
        // kSetHidden. The name and contents steps choose in the same way.
        const int bit = (actions & kSetHidden) ? kSetHidden : kClearHidden;
        note(bit, security.SetAttributes(bit == kSetHidden ? 1 : 0, -1), kAttributeFailed);
    }
    if (onDisk && (actions & (kMangle | kUnmangle))) {
        const int bit = (actions & kMangle) ? kMangle : kUnmangle;
        // Called on its own line because lastFailure() is read after it; inside one argument list
        // the order of the two would not be fixed.
        const bool done = security.SetMangled(bit == kMangle);
        note(bit, done,
            security.lastFailure().empty() ? "the file could not be renamed" : security.lastFailure());
    }
    // No onDisk test here: this is the one step that also applies to files kept inside the volume.
    if (actions & (kEncrypt | kDecrypt)) {
        const int bit = (actions & kEncrypt) ? kEncrypt : kDecrypt;
        const bool done = security.SetEncrypted(bit == kEncrypt, passPhrase);
        const ContentsOutcome& contents = security.lastContents();
        // Contents that went through while the step as a whole failed leave the name's mark as the
        // reason. On success note ignores this text.
        note(bit, done,
            contents.result == ContentsResult::Done
                ? "its name could not be marked"
                : SecuringFailureReason(contents, false, security.lastFailure()));
    }
    // Read-only last: nothing after it needs to write the file.
    if (onDisk && (actions & kSetReadOnly))
        note(kSetReadOnly, security.SetAttributes(-1, 1), kAttributeFailed);
    out.newPath = item.path();
    return ok;
}

// Returns 0 just for a null job. A cancelled run or one with failures also returns 1, so the
// outcome has to be read from `report`.
int SecurityToolJob::Run(void* argument, WorkerThread& worker)
{
    auto* job = static_cast<SecurityToolJob*>(argument);
    if (job == nullptr)
        return 0;
    worker.SetTotal(static_cast<int32_t>(job->items.size()));
    SecuringJournal* journal = job->volume != nullptr ? job->volume->journal() : nullptr;
    // If the journal is absent or does not begin, the batch still runs, without records.
    const bool recorded
        = journal != nullptr && journal->begin(SecuringJournal::Purpose::ToolBatch, int(job->items.size()));
    if (journal != nullptr)
        job->report.earlier = journal->takeEarlierReport();
    for (std::unique_ptr<SecuredItem>& item : job->items) {
        worker.Step();
        // Tested before a file is begun, so one already started is carried through all its
        // actions.
        if (worker.IsCancelled()) {
            job->report.cancelled = true;
            job->report.stoppedForEnd = worker.ProgramEnding();
            break;
        }
        // An empty entry has already taken its step, which keeps the position in line with the
        // total set from items.size().
        if (!item)
            continue;
        FileReport file;
        file.path = file.newPath = item->path();
        // Nothing between here and itemDone leaves the loop, so each begun record gets its result.
        if (recorded)
            journal->itemBegun(file.path);
        if (job->volume == nullptr)
            file.notDone.emplace_back("no volume is open");
        else if (item->fileType() == SecuredItem::kNeverSecuredType)
            file.notDone.emplace_back("a volume file is never secured");
        else
            (void)job->applyTo(*item, file);
        // The failure list takes the first reason; the full set stays in the FileReport.
        if (!file.notDone.empty()) {
            job->report.failures.push_back({ file.path, file.notDone.front() });
            for (const std::string& reason : file.notDone)
                DebugPrintf("security tool: %s: %s\n", file.path.c_str(), reason.c_str()); // no pass phrase
        }
        ++job->report.processed;
        // The new path is announced before fileDone, so an owner that saves there can already know
        // it. The journal's itemDone follows both.
        if (file.newPath != file.path && job->renamed)
            job->renamed(file.path, file.newPath);
        if (job->fileDone)
            job->fileDone();
        // One failed action makes the whole item Failed, even if others were done. Unchanged means
        // that no action applied, such as an attribute action on an internal file.
        if (recorded)
            journal->itemDone(!file.notDone.empty() ? SecuringJournal::ItemResult::Failed
                    : file.done.empty()             ? SecuringJournal::ItemResult::Unchanged
                                                    : SecuringJournal::ItemResult::Changed);
        job->files.push_back(std::move(file));
    }
    // stoppedForEnd is tested first because `cancelled` is set in that case too.
    if (recorded)
        journal->end(job->report.stoppedForEnd ? SecuringJournal::PassEnd::ProgramEnding
                : job->report.cancelled        ? SecuringJournal::PassEnd::Cancelled
                                               : SecuringJournal::PassEnd::Finished);
    return 1;
}

std::string SecurityToolJob::ReportText() const
{
    std::string text;
    // Many files: those done whole are counted by what was done to them (a window of one line
    // per file would not fit the screen); every file with something not done is still named.
    const bool counted = files.size() > kFilesNamed;
    // A list instead of a map, so the groups appear in the order their first file was met.
    // Counting starts at 21 files; with 20 each has its own line.
    std::vector<std::pair<std::string, int>> tally;
    for (const FileReport& file : files) {
        if (counted && file.notDone.empty()) {
            std::string what;
            for (size_t i = 0; i < file.done.size(); ++i)
                what += (i == 0 ? "" : ", ") + file.done[i];
            if (file.done.empty())
                what = "nothing to do";
            // The joined words are the group's key: "hidden, enciphered" and "enciphered" are
            // counted apart.
            auto it
                = std::find_if(tally.begin(), tally.end(), [&](const auto& t) { return t.first == what; });
            if (it == tally.end())
                tally.emplace_back(what, 1);
            else
                ++it->second;
            continue;
        }
        std::string line = file.path + ": ";
        for (size_t i = 0; i < file.done.size(); ++i)
            line += (i == 0 ? "" : ", ") + file.done[i];
        if (file.done.empty())
            line += "nothing done";
        if (file.newPath != file.path)
            line += " (now " + fileName(file.newPath) + ")";
        for (const std::string& reason : file.notDone)
            line += "; " + reason;
        text += line + "\n";
    }
    std::string counts;
    for (const auto& [what, n] : tally)
        counts += std::to_string(n) + (n == 1 ? " file: " : " files: ") + what + "\n";
    text = counts + text;
    if (report.cancelled)
        text += "Stopped before the other files: they were left as they were.\n";
    if (!report.earlier.empty())
        text = report.earlier + "\n\n" + text;
    return text;
}

} // namespace quarn
