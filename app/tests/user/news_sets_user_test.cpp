// The News page as a user drives it against the private INN server: multipart sets opened with a
// double click and "Download all articles?", marked parts combined and decoded (also in an order
// the user drags them into), the Download Articles button's drop-down, a set that lacks a part,
// and a server that goes away in the middle of a download. The posts are made with uuencode and
// mpack and posted over NNTP; what the program kept is read from its files after it ended.
#include "app/tests/user/user_session.h"
#include "catalogue/download_dirs.h"

#include "news/news_config.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_tab.h"
#include "resources/resource_ids.h"
#include "web/tests/test_peers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn::user {
namespace {

namespace nt = quarn::newstest;

// The session's name in the News page's tree.
const QString kSessionName = QStringLiteral("Test server");

// A BMP picture of noise, so that its uuencoded or MIME text takes several parts.
std::string noisePicture(const fs::path& path, int side, unsigned seed)
{
    writeBmp(path, side, side, seed);
    std::string bytes = nt::readFile(path);
    std::mt19937 random(seed);
    for (size_t i = 54; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(random() & 0xff);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return bytes;
}

// The uuencoded text of a file cut into parts of whole lines (uuencode makes it).
std::vector<std::string> uuencodedParts(const fs::path& file, const std::string& name, int parts)
{
    const fs::path out = file.string() + ".uu";
    EXPECT_EQ(nt::run("uuencode " + nt::shellQuote(file.string()) + " " + name + " > "
                  + nt::shellQuote(out.string())),
        0);
    const auto lines = nt::splitLines(nt::readFile(out));
    std::vector<std::string> pieces(static_cast<size_t>(parts));
    const size_t each = (lines.size() + static_cast<size_t>(parts) - 1) / static_cast<size_t>(parts);
    for (size_t i = 0; i < lines.size(); ++i)
        pieces[i / each] += lines[i] + "\n";
    return pieces;
}

// The regular files below a folder whose names start with the stem, with their bytes.
std::map<std::string, std::string> filesNamed(const fs::path& folder, const std::string& stem)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().filename().string().rfind(stem, 0) == 0)
            files[it->path().filename().string()] = nt::readFile(it->path());
    return files;
}

int cataloguedNamed(const VolumeContents& volume, const std::string& stem)
{
    int count = 0;
    for (const auto& file : volume.files)
        if (file.name.rfind(stem, 0) == 0)
            ++count;
    return count;
}

