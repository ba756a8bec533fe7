// A small news server inside the tests, on 127.0.0.1, for what a real server cannot be made to
// do: never greet, stall a login, drop a connection in the middle of an article (every time or
// once) or as its command arrives, fall silent in the middle of an article, answer 430 for one
// part of a post, send article numbers beyond the range, or garbage; close a connection left
// idle, with a goodbye line or a reset. It serves one
// group from a plan; each article's reply can be changed while it runs.
#pragma once

#include "news/tests/news_test_support.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quarn::newstest {

struct FakeArticle {
    enum Reply {
        kWhole, // 220 and the whole article
        kGone, // 430 no such article
        kDropHalf, // 220, half the lines, then the connection drops
        kDropHalfOnce, // as kDropHalf the first time it is asked for, whole after that
        // 220, half the lines, then the server falls silent: not another byte on this
        // connection nor on any later one (not even a greeting)
        kFreezeHalf,
        // the connection closes as the command arrives, before a word of the reply (the first
        // time it is asked for; every time)
        kCloseUnansweredOnce,
        kCloseUnanswered,
    };
    int32_t number = 0;
    std::string subject {};
    std::string body {}; // lines ended by "\n"
    Reply reply = kWhole;
    std::string headers {}; // further header lines, each ended by "\n" (MIME headers)
};

struct FakeServerPlan {
    bool greet = true; // false: accepts and never says a word
    bool stallLogin = false; // never answers the password line
    // A connection left idle this long is closed by the server (0: never): after these words
    // when there are any (a server's "400 Idle timeout." line), with a reset when idleReset.
    int idleCloseMs = 0;
    std::string idleWords {};
    bool idleReset = false;
    std::string groupReply {}; // the GROUP reply; "" for one made from the articles
    std::vector<std::string> extraOverview {}; // raw lines put before the articles' overview lines
    std::vector<FakeArticle> articles {};
};

class FakeNewsServer {
public:
    static constexpr const char* kGroup = "fake.group";

    explicit FakeNewsServer(FakeServerPlan plan)
        : plan_(std::move(plan))
        , peer_([this](int fd, FakePeer& peer) { converse(fd, peer); })
    { }

    int port() const { return peer_.port(); }
    int connections() const { return peer_.connections(); }
    // Connections the server closed for being idle (or that ended while the server waited).
    int idleClosed() const { return idleClosed_.load(); }
    // Every command line received so far.
    std::vector<std::string> received() const { return peer_.received(); }
    bool receivedCommand(const std::string& prefix) const
    {
        for (const auto& line : received())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    int articleRequests(int32_t number) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = requests_.find(number);
        return found == requests_.end() ? 0 : found->second;
    }
    // The GROUP reply from now on ("" for one made from the articles).
    void setGroupReply(const std::string& reply)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        plan_.groupReply = reply;
    }
    // The server no longer has the articles numbered below n (expired, or the group emptied).
    void dropArticlesBelow(int32_t n)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        plan_.articles.erase(std::remove_if(plan_.articles.begin(), plan_.articles.end(),
                                 [n](const FakeArticle& a) { return a.number < n; }),
            plan_.articles.end());
    }
    void setReply(int32_t number, FakeArticle::Reply reply)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& a : plan_.articles)
            if (a.number == number)
                a.reply = reply;
    }

    static std::string overviewLine(const FakeArticle& a)
    {
        return std::to_string(a.number) + "\t" + a.subject
            + "\tPoster <poster@fake.invalid>\tSat, 12 Dec 2026 18:25:25 -0000\t<" + std::to_string(a.number)
            + "@fake.invalid>\t\t" + std::to_string(a.body.size()) + "\t"
            + std::to_string(splitLines(a.body).size());
    }

