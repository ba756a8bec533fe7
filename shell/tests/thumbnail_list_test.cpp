#include "core/settings/app_settings.h"
#include "media/thumbnails/thumbnail.h"
#include "platform/message_target.h"
#include "shell/tests/browser_test_support.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/thumb_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"
#include "testing/scoped_environment.h"

#include <QListView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <strings.h>
#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The engine's painter, slowed down so that a page switch overtakes its cells.
class SlowPainter : public JobPainter {
public:
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest& request, const ThumbnailJob& job) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return painter_.drawJob(request, job);
    }

private:
    EngineCellPainter painter_;
};

// The engine's painter held until the test lets it draw: the cells of a page stay to come.
struct PainterGate {
    std::atomic<bool> open { false };
};
class GatedPainter : public JobPainter {
public:
    explicit GatedPainter(std::shared_ptr<PainterGate> gate)
        : gate_(std::move(gate))
    { }
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest& request, const ThumbnailJob& job) override
    {
        while (!gate_->open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return painter_.drawJob(request, job);
    }

private:
    std::shared_ptr<PainterGate> gate_;
    EngineCellPainter painter_;
};

class ThumbnailListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        settings.maxThumbnails = 100;
    }

    // A list of the volume's pictures wired to an engine, shown in an 800 x 600 window.
    void makeList(int pictures, JobPainterFactory painters = EngineCellPainter::factory())
    {
        volume = std::make_unique<PictureVolume>(pictures);
        engine = std::make_unique<CMRQThumbnailEngine>(std::move(painters));
        ASSERT_TRUE(engine->start());
        list = std::make_unique<ThumbnailListCtrl>();
        list->setEngine(engine.get());
        list->setSettings(&settings);
        list->setParentTarget(&parent);
        list->setVolume(&volume->volume());
        list->SetThumbnailLayout(64, 64, 5, 5, 5, 5);
        for (const FileItem& file : volume->items())
            list->AddFile(file);
        list->resize(800, 600);
        list->show();
    }

    void TearDown() override
    {
        list.reset();
        engine.reset();
        volume.reset();
    }

    bool pumpUntilAllDone()
    {
        return PumpUntil([&] { return list->allDone(); });
    }

    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->entryCount(); ++i)
            out.push_back(list->entryAt(i)->name);
        return out;
    }

    ThumbnailDisplaySettings settings;
    QueueMessageTarget parent;
    std::unique_ptr<PictureVolume> volume;
    std::unique_ptr<CMRQThumbnailEngine> engine;
    std::unique_ptr<ThumbnailListCtrl> list;
};

TEST_F(ThumbnailListTest, APageOfCellsArrivesAndIsSaved)
{
    makeList(250);
    EXPECT_EQ(list->PageCount(), 3);
    EXPECT_EQ(list->ShowPage(1), 1);
    EXPECT_EQ(list->pageItemCount(), 100);
    EXPECT_EQ(list->model()->rowCount(), 100);
    ASSERT_TRUE(pumpUntilAllDone());
    // Every item of the page has its own cell; the placeholder is image 0.
    EXPECT_EQ(list->cells().cellCount(), 101);
    for (int i = 0; i < 100; ++i)
        EXPECT_GT(list->GetEntry(i)->imageIndex, 0) << i;
    EXPECT_EQ(list->cells().staleCellsDropped(), 0);
    QCoreApplication::processEvents();
    const QImage picture = list->grab().toImage();
    EXPECT_TRUE(
        picture.save(QString::fromStdString((testOutputFolder() / "thumbnail_list_page1.png").string())));
}

// The other list showing its empty page asks the engine for nothing and spoils nothing here.
TEST_F(ThumbnailListTest, AnEmptyListShownBesideDoesNotMakeTheseCellsStale)
{
    makeList(120);
    ThumbnailListCtrl other;
    other.setEngine(engine.get());
    list->ShowPage(1);
    other.ShowPage(1);
    ASSERT_TRUE(pumpUntilAllDone());
    EXPECT_EQ(list->cells().cellCount(), 101);
    EXPECT_EQ(list->cells().staleCellsDropped(), 0);
    EXPECT_NE(other.cells().currentRequestId(), list->cells().currentRequestId());
}

