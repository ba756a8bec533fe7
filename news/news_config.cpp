/*
 * Keeps the news setup of the program: the options, the list of server sessions with their
 * default, and the folders for news data, downloads and cache. load reads the options line and the
 * session records, then fills in passwords from a separate file; save writes both files back, and
 * close clears the cache as the options ask, saves and drops the sessions. The sessions are owned
 * by the list and used on the owner's thread, while the folder paths and the download place sit
 * behind foldersMutex_ and are handed out as copies. The news folder has to be set first, because
 * the paths of the configuration, password and cache root files are derived from it.
 */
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

// The saved files are read back by counting lines, so a line break inside a name or password would
// shift every value after it.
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

// lstat does not follow a symbolic link, so a link to a folder is refused and the clearing code
// does not descend through it.
bool isRealFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names are gathered and the directory closed before the caller deletes anything, so no
// listing is running while entries vanish. A folder that cannot be opened gives the same empty
// list as an empty one.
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
        // A failure is remembered but does not stop the loop, so the remaining groups are still
        // cleared.
        if (!FileUtil::deleteTree(path.c_str(), removeFolders, ageDays, spareName, false))
            ok = false;
        if (removeFolders)
            rmdir(path.c_str()); // stays when it still holds spared files
    }
    // rmdir removes only an empty folder, so the host folder stays if a group folder or a skipped
    // entry is left in it.
    if (removeFolders)
        rmdir(hostFolder.c_str());
    return ok;
}

} // namespace

NewsConfig::NewsConfig() = default;

NewsConfig::~NewsConfig()
{
    // On the owner's thread, which removeAllSessions states.
    removeAllSessions();
}

// The order matters: save writes out the session list, so the sessions may be dropped only after
// it. With no news folder there is nowhere to save, and that counts as success.
bool NewsConfig::close()
{
    owner_.AssertOn();
    if (options_.cacheMode() == NewsOptions::kClearAtExit)
        clearCache(true, true, "article.list");
    else if (options_.cacheMode() == NewsOptions::kClearOlderThan)
        clearCache(false, false, "article.list");
    const bool saved = newsFolder().empty() || save();
    removeAllSessions();
    return saved;
}

NewsConfig& NewsConfig::global()
{
    // Never destroyed: the program's shutdown closes it (close()), and nothing is written or
    // disconnected while the process's static objects end, on whichever thread ends them. Made by
    // the first to ask, whose thread owns it: a later ask from another thread is a mistake, told
    // here rather than at the first session it would touch.
    static NewsConfig* config = new NewsConfig;
    config->owner_.AssertOn();
    return *config;
}

std::string NewsConfig::newsFolder() const
{
    MutexLock lock(foldersMutex_);
    return newsFolder_;
}

std::string NewsConfig::configFilePath() const
{
    const std::string folder = newsFolder();
    return folder.empty() ? std::string() : NewsNames::joinPath(folder, kConfigFileName);
}

// The file is opened before the present sessions are removed, so a missing or unreadable file
// returns false and leaves them as they were. On success the list is replaced, not added to.
bool NewsConfig::load()
{
    owner_.AssertOn();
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
        // Options whose number is absent keep their present value, so a shorter line can still be
        // loaded: "1 30 0" gives count 3 and sets only the options at 0, 1 and 2.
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
    // A session record is twelve value lines followed by one separator line, whose content is
    // ignored. The twelfth value builds the session and sets separator; the next line only resets
    // index to 0, without which values would be overrun. A last record with fewer than twelve
    // lines makes no session.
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
        // writeConfig stores an empty date as "none", which is turned back into an empty one here.
        session->setServerDate(values[10] == "none" ? "" : values[10].c_str());
        const int32_t timeout = ReplyText::toNumber(values[11]);
        session->setTimeout(timeout > 0 ? timeout : NNTPSession::kDefaultTimeoutMs);
        const bool isDefault = !values[6].empty() && values[6][0] == 'Y';
        // The session is moved into the list, so only the returned pointer may be used from here
        // on. The first session added becomes the default by itself; a later one marked 'Y' then
        // replaces it.
        NNTPSession* added = addSessionObject(std::move(session), false);
        if (isDefault)
            defaultSession_ = added;
        added->files().loadGroupList(added->subscribedList(), true);
        added->files().loadFilters();
        // One of the values is the password line, so the texts are overwritten once the session
        // has taken them.
        for (auto& value : values)
            std::fill(value.begin(), value.end(), '\0');
    }
    std::fclose(f);
    // Comes last because passwords are matched to sessions by name. One found there replaces
    // whatever the session record held.
    loadPasswords();
    return true;
}

