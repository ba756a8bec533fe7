/*
 * Keeps a session's group lists and article filter on disk and keeps the file names in step with
 * the session's name. A list is saved as one text line per group, and loading reads the fields
 * back in the same order and rebuilds the groups. Saving and renaming both hold the list's lock,
 * so a save cannot write to the old name while its file is being moved. That lock is not
 * re-entrant, and the list's own methods take it too, so callers must not hold it when they call
 * in here.
 */
#include "news/session_files.h"

#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "news/config_access/news_config.h"
#include "news/line_reader.h"
#include "news/news_names.h"
#include "news/nntp_session.h"
#include "news/reply_text.h"
#include "platform/atomic_file.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace quarn {

using ReplyText::readChar;
using ReplyText::readNumber;
using ReplyText::readWord;

std::string SessionFiles::groupListFileName(int kind) const
{
    if (kind == NNTPGroupList::kNew)
        return "New.dat";
    if (kind == NNTPGroupList::kSubscribed) {
        // One copy of the name: a rename on another thread must not change it halfway.
        const std::string name = session_.name();
        // A session without a name still has a subscribed list file, whereas filterFilePath gives
        // it no filter file.
        if (name.empty())
            return "Sub.dat";
        // The name becomes part of a path, so an unsuitable one yields an empty file name, which
        // saving and loading treat as failure.
        if (!NewsNames::isSafeComponent(name))
            return {};
        return name + "_Sub.dat";
    }
    return "All.dat";
}

