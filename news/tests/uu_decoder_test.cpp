/*
 * Checks uudecoding from single lines up to whole cached articles. Lines and buffers go straight
 * to UUDecoder's static functions, while the article tests write files into a cache folder, let
 * extract() join them in the order given, and then look at the download folder. Some input is made
 * by the uuencode tool, so the decoder is measured against an independent encoder. The last test
 * goes one level higher, through NNTPArticle, to see how the clash setting changes the state an
 * article ends in.
 */
#include "news/attachment_decoder.h"
#include "news/config_access/news_config.h"
#include "news/download_place.h"
#include "news/nntp_article.h"
#include "news/nntp_session.h"
#include "news/tests/news_test_support.h"
#include "news/uu_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace quarn {
namespace {

using newstest::randomBytes;
using newstest::readFile;
using newstest::run;
using newstest::shellQuote;
using newstest::splitLines;
using newstest::TempFolder;
using newstest::writeFile;

// The uuencoded text of data made by sharutils' uuencode.
std::string uuencodeWithTool(
    const std::filesystem::path& dir, const std::string& data, const std::string& name)
{
    // The input and output names are fixed, so a second call with the same folder overwrites the
    // first call's files. The text is returned as a string, which keeps it usable after that.
    writeFile(dir / "input.bin", data);
    const auto out = dir / "input.uu";
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    EXPECT_EQ(run("uuencode " + shellQuote((dir / "input.bin").string()) + " " + shellQuote(name) + " > "
                  + shellQuote(out.string())),
        0);
    return readFile(out);
}

struct LineCase {
    const char* line;
    int bytes;
};

// The quotes make a case such as a single blank visible in the test output.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class UuLineLength : public ::testing::TestWithParam<LineCase> { };

TEST_P(UuLineLength, GivesTheAnnouncedBytes)
{
    // Four characters carry three bytes, so the last group of a line can hold more bytes than the
    // line announces. The spare room allows for one such group.
    uint8_t out[UUDecoder::kMaxLineBytes + 3];
    EXPECT_EQ(UUDecoder::decodeLine(GetParam().line, std::strlen(GetParam().line), out), GetParam().bytes);
}

// The first character gives the length as its code minus 32, kept to six bits: M is 77 and gives
// 45, # is 35 and gives 3, ! is 33 and gives 1. The backquote is 96, which gives 64 and so wraps
// to 0, the same as a blank.
INSTANTIATE_TEST_SUITE_P(Lengths, UuLineLength,
    ::testing::Values(LineCase { "M86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7I!0D-$149'2$E*2TQ-3D]045)3", 45 },
        LineCase { "#86)C", 3 }, LineCase { "!80``", 1 }, LineCase { "`", 0 }, LineCase { " ", 0 },
        // A line shorter than its length announces still gives that many bytes.
        LineCase { "M86)C", 45 }));

TEST(UUDecoder, ShortLinesNeverWriteBeyondTheBuffer)
{
    // Each two-character line announces 45 bytes: far more bytes than characters.
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "M\n";
    // Exactly 100 lines of 45 bytes, with no spare byte at the end.
    std::vector<uint8_t> exact(100 * 45);
    bool ended = true;
    EXPECT_EQ(UUDecoder::decodeData(text.data(), text.size(), exact.data(), exact.size(), &ended), 4500u);
    // No zero-length line was met, so the data counts as not ended although all of the text was
    // used.
    EXPECT_FALSE(ended);
    uint8_t small[100];
    // Only whole lines are written: two make 90 bytes, and a third would need 135 where 100 are
    // available. The null pointer shows that the end flag is optional.
    EXPECT_EQ(UUDecoder::decodeData(text.data(), text.size(), small, sizeof small, nullptr), 90u);
    std::vector<uint8_t> grown;
    UUDecoder::decodeData(text.data(), text.size(), &grown);
    EXPECT_EQ(grown.size(), 4500u);
}

TEST(UUDecoder, DecodesSharutilsOutputByteForByte)
{
    TempFolder temp;
    const auto dir = temp.path();
    // 10000 bytes are 222 full lines of 45 and a last one of 10, so a short final line is covered
    // too.
    const std::string data = randomBytes(10000, 7);
    const std::string text = uuencodeWithTool(dir, data, "random.bin");
    std::vector<uint8_t> out;
    // Skips the begin line, because decodeData() expects data lines only. The text still holds the
    // zero-length line and "end" after the data, and decoding has to stop before "end": read as
    // data, its e (101) would announce five bytes.
    const auto begin = text.find('\n') + 1;
    EXPECT_TRUE(UUDecoder::decodeData(text.data() + begin, text.size() - begin, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), data);
}

// Articles are files in cache_ named by their number, and decoded files land in a folder named
// after the group below download. A test writes the articles first and then calls extract() with
// their numbers.
class UuArticle : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = temp_.path();
        cache_ = dir_ / "cache";
        place_.setBase((dir_ / "download").string());
    }
    TempFolder temp_; // removed last, after everything that writes into it
    std::filesystem::path dir_;
    std::filesystem::path cache_;
    DownloadPlace place_;
};

