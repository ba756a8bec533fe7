#include "news/group_article_list.h"

#include "catalogue/download_dirs.h"
#include "core/date_time.h"
#include "core/debug_printf.h"
#include "core/threads/try_lock_for.h"
#include "news/config_access/news_config.h"
#include "news/line_reader.h"
#include "news/news_names.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/reply_text.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

// Writes text as one line of "article.list" (line breaks would shift every later field).
void putLine(std::FILE* f, const std::string& text)
{
    if (!std::memchr(text.data(), '\n', text.size()) && !std::memchr(text.data(), '\r', text.size())) {
        std::fwrite(text.data(), 1, text.size(), f);
    } else {
        for (char c : text)
            std::fputc(c == '\n' || c == '\r' ? ' ' : c, f);
    }
    std::fputc('\n', f);
}

// Writes a number ("%d") and a line feed.
void putNumber(std::FILE* f, int32_t value)
{
    char text[16];
    char* end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end++ = '\n';
    std::fwrite(text, 1, static_cast<size_t>(end - text), f);
}

} // namespace

bool GroupArticleList::addArticle(std::unique_ptr<NNTPArticle> article, bool checkAge)
{
    if (!article)
        return false;
    RecursiveLockGuard guard(group_.groupMutex_);
    bool add = true;
    NewsConfig* config = group_.session_ ? group_.session_->owner() : nullptr;
    if (checkAge && config && config->options().headerAgeRuleOn() && article->header().date().value() != 0) {
        DateTime limit;
        limit.Now();
        limit.AddDays(-config->options().headerMaxAgeDays());
        if (article->header().date() < limit)
            add = false;
    }
    const int32_t number = article->header().number();
    if (group_.lowestHeld_ == -1 || number < group_.lowestHeld_)
        group_.lowestHeld_ = number;
    if (group_.highestHeld_ == -1 || number > group_.highestHeld_)
        group_.highestHeld_ = number;
    if (!add)
        return false;
    group_.multipartMap_.addSubject(article->header().subject(), number);
    article->setGroup(&group_);
    if (article->groupName().empty())
        article->setGroupName(group_.name_.c_str());

    // The index by number: headers mostly come in rising order, so it mostly appends.
    const NNTPGroup::NumberEntry entry { number, article.get() };
    if (group_.byNumber_.empty() || group_.byNumber_.back().number < number) {
        group_.byNumber_.push_back(entry);
    } else {
        auto at = std::lower_bound(group_.byNumber_.begin(), group_.byNumber_.end(), entry,
            [](const NNTPGroup::NumberEntry& a, const NNTPGroup::NumberEntry& b) {
                return a.number < b.number;
            });
        if (at == group_.byNumber_.end() || at->number != number)
            group_.byNumber_.insert(at, entry);
    }
    group_.articles_.push_back(std::move(article));
    // The server's count covers its numbers from first to last: an article in that range is
    // in the total already (a group of three read afresh stays three, not six).
    const bool counted = group_.last_ > 0 && number >= group_.first_ && number <= group_.last_;
    if (!counted)
        group_.record_.setArticleCount(group_.record_.articleCount() + 1);
    articlesRead_.store(true);
    return true;
}

std::shared_ptr<const std::string> GroupArticleList::internAuthor(const std::string& author)
{
    RecursiveLockGuard guard(group_.groupMutex_);
    auto found = group_.authors_.find(author);
    if (found != group_.authors_.end())
        return found->second;
    auto kept = std::make_shared<const std::string>(author);
    group_.authors_.emplace(*kept, kept);
    return kept;
}

NNTPArticle* GroupArticleList::findArticle(int32_t number) const
{
    RecursiveLockGuard guard(group_.groupMutex_);
    auto found = std::lower_bound(group_.byNumber_.begin(), group_.byNumber_.end(), number,
        [](const NNTPGroup::NumberEntry& a, int32_t n) { return a.number < n; });
    return found == group_.byNumber_.end() || found->number != number ? nullptr : found->article;
}

int GroupArticleList::countUnread()
{
    RecursiveLockGuard guard(group_.groupMutex_);
    if (!articlesRead_.load())
        return group_.record_.unreadCount();
    int unread = 0;
    for (const auto& article : group_.articles_)
        if (!article->isRead())
            ++unread;
    group_.record_.setUnreadCount(unread);
    return unread;
}

