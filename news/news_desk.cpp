/*
 * Carries out requests on news sessions and groups that callers name by strings, and answers with
 * values instead of pointers into the configuration. Most requests look their target up afresh:
 * findGroup() goes through findSession(), which asserts the owner thread, and a name that finds
 * nothing becomes kGone, nullopt or a plain fallback value. Articles are read through a
 * GroupArticles and ordered through an ArticleOrders, each made for a single call on the group
 * found. Session and subscription changes are made in memory first and then written through the
 * session's files(). A group's worker is started by open() and may be started again by stop().
 */
#include "news/news_desk.h"

#include "core/debug_printf.h"
#include "news/article_orders.h"
#include "news/config_access/news_config.h"
#include "news/news_names.h"
#include "news/nntp_group.h"

#include <filesystem>
#include <unordered_map>

namespace quarn {

namespace {

// The ArticleInfo is returned by value, so the article copy may be destroyed at the end of the
// caller's statement. A null copy becomes nullopt.
std::optional<ArticleInfo> infoOf(const std::unique_ptr<NNTPArticle>& copy)
{
    if (!copy)
        return std::nullopt;
    return articleInfo(*copy);
}

} // namespace

NewsDesk::NewsDesk()
    : config_(NewsConfig::global())
{ }

NNTPSession* NewsDesk::findSession(const std::string& name) const
{
    // Every request finds its session here, also one that names none: each states the thread.
    config_.AssertOwnerThread();
    // An empty name counts as no session and is not looked up in the configuration.
    return name.empty() ? nullptr : config_.findSession(name.c_str());
}

NNTPGroup* NewsDesk::findGroup(const NewsGroupId& id) const
{
    NNTPSession* session = findSession(id.session);
    // Only the subscribed list is searched: a group known merely from the server's full list is
    // not found. Callers use the pointer within one request and look it up again in the next,
    // since removeGroup() or applySubscriptions() may have taken the group out in between.
    return session != nullptr && !id.group.empty() ? session->subscribedList().find(id.group) : nullptr;
}

bool NewsDesk::hasSession(const std::string& session) const
{
    return findSession(session) != nullptr;
}

std::optional<std::string> NewsDesk::sessionHost(const std::string& session) const
{
    const NNTPSession* found = findSession(session);
    if (found == nullptr)
        return std::nullopt;
    return found->host();
}

std::optional<FilterSet> NewsDesk::sessionFilters(const std::string& session) const
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return std::nullopt;
    return found->filters();
}

std::vector<GroupListEntry> NewsDesk::subscribedGroups(const std::string& session) const
{
    NNTPSession* found = findSession(session);
    // An unknown session and one without subscriptions both give an empty list; hasSession() tells
    // them apart.
    return found != nullptr ? found->subscribedList().entries() : std::vector<GroupListEntry>();
}

std::string NewsDesk::defaultSession() const
{
    const NNTPSession* session = config_.getDefaultSession();
    // Without a default session the answer is "", which findSession() treats as no session.
    return session != nullptr ? session->name() : std::string();
}

std::vector<std::string> NewsDesk::sessionNames() const
{
    std::vector<std::string> names;
    config_.getSessionNames(names);
    return names;
}

std::optional<SessionSettings> NewsDesk::sessionSettings(const std::string& session) const
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return std::nullopt;
    SessionSettings s;
    s.name = found->name();
    s.server = found->host();
    s.port = found->port();
    s.timeoutMs = found->timeout();
    s.user = found->userName();
    // A login without a user name is reported as not required. If these settings go back through
    // applySessionSettings(), the flag is stored as false.
    s.loginRequired = found->loginRequired() && !s.user.empty();
    s.password = found->password();
    s.filters = found->filters();
    s.makeDefault = found == config_.getDefaultSession();
    return s;
}

SessionAdded NewsDesk::addSession(const SessionSettings& settings)
{
    SessionAdded added;
    NNTPSession* session
        = config_.addSession(settings.name.c_str(), settings.server.c_str(), settings.port, true);
    // On failure the name in the answer stays empty and the text comes from the configuration, as
    // there is no session to ask.
    if (session == nullptr) {
        added.errorText = config_.getErrorText();
        return added;
    }
    session->setLoginRequired(settings.loginRequired);
    session->setUserName(settings.user.c_str());
    session->setPassword(settings.password.c_str());
    session->setTimeout(settings.timeoutMs);
    // filters() gives access to the session's own set, so this replaces it; it has to come before
    // saveFilters() for the new filters to be written.
    session->filters() = settings.filters;
    added.filterSaved = session->files().saveFilters();
    // When no default session exists, the new one becomes it even if the settings do not ask for
    // that.
    if (settings.makeDefault || config_.getDefaultSession() == nullptr)
        config_.setDefaultSession(session);
    // Read back from the session, so the caller gets the name under which it is held.
    added.name = session->name();
    return added;
}

