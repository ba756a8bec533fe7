// The news configuration: the sessions (news servers) with the default session, the news,
// download and cache folders, the working-offline switch and the global news options, kept in
// "Config.dat" in the news folder.
//
// The sessions' passwords are kept apart, in "Passwords.dat" beside it: owner-only (0600), written
// through a temporary file that replaces it when complete, never traced. "Config.dat" (written the
// same way) keeps an empty password line; a password found there (stored so before) is read and
// leaves it with the next save.
// Decoded attachments go to the download folder, one subfolder per group (downloadPlace()), or,
// once the news record of the shared download folders is taken (takeDownloadRecord), below that
// record's base by its levels; article bodies go to the cache root, one subfolder per server
// (host and port) and group. The cache root is the one the cache was last moved to, kept in
// "CacheRoot.dat" in the news folder (the news folder's "cache" before any move); takeCacheRoot
// moves the cache to a new root (news/cache_move.h). Clearing the cache deletes only inside the
// host and group folders the engine makes there.
//
// Who sees it: the news engine and the tests. Its look-ups hand out live sessions (NNTPSession*,
// each with its connection and its lock), so no window library links this header; windows ask
// NewsConfigDesk (news/news_config_desk.h) and NewsDesk, which answer with values and names.
//
// Ownership: the configuration owns its sessions; a session pointer stays valid until the
// session is removed.
// Threads: a configuration belongs to the thread that makes it; the program's one (global()) is
// made on the user-interface thread, the first to ask for it. That thread alone touches the
// session list, the default session and the sessions listener, loads, saves, closes and
// destroys the configuration, and sets the news and download folders (checked: OwnerThread:
// each function that does so asserts it at its entry). Any thread (group, session and list
// workers, the folders job's worker): the options and the offline and cache-moving switches
// (atomic values); the folders, the cache root and the download place (copies taken and changes
// made under the configuration's folders lock), so newsFolder, setCacheFolder,
// takeDownloadRecord, takeCacheRoot, setDownloadClashAction, clearCache and clearHostCache too;
// the file paths and plainDownloadFolderFor.
#pragma once

