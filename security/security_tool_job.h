// The security tool's job: explicit security actions applied to a list of files whatever the
// volume's per-kind options say: encipher or decipher the contents, pack or restore the name,
// set or clear the hidden and the read-only attribute, each or any together. It runs on the
// thread of a WorkerThread (the "Securing Progress" window's), one file after the other, and
// lists every file that failed with the reason; a failed file keeps its contents (they are only
// replaced by a complete new copy, see secured_contents.h).
//
// Per file, in this order: the attributes, the name, the contents. Files kept inside the volume
// have no name or attributes on disk: only their contents are changed.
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

    int actions = 0;
    // Null, a pass phrase, or SecurityKey::kUseVolumeProtection. Not owned.
    const char* passPhrase = nullptr;
    SecuredVolume* volume = nullptr;
    std::vector<std::unique_ptr<SecuredItem>> items;
    std::function<void(const std::string& oldPath, const std::string& newPath)> renamed;

    SecuringReport report;

    // The job function for WorkerThread::SetJob; the argument is the SecurityToolJob.
    static int Run(void* argument, WorkerThread& worker);

    // Applies the actions to one file; false (with the reason) when one of them failed.
    bool applyTo(SecuredItem& item, std::string& reason) const;
};

} // namespace quarn
