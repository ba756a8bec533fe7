// What the session's group list keeps of one newsgroup besides its name and article range: the
// server's posting status, the counts of articles and unread articles, and whether the user
// subscribed to it (1), left it (0) or only visited it (2). These are written to and read from
// the session's group list file.
//
// Ownership: a plain value owned by its NNTPGroup (NNTPGroup::record()).
// Threads: no lock of its own: a plain value that its group keeps. The worker and the article
// list change the counts under the group's lock (NNTPGroup::mutex) as the server selects the group
// and articles come; a thread other than the group's controlling one reads a copy taken under that
// lock (NNTPGroup::recordNow).
#pragma once

#include <cstdint>

namespace quarn {

class GroupRecord {
public:
    explicit GroupRecord(char status)
        : status_(status)
    { }

    char status() const { return status_; }
    void setStatus(char status) { status_ = status; }
    int32_t articleCount() const { return articleCount_; }
    void setArticleCount(int32_t n) { articleCount_ = n; }
    int32_t unreadCount() const { return unreadCount_; }
    void setUnreadCount(int32_t n) { unreadCount_ = n; }
    int32_t subscribed() const { return subscribed_; }
    void setSubscribed(int32_t on) { subscribed_ = on; }

private:
    char status_ = 'y';
    int32_t articleCount_ = 0;
    int32_t unreadCount_ = 0;
    int32_t subscribed_ = 1;
};

} // namespace quarn
