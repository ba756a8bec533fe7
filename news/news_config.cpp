#include "news/config_access/news_config.h"

#include "catalogue/download_dirs.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "news/line_reader.h"
#include "news/news_names.h"
#include "news/reply_text.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

std::string oneLine(const std::string& text)
{
    std::string s = text;
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// Writes a file owner-only (0600) whole or not at all (the program's atomic writer). False when
// any step failed (the old file then stays).
bool writeOwnerOnly(const std::string& path, const std::function<void(std::FILE*)>& write)
{
    AtomicFile file;
    if (!file.open(path))
        return false;
    write(file.stream());
    return file.commit();
}

// Overwrites a secret held in memory before its storage is let go.
void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

bool isRealFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Deletes cached files in the group folders of one host folder.
bool clearHostFolder(const std::string& hostFolder, int ageDays, bool removeFolders, const char* spareName)
{
    bool ok = true;
    for (const auto& name : folderNames(hostFolder)) {
        const std::string path = NewsNames::joinPath(hostFolder, name);
        if (!NewsNames::isValidGroupName(name) || !isRealFolder(path))
            continue;
        if (!FileUtil::deleteTree(path.c_str(), removeFolders, ageDays, spareName, false))
            ok = false;
        if (removeFolders)
            rmdir(path.c_str()); // stays when it still holds spared files
    }
    if (removeFolders)
        rmdir(hostFolder.c_str());
    return ok;
}

} // namespace

NewsConfig::NewsConfig() = default;

NewsConfig::~NewsConfig()
{
    removeAllSessions();
}

bool NewsConfig::close()
{
    if (options_.cacheMode() == NewsOptions::kClearAtExit)
        clearCache(true, true, "article.list");
    else if (options_.cacheMode() == NewsOptions::kClearOlderThan)
        clearCache(false, false, "article.list");
    const bool saved = newsFolder_.empty() || save();
    removeAllSessions();
    return saved;
}

NewsConfig& NewsConfig::global()
{
    // Never destroyed: the program's shutdown closes it (close()), and nothing is written or
    // disconnected while the process's static objects end.
    static NewsConfig* config = new NewsConfig;
    return *config;
}

std::string NewsConfig::configFilePath() const
{
    return newsFolder_.empty() ? std::string() : NewsNames::joinPath(newsFolder_, kConfigFileName);
}

bool NewsConfig::load()
{
    const std::string path = configFilePath();
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    removeAllSessions();
    std::string line;
    if (LineReader::readLine(f, line, 1024)) {
        int32_t v[14];
        int count = 0;
        const char* p = line.c_str();
        while (count < 14 && ReplyText::readNumber(p, &v[count]))
            ++count;
        auto flag = [&](int i, void (NewsOptions::*set)(bool)) {
            if (i < count)
                (options_.*set)(v[i] != 0);
        };
        auto number = [&](int i, void (NewsOptions::*set)(int32_t)) {
            if (i < count)
                (options_.*set)(v[i]);
        };
        flag(0, &NewsOptions::setNotifyNewGroups);
        number(1, &NewsOptions::setNewGroupsIntervalMinutes);
        flag(2, &NewsOptions::setNotifyFilterApplied);
        flag(3, &NewsOptions::setSingleClickOpensGroup);
        number(4, &NewsOptions::setHeadersPerDownload);
        flag(5, &NewsOptions::setMarkReadOnExit);
        flag(6, &NewsOptions::setAutoCombineDecode);
        flag(7, &NewsOptions::setCombineDialogOnClick);
        flag(8, &NewsOptions::setAutoDisplayAttachments);
        flag(9, &NewsOptions::setOption9);
        number(10, &NewsOptions::setCacheMode);
        number(11, &NewsOptions::setCacheMaxAgeDays);
        number(12, &NewsOptions::setDropOldHeaders);
        number(13, &NewsOptions::setHeaderMaxAgeDays);
    }
    std::string values[12];
    int index = 0;
    bool separator = false;
    while (LineReader::readLine(f, line, 255)) {
        if (separator) {
            separator = false;
            index = 0;
            continue;
        }
        values[index++] = line;
        if (index < 12)
            continue;
        separator = true;
        auto session = std::make_unique<NNTPSession>(this);
        session->setName(values[0].c_str());
        session->setHost(values[1].c_str());
        session->setPort(ReplyText::toNumber(values[2]));
        session->setLoginRequired(ReplyText::toNumber(values[3]) != 0);
        session->setUserName(values[4].c_str());
        session->setPassword(values[5].c_str());
        session->setNoCache(values[7].empty() ? 'N' : values[7][0]);
        session->setFlag2(values[8].empty() ? 'N' : values[8][0]);
        session->setValue3(ReplyText::toNumber(values[9]));
        session->setServerDate(values[10] == "none" ? "" : values[10].c_str());
        const int32_t timeout = ReplyText::toNumber(values[11]);
        session->setTimeout(timeout > 0 ? timeout : NNTPSession::kDefaultTimeoutMs);
        const bool isDefault = !values[6].empty() && values[6][0] == 'Y';
        NNTPSession* added = addSessionObject(std::move(session), false);
        if (isDefault)
            defaultSession_ = added;
        added->files().loadGroupList(added->subscribedList(), true);
        added->files().loadFilters();
        for (auto& value : values)
            std::fill(value.begin(), value.end(), '\0');
    }
    std::fclose(f);
    loadPasswords();
    return true;
}

