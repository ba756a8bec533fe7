/*
 * Runs the hand-over listener and its queue against real Unix sockets and threads. The fixture
 * builds listeners on one private socket path; a peer connects, sends bytes, ends its writing side
 * and reads one answer line. The listener's thread calls the owner's callback, which records the
 * address under a mutex and returns whether it was stored, and that result decides between OK and
 * an error answer. As the answer follows the callback, a test may look at the recorded addresses
 * right after a hand-over without waiting. The address check and the queue are also tested on
 * their own, with no socket.
 */
#include "platform/capture_hand_over.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(HandOverAddress, OnlyBoundedHttpAndHttpsAddressesPass)
{
    const std::string longest
        = "http://example.org/" + std::string(HandOverListener::kMaxAddressBytes - 19, 'a');
    ASSERT_EQ(longest.size(), HandOverListener::kMaxAddressBytes);
    // One line ending, "\n" or "\r\n", is dropped before the check, so "\n" alone counts as empty,
    // while a second newline is a forbidden character. A user name or a port does not count as a
    // host. The text with a NUL needs its explicit length of 21 (19 + NUL + x), or the string
    // would end at the NUL.
    const struct {
        std::string text;
        HandOverVerdict verdict;
    } cases[] = {
        { "http://example.org/page.html", HandOverVerdict::Accepted },
        { "https://example.org/a?b=c#d", HandOverVerdict::Accepted },
        { "HTTPS://Example.org/", HandOverVerdict::Accepted },
        { "http://example.org/\n", HandOverVerdict::Accepted },
        { "http://example.org/\r\n", HandOverVerdict::Accepted },
        { "http://user@example.org:8080/", HandOverVerdict::Accepted },
        { longest, HandOverVerdict::Accepted },
        { longest + "a", HandOverVerdict::TooLong },
        { "", HandOverVerdict::Empty },
        { "\n", HandOverVerdict::Empty },
        { "ftp://example.org/file", HandOverVerdict::NotHttp },
        { "file:///etc/passwd", HandOverVerdict::NotHttp },
        { "javascript:alert(1)", HandOverVerdict::NotHttp },
        { "/home/user/file.html", HandOverVerdict::NotHttp },
        { "httpx://example.org/", HandOverVerdict::NotHttp },
        { "http://", HandOverVerdict::NoHost },
        { "http:///path", HandOverVerdict::NoHost },
        { "https://user@/", HandOverVerdict::NoHost },
        { "http://:80/", HandOverVerdict::NoHost },
        { "http://example.org/a b", HandOverVerdict::BadCharacter },
        { std::string("http://example.org/\0x", 21), HandOverVerdict::BadCharacter },
        { "http://example.org/\x1b[2J", HandOverVerdict::BadCharacter },
        { "http://exa\xc3\xa9mple.org/", HandOverVerdict::BadCharacter },
        { "http://example.org/\n\n", HandOverVerdict::BadCharacter },
    };
    // The text is printed on failure because the table has no other label for a case.
    for (const auto& c : cases)
        EXPECT_EQ(HandOverListener::checkAddress(c.text), c.verdict) << c.text;
}

TEST(HandOverAddress, DefaultSocketLiesInTheRuntimeFolder)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Stops the test here, since building a path from a null pointer is undefined.
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(HandOverListener::defaultSocketPath(), fs::path(runtime) / "quarn" / "capture-handover");
}

