// What the posts of a running download batch lack, kept to be said once at the batch's end:
// the parts missing or not fetched (incomplete) and why a post could not be decoded (failed).
//
// Ownership: a value owned by its NNTPGroup, used by the group's worker.
// Threads: the group's worker thread only.
#pragma once

#include <string>

namespace quarn {

class NNTPArticle;

class BatchGaps {
public:
    // A new batch starts: the gaps said so far are dropped.
    void startBatch() { batchGaps_.clear(); }
    // Keeps what a post of the running batch lacks (incomplete) or why it failed, to be said at
    // the batch's end.
    void noteGap(std::string baseName, const std::string& note, bool incomplete = true);
    // Notes the post of an article that could not be fetched or decoded.
    void noteArticleGap(const NNTPArticle& article, const std::string& note, bool incomplete);
    // What the end of the running batch says: "Download completed.", or what its posts lack
    // ("Download incomplete: ...") or why they could not be decoded ("Download failed: ...").
    // Starts the next batch afresh.
    std::string batchEndText();

private:
    std::string batchGaps_;
    bool batchIncomplete_ = false; // a gap of the batch is a part missing or not fetched
};

} // namespace quarn