// A private INN of the test's own, which the test may kill in the middle of its work.
class OwnInn {
public:
    explicit OwnInn(const nt::InnPeer& peer, const std::vector<std::string>& groups)
    {
        char pattern[] = "/tmp/quarn-user-inn-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder_ = pattern;
        port_ = freePort();
        std::string command = std::string(QUARN_SOURCE_DIR) + "/scripts/inn-start.sh '" + folder_.string()
            + "' " + std::to_string(port_) + " " + peer.user + " " + peer.password;
        for (const std::string& group : groups)
            command += " " + group;
        started_ = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    ~OwnInn()
    {
        kill();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    OwnInn(const OwnInn&) = delete;
    OwnInn& operator=(const OwnInn&) = delete;

    bool started() const { return started_; }
    int port() const { return port_; }
    // The readers the server runs now (one per connection).
    std::vector<pid_t> readers() const
    {
        std::vector<pid_t> pids;
        std::ifstream job(folder_ / "run" / "innd.job");
        pid_t server = 0;
        if (!(job >> server) || server <= 0)
            return pids;
        std::ifstream children(
            "/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/children");
        for (pid_t pid = 0; children >> pid;)
            pids.push_back(pid);
        return pids;
    }
    // Slows the readers down to a crawl, as a far server on a thin line is: they run a few
    // milliseconds (running) in every fifty (paused + running), until kill().
    void crawl(std::chrono::milliseconds paused = std::chrono::milliseconds(45),
        std::chrono::milliseconds running = std::chrono::milliseconds(5))
    {
        crawling_.store(true);
        crawler_ = std::thread([this, paused, running] {
            while (!killed_.load() && crawling_.load()) {
                for (pid_t pid : readers())
                    ::kill(pid, SIGSTOP);
                std::this_thread::sleep_for(paused);
                for (pid_t pid : readers())
                    ::kill(pid, SIGCONT);
                std::this_thread::sleep_for(running);
            }
        });
    }
    // The server and its readers are killed at once: the server first, so that no new
    // connection is taken while its readers go.
    void kill()
    {
        killed_.store(true);
        if (crawler_.joinable())
            crawler_.join();
        const std::vector<pid_t> gone = readers();
        std::ifstream job(folder_ / "run" / "innd.job");
        pid_t server = 0;
        if (job >> server && server > 0)
            ::kill(server, SIGKILL);
        for (pid_t pid : gone)
            ::kill(pid, SIGKILL);
        stop();
    }
    // The server and its readers go at once.
    void stop() const
    {
        if (!folder_.empty())
            (void)std::system(
                (std::string(QUARN_SOURCE_DIR) + "/scripts/inn-stop.sh '" + folder_.string() + "'").c_str());
    }

private:
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    fs::path folder_;
    int port_ = 0;
    bool started_ = false;
    std::atomic<bool> killed_ { false };
    std::atomic<bool> crawling_ { false };
    std::thread crawler_;
};

// A thin line between the program and its news server, as to a far server: what the server
// sends reaches the program at a set pace (bytes every 10 ms), or not at all while held; what
// the program sends goes at once. A peer of the test's own on 127.0.0.1 carries each connection
// the program opens to it on to the server, one at a time, until it is destroyed.
class ThinLine {
public:
    ThinLine(int serverPort, size_t bytesPerTick)
        : peer_([this, serverPort, bytesPerTick](int program, const std::atomic<bool>& stop) {
            carry(program, serverPort, bytesPerTick, stop);
        })
    { }

    // The port the program is to call.
    int port() const { return peer_.port(); }
    // Nothing more reaches the program until release().
    void hold() { held_.store(true); }
    // What the server sends reaches the program at full speed from now on.
    void release()
    {
        fast_.store(true);
        held_.store(false);
    }

private:
    void carry(int program, int serverPort, size_t pace, const std::atomic<bool>& stop)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(serverPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::vector<char> buffer(1 << 20);
            while (!stop.load() && pass(program, server, buffer.data(), buffer.size())
                && (held_.load()
                    || pass(server, program, buffer.data(), fast_.load() ? buffer.size() : pace)))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (server >= 0)
            ::close(server);
    }
    // Moves what has come from one side (at most most bytes) to the other; false once either
    // side has closed.
    static bool pass(int from, int to, char* buffer, size_t most)
    {
        const ssize_t got = ::recv(from, buffer, most, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n = ::send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    std::atomic<bool> held_ { false };
    std::atomic<bool> fast_ { false };
    testpeers::FakePeer peer_; // last: its thread has ended before the flags go
};

class NewsSetsUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer_ = nt::innPeer();
        if (peer_.port <= 0)
            GTEST_SKIP() << "QUARN_INN_PEER is not set";
        poster_ = std::make_unique<nt::RawNntp>(peer_.port);
        ASSERT_TRUE(poster_->login(peer_));
        tool_ = user_.outputFolder() / "posts";
        fs::create_directories(tool_);
        tag_ = std::to_string(getpid());
    }

    // The session the user set up before, subscribed to the group, as the program keeps it.
    // headers: the most headers one download takes (0: all of them).
    void writeSession(const std::string& group, int port = 0, int headers = -1)
    {
        NewsConfig config;
        ASSERT_TRUE(config.setStandardFolders(user_.dataFolder().c_str()));
        if (headers >= 0)
            config.setHeadersPerDownload(headers);
        NNTPSession* session = config.addSession(
            kSessionName.toStdString().c_str(), "127.0.0.1", port > 0 ? port : peer_.port, true);
        ASSERT_NE(session, nullptr);
        session->setLoginRequired(true);
        session->setUserName(peer_.user.c_str());
        session->setPassword(peer_.password.c_str());
        config.setDefaultSession(session);
        session->addGroup(session->subscribedList(), std::make_unique<NNTPGroup>(session, group.c_str()));
        ASSERT_TRUE(session->saveGroupList(session->subscribedList(), false, false));
        ASSERT_TRUE(config.save());
    }

    void startProgram()
    {
        user_.markSetUp();
        ASSERT_TRUE(user_.start());
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    }

    void exitProgram()
    {
        ASSERT_TRUE(user_.chooseMenu(
            { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
        EXPECT_EQ(user_.waitForExit(30s), 0);
    }

    // The News page, then the group in its tree, until the news list shows the subjects.
    void openGroup(const std::string& group, const std::vector<std::string>& subjects)
    {
        clickGroup(group);
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                return std::all_of(subjects.begin(), subjects.end(),
                    [&](const std::string& subject) { return row(s, subject) != nullptr; });
            },
            "the group's rows", 60s));
    }

    // The News page, then a click on the group in its tree.
    void clickGroup(const std::string& group)
    {
        const std::optional<Element> tab = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("tab") && e.text.trimmed() == QLatin1String("News");
            },
            "the News tab");
        ASSERT_TRUE(tab);
        user_.click(*tab);
        const std::optional<Element> item = user_.waitFor(
            [&](const Element& e) {
                // The tree's item reads "<group> (<unread>)".
                return e.kind == QLatin1String("item")
                    && e.text.startsWith(QString::fromStdString(group + " ("));
            },
            "the group " + group + " in the News page's tree");
        ASSERT_TRUE(item);
        user_.click(*item);
    }

