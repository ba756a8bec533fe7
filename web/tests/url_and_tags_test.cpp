/*
 * Pins down the observable behaviour of the URL class, the step-growing arrays, the file-kind
 * filter, the tag splitter and the attribute walker. Most URL and tag tests run a table of cases
 * through one loop and print the input on failure. The tag tests share a path: record() hooks a
 * Seen to the callbacks, feed() is given the page in pieces, and the lists are compared
 * afterwards. Hooking therefore comes before feeding, and the Seen has to live as long as bytes
 * are fed with its callbacks set. The filter's mode is static, so its test puts it back to 0.
 */
#include "web/file_kind_filter.h"
#include "web/http_callbacks.h"
#include "web/step_array.h"
#include "web/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

TEST(Url, ParsesHostPortSchemeAndCase)
{
    Url a("HTTP://Example.COM");
    EXPECT_STREQ(a.getText(), "http://Example.COM/") << "scheme lower-cased, host kept, final '/' added";
    EXPECT_STREQ(a.getHostPort(), "Example.COM:80");
    Url b("http://host:8080/Path/File.html");
    EXPECT_STREQ(b.getHostPort(), "host:8080");
    EXPECT_STREQ(b.getPath(), "/Path/File.html");
    EXPECT_EQ(b.hostName(), "host");
    // Five bytes are exactly "host" and its terminating zero.
    char buf[5];
    EXPECT_STREQ(b.copyHostName(buf, sizeof buf), "host");
    Url none;
    EXPECT_FALSE(none.set(""));
    EXPECT_FALSE(none.set(nullptr));
    // Neither refused set() left any text behind, so getText() still gives null and not an empty
    // string.
    EXPECT_EQ(none.getText(), nullptr);
    EXPECT_FALSE(none.set("relative/path.html")) << "no host";
}

TEST(Url, AQueryOrFragmentIsKeptAsItCameAndABareHostTakesItsRootBeforeThem)
{
    struct Case {
        const char* in;
        const char* text;
        const char* hostPort;
        const char* target; // what a request names
    } cases[] = {
        { "http://h:81?a=1", "http://h:81/?a=1", "h:81", "/?a=1" },
        { "http://h#top", "http://h/#top", "h:80", "/" },
        { "http://h?a=1#x", "http://h/?a=1#x", "h:80", "/?a=1" },
        { "http://h/q.html?a=1", "http://h/q.html?a=1", "h:80", "/q.html?a=1" },
        { "http://h/q.html?a=\xc3\xa9", "http://h/q.html?a=%C3%A9", "h:80", "/q.html?a=%C3%A9" },
        { "http://h/index.html#x", "http://h/index.html#x", "h:80", "/index.html" },
        { "http://h/p?u=http://o/", "http://h/p?u=http://o/", "h:80", "/p?u=http://o/" },
    };
    for (const Case& c : cases) {
        Url u(c.in);
        EXPECT_STREQ(u.getText(), c.text) << c.in;
        EXPECT_STREQ(u.getHostPort(), c.hostPort) << c.in;
        EXPECT_EQ(u.requestTarget(), c.target) << c.in;
    }
}

TEST(Url, SchemeCodes)
{
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        { "https://a.b/", kSchemeHttps },
        { "http://a.b/", kSchemeHttp },
        { "mailto:x@y.z", kSchemeMailto },
        { "news:alt.test", kSchemeNews },
        { "dir/file.html", kSchemeNone },
        { "ldap://x/", kSchemeLdap },
    };
    for (const Case& c : cases) {
        Url u;
        // setSpan() is used because set() refuses text without a host, and "dir/file.html" has
        // none; here its scheme still reads as kSchemeNone.
        u.setSpan(c.text);
        EXPECT_EQ(u.scheme(), c.code) << c.text;
    }
}