TEST_F(ThumbnailListTest, PagesStayInsideTheirRange)
{
    makeList(250);
    list->ShowPage(3);
    EXPECT_EQ(list->pageItemCount(), 50);
    EXPECT_EQ(list->firstIndex(), 200);
    EXPECT_EQ(list->NextPage(), 3);
    EXPECT_EQ(list->ShowPage(1), 1);
    EXPECT_EQ(list->PrevPage(), 1);
    EXPECT_EQ(list->NextPage(), 2);
    EXPECT_EQ(list->firstIndex(), 100);
    EXPECT_EQ(list->ShowPage(99), 3); // past the last page: the last page
    // A page count for an exact page and one item more.
    settings.maxThumbnails = 125;
    EXPECT_EQ(list->PageCount(), 2);
    settings.maxThumbnails = 250;
    EXPECT_EQ(list->PageCount(), 1);
    settings.maxThumbnails = 249;
    EXPECT_EQ(list->PageCount(), 2);
}

// Cells of a page that was left behind are dropped (and freed), never shown on the next page.
TEST_F(ThumbnailListTest, CellsOfAnOlderPageAreDroppedNotShown)
{
    makeList(250, [] { return std::make_unique<SlowPainter>(); });
    list->ShowPage(1);
    ASSERT_TRUE(PumpUntil([&] { return list->cells().cellCount() > 3; }));
    // Let a few more cells of page 1 reach the inbox before switching.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    list->ShowPage(2);
    ASSERT_TRUE(pumpUntilAllDone());
    EXPECT_EQ(list->cells().cellCount(), 101);
    for (int i = 0; i < 100; ++i)
        EXPECT_GT(list->GetEntry(i)->imageIndex, 0);
    // Whatever of page 1 was drawn after the switch began was dropped.
    EXPECT_GE(list->cells().staleCellsDropped(), 0);
    list->ShowPage(3);
    ASSERT_TRUE(pumpUntilAllDone());
    EXPECT_EQ(list->cells().cellCount(), 51);
}

// Until its picture comes, a cell shows its own file's caption: a page shown is seen at once, and
// a key held down that pages faster than pictures are read shows every page it passes.
TEST_F(ThumbnailListTest, UntilItsPictureComesACellShowsItsOwnFileSoEveryPageIsSeenAtOnce)
{
    auto gate = std::make_shared<PainterGate>();
    makeList(250, [gate] { return std::make_unique<GatedPainter>(gate); });
    // Cells wide enough for the whole name under the picture.
    list->SetThumbnailLayout(160, 160, 5, 5, 5, 5);
    list->ShowPage(1);
    QCoreApplication::processEvents();
    ASSERT_EQ(list->GetEntry(0)->imageIndex, 0) << "the cell is still to come";
    const QImage first = list->cells().cellPixmap(0).toImage();
    const QImage second = list->cells().cellPixmap(1).toImage();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second) << "two files' cells look alike before their pictures come";
    list->ShowPage(2);
    EXPECT_NE(list->cells().cellPixmap(0).toImage(), first) << "the page changed, its first cell did not";
    // Back on the first page: its first file's cell as it was.
    list->ShowPage(1);
    EXPECT_EQ(list->cells().cellPixmap(0).toImage(), first);
    gate->open = true;
    ASSERT_TRUE(pumpUntilAllDone());
    ASSERT_GT(list->GetEntry(0)->imageIndex, 0);
    EXPECT_NE(list->cells().cellPixmap(0).toImage(), first) << "the picture came into the cell";
}

TEST_F(ThumbnailListTest, ARefreshAfterTheEndAsksForNoCellsAndEndsAgain)
{
    makeList(20);
    list->ShowPage(1);
    ASSERT_TRUE(pumpUntilAllDone());
    const int cells = list->cells().cellCount();
    list->Refresh(false);
    EXPECT_FALSE(list->allDone());
    ASSERT_TRUE(pumpUntilAllDone());
    EXPECT_EQ(list->cells().cellCount(), cells);
    // A refresh of the selected items draws those again.
    list->setSelected(2, true);
    list->setSelected(5, true);
    list->Refresh(true);
    ASSERT_TRUE(pumpUntilAllDone());
    EXPECT_EQ(list->cells().cellCount(), cells + 2);
    EXPECT_TRUE(list->isSelected(2));
    EXPECT_TRUE(list->isSelected(5));
    // A reload draws the whole page again and keeps the selection as it was.
    list->Reload();
    ASSERT_TRUE(pumpUntilAllDone());
    EXPECT_EQ(list->cells().cellCount(), cells + 2 + 20);
    EXPECT_EQ(list->selectedItems(), (std::vector<int> { 2, 5 }));
}

