#include "news/multipart_map.h"

#include "news/batch_gaps.h"
#include "news/nntp_article.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

struct SubjectCase {
    const char* subject;
    bool valid;
    int part;
    int count;
    const char* base;
};

void PrintTo(const SubjectCase& c, std::ostream* os)
{
    *os << '"' << c.subject << '"';
}

class SubjectCutting : public ::testing::TestWithParam<SubjectCase> { };

TEST_P(SubjectCutting, FindsTheLastPartMarker)
{
    const SubjectCase& c = GetParam();
    SubjectParts parts;
    ASSERT_EQ(MultipartMap::parseSubject(c.subject, &parts), c.valid) << c.subject;
    if (c.valid) {
        EXPECT_EQ(parts.part, c.part);
        EXPECT_EQ(parts.count, c.count);
        EXPECT_EQ(parts.baseName, c.base);
    }
}

INSTANTIATE_TEST_SUITE_P(Subjects, SubjectCutting,
    ::testing::Values(SubjectCase { "sunset.jpg (3/12)", true, 3, 12, "sunset.jpg " },
        SubjectCase { "holiday.jpg [2/5]", true, 2, 5, "holiday.jpg " },
        SubjectCase { "[group] a/b [01/10] x (2/3)", true, 2, 3, "[group] a/b [01/10] x " },
        SubjectCase { "x [2/3] (final)", true, 2, 3, "x " },
        SubjectCase { "file ( 1/ 2)", true, 1, 2, "file " },
        SubjectCase { "sunset.jpg (1/1)", false, 0, 0, "" },
        SubjectCase { "sunset.jpg (0/5)", false, 0, 0, "" },
        SubjectCase { "sunset.jpg (6/5)", false, 0, 0, "" }, SubjectCase { "photo (final)", false, 0, 0, "" },
        SubjectCase { "a (1/2", false, 0, 0, "" },
        SubjectCase { "(1/2)", false, 0, 0, "" }, // the opening bracket at index 0 is never looked at
        SubjectCase { "", false, 0, 0, "" },
        // More parts than a subject may announce is no part marker.
        SubjectCase { "huge (1/999999999)", false, 0, 0, "" },
        SubjectCase { "big (1/10000)", true, 1, 10000, "big " }));

TEST(MultipartMap, LongNumberTextsAreRefused)
{
    std::string subject = "x (" + std::string(101, '1') + "/2)";
    EXPECT_FALSE(MultipartMap::parseSubject(subject.c_str(), nullptr));
    // The limit counts the bracket or slash before the text: 99 characters pass, 100 do not.
    subject = "x (1/" + std::string(98, ' ') + "2)";
    EXPECT_TRUE(MultipartMap::parseSubject(subject.c_str(), nullptr));
    subject = "x (1/" + std::string(99, ' ') + "2)";
    EXPECT_FALSE(MultipartMap::parseSubject(subject.c_str(), nullptr));
}

TEST(MultipartMap, PostIsCompleteOnceEveryPartIsSeen)
{
    MultipartMap map;
    map.addPart("pic.jpg ", 101, 1, 3);
    map.addPart("pic.jpg ", 103, 3, 3);
    MultipartEntry* entry = reinterpret_cast<MultipartEntry*>(1);
    EXPECT_TRUE(map.lookupComplete("pic.jpg (1/3)", &entry));
    EXPECT_EQ(entry, nullptr);
    map.addPart("pic.jpg ", 102, 2, 3);
    ASSERT_TRUE(map.lookupComplete("pic.jpg (3/3)", &entry));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->complete, 1);
    EXPECT_EQ(entry->articleOf(1), 101);
    EXPECT_EQ(entry->articleOf(2), 102);
    EXPECT_EQ(entry->articleOf(3), 103);
    // A later article with the same part number replaces the earlier one; complete stays.
    map.addPart("pic.jpg ", 202, 2, 3);
    ASSERT_TRUE(map.lookupComplete("pic.jpg (2/3)", &entry));
    EXPECT_EQ(entry->articleOf(2), 202);
    // The earlier copy seen after it (older headers fetched later) does not take its place.
    map.addPart("pic.jpg ", 150, 2, 3);
    EXPECT_EQ(entry->articleOf(2), 202);
}