bool GroupArticleList::resetArticle(int32_t number)
{
    if (!TryLockFor(group_.groupMutex_, 100))
        return false;
    NNTPArticle* article = findArticle(number);
    if (article) {
        article->setState(NNTPArticle::kEmpty);
        article->setRead(false);
        article->setCacheFileName("");
    }
    group_.groupMutex_.unlock();
    return article != nullptr;
}

void GroupArticleList::resetAllArticles()
{
    {
        RecursiveLockGuard guard(group_.groupMutex_);
        for (const auto& article : group_.articles_) {
            article->setState(NNTPArticle::kEmpty);
            article->setRead(false);
            article->setCacheFileName("");
        }
    }
    keepArticleList();
}

void GroupArticleList::markAllWithoutAttachment()
{
    RecursiveLockGuard guard(group_.groupMutex_);
    for (const auto& article : group_.articles_) {
        const int state = article->state();
        if (state == NNTPArticle::kUnknown || state == NNTPArticle::kEmpty
            || state == NNTPArticle::kNotCached)
            article->setState(NNTPArticle::kNoAttachment);
    }
}

void GroupArticleList::markAllRead()
{
    RecursiveLockGuard guard(group_.groupMutex_);
    markAllWithoutAttachment();
    for (const auto& article : group_.articles_)
        article->setRead(true);
    (void)countUnread();
}

int GroupArticleList::multipartState(NNTPArticle* article)
{
    if (!article)
        return 1;
    RecursiveLockGuard guard(group_.groupMutex_);
    MultipartEntry* entry = nullptr;
    if (!group_.multipartMap_.lookupComplete(article->header().subject().c_str(), &entry))
        return 1;
    return entry ? 2 : 0;
}

int GroupArticleList::dropBelow(int32_t below)
{
    std::vector<std::string> bodies;
    std::set<const NNTPArticle*> gone;
    {
        RecursiveLockGuard guard(group_.groupMutex_);
        for (const auto& article : group_.articles_)
            if (article->header().number() < below) {
                gone.insert(article.get());
                bodies.push_back(article->cacheFilePath());
            }
        if (gone.empty())
            return 0;
        const auto isGone = [&](const NNTPArticle* a) { return gone.count(a) != 0; };
        group_.downloadQueue_.erase(
            std::remove_if(group_.downloadQueue_.begin(), group_.downloadQueue_.end(), isGone),
            group_.downloadQueue_.end());
        group_.decodedQueue_.erase(
            std::remove_if(group_.decodedQueue_.begin(), group_.decodedQueue_.end(), isGone),
            group_.decodedQueue_.end());
        for (DecodeRequest& request : group_.decodeRequests_)
            request.erase(std::remove_if(request.begin(), request.end(), isGone), request.end());
        if (isGone(group_.currentArticle_.load()))
            group_.currentArticle_.store(nullptr);
        group_.byNumber_.erase(std::remove_if(group_.byNumber_.begin(), group_.byNumber_.end(),
                                   [&](const NNTPGroup::NumberEntry& e) { return isGone(e.article); }),
            group_.byNumber_.end());
        group_.articles_.erase(std::remove_if(group_.articles_.begin(), group_.articles_.end(),
                                   [&](const std::unique_ptr<NNTPArticle>& a) { return isGone(a.get()); }),
            group_.articles_.end());
        group_.multipartMap_.clear();
        for (const auto& article : group_.articles_)
            group_.multipartMap_.addSubject(article->header().subject(), article->header().number());
        // The group's unread count, shown beside its name, counts only the articles left.
        (void)countUnread();
    }
    for (const std::string& body : bodies)
        if (!body.empty())
            std::remove(body.c_str());
    return static_cast<int>(gone.size());
}

std::string GroupArticleList::articleListPath() const
{
    const std::string folder = group_.cacheFolder();
    return folder.empty() ? std::string() : NewsNames::joinPath(folder, "article.list");
}

std::string GroupArticleList::decodedListPath() const
{
    const std::string folder = group_.cacheFolder();
    return folder.empty() ? std::string() : NewsNames::joinPath(folder, "decoded.list");
}

