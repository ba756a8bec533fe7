// What the user asks of a group's articles, named by their numbers: the action to take once an
// article has come (NNTPArticle::afterDownloadAction) and the batches, posts and sets queued for
// the group's worker. Each order finds the articles and changes them under the group's lock
// (NNTPGroup::mutex) and queues them after letting it go, so the caller never holds that lock.
// Numbers the group does not hold are passed over.
//
// Ownership: an ArticleOrders refers to a group it does not own; the group must outlive it.
// Queued markers belong to the group's queue.
// Threads: an order that queues belongs to the thread that controls the group, since queueing
// may start the group's worker (checked where it queues: NNTPGroup::queueEntries and
// queueDownload assert that thread; an order that finds nothing to queue touches nothing of
// it). setAction and setActionIfDecoded change the article under the group's lock and answer a
// copy: any thread.
#pragma once

#include "news/nntp_article.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarn {

class NNTPGroup;

class ArticleOrders {
public:
    explicit ArticleOrders(NNTPGroup& group)
        : group_(group)
    { }

    // Sets the article's after-download action; a copy of the article, null when none.
    std::unique_ptr<NNTPArticle> setAction(int32_t number, int action);
    // Sets the action only on an article already decoded (its files are here); a copy of that
    // article, null when there is none or it is not decoded.
    std::unique_ptr<NNTPArticle> setActionIfDecoded(int32_t number, int action);
    // Queues the articles between a begin and an end marker, each with the action; the number
    // of articles queued (0: nothing queued, no markers either).
    size_t queueBatch(const std::vector<int32_t>& numbers, int action, int begin = NNTPArticle::kBatchStart,
        int end = NNTPArticle::kBatchEnd);
    // Queues one article alone with the action; false when the group has none of that number.
    bool queueAlone(int32_t number, int action);
    // Queues the articles as one set between set markers, with a decode request for them, so that
    // they are joined and decoded as one post; the number of articles queued.
    size_t queueSet(const std::vector<int32_t>& numbers, int action);
    // Queues every part of the article's multipart post (the post is marked complete) as one
    // batch joined and decoded as one post; false when the article belongs to no known post.
    bool queueWholePost(int32_t number, int action);
    // Queues every multipart post whose parts are all known, each as a set with a decode
    // request; a post whose parts are all decoded already is left out. The number of posts.
    int queueCompleteSets(int action);

private:
    NNTPGroup& group_;
};

} // namespace quarn
