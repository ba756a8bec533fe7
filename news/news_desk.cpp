#include "news/news_desk.h"

#include "core/debug_printf.h"
#include "news/article_orders.h"
#include "news/news_config.h"
#include "news/nntp_group.h"

#include <filesystem>

namespace quarn {

namespace {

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
    return name.empty() ? nullptr : config_.findSession(name.c_str());
}

NNTPGroup* NewsDesk::findGroup(const NewsGroupId& id) const
{
    NNTPSession* session = findSession(id.session);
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
    return found != nullptr ? found->subscribedList().entries() : std::vector<GroupListEntry>();
}

std::string NewsDesk::defaultSession() const
{
    const NNTPSession* session = config_.getDefaultSession();
    return session != nullptr ? session->name() : std::string();
}

std::vector<std::string> NewsDesk::sessionNames() const
{
    std::vector<std::string> names;
    config_.getSessionNames(names);
    return names;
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
    group->DetachAll(observer);
    for (const char* aspect : aspects)
        group->Attach(observer, aspect);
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

NewsDesk::Answer NewsDesk::leave(const NewsGroupId& id, bool markRead, bool dropBodies)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    if (markRead)
        group->articleList().markAllWithoutAttachment();
    // A failure is told by the group itself, once.
    group->articleList().keepArticleList();
    if (!dropBodies)
        return Answer::kDone;
    const std::string folder = group->cacheFolder();
    if (folder.empty())
        return Answer::kDone;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename() == "article.list" || !entry.is_regular_file(ec))
            continue;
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
    if (!session->files().removeGroup(subscribed, id.group, false))
        DebugPrintf("news: the group %s cannot be removed\n", id.group.c_str());
    return session->files().saveGroupList(subscribed, false, false) ? Answer::kDone : Answer::kRefused;
}

NewsDesk::Answer NewsDesk::markAllRead(const NewsGroupId& id)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return Answer::kGone;
    group->articleList().markAllWithoutAttachment();
    return Answer::kDone;
}

std::optional<size_t> NewsDesk::articleCount(const NewsGroupId& id) const
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return std::nullopt;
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
    std::optional<ArticleInfo> info = infoOf(GroupArticles(*group).copy(number, &errorText));
    if (info)
        info->errorText = std::move(errorText);
    return info;
}

int NewsDesk::multipartState(const NewsGroupId& id, int32_t number) const
{
    NNTPGroup* group = findGroup(id);
    return group != nullptr ? GroupArticles(*group).multipartState(number) : 1;
}

std::optional<ArticleInfo> NewsDesk::setAction(const NewsGroupId& id, int32_t number, int action)
{
    NNTPGroup* group = findGroup(id);
    if (group == nullptr)
        return std::nullopt;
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
    return group != nullptr ? ArticleOrders(*group).queueBatch(numbers, action, begin, end) : 0;
}

bool NewsDesk::queueAlone(const NewsGroupId& id, int32_t number, int action)
{
    NNTPGroup* group = findGroup(id);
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
    group->articleList().resetAllArticles();
    return Answer::kDone;
}

} // namespace quarn
