/*
 * Runs MIME posts through MimeMessage and AttachmentDecoder and compares the result codes and the
 * files they leave. The fixture writes the post texts into a cache folder, parses them from there,
 * and looks for decoded files in the group's folder under the download base. Several tests then
 * run AttachmentDecoder over the same cache file or folder, and a name that is already taken there
 * gets a number before its extension. The cases cover part boundaries, transfer encodings, header
 * errors, nesting depth, joined message/partial fragments and refused file names.
 */
#include "news/attachment_decoder.h"
#include "news/download_place.h"
#include "news/mime_message.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using newstest::randomBytes;
using newstest::readFile;
using newstest::run;
using newstest::shellQuote;
using newstest::TempFolder;
using newstest::writeFile;

// Each test gets its own folders. Members are destroyed in reverse order, so message_ goes before
// place_, and both before the folder.
class Mime : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = temp_.path();
        cache_ = dir_ / "cache";
        download_ = dir_ / "download";
        place_.setBase(download_.string());
    }
    // Parses the given body files (written as "1", "2", ...).
    int parse(const std::vector<std::string>& texts)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < texts.size(); ++i) {
            names.push_back(std::to_string(i + 1));
            // Files of an earlier parse in the same test stay in the cache, but only the names
            // collected here are handed on, so a leftover "2" plays no part when one text is
            // given.
            writeFile(cache_ / names.back(), texts[i]);
        }
        // A new message for each call, so nothing carries over from the last parse; a root()
        // pointer taken earlier is no longer valid.
        message_ = std::make_unique<MimeMessage>(place_);
        return message_->parse("alt.test", cache_.string(), names, (download_ / "alt.test").string());
    }
    // An empty name gives the group folder itself with a trailing slash, the form the
    // detectAttachment calls pass.
    std::filesystem::path out(const std::string& name) const { return download_ / "alt.test" / name; }

    TempFolder temp_; // removed last, after everything that writes into it
    std::filesystem::path dir_, cache_, download_;
    DownloadPlace place_;
    std::unique_ptr<MimeMessage> message_;
};

// The base64 lines decode to "hello " and "world". The line before the first delimiter and the
// epilogue after the closing one belong to no part and must not reach any file.
const char* kMixed = "Path: x\n"
                     "Subject: holiday\n"
                     "Mime-Version: 1.0\n"
                     "Content-Type: multipart/mixed; boundary=\"=_b1\"\n"
                     "\n"
                     "This is a multi-part message.\n"
                     "--=_b1\n"
                     "Content-Type: text/plain; charset=us-ascii\n"
                     "Content-Transfer-Encoding: 7bit\n"
                     "\n"
                     "Look at this.\n"
                     "Second line.\n"
                     "--=_b1\n"
                     "Content-Type: image/jpeg; name=\"pic one.jpg\"\n"
                     "Content-Transfer-Encoding: base64\n"
                     "\n"
                     "aGVsbG8g\n"
                     "d29ybGQ=\n"
                     "--=_b1--\n"
                     "epilogue\n";

TEST_F(Mime, MixedPostWritesTextAndPicture)
{
    ASSERT_EQ(parse({ kMixed }), kMimeParsed);
    // A text part without a name goes to this file, and the line end before the delimiter is kept.
    EXPECT_EQ(readFile(out("article_preamble.txt")), "Look at this.\nSecond line.\n");
    EXPECT_EQ(readFile(out("pic one.jpg")), "hello world");
    const MimeEntity* root = message_->root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->version(), "1.0");
    EXPECT_EQ(root->header().type(), "multipart");
    // Parameter names are found whatever their case: the post spells it "boundary".
    EXPECT_STREQ(root->header().getParam("BOUNDARY"), "=_b1");
    ASSERT_EQ(root->body()->children().size(), 2u);

    AttachmentDecoder decoder(place_);
    // The assertion ends the test on any other count, so results()[0] is not read from an empty
    // list. The text part is not counted; it is reported through textName.
    ASSERT_EQ(decoder.detectAttachment("alt.test", cache_.string(), { "1" }, out("").string()), 1);
    // The parse above already wrote "pic one.jpg", so the second copy becomes "pic one2.jpg".
    EXPECT_EQ(decoder.results()[0].name, out("pic one2.jpg").string());
    EXPECT_EQ(decoder.results()[0].textName, out("article_preamble2.txt").string());
}

