#include "web/auth_store.h"

#include "web/base64_coder.h"

#include <mutex>
#include <vector>

namespace quarn {
namespace {

struct Store {
    std::mutex mutex;
    std::vector<AuthRecord> records;
};

Store& store()
{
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
    std::lock_guard<std::mutex> guard(store().mutex);
    store().records.push_back(record);
}

std::optional<AuthRecord> AuthStore::find(const std::string& url)
{
    std::lock_guard<std::mutex> guard(store().mutex);
    for (const AuthRecord& r : store().records)
        if (!r.urlPrefix.empty() && url.compare(0, r.urlPrefix.size(), r.urlPrefix) == 0)
            return r;
    return std::nullopt;
}

void AuthStore::replace(const AuthRecord& record)
{
    std::lock_guard<std::mutex> guard(store().mutex);
    auto& records = store().records;
    std::erase_if(records, [&](const AuthRecord& r) { return r.urlPrefix == record.urlPrefix; });
    records.push_back(record);
}

void AuthStore::clear()
{
    std::lock_guard<std::mutex> guard(store().mutex);
    store().records.clear();
}

int AuthStore::count()
{
    std::lock_guard<std::mutex> guard(store().mutex);
    return static_cast<int>(store().records.size());
}

} // namespace quarn