TEST(MultipartMap, PartsArrivingOutOfOrderAreKeptInPartOrder)
{
    MultipartMap map;
    for (int32_t n : { 7, 2, 9, 1, 5 })
        map.addPart("o ", 100 + n, n, 10);
    MultipartEntry* stored = map.find("o ");
    ASSERT_NE(stored, nullptr);
    std::vector<int32_t> order;
    for (const auto& p : stored->parts)
        order.push_back(p.part);
    EXPECT_EQ(order, (std::vector<int32_t> { 1, 2, 5, 7, 9 }));
    EXPECT_EQ(stored->articleOf(5), 105);
    EXPECT_EQ(stored->articleOf(3), 0);
    EXPECT_EQ(stored->missingParts(100), (std::vector<int32_t> { 3, 4, 6, 8, 10 }));
    EXPECT_EQ(stored->missingParts(2), (std::vector<int32_t> { 3, 4 }));
}

TEST(MultipartMap, AnnouncedTotalsTakeNoRoomOfTheirOwn)
{
    // 50,000 posts that each announce 10,000 parts, one part seen of each.
    MultipartMap map;
    for (int i = 0; i < 50000; ++i) {
        SubjectParts parts;
        const std::string subject = "f" + std::to_string(i) + ".bin (1/10000)";
        ASSERT_TRUE(MultipartMap::parseSubject(subject.c_str(), &parts));
        map.addPart(parts.baseName, i + 1, parts.part, parts.count);
    }
    size_t slots = 0;
    for (const auto& entry : map.entries()) {
        EXPECT_EQ(entry->total, 10000);
        slots += entry->parts.capacity();
    }
    EXPECT_LE(slots, 2u * 50000u);
    // A count beyond the bound is no part marker at all.
    EXPECT_FALSE(MultipartMap::parseSubject("g.bin (1/10001)", nullptr));
}

TEST(MultipartMap, UnknownOrUnmarkedSubjectsAreSingleArticles)
{
    MultipartMap map;
    MultipartEntry* entry = nullptr;
    EXPECT_FALSE(map.lookupComplete("no marker", &entry));
    EXPECT_FALSE(map.lookupComplete("other.jpg (1/2)", &entry));
    EXPECT_EQ(entry, nullptr);
}

TEST(MultipartMap, PartAboveTheFirstCountKeepsThePostIncomplete)
{
    MultipartMap map;
    map.addPart("a ", 1, 1, 3);
    map.addPart("a ", 2, 2, 3);
    map.addPart("a ", 3, 3, 3);
    map.addPart("a ", 5, 5, 5);
    MultipartEntry* entry = nullptr;
    EXPECT_TRUE(map.lookupComplete("a (1/3)", &entry));
    EXPECT_EQ(entry, nullptr);
    MultipartEntry* stored = map.find("a ");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->total, 3);
    EXPECT_EQ(stored->highestPart(), 5);
    EXPECT_FALSE(stored->allPartsSeen());
}

TEST(MultipartMap, BaseNamesCompareWithCase)
{
    MultipartMap map;
    map.addPart("Pic ", 1, 1, 2);
    map.addPart("pic ", 2, 2, 2);
    EXPECT_EQ(map.entries().size(), 2u);
    EXPECT_EQ(map.entries()[0]->baseName, "Pic ");
}

// A batch's end names each post's gap once, by the post's name without its part counter, and
// the next batch starts without them.
TEST(BatchGaps, EndTextNamesEachPostOnce)
{
    BatchGaps gaps;
    EXPECT_EQ(gaps.batchEndText(), "Download completed.");

    NNTPArticle part;
    part.header().setSubject("Pic.jpg (1/3)");
    gaps.noteArticleGap(part, "Part 2 of 3 is missing.", true);
    gaps.noteArticleGap(part, "Part 2 of 3 is missing.", true);
    gaps.noteGap("Song.ogg \t", "yEnc encoding is not decoded.", false);
    EXPECT_EQ(gaps.batchEndText(),
        "Download incomplete: Pic.jpg: Part 2 of 3 is missing. Song.ogg: yEnc encoding is not decoded.");
    EXPECT_EQ(gaps.batchEndText(), "Download completed.");

    gaps.noteGap("Song.ogg", "yEnc encoding is not decoded.", false);
    EXPECT_EQ(gaps.batchEndText(), "Download failed: Song.ogg: yEnc encoding is not decoded.");
}