    // A row of the news list, by its subject.
    static const Element* row(const Screen& screen, const std::string& subject)
    {
        return screen.find([&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QString::fromStdString(subject)
                && !e.columns.isEmpty();
        });
    }

    std::optional<Element> waitForRow(const std::string& subject)
    {
        return user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == QString::fromStdString(subject)
                    && !e.columns.isEmpty();
            },
            "the row " + subject);
    }

    // The News page's status line shows the text.
    bool waitForStatus(const QString& text, std::chrono::milliseconds timeout = 60s)
    {
        return user_
            .waitUntil(
                [&](const Screen& s) {
                    return s.find([&](const Element& e) {
                        return e.is(QStringLiteral("QLabel")) && e.text == text;
                    }) != nullptr;
                },
                "the status " + text.toStdString(), timeout)
            .has_value();
    }

    // A command of the news list's pop-up menu, opened on the row.
    bool listCommand(const std::string& subject, int command)
    {
        const std::optional<Element> at = waitForRow(subject);
        if (!at)
            return false;
        user_.rightClick(*at);
        const std::optional<Element> entry = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("action") && e.data == command && e.enabled;
            },
            "the menu entry " + std::to_string(command));
        if (!entry)
            return false;
        user_.click(*entry);
        return true;
    }

    fs::path downloads() const { return user_.dataFolder() / DownloadDirs::kRootFolderName; }

    nt::InnPeer peer_;
    std::unique_ptr<nt::RawNntp> poster_;
    UserSession user_;
    fs::path tool_;
    std::string tag_;
};

// A double click on a part of a complete set, answered Yes, fetches, joins and decodes the whole
// set: for a MIME message/partial set and, after a restart, for a uuencoded one.
TEST_F(NewsSetsUser, YesToACompleteSetFetchesJoinsAndDecodesTheWholeSetEveryTime)
{
    const std::string group = "quarn.user.sets";
    const std::string mimeName = "Beacon" + tag_;
    const std::string mimeBytes = noisePicture(tool_ / (mimeName + ".bmp"), 60, 3);
    ASSERT_EQ(nt::run("cd " + nt::shellQuote(tool_.string()) + " && mpack -s " + mimeName
                  + " -m 4000 -o part " + mimeName + ".bmp"),
        0);
    int mimeParts = 0;
    for (int i = 1; fs::exists(tool_ / ("part.0" + std::to_string(i))); ++i, ++mimeParts)
        ASSERT_TRUE(poster_->postMessage(group, nt::readFile(tool_ / ("part.0" + std::to_string(i)))));
    ASSERT_GE(mimeParts, 3);
    const std::string uuName = "Harbour" + tag_ + ".bmp";
    const std::string uuBytes = noisePicture(tool_ / uuName, 60, 4);
    const auto uuParts = uuencodedParts(tool_ / uuName, uuName, 3);
    for (int part : { 2, 3, 1 })
        ASSERT_TRUE(poster_->post(group, uuName + " (" + std::to_string(part) + "/3)", uuParts[part - 1]));
    writeSession(group);

    char first[32];
    std::snprintf(first, sizeof first, " (01/%02d)", mimeParts); // mpack numbers with two digits
    const std::string mimeFirst = mimeName + first;
    startProgram();
    openGroup(group, { mimeFirst, uuName + " (1/3)" });
    const std::optional<Element> mimeRow = waitForRow(mimeFirst);
    ASSERT_TRUE(mimeRow);
    user_.doubleClick(*mimeRow);
    ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), mimeName).empty(); },
        "the MIME set's picture", 60s));
    exitProgram();

    startProgram();
    openGroup(group, { uuName + " (1/3)" });
    const std::optional<Element> uuRow = waitForRow(uuName + " (1/3)");
    ASSERT_TRUE(uuRow);
    user_.doubleClick(*uuRow);
    ASSERT_TRUE(user_.answer(QStringLiteral("Download all articles?"), QStringLiteral("Yes")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Harbour" + tag_).empty(); },
            "the uuencoded set's picture", 60s));
    exitProgram();

    const auto mimeFiles = filesNamed(downloads(), mimeName);
    ASSERT_EQ(mimeFiles.size(), 1u);
    EXPECT_EQ(mimeFiles.begin()->second, mimeBytes) << "the MIME set is not whole";
    const auto uuFiles = filesNamed(downloads(), "Harbour" + tag_);
    ASSERT_EQ(uuFiles.size(), 1u);
    EXPECT_EQ(uuFiles.begin()->second, uuBytes) << "the uuencoded set is not whole";
    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(cataloguedNamed(volume, mimeName), 1);
    EXPECT_EQ(cataloguedNamed(volume, "Harbour" + tag_), 1);
}