std::string NewsConfig::passwordFilePath() const
{
    return newsFolder_.empty() ? std::string() : NewsNames::joinPath(newsFolder_, kPasswordFileName);
}

void NewsConfig::loadPasswords()
{
    const std::string path = passwordFilePath();
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!f)
        return;
    // Pairs of lines: a session's name, then its password.
    std::string name;
    std::string password;
    while (LineReader::readLine(f, name, 255) && LineReader::readLine(f, password, 255)) {
        if (NNTPSession* session = findSession(name.c_str()))
            session->setPassword(password.c_str());
        wipe(password);
    }
    wipe(password);
    std::fclose(f);
}

bool NewsConfig::savePasswords() const
{
    const std::string path = passwordFilePath();
    if (path.empty())
        return false;
    return writeOwnerOnly(path, [&](std::FILE* f) {
        for (const auto& session : sessions_) {
            if (session->password().empty())
                continue;
            std::string password = oneLine(session->password());
            std::fprintf(f, "%s\n%s\n", oneLine(session->name()).c_str(), password.c_str());
            wipe(password);
        }
    });
}

bool NewsConfig::save()
{
    const std::string path = configFilePath();
    if (path.empty())
        return false;
    FileUtil::createPath((newsFolder_ + "/").c_str());
    auto fail = [&]() {
        setError(true);
        setErrorText("Error: Cannot create News Config.dat file.");
        return false;
    };
    // The passwords go first to a file of their own, owner-only; "Config.dat" keeps an empty
    // password line, so that a password stored there before leaves it with this save.
    if (!savePasswords())
        return fail();
    const bool saved = writeOwnerOnly(path, [&](std::FILE* f) { writeConfig(f); });
    if (!saved)
        return fail();
    return true;
}

void NewsConfig::writeConfig(std::FILE* f) const
{
    const NewsOptions& o = options_;
    std::fprintf(f, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d\n", o.notifyNewGroups() ? 1 : 0,
        o.newGroupsIntervalMinutes(), o.notifyFilterApplied() ? 1 : 0, o.singleClickOpensGroup() ? 1 : 0,
        o.headersPerDownload(), o.markReadOnExit() ? 1 : 0, o.autoCombineDecode() ? 1 : 0,
        o.combineDialogOnClick() ? 1 : 0, o.autoDisplayAttachments() ? 1 : 0, o.option9() ? 1 : 0,
        o.cacheMode(), o.cacheMaxAgeDays(), o.dropOldHeaders(), o.headerMaxAgeDays());
    for (const auto& session : sessions_) {
        const std::string date = session->serverDate();
        std::fprintf(f, "%s\n%s\n%d\n%d\n%s\n%s\n%c\n%c\n%c\n%d\n%s\n%d\n\n",
            oneLine(session->name()).c_str(), oneLine(session->host()).c_str(), session->port(),
            session->loginRequired() ? 1 : 0, oneLine(session->userName()).c_str(), "",
            session.get() == defaultSession_ ? 'Y' : 'N', session->noCache(), session->flag2(),
            session->value3(), date.empty() ? "none" : oneLine(date).c_str(), session->timeout());
    }
}

NNTPSession* NewsConfig::addSession(const char* name, const char* host, int32_t port, bool createFolders)
{
    auto session = std::make_unique<NNTPSession>(this);
    session->setName(name);
    session->setHost(host);
    session->setPort(port);
    return addSessionObject(std::move(session), createFolders);
}

NNTPSession* NewsConfig::addSessionObject(std::unique_ptr<NNTPSession> session, bool createFolders)
{
    if (!session)
        return nullptr;
    session->setOwner(this);
    NNTPSession* added = session.get();
    sessions_.push_back(std::move(session));
    if (!defaultSession_)
        defaultSession_ = added;
    if (createFolders) {
        const std::string folder = added->getFolder();
        if (!folder.empty())
            FileUtil::createPath((folder + "/").c_str());
        const std::string cache = added->cacheFolder();
        if (!cache.empty())
            FileUtil::createPath((cache + "/").c_str());
    }
    return added;
}

