#include "news/article_orders.h"

#include "core/debug_printf.h"
#include "news/multipart_map.h"
#include "news/nntp_group.h"

namespace quarn {

namespace {

// The entries of a set: its articles between a set's begin and end markers (owned by the queue
// once queued).
std::vector<NNTPArticle*> setEntries(const DecodeRequest& parts)
{
    std::vector<NNTPArticle*> entries { NNTPArticle::makeMarker(NNTPArticle::kSetBegin).release() };
    entries.insert(entries.end(), parts.begin(), parts.end());
    entries.push_back(NNTPArticle::makeMarker(NNTPArticle::kSetEnd).release());
    return entries;
}

} // namespace

std::unique_ptr<NNTPArticle> ArticleOrders::setAction(int32_t number, int action)
{
    RecursiveLockGuard guard(group_.mutex());
    NNTPArticle* article = group_.articleList().findArticle(number);
    if (article == nullptr)
        return nullptr;
    article->setAfterDownloadAction(action);
    return std::make_unique<NNTPArticle>(*article);
}

std::unique_ptr<NNTPArticle> ArticleOrders::setActionIfDecoded(int32_t number, int action)
{
    RecursiveLockGuard guard(group_.mutex());
    NNTPArticle* article = group_.articleList().findArticle(number);
    if (article == nullptr || article->state() != NNTPArticle::kAttachment)
        return nullptr;
    article->setAfterDownloadAction(action);
    return std::make_unique<NNTPArticle>(*article);
}

size_t ArticleOrders::queueBatch(const std::vector<int32_t>& numbers, int action, int begin, int end)
{
    std::vector<NNTPArticle*> entries;
    {
        RecursiveLockGuard guard(group_.mutex());
        for (int32_t n : numbers)
            if (NNTPArticle* article = group_.articleList().findArticle(n)) {
                article->setAfterDownloadAction(action);
                entries.push_back(article);
            }
    }
    const size_t count = entries.size();
    if (count == 0)
        return 0;
    entries.insert(entries.begin(), NNTPArticle::makeMarker(begin).release());
    entries.push_back(NNTPArticle::makeMarker(end).release());
    group_.queueEntries(entries);
    return count;
}

bool ArticleOrders::queueAlone(int32_t number, int action)
{
    NNTPArticle* article = nullptr;
    {
        RecursiveLockGuard guard(group_.mutex());
        article = group_.articleList().findArticle(number);
        if (article != nullptr)
            article->setAfterDownloadAction(action);
    }
    if (article == nullptr)
        return false;
    group_.queueDownload(article);
    return true;
}

size_t ArticleOrders::queueSet(const std::vector<int32_t>& numbers, int action)
{
    DecodeRequest request;
    {
        RecursiveLockGuard guard(group_.mutex());
        for (int32_t n : numbers)
            if (NNTPArticle* article = group_.articleList().findArticle(n)) {
                article->setAfterDownloadAction(action);
                request.push_back(article);
            }
    }
    // No article of the set is held: nothing is queued, not even its markers.
    if (request.empty())
        return 0;
    // The set goes into the queue in one piece, so that the worker never starts on a half
    // queued set (and decodes its parts on their own before the set is joined).
    group_.queueEntries(setEntries(request), &request);
    return request.size();
}

bool ArticleOrders::queueWholePost(int32_t number, int action)
{
    DecodeRequest parts;
    {
        RecursiveLockGuard guard(group_.mutex());
        NNTPArticle* clicked = group_.articleList().findArticle(number);
        SubjectParts subject;
        if (clicked == nullptr || !MultipartMap::parseSubject(clicked->header().subject().c_str(), &subject))
            return false;
        MultipartEntry* entry = group_.multipartMap().find(subject.baseName);
        if (entry == nullptr)
            return false;
        entry->complete = 1;
        for (const MultipartEntry::Part& part : entry->parts)
            if (part.part <= entry->total)
                if (NNTPArticle* article = group_.articleList().findArticle(part.article)) {
                    article->setAfterDownloadAction(action);
                    parts.push_back(article);
                }
    }
    if (parts.empty())
        return false;
    // One batch: the parts are fetched (those in the cache are taken from it), then joined and
    // decoded as one post.
    std::vector<NNTPArticle*> entries { NNTPArticle::makeMarker(NNTPArticle::kBatchStart).release() };
    const std::vector<NNTPArticle*> set = setEntries(parts);
    entries.insert(entries.end(), set.begin(), set.end());
    entries.push_back(NNTPArticle::makeMarker(NNTPArticle::kBatchEnd).release());
    group_.queueEntries(entries, &parts);
    return true;
}

int ArticleOrders::queueCompleteSets(int action)
{
    std::vector<DecodeRequest> posts;
    {
        RecursiveLockGuard guard(group_.mutex());
        for (const auto& entry : group_.multipartMap().entries()) {
            // As many part slots as parts, found complete before or with every slot filled.
            if (entry->total < 1 || entry->parts.size() != static_cast<size_t>(entry->total)
                || (entry->complete == 0 && !entry->allPartsSeen()))
                continue;
            DecodeRequest parts;
            bool allDecoded = true;
            for (const MultipartEntry::Part& part : entry->parts)
                if (NNTPArticle* article = group_.articleList().findArticle(part.article)) {
                    parts.push_back(article);
                    allDecoded = allDecoded && article->state() == NNTPArticle::kAttachment;
                }
            // A post decoded before would only be written a second time under a new name.
            if (parts.empty() || allDecoded)
                continue;
            entry->complete = 1;
            DebugPrintf("%s ... %d parts.\n", entry->baseName.c_str(), entry->total);
            for (NNTPArticle* article : parts)
                article->setAfterDownloadAction(action);
            posts.push_back(std::move(parts));
        }
    }
    for (const DecodeRequest& post : posts)
        group_.queueEntries(setEntries(post), &post);
    return static_cast<int>(posts.size());
}

} // namespace quarn
