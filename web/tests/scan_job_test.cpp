// Page reading (which tags and attributes give links, how values are cleaned, decoded and
// resolved), download files kept inside their folder, and the download job's file handling.
#include "web/download_file.h"
#include "web/scan_job.h"
#include "web/site_scanner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

struct Found {
    std::string address;
    std::string referrer;
    int kind;
};

std::vector<Found> readPage(const char* page, const std::string& html, int pieceSize = 0)
{
    std::vector<Found> found;
    PageJob job;
    job.setPage(page);
    EXPECT_TRUE(job.setBase(page, true));
    job.setLinkCallback(
        [](const char* a, const char* r, intptr_t user, int kind, bool, int) {
            reinterpret_cast<std::vector<Found>*>(user)->push_back({ a, r, kind });
        },
        reinterpret_cast<intptr_t>(&found));
    if (pieceSize <= 0) {
        job.onPageData(html.data(), static_cast<int>(html.size()));
    } else {
        for (size_t at = 0; at < html.size(); at += static_cast<size_t>(pieceSize))
            job.onPageData(html.data() + at, static_cast<int>(std::min<size_t>(pieceSize, html.size() - at)));
    }
    return found;
}

TEST(PageReading, TagsAndAttributesGiveLinksOfTheirKind)
{
    const char* page = "http://h.test/site/dir/page.html";
    struct Case {
        const char* html;
        std::vector<std::pair<std::string, int>> links;
    } cases[] = {
        { "<a href=\"sub/\">", { { "http://h.test/site/dir/sub/", 1 } } },
        { "<IMG SRC=\"pic.jpg\" WIDTH=20>", { { "http://h.test/site/dir/pic.jpg", 2 } } },
        { "<img width=20 alt=x>", {} },
        { "<script src=\"frame.htm\"></script>", { { "http://h.test/site/dir/frame.htm", 1 } } },
        { "<script src=\"code.js\"></script>", { { "http://h.test/site/dir/code.js", 0 } } },
        { "<a href=\"#part\">", { { "http://h.test/site/dir/page.html#part", 1 } } },
        { "<a href=\"x//\">", { { "http://h.test/site/dir/x/", 1 } } },
        { "<a href=\"images/1\">", { { "http://h.test/site/dir/images/1", 1 } } },
        { "<a href=\"../up.html\">", { { "http://h.test/site/up.html", 1 } } },
        { "<a href=\"/root.html\">", { { "http://h.test/root.html", 1 } } },
        { "<a href=\"http://other.test/x.gif\">", { { "http://other.test/x.gif", 1 } } },
        { "<a href=\"q.html?a=1&amp;b=2\">", { { "http://h.test/site/dir/q.html?a=1&b=2", 1 } } },
        { "<a href=\"<%= x %>\">", {} },
        { "<img src=\"<%= x %>\">", {} },
        { "<body background=\"bg.jpg\">", {} },
        { "<frame src=\"a.html\" href=\"b.html\">",
            { { "http://h.test/site/dir/a.html", 1 }, { "http://h.test/site/dir/b.html", 1 } } },
        { "<a href=\"a%20b.jpg\">", { { "http://h.test/site/dir/a%20b.jpg", 1 } } },
        { "<a href=\"a b%23c.jpg\">", { { "http://h.test/site/dir/a%20b%23c.jpg", 1 } } },
        { "<script>document.write('<a href=\"junk.html\">')</script><a href=\"real.html\">",
            { { "http://h.test/site/dir/real.html", 1 } } },
        { "<style>a { background: url('<img src=x.png>') }</style><img src=\"y.png\">",
            { { "http://h.test/site/dir/y.png", 2 } } },
        { "<!-- <a href=\"no.html\"> --> <a href=\"yes.html\">",
            { { "http://h.test/site/dir/yes.html", 1 } } },
    };
    for (const Case& c : cases) {
        std::vector<Found> found = readPage(page, c.html);
        std::vector<std::pair<std::string, int>> got;
        for (const Found& f : found) {
            got.emplace_back(f.address, f.kind);
            EXPECT_EQ(f.referrer, page) << c.html;
        }
        EXPECT_EQ(got, c.links) << c.html;
    }
}