bool NewsConfig::removeSession(NNTPSession* session)
{
    auto it
        = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == session; });
    if (it == sessions_.end())
        return false;
    const std::string folder = session->getFolder();
    const std::string host = session->host();
    const int32_t port = session->port();
    const std::string subName = session->files().groupListFileName(NNTPGroupList::kSubscribed);
    const std::string subPath
        = folder.empty() || subName.empty() ? std::string() : NewsNames::joinPath(folder, subName);
    // The filter file is the session's own too: left behind, it would stand in the way of
    // another session of the same server that takes this name later.
    const std::string filterPath = session->files().filterFilePath();
    const bool wasDefault = session == defaultSession_;
    std::unique_ptr<NNTPSession> taken = std::move(*it);
    sessions_.erase(it);
    if (wasDefault)
        defaultSession_ = nullptr;
    taken.reset();
    if (!subPath.empty())
        std::remove(subPath.c_str());
    if (!filterPath.empty())
        std::remove(filterPath.c_str());
    const bool hostInUse
        = std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s->host() == host; });
    if (!hostInUse && !folder.empty() && isRealFolder(folder)) {
        FileUtil::deleteTree(folder.c_str(), true, 0, nullptr, false);
        rmdir(folder.c_str());
    }
    // The cache is per server (host and port).
    const bool serverInUse = std::any_of(sessions_.begin(), sessions_.end(),
        [&](const auto& s) { return s->host() == host && s->port() == port; });
    if (!serverInUse)
        clearHostCache(NewsNames::cacheFolderName(host, port), true);
    if (wasDefault)
        resetDefaultSession();
    return true;
}

bool NewsConfig::removeSessionByName(const char* name)
{
    NNTPSession* session = findSession(name);
    return session && removeSession(session);
}

void NewsConfig::removeAllSessions()
{
    defaultSession_ = nullptr;
    while (!sessions_.empty()) {
        std::unique_ptr<NNTPSession> last = std::move(sessions_.back());
        sessions_.pop_back();
        last.reset();
    }
}

NNTPSession* NewsConfig::findSession(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& session : sessions_)
        if (session->name() == name)
            return session.get();
    return nullptr;
}

void NewsConfig::setDefaultSession(NNTPSession* session)
{
    defaultSession_ = session ? findSession(session->name().c_str()) : nullptr;
}

void NewsConfig::resetDefaultSession()
{
    defaultSession_ = sessions_.empty() ? nullptr : sessions_.front().get();
}

NNTPSession* NewsConfig::sessionAt(int position) const
{
    if (position < 0 || position >= static_cast<int>(sessions_.size()))
        return nullptr;
    return sessions_[static_cast<size_t>(position)].get();
}

void NewsConfig::getSessionNames(std::vector<std::string>& names) const
{
    for (const auto& session : sessions_)
        names.push_back(session->name());
}

bool NewsConfig::setStandardFolders(const char* programFolder)
{
    if (!programFolder || !*programFolder)
        return false;
    const std::string news = NewsNames::joinPath(programFolder, "news");
    const bool a = setNewsFolder(news.c_str());
    const bool b
        = setDownloadFolder(NewsNames::joinPath(programFolder, DownloadDirs::kRootFolderName).c_str());
    const bool c = setCacheFolder(NewsNames::joinPath(news, "cache").c_str());
    return a && b && c;
}

bool NewsConfig::setNewsFolder(const char* path)
{
    newsFolder_ = path ? path : "";
    for (const auto& session : sessions_)
        session->getFolder();
    return newsFolder_.empty() || FileUtil::createPath((newsFolder_ + "/").c_str());
}

bool NewsConfig::setDownloadFolder(const char* path)
{
    downloadFolder_ = path ? path : "";
    place_.setBase(downloadFolder_);
    if (downloadFolder_.empty())
        return true;
    if (!FileUtil::createPath((downloadFolder_ + "/").c_str()))
        return false;
    // Staging folders of decodes whose program was killed go at once, not at the next decode.
    (void)DownloadPlace::removeStaleStagingFolders(downloadFolder_);
    return true;
}

bool NewsConfig::setCacheFolder(const char* path)
{
    cacheFolder_ = path ? path : "";
    return cacheFolder_.empty() || FileUtil::createPath((cacheFolder_ + "/").c_str());
}

bool NewsConfig::clearHostCache(const std::string& folderName, bool removeFolders)
{
    if (cacheFolder_.empty() || !NewsNames::isValidCacheFolderName(folderName))
        return false;
    const std::string folder = NewsNames::joinPath(cacheFolder_, folderName);
    if (!isRealFolder(folder))
        return true;
    return clearHostFolder(folder, 0, removeFolders, nullptr);
}

bool NewsConfig::clearCache(bool everything, bool removeFolders, const char* spareName)
{
    if (cacheFolder_.empty())
        return false;
    const int age = everything ? 0 : options_.cacheMaxAgeDays();
    if (!everything && age <= 0)
        return true;
    bool ok = true;
    for (const auto& name : folderNames(cacheFolder_)) {
        const std::string path = NewsNames::joinPath(cacheFolder_, name);
        if (!NewsNames::isValidCacheFolderName(name) || !isRealFolder(path))
            continue;
        if (!clearHostFolder(path, age, removeFolders, spareName))
            ok = false;
    }
    return ok;
}

} // namespace quarn
