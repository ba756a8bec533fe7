#include "news/session_files.h"

#include "core/files/file_util.h"
#include "news/line_reader.h"
#include "news/news_config.h"
#include "news/news_names.h"
#include "news/nntp_session.h"
#include "news/reply_text.h"
#include "platform/atomic_file.h"

namespace quarn {

using ReplyText::readChar;
using ReplyText::readNumber;
using ReplyText::readWord;

std::string SessionFiles::groupListFileName(int kind) const
{
    if (kind == NNTPGroupList::kNew)
        return "New.dat";
    if (kind == NNTPGroupList::kSubscribed) {
        if (session_.name().empty())
            return "Sub.dat";
        if (!NewsNames::isSafeComponent(session_.name()))
            return {};
        return session_.name() + "_Sub.dat";
    }
    return "All.dat";
}

bool SessionFiles::saveGroupList(NNTPGroupList& list, bool append, bool allGroups)
{
    const std::string cache = session_.cacheFolder();
    const std::string folder = session_.getFolder();
    const std::string fileName = groupListFileName(list.kind());
    if (cache.empty() || folder.empty() || fileName.empty())
        return false;
    FileUtil::createPath((cache + "/").c_str());
    const std::string path = NewsNames::joinPath(folder, fileName);
    // Written aside and put in place whole (appending starts from the present list).
    AtomicFile::Options options = NewsNames::kListFile;
    options.keepOld = append;
    AtomicFile file;
    if (!file.open(path, options))
        return false;
    std::FILE* f = file.stream();
    MutexLock guard(list.mutex());
    for (const auto& group : list.groups()) {
        if (!allGroups && group->record().subscribed() != 1)
            continue;
        const int unread = group->articleList().countUnread();
        // The worker changes the counts and the range under the group's lock.
        RecursiveLockGuard groupGuard(group->mutex());
        std::fprintf(f, "%s %d %d %d %d %c %d\n", group->name().c_str(), group->record().articleCount(),
            unread, group->last(), group->first(), group->record().status(), group->record().subscribed());
        if (list.kind() == NNTPGroupList::kSubscribed) {
            FileUtil::createPath((NewsNames::joinPath(cache, group->name()) + "/").c_str());
            if (session_.owner()) {
                const std::string download
                    = session_.owner()->downloadPlace().folderFor(group->name().c_str());
                if (!download.empty())
                    FileUtil::createPath((download + "/").c_str());
            }
        }
    }
    return file.commit();
}

bool SessionFiles::loadGroupList(NNTPGroupList& list, bool replace)
{
    const std::string folder = session_.getFolder();
    const std::string fileName = groupListFileName(list.kind());
    if (folder.empty() || fileName.empty())
        return false;
    std::FILE* f = std::fopen(NewsNames::joinPath(folder, fileName).c_str(), "r");
    if (!f)
        return false;
    if (replace)
        list.clear();
    std::string line;
    while (LineReader::readLine(f, line, 512)) {
        const char* p = line.c_str();
        std::string name;
        int32_t count = 0, unread = 0, last = 0, first = 0, subscribed = 0;
        char status = 'y';
        if (!readWord(p, &name, NewsNames::kMaxGroupName) || !readNumber(p, &count) || !readNumber(p, &unread)
            || !readNumber(p, &last) || !readNumber(p, &first) || !readChar(p, &status)
            || !readNumber(p, &subscribed))
            break;
        if (!NewsNames::isValidGroupName(name))
            continue;
        if (!replace) {
            if (NNTPGroup* existing = list.find(name)) {
                existing->record().setSubscribed(subscribed);
                continue;
            }
        } else if (NNTPGroup* existing = list.find(name)) {
            list.take(existing); // its files are kept
        }
        auto group = std::make_unique<NNTPGroup>(&session_, name.c_str(), last, first, status);
        group->record().setArticleCount(count);
        group->record().setUnreadCount(unread);
        group->record().setSubscribed(subscribed);
        list.append(std::move(group));
    }
    std::fclose(f);
    return true;
}

bool SessionFiles::removeGroup(NNTPGroupList& list, const std::string& name, bool deleteFiles)
{
    NNTPGroup* group = list.find(name);
    if (!group)
        return false;
    group->stop();
    if (deleteFiles) {
        const std::string folder = group->cacheFolder();
        if (!folder.empty()) {
            FileUtil::deleteTree(folder.c_str(), true, 0, nullptr, false);
            RemoveDirectoryUp(folder.c_str());
        }
    }
    list.take(group).reset();
    if (list.kind() == NNTPGroupList::kSubscribed)
        saveGroupList(list, false, true);
    return true;
}

NNTPGroup* SessionFiles::findGroup(NNTPGroupList& list, const std::string& name) const
{
    return list.find(name);
}

NNTPGroup* SessionFiles::addGroup(NNTPGroupList& list, std::unique_ptr<NNTPGroup> group)
{
    if (!group)
        return nullptr;
    return list.append(std::move(group));
}

std::string SessionFiles::filterFilePath()
{
    const std::string folder = session_.getFolder();
    if (folder.empty() || session_.name().empty() || !NewsNames::isSafeComponent(session_.name()))
        return {};
    return NewsNames::joinPath(folder, session_.name() + "_Filter.dat");
}

bool SessionFiles::saveFilters()
{
    const std::string path = filterFilePath();
    return !path.empty() && session_.filters().save(path.c_str());
}

bool SessionFiles::loadFilters()
{
    const std::string path = filterFilePath();
    return !path.empty() && session_.filters().load(path.c_str());
}

} // namespace quarn
