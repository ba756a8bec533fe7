// The overview fields of one article: its number in the group, subject, author, date, size in
// bytes and length in lines, as XOVER sends them and "article.list" keeps them.
//
// Ownership: a value owned by its NNTPArticle (NNTPArticle::header()); the author text may be
// shared with other articles of the group (GroupArticleList::internAuthor).
// Threads: changed under the group's lock (NNTPGroup::mutex) while the article is in a group;
// readers on other threads take that lock too.
#pragma once

#include "core/date_time.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

class ArticleHeader {
public:
    int32_t number() const { return number_; }
    void setNumber(int32_t number) { number_ = number; }
    const std::string& subject() const { return subject_; }
    void setSubject(const char* text) { subject_ = text ? text : ""; }
    void setSubject(const std::string& text) { subject_ = text; }
    const std::string& author() const { return author_ ? *author_ : noText(); }
    void setAuthor(const char* text) { author_ = std::make_shared<const std::string>(text ? text : ""); }
    void setAuthor(const std::string& text) { author_ = std::make_shared<const std::string>(text); }
    // A text shared with other articles (GroupArticleList::internAuthor); null empties it.
    void setAuthor(std::shared_ptr<const std::string> text) { author_ = std::move(text); }
    const DateTime& date() const { return date_; }
    void setDate(const DateTime& date) { date_ = date; }
    // Parses an overview or mail date ("Sat, 12 Dec 2026 18:25:25 -0000").
    void setDateText(const char* text);
    int32_t bytes() const { return bytes_; }
    void setBytes(int32_t n) { bytes_ = n; }
    int32_t lines() const { return lines_; }
    void setLines(int32_t n) { lines_ = n; }

private:
    static const std::string& noText();

    std::string subject_;
    std::shared_ptr<const std::string> author_;
    int32_t number_ = 0;
    int32_t bytes_ = 0;
    int32_t lines_ = 0;
    DateTime date_;
};

} // namespace quarn
