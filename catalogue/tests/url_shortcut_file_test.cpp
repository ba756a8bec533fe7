// Internet-shortcut files: edits in place that keep every other byte, the sibling product's
// section and its time values, and hostile files and values that must neither break the file's
// lines nor reach past what the file says.
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/url_shortcut_file.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

std::string text(const std::string& path)
{
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

// Writes the bytes as given, so a test chooses its own line ends, including a last line that has
// none.
void put(const std::string& path, const std::string& bytes)
{
    writeFile(path, Bytes(bytes.begin(), bytes.end()));
}

class UrlShortcutFileTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = freshFolder("url_shortcut"); }
    // Holds the time zone at UTC while a test runs, because the expected time strings are written
    // for UTC. The fixture is built anew for each test, so the setting ends with it.
    const test::ScopedUtc utc_;
    std::string folder_;
};

TEST_F(UrlShortcutFileTest, ReadsAPlainFavouritesShortcut)
{
    put(folder_ + "/a.url", "[InternetShortcut]\r\nURL=http://example.org/gallery/\r\n");
    UrlShortcutFile file;
    ASSERT_TRUE(file.load((folder_ + "/a.url").c_str()));
    EXPECT_EQ(file.url(), "http://example.org/gallery/");
    // An entry that is missing gives no value at all, which is not the same as an empty text.
    EXPECT_FALSE(file.description());
    // In memory the lines end in a bare line feed; saving writes carriage returns again, as the
    // next test shows by comparing the file's bytes.
    EXPECT_EQ(file.text(), "[InternetShortcut]\nURL=http://example.org/gallery/\n");
}

TEST_F(UrlShortcutFileTest, EditsKeepEveryOtherByteOfTheFile)
{
    const std::string original = "; made by hand\r\n[DEFAULT]\r\nBASEURL=http://a/\r\n[InternetShortcut]\r\n"
                                 "URL=http://a/\r\nIconIndex=0\r\n\r\n[Other]\r\nkey = value \r\n";
    put(folder_ + "/b.url", original);
    UrlShortcutFile file((folder_ + "/b.url").c_str());
    file.setUrl("http://a.longer.example.org/with/a/path");
    ASSERT_TRUE(file.save());
    std::string expected = original;
    expected.replace(
        expected.find("URL=http://a/\r\nIcon") + 4, 9, "http://a.longer.example.org/with/a/path");
    EXPECT_EQ(text(folder_ + "/b.url"), expected);
}

TEST_F(UrlShortcutFileTest, ANewMarksSectionGetsItsTimesWhenSaved)
{
    // The last line has no line end, so the new section must first supply one or its header would
    // be glued to the URL.
    put(folder_ + "/c.url", "[InternetShortcut]\r\nURL=http://a/");
    UrlShortcutFile file((folder_ + "/c.url").c_str());
    file.setTitle("One\r\nTwo");
    // Each of the two line-break characters becomes a blank, hence two blanks. The section has no
    // times yet; they are added by save().
    EXPECT_EQ(file.text(), "[InternetShortcut]\nURL=http://a/\n[TrellisMarks]\nTitle=One  Two\n");
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(file.save());
    UrlShortcutFile back((folder_ + "/c.url").c_str());
    EXPECT_EQ(back.title(), "One  Two");
    // A second of slack on either side allows for rounding of the clock.
    EXPECT_GE(back.created(), before - 1);
    EXPECT_LE(back.created(), std::time(nullptr) + 1);
    // A section saved for the first time gets one moment for both values.
    EXPECT_EQ(back.created(), back.modified());
    const std::string saved = text(folder_ + "/c.url");
    // The new section must start right behind the old text: 18 characters of header, 13 of the URL
    // line and two line ends of 2 each make 35.
    EXPECT_EQ(saved.find("[TrellisMarks]\r\nTitle=One  Two\r\nTMCreated="), 35u) << saved;
    EXPECT_NE(saved.find("\r\nTMModified="), std::string::npos);
}