namespace {

// The longest line of "decoded.list" read (a post of many files); a longer one is cut, and the
// names it loses are not found.
constexpr size_t kMaxDecodedLine = 1 << 16;

// A path as "decoded.list" keeps it: whole, since the download folder's levels (and a base
// changed since) put files of one group into different folders; "" when it is not a plain
// absolute path or cannot stand in a line.
bool isPlainAbsolute(const std::string& path)
{
    if (path.size() < 2 || path[0] != '/' || !DownloadDirs::liesInside("/", path))
        return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string listedName(const std::string& path)
{
    return isPlainAbsolute(path) ? path : std::string();
}

} // namespace

bool GroupArticleList::saveDecodedList()
{
    group_.groupMutex_.AssertHeld();
    std::string text;
    for (const auto& article : group_.articles_) {
        if (article->state() != NNTPArticle::kAttachment)
            continue;
        const std::vector<std::string> files = article->decodedFiles();
        if (files.empty())
            continue;
        std::string line = std::to_string(article->header().number()) + '\t'
            + listedName(article->decodedFileName()) + '\t' + listedName(article->textFileName());
        size_t named = 0;
        for (const std::string& file : files)
            if (const std::string name = listedName(file); !name.empty()) {
                line += '\t' + name;
                ++named;
            }
        if (named > 0)
            text += line + '\n';
    }
    const std::string path = decodedListPath();
    if (path.empty())
        return false;
    std::error_code ec;
    // A cache cleared meanwhile took the file with it: it is written again.
    if (decodedTextKnown_ && text == decodedText_ && (text.empty() || std::filesystem::exists(path, ec)))
        return true;
    if (!decodedTextKnown_ && text.empty() && !std::filesystem::exists(path, ec)) {
        // Nothing decoded and nothing noted before: no file is made for it.
        decodedTextKnown_ = true;
        decodedText_.clear();
        return true;
    }
    AtomicFile file;
    if (!file.open(path, NewsNames::kListFile))
        return false;
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), file.stream());
    if (!file.commit())
        return false;
    decodedText_ = std::move(text);
    decodedTextKnown_ = true;
    return true;
}

void GroupArticleList::loadDecodedList()
{
    const std::string path = decodedListPath();
    NewsConfig* config = group_.session_ ? group_.session_->owner() : nullptr;
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!f)
        return;
    // A name without a folder was written before the files went by the download levels: it
    // lies in the group's folder of the plain download folder.
    const std::string folder = config ? config->plainDownloadFolderFor(group_.name_) : std::string();
    std::string text;
    std::string line;
    RecursiveLockGuard guard(group_.groupMutex_);
    while (LineReader::readLine(f, line, kMaxDecodedLine)) {
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        int64_t number = 0;
        if (fields.size() < 4 || !ReplyText::wholeWide(fields[0], &number)
            || !ReplyText::isArticleNumber(number))
            continue;
        NNTPArticle* article = findArticle(static_cast<int32_t>(number));
        if (article == nullptr || article->state() != NNTPArticle::kAttachment)
            continue;
        auto pathOf = [&](const std::string& name) {
            if (name.find('/') != std::string::npos)
                return isPlainAbsolute(name) ? name : std::string();
            const std::string clean = NewsNames::attachmentName(name.c_str());
            return clean.empty() || clean != name || folder.empty() ? std::string()
                                                                    : NewsNames::joinPath(folder, clean);
        };
        std::vector<std::string> files;
        for (size_t i = 3; i < fields.size(); ++i)
            if (const std::string file = pathOf(fields[i]); !file.empty())
                files.push_back(file);
        if (files.empty())
            continue;
        article->clearDecodedFiles();
        for (const std::string& file : files)
            article->addDecodedFile(file);
        article->setDecodedNames(pathOf(fields[1]), pathOf(fields[2]));
        text += line + '\n';
    }
    std::fclose(f);
    decodedText_ = std::move(text);
    decodedTextKnown_ = false; // written afresh at the next save, without the lines passed over
}

