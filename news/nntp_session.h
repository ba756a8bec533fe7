// One configured news server: name, host, port and login, its two NNTP connections
// (0: groups and articles, 1: the group list download), the three group lists of the server
// (all groups "All.dat" and new groups "New.dat" per host, the subscribed groups
// "<name>_Sub.dat" per session), the session's article filter ("<name>_Filter.dat") and the
// server date used to ask for new groups.
//
// Files live in the session folder (news folder)/(host); article bodies in the session cache
// folder (cache folder)/(host) for the standard port, (cache folder)/(host)@(port) for any
// other (NewsNames::cacheFolderName), so two servers on one host keep their caches apart. Group names from
// the server are checked (NewsNames::isValidGroupName) before they reach a list or the disk.
//
// Ownership: a session belongs to its NewsConfig (owner; may be none in tests) and owns its
// group lists, groups, connections and filter. The owner must outlive it.
// Threads: group workers, the list thread and the user-interface thread call in. Each
// connection is used by one thread at a time: callers hold its use lock (ConnectionUse;
// checkConnection asserts it). The list thread is started, stopped and joined by the
// configuration's owner thread (the user-interface thread in the program): startListDownload,
// stop and the destructor. The time-out, the two kept flags (flag2, value3) and the filter are
// plain values that only that thread sets and reads (loading, the session's sheet, saving, the
// filter file). Checked: each of
// these asserts NewsConfig::AssertOwnerThread; a session without a configuration (as tests make
// them) is controlled by the thread that made it, which they assert instead.
// The lists are changed under their own lock (NNTPGroupList::mutex), which readers on other
// threads take too. The list counts and the server date are read and written under the download
// mutex; the name, host and account texts under the settings lock. Neither the session's locks nor a list's
// are re-entrant: no function that holds one calls another that takes it.
#pragma once

#include "core/date_time.h"
#include "core/events/subject.h"
#include "core/threads/sync_event.h"
#include "news/filter_set.h"
#include "news/nntp_client.h"
#include "news/nntp_group.h"
#include "news/nntp_handle.h"
#include "news/session_files.h"
#include "platform/owner_thread.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quarn {

class AtomicFile;
class NewsConfig;
class NNTPSession;

// What a group list says of one of its groups, copied out for the user interface.
struct GroupListEntry {
    std::string name;
    int32_t articleCount = 0;
    int32_t unreadCount = 0;
    int32_t last = 0;
    int32_t first = 0;
    char status = 'y';
    int32_t subscribed = 0; // 0 neither, 1 subscribed, 2 visited
};

// A group list of a session: kind 0 all groups, 1 new groups, 2 subscribed groups.
class NNTPGroupList {
public:
    enum Kind { kAll = 0, kNew = 1, kSubscribed = 2 };

    NNTPGroupList(NNTPSession* session, int kind)
        : session_(session)
        , kind_(kind)
    { }

    NNTPSession* session() const { return session_; }
    int kind() const { return kind_; }
    // Groups in order, read under mutex().
    const std::vector<std::unique_ptr<NNTPGroup>>& groups() const REQUIRES(mutex_) { return groups_; }
    size_t size() const EXCLUDES(mutex_);
    Mutex& mutex() const RETURN_CAPABILITY(mutex_) { return mutex_; }
    // The groups in order, copied under the list's lock.
    std::vector<GroupListEntry> entries() const EXCLUDES(mutex_);
    // Gives every group of the list the subscribed mark 1 when its name is ticked, 0 otherwise.
    void setSubscribedMarks(const std::unordered_map<std::string, bool>& ticked) EXCLUDES(mutex_);

    // The first group of that name (exact, case-sensitive), or null.
    NNTPGroup* find(const std::string& name) const EXCLUDES(mutex_);
    NNTPGroup* append(std::unique_ptr<NNTPGroup> group) EXCLUDES(mutex_);
    // Removes and returns the group (null when absent).
    std::unique_ptr<NNTPGroup> take(NNTPGroup* group) EXCLUDES(mutex_);
    void clear() EXCLUDES(mutex_);

private:
    NNTPSession* session_;
    int kind_;
    mutable Mutex mutex_;
    std::vector<std::unique_ptr<NNTPGroup>> groups_ GUARDED_BY(mutex_);
};