NewsDesk::Answer NewsDesk::removeSession(const std::string& session)
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return Answer::kGone;
    // A removal the configuration turns down is answered with kGone too, so kGone does not prove
    // that the name was unknown.
    return config_.removeSession(found) ? Answer::kDone : Answer::kGone;
}

// Each check returns before anything is changed; only renameTo() at the end touches the session.
// The unchanged name is accepted before the validity check, so a session can keep a name that
// would not be accepted as a new one.
RenameResult NewsDesk::renameSession(const std::string& session, const std::string& newName)
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return RenameResult::kGone;
    if (newName == session)
        return RenameResult::kUnchanged;
    // The limit is inclusive: a name of exactly kMaxText bytes passes, one byte more is refused.
    if (newName.empty() || newName.size() > NNTPSession::kMaxText || !NewsNames::isSafeComponent(newName))
        return RenameResult::kInvalidName;
    if (findSession(newName) != nullptr)
        return RenameResult::kNameInUse;
    return found->files().renameTo(newName) ? RenameResult::kRenamed : RenameResult::kFileError;
}

// The rename comes first because it can be refused; in that case no other setting has been touched
// and the answer carries the old name. Once it has passed, the settings are put into the session
// and then the group list and filters are written. A failed write is reported in its own flag and
// does not take the settings back.
SettingsStored NewsDesk::applySessionSettings(const std::string& session, const SessionSettings& settings)
{
    SettingsStored stored;
    stored.rename = renameSession(session, settings.name);
    if (stored.rename != RenameResult::kRenamed && stored.rename != RenameResult::kUnchanged) {
        stored.name = session;
        return stored;
    }
    // After a rename the session is found only under its new name: when "a" has become "b",
    // looking for "a" again would end in kGone.
    NNTPSession* found = findSession(stored.rename == RenameResult::kRenamed ? settings.name : session);
    if (found == nullptr) {
        stored.rename = RenameResult::kGone;
        return stored;
    }
    found->setHost(settings.server.c_str());
    found->setPort(settings.port);
    found->setTimeout(settings.timeoutMs);
    found->setLoginRequired(settings.loginRequired);
    found->setUserName(settings.user.c_str());
    found->setPassword(settings.password.c_str());
    found->filters() = settings.filters;
    // A false makeDefault leaves the default as it is; it does not take the role away from this
    // session.
    if (settings.makeDefault)
        config_.setDefaultSession(found);
    // A folder that cannot be made is told when the session's lists are written there.
    stored.groupsSaved = found->files().saveGroupList(found->subscribedList(), false, false);
    stored.filterSaved = found->files().saveFilters();
    stored.name = found->name();
    return stored;
}

std::optional<SessionGroupLists> NewsDesk::readGroupLists(const std::string& session)
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return std::nullopt;
    // A list not downloaded yet reads empty, as it should.
    (void)found->files().loadGroupList(found->allList(), true);
    (void)found->files().loadGroupList(found->newList(), true);
    // The full and new lists were just read from their files, while the subscribed list is taken
    // as the session holds it in memory.
    SessionGroupLists lists;
    lists.all = found->allList().entries();
    lists.fresh = found->newList().entries();
    lists.subscribed = found->subscribedList().entries();
    return lists;
}

namespace {

// Builds a group from a list entry. The constructor takes the last article number before the
// first, the reverse of the usual reading order. The counts and the mark are set before any list
// holds the group, which is why no group lock is taken here.
std::unique_ptr<NNTPGroup> groupOf(NNTPSession* session, const GroupListEntry& entry)
{
    auto group
        = std::make_unique<NNTPGroup>(session, entry.name.c_str(), entry.last, entry.first, entry.status);
    group->record().setArticleCount(entry.articleCount);
    group->record().setUnreadCount(entry.unreadCount);
    group->record().setSubscribed(entry.subscribed);
    return group;
}

} // namespace

NewsDesk::Answer NewsDesk::addGroups(const std::string& session, const std::vector<GroupListEntry>& groups)
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return Answer::kGone;
    NNTPGroupList& subscribed = found->subscribedList();
    // Groups already held are skipped and keep their record, so an entry given again does not
    // reset their counts. The answer is kDone even when there was nothing to add.
    for (const GroupListEntry& entry : groups)
        if (subscribed.find(entry.name) == nullptr)
            found->files().addGroup(subscribed, groupOf(found, entry));
    return Answer::kDone;
}

