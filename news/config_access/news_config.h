// The news configuration: the sessions (news servers) with the default session, the news,
// download and cache folders, the working-offline switch and the global news options, kept in
// "Config.dat" in the news folder.
//
// The sessions' passwords are kept apart, in "Passwords.dat" beside it: owner-only (0600), written
// through a temporary file that replaces it when complete, never traced. "Config.dat" (written the
// same way) keeps an empty password line; a password found there (stored so before) is read and
// leaves it with the next save.
// Decoded attachments go to the download folder, one subfolder per group (downloadPlace()),
// and article bodies to the cache folder, one subfolder per server (host and port) and group. Clearing the
// cache deletes only inside the host and group folders the engine makes there.
//
// Who sees it: the news engine and the tests. Its look-ups hand out live sessions (NNTPSession*,
// each with its connection and its lock), so no window library links this header; windows ask
// NewsConfigDesk (news/news_config_desk.h) and NewsDesk, which answer with values and names.
//
// Ownership: the configuration owns its sessions; a session pointer stays valid until the
// session is removed. Threads: used on the user-interface thread; group and session workers
// read the options and the offline switch (atomic values) from any thread.
#pragma once

#include "news/download_place.h"
#include "news/news_options.h"
#include "news/nntp_handle.h"
#include "news/nntp_session.h"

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

    NewsConfig();
    // Deletes the sessions; writes nothing (close() does, at the program's end).
    ~NewsConfig() override;

    // The program's one configuration: built on first use and never destroyed; the program's
    // shutdown closes it.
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
    NNTPSession* getDefaultSession() const { return defaultSession_; }
    void resetDefaultSession();
    NNTPSession* firstSession() const { return sessionAt(0); }
    // The session after `position` (an index), or null.
    NNTPSession* nextSession(int position) const { return sessionAt(position + 1); }
    NNTPSession* sessionAt(int position) const;
    int sessionCount() const { return static_cast<int>(sessions_.size()); }
    void getSessionNames(std::vector<std::string>& names) const;

    // The start-up folders below the program's data folder: "news", "Downloads" and the cache
    // folder "news/cache". False when one cannot be made.
    bool setStandardFolders(const char* programFolder);
    // Store the path and make the folder when missing; false when it cannot be made.
    bool setNewsFolder(const char* path);
    bool setDownloadFolder(const char* path);
    bool setCacheFolder(const char* path);
    const std::string& newsFolder() const { return newsFolder_; }
    const std::string& downloadFolder() const { return downloadFolder_; }
    const std::string& cacheFolder() const { return cacheFolder_; }
    // Where decoded files go (base: the download folder, one folder per group).
    const DownloadPlace& downloadPlace() const { return place_; }
    DownloadPlace& downloadPlace() { return place_; }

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
    // such as by the setup wizard. User-interface thread only; the listener lives until it is
    // replaced or cleared.
    void setSessionsListener(std::function<void()> listener) { sessionsListener_ = std::move(listener); }
    void announceSessions() const
    {
        if (sessionsListener_)
            sessionsListener_();
    }

private:
    // The passwords file: each session's name and password, for sessions that have one.
    void loadPasswords();
    [[nodiscard]] bool savePasswords() const;
    void writeConfig(std::FILE* f) const;

    std::function<void()> sessionsListener_;
    std::vector<std::unique_ptr<NNTPSession>> sessions_;
    NNTPSession* defaultSession_ = nullptr;
    std::string newsFolder_;
    std::string downloadFolder_;
    std::string cacheFolder_;
    DownloadPlace place_;
    std::atomic<bool> workOffline_ { false };
    NewsOptions options_;
};

} // namespace quarn
