// NewsConfigDesk: the news configuration as windows ask it. The options come as one value and go
// back as one; the folders come as paths; writing the configuration answers with the error the
// user is told. Sessions are asked by name through NewsDesk; nothing answered here holds a
// session, a group or a lock, and the configuration itself (news/config_access/news_config.h) is
// seen only by the news engine and its tests.
//
// Ownership: refers to a configuration it does not own (the program's one unless told).
// Threads: loading, saving and closing the configuration, the sessions (portsOutOfRange,
// sessionCount, addServer), the sessions listener and takeDownloadFolders belong to the
// configuration's owner thread (the user-interface thread in the program), the one thread that
// adds and removes sessions (checked: each asserts NewsConfig::AssertOwnerThread at its entry or
// in the configuration call it makes). The options, the offline switch, the folders and
// clearCache read and change atomic values or copies under the configuration's folders lock:
// any thread.
#pragma once

#include "news/news_options.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarn {

class NewsConfig;

// How writing the configuration ended: errorText says why it failed, path names "Config.dat".
struct NewsConfigSaved {
    bool ok = true;
    std::string errorText;
    std::string path;
};

// How taking the download folders ended: errorText is what the user is told when the cache
// could not be moved (it stays at, and is read from, the old root).
struct NewsFoldersTaken {
    bool ok = true;
    std::string errorText;
};

// A session whose stored port no server can listen on (kept from an earlier version): it cannot
// connect nor keep a cache until its port is mended in its properties.
struct NewsPortOutOfRange {
    std::string session;
    int32_t port = 0;
};

class NewsConfigDesk {
public:
    // How loading the configuration from the program's data folder ended.
    enum class Loaded {
        kLoaded = 0,
        kNoConfig = 1, // the folders are there, "Config.dat" is not yet (defaults kept)
        kNoFolders = 2, // the news folders cannot be made below the program's data folder
    };
    // How adding a session with its server ended.
    enum class ServerAdded { kAdded = 0, kNameInUse = 1, kRefused = 2 };
    // Which cached files a clearing deletes.
    enum class CacheClear {
        kBodies = 0, // the article bodies; the header lists ("article.list") and folders stay
        kEverything = 1, // every cached file with its folders
    };

    NewsConfigDesk();
    explicit NewsConfigDesk(NewsConfig& config)
        : config_(config)
    { }

    // --- start and end ---
    // Drops the sessions held, takes the standard folders below programFolder and reads
    // "Config.dat" there.
    [[nodiscard]] Loaded loadFrom(const std::string& programFolder);
    // The sessions held whose port lies outside 1 to 65535, in the configuration's order.
    std::vector<NewsPortOutOfRange> portsOutOfRange() const;
    // What the user is told of them (one line per session); "" when there is none.
    static std::string portsOutOfRangeText(const std::vector<NewsPortOutOfRange>& sessions);
    // As loadFrom, when no news folder is set yet (the sessions held are kept); kLoaded when one
    // is set already.
    Loaded loadIfUnset(const std::string& programFolder);
    // Writes "Config.dat" (and the passwords beside it).
    [[nodiscard]] NewsConfigSaved save();
    // The program's end for the configuration (NewsConfig::close()).
    [[nodiscard]] NewsConfigSaved close();

    // --- values ---
    NewsOptionValues options() const;
    // Every option at once; the caller saves.
    void setOptions(const NewsOptionValues& options);
    bool workOffline() const;
    int sessionCount() const;
    // Where the decoded files of the group go ("" when there is no download folder or the name
    // makes no folder).
    std::string downloadFolderFor(const std::string& group) const;
    // Whether a path names a file decoded into the news download folder: inside its base as it
    // stands, or inside the group's folder of the plain download folder files went to before.
    bool holdsDecodedPath(const std::string& group, const std::string& path) const;
    // The cache folder ("" when none).
    std::string cacheFolder() const;
    // Takes the shared download-folder records as they stand now: decoded files go below the
    // news record's base by its levels, and the cache moves to the news cache record's base
    // (with the article lists and bodies). Called once the configuration is loaded and after
    // the records changed (the setup wizard's root folder, the volume options' download pages).
    // Waits for the whole move on the calling thread: windows run a NewsFoldersJob instead.
    [[nodiscard]] NewsFoldersTaken takeDownloadFolders();
    // Deletes cached files as asked; false when one could not be deleted.
    [[nodiscard]] bool clearCache(CacheClear what);

    // --- sessions ---
    // Adds a session of the server with its folders (nothing else set); the configuration is not
    // saved. kNameInUse leaves the session of that name as it was.
    ServerAdded addServer(const std::string& name, const std::string& host, int port);
    // Who shows the sessions (the news page) is told when a session was added from outside it.
    // The listener lives until it is replaced or cleared (an empty function).
    void setSessionsListener(std::function<void()> listener);
    void announceSessions() const;

private:
    NewsConfig& config_;
};

} // namespace quarn