TEST(PageReading, BaseTagChangesOnlyTheLinksAfterIt)
{
    std::string html = "<a href=\"one.html\"><base href=\"http://b.test/folder/\"><a href=\"two.html\">"
                       "<base href=\"http://c.test/x/file.html\"><img src=\"p.png\"><base href=\"../rel/\">"
                       "<a href=\"three.html\">";
    // Cut into small pieces: tags arrive split over blocks.
    std::vector<Found> found = readPage("http://h.test/site/page.html", html, 7);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].address, "http://h.test/site/one.html");
    EXPECT_EQ(found[1].address, "http://b.test/folder/two.html") << "a base naming a folder is that folder";
    EXPECT_EQ(found[2].address, "http://c.test/x/p.png") << "a base naming a file is its folder";
    EXPECT_EQ(found[3].address, "http://c.test/rel/three.html")
        << "a relative base is read against the current one";
}

TEST(PageReading, EntitiesAreDecoded)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "plain", "plain" },
        { "a&amp;b", "a&b" },
        { "a&AMP;b", "a&b" },
        { "&lt;&gt;&quot;", "<>\"" },
        { "&#65;", "A" },
        { "x&#0;y", "x&#0;y" },
        { "x&a;y", "x&a;y" },
        { "x&y", "x&y" },
        { "&#321;", "A" }, // low 8 bits of 321
        { "&#256;z", "z" }, // low 8 bits 0: nothing that would cut the address
        { "tail&", "tail&" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageJob::DecodeEntities(c.in), c.out) << c.in;
}

TEST(PageReading, BaseOfTheQueuedAddress)
{
    PageJob job;
    EXPECT_TRUE(job.setBase("http://h.test/a/b.html", true));
    EXPECT_STREQ(job.base().getText(), "http://h.test/a");
    EXPECT_TRUE(job.setBase("http://h.test/a/", true));
    EXPECT_STREQ(job.base().getText(), "http://h.test/a/");
    EXPECT_TRUE(job.setBase("http://h.test/a/b.html", false));
    EXPECT_STREQ(job.base().getText(), "http://h.test/a/b.html");
    EXPECT_FALSE(job.setBase("relative/page.html", true)) << "a base without host";
    EXPECT_FALSE(job.setBase("", true));
}

// --- download files ----------------------------------------------------------------------------

class DownloadFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = (fs::path(std::getenv("XDG_DATA_HOME"))
            / ("dl-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                      .string();
        fs::remove_all(folder_);
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder_;
};

TEST(DownloadFileNames, OutsideNamesBecomePlainNames)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        { "photo.jpg", "photo.jpg" }, { "..", "" }, { ".", "" }, { ".hidden", "_hidden" },
        { "../../etc/passwd", "___.._etc_passwd" }, { "a\\b", "a_b" }, { "tab\there", "tab_here" },
        { "name  ", "name" }, { "", "" }, { "caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg" },
        { "caf\xe9.jpg", "caf\xc3\xa9.jpg" }, // Latin-1 read as such: valid UTF-8
        { "\xff\xfe.gif", "\xc3\xbf\xc3\xbe.gif" },
        { "bad\xc3.png", "bad\xc3\x83.png" }, // a sequence cut short
        { "sur\xed\xa0\x80.png", "sur\xc3\xad\xc2\xa0_.png" }, // no surrogates
        { "c1\xc2\x85x", "c1_x" }, // no control characters of the second set
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadFile::PlainName(c.in), c.out) << c.in;
    // A name from an address is decoded once, then made plain: an escape stays text, a separator
    // or a NUL cuts nothing.
    struct FromAddress {
        const char* address;
        const char* name;
    } fromAddress[] = {
        { "http://h/a%23b.jpg", "a#b.jpg" },
        { "http://h/a%2Fb.jpg", "a_b.jpg" },
        { "http://h/n%00me.jpg", "n_me.jpg" },
        { "http://h/100%2541.png", "100%41.png" },
        { "http://h/caf%E9.jpg", "caf\xc3\xa9.jpg" },
        { "http://h/%2E%2E", "" },
        { "http://h/%2Ehidden", "_hidden" },
    };
    for (const FromAddress& c : fromAddress)
        EXPECT_EQ(DownloadFile::NameFromAddress(Url(c.address).getText()), c.name) << c.address;
    EXPECT_EQ(DownloadFile::LastSegment("http://h/a/b.jpg"), "b.jpg");
    EXPECT_EQ(DownloadFile::LastSegment("x\\y.gif"), "y.gif");
    std::string longName = std::string(300, 'n') + ".jpeg";
    std::string plain = DownloadFile::PlainName(longName);
    EXPECT_LE(plain.size(), DownloadFile::kMaxNameBytes);
    EXPECT_EQ(plain.substr(plain.size() - 5), ".jpeg") << "a cut name keeps its extension";
}

