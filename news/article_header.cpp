/*
 * Supplies the empty string behind a missing author and parses date text, resetting the date when
 * none is given.
 */
#include "news/article_header.h"

namespace quarn {

const std::string& ArticleHeader::noText()
{
    static const std::string empty;
    return empty;
}

void ArticleHeader::setDateText(const char* text)
{
    if (!text || !*text) {
        date_ = DateTime();
        return;
    }
    DateTime parsed;
    parsed.Parse(text, 201);
    date_ = parsed;
}

} // namespace quarn
