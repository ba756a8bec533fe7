// Speed of the news engine against a real INN on 127.0.0.1, each beside a bare NNTP client (a
// plain socket conversation written here) doing the same work against the same server in the
// same iteration. The counter "ratio" is ours over the bare client's time; the goal is at most 2.
//   Group: opening a group of 8 headers (connect, log in, select it and read its overview), as
//          the news page's worker does it, until the header list has ended.
//   Set:   a uuencoded post of three articles of about 480 KB fetched, joined, decoded and the
//          file catalogued in a volume, as "Yes" to a complete set does it (the group open),
//          beside fetching the three articles and uudecoding them by hand (the connection open
//          and the group selected).
//
// The benchmark starts a private INN of its own (scripts/inn-start.sh) on a free port with the
// two groups, posts the articles once, and stops the server at exit.
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/events/subject.h"
#include "core/threads/sync_event.h"
#include "news/config_access/news_config.h"
#include "news/nntp_article.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

// The start script receives this name and password, and both the engine's session and the bare
// client log in with them.
const char* const kUser = "quarnbench";
const char* const kPassword = "Bench-Only-Reader";
const char* const kGroupOfHeaders = "quarn.bench.group";
const char* const kGroupOfSet = "quarn.bench.set";
constexpr int kHeaders = 8;
const char* const kSetName = "benchset.bin";
constexpr int kSetParts = 3;
// Lines of 45 bytes: 7,740 a part make articles of about 480 KB.
constexpr int kLinesPerPart = 7740;
// 3 x 7,740 x 45 = 1,044,900 bytes. Being whole lines of 45, the set has no short line at the end
// of any part.
constexpr size_t kSetBytes = static_cast<size_t>(kSetParts) * kLinesPerPart * 45;