TEST_F(DownloadFolder, FilesStayInsideTheFolderAndNeverFollowLinks)
{
    DownloadFile file;
    EXPECT_FALSE(file.create("relative/folder", {}, "x.jpg")) << "only an absolute folder";
    EXPECT_FALSE(file.create(folder_, {}, "..")) << "no usable name";

    ASSERT_TRUE(file.create(folder_, { "host.test" }, "../../photo.jpg"));
    EXPECT_EQ(file.path(), folder_ + "/host.test/photo.jpg");
    EXPECT_EQ(file.write("abc", 3), 3u);
    file.close();
    EXPECT_EQ(read(folder_ + "/host.test/photo.jpg"), "abc");

    // A taken name gets a number; an existing file is never written over.
    DownloadFile second;
    ASSERT_TRUE(second.create(folder_, { "host.test" }, "photo.jpg"));
    EXPECT_EQ(second.path(), folder_ + "/host.test/photo2.jpg");
    second.close();
    EXPECT_EQ(read(folder_ + "/host.test/photo.jpg"), "abc");

    // A symbolic link where a sub-folder or the file would go is not followed.
    std::string outside = folder_ + "-outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, folder_ + "/linked");
    DownloadFile viaLink;
    EXPECT_FALSE(viaLink.create(folder_, { "linked" }, "x.jpg"));
    fs::create_symlink(outside + "/target.jpg", folder_ + "/trap.jpg");
    DownloadFile trap;
    ASSERT_TRUE(trap.create(folder_, {}, "trap.jpg"));
    EXPECT_EQ(trap.path(), folder_ + "/trap2.jpg");
    trap.write("zz", 2);
    trap.close();
    EXPECT_FALSE(fs::exists(outside + "/target.jpg"));
    EXPECT_TRUE(fs::is_empty(outside));

    // Restart empties the file; remove deletes it.
    DownloadFile again;
    ASSERT_TRUE(again.create(folder_, {}, "again.bin"));
    again.write("0123456789", 10);
    EXPECT_TRUE(again.restart());
    again.write("xy", 2);
    again.close();
    EXPECT_EQ(read(folder_ + "/again.bin"), "xy");
    DownloadFile gone;
    ASSERT_TRUE(gone.create(folder_, {}, "gone.bin"));
    gone.write("x", 1);
    EXPECT_TRUE(gone.remove());
    EXPECT_FALSE(fs::exists(folder_ + "/gone.bin"));
}

// A file being downloaded has no name until it is finished: nothing stands under its name
// meanwhile (a program killed then leaves no piece behind), a name another file took meanwhile is
// never written over (the next number is taken), and what is removed before its end was never seen.
TEST_F(DownloadFolder, AFileThatCannotBeMadeSaysWhereAndWhy)
{
    // The subfolder the file goes to is a file: the words name that subfolder, not the folder
    // above it, with the system's reason.
    fs::create_directories(folder_);
    std::ofstream(folder_ + "/Images") << "not a folder";
    DownloadFile file;
    EXPECT_FALSE(file.create(folder_, { "Images" }, "ro1.jpg"));
    EXPECT_TRUE(file.path().empty());
    EXPECT_EQ(file.createFailure(), folder_ + "/Images (Not a directory)");
    // A create that succeeds afterwards has nothing to say.
    ASSERT_TRUE(file.create(folder_, { "Other" }, "ro1.jpg"));
    EXPECT_TRUE(file.createFailure().empty());
    file.remove();
}

TEST_F(DownloadFolder, AFileTakesItsNameOnlyWhenFinished)
{
    DownloadFile first;
    ASSERT_TRUE(first.create(folder_, {}, "view.jpg"));
    EXPECT_EQ(first.path(), folder_ + "/view.jpg");
    EXPECT_EQ(first.write("first", 5), 5u);
    // Another download of the same name, finished first, takes the name.
    DownloadFile second;
    ASSERT_TRUE(second.create(folder_, {}, "view.jpg"));
    EXPECT_EQ(second.write("second", 6), 6u);
    ASSERT_TRUE(second.finish());
    EXPECT_EQ(second.path(), folder_ + "/view.jpg");
    ASSERT_TRUE(first.finish());
    EXPECT_EQ(first.path(), folder_ + "/view2.jpg") << "the name taken meanwhile is not written over";
    EXPECT_EQ(first.namedPath(), folder_ + "/view.jpg");
    EXPECT_EQ(read(folder_ + "/view.jpg"), "second");
    EXPECT_EQ(read(folder_ + "/view2.jpg"), "first");
    // Removed before its end: the folder never held it.
    DownloadFile dropped;
    ASSERT_TRUE(dropped.create(folder_, {}, "dropped.jpg"));
    dropped.write("x", 1);
    EXPECT_FALSE(fs::exists(folder_ + "/dropped.jpg"));
    EXPECT_TRUE(dropped.remove());
    size_t files = 0;
    for (auto it = fs::directory_iterator(folder_); it != fs::directory_iterator(); ++it)
        ++files;
    EXPECT_EQ(files, 2u);
}