class NNTPSession : public NNTPHandle, public ObservingSubject {
public:
    static constexpr int kConnectionCount = 2;
    static constexpr size_t kMaxText = 199;
    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr int kStopWaitMs = 20000;
    static constexpr const char* kErrorEvent = "NNTPSession_Error";
    // How a group list download that failed begins its error text.
    static constexpr const char* kListFailureText = "Download failure.";
    static constexpr const char* kInvalidLoginText
        = "Invalid login or password.  Connection to NNTP Server failed.";

    explicit NNTPSession(NewsConfig* owner = nullptr);
    ~NNTPSession() override;

    int processReply(NNTPClient* client, const char* line, int flags) override;

    bool connect(int n);
    bool disconnect(int n);
    bool isConnected(int n);
    bool login(int n);
    // Connection n ready for use (reconnected and logged in when it was not open), or null.
    // The caller holds the connection's use lock (asserted); the connect and login watch the stop
    // of the lock's owner. A login that fails says why: "Invalid login or password..." when the
    // server refused the user name or password, "User Login failed.  Server Message is: ..." with
    // the server's own line for any other refusal, or the connection's own error.
    NNTPClient* checkConnection(bool* wasClosed, bool forceReconnect, int n) EXCLUDES(sessionMutex_);
    // The use lock of connection n (see NNTPClient::acquire); false for a bad n or when the
    // waiter's stop request ended the wait.
    bool acquireConnection(int n, const NNTPHandle* waiter, int maxWaitMs = -1);
    void releaseConnection(int n);
    NNTPClient* connection(int n);

    // DATE (and NEWGROUPS since the stored server date) on connection 0 when a check is due.
    bool listNewGroups(NNTPGroup* statusGroup);
    // LIST on connection 1 into "All.dat".
    bool downloadGroupList();
    // Runs downloadGroupList on the list thread; false when one runs.
    bool startListDownload();
    // Stops the list thread (its connection drops), waiting at most kStopWaitMs.
    bool stop();
    bool listThreadRunning() const { return listRunning_.load(); }

    // (news folder)/(host); "" while the news folder is unset or the host is not a valid name.
    std::string getFolder() const;
    // (cache folder)/(NewsNames::cacheFolderName of host and port); "" without an owner or a
    // cache folder.
    std::string cacheFolder() const;
    // The group list files and the filter file.
    SessionFiles& files() { return files_; }
    // The connect time-out and the longest wait for a reply to go on, of both connections.
    void setTimeout(int ms);
    int timeout() const
    {
        assertOwnerThread();
        return timeoutMs_;
    }
    // The count and whether the reply has ended.
    int getListCount(bool* done) EXCLUDES(downloadMutex_);
    int getNewGroupCount(bool* done) EXCLUDES(downloadMutex_);

    // The article filter: a plain value that only the configuration's owner thread reads and
    // changes (the session's sheet, the news list as it fills, the filter file).
    FilterSet& filters()
    {
        assertOwnerThread();
        return filters_;
    }
    // States that the calling thread is the configuration's owner (NewsConfig::AssertOwnerThread),
    // or, for a session without a configuration, the thread that made the session.
    void assertOwnerThread() const;
    NNTPGroupList& subscribedList() { return subscribedList_; }
    NNTPGroupList& newList() { return newList_; }
    NNTPGroupList& allList() { return allList_; }