// A listener on a private socket path that records what it accepts.
class HandOverListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A short name: a socket's whole path must fit in 107 bytes, wherever the temporary
        // folders lie (TMPDIR), so the test's own name (up to 60 bytes) cannot be part of it.
        folder_ = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "hand-over";
        // The folder may get wider rights from the umask, and the listener refuses a folder that
        // others can enter, so the rights are set explicitly afterwards. The inner "quarn" folder
        // is left out on purpose: starting the listener has to make it.
        fs::create_directories(folder_);
        fs::permissions(folder_, fs::perms::owner_all);
        path_ = folder_ / "quarn" / "capture-handover";
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a failed clean-up cannot hide the
        // result of the test. Listeners are locals of the test bodies and are already gone by now.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // The callback keeps a pointer to the fixture and runs on the listener's thread, so the
    // listener must not outlive the test body. With the default user id, peers of the user running
    // the test are served.
    std::unique_ptr<HandOverListener> makeListener(
        uid_t allowed = static_cast<uid_t>(-1), int timeoutMs = 2000)
    {
        HandOverListener::Options options;
        options.socketPath = path_;
        options.allowedUid = allowed;
        options.readTimeoutMs = timeoutMs;
        return std::make_unique<HandOverListener>(options, [this](const std::string& address) {
            // Held until the return value has been read, so one lock covers both the list and
            // storing_.
            std::lock_guard lock(mutex_);
            // Recorded before the answer is chosen, so an address also appears here when storing_
            // is false and its peer hears an error.
            accepted_.push_back(address);
            cv_.notify_all();
            return storing_;
        });
    }

    // Returns a connected socket that the caller must close, or -1 with nothing left open.
    int connectPeer() const
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The structure was zeroed and one byte is held back, so the path stays terminated.
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Sends bytes, ends the writing side, and returns the listener's answer line.
    std::string handOver(const std::string& bytes) const
    {
        int fd = connectPeer();
        // This text matches none of the expected answers, so a failed connection shows up in the
        // comparison of the calling test.
        if (fd < 0)
            return "connect failed";
        // The listener may answer and close before it reads, as it does for a wrong user.
        // MSG_NOSIGNAL turns the resulting SIGPIPE into a plain error, so the test program lives
        // on and can still read the answer.
        if (!bytes.empty())
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Closes only the sending direction. The listener sees the end of the input, which also
        // completes an address without a newline, while the answer can still come back.
        shutdown(fd, SHUT_WR);
        return readAnswer(fd);
    }

    // Takes over the socket and closes it. The text comes back without its newline; if the
    // listener closes without answering, it is empty.
    static std::string readAnswer(int fd)
    {
        std::string answer;
        char c;
        // Reading byte by byte stops exactly at the newline; the end of the stream or an error
        // ends the loop as well.
        while (recv(fd, &c, 1, 0) == 1 && c != '\n')
            answer += c;
        close(fd);
        return answer;
    }

    // Returns a copy made under the lock, so a test compares a fixed list while the listener's
    // thread may go on.
    std::vector<std::string> accepted()
    {
        std::lock_guard lock(mutex_);
        return accepted_;
    }

    fs::path folder_;
    fs::path path_;
    // Guards accepted_ and storing_, which the test's thread and the listener's thread both use.
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> accepted_;
    bool storing_ = true; // what the owner's callback answers
};