// The list goes on after a line that ends in ";" when the next starts with a tab. The encoding
// name is accepted in capitals too.
TEST_F(Mime, ParameterListContinuesOnTheNextLine)
{
    const std::string text = "Mime-Version: 1.0\n"
                             "Content-Type: multipart/mixed;\n"
                             "\tboundary=\"xyz\"; other=1\n"
                             "\n"
                             "--xyz\n"
                             "Content-Type: application/octet-stream; name=a.bin\n"
                             "Content-Transfer-Encoding: BASE64\n"
                             "\n"
                             "QUJD\n"
                             "--xyz--\n";
    ASSERT_EQ(parse({ text }), kMimeParsed);
    EXPECT_STREQ(message_->root()->header().getParam("boundary"), "xyz");
    EXPECT_STREQ(message_->root()->header().getParam("other"), "1");
    EXPECT_EQ(readFile(out("a.bin")), "ABC");
}

// headers holds the header lines without the blank line that ends them. A null file means that
// only the result code is checked, not that nothing was written.
struct SinglePartCase {
    const char* name;
    const char* headers;
    const char* body;
    int result;
    const char* file;
    const char* content;
};

void PrintTo(const SinglePartCase& c, std::ostream* os)
{
    *os << c.name;
}

class MimeSinglePart : public Mime, public ::testing::WithParamInterface<SinglePartCase> { };

TEST_P(MimeSinglePart, WritesWhatItsHeaderSays)
{
    const auto& c = GetParam();
    // The added "\n" is the blank line only when headers ends in a line end. "Subject: plain\n"
    // gets one, so the parser stops at the blank; "Subject: plain" merely gets its line ended, and
    // the parser meets the end of the file instead. ListCutOff relies on the same difference.
    EXPECT_EQ(parse({ std::string(c.headers) + "\n" + c.body }), c.result);
    if (c.file) {
        EXPECT_EQ(readFile(out(c.file)), c.content);
    }
}