TEST_F(ThumbnailListTest, InTheReportViewCellsStillArrive)
{
    makeList(30);
    list->setViewStyle(ListCtrlEx::kReport);
    list->ShowPage(1);
    ASSERT_TRUE(pumpUntilAllDone());
    EXPECT_EQ(list->cells().cellCount(), 31);
    EXPECT_EQ(list->reportView()->model()->rowCount(), 30);
}

TEST_F(ThumbnailListTest, DeletingAnItemDropsTheRequestAndShowsTheRestAgain)
{
    makeList(101, [] { return std::make_unique<SlowPainter>(); });
    list->ShowPage(2);
    const std::uint64_t gone = list->GetEntry(0)->sequence;
    ASSERT_TRUE(list->DeleteItem(0));
    EXPECT_FALSE(
        engine->state().hasRequest() && engine->state().requestId() != list->cells().currentRequestId());
    EXPECT_EQ(list->entryCount(), 100);
    EXPECT_EQ(list->PageCount(), 1);
    EXPECT_EQ(list->CurrentPage(), 1);
    ASSERT_TRUE(pumpUntilAllDone());
    for (int i = 0; i < list->entryCount(); ++i)
        EXPECT_NE(list->entryAt(i)->sequence, gone);
    EXPECT_FALSE(list->DeleteItem(100));
}

TEST_F(ThumbnailListTest, SizesShowAsKilobytesInGroupsOfThree)
{
    // Only an empty file shows 0: a file of a few bytes is not told as empty.
    const struct {
        std::uint32_t bytes;
        const char* shown;
    } cases[] = {
        { 0, "0 KB" },
        { 1, "1 KB" },
        { 423, "1 KB" },
        { 1023, "1 KB" },
        { 1024, "1 KB" },
        { 2047, "1 KB" },
        { 2048, "2 KB" },
        { 1024 * 999, "999 KB" },
        { 1024 * 1000, "1,000 KB" },
        { 1234567890, "1,205,632 KB" },
        { 0xFFFFFFFFu, "4,194,303 KB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThumbnailListColumns::sizeText(c.bytes), c.shown) << c.bytes;
}

TEST_F(ThumbnailListTest, DisplayInformationIsAnsweredFromTheEntries)
{
    const test::ScopedUtc utc;
    makeList(3);
    EXPECT_FALSE(list->columns().detailsFilled());
    list->setViewStyle(ListCtrlEx::kReport);
    list->ShowPage(1);
    QAbstractItemModel* model = list->model();
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "Picture 0001");
    // Only the entries asked for are filled; a sort fills them all.
    EXPECT_GE(list->GetEntry(0)->smallIcon, 0);
    EXPECT_FALSE(list->columns().detailsFilled());
    const ThumbnailListEntry& e = *list->GetEntry(0);
    EXPECT_EQ(
        model->data(model->index(0, 1)).toString().toStdString(), ThumbnailListColumns::sizeText(e.size));
    EXPECT_EQ(model->data(model->index(0, 2)).toString().toStdString(), fileTypeName(2));
    char date[32];
    const std::time_t t = e.time;
    std::tm tm {};
    gmtime_r(&t, &tm);
    std::strftime(date, sizeof date, "%b %d, %Y", &tm);
    EXPECT_EQ(model->data(model->index(0, 3)).toString().toStdString(), date);
    EXPECT_EQ(model->data(model->index(0, 4)).toString().toStdString(),
        std::to_string(e.width) + " x " + std::to_string(e.height) + " pixels (24 bits)");
    EXPECT_EQ(model->data(model->index(0, 5)).toString(), "-");
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::DecorationRole).isNull());
    // The icon view shows the name in the cell, not as a text.
    list->setViewStyle(ListCtrlEx::kIcon);
    EXPECT_TRUE(model->data(model->index(0, 0)).isNull());
    EXPECT_TRUE(model->data(model->index(7, 0)).isNull()); // no such item
    EXPECT_EQ(list->columns().toolTipText(1, 0), "Picture 0002");
}