    NewsConfig* owner() const { return owner_; }
    void setOwner(NewsConfig* owner) { owner_ = owner; }
    // The name, host and account are copied under the settings lock: the user interface renames
    // and edits a session while its workers connect, log in and name their lists with them.
    std::string name() const EXCLUDES(settingsMutex_);
    void setName(const char* name) EXCLUDES(settingsMutex_);
    std::string host() const EXCLUDES(settingsMutex_);
    void setHost(const char* host) EXCLUDES(settingsMutex_);
    int32_t port() const { return port_.load(); }
    void setPort(int32_t port) { port_.store(port); }
    bool loginRequired() const { return loginRequired_.load(); }
    void setLoginRequired(bool on) { loginRequired_.store(on); }
    std::string userName() const EXCLUDES(settingsMutex_);
    void setUserName(const char* user) EXCLUDES(settingsMutex_);
    // Kept in memory and in "Config.dat" (an owner-only file); never traced.
    std::string password() const EXCLUDES(settingsMutex_);
    void setPassword(const char* password) EXCLUDES(settingsMutex_);
    char noCache() const { return noCache_.load(); }
    void setNoCache(char flag) { noCache_.store(flag == 'Y' ? 'Y' : 'N'); }
    char flag2() const
    {
        assertOwnerThread();
        return flag2_;
    }
    void setFlag2(char flag)
    {
        assertOwnerThread();
        flag2_ = flag == 'Y' ? 'Y' : 'N';
    }
    int32_t value3() const
    {
        assertOwnerThread();
        return value3_;
    }
    void setValue3(int32_t value)
    {
        assertOwnerThread();
        value3_ = value;
    }
    std::string serverDate() const EXCLUDES(downloadMutex_);
    void setServerDate(const char* date) EXCLUDES(downloadMutex_);
    DateTime lastNewGroupsCheck() const EXCLUDES(downloadMutex_);
    void setLastNewGroupsCheck(const DateTime& when) EXCLUDES(downloadMutex_);

private:
    int listReply(NNTPClient* client, const char* line);
    int newGroupsReply(NNTPClient* client, const char* line);
    int dateReply(NNTPClient* client, const char* line);
    int authinfoReply(NNTPClient* client, const char* line);
    void listThreadMain();
    void joinListThread();
    bool validConnection(int n) const { return n >= 0 && n < kConnectionCount; }

    NewsConfig* owner_;
    // The controlling thread of a session without a configuration.
    OwnerThread madeOn_;
    FilterSet filters_;
    std::unique_ptr<AtomicFile> listFile_; // "All.dat" while a LIST reply is written
    // A leaf lock: held only to copy or store one of the texts below, nothing is taken under it.
    mutable Mutex settingsMutex_;
    std::string name_ GUARDED_BY(settingsMutex_);
    std::string host_ GUARDED_BY(settingsMutex_);
    std::atomic<int32_t> port_ { 0 };
    std::atomic<bool> loginRequired_ { false };
    std::string userName_ GUARDED_BY(settingsMutex_);
    std::string password_ GUARDED_BY(settingsMutex_);
    std::atomic<char> noCache_ { 'N' };
    char flag2_ = 'N';
    int32_t value3_ = 0;
    int32_t timeoutMs_ = kDefaultTimeoutMs;
    // Held while a connection is checked and set up, so that one is set up at a time.
    Mutex sessionMutex_;
    mutable Mutex downloadMutex_;
    std::string serverDate_ GUARDED_BY(downloadMutex_);
    DateTime lastNewGroupsCheck_ GUARDED_BY(downloadMutex_);
    int32_t listCount_ GUARDED_BY(downloadMutex_) = 0;
    bool listDone_ GUARDED_BY(downloadMutex_) = false;
    int32_t newCount_ GUARDED_BY(downloadMutex_) = 0;
    bool newDone_ GUARDED_BY(downloadMutex_) = false;
    NNTPClient connections_[kConnectionCount];
    std::atomic<bool> kill_ { false };
    SyncEvent killedEvent_;
    std::thread listThread_;
    std::atomic<bool> listRunning_ { false };
    NNTPGroupList subscribedList_ { this, NNTPGroupList::kSubscribed };
    NNTPGroupList newList_ { this, NNTPGroupList::kNew };
    NNTPGroupList allList_ { this, NNTPGroupList::kAll };
    SessionFiles files_ { *this };
};

// Holds the use lock of a session's connection for a scope.
class ConnectionUse {
public:
    ConnectionUse(NNTPSession* session, int n, const NNTPHandle* waiter)
        : session_(session)
        , n_(n)
        , held_(session && session->acquireConnection(n, waiter))
    { }
    ~ConnectionUse()
    {
        if (held_)
            session_->releaseConnection(n_);
    }
    ConnectionUse(const ConnectionUse&) = delete;
    ConnectionUse& operator=(const ConnectionUse&) = delete;
    bool held() const { return held_; }

private:
    NNTPSession* session_;
    int n_;
    bool held_;
};

} // namespace quarn