// Brings the subscribed list in line with the ticks. A ticked group is added, or marked when it is
// held already; an unticked one is removed only if it is held with the mark 1, so held groups with
// another mark stay. Groups that choices does not mention are left alone. Afterwards both the
// subscribed list and the server's list are written.
NewsDesk::Answer NewsDesk::applySubscriptions(
    const std::string& session, const std::vector<GroupChoice>& choices)
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return Answer::kGone;
    NNTPGroupList& subscribed = found->subscribedList();
    std::unordered_map<std::string, bool> ticked;
    for (const GroupChoice& choice : choices) {
        const std::string& name = choice.group.name;
        // Keyed by name, so when a group appears twice the later choice decides its mark in the
        // server's list.
        ticked[name] = choice.ticked;
        NNTPGroup* held = subscribed.find(name);
        if (choice.ticked) {
            if (held == nullptr) {
                // The entry is copied because choices is read-only, and the mark must be 1
                // whatever the server's list said before.
                GroupListEntry entry = choice.group;
                entry.subscribed = 1;
                found->files().addGroup(subscribed, groupOf(found, entry));
            } else {
                // A held group may have a worker that uses its record, so the mark is changed
                // under the group's lock. The guard ends with this branch and is not held while
                // other groups are added or removed.
                RecursiveLockGuard groupGuard(held->mutex());
                held->record().setSubscribed(1);
            }
        } else if (held != nullptr && held->recordNow().subscribed() == 1) {
            // A group no longer in the list is removed already.
            (void)found->files().removeGroup(subscribed, name, false);
        }
    }
    // A failure here does not stop the second write below. kRefused therefore means that at least
    // one of the two lists was not written, while the changes in memory remain.
    bool saved = found->files().saveGroupList(subscribed, false, false);
    // The server's list keeps its groups with their subscribed marks.
    found->allList().setSubscribedMarks(ticked);
    if (!found->files().saveGroupList(found->allList(), false, true))
        saved = false;
    return saved ? Answer::kDone : Answer::kRefused;
}

NewsDesk::Answer NewsDesk::startListDownload(const std::string& session)
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return Answer::kGone;
    // Clears the error of an earlier run, which listDownload() would otherwise report as a failure
    // of the new one.
    found->clearError();
    return found->startListDownload() ? Answer::kDone : Answer::kRefused;
}

std::optional<ListDownloadState> NewsDesk::listDownload(const std::string& session) const
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return std::nullopt;
    ListDownloadState state;
    // The call returns the number received and fills in done through the pointer. The values that
    // follow are asked one by one while the download may be going on, so they need not belong to
    // the same instant.
    state.received = found->getListCount(&state.done);
    state.running = found->listThreadRunning();
    state.failed = found->getError();
    if (state.failed)
        state.errorText = found->getErrorText();
    return state;
}

NewsDesk::Answer NewsDesk::stopListDownload(const std::string& session)
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return Answer::kGone;
    // With no list thread running there is nothing to stop, which counts as done; kRefused is left
    // for a stop() that fails.
    if (!found->listThreadRunning())
        return Answer::kDone;
    return found->stop() ? Answer::kDone : Answer::kRefused;
}

bool NewsDesk::hasGroup(const NewsGroupId& id) const
{
    return findGroup(id) != nullptr;
}

std::optional<GroupSummary> NewsDesk::group(const NewsGroupId& id) const
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return std::nullopt;
    // Counted now, so that the label says what the list holds.
    (void)group->articleList().countUnread();
    // Copied after the count, so the unread number is the fresh one, and the three values taken
    // from it below belong together.
    const GroupRecord record = group->recordNow();
    GroupSummary summary;
    summary.session = id.session;
    summary.name = group->name();
    summary.articleCount = record.articleCount();
    summary.unreadCount = record.unreadCount();
    summary.subscribed = record.subscribed();
    summary.cacheFolder = group->cacheFolder();
    return summary;
}

NewsDesk::Answer NewsDesk::open(
    const NewsGroupId& id, Observer* observer, const std::vector<const char*>& aspects)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    // Earlier attachments are dropped first. Opening a group twice then does not attach the
    // observer twice to one aspect, and aspects missing from the new list no longer reach it.
    group->DetachAll(observer);
    for (const char* aspect : aspects)
        group->Attach(observer, aspect);
    // A worker already running is left to its work, so kDone says that the observer is attached,
    // not that a new load has begun.
    if (!group->isRunning())
        // A worker that cannot start leaves the group as it was loaded.
        (void)group->start(NNTPGroup::kLoadAndCheck);
    return Answer::kDone;
}