// "QUJD" decodes to "ABC". In QuadAcrossLines "QU" and "JD" make that same quad, and "RA==" adds
// the "D". A part with no name is named from its type, image/jpeg giving unknown_image_jpeg.dat.
// The row names become gtest test names, so they must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Parts, MimeSinglePart,
    ::testing::Values(SinglePartCase { "UnnamedBase64",
                          "Mime-Version: 1.0\nContent-Type: image/jpeg\nContent-Transfer-Encoding: base64\n",
                          "QUJD\n", kMimeParsed, "unknown_image_jpeg.dat", "ABC" },
        // Two letters and two "=": one byte, the rest of the line is not data.
        SinglePartCase { "Padding",
            "Mime-Version: 1.0\nContent-Type: a/b; name=p.bin\nContent-Transfer-Encoding: base64\n",
            "QQ==QUJD\n", kMimeParsed, "p.bin", "A" },
        // A quad split over two lines is carried into the second.
        SinglePartCase { "QuadAcrossLines",
            "Mime-Version: 1.0\nContent-Type: a/b; name=q.bin\nContent-Transfer-Encoding: base64\n",
            "QU\nJDRA==\n", kMimeParsed, "q.bin", "ABCD" },
        // No blank after the colons: the values are read whole.
        SinglePartCase { "NoBlankAfterColon",
            "Mime-Version:1.0\nContent-Type:image/png; name=n.png\nContent-Transfer-Encoding:base64\n",
            "QUJD\n", kMimeParsed, "n.png", "ABC" },
        // Content-Type before Mime-Version takes no part: default text/plain, written as text.
        SinglePartCase { "TypeBeforeVersion", "Content-Type: image/png; name=x.png\nMime-Version: 1.0\n",
            "hello\n", kMimeParsed, "article_preamble.txt", "hello\n" },
        SinglePartCase { "QuotedPrintableIsSkipped",
            "Mime-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n",
            "a=3Db\n", kMimeParsed, nullptr, nullptr },
        // Folded header lines (as news servers add them) are passed over.
        SinglePartCase { "FoldedHeaders",
            "Mime-Version: 1.0\nInjection-Info: host; posting-host=\"localhost\";\n\tlogging-data=\"1\"\n"
            "Content-Type: a/b;\n name=f.bin\nContent-Transfer-Encoding: base64\nX-Extra: yes\n",
            "QUJD\n", kMimeParsed, "f.bin", "ABC" },
        SinglePartCase { "HeaderWithoutColon", "Mime-Version: 1.0\nBroken header\n", "", kMimeBadHeader,
            nullptr, nullptr },
        SinglePartCase { "TypeWithoutSlash", "Mime-Version: 1.0\nContent-Type: text\n", "", kMimeBadHeader,
            nullptr, nullptr },
        SinglePartCase { "ParameterWithoutEquals", "Mime-Version: 1.0\nContent-Type: a/b; name\n", "",
            kMimeBadParameter, nullptr, nullptr },
        SinglePartCase {
            "ListCutOff", "Mime-Version: 1.0\nContent-Type: a/b;", "", kMimeBadHeader, nullptr, nullptr },
        SinglePartCase { "BlankBeforeVersion", "Subject: plain\n", "Mime-Version: 1.0\n", kMimeNotMimeBlank,
            nullptr, nullptr },
        SinglePartCase { "EndBeforeVersion", "Subject: plain", "", kMimeNotMimeEnd, nullptr, nullptr },
        SinglePartCase { "MultipartWithoutBoundary", "Mime-Version: 1.0\nContent-Type: multipart/mixed\n",
            "x\n", kMimeNoBoundary, nullptr, nullptr },
        SinglePartCase { "UnterminatedMultipart",
            "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n", "text\n", kMimeUnterminated,
            nullptr, nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

// "--B" counts even in the middle of a line: the part before it closes, none of "noise" is decoded
// into d.bin, and the header lines below open the next part.
TEST_F(Mime, DelimiterInsideALineEndsThePart)
{
    const std::string text
        = "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n"
          "--B\nContent-Type: a/b; name=d.bin\nContent-Transfer-Encoding: base64\n\n"
          "QUJD\nnoise --B more\n"
          "Content-Type: a/b; name=e.bin\nContent-Transfer-Encoding: base64\n\nREVG\n--B--\n";
    ASSERT_EQ(parse({ text }), kMimeParsed);
    EXPECT_EQ(readFile(out("d.bin")), "ABC");
    EXPECT_EQ(readFile(out("e.bin")), "DEF");
}

// A part in an encoding that is not decoded leaves no file, yet the parse succeeds and goes on to
// the part after it.
TEST_F(Mime, QuotedPrintablePartIsPassedOver)
{
    const std::string text
        = "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n"
          "--B\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\na=3Db\n"
          "--B\nContent-Type: a/b; name=g.bin\nContent-Transfer-Encoding: base64\n\nQUJD\n--B--\n";
    ASSERT_EQ(parse({ text }), kMimeParsed);
    EXPECT_EQ(readFile(out("g.bin")), "ABC");
    EXPECT_FALSE(std::filesystem::exists(out("article_preamble.txt")));
}

// The name comes from the "begin" line, u.bin, and not from the Content-Type, u.txt. In "#86)C"
// the "#" stands for three bytes and the other four characters hold "abc"; the "`" line has length
// zero and ends the data.
TEST_F(Mime, UuencodedPartGoesThroughTheUudecoder)
{
    const std::string text
        = "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n"
          "--B\nContent-Type: application/octet-stream; name=u.txt\n"
          "Content-Transfer-Encoding: x-uuencode\n\nbegin 644 u.bin\n#86)C\n`\nend\n--B--\n";
    ASSERT_EQ(parse({ text }), kMimeParsed);
    EXPECT_EQ(readFile(out("u.bin")), "abc");
    AttachmentDecoder decoder(place_);
    ASSERT_EQ(decoder.detectAttachment("alt.test", cache_.string(), { "1" }, out("").string()), 1);
    EXPECT_EQ(decoder.results()[0].name, out("u2.bin").string());
}

// Forty multiparts, b0 to b39, each opened inside the one before. None is closed, but the expected
// code is the one for depth and not kMimeUnterminated, so the depth limit has to stop the parse
// first.
TEST_F(Mime, NestingIsBounded)
{
    std::string text = "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=b0\n\n";
    for (int i = 1; i < 40; ++i)
        text += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b"
            + std::to_string(i) + "\n\n";
    EXPECT_EQ(parse({ text }), kMimeTooComplex);
}

TEST_F(Mime, PartialFragmentsAreJoined)
{
    const std::string head
        = "Mime-Version: 1.0\nContent-Type: message/partial; number=%d; total=2;\n\tid=\"p1\"\n\n";
    auto fragment = [&](int n, const std::string& body) {
        // A copy for each fragment, since replacing "%d" in head itself would leave nothing to
        // replace the second time.
        std::string h = head;
        h.replace(h.find("%d"), 2, std::to_string(n));
        return h + body;
    };
    const std::string inner = "Content-Type: application/octet-stream; name=\"joined.bin\"\n"
                              "Content-Transfer-Encoding: base64\n\nQUJD\n";
    ASSERT_EQ(parse({ fragment(1, inner), fragment(2, "REVG\n") }), kMimeParsed);
    // The joined file keeps the Mime-Version line but drops the message/partial header of both
    // fragments, so the inner header follows directly. The version line is needed: a text without
    // it is reported as not MIME.
    EXPECT_EQ(readFile(cache_ / "mime!temp!combine"), "Mime-Version: 1.0\n" + inner + "REVG\n");
    EXPECT_EQ(readFile(out("joined.bin")), "ABCDEF");
}

// Fragments are taken in the order given and are not sorted. The three calls lack the middle one,
// have both in reverse, and lack the last; none of them may leave a file, not even from the
// fragment that holds the attachment's header.
TEST_F(Mime, MissingOrMisorderedFragmentsAreNotJoined)
{
    auto fragment = [](int n, int total, const std::string& body) {
        return "Mime-Version: 1.0\nContent-Type: message/partial; number=" + std::to_string(n)
            + "; total=" + std::to_string(total) + "; id=\"q\"\n\n" + body;
    };
    const std::string inner
        = "Content-Type: a/b; name=\"cut.bin\"\nContent-Transfer-Encoding: base64\n\nQUJD\n";
    EXPECT_EQ(parse({ fragment(1, 3, inner), fragment(3, 3, "REVG\n") }), kMimeIncomplete);
    EXPECT_EQ(parse({ fragment(2, 2, "REVG\n"), fragment(1, 2, inner) }), kMimeIncomplete);
    EXPECT_EQ(parse({ fragment(1, 2, inner) }), kMimeIncomplete);
    EXPECT_FALSE(std::filesystem::exists(out("cut.bin")));
}

// mpack's own output, in one piece and split into message/partial fragments.
TEST_F(Mime, MpackOutputDecodesByteForByte)
{
    const std::string data = randomBytes(9000, 11);
    writeFile(dir_ / "tool" / "m.bin", data);
    // Needs mpack on the path. The "tool" folder exists by now only because writeFile made it.
    ASSERT_EQ(run("cd " + shellQuote((dir_ / "tool").string()) + " && mpack -s whole -o whole m.bin"
                  + " && mpack -s split -m 4000 -o part m.bin"),
        0);
    AttachmentDecoder whole(place_);
    // The decoder reads from the cache folder, so the tool's output is copied there under names of
    // its own.
    writeFile(cache_ / "w", readFile(dir_ / "tool" / "whole"));
    ASSERT_EQ(whole.detectAttachment("alt.test", cache_.string(), { "w" }, out("").string()), 1);
    EXPECT_EQ(readFile(whole.results()[0].name), data);

    std::vector<std::string> names;
    // mpack numbers its parts with two digits, so the fixed "0" finds part.01 to part.09 and the
    // loop ends at the first gap.
    for (int i = 1; std::filesystem::exists(dir_ / "tool" / ("part.0" + std::to_string(i))); ++i) {
        names.push_back("p" + std::to_string(i));
        writeFile(cache_ / names.back(), readFile(dir_ / "tool" / ("part.0" + std::to_string(i))));
    }
    // Base64 makes 12000 characters of the 9000 bytes, which at 4000 a message needs three parts
    // or more.
    ASSERT_GE(names.size(), 3u);
    AttachmentDecoder split(place_);
    ASSERT_EQ(split.detectAttachment("alt.test", cache_.string(), names, out("").string()), 1);
    // The undivided message was decoded into the same folder first and took m.bin.
    EXPECT_EQ(split.results()[0].name, out("m2.bin").string());
    EXPECT_EQ(readFile(split.results()[0].name), data);
}

// The header promises plain text, but the decoder still finds the uuencoded block after the
// opening words and counts it as one attachment.
TEST_F(Mime, PlainTextMessageMayCarryUuencodedData)
{
    const std::string text
        = "Mime-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: 7bit\n\n"
          "Here it is:\n\nbegin 644 t.bin\n#86)C\n`\nend\n";
    writeFile(cache_ / "1", text);
    AttachmentDecoder decoder(place_);
    ASSERT_EQ(decoder.detectAttachment("alt.test", cache_.string(), { "1" }, out("").string()), 1);
    EXPECT_EQ(readFile(decoder.results()[0].name), "abc");
}

// A name that cannot be used fails the whole parse with kMimeFileError; the decoder does not fall
// back to a made-up name. "../" leads out of the group folder and holds no file name, and the
// second name contains a control character.
TEST_F(Mime, RefusedAttachmentNamesFailThePost)
{
    const std::string text
        = "Mime-Version: 1.0\nContent-Type: a/b; name=\"../\"\nContent-Transfer-Encoding: base64\n\n"
          "QUJD\n";
    EXPECT_EQ(parse({ text }), kMimeFileError);
    // The hex escape ends at the "." only because that is no hex digit; a letter from a to f there
    // would become part of it.
    const std::string control = "Mime-Version: 1.0\nContent-Type: a/b; name=\"a\x01.bin\"\n"
                                "Content-Transfer-Encoding: base64\n\nQUJD\n";
    EXPECT_EQ(parse({ control }), kMimeFileError);
    EXPECT_FALSE(std::filesystem::exists(download_ / "alt.test" / "a\x01.bin"));
}

} // namespace
} // namespace quarn