namespace {

// Keeps a damaged list under the first free name beside it ("<list>.damaged", then
// ".damaged.2", ...): a link that refuses a name in use, so an earlier one is never replaced. The
// list itself stays until the new one is written whole over it, so a program stopped at any
// instant leaves both. The new name, "" when it could not be kept.
std::string keepAside(const std::string& path)
{
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = path + ".damaged" + (n == 1 ? std::string() : "." + std::to_string(n));
        if (::link(path.c_str(), aside.c_str()) == 0)
            return aside;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

std::string GroupArticleList::keptAsidePath() const
{
    MutexLock guard(keptAsideMutex_);
    return keptAsidePath_;
}

bool GroupArticleList::saveArticleList()
{
    const std::string path = articleListPath();
    if (path.empty())
        return false;
    if (listDamaged_.exchange(false)) {
        // What could not be read is kept, never written over.
        const std::string aside = keepAside(path);
        if (aside.empty()) {
            listDamaged_.store(true);
            return false;
        }
        {
            MutexLock guard(keptAsideMutex_);
            keptAsidePath_ = aside;
        }
        group_.notify(NNTPGroup::kListKeptAsideEvent, true);
    }
    RecursiveLockGuard guard(group_.groupMutex_);
    // The files of the articles noted decoded are named first: "article.list" never notes an
    // article decoded whose files "decoded.list" does not name.
    if (!saveDecodedList())
        return false;
    // Written aside and put in place whole: a failed save keeps the previous list.
    AtomicFile file;
    if (!file.open(path, NewsNames::kListFile))
        return false;
    std::FILE* f = file.stream();
    for (const auto& article : group_.articles_) {
        const int state = article->state();
        if (state == NNTPArticle::kError)
            continue;
        putNumber(f, article->header().number());
        putLine(f, article->header().subject());
        putLine(f, article->header().author());
        putNumber(f, article->header().bytes());
        putNumber(f, article->header().lines());
        const char flags[] = { article->isRead() ? '1' : '0', '\n', ArticleStates::stateLetter(state), '\n' };
        std::fwrite(flags, 1, sizeof flags, f);
        std::fputs(article->header().date().Format(81), f);
        std::fputc('\n', f);
        putLine(f, article->cacheFileName());
    }
    return file.commit();
}

bool GroupArticleList::keepArticleList()
{
    if (saveArticleList()) {
        listNotSavedTold_.store(false);
        return true;
    }
    if (!listNotSavedTold_.exchange(true))
        group_.notify(NNTPGroup::kListNotSavedEvent, true);
    return false;
}

int GroupArticleList::loadArticleList()
{
    const std::string path = articleListPath();
    if (path.empty())
        return -1;
    // The group now counts what it holds, whether or not it has a cache to read.
    articlesRead_.store(true);
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    // The total the group list file kept already counts these articles: reading them back
    // must not count them twice (run after run, working offline).
    int32_t keptTotal = 0;
    {
        RecursiveLockGuard guard(group_.groupMutex_);
        keptTotal = group_.record_.articleCount();
        group_.record_.setArticleCount(0);
    }
    int added = 0;
    bool damaged = false;
    std::string lines[9];
    for (;;) {
        size_t got = 0;
        while (got < std::size(lines) && LineReader::readLine(f, lines[got], NNTPGroup::kMaxFieldLength))
            ++got;
        if (got < std::size(lines)) {
            damaged = damaged || got > 0; // a record cut short
            break;
        }
        int64_t number = 0;
        if (!ReplyText::wholeWide(lines[0], &number) || !ReplyText::isArticleNumber(number)) {
            damaged = true; // a record this program never writes
            continue;
        }
        auto article = std::make_unique<NNTPArticle>(group_.session_);
        article->header().setNumber(static_cast<int32_t>(number));
        article->header().setSubject(lines[1].c_str());
        article->header().setAuthor(internAuthor(lines[2]));
        article->header().setBytes(ReplyText::toNumber(lines[3]));
        article->header().setLines(ReplyText::toNumber(lines[4]));
        article->setRead(ReplyText::toNumber(lines[5]) == 1);
        article->setState(ArticleStates::stateFromLetter(lines[6].empty() ? 'U' : lines[6][0]));
        if (!lines[7].empty()) {
            DateTime date;
            date.Parse(lines[7].c_str(), 81, DateTime());
            article->header().setDate(date);
        }
        article->setCacheFileName(lines[8].c_str());
        article->setGroup(&group_);
        article->setGroupName(group_.name_.c_str());
        if (addArticle(std::move(article), true))
            ++added;
    }
    std::fclose(f);
    if (damaged) {
        DebugPrintf("news: %s could not be read whole\n", path.c_str());
        listDamaged_.store(true);
    }
    {
        RecursiveLockGuard guard(group_.groupMutex_);
        group_.record_.setArticleCount(std::max(keptTotal, group_.record_.articleCount()));
    }
    loadDecodedList();
    return added;
}

NNTPArticle* GroupArticleList::findLastArticle() const
{
    return findArticle(group_.lastSeen_);
}

} // namespace quarn
