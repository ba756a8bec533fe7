// NewsConfigDesk: the news configuration as windows ask it. The options come as one value and go
// back as one; the folders come as paths; writing the configuration answers with the error the
// user is told. Sessions are asked by name through NewsDesk; nothing answered here holds a
// session, a group or a lock, and the configuration itself (news/config_access/news_config.h) is
// seen only by the news engine and its tests.
//
// Ownership: refers to a configuration it does not own (the program's one unless told).
// Threads: the user-interface thread, the one thread that adds and removes sessions, loads and
// writes the configuration.
#pragma once

#include "news/news_options.h"

#include <functional>
#include <string>

namespace quarn {

class NewsConfig;

// How writing the configuration ended: errorText says why it failed, path names "Config.dat".
struct NewsConfigSaved {
    bool ok = true;
    std::string errorText;
    std::string path;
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
    // The cache folder ("" when none).
    std::string cacheFolder() const;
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