TEST(Url, EscapesGoOnTheWireAsTheyCame)
{
    struct Case {
        const char* in;
        const char* text; // also what a request names
    } cases[] = {
        { "http://h/a%23b", "http://h/a%23b" }, // not "a#b", which would end the path
        { "http://h/a%3Fb%2Fc", "http://h/a%3Fb%2Fc" }, { "http://h/n%00me.jpg", "http://h/n%00me.jpg" },
        { "http://h/a%41%4a%7e%2D", "http://h/aAJ~-" }, // unreserved characters mean the same
        { "http://h/100%2541", "http://h/100%2541" },
        { "http://h/a%zz%4", "http://h/a%25zz%254" }, // a '%' that starts no escape is one
        { "http://h/a b\"<>", "http://h/a%20b%22%3C%3E" },
        { "http://h/caf\xc3\xa9.jpg", "http://h/caf%C3%A9.jpg" },
        { "http://h/a%2f", "http://h/a%2f" }, // kept in the case it came in
    };
    for (const Case& c : cases) {
        Url u(c.in);
        EXPECT_STREQ(u.getText(), c.text) << c.in;
        Url again(u.getText());
        EXPECT_STREQ(again.getText(), c.text) << "setting the wire form again changes nothing: " << c.in;
        EXPECT_EQ(u.requestTarget(), std::string(c.text).substr(8)) << c.in;
    }
    // The escaped '#' in the folder and the one in the link both stay escaped through the join.
    // Decoded, either would start a fragment and cut the path short.
    Url base("http://h/dir%23x/");
    base.resolve("f%23g.html");
    EXPECT_STREQ(base.getText(), "http://h/dir%23x/f%23g.html");
    // Both forms drop "#frag" and keep %0D%0A escaped; a raw line break would end the request line
    // early.
    Url spaced("http://h/a%20b%0D%0AX#frag");
    EXPECT_EQ(spaced.requestTarget(), "/a%20b%0D%0AX");
    EXPECT_EQ(spaced.wireText(), "http://h/a%20b%0D%0AX");
    // The length is given because %00 decodes to a zero byte, where a plain literal would stop: a,
    // #, b, zero, c, %, z, z make 8. The malformed "%zz" comes through unchanged.
    EXPECT_EQ(Url::decode("a%23b%00c%zz"), std::string("a#b\0c%zz", 8));
}

TEST(Url, ResolvesLinksAgainstAFolder)
{
    // In "page.html?t=10:30" the colon belongs to the query and must not be taken for the end of a
    // scheme. "//cdn.example/x.js" brings its own host and borrows only the base's scheme.
    struct Case {
        const char* link;
        const char* expected;
    } cases[] = {
        { "../up.html", "http://h/a/up.html" },
        { "../../top.html", "http://h/top.html" },
        { "./same.html", "http://h/a/b/same.html" },
        { "/root.html", "http://h/root.html" },
        { "file.html", "http://h/a/b/file.html" },
        { "http://other/x.html", "http://other/x.html" },
        { "page.html?t=10:30", "http://h/a/b/page.html?t=10:30" },
        { "//cdn.example/x.js", "http://cdn.example/x.js" },
    };
    for (const Case& c : cases) {
        // Made anew for each link, since resolve() rewrites the object it is called on.
        Url base("http://h/a/b/");
        base.resolve(c.link);
        EXPECT_STREQ(base.getText(), c.expected) << c.link;
    }
    Url empty;
    empty.resolve("http://x/y");
    EXPECT_STREQ(empty.getText(), "http://x/y");
}

TEST(Url, UpEqualsAndLooksLikeAddress)
{
    Url f("http://h/a/f.jpg");
    // Going up drops the last path part and its slash; at the root there is nothing to drop and
    // up() returns false.
    EXPECT_TRUE(f.up(true));
    EXPECT_STREQ(f.getText(), "http://h/a");
    Url root("http://h/");
    EXPECT_FALSE(root.up(true));
    // Case is ignored in the scheme but counts in the path.
    EXPECT_TRUE(Url("HTTP://h/x").equals(Url("http://h/x")));
    EXPECT_FALSE(Url("http://h/X").equals(Url("http://h/x")));
    EXPECT_TRUE(Url::looksLikeAddress("www.example.com"));
    EXPECT_TRUE(Url::looksLikeAddress("10.0.0.1"));
    EXPECT_FALSE(Url::looksLikeAddress("example.com"));
    EXPECT_FALSE(Url::looksLikeAddress("a.b.c.d.e"));
    EXPECT_TRUE(Url::looksLikeAddress("http:x"));
}

TEST(StepArray, GrowsInStepsAndRefusesNegativeIndexes)
{
    // The step is 5, so index 7 needs 8 elements and the capacity is rounded up to 10. The size
    // follows the highest index reached, and the slots past it, 8 and 9, must read 0 as well.
    StepArray16 a(5, true);
    ASSERT_NE(a.ElementAtGrow(7), nullptr);
    EXPECT_EQ(a.capacity(), 10);
    EXPECT_EQ(a.size(), 8);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.data()[i], 0);
    *a.ElementAtGrow(2) = 42;
    EXPECT_THROW(a.ElementAtGrow(-1), ArrayIndexError);
    // Still 8: writing index 2 lay inside the size, and the refused index changed nothing.
    EXPECT_EQ(a.size(), 8);
    EXPECT_EQ(a.at(2), 42);
    // Thrown a second time because EXPECT_THROW does not hand over the exception whose text is
    // checked.
    try {
        a.ElementAtGrow(-1);
    } catch (const ArrayIndexError& e) {
        EXPECT_STREQ(e.what(), "invalid index");
    }
    StepArray32 b(5);
    *b.ElementAtGrow(11) = 7u;
    // Index 11 needs 12 elements, and the next multiple of 5 is 15.
    EXPECT_EQ(b.capacity(), 15);
}