// What a batch says of a post follows what was had in the end: parts that could not be fetched
// and parts missing are named together, a part that came later is taken back, and a post decoded
// whole later in the batch leaves nothing said of it.
TEST(BatchGaps, WhatIsSaidFollowsWhatWasHad)
{
    const auto article = [](const std::string& subject) {
        auto a = std::make_unique<NNTPArticle>();
        a->header().setSubject(subject);
        return a;
    };
    BatchGaps gaps;
    gaps.partUnfetched("Set.bin ", 3, 3);
    gaps.partUnfetched("Set.bin", 2, 3);
    gaps.partMissing("Set.bin", 1, 3);
    EXPECT_EQ(gaps.gapsText(),
        "Download incomplete: Set.bin: Part 1 of 3 is missing. Parts 2 and 3 of 3 could not be fetched.");
    gaps.articleCame(*article("Set.bin (2/3)"));
    EXPECT_EQ(gaps.gapsText(),
        "Download incomplete: Set.bin: Part 1 of 3 is missing. Part 3 of 3 could not be fetched.");
    gaps.partUnfetched("Set.bin", 1, 3); // asked again, and cut this time
    gaps.noteGap("Lone", "The article could not be fetched.");
    EXPECT_EQ(gaps.gapsText(),
        "Download incomplete: Set.bin: Parts 1 and 3 of 3 could not be fetched. Lone: The article could not "
        "be fetched.");
    gaps.postDecoded("Set.bin");
    gaps.articleCame(*article("Lone"));
    EXPECT_TRUE(gaps.empty());
    EXPECT_EQ(gaps.gapsText(), "");
    EXPECT_EQ(gaps.batchEndText(), "Download completed.");

    // A part that came takes back only what was said of it: a post's failure stays.
    gaps.partUnfetched("Y.bin", 1, 2);
    gaps.noteGap("Y.bin", "yEnc encoding is not decoded.", false);
    gaps.articleCame(*article("Y.bin (1/2)"));
    EXPECT_EQ(gaps.batchEndText(), "Download failed: Y.bin: yEnc encoding is not decoded.");
}

// A decode that stored nothing because the download folder keeps a file of its name (the user's
// choice) is told as skipped with its reason, apart from what failed, and never alone as a
// failure; a post decoded later in the batch takes the skip back.
TEST(BatchGaps, AKeptFileIsToldAsSkippedNotFailed)
{
    const std::string kept
        = "\"Pic.jpg\" is in the download folder already and was kept (Skip File); nothing was "
          "stored.";
    struct Case {
        const char* name;
        bool failedToo; // another post of the batch failed
        bool incompleteToo; // another post lacks a part
        const char* said;
    } cases[] = {
        { "skipped alone", false, false, "Download skipped: Pic.jpg: " },
        { "beside a failure", true, false,
            "Download failed: Y.bin: yEnc encoding is not decoded. Download skipped: Pic.jpg: " },
        { "beside a missing part", false, true,
            "Download incomplete: Set.bin: Part 2 of 3 is missing. Download skipped: Pic.jpg: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchGaps gaps;
        NNTPArticle part;
        part.header().setSubject("Pic.jpg (1/2)");
        if (c.failedToo)
            gaps.noteGap("Y.bin", "yEnc encoding is not decoded.", false);
        if (c.incompleteToo)
            gaps.partMissing("Set.bin", 2, 3);
        gaps.noteArticleSkip(part, kept);
        gaps.noteArticleSkip(part, kept); // said once
        EXPECT_FALSE(gaps.empty());
        EXPECT_EQ(gaps.batchEndText(), c.said + kept);
        EXPECT_EQ(gaps.batchEndText(), "Download completed.");
    }
    BatchGaps gaps;
    gaps.noteSkip("Pic.jpg", kept);
    gaps.postDecoded("Pic.jpg");
    EXPECT_EQ(gaps.batchEndText(), "Download completed.");
}

TEST(BatchGaps, PartsNotesNameTenPartsAtMost)
{
    EXPECT_EQ(BatchGaps::missingNote({}, 3), "");
    EXPECT_EQ(BatchGaps::missingNote({ 2 }, 3), "Part 2 of 3 is missing.");
    EXPECT_EQ(BatchGaps::unfetchedNote({ 1, 4 }, 4), "Parts 1 and 4 of 4 could not be fetched.");
    EXPECT_EQ(BatchGaps::missingNote({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 20),
        "Parts 1, 2, 3, 4, 5, 6, 7, 8, 9 and 10 of 20 are missing.");
    EXPECT_EQ(BatchGaps::missingNote({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 20),
        "Parts 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and more of 20 are missing.");
}

} // namespace
} // namespace quarn
