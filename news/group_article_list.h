// The article list of one newsgroup: the headers the group holds, looked up by number, and
// their cache file "article.list" in the group's cache folder. It keeps no state of its own
// beyond the told-once mark of a failed save and the damage found in the list read: the articles, their index
// by number and the shared author texts are the group's, guarded by the group's lock (NNTPGroup::mutex).
//
// Ownership: owned by its NNTPGroup (NNTPGroup::articleList()) and lives exactly as long.
// Threads: any thread; every call takes the group's re-entrant lock itself where it touches the
// articles, so a caller may hold that lock around several calls.
#pragma once

#include "core/threads/thread_annotations.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

class NNTPArticle;
class NNTPGroup;

class GroupArticleList {
public:
    explicit GroupArticleList(NNTPGroup& group)
        : group_(group)
    { }
    GroupArticleList(const GroupArticleList&) = delete;
    GroupArticleList& operator=(const GroupArticleList&) = delete;

    // Reads "article.list"; the number of articles added, -1 when it cannot be opened. A list
    // with a record it cannot read (junk, or cut short) is marked damaged: its articles read
    // are kept, and the file is kept aside at the next save.
    int loadArticleList();
    // Writes "article.list" (whole, through the atomic writer); false when it could not be.
    // A list read damaged is first renamed beside itself ("article.list.damaged", or with
    // ".2", ".3" ... when that name is taken; an earlier one is never replaced) and
    // NNTPGroup::kListKeptAsideEvent is sent; when it cannot be kept aside nothing is written.
    [[nodiscard]] bool saveArticleList();
    // Where the last damaged list was kept aside ("" when none was). Any thread.
    std::string keptAsidePath() const;
    // saveArticleList for what the worker and the page change as they go: a failure is told
    // once (NNTPGroup::kListNotSavedEvent), and again only after a save has succeeded in
    // between. False when the list could not be written.
    bool keepArticleList();
    // (the group's cache folder)/"article.list"; "" when the folder cannot be built.
    std::string articleListPath() const;
    // (the group's cache folder)/"decoded.list": the names of the files each decoded article
    // made, which "article.list" does not keep. One line per article noted decoded ('A'): its
    // number, the decoded file's name, its text file's name (may be empty) and the name of
    // every file it made, separated by tabs; only names, looked for in the group's download
    // folder when read back. Written before "article.list" at each save (when it changed), so
    // that an article noted decoded there always has its files named here: a program killed
    // after that save and before its volume was saved leaves files that the next run can still
    // find and catalogue. A line of an article not noted decoded, or a damaged line, is passed
    // over.
    std::string decodedListPath() const;

    // Takes the article into the list unless checkAge drops it for its age (false); widens
    // the group's held range either way.
    bool addArticle(std::unique_ptr<NNTPArticle> article, bool checkAge);
    NNTPArticle* findArticle(int32_t number) const;
    // The article the last overview line named, or null.
    NNTPArticle* findLastArticle() const;
    // The group's shared copy of an author text.
    std::shared_ptr<const std::string> internAuthor(const std::string& author);
    // Counts the unread articles and keeps the count in the group's record. Until the group's
    // articles have been read in this run (from its cache or its server), the record keeps the
    // count its group list file gave, which is returned as it stands.
    int countUnread();
    // Whether the group's articles have been read in this run (see countUnread).
    bool articlesRead() const { return articlesRead_.load(); }
    // Marks the article as never fetched and unread; false when the lock was not had within
    // 100 ms or no article has that number.
    bool resetArticle(int32_t number);
    void resetAllArticles();
    void markAllWithoutAttachment();
    // Marks every article read (the unread count becomes 0): markAllWithoutAttachment, and each
    // article's read flag set.
    void markAllRead();
    // 1 single article, 2 complete post, 0 parts missing.
    int multipartState(NNTPArticle* article);
    // Takes the articles the server no longer has off the list: every one numbered below
    // `below` (INT32_MAX: all of them). They leave the download queue, the decode requests and
    // the decoded queue with it, their cached bodies go, and the multipart map is made again from
    // the articles left. Called on the group's worker thread. The number taken off.
    int dropBelow(int32_t below);

private:
    // Writes "decoded.list" when what it would hold differs from what was written last (or read);
    // called with the group's lock held. False when it could not be written.
    bool saveDecodedList();
    // Gives the articles noted decoded the names "decoded.list" keeps for them.
    void loadDecodedList();

    NNTPGroup& group_;
    // What "decoded.list" holds as this run last wrote or read it (guarded by the group's lock).
    std::string decodedText_;
    bool decodedTextKnown_ = false;
    // The list read could not be read whole: kept aside before the next save.
    std::atomic<bool> listDamaged_ { false };
    mutable Mutex keptAsideMutex_;
    std::string keptAsidePath_ GUARDED_BY(keptAsideMutex_);
    // A failed save of the article list was told and no save has succeeded since.
    std::atomic<bool> listNotSavedTold_ { false };
    // Set once the cache was read or an article was taken in (loadArticleList, addArticle,
    // dropBelow); the group's counts are then counted from what it holds.
    std::atomic<bool> articlesRead_ { false };
};

} // namespace quarn
