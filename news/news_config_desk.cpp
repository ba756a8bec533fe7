#include "news/news_config_desk.h"

#include "news/config_access/news_config.h"

#include <utility>

namespace quarn {

NewsConfigDesk::NewsConfigDesk()
    : config_(NewsConfig::global())
{ }

NewsConfigDesk::Loaded NewsConfigDesk::loadFrom(const std::string& programFolder)
{
    config_.removeAllSessions();
    if (!config_.setStandardFolders(programFolder.c_str()))
        return Loaded::kNoFolders;
    return config_.load() ? Loaded::kLoaded : Loaded::kNoConfig;
}

NewsConfigDesk::Loaded NewsConfigDesk::loadIfUnset(const std::string& programFolder)
{
    if (!config_.newsFolder().empty())
        return Loaded::kLoaded;
    // A folder that cannot be made still lets the configuration be read from one made before.
    const bool folders = config_.setStandardFolders(programFolder.c_str());
    const bool loaded = config_.load();
    return !folders ? Loaded::kNoFolders : loaded ? Loaded::kLoaded : Loaded::kNoConfig;
}

NewsConfigSaved NewsConfigDesk::save()
{
    NewsConfigSaved saved;
    saved.path = config_.configFilePath();
    saved.ok = config_.save();
    if (!saved.ok)
        saved.errorText = config_.getErrorText();
    return saved;
}

NewsConfigSaved NewsConfigDesk::close()
{
    NewsConfigSaved saved;
    saved.path = config_.configFilePath();
    saved.ok = config_.close();
    if (!saved.ok)
        saved.errorText = config_.getErrorText();
    return saved;
}

NewsOptionValues NewsConfigDesk::options() const
{
    return config_.options().values();
}

void NewsConfigDesk::setOptions(const NewsOptionValues& options)
{
    config_.options().setValues(options);
}

bool NewsConfigDesk::workOffline() const
{
    return config_.workOffline();
}

int NewsConfigDesk::sessionCount() const
{
    return config_.sessionCount();
}

std::string NewsConfigDesk::downloadFolderFor(const std::string& group) const
{
    return config_.downloadPlace().folderFor(group.c_str());
}

std::string NewsConfigDesk::cacheFolder() const
{
    return config_.cacheFolder();
}

bool NewsConfigDesk::clearCache(CacheClear what)
{
    return what == CacheClear::kEverything ? config_.clearCache(true, true, nullptr)
                                           : config_.clearCache(true, false, "article.list");
}

NewsConfigDesk::ServerAdded NewsConfigDesk::addServer(
    const std::string& name, const std::string& host, int port)
{
    if (config_.findSession(name.c_str()) != nullptr)
        return ServerAdded::kNameInUse;
    return config_.addSession(name.c_str(), host.c_str(), port, true) != nullptr ? ServerAdded::kAdded
                                                                                 : ServerAdded::kRefused;
}

void NewsConfigDesk::setSessionsListener(std::function<void()> listener)
{
    config_.setSessionsListener(std::move(listener));
}

void NewsConfigDesk::announceSessions() const
{
    config_.announceSessions();
}

} // namespace quarn