TEST_F(UuArticle, SingleArticleWritesPreambleAndFile)
{
    const std::string data = randomBytes(3000, 1);
    const std::string encoded = uuencodeWithTool(dir_, data, "pic.jpg");
    // The first blank line ends the headers. What stands between it and the begin line is the
    // preamble, which is saved under the article's number.
    writeFile(cache_ / "17", "Path: x\nSubject: pic.jpg\n\nfirst text line\nsecond\nthird\n" + encoded);
    UUDecoder decoder(place_);
    std::string preamble, decoded;
    ASSERT_EQ(
        decoder.extract("alt.test", cache_.string(), { "17" }, &preamble, &decoded), UUDecoder::kDecoded);
    EXPECT_EQ(decoded, (dir_ / "download" / "alt.test" / "pic.jpg").string());
    EXPECT_EQ(readFile(decoded), data);
    EXPECT_EQ(preamble, (dir_ / "download" / "alt.test" / "17_article_preamble.txt").string());
    EXPECT_EQ(readFile(preamble), "first text line\nsecond\nthird\n");
}

TEST_F(UuArticle, BeginLineNamesAreCutToTheirLastPart)
{
    struct Case {
        const char* beginName;
        const char* expected;
    };
    // The name is cut after the last slash or backslash, blanks inside it stay, and a leading dot
    // is dropped. The expected names all differ, because the cases share one download folder and a
    // repeated name would be changed to avoid a clash.
    const Case cases[] = { { "C:\\temp\\pic.jpg", "pic.jpg" }, { "my pic.jpg", "my pic.jpg" },
        { "../../evil.sh", "evil.sh" }, { "/etc/passwd", "passwd" }, { ".hidden", "hidden" } };
    int n = 0;
    for (const auto& c : cases) {
        const std::string article = std::to_string(++n);
        // The smallest complete file, used in many tests below: "#86)C" announces three bytes, and
        // its values 24, 22, 9 and 35 join to the 24 bits of "abc". The backquote is the
        // zero-length line that must come before "end".
        writeFile(
            cache_ / article, std::string("Subject: x\n\nbegin 644 ") + c.beginName + "\n#86)C\n`\nend\n");
        UUDecoder decoder(place_);
        std::string preamble, decoded;
        ASSERT_EQ(decoder.extract("alt.test", cache_.string(), { article }, &preamble, &decoded),
            UUDecoder::kDecoded)
            << c.beginName;
        EXPECT_EQ(std::filesystem::path(decoded).filename().string(), c.expected);
        EXPECT_EQ(readFile(decoded), "abc");
    }
}