// A file finished under its name holds exactly what was written, however it was written: nothing
// (an empty picture still gets its name), bytes ending in skipped zeros (its size is whole), and
// bytes written again from the start after a restart (nothing of the first try is left).
TEST_F(DownloadFolder, AFinishedFileHoldsExactlyWhatWasWritten)
{
    const std::string zeros(3 * 4096, '\0');
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        bool restartBeforeLast;
        std::string expected;
    } cases[] = {
        { "empty.jpg", {}, false, "" },
        { "hole.jpg", { "head", zeros }, false, "head" + zeros },
        { "only-zeros.jpg", { zeros }, false, zeros },
        { "again.jpg", { "a first try that is longer", "second" }, true, "second" },
    };
    for (const Case& c : cases) {
        DownloadFile file;
        ASSERT_TRUE(file.create(folder_, {}, c.name)) << c.name;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            if (c.restartBeforeLast && i + 1 == c.writes.size()) {
                ASSERT_TRUE(file.restart()) << c.name;
            }
            EXPECT_EQ(file.write(c.writes[i].data(), c.writes[i].size()), c.writes[i].size()) << c.name;
        }
        EXPECT_FALSE(fs::exists(folder_ + "/" + c.name)) << c.name << " is named before it is whole";
        ASSERT_TRUE(file.finish()) << c.name;
        EXPECT_EQ(file.path(), folder_ + "/" + c.name);
        EXPECT_EQ(read(file.path()), c.expected) << c.name;
    }
}

// --- download jobs -----------------------------------------------------------------------------

// A scanner entry for the address lets the test see what the job reports.
struct JobFixture {
    SiteScanner scanner;
    WebEntry* entry = nullptr;
    explicit JobFixture(const char* address)
    {
        scanner.addLinkText(address, "http://h.test/page.html");
        entry = scanner.findEntry(address);
    }
};

TEST_F(DownloadFolder, DownloadJobWritesOnlyWhatACompleteReplyDelivered)
{
    const char* address = "http://h.test/pics/a.jpg";
    struct Step {
        char what; // 'h' head (code, announced length), 'd' data, 'c' complete with code
        std::string data;
        int code;
        int64_t length = -1;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        bool fileKept;
        std::string content;
        int status; // what the entry says at the end
    } cases[] = {
        { "whole reply", { { 'h', "", 200 }, { 'd', "abc", 0 }, { 'd', "def", 0 }, { 'c', "", 200 } }, true,
            "abcdef", 200 },
        { "whole reply of its announced length",
            { { 'h', "", 200, 6 }, { 'd', "abc", 0 }, { 'd', "def", 0 }, { 'c', "", 200 } }, true, "abcdef",
            200 },
        { "empty body", { { 'h', "", 200, 0 }, { 'c', "", 200 } }, true, "", 200 },
        { "reply sent again after a partial body",
            { { 'h', "", 200 }, { 'd', "abc", 0 }, { 'h', "", 200 }, { 'd', "xyz", 0 }, { 'c', "", 200 } },
            true, "xyz", 200 },
        { "body shorter than announced", { { 'h', "", 200 }, { 'd', "abc", 0 }, { 'c', "", kHttpShortBody } },
            false, "", kHttpShortBody },
        { "completed short of its announced length",
            { { 'h', "", 200, 6 }, { 'd', "abc", 0 }, { 'c', "", 200 } }, false, "", kHttpSizeMismatch },
        { "over the most the file may hold",
            { { 'h', "", 200 }, { 'd', "abc", 0 }, { 'c', "", kHttpTooLarge } }, false, "", kHttpTooLarge },
        { "not found", { { 'h', "", 404 }, { 'c', "", 404 } }, false, "", 404 },
    };
    for (const Case& c : cases) {
        fs::remove_all(folder_);
        JobFixture fx(address);
        ASSERT_NE(fx.entry, nullptr);
        auto* job = new DownloadJob;
        job->setAddress(address);
        job->setScanner(&fx.scanner);
        job->setTarget(folder_.c_str(), fx.entry->name.c_str());
        job->setDeleteWhenDone(true);
        for (const Step& s : c.steps) {
            if (s.what == 'h')
                job->onReplyHead(s.code, s.length);
            else if (s.what == 'd')
                job->onData(reinterpret_cast<const uint8_t*>(s.data.data()), static_cast<int>(s.data.size()));
            else
                job->onDone(0, s.code); // deletes the job
        }
        RecursiveLockGuard guard(fx.scanner.lock());
        EXPECT_EQ(fx.entry->done, 1) << c.label;
        EXPECT_EQ(fx.entry->status, c.status) << c.label;
        EXPECT_EQ(fx.entry->failure.empty(), c.fileKept) << c.label << ": " << fx.entry->failure;
        if (c.fileKept) {
            EXPECT_EQ(fx.entry->localPath, folder_ + "/a.jpg") << c.label;
            EXPECT_EQ(read(folder_ + "/a.jpg"), c.content) << c.label;
            EXPECT_EQ(fx.entry->bytesReceived, static_cast<int64_t>(c.content.size())) << c.label;
        } else {
            EXPECT_TRUE(fx.entry->localPath.empty())
                << c.label << ": a failed download is not offered for the catalogue";
            EXPECT_TRUE(!fs::exists(folder_) || fs::is_empty(folder_)) << c.label << ": no file left behind";
        }
    }
}