TEST_F(UrlShortcutFileTest, EditCasesOfTheFormat)
{
    // Each case loads before, applies edit and compares text() with after. Nothing is saved, so no
    // time values appear in the expected texts.
    struct Case {
        const char* name;
        std::string before;
        std::function<void(UrlShortcutFile&)> edit;
        std::string after;
    };
    // Line breaks are treated in two ways: titles and keywords turn them into blanks, while URLs,
    // image paths and setValue drop them, since a blank would change an address. New keys go
    // behind the section's last entry and before any blank line that follows it. The NUL case
    // passes its length, because a plain C string would end at the NUL.
    const Case cases[] = {
        { "keywords' line break becomes two blanks", "",
            [](UrlShortcutFile& f) { f.setKeywords("red\r\nblue"); },
            "[TrellisMarks]\nKeywords=red  blue\n" },
        { "lower-case section is read, but setting appends the exact one",
            "[internetshortcut]\nurl=http://old/\n", [](UrlShortcutFile& f) { f.setUrl("http://new/"); },
            "[internetshortcut]\nurl=http://old/\n[InternetShortcut]\nURL=http://new/\n" },
        { "an empty Title line counts as absent", "[TrellisMarks]\nTitle=\nKeywords=k\n",
            [](UrlShortcutFile& f) { f.setTitle("T"); }, "[TrellisMarks]\nTitle=\nKeywords=k\nTitle=T\n" },
        { "a new key after the section's last entry", "[A]\nx=1\n\n[B]\ny=2\n",
            [](UrlShortcutFile& f) { f.setValue("A", "z", "3"); }, "[A]\nx=1\nz=3\n\n[B]\ny=2\n" },
        { "a new key in a section without entries", "[A]\n[B]\n",
            [](UrlShortcutFile& f) { f.setValue("A", "z", "3"); }, "[A]\nz=3\n[B]\n" },
        { "the last line without a line end stays whole", "[A]\nx=1",
            [](UrlShortcutFile& f) { f.setValue("A", "z", "3"); }, "[A]\nx=1\nz=3\n" },
        { "a shorter value moves the rest left", "[A]\nx=long value\ny=2\n",
            [](UrlShortcutFile& f) { f.setValue("A", "x", "s"); }, "[A]\nx=s\ny=2\n" },
        // Hostile values: nothing a value holds may start a line of its own.
        { "a URL cannot add a section", "[InternetShortcut]\nURL=http://a/\n",
            [](UrlShortcutFile& f) { f.setUrl("http://b/\r\n[InternetShortcut]\r\nURL=file:///etc/passwd"); },
            "[InternetShortcut]\nURL=http://b/[InternetShortcut]URL=file:///etc/passwd\n" },
        { "an image path cannot add a key", "",
            [](UrlShortcutFile& f) { f.setImagePath("/tmp/x\nURL=file:///etc/shadow"); },
            "[TrellisMarks]\nImagePath=/tmp/xURL=file:///etc/shadow\n" },
        { "a NUL inside a value is dropped", "",
            [](UrlShortcutFile& f) { f.setValue("A", "k", std::string("a\0b", 3).c_str(), 3); },
            "[A]\nk=ab\n" },
        { "a value of line breaks only sets nothing", "[A]\n",
            [](UrlShortcutFile& f) { f.setValue("A", "k", "\r\n"); }, "[A]\n" },
        { "an empty value sets nothing", "", [](UrlShortcutFile& f) { f.setUrl(""); }, "" },
    };
    for (const Case& c : cases) {
        UrlShortcutFile file;
        file.loadBytes(c.before);
        c.edit(file);
        EXPECT_EQ(file.text(), c.after) << c.name;
    }
    // Checks the same value from the reading side: a header in the middle of a line opens no
    // section, so the whole joined text comes back as the URL.
    UrlShortcutFile injected;
    injected.loadBytes("[InternetShortcut]\nURL=http://a/\n");
    injected.setUrl("http://b/\r\n[InternetShortcut]\r\nURL=file:///etc/passwd");
    EXPECT_EQ(injected.sectionCount(), 1);
    EXPECT_EQ(injected.url(), "http://b/[InternetShortcut]URL=file:///etc/passwd");
}

