/*
 * Copies what the group holds while its lock is held, so that a caller can read the result later
 * without the lock. The GroupArticles methods each take the lock, find the articles by place,
 * number or role, and copy out rows, infos or a whole NNTPArticle before the guard goes out of
 * scope; no pointer into the group leaves them. The list can change between two calls, so a size
 * or a page of rows holds only for the moment it was taken.
 */
#include "news/group_articles.h"

#include "news/nntp_group.h"

#include <algorithm>
#include <filesystem>

namespace quarn {

ArticleRow articleRow(const NNTPArticle& article)
{
    ArticleRow row;
    row.number = article.header().number();
    row.state = article.state();
    row.bytes = article.header().bytes();
    row.date = article.header().date();
    row.subject = article.header().subject();
    row.author = article.header().author();
    row.groupName = article.groupName();
    return row;
}

ArticleInfo articleInfo(const NNTPArticle& article)
{
    ArticleInfo info;
    info.row = articleRow(article);
    info.lines = article.header().lines();
    info.read = article.isRead();
    info.action = article.afterDownloadAction();
    info.decodedFileName = article.decodedFileName();
    info.textFileName = article.textFileName();
    info.decodedFiles = article.decodedFiles();
    info.cacheFilePath = article.cacheFilePath();
    const int state = article.state();
    if (article.getError())
        info.errorText = article.getErrorText();
    else if (state == NNTPArticle::kFailed || state == NNTPArticle::kIncomplete)
        info.errorText = article.stateNote();
    return info;
}

size_t GroupArticles::size() const
{
    RecursiveLockGuard guard(group_.mutex());
    return group_.articles().size();
}

std::vector<ArticleRow> GroupArticles::rows(size_t first, size_t count) const
{
    std::vector<ArticleRow> rows;
    RecursiveLockGuard guard(group_.mutex());
    const auto& articles = group_.articles();
    // A first at or past the end gives no rows; without this test the unsigned subtraction below
    // would wrap.
    if (first >= articles.size())
        return rows;
    // Cutting count before the addition keeps first + count from overflowing: with 10 articles,
    // first 8 and count 5 give min(5, 2), so end is 10.
    const size_t end = first + std::min(count, articles.size() - first);
    rows.reserve(end - first);
    for (size_t i = first; i < end; ++i)
        rows.push_back(articleRow(*articles[i]));
    return rows;
}

std::unique_ptr<NNTPArticle> GroupArticles::copy(int32_t number, std::string* errorText) const
{
    RecursiveLockGuard guard(group_.mutex());
    const NNTPArticle* article = group_.articleList().findArticle(number);
    // errorText is left as it was when no article has the number.
    if (article == nullptr)
        return nullptr;
    if (errorText != nullptr) {
        const int state = article->state();
        if (article->getError())
            *errorText = article->getErrorText();
        else if (state == NNTPArticle::kFailed || state == NNTPArticle::kIncomplete)
            *errorText = article->stateNote();
        else
            errorText->clear();
    }
    return std::make_unique<NNTPArticle>(*article);
}

std::unique_ptr<NNTPArticle> GroupArticles::copyCurrent(bool* notFetched) const
{
    RecursiveLockGuard guard(group_.mutex());
    const NNTPArticle* current = group_.currentArticle();
    // notFetched is left untouched when there is no current article.
    if (current == nullptr)
        return nullptr;
    if (notFetched != nullptr)
        // An article whose body came, or that was taken from the cache, is complete.
        *notFetched = current->kind() != NNTPArticle::kComplete;
    return std::make_unique<NNTPArticle>(*current);
}

std::unique_ptr<NNTPArticle> GroupArticles::copyLast() const
{
    RecursiveLockGuard guard(group_.mutex());
    const auto& articles = group_.articles();
    return articles.empty() ? nullptr : std::make_unique<NNTPArticle>(*articles.back());
}

std::vector<ArticleInfo> GroupArticles::decodedOnDisk() const
{
    std::vector<ArticleInfo> decoded;
    {
        RecursiveLockGuard guard(group_.mutex());
        for (const auto& article : group_.articles())
            if (article->state() == NNTPArticle::kAttachment && !article->decodedFiles().empty())
                decoded.push_back(articleInfo(*article));
    }
    // The disk is looked at without the group's lock.
    std::vector<ArticleInfo> there;
    for (ArticleInfo& info : decoded) {
        std::vector<std::string> files;
        for (std::string& file : info.decodedFiles) {
            std::error_code ec;
            // symlink_status does not follow a link, so a link to a file is left out; with ec
            // given, a missing file yields another status and no exception.
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
                files.push_back(std::move(file));
        }
        if (files.empty())
            continue;
        info.decodedFiles = std::move(files);
        there.push_back(std::move(info));
    }
    return there;
}

DecodedArticle GroupArticles::takeDecoded()
{
    DecodedArticle taken;
    NNTPArticle* decoded = group_.takeDecoded();
    if (decoded == nullptr)
        return taken;
    RecursiveLockGuard guard(group_.mutex());
    taken.article = std::make_unique<NNTPArticle>(*decoded);
    taken.files = decoded->decodedFiles();
    // Both may be empty; files then stays empty and the article is still handed on.
    if (taken.files.empty() && !decoded->decodedFileName().empty())
        taken.files.push_back(decoded->decodedFileName());
    return taken;
}

int GroupArticles::multipartState(int32_t number) const
{
    RecursiveLockGuard guard(group_.mutex());
    // One lock spans both calls, so the pointer found stays good for the second; a number not in
    // the list passes null on.
    return group_.articleList().multipartState(group_.articleList().findArticle(number));
}

} // namespace quarn