TEST(FileKindFilter, ModesAndMenuIds)
{
    // A mode out of range becomes 0, which lets through the text file that mode 1 refuses below.
    FileKindFilter::SetMode(7);
    EXPECT_EQ(FileKindFilter::Mode(), 0);
    EXPECT_TRUE(FileKindFilter::Accepts("/x/readme.txt"));
    FileKindFilter::SetMode(1);
    EXPECT_FALSE(FileKindFilter::Accepts("/x/readme.txt"));
    EXPECT_TRUE(FileKindFilter::Accepts("/x/photo.JPG"));
    FileKindFilter::SetMode(2);
    EXPECT_TRUE(FileKindFilter::Accepts("song.mp3"));
    FileKindFilter::SetMode(3);
    EXPECT_TRUE(FileKindFilter::Accepts("clip.avi"));
    EXPECT_FALSE(FileKindFilter::Accepts("photo.jpg"));
    // The mode outlives this test, so later code in the same process would otherwise still filter
    // by mode 3.
    FileKindFilter::SetMode(0);
    EXPECT_EQ(CategoryMenuIdToIndex(1124), 0);
    // Fits an index counted from the first id: 1130 - 1124 = 6.
    EXPECT_EQ(CategoryMenuIdToIndex(1130), 6);
}

// The pieces are copied into strings, because a string_view does not own the characters it points
// to.
struct Seen {
    std::vector<std::string> tags, starts, ends, declarations, texts;
};

// The callbacks capture nothing, so the address of seen travels as an integer and is cast back
// inside each one. Slot 0 hears of every tag; slots 1 to 3 split the tags by kind and slot 4 gets
// the text.
void record(HttpCallbacks& s, Seen& seen)
{
    auto u = reinterpret_cast<intptr_t>(&seen);
    s.setCallback(
        0, [](std::string_view t, intptr_t u) { reinterpret_cast<Seen*>(u)->tags.emplace_back(t); }, u);
    s.setCallback(
        1, [](std::string_view t, intptr_t u) { reinterpret_cast<Seen*>(u)->starts.emplace_back(t); }, u);
    s.setCallback(
        2, [](std::string_view t, intptr_t u) { reinterpret_cast<Seen*>(u)->ends.emplace_back(t); }, u);
    s.setCallback(
        3, [](std::string_view t, intptr_t u) { reinterpret_cast<Seen*>(u)->declarations.emplace_back(t); },
        u);
    s.setCallback(
        4, [](std::string_view t, intptr_t u) { reinterpret_cast<Seen*>(u)->texts.emplace_back(t); }, u);
}

TEST(TagStream, CutsPiecesIntoTagsAndText)
{
    HttpCallbacks s;
    Seen seen;
    record(s, seen);
    // The '>' in the quoted HREF and the one inside the comment must not end their tags.
    std::string page
        = "<!DOCTYPE html><html>Hello <a href=\"x>y.html\">link</a><!-- a > b --><img\nsrc=p.png>tail";
    // Fed in pieces of 5 bytes: tags split over pieces are reported once.
    for (size_t i = 0; i < page.size(); i += 5)
        EXPECT_EQ(s.feed(page.data() + i, static_cast<int>(std::min<size_t>(5, page.size() - i))),
            static_cast<int>(std::min<size_t>(5, page.size() - i)));
    EXPECT_EQ(seen.starts, (std::vector<std::string> { "html", "a href=\"x>y.html\"", "img\nsrc=p.png" }));
    EXPECT_EQ(seen.ends, (std::vector<std::string> { "/a" }));
    EXPECT_EQ(seen.declarations, (std::vector<std::string> { "!DOCTYPE html", "!-- a > b --" }));
    // Three start tags, one end tag and two declarations also went to slot 0.
    EXPECT_EQ(seen.tags.size(), 6u);
    // One run of text may arrive in several calls, so the pieces are joined before comparing.
    std::string text;
    for (auto& t : seen.texts)
        text += t;
    EXPECT_EQ(text, "Hello linktail") << "text after the last tag is reported at once";
    EXPECT_FALSE(s.hasPendingTag());
}

