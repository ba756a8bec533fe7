// What the user interface reads of a group's articles: plain copies taken under the group's lock
// (NNTPGroup::mutex), so that the reader never holds that lock itself. The article list of a
// group can hold tens of thousands of headers: rows are copied a page at a time and an article
// by its number, never the whole list at once.
//
// Ownership: a GroupArticles refers to a group it does not own; the group must outlive it.
// Threads: any thread; each call takes and lets go of the group's lock.
#pragma once

#include "core/date_time.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class NNTPArticle;
class NNTPGroup;

// The columns of one row of the article list.
struct ArticleRow {
    int32_t number = 0;
    int state = 0;
    int32_t bytes = 0;
    DateTime date;
    std::string subject;
    std::string author;
    std::string groupName;
};

// The row of an article (its copy or the article itself, under its group's lock).
ArticleRow articleRow(const NNTPArticle& article);

// What the user interface reads and shows of one article beyond its row: a plain copy, made under
// its group's lock, that holds no engine object.
struct ArticleInfo {
    ArticleRow row;
    int32_t lines = 0;
    bool read = false;
    int action = 0; // the after-download action (NNTPArticle::afterDownloadAction)
    std::string decodedFileName;
    std::string textFileName;
    std::vector<std::string> decodedFiles;
    std::string cacheFilePath; // where its body is cached ("" when it cannot be said)
    // Why it is not had or not decoded: its error text while its error flag is set, else the
    // note of a post that failed or is incomplete ("" otherwise).
    std::string errorText;
};

// The plain copy of an article (the article itself, under its group's lock).
ArticleInfo articleInfo(const NNTPArticle& article);

// An article handed on from the worker, copied with the names of its decoded files.
struct DecodedArticle {
    std::unique_ptr<NNTPArticle> article;
    std::vector<std::string> files; // the decoded files, or the decoded file alone
};

class GroupArticles {
public:
    explicit GroupArticles(NNTPGroup& group)
        : group_(group)
    { }

    // How many articles the group holds.
    size_t size() const;
    // The rows of the articles from first on, at most count of them, in the group's order.
    std::vector<ArticleRow> rows(size_t first, size_t count) const;
    // A copy of the article of that number; null when the group has none. errorText, when
    // given, gets why the article is not had or not decoded, which a copy does not keep: its
    // error text while its error flag is set, else the note of a post that failed or is
    // incomplete ("" otherwise).
    std::unique_ptr<NNTPArticle> copy(int32_t number, std::string* errorText = nullptr) const;
    // A copy of the article the worker works on; null when none. notFetched, when given, tells
    // whether its last fetch failed (its body did not come).
    std::unique_ptr<NNTPArticle> copyCurrent(bool* notFetched = nullptr) const;
    // A copy of the article added last (the header just received); null when none.
    std::unique_ptr<NNTPArticle> copyLast() const;
    // Takes the oldest decoded article handed on to the front end (NNTPGroup::takeDecoded) and
    // copies it; no article when none waits.
    DecodedArticle takeDecoded();
    // The articles noted decoded whose files are named (after a restart: as "decoded.list" named
    // them), each with those of its files that are regular files now; an article none of whose
    // files is there is left out. In the group's order.
    std::vector<ArticleInfo> decodedOnDisk() const;
    // The article's place in a multipart post: 1 a single article (or none of that number),
    // 2 a post whose parts are all known, 0 parts missing.
    int multipartState(int32_t number) const;

private:
    NNTPGroup& group_;
};

} // namespace quarn
