#include "news/batch_gaps.h"

#include "news/multipart_map.h"
#include "news/nntp_article.h"

namespace quarn {

void BatchGaps::noteGap(std::string baseName, const std::string& note, bool incomplete)
{
    while (!baseName.empty() && (baseName.back() == ' ' || baseName.back() == '\t'))
        baseName.pop_back();
    const std::string said = (baseName.empty() ? std::string() : baseName + ": ") + note;
    if (note.empty() || batchGaps_.find(said) != std::string::npos)
        return;
    batchGaps_ += (batchGaps_.empty() ? "" : " ") + said;
    batchIncomplete_ = batchIncomplete_ || incomplete;
}

void BatchGaps::noteArticleGap(const NNTPArticle& article, const std::string& note, bool incomplete)
{
    SubjectParts parts;
    if (MultipartMap::parseSubject(article.header().subject().c_str(), &parts))
        noteGap(parts.baseName, note, incomplete);
    else
        noteGap(article.header().subject(), note, incomplete);
}

std::string BatchGaps::batchEndText()
{
    std::string text = std::string("Download completed.");
    if (!batchGaps_.empty())
        text = (batchIncomplete_ ? "Download incomplete: " : "Download failed: ") + batchGaps_;
    batchGaps_.clear();
    batchIncomplete_ = false;
    return text;
}

} // namespace quarn