TEST(TagStream, ScriptAndStyleBodiesAreText)
{
    // Inside a script or style body markup counts as text until the matching end tag, whose case
    // and trailing blank do not matter. A script tag ending in '/' opens no body, so the link
    // after it is found.
    struct Case {
        const char* label;
        std::string page;
        std::vector<std::string> starts;
        std::string text;
    } cases[] = {
        { "markup written by a script", "<script>w('<a href=\"x.html\">')</SCRIPT ><a href=y.html>",
            { "script", "a href=y.html" }, "w('<a href=\"x.html\">')" },
        { "a style body", "<Style type=text/css>a:before{content:'<img src=z.png>'}</style><p>",
            { "Style type=text/css", "p" }, "a:before{content:'<img src=z.png>'}" },
        { "a script without a body", "<script src=a.js/><a href=b.html>",
            { "script src=a.js/", "a href=b.html" }, "" },
        { "an end tag that only begins alike", "<script>x</scrip t</script><b>", { "script", "b" },
            "x</scrip t" },
        { "a body never closed", "<script>a<b>c", { "script" }, "a<b>c" },
    };
    for (const Case& c : cases) {
        // Whole, and cut into pieces of 1 to 6 bytes so that the end tag falls across them.
        for (size_t piece : { c.page.size(), size_t(1), size_t(3), size_t(6) }) {
            // New for every piece size, as the splitter carries its state from one feed() to the
            // next.
            HttpCallbacks s;
            Seen seen;
            record(s, seen);
            for (size_t i = 0; i < c.page.size(); i += piece)
                s.feed(c.page.data() + i, static_cast<int>(std::min(piece, c.page.size() - i)));
            EXPECT_EQ(seen.starts, c.starts) << c.label << " in pieces of " << piece;
            std::string text;
            for (auto& t : seen.texts)
                text += t;
            if (std::string(c.label) == "a body never closed") {
                // The last few characters may still begin "</script".
                EXPECT_EQ(text, std::string(c.text).substr(0, text.size())) << c.label;
                EXPECT_TRUE(s.inRawText());
            } else {
                EXPECT_EQ(text, c.text) << c.label << " in pieces of " << piece;
                EXPECT_FALSE(s.inRawText()) << c.label;
            }
        }
    }
}

TEST(TagStream, ClearedCallbacksKeepThePendingTag)
{
    HttpCallbacks s;
    Seen seen;
    record(s, seen);
    // The five bytes stop inside the tag. Clearing the callbacks leaves it pending, so the next
    // piece completes it with nobody listening.
    s.feed("<a hr", 5);
    s.clearCallbacks();
    EXPECT_TRUE(s.hasPendingTag());
    s.feed("ef=x>", 5);
    EXPECT_TRUE(seen.starts.empty());
    // Null data or a length of zero takes no bytes and returns 0.
    EXPECT_EQ(s.feed(nullptr, 3), 0);
    EXPECT_EQ(s.feed("x", 0), 0);
    std::string endless = "<" + std::string(HttpCallbacks::kMaxPendingTag + 10, 'a');
    s.feed(endless.data(), static_cast<int>(endless.size()));
    EXPECT_FALSE(s.hasPendingTag()) << "an endless tag is dropped, not kept";
}

TEST(TagAttribute, WalksNamesAndValues)
{
    // Blanks around '=' are allowed. Single quotes do not group: ALT='a b' gives the value "a" and
    // then a separate name "b'".
    struct Case {
        const char* tag;
        std::vector<std::pair<std::string, std::string>> expected; // first entry: the tag name
    } cases[] = {
        { "A HREF=\"x y\" TARGET=_top", { { "A", "" }, { "HREF", "x y" }, { "TARGET", "_top" } } },
        { "A HREF = \"x\"", { { "A", "" }, { "HREF", "x" } } },
        { "A HREF= \"x\"", { { "A", "" }, { "HREF", "x" } } },
        { "TD NOWRAP", { { "TD", "" }, { "NOWRAP", "" } } },
        { "IMG ALT='a b'", { { "IMG", "" }, { "ALT", "a" }, { "b'", "" } } },
        { "IMG SRC=pic.png", { { "IMG", "" }, { "SRC", "pic.png" } } },
    };
    for (const Case& c : cases) {
        TagAttribute walk;
        std::vector<std::pair<std::string, std::string>> got;
        std::string_view name = walk.tagName(c.tag);
        got.emplace_back(std::string(name), std::string(walk.value()));
        // The bound ends the loop even if the walk never reported an empty name.
        for (int guard = 0; guard < 20; ++guard) {
            name = walk.nextAttribute();
            if (name.empty())
                break;
            got.emplace_back(std::string(name), std::string(walk.value()));
        }
        // Only the tag's name is compared, not what value() holds right after tagName().
        got[0].second.clear();
        EXPECT_EQ(got, c.expected) << c.tag;
        EXPECT_TRUE(walk.nextAttribute().empty()) << "the walk stays at its end";
    }
}

} // namespace
} // namespace quarn