TEST_F(UuArticle, RefusedNamesWriteNothing)
{
    // After the cut these leave "..", "." and nothing at all, none of which can name a file.
    for (const char* name : { "dir/..", "x/.", "a\\" }) {
        writeFile(cache_ / "5", std::string("Subject: x\n\nbegin 644 ") + name + "\n#86)C\n`\nend\n");
        UUDecoder decoder(place_);
        std::string preamble, decoded;
        EXPECT_EQ(
            decoder.extract("alt.test", cache_.string(), { "5" }, &preamble, &decoded), UUDecoder::kFileError)
            << name;
        EXPECT_EQ(decoder.failure(), UUDecoder::kNameRefused);
        // The name is reported as it stood in the begin line, not the cut remainder, so a user can
        // recognise it.
        EXPECT_EQ(decoder.refusedName(), name);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "download" / "alt.test" / "5_article_preamble.txt"));
}

TEST_F(UuArticle, TextLineStartingWithBeginEndsThePreamble)
{
    // "beginning" ends the preamble; with no blank after its sixth character the name read
    // from the real begin line stays.
    writeFile(cache_ / "9", "Subject: x\n\nbeginning\nbegin 644 real.bin\n#86)C\n`\nend\n");
    UUDecoder decoder(place_);
    std::string preamble, decoded;
    EXPECT_EQ(
        decoder.extract("alt.test", cache_.string(), { "9" }, &preamble, &decoded), UUDecoder::kDecoded);
    EXPECT_EQ(std::filesystem::path(decoded).filename().string(), "real.bin");
    EXPECT_EQ(preamble, ""); // no text: no preamble file
    EXPECT_FALSE(std::filesystem::exists(dir_ / "download" / "alt.test" / "9_article_preamble.txt"));
}

TEST_F(UuArticle, ThreePartsJoinWithoutTheirHeaders)
{
    const std::string data = randomBytes(20000, 3);
    const auto lines = splitLines(uuencodeWithTool(dir_, data, "big.bin"));
    const size_t third = lines.size() / 3;
    std::string parts[3];
    for (size_t i = 0; i < lines.size(); ++i)
        parts[std::min<size_t>(i / third, 2)] += lines[i] + "\n";
    // In a lone article these words would become a preamble file. For a post in several parts the
    // preamble path is expected to stay empty.
    writeFile(cache_ / "1", "Subject: big.bin (1/3)\n\nsome words\n" + parts[0]);
    // The extra blank line after the headers has to be passed over. Taken as a zero-length line,
    // it would end the data after the first part.
    writeFile(cache_ / "2", "Subject: big.bin (2/3)\nX-Other: y\n\n\n" + parts[1]);
    writeFile(cache_ / "3", "Subject: big.bin (3/3)\n\n" + parts[2]);
    UUDecoder decoder(place_);
    std::string preamble, decoded;
    ASSERT_EQ(decoder.extract("alt.test", cache_.string(), { "1", "2", "3" }, &preamble, &decoded),
        UUDecoder::kDecoded);
    EXPECT_EQ(readFile(decoded), data);
    // The parts are read one after the other: no joined copy, and no empty preamble.
    EXPECT_EQ(preamble, "");
    EXPECT_FALSE(std::filesystem::exists(cache_ / "uu!temp!combine"));
    // Lists the whole folder rather than checking one name, so a leftover temporary file or a
    // preamble would fail the test as well.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "download" / "alt.test"))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, (std::vector<std::string> { "big.bin" }));
}

TEST_F(UuArticle, PartWithoutDataAddsNothingAndAMissingPartFails)
{
    writeFile(cache_ / "1", "Subject: s (1/3)\n\nbegin 644 s.bin\n#86)C\n");
    // Only blank lines follow the headers here, and the zero-length line comes in the third part.
    // The search for the end must therefore carry on across a part that holds no data.
    writeFile(cache_ / "2", "Subject: s (2/3)\n\n\n");
    writeFile(cache_ / "3", "Subject: s (3/3)\n\n`\nend\n");
    UUDecoder decoder(place_);
    std::string preamble, decoded;
    ASSERT_EQ(decoder.extract("alt.test", cache_.string(), { "1", "2", "3" }, &preamble, &decoded),
        UUDecoder::kDecoded);
    EXPECT_EQ(readFile(decoded), "abc");
    // Article 4 was not written to the cache. The parts around it are present, but a file with a
    // gap is refused as a whole, and the earlier success of the same decoder must not carry over.
    EXPECT_EQ(decoder.extract("alt.test", cache_.string(), { "1", "4", "3" }, &preamble, &decoded),
        UUDecoder::kNotEncoded);
}