bool SessionFiles::saveGroupList(NNTPGroupList& list, bool append, bool allGroups)
{
    const std::string cache = session_.cacheFolder();
    const std::string folder = session_.getFolder();
    if (cache.empty() || folder.empty())
        return false;
    FileUtil::createPath((cache + "/").c_str());
    // Written aside and put in place whole (appending starts from the present list).
    AtomicFile::Options options = NewsNames::kListFile;
    options.keepOld = append;
    // The list's lock is taken before the file is named: a rename of the session holds it while
    // the files take the new name.
    MutexLock guard(list.mutex());
    const std::string fileName = groupListFileName(list.kind());
    if (fileName.empty())
        return false;
    const std::string path = NewsNames::joinPath(folder, fileName);
    AtomicFile file;
    if (!file.open(path, options))
        return false;
    std::FILE* f = file.stream();
    for (const auto& group : list.groups()) {
        // Without allGroups only mark 1 is written; visited groups (2) and unmarked ones (0) are
        // left out.
        if (!allGroups && group->record().subscribed() != 1)
            continue;
        const int unread = group->articleList().countUnread();
        // The worker changes the counts and the range under the group's lock.
        RecursiveLockGuard groupGuard(group->mutex());
        // The field order is the file format: name, article count, unread, last, first, status,
        // subscribed. loadGroupList depends on it, so change both together. Blanks separate the
        // fields, so a name must not contain one.
        std::fprintf(f, "%s %d %d %d %d %c %d\n", group->name().c_str(), group->record().articleCount(),
            unread, group->last(), group->first(), group->record().status(), group->record().subscribed());
        // Saving the subscribed list also prepares each written group's cache folder and, when the
        // session has an owner that names one, its download folder.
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
    // Cleared only once the file is open, so a missing file leaves the list in memory as it was.
    if (replace)
        list.clear();
    std::string line;
    while (LineReader::readLine(f, line, 512)) {
        const char* p = line.c_str();
        std::string name;
        int32_t count = 0, unread = 0, last = 0, first = 0, subscribed = 0;
        char status = 'y';
        // "comp.lang.c 120 5 900 781 y 1" reads as 120 articles, 5 unread, last 900, first 781,
        // status y, subscribed. A line lacking a field, an empty line included, ends the loading;
        // the groups read before it stay and the result is still true.
        if (!readWord(p, &name, NewsNames::kMaxGroupName) || !readNumber(p, &count) || !readNumber(p, &unread)
            || !readNumber(p, &last) || !readNumber(p, &first) || !readChar(p, &status)
            || !readNumber(p, &subscribed))
            break;
        // A well-formed line with an unacceptable name costs only that line; reading goes on.
        if (!NewsNames::isValidGroupName(name))
            continue;
        // When merging, a group already in the list keeps its counts and range and takes over just
        // the subscribed mark.
        if (!replace) {
            if (NNTPGroup* existing = list.find(name)) {
                existing->record().setSubscribed(subscribed);
                continue;
            }
        } else if (NNTPGroup* existing = list.find(name)) {
            // The list was cleared above, so a match here means the file repeats a name. The later
            // line wins: the earlier group is destroyed and a new one is appended below.
            list.take(existing); // its files are kept
        }
        // The constructor takes last before first, as the file does.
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
    // Stopped before its folder is deleted and before the object is destroyed, so that its work
    // does not go on with either.
    group->stop();
    if (deleteFiles) {
        const std::string folder = group->cacheFolder();
        if (!folder.empty()) {
            FileUtil::deleteTree(folder.c_str(), true, 0, nullptr, false);
            RemoveDirectoryUp(folder.c_str());
        }
    }
    // Destroys the group, so pointers to it, including those handed out by findGroup, are invalid
    // from here on.
    list.take(group).reset();
    // Rewrites the file from the list as it now stands, without the removed group. It must follow
    // take and run with the list's lock free, since saving takes that lock.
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
    // The list now owns the group; the returned pointer is only borrowed.
    return list.append(std::move(group));
}

bool SessionFiles::renameTo(const std::string& newName)
{
    namespace fs = std::filesystem;
    NNTPGroupList& subscribed = session_.subscribedList();
    // Held to the end, so the files and the name change as one step for saveGroupList. The
    // session's settings lock may be taken under it, as that is a leaf lock.
    MutexLock guard(subscribed.mutex());
    const std::string oldName = session_.name();
    const std::string folder = session_.getFolder();
    // Without a folder, or with an old name the file name builders refuse, there is nothing to
    // move and only the name changes.
    if (!folder.empty() && NewsNames::isSafeComponent(oldName)) {
        std::vector<std::pair<fs::path, fs::path>> moved;
        // Puts back what was renamed, so that a failure leaves the session as it was.
        auto undo = [&moved] {
            // For "Home" to "Work", if Work_Filter.dat already exists, the moved Work_Sub.dat
            // becomes Home_Sub.dat again. Newest moves are reversed first.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                std::error_code ec;
                fs::rename(it->second, it->first, ec);
            }
        };
        for (const char* suffix : { "_Sub.dat", "_Filter.dat" }) {
            const fs::path from = fs::path(folder) / (oldName + suffix);
            const fs::path to = fs::path(folder) / (newName + suffix);
            std::error_code ec;
            // Either file may be absent, for example before its first save; that does not stop the
            // rename.
            if (!fs::is_regular_file(from, ec))
                continue;
            // Checked beforehand because a rename can silently replace an existing file, here one
            // holding another session's data.
            if (fs::exists(to, ec)) {
                DebugPrintf("news: %s already exists; the session keeps its name\n", to.c_str());
                undo();
                return false;
            }
            fs::rename(from, to, ec);
            if (ec) {
                DebugPrintf("news: cannot rename %s: %s\n", from.c_str(), ec.message().c_str());
                undo();
                return false;
            }
            moved.emplace_back(from, to);
        }
    }
    // Set last, once both files have moved, so a failed move leaves the old name matching the old
    // files.
    session_.setName(newName.c_str());
    return true;
}

std::string SessionFiles::filterFilePath()
{
    const std::string folder = session_.getFolder();
    const std::string name = session_.name();
    if (folder.empty() || name.empty() || !NewsNames::isSafeComponent(name))
        return {};
    return NewsNames::joinPath(folder, name + "_Filter.dat");
}

bool SessionFiles::saveFilters()
{
    const std::string path = filterFilePath();
    // An empty path gives false before the filter is touched; otherwise filters() asserts the
    // owner thread, so call this and loadFilters from there.
    return !path.empty() && session_.filters().save(path.c_str());
}

bool SessionFiles::loadFilters()
{
    const std::string path = filterFilePath();
    return !path.empty() && session_.filters().load(path.c_str());
}

} // namespace quarn
