// The texts of the exchange with other programs: markup escaping both ways, separated-list
// fields, addresses given a scheme only where they have none, and file names made from outside
// text, which stay plain names inside their folder.
#include "catalogue/exchange_text.h"
#include "catalogue/tests/catalogue_test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

// Compares the text conversions of the exchange with exact expected bytes for fixed inputs. Where
// a conversion can be undone or checked, its result is also passed to the counterpart,
// htmlUnescape or xmlCarries. The last two tests work in fresh folders instead, because a free
// file name and the whole replacement of a target depend on what is already on disk.
TEST(ExchangeText, HtmlEscapingKeepsTextAndNeutralisesMarkup)
{
    struct Case {
        std::string in;
        bool ascii;
        std::string out;
    };
    // With ascii set, characters outside ASCII become decimal references: C3 A9 is U+00E9, written
    // &#233;. The literals with \xFF are split because a following b would be read as a further
    // hex digit, and the length 3 covers exactly their bytes.
    const Case cases[] = {
        { "Tom & Jerry <b>\"1\" 'x'", false, "Tom &amp; Jerry &lt;b&gt;&quot;1&quot; &#39;x&#39;" },
        { "caf\xC3\xA9 \xE2\x82\xAC", false, "caf\xC3\xA9 \xE2\x82\xAC" },
        { "caf\xC3\xA9 \xE2\x82\xAC", true, "caf&#233; &#8364;" },
        { "line\r\nbreak\ttab", false, "line  break tab" },
        { std::string("a\xFF"
                      "b",
              3),
            false,
            "a\xEF\xBF\xBD"
            "b" },
        { std::string("a\xFF"
                      "b",
              3),
            true, "a&#65533;b" },
        { "</A><script>alert(1)</script>", false, "&lt;/A&gt;&lt;script&gt;alert(1)&lt;/script&gt;" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(htmlEscape(c.in, c.ascii), c.out) << c.in;
        // Line ends and tabs have become blanks and the stray byte has become U+FFFD, so only
        // texts without them can come back unchanged.
        if (c.in.find_first_of("\r\n\t\xFF") == std::string::npos) {
            EXPECT_EQ(htmlUnescape(htmlEscape(c.in, c.ascii)), c.in) << c.in;
        }
    }
    // Decoding is a single pass: &amp;amp; gives &amp; and not a bare ampersand. Hex 41 is A and
    // decimal 66 is B, an unknown name or lone ampersand stays as it is, and number 0 gives
    // U+FFFD.
    EXPECT_EQ(htmlUnescape("&amp;amp; &#x41;&#66; &bogus; &#0; & &nbsp;"),
        "&amp; AB &bogus; \xEF\xBF\xBD & \xC2\xA0");
}

TEST(ExchangeText, XmlEscapingKeepsEveryCharacterXmlCanHoldAndBlanksTheRest)
{
    EXPECT_EQ(xmlEscape("a&b \"c\" 'd' <e>"), "a&amp;b &quot;c&quot; &apos;d&apos; &lt;e&gt;");
    EXPECT_EQ(xmlEscape("Se\xC3\xB1or \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"),
        "Se\xC3\xB1or \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80");
    // What readers would fold or not show, as character references.
    EXPECT_EQ(xmlEscape("a\tb\nc\r\nd\x7F e\xC2\x85"), "a&#9;b&#10;c&#13;&#10;d&#127; e&#133;");
    // The same text counts as carried because the characters written as references are ones XML
    // may hold: C2 85, for example, is U+0085, hence &#133; above.
    EXPECT_TRUE(xmlCarries("a\tb\nc\r\nd\x7F e\xC2\x85 \xF0\x9F\x98\x80"));
    // Control characters XML cannot hold, bytes that are no part of a UTF-8 character, encoded
    // surrogates, overlong forms and U+FFFE: blanks, and the text is not one XML carries.
    EXPECT_EQ(xmlEscape(std::string("a\x01\x1F\0b", 5)), "a   b");
    // Malformed input gives one blank for each byte, three for the surrogate and two for the
    // overlong slash, while the parenthesis after the cut C3 survives. U+FFFE is well formed, so
    // its three bytes give a single blank.
    EXPECT_EQ(xmlEscape("x\xC3(y\xED\xA0\x80z\xC0\xAFw\xEF\xBF\xBE"), "x (y   z  w ");
    for (const std::string& text : { std::string("a\x01"), std::string("b\0", 2), std::string("x\xC3("),
             std::string("\xED\xA0\x80"), std::string("\xEF\xBF\xBF") })
        EXPECT_FALSE(xmlCarries(text)) << text;
}

TEST(ExchangeText, PercentEncodingForXmlKeepsEveryByteOfAnyText)
{
    EXPECT_EQ(percentEncodeForXml("plain \xC3\xB1 name.jpg"), "plain \xC3\xB1 name.jpg");
    // The percent sign itself becomes %25, which keeps a literal percent apart from an encoded
    // byte. The line end stays, since XML can hold it.
    EXPECT_EQ(percentEncodeForXml(std::string("bell\x07 100%\xC3(\n", 13)), "bell%07 100%25%C3(\n");
    EXPECT_TRUE(xmlCarries(percentEncodeForXml(std::string("\x01\0\xFF\xEF\xBF\xBE", 6))));
    // U+FFFE is valid UTF-8 but no XML character, so each of its three bytes is encoded on its
    // own.
    EXPECT_EQ(percentEncodeForXml(std::string("\x01\0\xFF\xEF\xBF\xBE", 6)), "%01%00%FF%EF%BF%BE");
}

TEST(ExchangeText, SeparatedFieldsAreQuotedOnlyWhenTheyMustBe)
{
    EXPECT_EQ(separatedField("plain name.jpg", ','), "plain name.jpg");
    EXPECT_EQ(separatedField("a,b", ','), "\"a,b\"");
    // Quoting depends on the separator in use: a comma needs none in a tab-separated list.
    EXPECT_EQ(separatedField("a,b", '\t'), "a,b");
    EXPECT_EQ(separatedField("a\tb", '\t'), "\"a\tb\"");
    // Quotes inside the field are doubled and the whole is enclosed, so a reader can tell them
    // from the closing one.
    EXPECT_EQ(separatedField("say \"hi\"", ','), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(separatedField("two\r\nlines", ','), "\"two\r\nlines\"");
    EXPECT_EQ(separatedField("", ','), "");
}

TEST(ExchangeText, OnlyAnAddressWithoutASchemeGetsHttp)
{
    struct Case {
        const char* address;
        const char* written;
    };
    // A colon alone does not make a scheme: localhost:8080 and example.org:8080/x hold a host and
    // port and get http, while mailto: counts as a scheme although no slashes follow it.
    const Case cases[] = {
        { "www.example.org/page", "http://www.example.org/page" },
        { "http://example.org/", "http://example.org/" },
        { "https://example.org/", "https://example.org/" },
        { "HTTPS://example.org/", "HTTPS://example.org/" },
        { "ftp://ftp.example.org/pub", "ftp://ftp.example.org/pub" },
        { "mailto:someone@example.org", "mailto:someone@example.org" },
        { "example.org:8080/x", "http://example.org:8080/x" },
        { "localhost:8080", "http://localhost:8080" },
        { "intranet/wiki", "http://intranet/wiki" },
        { ":nothing", "http://:nothing" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(withScheme(c.address), c.written) << c.address;
    EXPECT_TRUE(isWebAddress("http://example.org"));
    EXPECT_TRUE(isWebAddress("HTTPS://example.org/x"));
    // The third slash leaves the host empty, so this is refused although the scheme fits.
    EXPECT_FALSE(isWebAddress("http:///etc/passwd"));
    EXPECT_FALSE(isWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(isWebAddress("/etc/passwd"));
}

TEST(ExchangeText, NamesFromOutsideTextStayPlainNamesInsideTheFolder)
{
    struct Case {
        std::string text;
        std::string name;
    };
    // Slashes, backslashes and control characters become underscores, and dots only when the whole
    // name is "." or "..". The length 10 takes in the literal's closing NUL, hence two underscores
    // at the end of "tab_here__". Only the first line counts, trimmed, and a blank one gives the
    // fallback.
    const Case cases[] = {
        { "Holiday pictures", "Holiday pictures" },
        { "../../.bashrc", ".._.._.bashrc" },
        { "..", "__" },
        { ".", "_" },
        { "/etc/passwd", "_etc_passwd" },
        { "a\\b", "a_b" },
        { std::string("tab\there\x01", 10), "tab_here__" },
        { "  first line  \r\nsecond line", "first line" },
        { "", "fallback" },
        { "   ", "fallback" },
        { "\r\n", "fallback" },
        { std::string(300, 'x'), std::string(200, 'x') },
        { "Caf\xC3\xA9", "Caf\xC3\xA9" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(exportName(c.text, "fallback"), c.name) << c.text;
    // A cut never splits a character.
    EXPECT_EQ(exportName(std::string(199, 'x') + "\xC3\xA9", "f"), std::string(199, 'x'));

    const std::string folder = freshFolder("unique_names");
    EXPECT_EQ(uniqueFilePath(folder, "name", ".url"), folder + "/name.url");
    writeFile(folder + "/name.url", { 'x' });
    // The first name carries no number, and counting starts at 2.
    EXPECT_EQ(uniqueFilePath(folder, "name", ".url"), folder + "/name2.url");
    // Anything of that name counts as taken: a folder, a dangling link.
    fs::create_directory(folder + "/name2.url");
    // A check that follows links would find nothing behind this one and take name3.url for free.
    fs::create_symlink("/nowhere", folder + "/name3.url");
    EXPECT_EQ(uniqueFilePath(folder, "name", ".url"), folder + "/name4.url");
}

TEST(ExchangeText, AnExportReplacesTheTargetWholeOrNotAtAllReadableByOthers)
{
    const std::string folder = freshFolder("atomic_file");
    const std::string target = folder + "/list.csv";
    writeFile(target, { 'o', 'l', 'd' });
    {
        AtomicFile file;
        ASSERT_TRUE(file.open(target, kExportFile));
        ASSERT_TRUE(file.write("new"));
        // Dropped without commit: the target keeps its bytes and no temporary file remains.
    }
    EXPECT_EQ(readFile(target), (Bytes { 'o', 'l', 'd' }));
    // The target is the only entry left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // A fixed mask of 022 keeps the expected 0644 independent of the mask the tests were started
    // with; the old one is restored after the commit.
    const mode_t mask = ::umask(022);
    AtomicFile file;
    ASSERT_TRUE(file.open(target, kExportFile));
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.commit());
    ::umask(mask);
    EXPECT_EQ(readFile(target), (Bytes { 'n', 'e', 'w' }));
    // Other programs read what was exported.
    EXPECT_EQ(fs::status(target).permissions(),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // A missing parent folder is not created; opening fails.
    EXPECT_FALSE(AtomicFile().open(folder + "/missing/list.csv", kExportFile));
}

} // namespace
} // namespace quarn