TEST_F(UuArticle, PostWithoutBeginOrWithBrokenEnd)
{
    writeFile(cache_ / "1", "Subject: x\n\njust text\n");
    UUDecoder decoder(place_);
    std::string preamble, decoded;
    EXPECT_EQ(
        decoder.extract("alt.test", cache_.string(), { "1" }, &preamble, &decoded), UUDecoder::kNotEncoded);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "download" / "alt.test" / "1_article_preamble.txt"));

    // The zero-length line is there but "end" does not follow it, which is told apart from data
    // that simply stops, as in article 3.
    writeFile(cache_ / "2", "Subject: x\n\nbegin 644 a.bin\n#86)C\n`\nnot the end\n");
    EXPECT_EQ(
        decoder.extract("alt.test", cache_.string(), { "2" }, &preamble, &decoded), UUDecoder::kNotEncoded);
    EXPECT_EQ(decoder.failure(), UUDecoder::kBrokenEnd);
    // The data stops without a zero-length line: cut off, and nothing of it is kept.
    writeFile(cache_ / "3", "Subject: x\n\nSome words.\n\nbegin 644 b.bin\n#86)C\n");
    EXPECT_EQ(
        decoder.extract("alt.test", cache_.string(), { "3" }, &preamble, &decoded), UUDecoder::kNotEncoded);
    EXPECT_EQ(decoder.failure(), UUDecoder::kNoEnd);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "download" / "alt.test" / "b.bin"));
    // The words before the begin line were read before the cut was noticed, so no preamble file
    // may remain from a post that failed.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "download" / "alt.test" / "3_article_preamble.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "download" / "alt.test" / "a.bin"));
}

TEST_F(UuArticle, YencPostIsRecognisedButNotDecoded)
{
    writeFile(cache_ / "1", "Subject: y\n\n=ybegin line=128 size=3 name=y.bin\nabc\n=yend size=3\n");
    UUDecoder decoder(place_);
    std::string preamble, decoded;
    EXPECT_EQ(
        decoder.extract("alt.test", cache_.string(), { "1" }, &preamble, &decoded), UUDecoder::kNotEncoded);
    // The result is the same as for plain text, so this flag is what lets a caller tell a yEnc
    // post from one with no attachment.
    EXPECT_TRUE(decoder.sawYenc());
}

TEST_F(UuArticle, LonePartCountsOnlyWithItsEnd)
{
    // A cut-off part: nothing of it is kept.
    writeFile(cache_ / "1", "Subject: a (1/2)\n\nbegin 644 cut.bin\n#86)C\n");
    UUDecoder decoder(place_);
    std::string preamble, decoded;
    EXPECT_EQ(
        decoder.extract("alt.test", cache_.string(), { "1" }, &preamble, &decoded), UUDecoder::kNotEncoded);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "download" / "alt.test" / "cut.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "download" / "alt.test" / "1_article_preamble.txt"));
    // A whole file that only carries a part number (a series of single files) still decodes.
    writeFile(cache_ / "2", "Subject: b [2/10]\n\nbegin 644 whole.bin\n#86)C\n`\nend\n");
    EXPECT_EQ(
        decoder.extract("alt.test", cache_.string(), { "2" }, &preamble, &decoded), UUDecoder::kDecoded);
    EXPECT_EQ(readFile(decoded), "abc");
}

TEST_F(UuArticle, ClashesGetNewNamesAndTheFinalNameIsGiven)
{
    writeFile(dir_ / "download" / "alt.test" / "a.bin", "old");
    writeFile(cache_ / "1", "Subject: x\n\nbegin 644 a.bin\n#86)C\n`\nend\n");
    UUDecoder decoder(place_);
    std::string preamble, decoded;
    ASSERT_EQ(
        decoder.extract("alt.test", cache_.string(), { "1" }, &preamble, &decoded), UUDecoder::kDecoded);
    // No clash action was set on place_, and the number goes before the extension. The path handed
    // back is the one really written, not the name in the begin line.
    EXPECT_EQ(decoded, (dir_ / "download" / "alt.test" / "a2.bin").string());
    EXPECT_EQ(readFile(dir_ / "download" / "alt.test" / "a.bin"), "old");
    EXPECT_EQ(readFile(decoded), "abc");
}

