#include "security/security_tool_job.h"

#include "core/debug_printf.h"
#include "security/file_security.h"
#include "security/secured_contents.h"
#include "security/worker_thread.h"

#include <sys/stat.h>

namespace quarn {

namespace {

// 1 set, 0 clear, -1 leave, from a pair of action bits.
int attributeAction(int actions, int setBit, int clearBit)
{
    if (actions & setBit)
        return 1;
    if (actions & clearBit)
        return 0;
    return -1;
}

} // namespace

bool SecurityToolJob::applyTo(SecuredItem& item, std::string& reason) const
{
    if (item.kind() != FileKind::Internal) {
        struct stat st { };
        if (::lstat(item.path().c_str(), &st) != 0) {
            reason = SecuringFailureReason({}, true);
            return false;
        }
    }
    FileSecurity security(item, volume);
    bool ok = true;
    const bool onDisk = item.kind() != FileKind::Internal;
    const int hidden = attributeAction(actions, kSetHidden, kClearHidden);
    const int readOnly = attributeAction(actions, kSetReadOnly, kClearReadOnly);
    if (onDisk && (hidden >= 0 || readOnly >= 0) && !security.SetAttributes(hidden, readOnly)) {
        ok = false;
        reason = "its attributes could not be changed";
    }
    if (onDisk && (actions & (kMangle | kUnmangle)) && !security.SetMangled((actions & kMangle) != 0)) {
        ok = false;
        reason = "its name could not be changed";
    }
    if ((actions & (kEncrypt | kDecrypt)) && !security.SetEncrypted((actions & kEncrypt) != 0, passPhrase)) {
        ok = false;
        const ContentsOutcome& contents = security.lastContents();
        reason = contents.result == ContentsResult::Done ? "its name could not be marked"
                                                         : SecuringFailureReason(contents, false);
    }
    return ok;
}

int SecurityToolJob::Run(void* argument, WorkerThread& worker)
{
    auto* job = static_cast<SecurityToolJob*>(argument);
    if (job == nullptr)
        return 0;
    worker.SetTotal(static_cast<int32_t>(job->items.size()));
    for (std::unique_ptr<SecuredItem>& item : job->items) {
        worker.Step();
        if (worker.IsCancelled()) {
            job->report.cancelled = true;
            break;
        }
        if (!item)
            continue;
        const std::string before = item->path();
        std::string reason;
        if (job->volume == nullptr)
            reason = "no volume is open";
        else if (item->fileType() == SecuredItem::kNeverSecuredType)
            reason = "a volume file is never secured";
        if (!reason.empty() || !job->applyTo(*item, reason)) {
            job->report.failures.push_back({ before, reason });
        }
        ++job->report.processed;
        if (!reason.empty())
            DebugPrintf("security tool: %s failed: %s\n", before.c_str(), reason.c_str()); // no pass phrase
        const std::string after = item->path();
        if (after != before && job->renamed)
            job->renamed(before, after);
    }
    return 1;
}

} // namespace quarn