private:
    void converse(int fd, FakePeer& peer)
    {
        if (!plan_.greet || frozen_.load()) {
            peer.waitForClose(fd);
            return;
        }
        FakePeer::send(fd, "200 fake server ready\r\n");
        for (;;) {
            const std::string command = peer.readLine(fd, plan_.idleCloseMs > 0 ? plan_.idleCloseMs : 30000);
            if (command.empty()) {
                if (plan_.idleCloseMs > 0 && !plan_.idleWords.empty())
                    FakePeer::send(fd, plan_.idleWords);
                if (plan_.idleCloseMs > 0 && plan_.idleReset) {
                    linger hard { 1, 0 };
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                }
                idleClosed_.fetch_add(plan_.idleCloseMs > 0 ? 1 : 0);
                return;
            }
            if (command == "mode reader") {
                FakePeer::send(fd, "200 reader ready\r\n");
            } else if (command.rfind("authinfo user", 0) == 0) {
                FakePeer::send(fd, "381 password please\r\n");
            } else if (command.rfind("authinfo pass", 0) == 0) {
                if (plan_.stallLogin) {
                    peer.waitForClose(fd);
                    return;
                }
                FakePeer::send(fd, "281 welcome\r\n");
            } else if (command.rfind("group", 0) == 0) {
                FakePeer::send(fd, groupReply() + "\r\n");
            } else if (command.rfind("xover", 0) == 0) {
                // The range asked for ("low-high"; all of them without one).
                int64_t low = 0, high = INT64_MAX;
                if (command.size() > 6 && std::sscanf(command.c_str() + 6, "%ld-%ld", &low, &high) < 2)
                    high = low;
                std::string text = "224 overview follows\r\n";
                for (const auto& line : plan_.extraOverview)
                    text += line + "\r\n";
                for (const auto& a : articles())
                    if (a.number >= low && a.number <= high)
                        text += overviewLine(a) + "\r\n";
                FakePeer::send(fd, text + ".\r\n");
            } else if (command.rfind("article", 0) == 0) {
                if (!answerArticle(fd, std::atoi(command.c_str() + 8)))
                    return; // dropped
                if (frozen_.load()) {
                    peer.waitForClose(fd);
                    return;
                }
            } else {
                FakePeer::send(fd, "500 what?\r\n");
            }
        }
    }

    std::vector<FakeArticle> articles() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return plan_.articles;
    }

    std::string groupReply() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!plan_.groupReply.empty())
            return plan_.groupReply;
        int32_t first = 0, last = 0;
        for (const auto& a : plan_.articles) {
            first = first == 0 ? a.number : std::min(first, a.number);
            last = std::max(last, a.number);
        }
        return "211 " + std::to_string(plan_.articles.size()) + " " + std::to_string(first) + " "
            + std::to_string(last) + " " + kGroup;
    }

    // False when the connection was dropped.
    bool answerArticle(int fd, int32_t number)
    {
        FakeArticle article;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_[number];
            for (const auto& a : plan_.articles)
                if (a.number == number) {
                    article = a;
                    found = true;
                }
        }
        if (!found || article.reply == FakeArticle::kGone) {
            FakePeer::send(fd, "430 no such article\r\n");
            return true;
        }
        const std::string head = "Path: fake\nFrom: Poster <poster@fake.invalid>\nNewsgroups: "
            + std::string(kGroup) + "\nSubject: " + article.subject + "\n" + article.headers + "\n";
        const std::string text = RawNntp::dotStuffed(head + article.body);
        if (article.reply == FakeArticle::kFreezeHalf) {
            FakePeer::send(
                fd, "220 " + std::to_string(number) + " <x> article\r\n" + text.substr(0, text.size() / 2));
            frozen_.store(true);
            return true;
        }
        if ((article.reply == FakeArticle::kDropHalfOnce
                || article.reply == FakeArticle::kCloseUnansweredOnce)
            && articleRequests(number) > 1)
            article.reply = FakeArticle::kWhole;
        if (article.reply == FakeArticle::kCloseUnansweredOnce
            || article.reply == FakeArticle::kCloseUnanswered)
            return false;
        if (article.reply == FakeArticle::kDropHalf || article.reply == FakeArticle::kDropHalfOnce) {
            FakePeer::send(
                fd, "220 " + std::to_string(number) + " <x> article\r\n" + text.substr(0, text.size() / 2));
            return false;
        }
        FakePeer::send(fd, "220 " + std::to_string(number) + " <x> article\r\n" + text + ".\r\n");
        return true;
    }

    FakeServerPlan plan_;
    std::atomic<bool> frozen_ { false };
    std::atomic<int> idleClosed_ { 0 };
    mutable std::mutex mutex_;
    std::map<int32_t, int> requests_;
    FakePeer peer_; // last: its thread stops before the plan goes
};

} // namespace quarn::newstest