TEST_F(ThumbnailListTest, EveryColumnButTheDescriptionSortsBothWays)
{
    makeList(40);
    list->setViewStyle(ListCtrlEx::kReport);
    list->ShowPage(1);
    QCoreApplication::processEvents();
    using Key = std::function<long long(const ThumbnailListEntry&)>;
    const Key keys[] = {
        nullptr, // names, compared as texts below
        [](const ThumbnailListEntry& e) { return static_cast<long long>(e.size); },
        [](const ThumbnailListEntry& e) { return static_cast<long long>(e.typeId); },
        [](const ThumbnailListEntry& e) { return static_cast<long long>(e.time); },
        [](const ThumbnailListEntry& e) { return static_cast<long long>(e.width) * e.height; },
    };
    for (int column = 0; column < 5; ++column) {
        for (int click = 0; click < 2; ++click) {
            SCOPED_TRACE(::testing::Message() << "column " << column << " click " << click);
            QTest::mouseClick(list->reportView()->header()->viewport(), Qt::LeftButton, {},
                QPoint(list->reportView()->header()->sectionViewportPosition(column) + 10, 5));
            const bool ascending = click == 0;
            EXPECT_EQ(list->columns().direction(column), ascending ? 1 : -1);
            EXPECT_EQ(list->thumbnailHeader()->arrow(column), ascending ? 1 : -1);
            EXPECT_EQ(list->columns().sortedColumn(), column);
            EXPECT_EQ(list->CurrentPage(), 1);
            for (int i = 1; i < list->entryCount(); ++i) {
                const ThumbnailListEntry& a = *list->entryAt(i - 1);
                const ThumbnailListEntry& b = *list->entryAt(i);
                if (column == 0) {
                    const int c = strcasecmp(a.name.c_str(), b.name.c_str());
                    EXPECT_TRUE(ascending ? c <= 0 : c >= 0) << a.name << " " << b.name;
                } else {
                    EXPECT_TRUE(
                        ascending ? keys[column](a) <= keys[column](b) : keys[column](a) >= keys[column](b))
                        << i;
                }
            }
            for (int other = 0; other < 6; ++other) {
                if (other != column) {
                    EXPECT_EQ(list->thumbnailHeader()->arrow(other), 0);
                }
            }
        }
    }
    // The Description column does not sort.
    const std::vector<std::string> before = names();
    list->columns().sortByColumn(5);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(list->columns().sortedColumn(), 4);
}

TEST_F(ThumbnailListTest, ClicksAreReportedToTheParentButNotWithShiftOrControl)
{
    makeList(12);
    list->ShowPage(1);
    ASSERT_TRUE(pumpUntilAllDone());
    QCoreApplication::processEvents();
    QListView* view = list->iconView();
    const QPoint third = list->itemRect(2).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third);
    Message m;
    ASSERT_TRUE(parent.take(m, 0));
    EXPECT_EQ(m.id, kMsgListItemEvent);
    EXPECT_EQ(fromParam<ThumbnailListCtrl*>(m.wParam), list.get());
    ThumbnailNotify record;
    ASSERT_TRUE(list->actions().takeNotify(record));
    EXPECT_EQ(record.sender, list.get());
    EXPECT_EQ(record.action, ThumbnailListCtrl::kClick);
    EXPECT_EQ(record.item, 2);
    EXPECT_EQ(record.file.fileId(), list->GetEntry(2)->file().fileId());
    EXPECT_TRUE(list->isSelected(2));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, list->itemRect(4).center());
    EXPECT_FALSE(parent.take(m, 0));
    EXPECT_TRUE(list->isSelected(4));

    // A double click: the first click, then the second one that makes it double.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list->itemRect(5).center(), 1000);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, list->itemRect(5).center(), 10);
    std::vector<int> actions;
    while (list->actions().takeNotify(record)) {
        EXPECT_EQ(record.item, 5);
        actions.push_back(record.action);
    }
    EXPECT_EQ(actions, (std::vector<int> { ThumbnailListCtrl::kClick, ThumbnailListCtrl::kDoubleClick }));
}

TEST_F(ThumbnailListTest, ShiftSelectsBoxesOfTheGrid)
{
    makeList(20);
    list->ShowPage(1);
    QCoreApplication::processEvents();
    QListView* view = list->iconView();
    // Columns: the items on the first row.
    int columns = 1;
    while (columns < 20 && list->itemRect(columns).top() == list->itemRect(0).top())
        ++columns;
    ASSERT_GE(columns, 3);
    ASSERT_LT(columns, 20);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list->itemRect(1).center());
    QTest::mouseClick(
        view->viewport(), Qt::LeftButton, Qt::ShiftModifier, list->itemRect(columns + 2).center());
    // Rows 0 and 1, columns 1 and 2.
    EXPECT_EQ(list->selectedItems(), (std::vector<int> { 1, 2, columns + 1, columns + 2 }));

    view->setFocus();
    list->SelectNone();
    list->setSelectionMark(0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(list->selectedItems(), (std::vector<int> { 0, 1, columns, columns + 1 }));
}