// "Combine and Decode Marked" on the three marked parts of a set makes one file and one entry.
TEST_F(NewsSetsUser, CombineAndDecodeMarkedMakesOneFileAndOneEntry)
{
    const std::string group = "quarn.user.combine";
    const std::string name = "Spring" + tag_ + ".bmp";
    const std::string bytes = noisePicture(tool_ / name, 60, 5);
    const auto parts = uuencodedParts(tool_ / name, name, 3);
    for (int part : { 1, 2, 3 })
        ASSERT_TRUE(poster_->post(group, name + " (" + std::to_string(part) + "/3)", parts[part - 1]));
    writeSession(group);

    startProgram();
    openGroup(group, { name + " (1/3)", name + " (2/3)", name + " (3/3)" });
    // The user ticks each part's mark box.
    for (int part : { 1, 2, 3 }) {
        const std::string subject = name + " (" + std::to_string(part) + "/3)";
        const std::optional<Element> at = waitForRow(subject);
        ASSERT_TRUE(at);
        user_.click(QPoint(at->rect.left() + 8, at->rect.center().y()));
        ASSERT_TRUE(user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == QString::fromStdString(subject)
                    && e.checked == 2;
            },
            subject + " marked"));
    }
    ASSERT_TRUE(listCommand(name + " (1/3)", NewsInterface::kCmdCombineMarked));
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("Combine and Decode")));
    ASSERT_TRUE(user_.clickButton(QStringLiteral("Combine and Decode"), QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Spring" + tag_).empty(); },
            "the set's picture", 60s));
    // Time for a second decode to show, were there one.
    ASSERT_TRUE(waitForStatus(QStringLiteral("Article scanned.")));
    std::this_thread::sleep_for(2s);
    exitProgram();

    const auto files = filesNamed(downloads(), "Spring" + tag_);
    EXPECT_EQ(files.size(), 1u) << "decoded more than once";
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.begin()->second, bytes);
    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(cataloguedNamed(volume, "Spring" + tag_), 1);
}

// A set that lacks a part: after the warning and Yes, the page says which part the set lacks, not
// that the download completed, and no file is made from the cut-off part.
TEST_F(NewsSetsUser, ASetThatLacksAPartSaysSoInsteadOfCompleted)
{
    const std::string group = "quarn.user.missing";
    const std::string name = "Gap" + tag_ + ".bmp";
    noisePicture(tool_ / name, 60, 6);
    const auto parts = uuencodedParts(tool_ / name, name, 3);
    for (int part : { 1, 3 })
        ASSERT_TRUE(poster_->post(group, name + " (" + std::to_string(part) + "/3)", parts[part - 1]));
    writeSession(group);

    startProgram();
    openGroup(group, { name + " (1/3)", name + " (3/3)" });
    const std::optional<Element> first = waitForRow(name + " (1/3)");
    ASSERT_TRUE(first);
    user_.doubleClick(*first);
    ASSERT_TRUE(user_.answer(QStringLiteral("not all parts are currently available"), QStringLiteral("Yes")));
    const std::optional<Screen> told = user_.waitUntil(
        [&](const Screen& s) {
            return s.find([](const Element& e) {
                return e.is(QStringLiteral("QLabel"))
                    && e.text.contains(QStringLiteral("Part 2 of 3 is missing"));
            }) != nullptr;
        },
        "the page to say that part 2 is missing", 60s);
    EXPECT_TRUE(told);
    user_.settle();
    const Screen after = user_.look();
    EXPECT_EQ(after.find([](const Element& e) {
        return e.is(QStringLiteral("QLabel")) && e.text == QLatin1String("Download completed.");
    }),
        nullptr)
        << "the page says the download completed";
    exitProgram();
    EXPECT_TRUE(filesNamed(downloads(), "Gap" + tag_).empty()) << "a file was made from a cut-off part";
}

