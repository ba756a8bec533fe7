#include "news/download_place.h"
#include "news/news_names.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quarn {
namespace {

using newstest::readFile;
using newstest::TempFolder;
using newstest::writeFile;

TEST(NewsNames, GroupNames)
{
    for (const char* good : { "alt.binaries.pictures", "comp.lang.c++", "a", "x_y-z.1" })
        EXPECT_TRUE(NewsNames::isValidGroupName(good)) << good;
    for (const char* bad : { "", ".", "..", "a..b", ".a", "a.", "a/b", "../etc", "a b", "a\tb", "a\\b" })
        EXPECT_FALSE(NewsNames::isValidGroupName(bad)) << bad;
    EXPECT_FALSE(NewsNames::isValidGroupName(std::string(100, 'a')));
    EXPECT_TRUE(NewsNames::isValidGroupName(std::string(99, 'a')));
}

TEST(NewsNames, AttachmentNames)
{
    struct Case {
        const char* requested;
        const char* expected;
    };
    const Case cases[] = { { "pic.jpg", "pic.jpg" }, { "C:\\temp\\pic.jpg", "pic.jpg" }, { "../../x", "x" },
        { "a/", "" }, { "..", "" }, { ".", "" }, { "", "" }, { "a\nb", "" }, { "tab\t", "" },
        { "my pic.jpg", "my pic.jpg" }, { ".hidden", "hidden" }, { "..profile.txt", "profile.txt" },
        { "dir/.bashrc", "bashrc" }, { "...", "" }, { "a.b.", "a.b." } };
    for (const auto& c : cases)
        EXPECT_EQ(NewsNames::attachmentName(c.requested), c.expected) << c.requested;
}

TEST(DownloadPlace, CreatesNewFilesOnlyAndRenamesOnClash)
{
    TempFolder temp;
    const auto dir = temp.path();
    DownloadPlace place((dir / "dl").string());
    std::string first, second, third;
    std::FILE* f = place.open("alt.test", "a.tar.gz", "wb", &first);
    ASSERT_NE(f, nullptr);
    std::fputs("1", f);
    std::fclose(f);
    f = place.open("alt.test", "a.tar.gz", "wb", &second);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    f = place.open("alt.test", "noext", "w", &third);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(first, (dir / "dl" / "alt.test" / "a.tar.gz").string());
    EXPECT_EQ(second, (dir / "dl" / "alt.test" / "a.tar_2.gz").string());
    EXPECT_EQ(readFile(first), "1");
    place.setClashAction(DownloadPlace::kSkip);
    EXPECT_EQ(place.open("alt.test", "a.tar.gz", "wb", nullptr), nullptr);
}

TEST(DownloadPlace, NeverWritesThroughLinksOrOutsideItsFolder)
{
    TempFolder temp;
    const auto dir = temp.path();
    writeFile(dir / "outside" / "target", "keep");
    DownloadPlace place((dir / "dl").string());
    std::filesystem::create_directories(dir / "dl" / "alt.test");
    std::filesystem::create_symlink(dir / "outside" / "target", dir / "dl" / "alt.test" / "x.bin");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "dl" / "alt.linked");
    std::string path;
    std::FILE* f = place.open("alt.test", "x.bin", "wb", &path);
    ASSERT_NE(f, nullptr); // a new name beside the link
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(path, (dir / "dl" / "alt.test" / "x_2.bin").string());
    EXPECT_EQ(readFile(dir / "outside" / "target"), "keep");
    EXPECT_EQ(place.open("alt.linked", "y.bin", "wb", nullptr), nullptr);
    EXPECT_EQ(place.open("../outside", "y.bin", "wb", nullptr), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "outside" / "y.bin"));
    EXPECT_EQ(place.open("alt.test", "..", "wb", nullptr), nullptr);
}

} // namespace
} // namespace quarn