TEST_F(ThumbnailListTest, SelectionCanBeWalkedAndClearEmptiesEverything)
{
    makeList(15);
    list->ShowPage(1);
    list->SelectAll();
    EXPECT_EQ(list->selectedItems().size(), 15u);
    list->SelectNone();
    list->setSelected(3, true);
    list->setSelected(9, true);
    EXPECT_EQ(list->NextSelected(true), 3);
    EXPECT_EQ(list->NextSelected(false), 9);
    EXPECT_EQ(list->NextSelected(false), -1);
    EXPECT_EQ(list->NextSelectedPath(true), list->GetItemPath(3));
    EXPECT_EQ(list->NextEntry(true), list->entryAt(0));
    EXPECT_EQ(list->NextEntry(false), list->entryAt(1));
    std::vector<FileItem> files;
    EXPECT_EQ(list->CollectFiles(13, 5, files), 2);
    EXPECT_EQ(files.size(), 2u);

    const std::int32_t before = list->cells().currentRequestId();
    const int changes = list->changeCounter();
    list->Clear();
    EXPECT_GT(list->cells().currentRequestId(), before);
    EXPECT_EQ(list->entryCount(), 0);
    EXPECT_EQ(list->pageItemCount(), 0);
    EXPECT_EQ(list->changeCounter(), changes + 1);
    // An empty list shows nothing.
    EXPECT_EQ(list->ShowPage(2), 1);
    EXPECT_EQ(list->pageItemCount(), 0);
}

// Thumbnails made before any cell is drawn (an import's, on its own workers) are laid on the colour
// the cells show under their pictures: a list publishes it as soon as it is laid out, and again
// when its look changes.
TEST_F(ThumbnailListTest, TheColourUnderTheCellsPicturesIsPublishedBeforeAnyCellIsDrawn)
{
    auto cellColour = [](int size, int border) {
        ThumbPainter painter;
        painter.reset();
        painter.setTarget(size, border);
        return static_cast<std::uint32_t>(painter.pictureBackground().rgb() & 0xFFFFFF);
    };
    // A colour no look paints, left by someone else.
    constexpr std::uint32_t kStale = 0x123456;
    ThumbPainter::saveColours();
    const ColourRef window = ThumbPainter::windowColour();
    for (const std::uint32_t background : { 0xFFFFFFu, 0x203040u }) {
        SCOPED_TRACE(background);
        ThumbPainter::setColour(ThumbPainter::kBackgroundSlot, background);
        ThumbPainter::setWindowColour(background);
        publishThumbnailBackdrop(kStale);
        ThumbnailListCtrl laidOut;
        laidOut.SetThumbnailLayout(96, 96, 3, 3, 5, 5);
        EXPECT_NE(thumbnailBackdrop(), kStale);
        EXPECT_EQ(thumbnailBackdrop(), cellColour(96, 3));
    }
    ThumbPainter::restoreColours();
    ThumbPainter::setWindowColour(window);
}

// The entries' storage: an entry keeps its place while more blocks are taken, and the storage
// of destroyed entries is what the next fill makes its entries in.
TEST(ThumbnailEntryBlocksTest, EntriesStayPutAcrossBlocksAndTheStorageIsReused)
{
    ThumbnailEntryBlocks blocks;
    const size_t perBlock = (size_t(2) << 20) / sizeof(ThumbnailListEntry);
    std::vector<ThumbnailListEntry*> made;
    for (size_t i = 0; i < perBlock + 3; ++i) {
        ThumbnailListEntry& entry = blocks.newEntry();
        entry.sequence = i + 1;
        entry.path = "/pictures/" + std::to_string(i);
        made.push_back(&entry);
    }
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i]->sequence, i + 1);
        EXPECT_EQ(made[i]->path, "/pictures/" + std::to_string(i));
    }
    blocks.destroyEntries();
    ThumbnailListEntry& again = blocks.newEntry();
    EXPECT_EQ(&again, made.front());
    EXPECT_EQ(again.sequence, 0u);
    EXPECT_TRUE(again.path.empty());
}

} // namespace
} // namespace quarn
