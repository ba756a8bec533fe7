// The category query worker over a real volume: the notices to the page and the files handed to
// the view in batches, in order, the match modes and keyword patterns, no match at all, and a newer
// request that stops the running search at its next batch.
#include "catalogue/store_access/volume_store_access.h"
#include "shell/engine/category_query_worker.h"
#include "shell/engine/tests/engine_test_support.h"

#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace quarn {
namespace {

using namespace engine_testing;

// The file view's side: every message is recorded, a batch as one entry per file; a file's name
// is taken while the sender waits.
class RecordingView : public MessageTarget {
public:
    struct Entry {
        uint32_t id;
        std::string name;
    };
    std::vector<size_t> batchSizes() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return batchSizes_;
    }
    bool post(uint32_t id, WParam, LParam) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.push_back({ id, {} });
        return true;
    }
    LParam send(uint32_t id, WParam wParam, LParam) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (id == kMsgAddVolumeFiles) {
            const auto& files = *fromParam<const std::vector<FileItem>*>(wParam);
            batchSizes_.push_back(files.size());
            for (const FileItem& file : files)
                entries_.push_back({ id, file.name() });
        } else {
            entries_.push_back({ id, {} });
        }
        changed_.notify_all();
        if (id == kMsgAddVolumeFiles && holdFirstFile_) {
            holdFirstFile_ = false;
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
        }
        return 0;
    }
    void holdFirstFile()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        holdFirstFile_ = true;
    }
    void waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    std::vector<Entry> entries() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Entry& e : entries())
            if (e.id == kMsgAddVolumeFiles)
                out.push_back(e.name);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    std::vector<size_t> batchSizes_;
    bool holdFirstFile_ = false;
    bool held_ = false;
};

class CategoryQueryWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string folder = freshFolder(name);
        volume = std::make_unique<Volume>(freshVolumePath(name + ".vol"));
        ASSERT_TRUE(volume->loaded());
        const int subject = volume->idArrayAt(CategoryKind::kUser);
        ASSERT_GE(subject, 0);
        red = volume->addCategory("Red", subject);
        blue = volume->addCategory("Blue", subject);
        empty = volume->addCategory("Empty", subject);
        // pic0..pic11 red, pic12..pic15 blue, pic8..pic11 in both.
        const std::vector<std::string> paths = writePictures(folder, 16);
        for (int i = 0; i < 16; ++i) {
            volume->clearSelectedCategories();
            if (i < 12)
                volume->selectCategory(red);
            if (i >= 8)
                volume->selectCategory(blue);
            FileItem item;
            ASSERT_EQ(volume->addLinkByPath(item, paths[static_cast<size_t>(i)].c_str()), 1);
        }
        volume->clearSelectedCategories();
        worker.Start();
    }
    void TearDown() override { worker.Stop(); }

    CategoryQueryRequest request(std::vector<int32_t> ids, std::string mode = "Including Any")
    {
        CategoryQueryRequest r;
        r.volume = volume.get();
        r.page = &page;
        r.view = &view;
        r.markedIds = std::move(ids);
        r.matchMode = std::move(mode);
        return r;
    }

    // The page's notices other than the query's own progress (code 4), up to the end notice.
    std::vector<std::pair<WParam, LParam>> notices(
        bool* sawQueryProgress = nullptr, int* progressCount = nullptr)
    {
        std::vector<std::pair<WParam, LParam>> out;
        Message m;
        while (page.take(m, 10000)) {
            EXPECT_EQ(m.id, kMsgSearchNotice);
            if (m.wParam == CategoryQueryWorker::kQueryProgress) {
                if (sawQueryProgress)
                    *sawQueryProgress = true;
                if (progressCount)
                    ++*progressCount;
                continue;
            }
            out.emplace_back(m.wParam, m.lParam);
            if (m.wParam == CategoryQueryWorker::kSearchFinished)
                break;
        }
        return out;
    }

    std::unique_ptr<Volume> volume;
    int red = -1, blue = -1, empty = -1;
    QueueMessageTarget page;
    RecordingView view;
    CategoryQueryWorker worker;
};

using Notices = std::vector<std::pair<WParam, LParam>>;

TEST_F(CategoryQueryWorkerTest, TwelveMatchesGoToTheViewInOneBatchWithTheirCount)
{
    worker.Request(request({ red }));
    bool progress = false;
    // The start carries the number of files the search walks (the page's progress range).
    const LParam files = volume->fileCount();
    EXPECT_EQ(notices(&progress), (Notices { { 1, files }, { 3, 12 }, { 2, 12 } }));
    EXPECT_EQ(view.batchSizes(), std::vector<size_t> { 12 });
    EXPECT_TRUE(progress);
    const auto entries = view.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().id, kMsgEmptyVolumeList);
    std::vector<std::string> names = view.names();
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).count("pic0"), 1u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).count("pic12"), 0u);
    EXPECT_EQ(worker.searchesFinished(), 1u);
}

