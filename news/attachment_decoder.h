// Turns the cached body files of one post (one article, or the articles of a multipart post in
// the order of its decode request) into files in the news download place: first as MIME, and
// when the text is not MIME (or is a plain text message), as uuencoded data, joining the parts
// when there are several. Each article then records whether decoding succeeded (state 2,
// else 3) and the full paths of the files written.
//
// An AttachmentDecoder lives on its caller's stack (the group's worker thread) for one decode
// call; the articles and the DownloadPlace must outlive it.
#pragma once

#include "news/download_place.h"

#include <string>
#include <vector>

namespace quarn {

class NNTPArticle;
class MimeEntity;

struct DecodedFile {
    std::string name; // full path of the decoded file, as created
    std::string textName; // full path of the text file written beside it, or ""
};

class AttachmentDecoder {
public:
    explicit AttachmentDecoder(const DownloadPlace& place)
        : place_(place)
    { }

    void addArticle(NNTPArticle* article);
    // A post that may be incomplete (one part decoded alone): uuencoded data must end with its
    // "end" line to count, and nothing is kept of data that does not.
    void setRequireComplete(bool on) { requireComplete_ = on; }
    // Decodes the post; the number of files recorded (0 when nothing was decoded).
    int decode();
    // The choice between MIME and uuencode over body files (names inside cacheFolder); fills
    // results() and gives the number of records.
    int detectAttachment(const std::string& group, const std::string& cacheFolder,
        const std::vector<std::string>& bodyFiles, const std::string& downloadFolder);
    const std::vector<DecodedFile>& results() const { return results_; }
    size_t articleCount() const { return articles_.size(); }

private:
    void collect(const MimeEntity* entity, std::string* textName, int depth);

    const DownloadPlace& place_;
    std::vector<NNTPArticle*> articles_;
    std::vector<DecodedFile> results_;
    bool requireComplete_ = false;
};

} // namespace quarn
