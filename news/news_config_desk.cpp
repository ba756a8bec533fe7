/*
 * Each request becomes one or a few calls on the NewsConfig behind config_, and the outcome comes
 * back as an enum, a string, a number or a small struct. Loading sets the standard folders before
 * it reads the configuration. Saving and closing fetch the error text from the same object
 * straight after the call that failed. The desk keeps no state besides that reference, so two
 * desks on one configuration see the same sessions, options and folders.
 */
#include "news/news_config_desk.h"

#include "catalogue/download_dirs.h"
#include "news/config_access/news_config.h"
#include "news/news_folders_job.h"
#include "news/news_names.h"
#include "news/nntp_session.h"

#include <utility>

namespace quarn {

NewsConfigDesk::NewsConfigDesk()
    : config_(NewsConfig::global())
{ }

NewsConfigDesk::Loaded NewsConfigDesk::loadFrom(const std::string& programFolder)
{
    // The sessions go first, so they are already dropped when the answer is kNoFolders.
    config_.removeAllSessions();
    if (!config_.setStandardFolders(programFolder.c_str()))
        return Loaded::kNoFolders;
    return config_.load() ? Loaded::kLoaded : Loaded::kNoConfig;
}

NewsConfigDesk::Loaded NewsConfigDesk::loadIfUnset(const std::string& programFolder)
{
    // Asserted before the early return, so that a call that finds a folder set is checked as well.
    config_.AssertOwnerThread();
    if (!config_.newsFolder().empty())
        return Loaded::kLoaded;
    // A folder that cannot be made still lets the configuration be read from one made before.
    const bool folders = config_.setStandardFolders(programFolder.c_str());
    const bool loaded = config_.load();
    // Failed folders outrank the outcome of load(): the answer is kNoFolders even when a
    // configuration was read.
    return !folders ? Loaded::kNoFolders : loaded ? Loaded::kLoaded : Loaded::kNoConfig;
}

std::vector<NewsPortOutOfRange> NewsConfigDesk::portsOutOfRange() const
{
    std::vector<NewsPortOutOfRange> found;
    for (int i = 0; i < config_.sessionCount(); ++i)
        if (const NNTPSession* session = config_.sessionAt(i); !NewsNames::isValidPort(session->port()))
            found.push_back({ session->name(), session->port() });
    return found;
}

std::string NewsConfigDesk::portsOutOfRangeText(const std::vector<NewsPortOutOfRange>& sessions)
{
    std::string text;
    // The line break goes before each sentence but the first, so two sessions give one "\n"
    // between them and the text never ends with one.
    for (const auto& s : sessions)
        text += std::string(text.empty() ? "" : "\n") + "The news session \"" + s.session + "\" has the port "
            + std::to_string(s.port)
            + ", which is not a port from 1 to 65535: it cannot connect until the port is mended in its "
              "properties.";
    return text;
}

NewsConfigSaved NewsConfigDesk::save()
{
    NewsConfigSaved saved;
    // Taken before the write, so that the path is filled in whether or not the write succeeds.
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

bool NewsConfigDesk::holdsDecodedPath(const std::string& group, const std::string& path) const
{
    const std::string base = config_.downloadFolder();
    const std::string plain = config_.plainDownloadFolderFor(group);
    // An unset folder is skipped instead of compared; with both unset the answer is false for any
    // path.
    return (!base.empty() && DownloadDirs::liesInside(base, path))
        || (!plain.empty() && DownloadDirs::liesInside(plain, path));
}

std::string NewsConfigDesk::cacheFolder() const
{
    return config_.cacheFolder();
}

NewsFoldersTaken NewsConfigDesk::takeDownloadFolders()
{
    config_.AssertOwnerThread();
    NewsFoldersJob job(config_);
    job.start();
    return job.finish();
}

bool NewsConfigDesk::clearCache(CacheClear what)
{
    // Only kEverything passes true twice and no file name; any other value takes the branch that
    // names "article.list".
    return what == CacheClear::kEverything ? config_.clearCache(true, true, nullptr)
                                           : config_.clearCache(true, false, "article.list");
}

NewsConfigDesk::ServerAdded NewsConfigDesk::addServer(
    const std::string& name, const std::string& host, int port)
{
    // A taken name is looked for first to get its own answer; a null from addSession() then stands
    // for the other refusals.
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
