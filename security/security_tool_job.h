// The security tool's job: explicit security actions applied to a list of files whatever the
// volume's per-kind options say: encipher or decipher the contents, pack or restore the name,
// set or clear the hidden and the read-only attribute, each or any together. It runs on the
// thread of a WorkerThread (the "Securing Progress" window's), one file after the other, and
// keeps, file by file, what was done and what could not be done with the reason; a file whose
// contents could not be changed keeps them (they are only replaced by a complete new copy, see
// secured_contents.h), and the other actions asked for it are still done.
//
// Per file, in this order: read-write (when asked), hidden, the name, the contents, read-only
// (when asked). Each change of a file on disk is a step of the volume's securing journal (its
// record saved with the step), so a batch cut short is settled and told at the next start.
// A file is made writable before, and read-only after, the steps that change it,
// and its hidden mark (kept with the file, which must be writable for it) is set or cleared
// while the file may still be written. Files kept inside the volume have no name or attributes
// on disk: only their contents are changed.
//
// Ownership: the job refers to the volume and owns the items; the volume must outlive the run.
// `renamed` is called on the job's thread when a file's path changed; it must not touch windows.
#pragma once

#include "security/securing_job.h"

namespace quarn {

class SecurityToolJob {
public:
    // The action bits.
    static constexpr int kEncrypt = 1;
    static constexpr int kDecrypt = 2;
    static constexpr int kMangle = 4;
    static constexpr int kUnmangle = 8;
    static constexpr int kSetHidden = 16;
    static constexpr int kClearHidden = 32;
    static constexpr int kSetReadOnly = 64;
    static constexpr int kClearReadOnly = 128;
    // The actions that need the volume's keys.
    static constexpr int kKeyedActions = kEncrypt | kDecrypt | kMangle | kUnmangle;

    // What became of one file: its path before and after, the actions done ("enciphered",
    // "made read-only", ...) and those that could not be done, each with its reason ("not
    // enciphered: the password does not match the file").
    struct FileReport {
        std::string path;
        std::string newPath;
        std::vector<std::string> done;
        std::vector<std::string> notDone;
    };

    int actions = 0;
    // Null, a pass phrase, or SecurityKey::kUseVolumeProtection. Not owned.
    const char* passPhrase = nullptr;
    SecuredVolume* volume = nullptr;
    std::vector<std::unique_ptr<SecuredItem>> items;
    std::function<void(const std::string& oldPath, const std::string& newPath)> renamed;
    // Called on the job's thread after each file, for the owner to save the volume (a file kept
    // inside the volume is saved with its new key before the next file is touched). May be empty.
    std::function<void()> fileDone;

    // The files that failed in any action (with the first reason), as the securing commands list.
    SecuringReport report;
    // Every file handed to the engine, in order.
    std::vector<FileReport> files;

    // The job function for WorkerThread::SetJob; the argument is the SecurityToolJob.
    static int Run(void* argument, WorkerThread& worker);

    // Applies the actions to one file, noting each in `out`; false when one of them failed.
    bool applyTo(SecuredItem& item, FileReport& out) const;

    // The report for the user, one line per file: "<path>: enciphered, made read-only (now
    // photo.jpg.se!)", "<path>: made read-only; not enciphered: <reason>", "<path>: nothing
    // done; the file was not found"; a cancelled run says so at the end. With more than
    // kFilesNamed files, those done whole are counted by what was done ("180 files: name mangled,
    // enciphered") and only the others named.
    static constexpr size_t kFilesNamed = 20;
    std::string ReportText() const;
    // Whether any action of any file could not be done.
    bool anyFailed() const { return !report.failures.empty(); }
};

} // namespace quarn