TEST_F(UrlShortcutFileTest, HostileFilesReadOnlyWhatTheySay)
{
    // An empty optional means that reading must find no such entry; it does not stand for an empty
    // value.
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> url;
        std::optional<std::string> description;
    };
    // Two rules of precedence meet here: within one section the first entry of a name counts, but
    // a later section of the same name overrides an earlier one. Section names and keys match in
    // any case when read, although setting a value looks for the exact section name. The bytes
    // with a NUL need an explicit length, as the string would otherwise end there.
    const Case cases[] = {
        { "text after a NUL is not read", std::string("[InternetShortcut]\nURL=http://a/\0\nURL=x", 37),
            "http://a/", std::nullopt },
        { "entries before the first section are skipped", "URL=http://x/\n[InternetShortcut]\n", std::nullopt,
            std::nullopt },
        { "a later section overrides",
            "[InternetShortcut]\nURL=http://1/\n[INTERNETSHORTCUT]\nUrl=http://2/\n", "http://2/",
            std::nullopt },
        { "the first URL of a section counts", "[InternetShortcut]\nURL=http://1/\nURL=http://2/\n",
            "http://1/", std::nullopt },
        { "blanks around keys and values go", "[InternetShortcut]\n  URL  =  http://a/  \r\n", "http://a/",
            std::nullopt },
        { "a line without = is skipped", "[TrellisMarks]\nDescription\nDescription=d\n", std::nullopt, "d" },
        { "a header without ]", "[TrellisMarks\nDescription=d", std::nullopt, "d" },
        { "a lone carriage return ends a line", "[InternetShortcut]\rURL=http://a/\rX=1", "http://a/",
            std::nullopt },
        { "= at the line's start is no entry", "[InternetShortcut]\n=URL=http://a/\n", std::nullopt,
            std::nullopt },
        { "only brackets", "[[[]]]\n]\n[", std::nullopt, std::nullopt },
        { "nothing", "", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        UrlShortcutFile file;
        file.loadBytes(c.bytes);
        EXPECT_EQ(file.url(), c.url) << c.name;
        EXPECT_EQ(file.description(), c.description) << c.name;
    }
    // What is not a file to read is refused, leaving an empty object.
    UrlShortcutFile file;
    EXPECT_FALSE(file.load((folder_ + "/missing.url").c_str()));
    // A folder has a valid path but holds no text to load.
    EXPECT_FALSE(file.load(folder_.c_str()));
    EXPECT_FALSE(file.load(""));
    // This device opens like a file but never ends, so a loader that read until the end would not
    // return.
    EXPECT_FALSE(file.load("/dev/zero"));
    // The padding alone has the largest permitted size, so the entries in front push the file just
    // over it. They come first so that a loader that cut the file short would still find a URL,
    // which the check below would catch.
    put(folder_ + "/huge.url",
        "[InternetShortcut]\nURL=http://a/\n" + std::string(UrlShortcutFile::kMaxFileBytes, ' '));
    EXPECT_FALSE(file.load((folder_ + "/huge.url").c_str()));
    EXPECT_FALSE(file.url());
    EXPECT_FALSE(file.save()); // nothing to write
}

TEST_F(UrlShortcutFileTest, TimeValuesRoundTripAndBadOnesAreIgnored)
{
    // Saturday 25 November 2000, 13:45:30 UTC.
    const std::time_t when = 975159930;
    // The fields are hexadecimal, as the refused values below show: 1e is 30 seconds, 19 is day
    // 25, a is month 10 counted from 0, so November, and 064 is 100 years after 1900.
    EXPECT_EQ(UrlShortcutFile::formatTime(when), "1e2d0d19a06461490");
    EXPECT_EQ(UrlShortcutFile::parseTime("1e2d0d19a06461490"), when);
    EXPECT_FALSE(UrlShortcutFile::parseTime("1e2d0d19a0646149")); // 16 characters
    // From here on each string differs from the good one in a single field, so a refusal can only
    // come from that field. 3c is 60 where 59 is the highest second taken, and 045 is 69, the year
    // 1969.
    EXPECT_FALSE(UrlShortcutFile::parseTime("3c2d0d19a06461490")); // 60 seconds
    EXPECT_FALSE(UrlShortcutFile::parseTime("1e2d0d00a06461490")); // day 0
    EXPECT_FALSE(UrlShortcutFile::parseTime("1e2d0d19c06461490")); // month 12
    EXPECT_FALSE(UrlShortcutFile::parseTime("1e2d0d19a04561490")); // 1969
    EXPECT_FALSE(UrlShortcutFile::parseTime("1e2d0d19a0g461490")); // not hexadecimal
    UrlShortcutFile file;
    file.loadBytes("[TrellisMarks]\nTMCreated=1e2d0d19a06461490\nTMModified=zz\n");
    EXPECT_EQ(file.created(), when);
    // A time that cannot be parsed reads as 0 and does not disturb the valid one beside it.
    EXPECT_EQ(file.modified(), 0);
}

TEST_F(UrlShortcutFileTest, ANewShortcutIsWrittenWithCarriageReturns)
{
    UrlShortcutFile file;
    // The path is good, so only the lack of text can make this fail.
    EXPECT_FALSE(file.save((folder_ + "/new.url").c_str())); // no text yet
    file.setUrl("http://example.org/");
    EXPECT_FALSE(file.save()); // never loaded, no path
    // A path given to save() is enough for an object that was never loaded, and the text built
    // with line feeds is written with carriage returns.
    ASSERT_TRUE(file.save((folder_ + "/new.url").c_str()));
    EXPECT_EQ(text(folder_ + "/new.url"), "[InternetShortcut]\r\nURL=http://example.org/\r\n");
    // Saving does not create missing folders; it reports failure.
    EXPECT_FALSE(file.save((folder_ + "/no/such/folder/new.url").c_str()));
}

} // namespace
} // namespace quarn
