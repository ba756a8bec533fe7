// The news notices: what the news engine's events become on their way to the user-interface
// thread. The relay (an observer of the groups, on an engine thread) has NoticeOfGroupEvent make
// one notice per event and posts it. A notice holds no engine pointer: it names its article by ids (the
// session's name, the group's name and the article's number) and carries plain copies of what the handler
// shows (the article's row, its download progress); where the handler needs the article itself, it looks it
// up again by those ids on its own thread and finds nothing once the article, its group or its session is
// gone.
//
// Ownership: a notice owns its texts and copies; the handler takes it whole.
// Threads: a plain value: no lock of its own. It is handed over whole: the engine thread that
// makes it lets it go once posted and never touches it again, and the user-interface thread reads
// it from then on; no part of it is shared.
#pragma once

#include "news/group_articles.h"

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

class Subject;

struct NewsNotice {
    int code = 0;
    std::string text; // status or error text
    int32_t count = 0; // headers expected (kHeadersBegin)
    std::string sessionName; // the session of the group
    std::string groupName; // the group the notice is about
    int32_t number = 0; // the article the notice is about (0: none)
    // Copies taken under the group's lock when the event came (when number is set).
    ArticleRow row; // the article's row
    int percent = 0; // how much of its body has come (kDownloading)
    int action = 0; // what is done once it has come (NewsInterface::kAction...)
    // The article's fetch failed: its body did not come (kDownloadComplete).
    bool notFetched = false;
    // The status text tells that an article did not come while the work goes on (kStatusText).
    bool failure = false;
    std::vector<std::string> files; // the decoded files of the article (kDecodedReady)
};

// The notice a group's event makes (subject, className and aspect as an observer is told them),
// its copies taken under the group's lock; none for an event the news list does not show or a
// subject that is not a group. Called on the thread that tells the event.
std::unique_ptr<NewsNotice> NoticeOfGroupEvent(Subject* subject, const char* className, const char* aspect);

} // namespace quarn