// The news server goes away in the middle of a download: the page says so in a message box,
// comes back to rest, and the article that came in shows as come in.
TEST_F(NewsSetsUser, AServerThatGoesAwayMidDownloadIsToldAndThePageComesBackToRest)
{
    const std::string group = "quarn.user.killed";
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    nt::RawNntp poster(server.port());
    ASSERT_TRUE(poster.login(peer_));
    std::vector<std::string> subjects;
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "Wide" + tag_ + "_" + std::to_string(i) + ".bmp";
        noisePicture(tool_ / name, i == 1 ? 40 : 1100, static_cast<unsigned>(10 + i));
        ASSERT_TRUE(poster.post(group, name, uuencodedParts(tool_ / name, name, 1)[0]));
        subjects.push_back(name);
    }
    writeSession(group, server.port());

    startProgram();
    openGroup(group, subjects);
    server.crawl();
    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdDownloadAll));
    // The small first article comes in; the server goes while the big ones come.
    ASSERT_TRUE(user_.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QString::fromStdString(subjects[0])
                && e.columns.contains(QStringLiteral("Attachment"));
        },
        "the first article to come in", 60s));
    server.kill();
    const std::optional<QString> told
        = user_.answer(QStringLiteral("Connection to the NNTP server failed"), QStringLiteral("OK"), 60s);
    EXPECT_TRUE(told) << "the lost server was not told in a message box";
    const std::optional<Screen> rest = user_.waitUntil(
        [&](const Screen& s) {
            const Element* stop = s.command(NewsTab::kToolStop);
            const Element* first = row(s, subjects[0]);
            return stop != nullptr && !stop->enabled && first != nullptr && first->checked == 0
                && s.find([](const Element& e) {
                       return e.is(QStringLiteral("QLabel"))
                           && e.text == QLatin1String("Starting download...");
                   })
                == nullptr;
        },
        "the page at rest, Stop grey and the article that came in unmarked", 30s);
    EXPECT_TRUE(rest);
    exitProgram();
}