#include "core/threads/thread_annotations.h"
#include "news/cache_move.h"
#include "news/download_place.h"
#include "news/news_options.h"
#include "news/nntp_handle.h"
#include "news/nntp_session.h"
#include "platform/owner_thread.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class NewsConfig : public NNTPHandle {
public:
    static constexpr const char* kConfigFileName = "Config.dat";
    static constexpr const char* kPasswordFileName = "Passwords.dat";
    // The cache root in use: one line, its absolute path.
    static constexpr const char* kCacheRootFileName = "CacheRoot.dat";

    NewsConfig();
    // Deletes the sessions; writes nothing (close() does, at the program's end).
    ~NewsConfig() override;

    // The program's one configuration: built on first use and never destroyed; the program's
    // shutdown closes it. Its owner is the thread that first asks (the program asks first on the
    // user-interface thread, as it installs the news), and only that thread asks for it.
    static NewsConfig& global();
    // The program's end for the configuration: clears the cache as cacheMode says, saves (when
    // it has a news folder) and deletes the sessions. False, with the error text set, when the
    // save failed.
    [[nodiscard]] bool close();

    int processReply(NNTPClient*, const char*, int) override { return 1; }

    // Reads "Config.dat" from the news folder; false (defaults kept) when it is missing.
    bool load();
    // Writes "Config.dat"; false without a news folder or when it cannot be written (error
    // text "Error: Cannot create News Config.dat file.").
    bool save();
    std::string configFilePath() const;
    std::string passwordFilePath() const;

    NNTPSession* addSession(const char* name, const char* host, int32_t port, bool createFolders);
    NNTPSession* addSessionObject(std::unique_ptr<NNTPSession> session, bool createFolders);
    bool removeSession(NNTPSession* session);
    bool removeSessionByName(const char* name);
    void removeAllSessions();
    NNTPSession* findSession(const char* name) const;
    void setDefaultSession(NNTPSession* session);
    NNTPSession* getDefaultSession() const
    {
        owner_.AssertOn();
        return defaultSession_;
    }
    void resetDefaultSession();
    NNTPSession* firstSession() const { return sessionAt(0); }
    // The session after `position` (an index), or null.
    NNTPSession* nextSession(int position) const { return sessionAt(position + 1); }
    NNTPSession* sessionAt(int position) const;
    int sessionCount() const
    {
        owner_.AssertOn();
        return static_cast<int>(sessions_.size());
    }
    void getSessionNames(std::vector<std::string>& names) const;
    // States that the calling thread is the configuration's owner (the user-interface thread in
    // the program); asserted where assertions are on. The desks, the folders job and the calls
    // that control a session's list thread or a group's worker state it at their entry.
    void AssertOwnerThread() const ASSERT_CAPABILITY(owner_) { owner_.AssertOn(); }

    // The start-up folders below the program's data folder: "news", "Downloads" and the cache
    // root: the one "CacheRoot.dat" names, else "news/cache". False when one cannot be made.
    bool setStandardFolders(const char* programFolder);
    // Store the path and make the folder when missing; false when it cannot be made.
    bool setNewsFolder(const char* path);
    bool setDownloadFolder(const char* path);
    bool setCacheFolder(const char* path);
    std::string newsFolder() const;
    std::string downloadFolder() const;
    std::string cacheFolder() const;
    // The folder a file name of "decoded.list" without a folder lies in: the group's folder in
    // the download folder as it was before the record was taken ("" without one).
    std::string plainDownloadFolderFor(const std::string& group) const;
    // Where decoded files go: a copy of the place as it stands (base: the download folder, one
    // folder per group; or the news record's base and levels).
    DownloadPlace downloadPlace() const;
    // The clash action of the download place.
    void setDownloadClashAction(DownloadPlace::ClashAction action);
    // Decoded files go below the record's base by its levels from the next file on (the record
    // is copied: a later change reaches the news only through another call). False when the
    // base cannot be made.
    bool takeDownloadRecord(const DownloadDirs& record);
    // The cache moves to the root (made when missing) and is read and written there from now
    // on; "CacheRoot.dat" names it. A root that is already the cache root moves nothing. When
    // the move fails the cache stays at the old root, which is still used; the result says why.
    // An empty root leaves the news without a cache, moving nothing.
    // onMoved as moveCacheRoot takes it.
    [[nodiscard]] CacheMoveResult takeCacheRoot(
        const std::string& root, const std::function<void(int)>& onMoved = {});
    // While the cache moves no group worker starts (NNTPGroup::start refuses), so that nothing
    // reads or writes the cache halfway through the move. Any thread.
    bool cacheMoving() const { return cacheMoving_.load(); }
    void setCacheMoving(bool on) { cacheMoving_.store(on); }

    // Deletes cached files below the cache folder's host and group folders: everything, or
    // (when cacheMaxAgeDays > 0) files older than that; files named spareName are kept;
    // emptied folders go when removeFolders is set.
    bool clearCache(bool everything, bool removeFolders, const char* spareName);
    // Deletes every cached file of one server, its cache folder named as
    // NewsNames::cacheFolderName gives (its group folders too when removeFolders).
    bool clearHostCache(const std::string& folderName, bool removeFolders);

    // Working offline: not kept, off in a new configuration.
    bool workOffline() const { return workOffline_.load(); }
    void setWorkOffline(bool on) { workOffline_.store(on); }
    // The options kept in "Config.dat".
    NewsOptions& options() { return options_; }
    const NewsOptions& options() const { return options_; }

    // Who shows the sessions (the news page) is told when a session was added from outside it,
    // such as by the setup wizard. The owner's thread only, the listener called on it; the
    // listener lives until it is replaced or cleared.
    void setSessionsListener(std::function<void()> listener)
    {
        owner_.AssertOn();
        sessionsListener_ = std::move(listener);
    }
    void announceSessions() const
    {
        owner_.AssertOn();
        if (sessionsListener_)
            sessionsListener_();
    }

private:
    // The passwords file: each session's name and password, for sessions that have one.
    void loadPasswords() REQUIRES(owner_);
    [[nodiscard]] bool savePasswords() const REQUIRES(owner_);
    void writeConfig(std::FILE* f) const REQUIRES(owner_);

    // The thread the session list belongs to.
    OwnerThread owner_;
    std::function<void()> sessionsListener_ GUARDED_BY(owner_);
    std::vector<std::unique_ptr<NNTPSession>> sessions_ GUARDED_BY(owner_);
    NNTPSession* defaultSession_ GUARDED_BY(owner_) = nullptr;
    // Writes "CacheRoot.dat" naming the root.
    [[nodiscard]] bool saveCacheRoot(const std::string& root) const;
    // The root "CacheRoot.dat" names ("" when none or not a plain absolute path).
    std::string savedCacheRoot() const;

    // Set on the owner's thread before any worker reads them (see Threads above).
    mutable Mutex foldersMutex_;
    std::string newsFolder_ GUARDED_BY(foldersMutex_);
    std::string plainDownloadFolder_ GUARDED_BY(foldersMutex_);
    std::string downloadFolder_ GUARDED_BY(foldersMutex_);
    std::string cacheFolder_ GUARDED_BY(foldersMutex_);
    DownloadPlace place_ GUARDED_BY(foldersMutex_);
    std::atomic<bool> workOffline_ { false };
    std::atomic<bool> cacheMoving_ { false };
    NewsOptions options_;
};

} // namespace quarn
