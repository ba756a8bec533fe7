/*
 * Turns settings text and article values into what the news lists show, and puts the lines of one
 * multipart post in part order. The functions keep no state between calls and can be called in any
 * order; inPartOrder relies on MultipartMap to read the subjects.
 */
#include "news/ui/news_list_texts.h"

#include "news/multipart_map.h"
#include "news/nntp_article.h"

#include <algorithm>

namespace quarn::NewsListTexts {

// Any non-digit separates numbers, so a minus sign is skipped. With defaults {100, 50, 60},
// "120,0,80" gives {120, 50, 80}: a zero uses up its column but keeps the default.
std::vector<int> parseColumnWidths(const std::string& text, const std::vector<int>& defaults)
{
    std::vector<int> widths = defaults;
    const std::string read = text.substr(0, 49);
    size_t column = 0;
    size_t i = 0;
    while (i < read.size() && column < widths.size()) {
        if (read[i] < '0' || read[i] > '9') {
            ++i;
            continue;
        }
        int value = 0;
        while (i < read.size() && read[i] >= '0' && read[i] <= '9') {
            // Capping at every digit keeps the next multiplication far from int overflow, however
            // long the number.
            value = std::min(value * 10 + (read[i] - '0'), 100000);
            ++i;
        }
        if (value > 0)
            widths[column] = value;
        ++column;
    }
    return widths;
}

std::string stateText(int state, bool updating)
{
    switch (state) {
    case NNTPArticle::kUnknown:
    case NNTPArticle::kEmpty:
        return "-";
    case NNTPArticle::kAttachment:
        return "Attachment";
    case NNTPArticle::kNoAttachment:
        return "Empty";
    case NNTPArticle::kError:
        return "Error";
    case NNTPArticle::kNotCached:
        return "Not cached";
    case NNTPArticle::kIncomplete:
        return updating ? "100%" : "Incomplete";
    case NNTPArticle::kFailed:
        return "Failed";
    default:
        return "Error";
    }
}

std::string sizeText(int32_t bytes)
{
    // Division rounds down, so 2047 gives "1KB"; zero and negative sizes also give "1KB".
    return std::to_string(std::max<int32_t>(bytes / 1024, 1)) + "KB";
}

std::vector<std::pair<int32_t, std::string>> inPartOrder(std::vector<std::pair<int32_t, std::string>> lines)
{
    // Only the parts of one post have an order of their own.
    std::vector<int32_t> parts;
    std::string post;
    for (const auto& line : lines) {
        SubjectParts subject;
        // One unreadable subject or a second base name returns all lines in their given order.
        if (!MultipartMap::parseSubject(line.second.c_str(), &subject)
            || (!parts.empty() && subject.baseName != post))
            return lines;
        post = subject.baseName;
        parts.push_back(subject.part);
    }
    std::vector<size_t> order(lines.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indices keeps parts matched to lines; equal part numbers stay in given order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return parts[a] < parts[b]; });
    std::vector<std::pair<int32_t, std::string>> sorted;
    sorted.reserve(lines.size());
    for (size_t i : order)
        sorted.push_back(std::move(lines[i]));
    return sorted;
}

} // namespace quarn::NewsListTexts