// A large group opening on a slow server: while its headers arrive, the news list already shows
// the rows that came and the progress bar stands part-way; once the server goes on, every row
// comes and the page says how many headers came.
TEST_F(NewsSetsUser, RowsAndTheProgressBarAdvanceWhileAGroupsHeadersArrive)
{
    const std::string group = "quarn.user.big";
    constexpr int kPosts = 3000;
    OwnInn server(peer_, { group });
    ASSERT_TRUE(server.started());
    const std::string stem = "Heading" + tag_ + "_";
    {
        // Each post answers a long thread, so that the group's overview is large (about 15 MB)
        // and the server takes a while to send it.
        std::string references = "References:";
        for (int i = 0; i < 200; ++i)
            references += " <thread" + std::to_string(i) + "." + tag_ + "@quarn-test.invalid>\r\n";
        nt::RawNntp poster(server.port());
        ASSERT_TRUE(poster.login(peer_));
        for (int i = 1; i <= kPosts; ++i)
            ASSERT_TRUE(poster.post(group, stem + std::to_string(i), "line\n", references));
    }
    // A far server on a thin line: its overview comes at 2 MB a second.
    ThinLine line(server.port(), 20 * 1024);
    writeSession(group, line.port(), 0); // the user asked for every header of a group

    startProgram();
    clickGroup(group);
    // The rows of the news list in view (the list holds more than it shows).
    const auto rowsShown = [&](const Screen& s) {
        return static_cast<int>(s.all([&](const Element& e) {
                                     return e.kind == QLatin1String("item") && !e.columns.isEmpty()
                                         && e.text.startsWith(QString::fromStdString(stem));
                                 }).size());
    };
    // The News page's progress bar while it counts the group's headers.
    const auto headerBar = [&](const Screen& s) {
        return s.find([](const Element& e) {
            return e.is(QStringLiteral("QProgressBar")) && e.visible.width() > 0 && e.maximum >= kPosts - 1;
        });
    };
    const std::optional<Screen> first = user_.waitUntil(
        [&](const Screen& s) {
            const Element* bar = headerBar(s);
            return bar != nullptr && bar->value > bar->minimum && bar->value < bar->maximum;
        },
        "the progress bar part-way while the headers arrive", 120s);
    EXPECT_TRUE(first) << "the progress bar did not move before the last header came";
    // The line stands still: what the page shows now is the part that came.
    line.hold();
    user_.settle();
    const Screen partWay = user_.look();
    const Element* bar = headerBar(partWay);
    std::string bars;
    for (const Element* e :
        partWay.all([](const Element& e) { return e.is(QStringLiteral("QProgressBar")); }))
        bars += " " + std::to_string(e->value) + " of " + std::to_string(e->minimum) + ".."
            + std::to_string(e->maximum) + ";";
    ASSERT_NE(bar, nullptr) << "no progress bar counts the headers part-way; the bars:" << bars;
    EXPECT_GT(bar->value, bar->minimum) << "the progress bar did not move while the headers came";
    EXPECT_LT(bar->value, bar->maximum) << "the progress bar stands at its end part-way";
    EXPECT_GT(rowsShown(partWay), 0) << "no rows show while the headers arrive";
    EXPECT_EQ(partWay.find([](const Element& e) {
        return e.is(QStringLiteral("QLabel"))
            && e.text.endsWith(QStringLiteral("article headers downloaded."));
    }),
        nullptr)
        << "the page says the headers came while it waits for the rest";

    line.release();
    EXPECT_TRUE(
        waitForStatus(QString::number(kPosts) + QStringLiteral(" article headers downloaded."), 120s));
    EXPECT_TRUE(user_.waitUntil([&](const Screen& s) { return rowsShown(s) > 0; }, "the group's rows"));
    exitProgram();
}

// The news server named in the first start's setup wizard is a session of the News page at once.
TEST_F(NewsSetsUser, TheServerNamedInTheSetupWizardIsASessionAtOnce)
{
    const QString wizard = QStringLiteral("Quarn Setup Wizard");
    const auto messageBox = [](const Screen& s) {
        return s.find([](const Element& e) {
            return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
        });
    };
    const auto onPage = [&](const Screen& s, const QString& heading) {
        const Element* window = s.window(wizard);
        return window != nullptr && messageBox(s) == nullptr
            && s.widget(QStringLiteral("QLabel"), heading, window) != nullptr;
    };
    // Next, every message on the way answered with Yes or OK, until the page shows.
    const auto next = [&](const QString& heading) {
        ASSERT_TRUE(user_.clickButton(wizard, QStringLiteral("Next >")));
        for (int round = 0; round < 10; ++round) {
            const std::optional<Screen> screen = user_.waitUntil(
                [&](const Screen& s) { return messageBox(s) != nullptr || onPage(s, heading); },
                "a message or the page " + heading.toStdString());
            ASSERT_TRUE(screen);
            const Element* box = messageBox(*screen);
            if (box == nullptr)
                return;
            const Element* yes = screen->button(QStringLiteral("Yes"), box);
            const Element* ok = screen->button(QStringLiteral("OK"), box);
            ASSERT_TRUE(yes != nullptr || ok != nullptr);
            user_.click(yes != nullptr ? *yes : *ok);
            user_.settle();
        }
    };
    const auto typeInto = [&](const QString& shown, const QString& text) {
        const std::optional<Element> edit = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
                    && e.text == shown;
            },
            "the field showing " + shown.toStdString());
        ASSERT_TRUE(edit);
        user_.click(*edit);
        user_.press(QStringLiteral("ctrl+a"));
        user_.type(text);
        ASSERT_TRUE(user_.waitFor([&](const Element& e) { return e.id == edit->id && e.text == text; },
            "the typed " + text.toStdString()));
    };

    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(wizard, 60s));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("Welcome to the Quarn Setup Wizard")); },
        "the welcome page"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("Volume Settings")); }, "the volume page"));
    next(QStringLiteral("Security Settings"));
    next(QStringLiteral("News Settings"));
    const QString session = QStringLiteral("Wizard server ") + QString::fromStdString(tag_);
    typeInto(QStringLiteral("My News Server"), session);
    const std::optional<Screen> newsPage = user_.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("News Settings")); }, "the news page");
    ASSERT_TRUE(newsPage);
    const Element* window = newsPage->window(wizard);
    const std::vector<const Element*> edits = newsPage->all([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
            && e.window == window->id && e.enabled && e.visible.width() > 0;
    });
    ASSERT_EQ(edits.size(), 3u);
    typeInto(edits[1]->text, QStringLiteral("127.0.0.1"));
    typeInto(edits[2]->text, QString::number(peer_.port));
    next(QStringLiteral("Web Settings"));
    next(QStringLiteral("Congratulations!"));
    const std::optional<Element> save = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QCheckBox"))
                && e.text == QLatin1String("To save your settings and continue, click here!");
        },
        "the box that saves the settings");
    ASSERT_TRUE(save);
    user_.click(QPoint(save->rect.left() + 8, save->rect.center().y()));
    ASSERT_TRUE(user_.clickButton(wizard, QStringLiteral("Finish")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen& s) { return s.window(wizard) == nullptr; }, "the wizard to close"));

    const std::optional<Element> tab = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text.trimmed() == QLatin1String("News");
        },
        "the News tab");
    ASSERT_TRUE(tab);
    user_.click(*tab);
    EXPECT_TRUE(
        user_.waitFor([&](const Element& e) { return e.kind == QLatin1String("item") && e.text == session; },
            "the wizard's server in the News page's tree"));
    exitProgram();
}