NewsDesk::Answer NewsDesk::detach(const NewsGroupId& id, Observer* observer)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    group->DetachAll(observer);
    return Answer::kDone;
}

NewsDesk::Answer NewsDesk::stop(const NewsGroupId& id, bool restart)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    // A worker that does not stop ends the request here, before the restart, so no second start is
    // tried on top of it.
    if (!group->stop())
        return Answer::kRefused;
    if (restart)
        // A worker that cannot start leaves the queue for the next start.
        (void)group->start(NNTPGroup::kWorkQueueToo);
    return Answer::kDone;
}

std::optional<int> NewsDesk::busy(const NewsGroupId& id) const
{
    const NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return std::nullopt;
    // Returned as the group gives it; nullopt is kept for a group that is gone, so a caller can
    // tell that from a group that is idle.
    return group->getBusy();
}

std::optional<size_t> NewsDesk::queuedCount(const NewsGroupId& id) const
{
    const NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return std::nullopt;
    return group->queuedCount();
}

NewsDesk::Answer NewsDesk::saveReadMarks(const NewsGroupId& id)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    return group->articleList().saveArticleList() ? Answer::kDone : Answer::kRefused;
}

NewsDesk::Answer NewsDesk::keepGroupCounts(const std::string& session)
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return Answer::kGone;
    // A session whose port no server listens on never connected, so its counts are those read
    // from its file, which stays as it is (it has no cache folder to keep them beside).
    if (!NewsNames::isValidPort(found->port()))
        return Answer::kDone;
    return found->files().saveGroupList(found->subscribedList(), false, false) ? Answer::kDone
                                                                               : Answer::kRefused;
}

std::string NewsDesk::groupListPath(const std::string& session) const
{
    NNTPSession* found = findSession(session);
    if (found == nullptr)
        return {};
    const std::string name = found->files().groupListFileName(NNTPGroupList::kSubscribed);
    // An empty file name gives an empty path; joining it would name the session's folder as if it
    // were the list.
    return name.empty() ? std::string() : NewsNames::joinPath(found->getFolder(), name);
}

std::string NewsDesk::groupCountsNotSavedText(const std::string& session, const std::string& path)
{
    return "The news groups of the session \"" + session + "\" could not be saved in \"" + path + "\".";
}

// The order matters: the articles are marked read before the list is kept, so that the kept list
// has the marks, and the bodies are deleted last. Once the group is found the answer is kDone,
// whatever happens to the list or to single files.
NewsDesk::Answer NewsDesk::leave(const NewsGroupId& id, bool markRead, bool dropBodies)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    // "Mark all articles as read when exiting news group": read, so that its unread count is 0.
    if (markRead)
        group->articleList().markAllRead();
    // A failure is told by the group itself, once.
    group->articleList().keepArticleList();
    if (!dropBodies)
        return Answer::kDone;
    const std::string folder = group->cacheFolder();
    if (folder.empty())
        return Answer::kDone;
    namespace fs = std::filesystem;
    std::error_code ec;
    // With ec passed, a folder that cannot be opened gives an empty range instead of an exception,
    // and the loop does nothing. The walk does not go into subfolders, and they are skipped
    // because they are not regular files.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        // The lists stay: only the bodies go.
        if (entry.path().filename() == "article.list" || entry.path().filename() == "decoded.list"
            || !entry.is_regular_file(ec))
            continue;
        // A body that cannot be deleted stays where it is, and the loop goes on with the next.
        fs::remove(entry.path(), ec);
    }
    return Answer::kDone;
}

NewsDesk::Answer NewsDesk::removeGroup(const NewsGroupId& id)
{
    NNTPSession* session = findSession(id.session);
    if (session == nullptr || findGroup(id) == nullptr)
        return Answer::kGone;
    NNTPGroupList& subscribed = session->subscribedList();
    // A failed removal is only noted in the debug output. The answer depends on the write that
    // follows, so kDone means that the subscribed list was written.
    if (!session->files().removeGroup(subscribed, id.group, false))
        DebugPrintf("news: the group %s cannot be removed\n", id.group.c_str());
    return session->files().saveGroupList(subscribed, false, false) ? Answer::kDone : Answer::kRefused;
}

