// The process-wide store of Basic credentials, found by URL prefix. Guarded: any thread.
// Records hold passwords: nothing here ever traces them.
#pragma once

#include <optional>
#include <string>

namespace quarn {

struct AuthRecord {
    int scheme = 1; // 1 Basic
    std::string server;
    std::string realm;
    std::string user;
    std::string password;
    std::string urlPrefix;

    // "Basic " and the Base64 form of "user:password" (at most 256 characters of credential).
    std::string authorization() const;
};

class AuthStore {
public:
    static void add(const AuthRecord& record);
    // Puts the record in place of those with the same URL prefix (a login given again).
    static void replace(const AuthRecord& record);
    // The first record whose URL prefix begins the URL (byte for byte).
    static std::optional<AuthRecord> find(const std::string& url);
    static void clear();
    static int count();
};

} // namespace quarn