TEST_F(CategoryQueryWorkerTest, NoMatchSendsOnlyTheEmptyingAndEndsWithZero)
{
    worker.Request(request({ empty }));
    EXPECT_EQ(notices(), (Notices { { 1, volume->fileCount() }, { 2, 0 } }));
    const auto entries = view.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().id, kMsgEmptyVolumeList);
}

TEST_F(CategoryQueryWorkerTest, TheMatchModeTextAndTheKeywordChooseTheFiles)
{
    struct Case {
        std::vector<int32_t> ids;
        std::string mode;
        std::string pattern;
        int fields;
        size_t count;
    };
    const Case cases[] = {
        { { red, blue }, "Including Any", "", 0, 16 }, { { red, blue }, "Including All", "", 0, 4 },
        { { red }, "Exact Match", "", 0, 8 }, { { red, blue }, "something else", "", 0, 16 },
        // A keyword narrows the files of the ticked categories in every mode, and searches
        // every file when no category is ticked.
        { {}, "Including Any", "pic1", 1, 7 }, // pic1, pic10 .. pic15
        { { red }, "Including Any", "pic1", 1, 3 }, // pic1, pic10, pic11
        { { empty }, "Including Any", "pic1", 1, 0 },
        { { red }, "Including All", "pic1", 1, 3 }, // pic1, pic10, pic11
        { { red }, "Including All", "pic1|pic2", 1, 4 },
        { { red }, "Including All", "pic1", 2, 0 }, // no title holds it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.pattern);
        CategoryQueryRequest r = request(c.ids, c.mode);
        r.pattern = c.pattern;
        r.fields = c.fields;
        worker.Request(r);
        const Notices n = notices();
        ASSERT_FALSE(n.empty());
        EXPECT_EQ(n.back(), (std::pair<WParam, LParam>(2, static_cast<LParam>(c.count))));
        std::vector<std::string> names;
        bool afterLastEmptying = false;
        for (const auto& e : view.entries()) {
            if (e.id == kMsgEmptyVolumeList) {
                names.clear();
                afterLastEmptying = true;
            } else if (afterLastEmptying) {
                names.push_back(e.name);
            }
        }
        EXPECT_EQ(names.size(), c.count);
    }
    // A request without its own text takes the view's.
    worker.SetMatchModeText("Including All");
    worker.Request(request({ red, blue }, ""));
    EXPECT_EQ(notices().back(), (std::pair<WParam, LParam>(2, 4)));
}

TEST_F(CategoryQueryWorkerTest, AFirstBatchOfAPageThenGrowingBatchesCarryEveryMatchOnce)
{
    const int many = volume->addCategory("Many", volume->idArrayAt(CategoryKind::kUser));
    const std::vector<std::string> paths = writePictures(freshFolder("many"), 450);
    volume->clearSelectedCategories();
    volume->selectCategory(many);
    for (const std::string& path : paths) {
        FileItem item;
        ASSERT_EQ(volume->addLinkByPath(item, path.c_str()), 1);
    }
    volume->clearSelectedCategories();

    worker.Request(request({ many }));
    const Notices n = notices();
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back(), (std::pair<WParam, LParam>(2, 450)));
    // Batches of 100, then 200, then what is left, unless one waited too long and went early:
    // the first is a page at most, none is larger than twice the one before, and every found
    // notice carries the count so far.
    const std::vector<size_t> sizes = view.batchSizes();
    ASSERT_FALSE(sizes.empty());
    EXPECT_LE(sizes.front(), CategoryQueryWorker::kFirstBatch);
    size_t sum = 0, limit = CategoryQueryWorker::kFirstBatch;
    std::vector<LParam> counts;
    for (size_t size : sizes) {
        EXPECT_LE(size, limit);
        limit = std::min(2 * limit, CategoryQueryWorker::kMaxBatch);
        sum += size;
        counts.push_back(static_cast<LParam>(sum));
    }
    std::vector<LParam> found;
    for (const auto& [code, value] : n)
        if (code == CategoryQueryWorker::kSearchFound)
            found.push_back(value);
    EXPECT_EQ(found, counts);
    std::vector<std::string> names = view.names();
    EXPECT_EQ(names.size(), 450u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 450u);

    // Reopened, the volume reports its walk in steps of a hundredth of its 466 files, not per file.
    worker.CancelAndWait();
    const std::string path = volume->path();
    ASSERT_TRUE(volume->close());
    volume = std::make_unique<Volume>(path);
    ASSERT_TRUE(volume->loaded());
    int progress = 0;
    worker.Request(request({ many }));
    EXPECT_EQ(notices(nullptr, &progress).back(), (std::pair<WParam, LParam>(2, 450)));
    EXPECT_GT(progress, 0);
    EXPECT_LE(progress, 466 / 4 + 3);
}