NewsDesk::Answer NewsDesk::markAllRead(const NewsGroupId& id)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    // Read for good: the unread count beside the group's name becomes 0 and stays so.
    group->articleList().markAllRead();
    // Here the outcome of keeping the list goes to the caller, while leave() drops it.
    return group->articleList().keepArticleList() ? Answer::kDone : Answer::kRefused;
}

std::optional<size_t> NewsDesk::articleCount(const NewsGroupId& id) const
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return std::nullopt;
    // A count of 0 is a group without articles, nullopt a group that is gone; rows() gives an
    // empty list for a group that is gone.
    return GroupArticles(*group).size();
}

std::vector<ArticleRow> NewsDesk::rows(const NewsGroupId& id, size_t first, size_t count) const
{
    NNTPGroup* group = findGroup(id);
    return group != nullptr ? GroupArticles(*group).rows(first, count) : std::vector<ArticleRow>();
}

std::optional<ArticleInfo> NewsDesk::article(const NewsGroupId& id, int32_t number) const
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return std::nullopt;
    // Why it is not had is read from the article itself, under the group's lock.
    std::string errorText;
    // The copy and its error text come from one call, so they describe the article at the same
    // moment. The text is dropped when there is no such article.
    std::optional<ArticleInfo> info = infoOf(GroupArticles(*group).copy(number, &errorText));
    if (info)
        info->errorText = std::move(errorText);
    return info;
}

std::vector<ArticleInfo> NewsDesk::decodedOnDisk(const NewsGroupId& id) const
{
    NNTPGroup* group = findGroup(id);
    return group != nullptr ? GroupArticles(*group).decodedOnDisk() : std::vector<ArticleInfo>();
}

int NewsDesk::multipartState(const NewsGroupId& id, int32_t number) const
{
    NNTPGroup* group = findGroup(id);
    // The fallback for a group that is gone is 1 here, not the 0 that the queueing requests give.
    return group != nullptr ? GroupArticles(*group).multipartState(number) : 1;
}

std::optional<ArticleInfo> NewsDesk::setAction(const NewsGroupId& id, int32_t number, int action)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return std::nullopt;
    // nullopt has two causes: the group is gone, or the order gave no article back.
    return infoOf(ArticleOrders(*group).setAction(number, action));
}

std::optional<ArticleInfo> NewsDesk::setActionIfDecoded(const NewsGroupId& id, int32_t number, int action)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return std::nullopt;
    return infoOf(ArticleOrders(*group).setActionIfDecoded(number, action));
}

size_t NewsDesk::queueBatch(
    const NewsGroupId& id, const std::vector<int32_t>& numbers, int action, int begin, int end)
{
    NNTPGroup* group = findGroup(id);
    // 0 stands both for a group that is gone and for a batch of which nothing was queued;
    // hasGroup() tells them apart.
    return group != nullptr ? ArticleOrders(*group).queueBatch(numbers, action, begin, end) : 0;
}

bool NewsDesk::queueAlone(const NewsGroupId& id, int32_t number, int action)
{
    NNTPGroup* group = findGroup(id);
    // The null check has to stand first: it keeps ArticleOrders from being made on a group that
    // was not found.
    return group != nullptr && ArticleOrders(*group).queueAlone(number, action);
}

size_t NewsDesk::queueSet(const NewsGroupId& id, const std::vector<int32_t>& numbers, int action)
{
    NNTPGroup* group = findGroup(id);
    return group != nullptr ? ArticleOrders(*group).queueSet(numbers, action) : 0;
}

bool NewsDesk::queueWholePost(const NewsGroupId& id, int32_t number, int action)
{
    NNTPGroup* group = findGroup(id);
    return group != nullptr && ArticleOrders(*group).queueWholePost(number, action);
}

int NewsDesk::queueCompleteSets(const NewsGroupId& id, int action)
{
    NNTPGroup* group = findGroup(id);
    return group != nullptr ? ArticleOrders(*group).queueCompleteSets(action) : 0;
}

NewsDesk::Answer NewsDesk::queueMarker(const NewsGroupId& id, int kind)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    // The kind is passed on unchecked and nothing comes back, so kDone only says that the group
    // was there.
    group->queueMarker(kind);
    return Answer::kDone;
}

NewsDesk::Answer NewsDesk::resetArticle(const NewsGroupId& id, int32_t number)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    return group->articleList().resetArticle(number) ? Answer::kDone : Answer::kRefused;
}

NewsDesk::Answer NewsDesk::resetAllArticles(const NewsGroupId& id)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    // No result is available here, unlike for a single article, so the answer is kDone whenever
    // the group exists.
    group->articleList().resetAllArticles();
    return Answer::kDone;
}

} // namespace quarn