// The news password reaches the server and is kept only in a file of its own that only the user
// may read, never in the news configuration nor in the trace.
TEST_F(NewsSetsUser, TheNewsPasswordIsKeptInAnOwnerOnlyFileOfItsOwn)
{
    const std::string group = "quarn.user.login";
    const std::string subject = "Login" + tag_;
    ASSERT_TRUE(poster_->post(group, subject, "hello\n"));
    writeSession(group);

    startProgram();
    openGroup(group, { subject }); // the server lets the reader in with the password
    exitProgram();

    const fs::path news = user_.dataFolder() / "news";
    EXPECT_EQ(nt::readFile(news / "Config.dat").find(peer_.password), std::string::npos)
        << "the password is in the news configuration";
    EXPECT_NE(nt::readFile(news / "Passwords.dat").find(peer_.password), std::string::npos);
    struct stat st { };
    ASSERT_EQ(stat((news / "Passwords.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(user_.trace().find(peer_.password), std::string::npos) << "the password is in the trace";
}

// The Download Articles button's drop-down: "Download Selected" fetches and decodes the marked
// article only, "Download All" every article listed.
TEST_F(NewsSetsUser, TheDownloadButtonsDropDownFetchesTheMarkedArticlesOrAll)
{
    const std::string group = "quarn.user.toolbar";
    const std::string left = "Left" + tag_ + ".bmp";
    const std::string right = "Right" + tag_ + ".bmp";
    const std::string leftBytes = noisePicture(tool_ / left, 20, 7);
    const std::string rightBytes = noisePicture(tool_ / right, 20, 8);
    ASSERT_TRUE(poster_->post(group, left, uuencodedParts(tool_ / left, left, 1)[0]));
    ASSERT_TRUE(poster_->post(group, right, uuencodedParts(tool_ / right, right, 1)[0]));
    writeSession(group);
    startProgram();
    openGroup(group, { left, right });

    const auto dropDown = [&](int entry) {
        const std::optional<Element> button = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("widget") && e.data == res::kButtonDownloadArticles
                    && e.enabled && !e.arrow.isEmpty();
            },
            "the drop-down arrow of Download Articles");
        if (!button)
            return false;
        user_.click(button->arrow.center());
        const std::optional<Element> item = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("action") && e.data == entry && e.enabled;
            },
            "the drop-down entry " + std::to_string(entry));
        if (!item)
            return false;
        user_.click(*item);
        return true;
    };
    // The left picture marked, then "Download Selected".
    const std::optional<Element> at = waitForRow(left);
    ASSERT_TRUE(at);
    user_.click(QPoint(at->rect.left() + 8, at->rect.center().y()));
    ASSERT_TRUE(user_.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QString::fromStdString(left)
                && e.checked == 2;
        },
        left + " marked"));
    ASSERT_TRUE(dropDown(res::kNewsDownloadSelected));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Left" + tag_).empty(); },
            "the marked picture decoded", 60s));
    ASSERT_TRUE(waitForStatus(QStringLiteral("Download completed.")));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(filesNamed(downloads(), "Right" + tag_).empty()) << "an article not marked was fetched";

    ASSERT_TRUE(dropDown(res::kNewsDownloadAll));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Right" + tag_).empty(); },
            "every article decoded", 60s));
    exitProgram();
    EXPECT_EQ(
        filesNamed(downloads(), "Left" + tag_), (std::map<std::string, std::string> { { left, leftBytes } }));
    EXPECT_EQ(filesNamed(downloads(), "Right" + tag_),
        (std::map<std::string, std::string> { { right, rightBytes } }));
}