TEST_F(HandOverListenerTest, TakesAnAddressFromAPeerOfTheSameUser)
{
    auto listener = makeListener();
    std::string error;
    ASSERT_TRUE(listener->start(&error)) << error;
    // The socket lies in a folder only the user can enter, and the socket itself is the user's.
    struct stat st { };
    // lstat does not follow links, so a symbolic link in place of the folder or the socket would
    // not pass for the real thing.
    ASSERT_EQ(lstat(path_.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the group and other bits are tested; the owner's bits may be whatever the listener
    // chose.
    EXPECT_EQ(st.st_mode & 077, 0u);

    // The first address ends with a newline, the second only with the end of the stream. Both
    // forms are taken, and the newline is not part of what the owner gets.
    EXPECT_EQ(handOver("https://example.org/gallery?page=2\n"), "OK");
    EXPECT_EQ(handOver("http://example.net/"), "OK");
    EXPECT_EQ(accepted(),
        (std::vector<std::string> { "https://example.org/gallery?page=2", "http://example.net/" }));
    listener->stop();
    // Stopping removes the socket file, so a later start finds the path free.
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(HandOverListenerTest, RefusesBadAddressesAndKeepsServing)
{
    auto listener = makeListener();
    ASSERT_TRUE(listener->start());
    // The fourth text is 19 + (kMaxAddressBytes - 18) bytes, one over the limit before its
    // newline. Two addresses on two lines are refused as one bad address; the first is not taken
    // by itself.
    const struct {
        std::string bytes;
        std::string answer;
    } cases[] = {
        { "file:///etc/shadow\n", "ERR only http and https addresses are taken" },
        { "ftp://example.org/\n", "ERR only http and https addresses are taken" },
        { "http://example.org/" + std::string(4096, 'x'), "ERR address too long" },
        { "http://example.org/" + std::string(HandOverListener::kMaxAddressBytes - 18, 'x') + "\n",
            "ERR address too long" },
        { "http://example.org/\nhttp://second.example/\n",
            "ERR address holds a character that is not allowed" },
        { "http://exa mple.org/\n", "ERR address holds a character that is not allowed" },
        { "", "ERR empty address" },
    };
    // Only 40 bytes are printed, as some of the texts are thousands of bytes long.
    for (const auto& c : cases)
        EXPECT_EQ(handOver(c.bytes), c.answer) << c.bytes.substr(0, 40);
    EXPECT_TRUE(accepted().empty());
    // A refusal ends one connection, not the listener: the same object still serves the next peer.
    EXPECT_EQ(handOver("https://example.org/after\n"), "OK");
    EXPECT_EQ(accepted(), (std::vector<std::string> { "https://example.org/after" }));
}

TEST_F(HandOverListenerTest, APeerHearsOkOnlyForAnAddressTheOwnerStored)
{
    auto listener = makeListener();
    ASSERT_TRUE(listener->start());
    {
        // The callback reads storing_ on the listener's thread, so it is changed under the same
        // lock.
        std::lock_guard lock(mutex_);
        storing_ = false;
    }
    EXPECT_EQ(handOver("https://example.org/lost\n"), "ERR not stored");
    {
        std::lock_guard lock(mutex_);
        storing_ = true;
    }
    EXPECT_EQ(handOver("https://example.org/kept\n"), "OK");
    // Both addresses reached the owner; only the answer to the first differed.
    EXPECT_EQ(
        accepted(), (std::vector<std::string> { "https://example.org/lost", "https://example.org/kept" }));
}

TEST_F(HandOverListenerTest, RefusesAPeerOfAnotherUserBeforeReadingIt)
{
    // The listener is told to serve another user id than the one this test runs as.
    auto listener = makeListener(geteuid() + 1);
    ASSERT_TRUE(listener->start());
    // The address is a good one, so only the peer's user id can have caused this answer.
    EXPECT_EQ(handOver("https://example.org/\n"), "ERR not allowed");
    EXPECT_TRUE(accepted().empty());
}

TEST_F(HandOverListenerTest, AnotherUserCannotReachTheSocketAtAll)
{
    // Changing to another user id needs root.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer under another user id";
    auto listener = makeListener();
    ASSERT_TRUE(listener->start());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code: 0 if it could not connect, 1 if it could, 2 if the
    // ids could not be changed. The group is changed first, because after giving up root the
    // process may no longer do so. _exit keeps the child from running the fixture's clean-up or
    // the remaining tests.
    if (child == 0) {
        // The peer: user "nobody". Only plain system calls between fork and _exit.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const char text[] = "https://example.org/\n";
            (void)::send(fd, text, sizeof text - 1, MSG_NOSIGNAL);
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to judge, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a peer of another user could connect";
    // A peer of the right user after it is still served, so nothing of the other's was taken.
    EXPECT_EQ(handOver("https://example.org/ok\n"), "OK");
    EXPECT_EQ(accepted(), (std::vector<std::string> { "https://example.org/ok" }));
}

TEST_F(HandOverListenerTest, SilentPeerIsDroppedAndStopDoesNotWaitForIt)
{
    auto listener = makeListener(static_cast<uid_t>(-1), 50);
    ASSERT_TRUE(listener->start());
    // The peer sends 11 bytes with neither a newline nor an end of stream, so only the 50 ms limit
    // can finish the connection.
    int silent = connectPeer();
    ASSERT_GE(silent, 0);
    (void)::send(silent, "http://exam", 11, MSG_NOSIGNAL);
    EXPECT_EQ(readAnswer(silent), "ERR no complete address in time");
    EXPECT_EQ(handOver("http://example.org/\n"), "OK");

    // A peer that holds its connection open while the owner shuts down.
    auto slow = makeListener(static_cast<uid_t>(-1), 60 * 60 * 1000);
    // Both listeners use the same path, and a start is refused while another one is live there, so
    // the first has to go before the second starts.
    listener.reset();
    ASSERT_TRUE(slow->start());
    // With a limit of one hour, stop() can return promptly only if it interrupts the wait for this
    // peer; otherwise the test would hang here.
    int holding = connectPeer();
    ASSERT_GE(holding, 0);
    slow->stop(); // returns: the worker is woken and joined
    EXPECT_FALSE(slow->running());
    close(holding);
}

TEST_F(HandOverListenerTest, ReplacesAStaleSocketButNotALiveListenerOrAnotherFile)
{
    {
        // The inner scope ends the first listener and frees the path, which the bind below depends
        // on.
        auto first = makeListener();
        ASSERT_TRUE(first->start());
        auto second = makeListener();
        std::string error;
        EXPECT_FALSE(second->start(&error));
        EXPECT_NE(error.find("another Quarn"), std::string::npos) << error;
        EXPECT_EQ(handOver("http://example.org/\n"), "OK"); // the first still serves
    }
    // A socket file left behind by a listener that died.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    // bind makes the socket file and fails if the name exists. The folder is still there from the
    // first listener.
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Closing a bound socket does not remove its file, so the name stays with nobody listening
    // behind it.
    close(stale);
    auto third = makeListener();
    std::string error;
    ASSERT_TRUE(third->start(&error)) << error;
    EXPECT_EQ(handOver("http://example.org/again\n"), "OK");
    // Clears the path, so that a plain file can be made under the same name.
    third->stop();

    // A plain file in the way is never removed.
    {
        std::ofstream(path_) << "mine";
    }
    auto fourth = makeListener();
    EXPECT_FALSE(fourth->start());
    EXPECT_TRUE(fs::is_regular_file(path_));
}

TEST_F(HandOverListenerTest, RefusesAFolderOthersCanEnter)
{
    // Mode 0711: others can pass through the folder above the socket's own folder, which is enough
    // for a refusal.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    auto listener = makeListener();
    std::string error;
    EXPECT_FALSE(listener->start(&error));
    EXPECT_NE(error.find("only this user"), std::string::npos) << error;

    fs::permissions(folder_, fs::perms::owner_all);
    fs::create_directories(path_.parent_path());
    // Now the outer folder is private again, but the socket's own folder has mode 0705. The
    // listener refuses an existing folder that is too open. The same object may be started again
    // after a failed start.
    fs::permissions(
        path_.parent_path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    EXPECT_FALSE(listener->start(&error));
}

// The queue between the listener's thread and the owner's.
TEST(HandOverQueueTest, EachAddressIsAnsweredWithItsOwnOutcomeInTheOrderTheyCame)
{
    HandOverQueue queue;
    // put() returns a ticket that ties an address to its outcome. Zero is kept for a refused
    // address, so a real ticket must differ from it.
    const uint64_t first = queue.put("http://example.org/1");
    const uint64_t second = queue.put("http://example.org/2");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // The waits run on threads of their own and may begin before or after finish(); the results
    // must be the same either way. The five seconds only bound a failure.
    std::future<bool> firstAnswer = std::async(std::launch::async, [&] { return queue.wait(first, 5s); });
    std::future<bool> secondAnswer = std::async(std::launch::async, [&] { return queue.wait(second, 5s); });
    const std::optional<HandOverQueue::Pending> a = queue.take();
    const std::optional<HandOverQueue::Pending> b = queue.take();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->address, "http://example.org/1");
    EXPECT_EQ(b->address, "http://example.org/2");
    EXPECT_FALSE(queue.take());
    // Finished in reverse order and with different outcomes, so answers given out by order instead
    // of by ticket would be swapped and caught.
    queue.finish(b->ticket, false);
    queue.finish(a->ticket, true);
    EXPECT_TRUE(firstAnswer.get());
    EXPECT_FALSE(secondAnswer.get());
}

TEST(HandOverQueueTest, AnAddressNotTakenInTimeIsWithdrawnAndAClosedQueueStoresNothing)
{
    HandOverQueue queue;
    const uint64_t late = queue.put("http://example.org/late");
    // Nobody takes the address, so the wait runs out after 20 ms and reports it as not stored.
    EXPECT_FALSE(queue.wait(late, 20ms));
    // Withdrawn: the owner never stores what its peer was told is lost.
    EXPECT_FALSE(queue.take());

    const uint64_t taken = queue.put("http://example.org/taken");
    // Once taken, the address is with the owner and is no longer withdrawn by closing; its outcome
    // is still open.
    ASSERT_TRUE(queue.take());
    std::future<bool> answer = std::async(std::launch::async, [&] { return queue.wait(taken, 5s); });
    // Closing answers a taken but unfinished address with false, long before the five seconds are
    // over. From then on put() hands out 0.
    queue.close();
    EXPECT_FALSE(answer.get());
    EXPECT_EQ(queue.put("http://example.org/after"), 0u);
}

} // namespace
} // namespace quarn
