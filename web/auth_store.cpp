/*
 * Keeps credentials in one process-wide list under a mutex and forms HTTP Basic header values from
 * them. Lookup takes the earliest record whose prefix starts the URL, even if a later one is
 * longer.
 */
#include "web/auth_store.h"

#include "core/threads/thread_annotations.h"
#include "web/base64_coder.h"

#include <vector>

namespace quarn {
namespace {

struct Store {
    Mutex mutex;
    std::vector<AuthRecord> records GUARDED_BY(mutex);
};

Store& store()
{
    // Never deleted, so calls during static destruction still find it alive.
    static Store* s = new Store;
    return *s;
}

} // namespace

std::string AuthRecord::authorization() const
{
    std::string credential = user + ":" + password;
    if (credential.size() > 256)
        credential.resize(256);
    return "Basic " + Base64Coder().encode(credential);
}

void AuthStore::add(const AuthRecord& record)
{
    Store& s = store();
    MutexLock guard(s.mutex);
    s.records.push_back(record);
}

std::optional<AuthRecord> AuthStore::find(const std::string& url)
{
    Store& s = store();
    MutexLock guard(s.mutex);
    // An empty prefix would match every URL, so it is skipped. The result is a copy, usable after
    // the lock goes.
    for (const AuthRecord& r : s.records)
        if (!r.urlPrefix.empty() && url.compare(0, r.urlPrefix.size(), r.urlPrefix) == 0)
            return r;
    return std::nullopt;
}

void AuthStore::replace(const AuthRecord& record)
{
    Store& s = store();
    MutexLock guard(s.mutex);
    auto& records = s.records;
    // Removes duplicates left by add too; the new record goes last in lookup order.
    std::erase_if(records, [&](const AuthRecord& r) { return r.urlPrefix == record.urlPrefix; });
    records.push_back(record);
}

void AuthStore::clear()
{
    Store& s = store();
    MutexLock guard(s.mutex);
    s.records.clear();
}

int AuthStore::count()
{
    Store& s = store();
    MutexLock guard(s.mutex);
    return static_cast<int>(s.records.size());
}

} // namespace quarn