std::string NewsConfig::passwordFilePath() const
{
    const std::string folder = newsFolder();
    return folder.empty() ? std::string() : NewsNames::joinPath(folder, kPasswordFileName);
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
    // The password line is read even when no session has that name, which keeps the following
    // pairs in step.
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
    // The writer runs within the call, on this thread (the analysis reads a lambda on its own).
    return writeOwnerOnly(path, [&](std::FILE* f) {
        owner_.AssertOn();
        for (const auto& session : sessions_) {
            // A session without a password gets no pair of lines, so loadPasswords leaves it
            // untouched. When no session has one, the file is still written, empty, and replaces
            // the earlier one.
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
    owner_.AssertOn();
    const std::string path = configFilePath();
    if (path.empty())
        return false;
    FileUtil::createPath((newsFolder() + "/").c_str());
    // Shared failure path: the error state is set for the caller to show. If the password file
    // fails, "Config.dat" has not been touched yet.
    auto fail = [&]() {
        setError(true);
        setErrorText("Error: Cannot create News Config.dat file.");
        return false;
    };
    // The passwords go first to a file of their own, owner-only; "Config.dat" keeps an empty
    // password line, so that a password stored there before leaves it with this save.
    if (!savePasswords())
        return fail();
    const bool saved = writeOwnerOnly(path, [&](std::FILE* f) {
        owner_.AssertOn(); // within the call, as above
        writeConfig(f);
    });
    if (!saved)
        return fail();
    return true;
}

void NewsConfig::writeConfig(std::FILE* f) const
{
    const NewsOptions& o = options_;
    // The position of each number is its meaning: load picks them by index 0 to 13, so the order
    // here and there must change together.
    std::fprintf(f, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d\n", o.notifyNewGroups() ? 1 : 0,
        o.newGroupsIntervalMinutes(), o.notifyFilterApplied() ? 1 : 0, o.singleClickOpensGroup() ? 1 : 0,
        o.headersPerDownload(), o.markReadOnExit() ? 1 : 0, o.autoCombineDecode() ? 1 : 0,
        o.combineDialogOnClick() ? 1 : 0, o.autoDisplayAttachments() ? 1 : 0, o.option9() ? 1 : 0,
        o.cacheMode(), o.cacheMaxAgeDays(), o.dropOldHeaders(), o.headerMaxAgeDays());
    for (const auto& session : sessions_) {
        const std::string date = session->serverDate();
        // Twelve values and a blank line, in the order in which load fills values[0] to values[11]
        // and skips the separator. The empty string is the password line, which must stay so that
        // the later values keep their places.
        std::fprintf(f, "%s\n%s\n%d\n%d\n%s\n%s\n%c\n%c\n%c\n%d\n%s\n%d\n\n",
            oneLine(session->name()).c_str(), oneLine(session->host()).c_str(), session->port(),
            session->loginRequired() ? 1 : 0, oneLine(session->userName()).c_str(), "",
            session.get() == defaultSession_ ? 'Y' : 'N', session->noCache(), session->flag2(),
            session->value3(), date.empty() ? "none" : oneLine(date).c_str(), session->timeout());
    }
}

NNTPSession* NewsConfig::addSession(const char* name, const char* host, int32_t port, bool createFolders)
{
    owner_.AssertOn();
    auto session = std::make_unique<NNTPSession>(this);
    // The values are set before the session joins the list, because addSessionObject may ask it
    // for its folders at once.
    session->setName(name);
    session->setHost(host);
    session->setPort(port);
    return addSessionObject(std::move(session), createFolders);
}

NNTPSession* NewsConfig::addSessionObject(std::unique_ptr<NNTPSession> session, bool createFolders)
{
    owner_.AssertOn();
    if (!session)
        return nullptr;
    session->setOwner(this);
    // The plain pointer is taken before the move and stays valid while the list grows, since the
    // list holds pointers and not the sessions themselves.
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

// Removes a session together with what it leaves on disk. Folders are shared: with two sessions on
// one host at ports 119 and 563, removing the first keeps the host's folder but clears the cache
// of port 119, because the cache goes by host and port.
bool NewsConfig::removeSession(NNTPSession* session)
{
    owner_.AssertOn();
    auto it
        = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s.get() == session; });
    // The list is searched by address alone, so null or a pointer to no listed session returns
    // false before anything is read through it.
    if (it == sessions_.end())
        return false;
    // Everything needed for the clean-up is copied now, because the session is gone by the time
    // the files are deleted.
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
    // Taken out of the list first, so that neither the list nor defaultSession_ refers to the
    // session while it is being destroyed.
    std::unique_ptr<NNTPSession> taken = std::move(*it);
    sessions_.erase(it);
    if (wasDefault)
        defaultSession_ = nullptr;
    // From here on the session argument dangles; only the copies made above may be used.
    taken.reset();
    if (!subPath.empty())
        std::remove(subPath.c_str());
    if (!filterPath.empty())
        std::remove(filterPath.c_str());
    // The list no longer holds the removed session, so any match is another session that still
    // needs the folder.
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
    // The first remaining session takes over as default, or none when the list is empty.
    if (wasDefault)
        resetDefaultSession();
    return true;
}

bool NewsConfig::removeSessionByName(const char* name)
{
    owner_.AssertOn();
    NNTPSession* session = findSession(name);
    return session && removeSession(session);
}

// Each session leaves the list before it is destroyed, so the list does not hold a dying one. They
// go in reverse order of adding.
void NewsConfig::removeAllSessions()
{
    owner_.AssertOn();
    defaultSession_ = nullptr;
    while (!sessions_.empty()) {
        std::unique_ptr<NNTPSession> last = std::move(sessions_.back());
        sessions_.pop_back();
        last.reset();
    }
}

// The match is exact, case included, and the first session of that name wins. Null or an unknown
// name gives null.
NNTPSession* NewsConfig::findSession(const char* name) const
{
    owner_.AssertOn();
    if (!name)
        return nullptr;
    for (const auto& session : sessions_)
        if (session->name() == name)
            return session.get();
    return nullptr;
}

// The session is looked up again by name, so the pointer kept is one from the list; a name not
// found there leaves no default.
void NewsConfig::setDefaultSession(NNTPSession* session)
{
    owner_.AssertOn();
    defaultSession_ = session ? findSession(session->name().c_str()) : nullptr;
}

void NewsConfig::resetDefaultSession()
{
    owner_.AssertOn();
    defaultSession_ = sessions_.empty() ? nullptr : sessions_.front().get();
}

// Positions count from 0 in the order of adding; one out of range gives null.
NNTPSession* NewsConfig::sessionAt(int position) const
{
    owner_.AssertOn();
    if (position < 0 || position >= static_cast<int>(sessions_.size()))
        return nullptr;
    return sessions_[static_cast<size_t>(position)].get();
}

void NewsConfig::getSessionNames(std::vector<std::string>& names) const
{
    owner_.AssertOn();
    // Names are appended, so whatever the caller's vector already holds stays in front.
    for (const auto& session : sessions_)
        names.push_back(session->name());
}

// The news folder must be set before savedCacheRoot is asked, since the saved root is read from a
// file inside it. The three steps all run even if an earlier one fails; only the result combines
// them. For "/p" the folders are "/p/news" and, without a saved root, "/p/news/cache".
bool NewsConfig::setStandardFolders(const char* programFolder)
{
    owner_.AssertOn();
    if (!programFolder || !*programFolder)
        return false;
    const std::string news = NewsNames::joinPath(programFolder, "news");
    const bool a = setNewsFolder(news.c_str());
    const bool b
        = setDownloadFolder(NewsNames::joinPath(programFolder, DownloadDirs::kRootFolderName).c_str());
    // The cache stays where it was last moved to.
    const std::string saved = savedCacheRoot();
    const bool c = setCacheFolder(saved.empty() ? NewsNames::joinPath(news, "cache").c_str() : saved.c_str());
    return a && b && c;
}

bool NewsConfig::setNewsFolder(const char* path)
{
    owner_.AssertOn();
    const std::string folder = path ? path : "";
    {
        MutexLock lock(foldersMutex_);
        newsFolder_ = folder;
    }
    // Done after the lock is released, because a call back into newsFolder() would take the same
    // mutex again.
    for (const auto& session : sessions_)
        session->getFolder();
    return folder.empty() || FileUtil::createPath((folder + "/").c_str());
}

bool NewsConfig::setDownloadFolder(const char* path)
{
    owner_.AssertOn();
    const std::string folder = path ? path : "";
    {
        // The paths and the base of the place change under one lock, so a reader on another thread
        // does not get a mixture of old and new.
        MutexLock lock(foldersMutex_);
        plainDownloadFolder_ = folder;
        downloadFolder_ = folder;
        place_.setBase(folder);
    }
    if (folder.empty())
        return true;
    if (!FileUtil::createPath((folder + "/").c_str()))
        return false;
    // Staging folders of decodes whose program was killed go at once, not at the next decode.
    (void)DownloadPlace::removeStaleStagingFolders(folder);
    return true;
}

// Replaces the effective download folder and the levels of the place but leaves
// plainDownloadFolder_ alone, so plainDownloadFolderFor goes on answering from the folder given to
// setDownloadFolder.
bool NewsConfig::takeDownloadRecord(const DownloadDirs& record)
{
    const std::string base = record.base();
    {
        MutexLock lock(foldersMutex_);
        downloadFolder_ = base;
        place_.setLevels(record);
    }
    if (base.empty())
        return true;
    if (!FileUtil::createPath((base + "/").c_str()))
        return false;
    (void)DownloadPlace::removeStaleStagingFolders(base);
    return true;
}

// An empty path means no cache and succeeds without making a folder. The new path is in force even
// when its folder cannot be made, so a caller that wants the old one back must set it again, as
// takeCacheRoot does.
bool NewsConfig::setCacheFolder(const char* path)
{
    const std::string folder = path ? path : "";
    {
        MutexLock lock(foldersMutex_);
        cacheFolder_ = folder;
    }
    return folder.empty() || FileUtil::createPath((folder + "/").c_str());
}

std::string NewsConfig::downloadFolder() const
{
    MutexLock lock(foldersMutex_);
    return downloadFolder_;
}

std::string NewsConfig::cacheFolder() const
{
    MutexLock lock(foldersMutex_);
    return cacheFolder_;
}

std::string NewsConfig::plainDownloadFolderFor(const std::string& group) const
{
    std::string folder;
    {
        MutexLock lock(foldersMutex_);
        folder = plainDownloadFolder_;
    }
    // The group name becomes a path component, so an invalid one gives an empty path instead of
    // being joined.
    if (folder.empty() || !NewsNames::isValidGroupName(group))
        return {};
    return NewsNames::joinPath(folder, group);
}

// Hands out a copy, so a decode under way is not affected by later changes of folder or clash
// action. A MimeMessage keeps only a reference to its place, so the caller must hold this copy for
// at least as long as the message.
DownloadPlace NewsConfig::downloadPlace() const
{
    MutexLock lock(foldersMutex_);
    return place_;
}

void NewsConfig::setDownloadClashAction(DownloadPlace::ClashAction action)
{
    MutexLock lock(foldersMutex_);
    place_.setClashAction(action);
}

std::string NewsConfig::savedCacheRoot() const
{
    const std::string folder = newsFolder();
    if (folder.empty())
        return {};
    std::FILE* f = std::fopen(NewsNames::joinPath(folder, kCacheRootFileName).c_str(), "r");
    if (!f)
        return {};
    std::string line;
    // The limit is a little above kMaxBase, which lets an overlong line reach the size check below
    // and be refused there.
    const bool read = LineReader::readLine(f, line, DownloadDirs::kMaxBase + 2);
    std::fclose(f);
    // Only a plain absolute path is taken; anything else leaves the standard root.
    if (!read || line.empty() || line[0] != '/' || line.size() > DownloadDirs::kMaxBase
        || !DownloadDirs::liesInside("/", line))
        return {};
    return line;
}

bool NewsConfig::saveCacheRoot(const std::string& root) const
{
    const std::string folder = newsFolder();
    if (folder.empty())
        return false;
    AtomicFile file;
    if (!file.open(NewsNames::joinPath(folder, kCacheRootFileName), NewsNames::kListFile))
        return false;
    // The root is written as the single line that savedCacheRoot reads.
    return file.write(root + "\n") && file.commit();
}

// Moves the cache to another root in three steps: the files are moved, the new root is put in use,
// then it is recorded for the next start. cacheFolder() keeps giving the old root until the move
// has succeeded.
CacheMoveResult NewsConfig::takeCacheRoot(const std::string& root, const std::function<void(int)>& onMoved)
{
    const std::string old = cacheFolder();
    CacheMoveResult result;
    if (root == old)
        return result;
    // The empty root is not recorded on disk, so setStandardFolders will again take the saved or
    // the standard root.
    if (root.empty()) {
        // No cache root set: the news keeps no cache; the one there is stays where it is.
        (void)setCacheFolder("");
        return result;
    }
    if (!old.empty())
        result = moveCacheRoot(old, root, onMoved);
    if (!result.ok)
        return result; // the old root stays in use
    if (!setCacheFolder(root.c_str())) {
        result.ok = false;
        result.errorText = root + ": the folder cannot be made";
        (void)setCacheFolder(old.c_str());
        return result;
    }
    if (!saveCacheRoot(root)) {
        // The files are at the new root; the next start looks at the old one, finds it gone and
        // moves nothing, then takes the new root again.
        result.ok = false;
        result.errorText = NewsNames::joinPath(newsFolder(), kCacheRootFileName) + ": cannot be written";
    }
    return result;
}

bool NewsConfig::clearHostCache(const std::string& folderName, bool removeFolders)
{
    const std::string root = cacheFolder();
    if (root.empty() || !NewsNames::isValidCacheFolderName(folderName))
        return false;
    const std::string folder = NewsNames::joinPath(root, folderName);
    // No folder means nothing is cached for that server, which counts as success.
    if (!isRealFolder(folder))
        return true;
    return clearHostFolder(folder, 0, removeFolders, nullptr);
}

bool NewsConfig::clearCache(bool everything, bool removeFolders, const char* spareName)
{
    const std::string root = cacheFolder();
    if (root.empty())
        return false;
    const int age = everything ? 0 : options_.cacheMaxAgeDays();
    // Age 0 is what a full clearing passes on, so without this return a limit that is not set
    // would empty the whole cache.
    if (!everything && age <= 0)
        return true;
    bool ok = true;
    for (const auto& name : folderNames(root)) {
        const std::string path = NewsNames::joinPath(root, name);
        // Entries that are not named like a server's cache folder, and links, are left alone, so
        // foreign content under the root is kept.
        if (!NewsNames::isValidCacheFolderName(name) || !isRealFolder(path))
            continue;
        if (!clearHostFolder(path, age, removeFolders, spareName))
            ok = false;
    }
    return ok;
}

} // namespace quarn