int freePort()
{
    // Binding to port 0 makes the kernel pick a free number, which getsockname reads back. The
    // socket is closed before returning so that INN can bind the number itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The bare client: one connection, commands and their replies read line by line.
class BareNntp {
public:
    explicit BareNntp(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // After a failed connect fd_ is -1 and ok_ stays false; the destructor then has nothing to
        // close.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // The order is that of the protocol: the server speaks first, then each command waits for
        // its reply. "20" accepts both 200 and 201, 381 asks for the password and 281 accepts it.
        // The first wrong reply ends the chain.
        ok_ = line().rfind("20", 0) == 0 && command("mode reader").rfind("20", 0) == 0
            && command(std::string("authinfo user ") + kUser).rfind("381", 0) == 0
            && command(std::string("authinfo pass ") + kPassword).rfind("281", 0) == 0;
    }
    ~BareNntp()
    {
        if (fd_ >= 0) {
            send("quit\r\n");
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    BareNntp(const BareNntp&) = delete;
    BareNntp& operator=(const BareNntp&) = delete;
    bool ok() const { return ok_; }

    std::string line()
    {
        for (;;) {
            // start_ marks how much of the buffer has been handed out. Moving it instead of
            // erasing after every line keeps a long reply from being shifted once per line; the
            // used part is dropped only when more must be received.
            const size_t nl = buffer_.find('\n', start_);
            if (nl != std::string::npos) {
                std::string out = buffer_.substr(start_, nl - start_);
                start_ = nl + 1;
                // Only the line feed ends the search, so the carriage return before it is taken
                // off here.
                if (!out.empty() && out.back() == '\r')
                    out.pop_back();
                return out;
            }
            buffer_.erase(0, start_);
            start_ = 0;
            char b[65536];
            // Without a connection no receive is tried and the empty string comes back, so the
            // reply checks of the callers fail.
            const ssize_t n = fd_ >= 0 ? ::recv(fd_, b, sizeof b, 0) : -1;
            if (n <= 0)
                return {};
            buffer_.append(b, static_cast<size_t>(n));
        }
    }
    void send(const std::string& text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    std::string command(const std::string& text)
    {
        send(text + "\r\n");
        return line();
    }
    // The lines of a multi-line reply up to its end, dot-stuffing undone; false when it broke.
    bool lines(std::vector<std::string>& out)
    {
        for (;;) {
            std::string l = line();
            if (l == ".")
                return true;
            if (l.empty() && fd_ < 0)
                return false;
            // A sender doubles a dot at the start of a line so that it cannot be taken for the end
            // mark: "..x" arrives and ".x" is kept.
            if (l.size() >= 2 && l[0] == '.' && l[1] == '.')
                l.erase(0, 1);
            out.push_back(std::move(l));
        }
    }
    bool post(const std::string& group, const std::string& subject, const std::string& body)
    {
        // The article may be sent only after the server has answered 340; its verdict, 240 when
        // accepted, comes after the closing dot.
        if (command("post").rfind("340", 0) != 0)
            return false;
        std::string text = "From: Quarn Bench <bench@quarn-test.invalid>\r\nNewsgroups: " + group
            + "\r\nSubject: " + subject + "\r\n\r\n";
        size_t at = 0;
        while (at < body.size()) {
            size_t nl = body.find('\n', at);
            if (nl == std::string::npos)
                nl = body.size();
            // The dot is doubled here, the counterpart of what lines() undoes on reading.
            if (body[at] == '.')
                text += '.';
            text.append(body, at, nl - at);
            text += "\r\n";
            // With a final line feed in the body this lands on body.size() and the loop ends, so
            // no extra blank line is added. A last line without one ends the loop as well.
            at = nl + 1;
        }
        text += ".\r\n";
        send(text);
        return line().rfind("240", 0) == 0;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::string buffer_;
    size_t start_ = 0;
};

// uuencode: lines of 45 bytes.
std::string uuLine(const unsigned char* p, size_t n)
{
    // Values 0 to 63 become printable characters by adding 32; 0 is written as a backquote instead
    // of a space, which could be lost at a line's end. A full line of 45 bytes thus starts with
    // 'M' (77).
    auto c = [](unsigned v) { return static_cast<char>(v == 0 ? '`' : v + 32); };
    std::string line(1, c(static_cast<unsigned>(n)));
    for (size_t i = 0; i < n; i += 3) {
        // Three bytes make four characters of six bits: "Cat" (67, 97, 116) gives 16, 54, 5, 52,
        // written "0V%T". Bytes missing from the last group count as 0, and the length at the
        // front tells the decoder to drop them.
        const unsigned a = p[i], b = i + 1 < n ? p[i + 1] : 0, d = i + 2 < n ? p[i + 2] : 0;
        line += c(a >> 2);
        line += c(((a << 4) | (b >> 4)) & 63);
        line += c(((b << 2) | (d >> 6)) & 63);
        line += c(d & 63);
    }
    return line;
}

// uudecode of the lines between "begin" and "end", by hand.
bool uudecode(const std::vector<std::string>& lines, std::string& out)
{
    bool inside = false;
    for (const std::string& l : lines) {
        if (!inside) {
            // Everything before the begin line is skipped, and the begin line itself is not
            // decoded.
            inside = l.rfind("begin ", 0) == 0;
            continue;
        }
        // Only this line makes the result true; running out of lines gives false, with the bytes
        // decoded so far left in out.
        if (l == "end")
            return true;
        if (l.empty())
            continue;
        // The mask makes a backquote (96 - 32 = 64) count as 0, just like a space. The closing "`"
        // line therefore decodes to no bytes.
        const size_t n = static_cast<size_t>((l[0] - 32) & 63);
        // A character beyond the end of the line counts as 0, so a line that lost trailing blanks
        // still decodes.
        auto v = [&](size_t i) { return i < l.size() ? static_cast<unsigned>((l[i] - 32) & 63) : 0u; };
        // i counts bytes and at counts characters, which starts at 1 behind the length. For 16,
        // 54, 5, 52 the casts keep the low eight bits and give 67, 97, 116 again.
        for (size_t i = 0, at = 1; i < n; i += 3, at += 4) {
            const unsigned a = v(at), b = v(at + 1), c = v(at + 2), d = v(at + 3);
            out += static_cast<char>((a << 2) | (b >> 4));
            if (i + 1 < n)
                out += static_cast<char>((b << 4) | (c >> 2));
            if (i + 2 < n)
                out += static_cast<char>((c << 6) | d);
        }
    }
    return false;
}

// The private INN with its two groups and their posts, made once and stopped at exit.
struct Server {
    std::string innFolder;
    std::string workFolder;
    int port = 0;
    std::string setBytes;
    bool ok = false;
    std::string why;

    // Each failing step leaves its reason in why and returns with ok still false; the benchmarks
    // then report that reason and skip.
    Server()
    {
        std::string inn = "/tmp/quarn-news-bench-inn-XXXXXX";
        std::string work = "/tmp/quarn-news-bench-XXXXXX";
        // mkdtemp writes the final name into the string it is given, hence data() on strings that
        // can be changed.
        if (!::mkdtemp(inn.data()) || !::mkdtemp(work.data())) {
            why = "no temporary folder";
            return;
        }
        innFolder = inn;
        workFolder = work;
        port = freePort();
        // The macro must name the source tree, since the script is run from there. Its output is
        // thrown away, so only the exit status tells of a failure.
        const std::string start = std::string(QUARN_SOURCE_DIR) + "/scripts/inn-start.sh '" + innFolder + "' "
            + std::to_string(port) + " " + kUser + " " + kPassword + " " + kGroupOfHeaders + " " + kGroupOfSet
            + " >/dev/null 2>&1";
        if (std::system(start.c_str()) != 0) {
            why = "INN did not start (scripts/install-deps.sh unpacks it)";
            return;
        }
        BareNntp poster(port);
        if (!poster.ok()) {
            why = "the bench's reader could not log in";
            return;
        }
        for (int i = 1; i <= kHeaders; ++i)
            if (!poster.post(
                    kGroupOfHeaders, "Header number " + std::to_string(i), "Body of the header.\n")) {
                why = "posting to the group of headers failed";
                return;
            }
        // The fixed seed gives the same bytes in every run, so runs stay comparable; random bytes
        // also exercise every kind of uuencoded character.
        std::mt19937 random(7);
        setBytes.resize(kSetBytes);
        for (char& c : setBytes)
            c = static_cast<char>(random() & 0xff);
        const auto* bytes = reinterpret_cast<const unsigned char*>(setBytes.data());
        for (int part = 0; part < kSetParts; ++part) {
            // Only the first part has the begin line and only the last the end line, so no part
            // decodes alone: they must be joined in order.
            std::string body = part == 0 ? std::string("begin 644 ") + kSetName + "\n" : std::string();
            // An encoded line takes 62 bytes: the length, 60 characters for 45 bytes, and the line
            // feed. The 64 on top leave room for the begin and end lines.
            body.reserve(static_cast<size_t>(kLinesPerPart) * 62 + 64);
            for (int l = 0; l < kLinesPerPart; ++l) {
                // Parts follow each other without a gap: part 1 starts at byte 348,300, and the
                // last line of part 2 starts at 1,044,855 and ends exactly at kSetBytes.
                const size_t at = (static_cast<size_t>(part) * kLinesPerPart + l) * 45;
                body += uuLine(bytes + at, 45);
                body += '\n';
            }
            if (part + 1 == kSetParts)
                body += "`\nend\n";
            // The subjects run from "benchset.bin (1/3)" to "(3/3)", which marks the articles as
            // parts of one file.
            const std::string subject = std::string(kSetName) + " (" + std::to_string(part + 1) + "/"
                + std::to_string(kSetParts) + ")";
            if (!poster.post(kGroupOfSet, subject, body)) {
                why = "posting the set failed";
                return;
            }
        }
        ok = true;
    }
    ~Server()
    {
        // The folder's name is set before the start script runs, so the stop script runs after a
        // failed start too. It comes before the removal because the server works in that folder.
        if (!innFolder.empty()) {
            const std::string stop
                = std::string(QUARN_SOURCE_DIR) + "/scripts/inn-stop.sh '" + innFolder + "' >/dev/null 2>&1";
            (void)std::system(stop.c_str());
        }
        std::error_code ec;
        fs::remove_all(innFolder, ec);
        fs::remove_all(workFolder, ec);
    }
};

Server& server()
{
    // Built at the first call, so INN starts only when a benchmark needs it. Both benchmarks share
    // it, a failed start included, and it is destroyed at exit.
    static Server s;
    return s;
}

// Waits on the group's events: the end of its header list, and decoded posts.
class GroupWatch : public Observer {
public:
    explicit GroupWatch(NNTPGroup* group)
        : group_(group)
    {
        // Attached in the constructor, which the benchmarks run before they start the group, so
        // that an early event is not missed.
        group->Attach(this, NNTPGroup::kListGroupEvent);
        group->Attach(this, NNTPGroup::kArticleEvent);
        group->Attach(this, NNTPGroup::kErrorEvent);
        group->Attach(this, NNTPGroup::kSessionErrorEvent);
    }
    // The worker ends before the watch goes, so that no event reaches it afterwards.
    ~GroupWatch() override
    {
        (void)group_->stop();
        // Must follow the stop: once detached, the group no longer holds a pointer to this object.
        group_->DetachAll(this);
    }
    GroupWatch(const GroupWatch&) = delete;
    GroupWatch& operator=(const GroupWatch&) = delete;

    void Update(Subject*, const char*, const char* aspect) override
    {
        // Made a string so that the aspects are compared by their text and not by their addresses.
        const std::string event(aspect);
        if (event == NNTPGroup::kListGroupEvent) {
            // The event alone does not mean the list is complete; the waiter is released only in
            // the ended state.
            if (group_->getState() == NNTPGroup::kHeadersEnded)
                headers_.set();
        } else if (event == NNTPGroup::kArticleEvent) {
            if (NNTPArticle* decoded = group_->takeDecoded()) {
                // The article's fields are copied under the group's mutex, and decoded_ is set
                // after the copies, so the waiting thread finds them filled.
                RecursiveLockGuard guard(group_->mutex());
                files_ = decoded->decodedFiles();
                // When the list of files is empty, the single decoded name stands in, so the
                // caller needs to look at files() only.
                if (files_.empty() && !decoded->decodedFileName().empty())
                    files_.push_back(decoded->decodedFileName());
                subject_ = decoded->header().subject();
                author_ = decoded->header().author();
                decoded_.set();
            }
        } else {
            std::fprintf(stderr, "news bench: %s: %s\n", aspect, group_->getErrorText().c_str());
            // Set before both events, so that whichever wait is pending wakes at once and returns
            // false instead of running to its time limit.
            failed_ = true;
            headers_.set();
            decoded_.set();
        }
    }
    bool waitHeaders() { return headers_.Wait(30000) && !failed_; }
    bool waitDecoded() { return decoded_.Wait(60000) && !failed_; }
    // These three are to be read only after waitDecoded() has returned true; until then the
    // worker's events may still write them.
    const std::vector<std::string>& files() const { return files_; }
    const std::string& subject() const { return subject_; }
    const std::string& author() const { return author_; }

private:
    NNTPGroup* group_;
    SyncEvent headers_;
    SyncEvent decoded_;
    std::atomic<bool> failed_ { false };
    std::vector<std::string> files_;
    std::string subject_;
    std::string author_;
};

// A news configuration of its own below the folder (nothing cached yet), with the session
// subscribed to the group, as the news page keeps it.
struct Reader {
    std::unique_ptr<NewsConfig> config = std::make_unique<NewsConfig>();
    // Not owned here: the session's list takes the group over in the constructor, and this pointer
    // is kept to reach it.
    NNTPGroup* group = nullptr;

    Reader(const fs::path& folder, int port, const char* groupName)
    {
        config->setNewsFolder((folder / "news").c_str());
        config->setDownloadFolder((folder / "download").c_str());
        config->setCacheFolder((folder / "cache").c_str());
        NNTPSession* session = config->addSession("Bench server", "127.0.0.1", port, true);
        session->setLoginRequired(true);
        session->setUserName(kUser);
        session->setPassword(kPassword);
        group = session->files().addGroup(
            session->subscribedList(), std::make_unique<NNTPGroup>(session, groupName));
    }
    ~Reader()
    {
        // The worker is stopped while config is still alive, because members are destroyed only
        // after this body.
        if (group)
            (void)group->stop();
    }
};

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Opening the group of 8 headers through the engine, then with the bare client.
void BM_GroupOpenBesideBareClient(benchmark::State& state)
{
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    double ours = 0;
    double theirs = 0;
    int run = 0;
    for (auto _ : state) {
        // A new folder for each iteration, so that headers kept by an earlier one cannot shorten
        // this one.
        const fs::path folder = fs::path(s.workFolder) / ("group-" + std::to_string(run++));
        size_t held = 0;
        {
            Reader reader(folder, s.port, kGroupOfHeaders);
            GroupWatch watch(reader.group);
            // The clock starts once the reader and the watch exist; connecting and logging in fall
            // inside it, as they do for the bare client below.
            const auto start = Clock::now();
            if (!reader.group->start(NNTPGroup::kLoadAndCheck) || !watch.waitHeaders()) {
                state.SkipWithError(("the group did not open: " + reader.group->getErrorText()).c_str());
                return;
            }
            const double taken = seconds(start, Clock::now());
            ours += taken;
            state.SetIterationTime(taken);
            // The worker may still be running, so the list is counted under the mutex, and after
            // the time was taken. Leaving the block stops the worker before the bare client's
            // turn.
            RecursiveLockGuard guard(reader.group->mutex());
            held = reader.group->articles().size();
        }
        if (held != static_cast<size_t>(kHeaders)) {
            state.SkipWithError("the group did not hold its headers");
            return;
        }
        // Started before the connection is made, so that both sides pay for connect, login,
        // selection and overview.
        const auto start = Clock::now();
        std::vector<std::string> overview;
        {
            BareNntp bare(s.port);
            const std::string selected = bare.command(std::string("group ") + kGroupOfHeaders);
            int count = 0, first = 0, last = 0;
            // The reply to group gives the count, the first and the last number; these make the
            // range of the xover command, 1-8 when numbering starts at 1.
            if (!bare.ok() || std::sscanf(selected.c_str(), "211 %d %d %d", &count, &first, &last) != 3
                || bare.command("xover " + std::to_string(first) + "-" + std::to_string(last)).rfind("224", 0)
                    != 0
                || !bare.lines(overview)) {
                state.SkipWithError("the bare client failed");
                return;
            }
        }
        theirs += seconds(start, Clock::now());
        if (overview.size() != static_cast<size_t>(kHeaders)) {
            state.SkipWithError("the bare client did not read every header");
            return;
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    const auto n = static_cast<double>(state.iterations());
    // Total over total, so longer iterations weigh more: 30 ms against 20 ms gives 1.5. The bare
    // client's time appears only in the counters.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["ours_ms"] = ours * 1000 / n;
    state.counters["bare_ms"] = theirs * 1000 / n;
}
BENCHMARK(BM_GroupOpenBesideBareClient)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The set of three articles fetched, joined, decoded and catalogued through the engine (the
// group already open), then fetched and uudecoded by hand with the bare client.
void BM_SetDecodeBesideByHand(benchmark::State& state)
{
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError(s.why.c_str());
        return;
    }
    double ours = 0;
    double theirs = 0;
    int run = 0;
    for (auto _ : state) {
        const fs::path folder = fs::path(s.workFolder) / ("set-" + std::to_string(run++));
        // The volume file is made directly in this folder, so the folder has to exist first.
        fs::create_directories(folder);
        {
            Reader reader(folder, s.port, kGroupOfSet);
            Volume volume((folder / "bench.vol").string());
            // Declared last, so destroyed first: it stops the worker and detaches while the group
            // and the volume still exist.
            GroupWatch watch(reader.group);
            if (!volume.loaded() || !reader.group->start(NNTPGroup::kLoadAndCheck) || !watch.waitHeaders()) {
                state.SkipWithError(("the group did not open: " + reader.group->getErrorText()).c_str());
                return;
            }
            DecodeRequest parts;
            {
                RecursiveLockGuard guard(reader.group->mutex());
                // Only pointers are gathered, under the mutex; the articles stay in the group's
                // list, so the reader must outlive the request.
                for (const auto& article : reader.group->articles())
                    parts.push_back(article.get());
            }
            if (parts.size() != static_cast<size_t>(kSetParts)) {
                state.SkipWithError("the group did not hold the set");
                return;
            }
            const auto start = Clock::now();
            // The queue takes a flat row of entries in which markers frame the work: batch start,
            // set begin, the three parts, set end, batch end. The markers are released from their
            // owners, while the parts are borrowed from the group.
            std::vector<NNTPArticle*> entries;
            entries.push_back(NNTPArticle::makeMarker(NNTPArticle::kBatchStart).release());
            entries.push_back(NNTPArticle::makeMarker(NNTPArticle::kSetBegin).release());
            entries.insert(entries.end(), parts.begin(), parts.end());
            entries.push_back(NNTPArticle::makeMarker(NNTPArticle::kSetEnd).release());
            entries.push_back(NNTPArticle::makeMarker(NNTPArticle::kBatchEnd).release());
            reader.group->queueEntries(entries, &parts);
            // Three articles must yield exactly one file; more than one would mean that they were
            // not joined.
            if (!watch.waitDecoded() || watch.files().size() != 1) {
                state.SkipWithError("the set was not decoded");
                return;
            }
            FileItem item;
            if (!volume.addDownloadedFile(item, watch.files().front().c_str(), "127.0.0.1", kGroupOfSet,
                    watch.subject().c_str(), watch.author().c_str(), Volume::kSourceNews)) {
                state.SkipWithError("the decoded file was not catalogued");
                return;
            }
            // Taken after the cataloguing, which is part of the work, and before the file is read
            // back, which is only a check.
            const double taken = seconds(start, Clock::now());
            ours += taken;
            state.SetIterationTime(taken);
            std::ifstream in(watch.files().front(), std::ios::binary);
            const std::string decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (decoded != s.setBytes) {
                state.SkipWithError("the decoded file differs from the posted one");
                return;
            }
        }
        {
            // Like the engine's, the bare client's connection is open and the group selected
            // before the clock starts.
            BareNntp bare(s.port);
            const std::string selected = bare.command(std::string("group ") + kGroupOfSet);
            int count = 0, first = 0, last = 0;
            if (!bare.ok() || std::sscanf(selected.c_str(), "211 %d %d %d", &count, &first, &last) != 3) {
                state.SkipWithError("the bare client failed");
                return;
            }
            const auto start = Clock::now();
            std::vector<std::string> lines;
            // Every number from first to last must exist; a gap would answer something other than
            // 220 and end the benchmark.
            for (int n = first; n <= last; ++n) {
                std::vector<std::string> article;
                if (bare.command("article " + std::to_string(n)).rfind("220", 0) != 0
                    || !bare.lines(article)) {
                    state.SkipWithError("the bare client could not fetch an article");
                    return;
                }
                // The body follows the head's blank line.
                auto body = std::find(article.begin(), article.end(), std::string());
                // The bodies of all the articles go into one list without the blank line, so that
                // uudecode finds begin in the first and end in the last.
                if (body != article.end())
                    lines.insert(lines.end(), body + 1, article.end());
            }
            std::string bytes;
            if (!uudecode(lines, bytes) || bytes != s.setBytes) {
                state.SkipWithError("the bare client's decode differs from the posted file");
                return;
            }
            // The engine leaves a file on disk, so this side writes one too. The temporary stream
            // closes at the end of the statement, before the time is taken.
            std::ofstream(folder / "by-hand.bin", std::ios::binary) << bytes;
            theirs += seconds(start, Clock::now());
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["ours_ms"] = ours * 1000 / n;
    state.counters["bare_ms"] = theirs * 1000 / n;
}
// Manual time makes the reported figure the engine's share alone, as given to SetIterationTime;
// opening the group and the bare client's work stay out of it.
BENCHMARK(BM_SetDecodeBesideByHand)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
