// Cataloguing a downloaded file into a real volume: the texts cut to their widths, the source
// address and the "already catalogued" answer of a web file, a second copy of a file never left
// beside the volume, a news post's text taken as its annotation and wiped (or kept when it cannot
// be taken), and a file that is not there; and the worker that catalogues many downloads in
// batches, saved, told to each of its clients.
#include "catalogue/download_catalogue.h"
#include "catalogue/tests/catalogue_test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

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

TEST_F(DownloadCatalogueTest, AFileFoundAgainIsCataloguedOnlyWhenTheVolumeDoesNotHoldItYet)
{
    // Files found again in the download folder after a run that ended before its volume was
    // saved: the one the volume lacks goes in with its text; the one it holds keeps what it has.
    DownloadedFile found;
    found.kind = Volume::kSourceNews;
    found.group = "alt.pictures";
    found.subject = "Lighthouse";
    found.path = file("lighthouse.jpg", withHeader(kJpegHeader, 900, 5));
    found.textPath = file("lighthouse.txt", textBytes(200, 6));
    found.onlyIfOutside = true;
    const DownloadCatalogueResult first = catalogueDownload(*volume, found);
    ASSERT_EQ(first.outcome, DownloadCatalogued::kAdded) << first.error;
    EXPECT_EQ(first.text, DownloadText::kAnnotated);
    const int id = first.file.fileId();

    // Found again, now with another subject and a new text beside it: nothing changes.
    found.subject = "Another title";
    writeFile(found.textPath, textBytes(100, 7));
    const DownloadCatalogueResult again = catalogueDownload(*volume, found);
    EXPECT_EQ(again.outcome, DownloadCatalogued::kAlreadyCatalogued);
    EXPECT_EQ(again.file.fileId(), id);
    EXPECT_EQ(again.path, found.path);
    EXPECT_EQ(again.text, DownloadText::kNone);
    EXPECT_TRUE(fs::exists(found.textPath)) << "a text not taken is not wiped";
    EXPECT_EQ(volume->findFileIndex(), 1);
    FileItem kept = volume->fileItem(id);
    EXPECT_EQ(kept.properties().annotationTitle(), "Lighthouse");
    const Bytes text = textBytes(200, 6);
    EXPECT_EQ(kept.properties().annotationDescription(), std::string(text.begin(), text.end()));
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

// A download that had to take another name (its own was taken) and holds the same bytes as the
// file under its own name, or as the file catalogued from its address, is that file: the second
// copy goes. One whose bytes differ is never deleted.
TEST_F(DownloadCatalogueTest, ASecondCopyOfAFileIsDeletedAndTheFileItRepeatsStandsForIt)
{
    const Bytes photo = withHeader(kJpegHeader, 4000, 21);
    const Bytes other = withHeader(kJpegHeader, 4000, 22);
    struct Case {
        const char* name;
        bool namedCatalogued; // the file under the download's own name is in the volume already
        bool sameBytes;
        bool sameAddress; // the download comes from the address that file was catalogued from
        DownloadCatalogued outcome;
        bool copyRemoved;
    };
    const Case cases[] = {
        { "an uncatalogued file of the same bytes", false, true, false, DownloadCatalogued::kAdded, true },
        { "a catalogued file of the same bytes", true, true, false, DownloadCatalogued::kAlreadyCatalogued,
            true },
        { "the same address, the same bytes", true, true, true, DownloadCatalogued::kAlreadyCatalogued,
            true },
        { "the same address, other bytes", true, false, true, DownloadCatalogued::kAlreadyCatalogued, false },
        { "other bytes under the name", false, false, false, DownloadCatalogued::kAdded, false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const std::string stem = "photo" + std::to_string(n);
        const std::string named = file(stem + ".jpg", photo);
        const std::string firstAddress = "http://www.example.org/first/" + stem + ".jpg";
        if (c.namedCatalogued) {
            DownloadedFile first;
            first.path = named;
            first.host = "www.example.org";
            first.address = firstAddress;
            ASSERT_EQ(catalogueDownload(*volume, first).outcome, DownloadCatalogued::kAdded);
        }
        const int before = volume->findFileIndex();
        DownloadedFile again;
        again.path = file(stem + "2.jpg", c.sameBytes ? photo : other);
        again.namedPath = named;
        again.host = "www.example.org";
        again.address = c.sameAddress ? firstAddress : "http://www.example.org/second/" + stem + ".jpg";
        const DownloadCatalogueResult result = catalogueDownload(*volume, again);
        EXPECT_EQ(result.outcome, c.outcome) << result.error;
        EXPECT_EQ(result.copyRemoved, c.copyRemoved);
        EXPECT_EQ(fs::exists(again.path), !c.copyRemoved);
        EXPECT_TRUE(fs::exists(named)) << "the file under its own name is never deleted";
        if (c.copyRemoved) {
            EXPECT_EQ(result.path, named);
        }
        // Nothing is left outside the volume unseen: a copy kept is catalogued, or told.
        const bool keptCopyCatalogued = fs::exists(again.path) && result.path == again.path;
        EXPECT_EQ(result.leftOutside, fs::exists(again.path) && !keptCopyCatalogued);
        if (result.leftOutside) {
            EXPECT_NE(result.error.find("other bytes"), std::string::npos) << result.error;
        }
        EXPECT_EQ(volume->findFileIndex(), before + (c.outcome == DownloadCatalogued::kAdded ? 1 : 0));
    }
}

// The same picture from a second address: its copy goes, and the second address is remembered
// as the catalogued file's, so that it is found by either address, also after a restart (the
// memory read again from its file), while the volume holds that file with that size. A line
// that does not fit the volume's file, or a damaged one, finds nothing.
TEST_F(DownloadCatalogueTest, ASecondAddressOfACataloguedFileIsFoundAgainWithoutAFetch)
{
    const std::string memory = folder + "/memory/" + SameDownloads::kFileName;
    SameDownloads::setFile(memory);
    const Bytes photo = withHeader(kJpegHeader, 4000, 31);
    DownloadedFile first;
    first.path = file("same.jpg", photo);
    first.host = "www.example.org";
    first.address = "http://www.example.org/a/same.jpg";
    ASSERT_EQ(catalogueDownload(*volume, first).outcome, DownloadCatalogued::kAdded);
    const std::string second = "http://www.example.org/b/same.jpg";
    EXPECT_FALSE(findCataloguedDownload(*volume, second));

    DownloadedFile again = first;
    again.path = file("same2.jpg", photo);
    again.namedPath = first.path;
    again.address = second;
    const DownloadCatalogueResult result = catalogueDownload(*volume, again);
    EXPECT_EQ(result.outcome, DownloadCatalogued::kAlreadyCatalogued);
    EXPECT_TRUE(result.copyRemoved);
    EXPECT_EQ(volume->findFileIndex(), 1);

    const auto expectFound = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::optional<CataloguedFile> found = findCataloguedDownload(*volume, second);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, first.path);
        EXPECT_EQ(found->size, 4000);
        EXPECT_EQ(found->fileId, findCataloguedDownload(*volume, first.address)->fileId);
    };
    expectFound("in this session");
    SameDownloads::setFile(memory); // read again from the file, as after a restart
    expectFound("after a restart");

    struct Case {
        const char* label;
        std::string text; // the memory's whole file
        bool found;
    } cases[] = {
        { "damaged lines around a good one",
            "x\ty\n12\tonly-two-fields\n\n4000\t" + first.path + "\t" + second + "\n-5\t/p\thttp://x/\n",
            true },
        { "another size than the volume's file", "3999\t" + first.path + "\t" + second + "\n", false },
        { "a path the volume does not hold", "4000\t" + folder + "/gone.jpg\t" + second + "\n", false },
        { "an empty file", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::ofstream(memory, std::ios::binary | std::ios::trunc) << c.text;
        SameDownloads::setFile(memory);
        EXPECT_EQ(findCataloguedDownload(*volume, second).has_value(), c.found);
    }
    // The copy catalogued before the file under its own name (it arrived first, and took that
    // name): the file under its own name is that file, and keeps the copy's address; both
    // addresses find it.
    const std::string third = "http://www.example.org/c/same.jpg";
    DownloadedFile early = first;
    early.path = file("same2.jpg", photo);
    early.namedPath = first.path;
    early.address = third;
    const std::string fourth = "http://www.example.org/d/same.jpg";
    fs::remove(first.path);
    {
        Volume fresh(freshVolumePath("download-copy-first.vol"));
        writeFile(first.path, photo);
        ASSERT_EQ(catalogueDownload(fresh, early).outcome, DownloadCatalogued::kAdded);
        DownloadedFile late = first;
        late.address = fourth;
        const DownloadCatalogueResult own = catalogueDownload(fresh, late);
        EXPECT_EQ(own.outcome, DownloadCatalogued::kAlreadyCatalogued);
        EXPECT_EQ(fresh.findFileIndex(), 1);
        EXPECT_TRUE(findCataloguedDownload(fresh, third)) << "the first address is kept";
        EXPECT_TRUE(findCataloguedDownload(fresh, fourth));
    }

    // Texts that would break a line are never kept.
    EXPECT_FALSE(SameDownloads::remember("http://x/a\tb.jpg", first.path, 4000));
    EXPECT_FALSE(SameDownloads::remember("http://x/a.jpg", first.path + "\n", 4000));
}

// Many downloads of two clients, catalogued by the worker: every file once, each client told its
// own outcomes in order with far fewer notices than files, what its work after each add did, and
// the volume saved, so that the volume read again from its file holds them all.
TEST_F(DownloadCatalogueTest, TheWorkerCataloguesEveryFileInBatchesAndTellsEachClientItsOwn)
{
    constexpr int kFiles = 300;
    const std::string volumePath = volume->path();
    QueueMessageTarget webTarget;
    QueueMessageTarget newsTarget;
    std::atomic<int> afterAdds { 0 };
    std::atomic<bool> workerThread { true };
    const std::thread::id caller = std::this_thread::get_id();
    {
        DownloadCataloguer cataloguer;
        cataloguer.setVolume(volume.get());
        const auto web = cataloguer.addClient(&webTarget, 7, [&](FileItem& added) {
            afterAdds += added.fileId() >= 0 ? 1 : 0;
            if (std::this_thread::get_id() == caller)
                workerThread = false;
        });
        const auto news = cataloguer.addClient(&newsTarget, 8);
        std::vector<DownloadCataloguer::Item> webItems;
        std::vector<DownloadCataloguer::Item> newsItems;
        for (int i = 0; i < kFiles; ++i) {
            DownloadCataloguer::Item item;
            item.ticket = static_cast<uint64_t>(1000 + i);
            item.file.path = file("many" + std::to_string(i) + ".gif", withHeader(kGifHeader, 200, 100 + i));
            item.file.host = "www.example.org";
            item.file.address = "http://www.example.org/many" + std::to_string(i) + ".gif";
            if (i % 3 == 0) {
                item.file.kind = Volume::kSourceNews;
                item.file.group = "alt.binaries";
                item.file.address.clear();
                newsItems.push_back(std::move(item));
            } else {
                webItems.push_back(std::move(item));
            }
        }
        const size_t webCount = webItems.size();
        const size_t newsCount = newsItems.size();
        ASSERT_TRUE(cataloguer.enqueue(web, std::move(webItems)));
        ASSERT_TRUE(cataloguer.enqueue(news, std::move(newsItems)));
        cataloguer.finish();
        EXPECT_EQ(cataloguer.pending(web), 0u);
        EXPECT_EQ(cataloguer.done(web), webCount);
        EXPECT_EQ(cataloguer.done(news), newsCount);
        std::vector<uint64_t> tickets;
        for (const DownloadCataloguer::Outcome& outcome : cataloguer.take(web)) {
            EXPECT_EQ(outcome.outcome, DownloadCatalogued::kAdded) << outcome.error;
            EXPECT_GE(outcome.fileId, 0);
            EXPECT_EQ(outcome.size, 200);
            tickets.push_back(outcome.ticket);
        }
        ASSERT_EQ(tickets.size(), webCount);
        EXPECT_TRUE(std::is_sorted(tickets.begin(), tickets.end()));
        EXPECT_EQ(cataloguer.take(news).size(), newsCount);
        EXPECT_TRUE(cataloguer.take(web).empty());
        EXPECT_EQ(afterAdds.load(), static_cast<int>(webCount));
        EXPECT_TRUE(workerThread.load());
        // One notice at a time waits for the client: far fewer than its files.
        EXPECT_GE(webTarget.size(), 1u);
        EXPECT_LT(webTarget.size(), webCount / 10);
        EXPECT_GE(newsTarget.size(), 1u);

        // The same addresses again: found catalogued, nothing added.
        std::vector<DownloadCataloguer::Item> again;
        for (int i = 1; i < 10; i += 3) {
            DownloadCataloguer::Item item;
            item.ticket = static_cast<uint64_t>(i);
            item.file.path = folder + "/many" + std::to_string(i) + ".gif";
            item.file.address = "http://www.example.org/many" + std::to_string(i) + ".gif";
            again.push_back(std::move(item));
        }
        ASSERT_TRUE(cataloguer.enqueue(web, std::move(again)));
        cataloguer.setVolume(nullptr);
        for (const DownloadCataloguer::Outcome& outcome : cataloguer.take(web))
            EXPECT_EQ(outcome.outcome, DownloadCatalogued::kAlreadyCatalogued);
        cataloguer.stop();
        EXPECT_FALSE(cataloguer.enqueue(web, { DownloadCataloguer::Item {} }));
    }
    volume.reset();
    Volume reread(volumePath);
    ASSERT_TRUE(reread.loaded());
    EXPECT_EQ(reread.findFileIndex(), kFiles);
}

// A client that goes before its files are catalogued is told nothing more, yet its files are
// catalogued; and stopping catalogues every file queued before it ends.
TEST_F(DownloadCatalogueTest, FilesQueuedAreCataloguedWhenTheirClientGoesAndWhenTheWorkerStops)
{
    constexpr int kFiles = 120;
    QueueMessageTarget target;
    DownloadCataloguer cataloguer;
    cataloguer.setVolume(volume.get());
    const auto gone = cataloguer.addClient(&target, 7);
    const auto stays = cataloguer.addClient(&target, 8);
    for (int i = 0; i < kFiles; ++i) {
        DownloadCataloguer::Item item;
        item.ticket = static_cast<uint64_t>(i);
        item.file.path = file("queued" + std::to_string(i) + ".gif", withHeader(kGifHeader, 100, 300 + i));
        item.file.host = "www.example.org";
        ASSERT_TRUE(cataloguer.enqueue(i % 2 == 0 ? gone : stays, { item }));
    }
    cataloguer.removeClient(gone);
    EXPECT_TRUE(cataloguer.take(gone).empty());
    EXPECT_FALSE(cataloguer.enqueue(gone, { DownloadCataloguer::Item {} }));
    cataloguer.stop();
    EXPECT_EQ(volume->findFileIndex(), kFiles);
    std::set<uint64_t> told;
    for (const DownloadCataloguer::Outcome& outcome : cataloguer.take(stays))
        told.insert(outcome.ticket);
    EXPECT_EQ(told.size(), static_cast<size_t>(kFiles / 2));
    EXPECT_EQ(told.count(0), 0u);
}

} // namespace
} // namespace quarn
