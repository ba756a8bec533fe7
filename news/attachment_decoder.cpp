#include "news/attachment_decoder.h"

#include "core/debug_printf.h"
#include "news/mime_message.h"
#include "news/nntp_article.h"
#include "news/uu_decoder.h"

#include <strings.h>

namespace quarn {
namespace {

bool equalsNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

bool isEncodedFile(const MimeHeader& header)
{
    return equalsNoCase(header.encoding(), "base64") || equalsNoCase(header.encoding(), "x-uuencode");
}

} // namespace

void AttachmentDecoder::addArticle(NNTPArticle* article)
{
    if (article)
        articles_.push_back(article);
}

void AttachmentDecoder::collect(const MimeEntity* entity, std::string* textName, int depth)
{
    MimePartIterator parts(entity->body());
    while (const MimeEntity* child = parts.next()) {
        const MimeHeader& header = child->header();
        if (equalsNoCase(header.type(), "multipart")) {
            if (depth < MimeEntity::kMaxDepth && child->body())
                collect(child, textName, depth + 1);
            continue;
        }
        if (isEncodedFile(header)) {
            if (!header.writtenPath().empty()) {
                DebugPrintf("%s\n", header.writtenPath().c_str());
                results_.push_back({ header.writtenPath(), *textName });
            } else {
                DebugPrintf("No filename for attachment!\n");
            }
        } else if (equalsNoCase(header.type(), "text") && !header.writtenPath().empty()) {
            *textName = header.writtenPath();
        }
    }
}

int AttachmentDecoder::detectAttachment(const std::string& group, const std::string& cacheFolder,
    const std::vector<std::string>& bodyFiles, const std::string& downloadFolder)
{
    results_.clear();
    MimeMessage message(place_);
    const int parsed = message.parse(group, cacheFolder, bodyFiles, downloadFolder);
    if (parsed == kMimeParsed) {
        bool plainText = false;
        auto walk = [&](const MimeEntity* root) {
            if (!root)
                return;
            const MimeHeader& header = root->header();
            if (equalsNoCase(header.type(), "multipart")) {
                std::string textName;
                if (root->body())
                    collect(root, &textName, 0);
            } else if (isEncodedFile(header)) {
                // A message of one encoded part: its file is the attachment.
                if (!header.writtenPath().empty()) {
                    DebugPrintf("%s\n", header.writtenPath().c_str());
                    results_.push_back({ header.writtenPath(), std::string() });
                } else {
                    DebugPrintf("No filename for attachment!\n");
                }
            } else if (equalsNoCase(header.type(), "text")) {
                plainText = true;
            }
        };
        for (const auto& earlier : message.earlierRoots())
            walk(earlier.get());
        walk(message.root());
        // A plain text message with nothing else may still carry uuencoded data.
        if (!results_.empty() || !plainText)
            return static_cast<int>(results_.size());
    } else if (parsed != kMimeNotMimeBlank && parsed != kMimeNotMimeEnd) {
        return 0;
    }
    UUDecoder decoder(place_);
    decoder.setRequireEnd(requireComplete_);
    std::string preamble, decoded;
    if (decoder.extract(group, cacheFolder, bodyFiles, &preamble, &decoded) == UUDecoder::kDecoded
        && !decoded.empty()) {
        DebugPrintf("%s\n", decoded.c_str());
        results_.push_back({ decoded, preamble });
        return 1;
    }
    return 0;
}

int AttachmentDecoder::decode()
{
    if (articles_.empty())
        return 0;
    std::vector<std::string> bodyFiles;
    bodyFiles.reserve(articles_.size());
    for (NNTPArticle* article : articles_)
        bodyFiles.push_back(article->numberText());
    const NNTPArticle* last = articles_.back();
    const int count
        = detectAttachment(last->groupName(), last->groupFolder(), bodyFiles, last->getDownloadFolder());
    for (NNTPArticle* article : articles_) {
        article->clearDecodedFiles();
        article->setState(count > 0 ? NNTPArticle::kAttachment : NNTPArticle::kNoAttachment);
        for (const auto& record : results_) {
            article->addDecodedFile(record.name);
            article->setDecodedNames(record.name, record.textName);
        }
    }
    return count;
}

} // namespace quarn
