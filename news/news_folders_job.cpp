#include "news/news_folders_job.h"

#include "catalogue/download_dirs.h"
#include "core/debug_printf.h"
#include "news/config_access/news_config.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"

#include <algorithm>
#include <chrono>

namespace quarn {
namespace {

constexpr int kStopPollMs = 20;

// The words the user is told when the cache stays at the old root.
std::string notMovedText(const std::string& from, const std::string& to, const std::string& why)
{
    return "The news cache could not be moved from \"" + from + "\" to \"" + to + "\" (" + why
        + "). The cache is kept in \"" + from + "\".";
}

} // namespace

NewsFoldersJob::NewsFoldersJob()
    : config_(NewsConfig::global())
{ }

NewsFoldersJob::NewsFoldersJob(NewsConfig& config, int restWaitMs)
    : config_(config)
    , restWaitMs_(restWaitMs)
{ }

NewsFoldersJob::~NewsFoldersJob()
{
    (void)finish();
}

void NewsFoldersJob::start()
{
    config_.AssertOwnerThread();
    if (worker_.joinable() || done_.load())
        return;
    if (config_.newsFolder().empty()) {
        done_.store(true); // not loaded yet: the load takes them
        return;
    }
    if (const DownloadDirs* news = DownloadDirs::get(DownloadDirs::kNews);
        news != nullptr && !config_.takeDownloadRecord(*news)) {
        taken_.ok = false;
        taken_.errorText = "The news download folder \"" + news->base() + "\" cannot be made.";
    }
    const DownloadDirs* cache = DownloadDirs::get(DownloadDirs::kNewsCache);
    const std::string old = config_.cacheFolder();
    const std::string root = cache != nullptr ? cache->base() : std::string();
    if (root == old || root.empty() || old.empty()) {
        // Nothing moves: the root is taken at once (an empty one leaves the news without a cache).
        if (const CacheMoveResult taken = config_.takeCacheRoot(root); !taken.ok) {
            taken_.ok = false;
            taken_.errorText += std::string(taken_.errorText.empty() ? "" : "\n")
                + notMovedText(old, root, taken.errorText);
        }
        done_.store(true);
        return;
    }
    from_ = old;
    to_ = root;
    // From now on no group worker starts; the running ones are stopped once at rest.
    config_.setCacheMoving(true);
    for (int i = 0; i < config_.sessionCount(); ++i) {
        NNTPSession* session = config_.sessionAt(i);
        if (session == nullptr)
            continue;
        for (NNTPGroupList* list : { &session->subscribedList(), &session->newList(), &session->allList() }) {
            MutexLock lock(list->mutex());
            for (const auto& group : list->groups())
                if (group->isRunning()
                    && std::find(stopped_.begin(), stopped_.end(), group.get()) == stopped_.end())
                    stopped_.push_back(group.get());
        }
    }
    waiting_.store(!stopped_.empty());
    worker_ = std::thread([this] { run(); });
}

void NewsFoldersJob::run()
{
    // The groups are not removed while the job runs (see the header): their pointers hold.
    // A download under way is let end first; one that goes on past the wait is stopped.
    const auto restDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(restWaitMs_);
    for (NNTPGroup* group : stopped_)
        while (!group->atRest() && std::chrono::steady_clock::now() < restDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
    stopping_.store(true);
    for (NNTPGroup* group : stopped_)
        group->requestStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    for (NNTPGroup* group : stopped_)
        while (group->isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
    waiting_.store(false);
    const bool idle
        = std::none_of(stopped_.begin(), stopped_.end(), [](NNTPGroup* g) { return g->isRunning(); });
    if (!idle) {
        DebugPrintf("news: a group worker did not stop; the cache stays in %s\n", from_.c_str());
        taken_.ok = false;
        taken_.errorText += std::string(taken_.errorText.empty() ? "" : "\n")
            + notMovedText(from_, to_, "a news download did not stop in time");
    } else if (const CacheMoveResult moved
               = config_.takeCacheRoot(to_, [this](int count) { moved_.store(count); });
               !moved.ok) {
        taken_.ok = false;
        taken_.errorText
            += std::string(taken_.errorText.empty() ? "" : "\n") + notMovedText(from_, to_, moved.errorText);
        // The old root stays in use: what had moved goes back to it, so that the groups still
        // find their lists and bodies there.
        if (moved.moved > 0)
            if (const CacheMoveResult back = moveCacheRoot(to_, from_); !back.ok)
                taken_.errorText += " Some of its files stay in \"" + to_ + "\" (" + back.errorText
                    + "); the next start moves them again.";
    }
    done_.store(true);
}

std::optional<std::string> NewsFoldersJob::progressLine() const
{
    if (done_.load())
        return std::nullopt;
    if (waiting_.load())
        return std::string(stopping_.load() ? "Stopping" : "Waiting for")
            + " the news downloads before the news cache moves to \"" + to_ + "\"...";
    return "Moving the news cache to \"" + to_ + "\": " + std::to_string(moved_.load()) + " moved.";
}

NewsFoldersTaken NewsFoldersJob::finish()
{
    config_.AssertOwnerThread();
    if (finished_)
        return taken_;
    if (worker_.joinable())
        worker_.join();
    finished_ = true;
    if (from_.empty())
        return taken_;
    config_.setCacheMoving(false);
    // The stopped workers go on with what is left in their queues, on the cache where it is now.
    for (NNTPGroup* group : stopped_)
        if (group->stop())
            (void)group->start(NNTPGroup::kWorkQueueToo);
    return taken_;
}

} // namespace quarn
