// The news notices: what the news engine's events become on their way to the user-interface
// thread. The relay (NewsInterface::update, on an engine thread) makes one notice per event and
// posts it; the notice carries copies of everything the handler shows, so the handler never
// reads an engine object that a worker may be changing.
//
// Ownership: a notice owns its texts and its article copy; the handler takes it whole.
// Threads: made on an engine thread, read on the user-interface thread only.
#pragma once

#include "news/nntp_article.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn::news_notice {

// Notice codes.
inline constexpr int kStatusText = -16;
inline constexpr int kSessionError = -12;
inline constexpr int kGroupError = -13;
inline constexpr int kArticleError = -14;
inline constexpr int kNewGroups = -11;
inline constexpr int kDownloading = -1;
inline constexpr int kDownloadComplete = -2;
inline constexpr int kPartComplete = -18;
inline constexpr int kHeadersBegin = -5;
inline constexpr int kHeaderArrived = -3;
inline constexpr int kHeadersComplete = -4;
inline constexpr int kHeadersEnded = -6;
inline constexpr int kOpenDecoded = -7;
inline constexpr int kShowAttachments = -8;
inline constexpr int kShowText = -9;
inline constexpr int kDecodedReady = 1;

} // namespace quarn::news_notice

namespace quarn {

struct NewsNotice {
    int code = 0;
    std::string text; // status or error text
    int32_t count = 0; // headers expected (kHeadersBegin)
    std::string groupName; // the group the notice is about
    std::unique_ptr<NNTPArticle> article; // a copy taken under the group's lock
    std::vector<std::string> files; // the decoded files of the article (kDecodedReady)
};

} // namespace quarn