TEST_F(CategoryQueryWorkerTest, ANewerRequestStopsTheRunningSearchAtItsNextBatch)
{
    view.holdFirstFile();
    worker.Request(request({ red }));
    view.waitUntilHeld();
    worker.Request(request({ blue }));
    view.release();

    // The first search ends without its end notice; the second starts over and runs through.
    const Notices n = notices();
    ASSERT_GE(n.size(), 3u);
    EXPECT_EQ(n.front(), (std::pair<WParam, LParam>(1, volume->fileCount())));
    EXPECT_EQ(n.back(), (std::pair<WParam, LParam>(2, 8)));
    int starts = 0, ends = 0;
    for (const auto& [code, value] : n) {
        starts += code == CategoryQueryWorker::kSearchStarted;
        ends += code == CategoryQueryWorker::kSearchFinished;
    }
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(ends, 1);

    const auto entries = view.entries();
    int emptied = 0;
    std::vector<std::string> last;
    for (const auto& e : entries) {
        if (e.id == kMsgEmptyVolumeList) {
            ++emptied;
            last.clear();
        } else {
            last.push_back(e.name);
        }
    }
    EXPECT_EQ(emptied, 2);
    EXPECT_EQ(last.size(), 8u);
    EXPECT_EQ(worker.searchesStarted(), 2u);
    EXPECT_EQ(worker.searchesFinished(), 1u);
}

TEST_F(CategoryQueryWorkerTest, CancelAndWaitLeavesTheWorkerIdleBeforeTheVolumeGoes)
{
    view.holdFirstFile();
    worker.Request(request({ red }));
    view.waitUntilHeld();
    std::thread releaser([&] {
        while (!worker.cancelRequested())
            std::this_thread::yield();
        view.release();
    });
    worker.CancelAndWait();
    releaser.join();
    EXPECT_TRUE(worker.idle());
    EXPECT_EQ(worker.searchesFinished(), 0u);
    // The volume's query no longer reports to the page once the search has gone.
    page.clear();
    volume->selection().createFileQuery(1);
    while (volume->selection().createFileQuery(0) != nullptr) { }
    EXPECT_EQ(page.size(), 0u);
    // The worker takes new requests afterwards.
    worker.Request(request({ blue }));
    EXPECT_EQ(notices().back(), (std::pair<WParam, LParam>(2, 8)));
}

TEST_F(CategoryQueryWorkerTest, NamesAreReadAheadOnlyWhileTheVolumeIsFreeAndCancelEndsTheReading)
{
    auto waitUntilRead = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (worker.readingAhead() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !worker.readingAhead();
    };
    {
        // The window's thread holds the volume: the worker leaves it alone.
        RecursiveLockGuard held(storeOf(*volume).lock());
        worker.ReadNamesAhead(volume.get(), std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * CategoryQueryWorker::kAheadBusyWaitMs));
        EXPECT_TRUE(worker.readingAhead());
        EXPECT_EQ(fileNameFoldsOf(*volume).kept(), 0u);
    }
    ASSERT_TRUE(waitUntilRead());
    {
        RecursiveLockGuard held(storeOf(*volume).lock());
        EXPECT_EQ(fileNameFoldsOf(*volume).kept(), 16u);
    }
    // A search still comes first and finds what it did before.
    worker.Request(request({ red }));
    EXPECT_EQ(notices().back(), (std::pair<WParam, LParam>(2, 12)));
    // Cancelling ends a reading that waits for the volume: it may go afterwards.
    {
        RecursiveLockGuard held(storeOf(*volume).lock());
        fileNameFoldsOf(*volume).clear();
        worker.ReadNamesAhead(volume.get(), std::chrono::milliseconds(0));
        worker.CancelAndWait();
        EXPECT_FALSE(worker.readingAhead());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * CategoryQueryWorker::kAheadBusyWaitMs));
    RecursiveLockGuard held(storeOf(*volume).lock());
    EXPECT_EQ(fileNameFoldsOf(*volume).kept(), 0u);
}

} // namespace
} // namespace quarn
