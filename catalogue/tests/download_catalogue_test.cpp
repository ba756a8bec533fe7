// Cataloguing a downloaded file into a real volume: the texts cut to their widths, the source
// address and the "already catalogued" answer of a web file, a news post's text taken as its
// annotation and wiped (or kept when it cannot be taken), and a file that is not there.
#include "catalogue/download_catalogue.h"
#include "catalogue/tests/catalogue_test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

struct DownloadCatalogueTest : ::testing::Test {
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = freshFolder("download-" + name);
        volume = std::make_unique<Volume>(freshVolumePath("download-" + name + ".vol"));
        ASSERT_TRUE(volume->loaded());
    }

    std::string file(const std::string& name, const Bytes& bytes)
    {
        const std::string p = folder + "/" + name;
        writeFile(p, bytes);
        return p;
    }

    std::string folder;
    std::unique_ptr<Volume> volume;
};

TEST_F(DownloadCatalogueTest, AWebFileKeepsItsAddressAndIsNotCataloguedTwiceFromIt)
{
    DownloadedFile download;
    download.kind = Volume::kSourceWeb;
    download.path = file("sunset.gif", withHeader(kGifHeader, 900, 1));
    download.host = std::string(150, 'h');
    download.address = "http://www.example.org/pictures/sunset.gif";

    DownloadCatalogueResult first = catalogueDownload(*volume, download);
    ASSERT_EQ(first.outcome, DownloadCatalogued::kAdded) << first.error;
    EXPECT_TRUE(first.file.isLinked());
    EXPECT_EQ(first.file.recordText(), download.path);
    EXPECT_EQ(first.file.properties().sourceUrl(), download.address);
    EXPECT_EQ(first.file.properties().host(), "http://" + std::string(kDownloadHostWidth, 'h') + "/");
    EXPECT_EQ(first.file.properties().author(), "unknown");
    EXPECT_EQ(first.text, DownloadText::kNone);
    EXPECT_EQ(volume->links().fileIdForAddress(download.address), first.file.fileId());

    // The same address again, even from another file on disk: nothing is added.
    download.path = file("sunset-again.gif", withHeader(kGifHeader, 900, 2));
    const DownloadCatalogueResult second = catalogueDownload(*volume, download);
    EXPECT_EQ(second.outcome, DownloadCatalogued::kAlreadyCatalogued);
    EXPECT_EQ(volume->findFileIndex(), 1);
}

TEST_F(DownloadCatalogueTest, NothingIsAddedWithoutARegularFileAtThePath)
{
    fs::create_directories(folder + "/a-folder.jpg");
    for (const std::string& path : { folder + "/missing.jpg", folder + "/a-folder.jpg", std::string() }) {
        SCOPED_TRACE(path);
        DownloadedFile download;
        download.path = path;
        download.host = "www.example.org";
        download.address = "http://www.example.org/x.jpg";
        const DownloadCatalogueResult result = catalogueDownload(*volume, download);
        EXPECT_EQ(result.outcome, DownloadCatalogued::kNoFile);
    }
    EXPECT_EQ(volume->findFileIndex(), 0);
    EXPECT_EQ(volume->links().fileIdForAddress("http://www.example.org/x.jpg"), -1);
}

TEST_F(DownloadCatalogueTest, ANewsPostsTextBecomesTheDescriptionUnderItsSubjectAndIsWiped)
{
    DownloadedFile download;
    download.kind = Volume::kSourceNews;
    download.path = file("post.jpg", withHeader(kJpegHeader, 900, 3));
    download.host = "news.example.org";
    download.group = "alt.pictures." + std::string(120, 'g');
    download.subject = "Harbour at dawn " + std::string(300, 's');
    download.sender = "Bob <bob@example.org> " + std::string(80, 'x');
    download.textPath = file("post.txt", textBytes(300, 4));

    const DownloadCatalogueResult result = catalogueDownload(*volume, download);
    ASSERT_EQ(result.outcome, DownloadCatalogued::kAdded) << result.error;
    EXPECT_EQ(result.text, DownloadText::kAnnotated);
    EXPECT_FALSE(fs::exists(download.textPath));
    EXPECT_TRUE(fs::exists(download.path));
    FileItem file = result.file;
    EXPECT_EQ(file.properties().host(), "news://news.example.org/");
    EXPECT_EQ(file.properties().group(), download.group.substr(0, kDownloadGroupWidth));
    EXPECT_EQ(file.properties().annotationTitle(), download.subject.substr(0, kDownloadSubjectWidth));
    const Bytes text = textBytes(300, 4);
    EXPECT_EQ(file.properties().annotationDescription(), std::string(text.begin(), text.end()));
    EXPECT_EQ(
        file.properties().author(), normaliseAuthor(download.sender.substr(0, kDownloadSenderWidth).c_str()));
    EXPECT_EQ(file.properties().sourceUrl(), "");
}

TEST_F(DownloadCatalogueTest, ATextThatCannotBeTakenStaysOnDiskAndTheFileIsStillCatalogued)
{
    const std::string binary = file("binary.txt", withHeader(kPngHeader, 200, 5));
    const std::string tooLong = file("long.txt", textBytes(5000, 6));
    const std::string target = file("target.txt", textBytes(40, 7));
    const std::string link = folder + "/link.txt";
    fs::create_symlink(target, link);
    struct Case {
        const char* name;
        std::string textPath;
        DownloadText expected;
    };
    const Case cases[] = {
        { "binary", binary, DownloadText::kKept },
        { "too long", tooLong, DownloadText::kKept },
        { "a link", link, DownloadText::kNone },
        { "missing", folder + "/missing.txt", DownloadText::kNone },
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        DownloadedFile download;
        download.kind = Volume::kSourceNews;
        download.path = file("post" + std::to_string(n) + ".jpg", withHeader(kJpegHeader, 900, 10 + n));
        download.group = "alt.pictures";
        download.subject = "Subject";
        download.textPath = c.textPath;
        const DownloadCatalogueResult result = catalogueDownload(*volume, download);
        ASSERT_EQ(result.outcome, DownloadCatalogued::kAdded) << result.error;
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(result.file.properties().annotationTitle(), "Subject");
        EXPECT_EQ(result.file.properties().annotationDescription(), "");
    }
    EXPECT_TRUE(fs::exists(binary));
    EXPECT_TRUE(fs::exists(tooLong));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(link));

    // The download itself named as its text is never taken nor wiped.
    DownloadedFile self;
    self.kind = Volume::kSourceNews;
    self.path = file("self.txt", textBytes(100, 8));
    self.textPath = self.path;
    const DownloadCatalogueResult result = catalogueDownload(*volume, self);
    ASSERT_EQ(result.outcome, DownloadCatalogued::kAdded) << result.error;
    EXPECT_EQ(result.text, DownloadText::kNone);
    EXPECT_TRUE(fs::exists(self.path));
}

} // namespace
} // namespace quarn