// "Combine and Decode" asks for the parts in their order by dragging: parts whose subjects put
// them out of order, dragged into the right one, decode into the file that was posted.
TEST_F(NewsSetsUser, CombineAndDecodeTakesThePartsInTheOrderTheyWereDraggedInto)
{
    const std::string group = "quarn.user.order";
    const std::string name = "Autumn" + tag_ + ".bmp";
    const std::string bytes = noisePicture(tool_ / name, 60, 9);
    const auto parts = uuencodedParts(tool_ / name, name, 3);
    // The subjects put the first part last, whichever way the list is ordered.
    const std::string subjects[]
        = { "Autumn" + tag_ + " part z", "Autumn" + tag_ + " part x", "Autumn" + tag_ + " part y" };
    for (int part : { 2, 3, 1 })
        ASSERT_TRUE(poster_->post(group, subjects[part - 1], parts[static_cast<size_t>(part - 1)]));
    writeSession(group);
    startProgram();
    openGroup(group, { subjects[0], subjects[1], subjects[2] });
    for (const std::string& subject : subjects) {
        const std::optional<Element> at = waitForRow(subject);
        ASSERT_TRUE(at);
        user_.click(QPoint(at->rect.left() + 8, at->rect.center().y()));
        ASSERT_TRUE(user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == QString::fromStdString(subject)
                    && e.checked == 2;
            },
            subject + " marked"));
    }
    ASSERT_TRUE(listCommand(subjects[0], NewsInterface::kCmdCombineMarked));
    const QString dialog = QStringLiteral("Combine and Decode");
    ASSERT_TRUE(user_.waitForWindow(dialog));
    ASSERT_TRUE(user_.waitFor(
        [](const Element& e) {
            return e.is(QStringLiteral("QLabel"))
                && e.text == QLatin1String("Please drag these messages into the correct order for decoding.");
        },
        "the dialog's request to drag"));
    // The dialog's lines, top to bottom.
    const auto lines = [&] {
        std::vector<Element> shown;
        const Screen s = user_.look();
        const Element* w = s.window(dialog);
        if (w != nullptr)
            for (const Element* e :
                s.all([&](const Element& e) { return e.kind == QLatin1String("item") && e.window == w->id; }))
                shown.push_back(*e);
        std::sort(shown.begin(), shown.end(),
            [](const Element& a, const Element& b) { return a.rect.y() < b.rect.y(); });
        return shown;
    };
    std::vector<Element> shown = lines();
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_FALSE(shown[0].text.endsWith(QStringLiteral("part z"))) << "the first part is on top already";
    // The first part dragged to the top.
    const auto first = std::find_if(shown.begin(), shown.end(),
        [](const Element& e) { return e.text.endsWith(QStringLiteral("part z")); });
    ASSERT_NE(first, shown.end());
    user_.drag(
        first->centre(), QPoint(shown[0].centre().x(), shown[0].rect.top() + shown[0].rect.height() / 4));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) {
            const std::vector<Element> now = lines();
            return now.size() == 3 && now[0].text.endsWith(QStringLiteral("part z"))
                && now[1].text.endsWith(QStringLiteral("part x"))
                && now[2].text.endsWith(QStringLiteral("part y"));
        },
        "the parts in the order z, x, y"));
    ASSERT_TRUE(user_.clickButton(dialog, QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen&) { return !filesNamed(downloads(), "Autumn" + tag_).empty(); },
            "the combined picture", 60s));
    exitProgram();
    EXPECT_EQ(
        filesNamed(downloads(), "Autumn" + tag_), (std::map<std::string, std::string> { { name, bytes } }));
}

} // namespace
} // namespace quarn::user
