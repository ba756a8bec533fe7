// The web file list's rows: which entries each filter lists, and what a row's "State" says
// (a failed request never shows as downloaded).
#include "web/ui/web_file_rows.h"

#include "web/scan_media_types.h"
#include "web/site_scanner.h"
#include "web/ui/scan_tab.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

// Thirty checks, five names against six filters: "song.mp3" must pass kSounds and kAllEntries and
// be refused by the other four. A filter that lets through too much fails here just like one that
// lists too little.
TEST(WebFileRows, EachFilterListsItsKindOfFileOnly)
{
    const char* const names[] = { "sunset.jpg", "song.mp3", "clip.avi", "notes.txt", "setup.exe" };
    const struct {
        int filter;
        const char* listed; // the one name of names listed, or "all"
    } cases[] = {
        { ScanTab::kImages, "sunset.jpg" },
        { ScanTab::kSounds, "song.mp3" },
        { ScanTab::kMovies, "clip.avi" },
        { ScanTab::kTextOrOther, "notes.txt" },
        { ScanTab::kExecutables, "setup.exe" },
        { ScanTab::kAllEntries, "all" },
    };
    for (const auto& c : cases)
        for (const char* name : names) {
            WebEntry entry;
            entry.name = name;
            const bool expected = std::string(c.listed) == "all" || std::string(c.listed) == name;
            // The entry carries only a name, so the type is detected from that name and handed
            // over as its own argument.
            EXPECT_EQ(passesListFilter(c.filter, entry, ScanMediaTypes::Detect(name)), expected)
                << "filter " << c.filter << ", " << name;
        }
}

// The mark alone decides under kFlaggedOnly: with the same picture type one entry passes and the
// other does not, and the marked one still passes as a program.
TEST(WebFileRows, FlaggedOnlyListsTheMarkedEntriesOfAnyKind)
{
    WebEntry marked;
    marked.flagged = 1;
    WebEntry plain;
    const int type = ScanMediaTypes::Detect("sunset.jpg");
    EXPECT_TRUE(passesListFilter(ScanTab::kFlaggedOnly, marked, type));
    EXPECT_FALSE(passesListFilter(ScanTab::kFlaggedOnly, plain, type));
    EXPECT_TRUE(passesListFilter(ScanTab::kFlaggedOnly, marked, ScanMediaTypes::Detect("setup.exe")));
}

// The rows pin which field wins. A reason in leftOut beats a failed status (500 gives "left out")
// but not a finished download (done 1 with 200 stays "downloaded"). A failure text beats a 200,
// and done 1 does not rescue a 404 or a 301, while done 1 with status 0 still counts as
// downloaded.
TEST(WebFileRows, TheStateSaysFailedForAnyRequestThatBroughtNothing)
{
    const struct {
        const char* label;
        uint8_t done;
        int status;
        const char* failure;
        const char* expected;
        // Rows that stop after five values get this empty text rather than a null pointer.
        const char* leftOut = "";
    } cases[] = {
        { "waiting", 0, 0, "", "-" },
        { "left out by the last download", 0, 0, "", "left out", "empty: the server says it holds 0 bytes" },
        { "left out after its size answer failed", 0, 500, "www.example.org: Server Error", "left out",
            "server error: Server Error" },
        { "in the volume, its catalogue failed", 1, 200, "", "downloaded",
            "not catalogued: the disk is full" },
        { "downloaded", 1, 200, "", "downloaded" },
        { "done without a status", 1, 0, "", "downloaded" },
        { "not found, counted done", 1, 404, "", "failed" },
        { "refused login", 0, 401, "", "failed" },
        { "a moved answer", 1, 301, "", "failed" },
        { "no connection", 0, 0, "www.example.org: connection refused", "failed" },
        { "a cause beside a success", 1, 200, "www.example.org: cut short", "failed" },
    };
    for (const auto& c : cases) {
        WebEntry entry;
        entry.done = c.done;
        entry.status = c.status;
        entry.failure = c.failure;
        entry.leftOut = c.leftOut;
        // Compares the characters, since comparing the two C strings with EXPECT_EQ would compare
        // their addresses.
        EXPECT_STREQ(webRowStateText(entry), c.expected) << c.label;
    }
}

// An escaped slash becomes "_", so "a%2Fb.png" cannot turn into a folder and a file. The last two
// rows share one localPath: its name "pic2.png" is shown only while done is 1, and with done 0 the
// name falls back to the address's "pic.png".
TEST(WebFileRows, TheFileColumnShowsTheNameAsOnDisk)
{
    const struct {
        const char* label;
        const char* address;
        uint8_t done;
        const char* localPath;
        const char* expected;
    } cases[] = {
        { "blanks", "http://h.test/my%20picture%201.png", 0, "", "my picture 1.png" },
        { "accents", "http://h.test/caf%C3%A9%20au%20lait.png", 0, "", "caf\xc3\xa9 au lait.png" },
        { "a slash escaped stays inside the name", "http://h.test/a%2Fb.png", 0, "", "a_b.png" },
        { "plain", "http://h.test/pic.png", 0, "", "pic.png" },
        { "downloaded under another name", "http://h.test/pic.png", 1, "/data/web/h.test/pic2.png",
            "pic2.png" },
        { "reset: the file is gone", "http://h.test/pic.png", 0, "/data/web/h.test/pic2.png", "pic.png" },
    };
    for (const auto& c : cases) {
        WebEntry entry;
        // Built from the address by NameOf, so the expected texts hold for NameOf and webRowName
        // taken together.
        entry.name = WebEntry::NameOf(c.address);
        entry.done = c.done;
        entry.localPath = c.localPath;
        EXPECT_EQ(webRowName(entry), c.expected) << c.label;
    }
}

} // namespace
} // namespace quarn