TEST_F(DownloadFolder, DownloadJobWithoutFolderOrCompletionLeavesNoFile)
{
    const char* address = "http://h.test/pics/b.jpg";
    {
        // No folder: no target at all, the blocks are dropped, nothing is written anywhere.
        JobFixture fx(address);
        DownloadJob job;
        job.setAddress(address);
        job.setScanner(&fx.scanner);
        job.setTarget("", "b.jpg");
        EXPECT_FALSE(job.hasTarget());
        job.setTarget("relative", "b.jpg");
        EXPECT_FALSE(job.hasTarget());
        job.onData(reinterpret_cast<const uint8_t*>("abc"), 3);
        RecursiveLockGuard guard(fx.scanner.lock());
        EXPECT_TRUE(fx.entry->localPath.empty());
        EXPECT_EQ(fx.entry->bytesReceived, 3);
    }
    {
        // A job ended before its reply completed (a stop) removes its partial file; until the
        // reply is whole no piece of it stands under the file's name (a program killed meanwhile
        // leaves none behind).
        JobFixture fx(address);
        auto* job = new DownloadJob;
        job->setAddress(address);
        job->setScanner(&fx.scanner);
        job->setTarget(folder_.c_str(), "b.jpg");
        job->onData(reinterpret_cast<const uint8_t*>("abc"), 3);
        EXPECT_FALSE(fs::exists(folder_ + "/b.jpg"));
        {
            RecursiveLockGuard guard(fx.scanner.lock());
            EXPECT_EQ(fx.entry->localPath, folder_ + "/b.jpg");
        }
        delete job;
        EXPECT_FALSE(fs::exists(folder_ + "/b.jpg"));
        RecursiveLockGuard guard(fx.scanner.lock());
        EXPECT_TRUE(fx.entry->localPath.empty());
        EXPECT_EQ(fx.entry->done, 0);
    }
}

TEST_F(DownloadFolder, ShortWriteStopsOnceAndKeepsNoFile)
{
    // A file-size limit makes the writes fall short, as a full disk would.
    const char* address = "http://h.test/pics/c.jpg";
    JobFixture fx(address);
    QueueMessageTarget notices;
    fx.scanner.setNotifyTarget(&notices);
    DownloadWorkers pool;
    fx.scanner.attachWorkers(&pool);
    auto* job = new DownloadJob;
    job->setAddress(address);
    job->setScanner(&fx.scanner);
    job->setTarget(folder_.c_str(), "c.jpg");
    job->setDeleteWhenDone(true);

    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    job->onReplyHead(200, 12);
    job->onData(reinterpret_cast<const uint8_t*>("abcdef"), 6);
    job->onData(reinterpret_cast<const uint8_t*>("ghijkl"), 6);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(pool.stopAfterError());
    job->onDone(12, 200); // deletes the job

    int stops = 0;
    Message m;
    while (notices.take(m))
        stops += m.wParam == SiteScanner::kStoppedAfterError;
    EXPECT_EQ(stops, 1) << "one notice for the whole pool";
    RecursiveLockGuard guard(fx.scanner.lock());
    EXPECT_TRUE(fx.entry->localPath.empty()) << "a file cut short is not offered for the catalogue";
    EXPECT_EQ(fx.entry->status, kHttpWriteFailed);
    EXPECT_NE(fx.entry->failure.find(folder_ + "/c.jpg"), std::string::npos) << fx.entry->failure;
    EXPECT_FALSE(fs::exists(folder_ + "/c.jpg"));
}

} // namespace
} // namespace quarn