// A post whose file name is taken in the download folder by a file of other bytes: what the
// article's state then says. With the choice to keep the existing file the post still is an
// attachment (its file was decoded and left out by that choice, never an empty article), and
// the existing file and the folder stay as they were.
TEST(ArticleDecode, ANameTakenByOtherBytesSetsTheStateByTheClashAction)
{
    struct Case {
        const char* what;
        DownloadPlace::ClashAction action;
        int state;
        // Independent of the state: keeping the existing file sets the error although the article
        // still counts as an attachment.
        bool error;
        std::vector<std::string> files; // in the group folder afterwards, with their bytes
        std::vector<std::string> bytes;
    };
    // The files are listed in sorted order, where "a.bin" comes before "a2.bin" because a dot
    // sorts before a digit. The bytes follow in the same order.
    const Case cases[] = {
        { "keep the existing file", DownloadPlace::kSkip, NNTPArticle::kAttachment, true, { "a.bin" },
            { "old" } },
        { "new name", DownloadPlace::kRename, NNTPArticle::kAttachment, false, { "a.bin", "a2.bin" },
            { "old", "abc" } },
        { "replace", DownloadPlace::kReplace, NNTPArticle::kAttachment, false, { "a.bin" }, { "abc" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        NewsConfig config;
        config.setNewsFolder((temp.path() / "news").c_str());
        config.setDownloadFolder((temp.path() / "download").c_str());
        config.setCacheFolder((temp.path() / "cache").c_str());
        config.setDownloadClashAction(c.action);
        NNTPSession* session = config.addSession("Local", "127.0.0.1", 119, true);
        ASSERT_NE(session, nullptr);
        {
            // The article holds to the session it was made with, so this inner block ends its life
            // before removeAllSessions() is called.
            NNTPArticle article(session);
            article.setGroupName("alt.test");
            article.header().setNumber(7);
            // Placing the article straight into the cache means nothing has to be fetched, so no
            // server needs to listen on the session's port. The group and number are set first,
            // before the cache path is asked for.
            writeFile(article.cacheFilePath(), "Subject: a.bin\n\nbegin 644 a.bin\n#86)C\n`\nend\n");
            const auto group = temp.path() / "download" / "alt.test";
            writeFile(group / "a.bin", "old");

            bool kept = false;
            // Returns the number of files decoded and kept. A file left out because of a clash is
            // not counted and shows up only in the flag, so 0 alone does not mean an empty
            // article.
            const int decoded = article.decodeAttachment(&kept);
            EXPECT_EQ(kept, c.action == DownloadPlace::kSkip);
            EXPECT_EQ(decoded, c.action == DownloadPlace::kSkip ? 0 : 1);
            EXPECT_EQ(article.state(), c.state);
            EXPECT_EQ(article.getError(), c.error);
            if (c.action == DownloadPlace::kSkip) {
                EXPECT_TRUE(article.decodedFiles().empty());
                EXPECT_NE(article.stateNote().find("kept"), std::string::npos) << article.stateNote();
            }
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(group))
                names.push_back(entry.path().filename().string());
            // A directory iterator gives entries in no particular order, so they are sorted before
            // comparing.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, c.files);
            for (size_t i = 0; i < c.files.size() && i < c.bytes.size(); ++i)
                EXPECT_EQ(readFile(group / c.files[i]), c.bytes[i]) << c.files[i];
            // Looks one level up, beside the group folder: whichever way the clash was settled, no
            // staging folder may be left there.
            for (const auto& entry : std::filesystem::directory_iterator(temp.path() / "download"))
                EXPECT_FALSE(DownloadPlace::isStagingFolderName(entry.path().filename().string(), nullptr))
                    << entry.path();
        }
        config.removeAllSessions();
    }
}

} // namespace
} // namespace quarn
