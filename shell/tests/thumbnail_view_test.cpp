/*
 * Drives a thumbnail view the way its surroundings do and checks what comes out: calls to the file
 * opener, the page label, selections, drops and messages. The fixture starts a thumbnail engine,
 * builds a volume of pictures and feeds the view by messages. The test body then acts through
 * mouse, keys, menus or direct calls. Some results come later through the event loop, so those
 * checks wait with PumpUntil, while sent messages can be checked at once. The random source, the
 * recent picks and the drag runner are shared beyond one view, so the fixture resets them around a
 * test.
 */
#include "core/settings/app_settings.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/engine/node_table.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/thumbnail_view_commands.h"
#include "shell/tests/browser_test_support.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/file_opener.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace quarn {
namespace {

using namespace quarn::testing;

// Registered while statics are initialised, because GoogleTest needs its environments before the
// tests run. GoogleTest owns and deletes the object; the pointer exists just to make the call
// happen.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Records what the view asked to show, play or open.
class RecordingOpener : public FileOpener {
public:
    // One recorded request. The number stays 0 for the shell and address calls, which carry
    // neither a record nor a target.
    struct Call {
        std::string what;
        int number; // record or target
        std::string file; // path, or the catalogued file's id
        // Compares the three fields, so comparing whole vectors also checks the order of the calls
        // and that there are no extra ones.
        bool operator==(const Call&) const = default;
    };
    void playByMode(const std::string& path, int record) override
    {
        calls.push_back({ "mode", record, path });
    }
    void playRefByMode(const FileItem& file, int record) override
    {
        // Files of the catalogue are recorded by id, as text, so that expectations can be written
        // with the fixture's idOf.
        calls.push_back({ "ref mode", record, std::to_string(file.fileId()) });
    }
    void playInTarget(int target, const std::string& path) override
    {
        calls.push_back({ "target", target, path });
    }
    void playRefInTarget(int target, const FileItem& file) override
    {
        calls.push_back({ "ref target", target, std::to_string(file.fileId()) });
    }
    void openWithShell(const std::string& path) override { calls.push_back({ "shell", 0, path }); }
    void openAddress(const std::string& address) override { calls.push_back({ "address", 0, address }); }
    int bookmarkAction() override { return action; }

    std::vector<Call> calls;
    // Decides which click opens a bookmark's address: with 0 a single click does, with 1 a double
    // click does and a single click shows the file as usual. It is read through bookmarkAction, so
    // a test can change it while the view lives.
    int action = 1;
};

// Owns what the view merely points to. A test calls makeView before using list or the helpers
// built on it, and must reset the view before calling makeView a second time.
class ThumbnailViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        // The recent picks are static and outlive a view. Left over from an earlier test, they
        // would make the random pick reject numbers this test expects to be taken.
        ThumbnailView::clearRecentPicks();
        ThumbnailView::setRandomSource({});
        engine = std::make_unique<CMRQThumbnailEngine>(EngineCellPainter::factory());
        // A fatal failure here keeps the test body from running, so no view is built on an engine
        // that did not start.
        ASSERT_TRUE(engine->start());
    }

    void makeView(
        int pictures, int width = 800, int height = 600, std::function<void(ThumbnailViewHooks&)> hooks = {})
    {
        // Replaces the previous volume while an earlier view, if one still exists, points into it.
        // That is why tests that build several views reset the old one first.
        volume = std::make_unique<PictureVolume>(pictures);
        ThumbnailViewServices services;
        services.engine = engine.get();
        services.settings = &settings;
        services.opener = &opener;
        services.volume = &volume->volume();
        services.hooks.message = [this](const std::string& text) { messages.push_back(text); };
        // Runs after the message recorder is in place and before the services are moved into the
        // view, so a test can add hooks or replace that recorder.
        if (hooks)
            hooks(services.hooks);
        view = std::make_unique<ThumbnailView>(std::move(services));
        view->resize(width, height);
        view->show();
        view->SetListMode(ThumbnailView::kVolumeMode);
        // The category page fills the volume list as the query worker does: empty, one file at a
        // time, done.
        MessageTarget& target = view->messageTarget();
        // The order matters: emptying starts the fill, the files follow, and the filled message
        // ends it. Each file goes by address, which is enough because send handles the message
        // before it returns.
        target.send(kMsgEmptyVolumeList, 0, 0);
        for (const FileItem& file : volume->items())
            target.send(kMsgAddVolumeFile, toWParam(&file), 0);
        // Posted rather than sent, so it is handled when the event loop runs, and the wait below
        // pumps for it. With no pictures the wait's condition holds from the start, so this
        // message may still be pending when the function returns.
        target.post(kMsgVolumeListFilled, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return view->volumeList()->pageItemCount() > 0 || pictures == 0; }));
    }

    void TearDown() override
    {
        // The runner and the random source may hold lambdas that refer to locals of the finished
        // test body, so both are dropped before anything else.
        SetDragRunner({});
        ThumbnailView::setRandomSource({});
        // The view goes first because it holds plain pointers to the engine and the volume.
        view.reset();
        engine.reset();
        volume.reset();
    }

    // This is the volume list even while the view is in another list mode.
    ThumbnailListCtrl& list() { return *view->volumeList(); }

    // Carries a drag to a widget as the windowing system would (enter, move, drop at a point);
    // the effect the widget chose, none when it refused.
    static Qt::DropAction deliver(
        QWidget* target, QPoint at, QMimeData* data, Qt::KeyboardModifiers keys = {})
    {
        // The three effects are offered together, so the result shows the widget's own choice and
        // not a limit set by the source.
        const Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(at, allowed, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, allowed, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(target, &move);
        // Refusing either the enter or the move ends the drag with a leave and without a drop.
        if (!enter.isAccepted() || !move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(target, &leave);
            return Qt::IgnoreAction;
        }
        QDropEvent drop(QPointF(at), allowed, data, Qt::LeftButton, keys);
        // A new drop event begins with the default action for its keys. Copying the move's answer
        // makes the drop carry the effect the widget chose.
        drop.setDropAction(move.dropAction());
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
    QWidget* icons() { return list().iconView(); }
    // Takes an index on the current page, so the same number means another file after a page
    // change.
    std::string idOf(int item) { return std::to_string(list().GetEntry(item)->file().fileId()); }
    // Counts the items that share item 0's top edge. In rows of four, items 1, 2 and 3 match and
    // item 4 does not, which gives 4. The list must be laid out first, so callers process events
    // beforehand; an empty list gives 1.
    int columns()
    {
        int c = 1;
        while (c < list().pageItemCount() && list().itemRect(c).top() == list().itemRect(0).top())
            ++c;
        return c;
    }

    // The view receives the address of these settings. A test that needs another page size sets it
    // before makeView.
    ThumbnailDisplaySettings settings;
    RecordingOpener opener;
    std::vector<std::string> messages;
    std::unique_ptr<PictureVolume> volume;
    std::unique_ptr<CMRQThumbnailEngine> engine;
    std::unique_ptr<ThumbnailView> view;
};

// The typed name gets the old file's extension unless it already ends with it, compared without
// regard to case.
TEST(ThumbnailFileCommandsTest, ARenamedCataloguedFileKeepsTheExtensionOfItsFile)
{
    struct Case {
        const char* typed;
        const char* path;
        std::string expected;
    };
    // Just the last dot of the file's own name counts: data.tar.gz gives .gz, the dot in the
    // folder Sky.d is ignored, and a leading dot as in .hidden starts a name, not an extension.
    // For the same reason a typed .jpg counts as a name without extension and gains one.
    const Case cases[] = {
        { "azure", "/p/Sky/blue.jpg", "azure.jpg" },
        { "azure.jpg", "/p/Sky/blue.jpg", "azure.jpg" }, // typed with it: not twice
        { "AZURE.JPG", "/p/Sky/blue.jpg", "AZURE.JPG" },
        { "azure.png", "/p/Sky/blue.jpg", "azure.png.jpg" }, // the file stays a JPEG file
        { "notes", "/p/README", "notes" }, // no extension to keep
        { "archive", "/p/data.tar.gz", "archive.gz" },
        { ".jpg", "/p/Sky/blue.jpg", ".jpg.jpg" },
        { "x", "/p/.hidden", "x" },
        { "v1.2", "/p/Sky.d/blue", "v1.2" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailFileCommands::NameKeepingExtension(c.typed, c.path), c.expected)
            << c.typed << " " << c.path;
    // Cut to 128 characters before the extension is added.
    EXPECT_EQ(ThumbnailFileCommands::NameKeepingExtension(std::string(200, 'n'), "/p/a.bmp"),
        std::string(ThumbnailView::kMaxFileName, 'n') + ".bmp");
    // A name of letters of two, three and four bytes is cut before the first that would not fit
    // whole (the name on disk stays UTF-8).
    const struct {
        const char* letter;
        // The 128 limit counts bytes, not letters: 128 / 2 = 64, 128 / 3 = 42 with two bytes left
        // unused, and 128 / 4 = 32. The extension comes on top of the limit.
        size_t kept; // letters kept of 100
    } wide[] = { { "\xC3\xA9", 64 }, { "\xE6\x9D\xB1", 42 }, { "\xF0\x9F\x98\x80", 32 } };
    for (const auto& w : wide) {
        std::string typed, kept;
        // The first letters go to the expected result and the rest to typed; joining the two
        // afterwards gives the full name of 100 letters.
        for (size_t i = 0; i < 100; ++i)
            (i < w.kept ? kept : typed) += w.letter;
        typed = kept + typed;
        EXPECT_EQ(ThumbnailFileCommands::NameKeepingExtension(typed, "/p/a.gif"), kept + ".gif") << w.letter;
    }
}

// With 100 items to a page, 250 pictures make pages of 100, 100 and 50.
TEST_F(ThumbnailViewTest, AVolumeOf250PicturesShowsThreePagesAndAFullFirstPage)
{
    makeView(250);
    EXPECT_EQ(view->paging().labelText(), "Page 1 of 3");
    ASSERT_TRUE(PumpUntil([&] { return list().allDone(); }));
    EXPECT_EQ(list().pageItemCount(), 100);
    // A page's 100 pictures plus the placeholder, which has index 0. An item whose image index is
    // above 0 has therefore received its own picture.
    EXPECT_EQ(list().cells().cellCount(), 101);
    for (int i = 0; i < 100; ++i)
        EXPECT_GT(list().GetEntry(i)->imageIndex, 0) << i;
    // Lets pending layout and paint events run, so that the grab shows the finished view.
    QCoreApplication::processEvents();
    const QImage picture = view->grab().toImage();
    ASSERT_TRUE(picture.save(QString::fromStdString((testOutputFolder() / "thumbnail_view.png").string())));
    // The first cell is not the placeholder: its picture shows the stored thumbnail's colours.
    const QImage cell = list().cells().cellPixmap(0).toImage();
    // Saturation runs from 0 to 255 and is 0 for white, black and grey, so one pixel above 200
    // proves that real colour was drawn.
    bool coloured = false;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            coloured |= cell.pixelColor(x, y).saturation() > 200;
    EXPECT_TRUE(coloured);
}

TEST_F(ThumbnailViewTest, PageButtonsAndKeysMoveThroughThePages)
{
    makeView(250);
    QTest::mouseClick(view->paging().nextButton(), Qt::LeftButton);
    EXPECT_EQ(view->paging().labelText(), "Page 2 of 3");
    QTest::mouseClick(view->paging().nextButton(), Qt::LeftButton);
    // The second click already reached page 3, so this one has nowhere to go and must leave the
    // label as it is.
    QTest::mouseClick(view->paging().nextButton(), Qt::LeftButton);
    EXPECT_EQ(view->paging().labelText(), "Page 3 of 3");
    // Two full pages take 200 of the 250 files, which leaves 50.
    EXPECT_EQ(list().pageItemCount(), 50);
    QTest::mouseClick(view->paging().prevButton(), Qt::LeftButton);
    EXPECT_EQ(view->paging().labelText(), "Page 2 of 3");
    icons()->setFocus();
    QTest::keyClick(icons(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(view->paging().labelText(), "Page 3 of 3");
    QTest::keyClick(icons(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->paging().labelText(), "Page 1 of 3");
    QTest::keyClick(icons(), Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view->paging().labelText(), "Page 3 of 3");
    QTest::keyClick(icons(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(view->paging().labelText(), "Page 2 of 3");
    ASSERT_TRUE(PumpUntil([&] { return list().allDone(); }));
    // Still one page of pictures and the placeholder after several page changes: cells of pages
    // left behind do not pile up.
    EXPECT_EQ(list().cells().cellCount(), 101);

    // Without a thumbnail list the buttons only complain.
    view->SetListMode(ThumbnailView::kNewsMode);
    view->paging().previous();
    view->paging().next();
    // The exact list also shows that the click on Next at the last page, earlier in this test,
    // raised no message.
    EXPECT_EQ(messages, (std::vector<std::string> { "Error in left btn", "Error in right btn" }));
}

// Lists of many pages (more than a thousand, more than a 16-bit count): End with a modifier
// shows the last page and Home the first, in one key press, whatever the number of pages.
TEST_F(ThumbnailViewTest, EndAndHomeWithAModifierReachTheLastAndFirstOfAnyNumberOfPages)
{
    struct Case {
        int files;
        int pageSize;
        int pages;
        int lastPageItems;
    };
    // 101000 files fill 1010 pages exactly. 100001 files fill 1000 pages and leave one file for
    // page 1001. With one file to a page, 70001 pages exceed 65535, the largest 16-bit count.
    for (const Case& c :
        { Case { 101000, 100, 1010, 100 }, Case { 100001, 100, 1001, 1 }, Case { 70001, 1, 70001, 1 } }) {
        SCOPED_TRACE(c.files);
        const std::string of = " of " + std::to_string(c.pages);
        // Set before the view is made, and a fresh view is built for each case, so the page size
        // is in force from the start.
        settings.maxThumbnails = c.pageSize;
        makeView(0);
        view->SetListMode(ThumbnailView::kFolderMode);
        ThumbnailListCtrl& folder = *view->folderList();
        for (int i = 1; i <= c.files; ++i)
            folder.AddPath("/srv/notes/note " + std::to_string(i) + ".txt");
        // Added paths count as pages on the label once this message has ended the fill. It is
        // sent, so the label can be read straight away.
        view->messageTarget().send(kMsgFolderListFilled, 0, 0);
        ASSERT_EQ(folder.entryCount(), c.files);
        ASSERT_EQ(view->paging().labelText().toStdString(), "Page 1" + of);
        QWidget* keys = folder.iconView();
        keys->setFocus();

        QTest::keyClick(keys, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(view->paging().labelText().toStdString(), "Page " + std::to_string(c.pages) + of);
        EXPECT_EQ(folder.pageItemCount(), c.lastPageItems);
        // The index is relative to the page shown, so the page's last item must be the last file
        // of the whole list.
        EXPECT_EQ(folder.GetItemPath(folder.pageItemCount() - 1),
            "/srv/notes/note " + std::to_string(c.files) + ".txt");
        QTest::keyClick(keys, Qt::Key_Home, Qt::AltModifier);
        EXPECT_EQ(view->paging().labelText().toStdString(), "Page 1" + of);
        EXPECT_EQ(folder.GetItemPath(0), "/srv/notes/note 1.txt");
        // makeView replaces the volume before the view, so the old view has to be gone before the
        // next round.
        view.reset();
    }
}

TEST_F(ThumbnailViewTest, ThePageLabelCountsPagesOnlyBeyondOnePage)
{
    // 100 files fit one page exactly, while the 101st opens a second.
    for (int pictures : { 100, 101 }) {
        SCOPED_TRACE(pictures);
        makeView(pictures);
        EXPECT_EQ(view->paging().labelText(), pictures == 100 ? "Page 1 of 1" : "Page 1 of 2");
        view.reset();
    }
}

// Ten items in rows of four.
TEST_F(ThumbnailViewTest, ArrowKeysWrapRoundTheGrid)
{
    makeView(10, 390, 500);
    QCoreApplication::processEvents();
    // The table below holds for four columns alone, so a different layout stops the test here
    // instead of failing case after case.
    ASSERT_EQ(columns(), 4);
    struct Case {
        int from, key, to;
    };
    // The rows are 0 to 3, 4 to 7, and 8 and 9, so columns 0 and 1 reach down to the third row and
    // columns 2 and 3 end in the second. Up from 2 therefore lands on 9, the bottom of column 1,
    // and Down from 6 on 3, the top of column 3.
    const Case cases[] = {
        { 9, ThumbnailView::kRight, 0 }, { 0, ThumbnailView::kLeft, 9 },
        { 2, ThumbnailView::kUp, 9 }, // first row: the previous column's bottom item
        { 0, ThumbnailView::kUp, 7 }, // first column: the last column's bottom item
        { 7, ThumbnailView::kDown, 0 }, // last column's last row: item 0
        { 6, ThumbnailView::kDown, 3 }, // below the last row: the next column's top
        { 5, ThumbnailView::kDown, 9 }, { 5, ThumbnailView::kUp, 1 }, { 4, ThumbnailView::kEnd, 9 },
        { 4, ThumbnailView::kHome, 0 },
        { 0, ThumbnailView::kHome, 0 }, // Home on item 0 still selects it again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " key " << c.key);
        // Leaves the start item as the sole selection, since the move is made from what is
        // selected.
        list().SelectNone();
        list().setSelected(c.from, true);
        EXPECT_EQ(view->MoveSelection(c.key, true), c.to);
        EXPECT_EQ(list().selectedItems(), (std::vector<int> { c.to }));
        EXPECT_EQ(list().selectionMark(), c.to);
    }
    // Keys through the list: arrows move the selection and show the new item (single click).
    icons()->setFocus();
    list().SelectNone();
    list().setSelected(1, true);
    opener.calls.clear();
    QTest::keyClick(icons(), Qt::Key_Right);
    QTest::keyClick(icons(), Qt::Key_Down);
    EXPECT_EQ(list().selectedItems(), (std::vector<int> { 6 }));
    // Right goes from 1 to 2 and Down from 2 to 6, one row of four further. Both steps are shown,
    // not just the last, and by record 0.
    EXPECT_EQ(opener.calls,
        (std::vector<RecordingOpener::Call> { { "ref mode", 0, idOf(2) }, { "ref mode", 0, idOf(6) } }));
    // Enter shows the selection by the double-click record.
    QTest::keyClick(icons(), Qt::Key_Return);
    EXPECT_EQ(opener.calls.back(), (RecordingOpener::Call { "ref mode", 1, idOf(6) }));
}

// Left and Up have no other item to wrap to and answer -1, meaning nothing moved. Home still
// answers 0, because it selects item 0 again.
TEST_F(ThumbnailViewTest, LeftWithOneItemChangesNothing)
{
    makeView(1);
    list().setSelected(0, true);
    EXPECT_EQ(view->MoveSelection(ThumbnailView::kLeft, true), -1);
    EXPECT_EQ(view->MoveSelection(ThumbnailView::kUp, true), -1);
    EXPECT_EQ(view->MoveSelection(ThumbnailView::kHome, true), 0);
}

TEST_F(ThumbnailViewTest, RandomPicksAvoidTheLastFourUnlessEightDrawsHitThem)
{
    makeView(10);
    std::vector<unsigned> draws = { 0, 1, 2, 3 };
    size_t next = 0;
    // Refers to draws and next, so the test changes the sequence by assigning to them. The
    // remainder starts the sequence over when it runs out.
    ThumbnailView::setRandomSource([&] { return draws[next++ % draws.size()]; });
    for (int expected : { 0, 1, 2, 3 })
        EXPECT_EQ(view->PickRandomItem(&list()), expected);
    // Seven draws hit the last four picks; the eighth is taken as it is.
    draws = { 3, 2, 1, 0, 3, 2, 1, 0 };
    // Starts the new sequence at its first number and lets the test count the draws used.
    next = 0;
    EXPECT_EQ(view->PickRandomItem(&list()), 0);
    EXPECT_EQ(next, 8u);
    // A draw outside the ring is taken at once.
    draws = { 1, 7 };
    next = 0;
    // 1 is still among the last four and is rejected; 7 is not, so the second draw is taken.
    EXPECT_EQ(view->PickRandomItem(&list()), 7);
    EXPECT_EQ(list().selectedItems(), (std::vector<int> { 7 }));
    // Picks overwrite the oldest slot in turn. The first four filled it with 0, 1, 2, 3, the fifth
    // put 0 over 0 in the first slot, and the sixth put 7 over 1 in the second.
    EXPECT_EQ(ThumbnailView::recentPicks(), (std::array<int, 4> { 0, 7, 2, 3 }));
    // No picks in another mode.
    view->SetListMode(ThumbnailView::kWebMode);
    EXPECT_EQ(view->PickRandomItem(&list()), -1);
}

TEST_F(ThumbnailViewTest, PictureWindowsStepThroughTheViewAndPlayInTheirTarget)
{
    makeView(12);
    // Makes the Space step predictable: a constant 5 picks item 5.
    ThumbnailView::setRandomSource([] { return 5u; });
    list().setSelected(0, true);
    // Notify is static and finds the current view itself. It answers with the item moved to, and
    // the second argument is the target that plays it.
    EXPECT_EQ(ThumbnailView::Notify(ThumbnailView::kRight, 2), 1);
    EXPECT_EQ(opener.calls.back(), (RecordingOpener::Call { "ref target", 2, idOf(1) }));
    EXPECT_EQ(ThumbnailView::Notify(ThumbnailView::kSpace, 3), 5);
    EXPECT_EQ(opener.calls.back(), (RecordingOpener::Call { "ref target", 3, idOf(5) }));
    const size_t calls = opener.calls.size();
    EXPECT_EQ(ThumbnailView::Notify(ThumbnailView::kEnd, 0), 11);
    EXPECT_EQ(ThumbnailView::Notify(ThumbnailView::kHome, 4), 0);
    EXPECT_EQ(opener.calls.size(), calls); // targets 0 and 4 play nothing
    view.reset();
    // With no view left the call must answer -1 without touching the one destroyed.
    EXPECT_EQ(ThumbnailView::Notify(ThumbnailView::kRight, 2), -1);
}

TEST_F(ThumbnailViewTest, ClicksShowDoubleClicksOpenEverySelectedItem)
{
    makeView(8);
    QCoreApplication::processEvents();
    // Item views receive mouse events on their viewport, found here by the object name Qt gives
    // it. Items are located by their rectangle in the list.
    QTest::mouseClick(icons()->findChild<QWidget*>("qt_scrollarea_viewport"), Qt::LeftButton, {},
        list().itemRect(3).center(), 1000);
    ASSERT_TRUE(PumpUntil([&] { return !opener.calls.empty(); }));
    EXPECT_EQ(opener.calls.front(), (RecordingOpener::Call { "ref mode", 0, idOf(3) }));
    opener.calls.clear();
    // Item 3 is still selected from the click, so these two make the selection 1, 3 and 6. Item 6
    // is selected before item 1, yet the files are expected in list order.
    list().setSelected(6, true);
    list().setSelected(1, true);
    view->messageTarget().send(0, 0, 0);
    list().actions().notify(ThumbnailListCtrl::kDoubleClick, 6);
    ASSERT_TRUE(PumpUntil([&] { return opener.calls.size() >= 3; }));
    EXPECT_EQ(opener.calls,
        (std::vector<RecordingOpener::Call> {
            { "ref mode", 1, idOf(1) }, { "ref mode", 1, idOf(3) }, { "ref mode", 1, idOf(6) } }));
}

TEST_F(ThumbnailViewTest, PressAndMoveDragsTheWholeSelectionWhichCannotBeDroppedOntoItsOwnView)
{
    makeView(12);
    QCoreApplication::processEvents();
    QWidget* cells = icons()->findChild<QWidget*>("qt_scrollarea_viewport");
    for (int item : { 2, 5, 7 })
        list().setSelected(item, true);
    std::vector<int> selectedAtDrag;
    int drags = 0;
    QByteArray block;
    bool inProgress = false;
    // Takes the place of the system's drag loop, which would wait for a real mouse. It runs in the
    // middle of the drag, so it can record the selection and the progress flag as they are at that
    // moment.
    SetDragRunner([&](QMimeData* data, QWidget*, Qt::DropActions) {
        ++drags;
        selectedAtDrag = list().selectedItems();
        // Copied here because the mime data belongs to the drag and need not outlive it.
        block = data->data(QStringLiteral("QUARN"));
        inProgress = view->drag().inProgress();
        // The user lets go over the list itself.
        return deliver(cells, list().itemRect(9).center(), data);
    });
    const QPoint from = list().itemRect(5).center();
    QTest::mousePress(cells, Qt::LeftButton, {}, from);
    QTest::mouseMove(cells, from + QPoint(2, 1)); // not yet far enough: still the press
    QTest::mouseMove(cells, from + QPoint(60, 40));
    ASSERT_TRUE(PumpUntil([&] { return drags == 1; }));
    QTest::mouseRelease(cells, Qt::LeftButton, {}, from + QPoint(60, 40));
    QCoreApplication::processEvents();

    // The selection went as it stood, not narrowed by a rubber band, as three catalogued files.
    EXPECT_EQ(selectedAtDrag, (std::vector<int> { 2, 5, 7 }));
    EXPECT_EQ(block.size(), 4 + 3 * 88 + 1);
    EXPECT_TRUE(inProgress);
    // Refused over its own view: nothing moved, nothing left the list, and the release was no
    // click.
    EXPECT_FALSE(view->drag().inProgress());
    EXPECT_EQ(list().entryCount(), 12);
    // The drag must leave the selection as it was: neither the press on item 5 nor the release may
    // reduce it to one item.
    EXPECT_EQ(list().selectedItems(), (std::vector<int> { 2, 5, 7 }));
    EXPECT_TRUE(opener.calls.empty());

    // The windowing system's own drag, with nothing to take it: it ends with nothing done.
    SetDragRunner({});
    EXPECT_EQ(view->drag().begin(&list()), Qt::IgnoreAction);
    EXPECT_FALSE(view->drag().inProgress());
    EXPECT_EQ(list().entryCount(), 12);
}

TEST_F(ThumbnailViewTest, OnlyTheFolderListTakesDroppedFilesAndOnlyForTheFolderPage)
{
    std::vector<std::pair<std::vector<std::string>, bool>> dropped;
    // The hook stands in for the folder page and notes the paths with the copy flag.
    makeView(3, 800, 600, [&](ThumbnailViewHooks& hooks) {
        hooks.dropIntoFolder
            = [&](const std::vector<std::string>& paths, bool copy) { dropped.emplace_back(paths, copy); };
    });
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(QStringLiteral("/pictures/a.jpg")),
        QUrl::fromLocalFile(QStringLiteral("/pictures/b.jpg")) });

    // The volume list takes no drop.
    QWidget* volumeCells = list().iconView()->viewport();
    EXPECT_EQ(deliver(volumeCells, QPoint(20, 20), &files), Qt::IgnoreAction);
    EXPECT_TRUE(dropped.empty());

    // The folder list passes files to the folder page: moved, or copied with Ctrl held.
    view->SetListMode(ThumbnailView::kFolderMode);
    QWidget* folderCells = view->folderList()->iconView()->viewport();
    // Without a modifier the list chooses a move although a copy and a link are offered too. The
    // hook's flag follows that choice: false for the move, true for the copy made with Ctrl.
    EXPECT_EQ(deliver(folderCells, QPoint(20, 20), &files), Qt::MoveAction);
    EXPECT_EQ(deliver(folderCells, QPoint(20, 20), &files, Qt::ControlModifier), Qt::CopyAction);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].first, (std::vector<std::string> { "/pictures/a.jpg", "/pictures/b.jpg" }));
    EXPECT_FALSE(dropped[0].second);
    EXPECT_TRUE(dropped[1].second);
    // Anything but files is refused there too.
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    EXPECT_EQ(deliver(folderCells, QPoint(20, 20), &text), Qt::IgnoreAction);
    // Still the two earlier drops, so the refused text did not reach the hook.
    EXPECT_EQ(dropped.size(), 2u);
}

TEST_F(ThumbnailViewTest, BookmarksOpenTheirAddressByTheBookmarkAction)
{
    makeView(2);
    // A copy: the changes take effect for the list when setFile puts it back into the entry.
    FileItem bookmark = list().GetEntry(0)->file();
    ASSERT_TRUE(bookmark.properties().setSourceUrl("https://example.org/page"));
    bookmark.values().setBookmark(true);
    list().GetEntry(0)->setFile(bookmark);
    opener.action = 0;
    list().actions().notify(ThumbnailListCtrl::kClick, 0);
    ASSERT_TRUE(PumpUntil([&] { return !opener.calls.empty(); }));
    EXPECT_EQ(opener.calls.back(), (RecordingOpener::Call { "address", 0, "https://example.org/page" }));
    opener.action = 1;
    // A double click acts on the selection, so item 0 is made the one selected item first.
    list().SelectNone();
    list().setSelected(0, true);
    list().actions().notify(ThumbnailListCtrl::kDoubleClick, 0);
    // Calls are not cleared between the steps, so waiting for the next count tells a new call from
    // the equal one before it.
    ASSERT_TRUE(PumpUntil([&] { return opener.calls.size() == 2; }));
    EXPECT_EQ(opener.calls.back(), (RecordingOpener::Call { "address", 0, "https://example.org/page" }));
    list().actions().notify(ThumbnailListCtrl::kClick, 0);
    ASSERT_TRUE(PumpUntil([&] { return opener.calls.size() == 3; }));
    EXPECT_EQ(opener.calls.back(), (RecordingOpener::Call { "ref mode", 0, idOf(0) }));
}

TEST_F(ThumbnailViewTest, FolderFilesPlayOrGoToTheDesktopByTheirKind)
{
    makeView(0);
    // Needs HOME to be set in the environment. The files are really created, because the folder
    // list shows files from disk.
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "folder";
    std::filesystem::create_directories(folder);
    const std::string picture = (folder / "red.png").string(), data = (folder / "table.dat").string();
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the list looks at the file.
    std::ofstream(data) << "12345";
    view->SetListMode(ThumbnailView::kFolderMode);
    MessageTarget& target = view->messageTarget();
    target.send(kMsgEmptyFolderList, 0, 0);
    for (const std::string& path : { picture, data })
        target.send(kMsgAddFolderFile, toWParam(path.c_str()), 0);
    target.send(kMsgFolderListFilled, 0, 0);
    ThumbnailListCtrl& folders = *view->folderList();
    EXPECT_EQ(folders.pageItemCount(), 2);
    ASSERT_TRUE(PumpUntil([&] { return folders.allDone(); }));
    // Two files and the placeholder, so the data file has a cell of its own too.
    EXPECT_EQ(folders.cells().cellCount(), 3);
    folders.SelectAll();
    folders.actions().notify(ThumbnailListCtrl::kDoubleClick, 0);
    ASSERT_TRUE(PumpUntil([&] { return opener.calls.size() == 2; }));
    EXPECT_EQ(
        opener.calls, (std::vector<RecordingOpener::Call> { { "mode", 1, picture }, { "shell", 0, data } }));
    // True begins at the first file and false goes on to the next. After the last file the answer
    // is an empty path, not the first file again.
    EXPECT_EQ(view->NextPathForSequentialPlay(true), picture);
    EXPECT_EQ(view->NextPathForSequentialPlay(false), data);
    EXPECT_EQ(view->NextPathForSequentialPlay(false), "");
    // The disk file's details come from its status.
    folders.setViewStyle(ListCtrlEx::kReport);
    EXPECT_EQ(folders.model()->data(folders.model()->index(0, 0)).toString(), "red.png");
    EXPECT_EQ(folders.model()->data(folders.model()->index(1, 5)).toString(), "-");
}

// An empty volume list says how to see files: where no category is ticked, that files are
// listed by ticking one; where one is, that nothing matched. Nothing is said while a search
// fills the list, while it lists files, or in another list mode.
TEST_F(ThumbnailViewTest, TheEmptyVolumeListSaysHowToSeeFilesOnceNoSearchFillsIt)
{
    makeView(0);
    MessageTarget& target = view->messageTarget();
    // makeView does not wait for an empty list to be reported as filled, so the text may appear a
    // little later.
    ASSERT_TRUE(PumpUntil([&] { return !view->paging().emptyListText().isEmpty(); }));
    EXPECT_EQ(view->paging().emptyListText(), QString::fromLatin1(ThumbnailView::kTickCategoryText));

    target.send(kMsgEmptyVolumeList, 0, 0);
    EXPECT_TRUE(view->paging().emptyListText().isEmpty());
    {
        // The node counts as ticked while it exists, so the filled message must be sent inside
        // this scope. Once the scope ends no category is ticked, and the later switch back to the
        // volume list shows the first text again.
        CatTreeNode ticked("Harbour", 7, -1);
        ticked.setMark(1);
        target.send(kMsgVolumeListFilled, 0, 0);
        EXPECT_EQ(view->paging().emptyListText(), QString::fromLatin1(ThumbnailView::kNothingMatchesText));
    }
    view->SetListMode(ThumbnailView::kFolderMode);
    EXPECT_TRUE(view->paging().emptyListText().isEmpty());
    view->SetListMode(ThumbnailView::kVolumeMode);
    EXPECT_EQ(view->paging().emptyListText(), QString::fromLatin1(ThumbnailView::kTickCategoryText));

    view.reset();
    makeView(3);
    EXPECT_TRUE(view->paging().emptyListText().isEmpty());
}

// Files that leave the volume list after its search has ended are told with the number left,
// so that the search's total follows; a new search's emptying is not such a loss.
TEST_F(ThumbnailViewTest, FilesDraggedOutOfTheVolumeListTellHowManyAreLeft)
{
    std::vector<int> left;
    makeView(6, 800, 600, [&](ThumbnailViewHooks& hooks) {
        hooks.volumeListShrank = [&](int count) { left.push_back(count); };
    });
    // The files go to a category the list does not show (a move).
    SetDragRunner([](QMimeData*, QWidget*, Qt::DropActions) { return Qt::MoveAction; });
    list().setSelected(1, true);
    list().setSelected(4, true);
    // Six files less the two moved leave four. The hook is told once, with the final number, and
    // not for each file.
    EXPECT_EQ(view->drag().begin(view->volumeList()), Qt::MoveAction);
    EXPECT_EQ(list().entryCount(), 4);
    EXPECT_EQ(left, std::vector<int> { 4 });

    // Copied elsewhere, they stay, and nothing is told.
    SetDragRunner([](QMimeData*, QWidget*, Qt::DropActions) { return Qt::CopyAction; });
    list().setSelected(0, true);
    EXPECT_EQ(view->drag().begin(view->volumeList()), Qt::CopyAction);
    EXPECT_EQ(list().entryCount(), 4);
    EXPECT_EQ(left, std::vector<int> { 4 });

    view->messageTarget().send(kMsgEmptyVolumeList, 0, 0);
    // Emptying takes the list from four files to none, but as it begins a new search the hook
    // stays silent.
    EXPECT_EQ(left, std::vector<int> { 4 });
}

TEST_F(ThumbnailViewTest, ShiftF10OpensTheSameMenuAsARightClick)
{
    makeView(3);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(30, 30), view->mapToGlobal(QPoint(30, 30)));
    QCoreApplication::sendEvent(view.get(), &click);
    EXPECT_EQ(view->menus().lastMenu(), ThumbnailView::kVolumeMenu);
    // An open popup menu would take the keyboard, so it is closed before the key press is tried.
    view->menus().menu()->hide();
    view->SetListMode(ThumbnailView::kFolderMode);
    view->SetListMode(ThumbnailView::kVolumeMode);
    icons()->setFocus();
    QTest::keyClick(icons(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(view->menus().lastMenu(), ThumbnailView::kVolumeMenu);
    EXPECT_TRUE(view->menus().menu()->isVisible());
    // Its select commands work on the active list.
    view->menus().menu()->actions().front()->trigger();
    EXPECT_EQ(list().selectedItems().size(), 3u);
    for (QAction* action : view->menus().menu()->actions())
        if (action->text() == "Clear All")
            action->trigger();
    EXPECT_TRUE(list().selectedItems().empty());
    // Each entry names its command; the message line's prompt says what it does.
    const std::map<QString, QString> prompts { { "Select All", "Select all files" },
        { "Clear All", "Unselect all files" }, { "Display", "Displays all currently selected files" },
        { "&Delete", "Delete selected file(s) from the volume" }, { "Rena&me", "Rename file" },
        { "Secure", "Secures (encrypts, mangles, ...) selected file(s)" },
        { "Update", "Update Stored Volume Thumbnail(s)" }, { "Recalculate", "Recalculate Thumbnails" },
        { "Colour Adjust...", "Adjusts viewing color mappings" } };
    std::set<QString> seen;
    for (QAction* action : view->menus().menu()->actions())
        if (auto found = prompts.find(action->text()); found != prompts.end()) {
            EXPECT_EQ(action->statusTip(), found->second) << action->text().toStdString();
            seen.insert(found->first);
        }
    // The loop checks just the entries it meets, so a command absent from the menu would go
    // unnoticed there. Counting the distinct ones found catches it.
    EXPECT_EQ(seen.size(), prompts.size());
    view->menus().menu()->hide();
}

TEST_F(ThumbnailViewTest, SortingByEveryColumnStartsAgainAtPageOne)
{
    makeView(150);
    // Begins on page 2, so that a sort which kept the current page would show.
    QTest::mouseClick(view->paging().nextButton(), Qt::LeftButton);
    view->SetViewStyle(1);
    EXPECT_EQ(list().viewStyle(), ListCtrlEx::kReport);
    for (int column = 0; column < 5; ++column) {
        list().columns().sortByColumn(column);
        EXPECT_EQ(list().CurrentPage(), 1);
    }
    view->SetViewStyle(0);
    EXPECT_EQ(list().viewStyle(), ListCtrlEx::kIcon);
    ASSERT_TRUE(PumpUntil([&] { return list().allDone(); }));
    // Back in icon style, page 1 of the 150 files again holds 100 pictures and the placeholder.
    EXPECT_EQ(list().cells().cellCount(), 101);
}

TEST_F(ThumbnailViewTest, ResetEmptiesBothListsAndTheRequestsStop)
{
    makeView(120);
    // Called without waiting for allDone, so thumbnails may still be outstanding and the engine
    // must end up without a request.
    view->Reset();
    EXPECT_EQ(list().entryCount(), 0);
    EXPECT_EQ(view->folderList()->entryCount(), 0);
    EXPECT_EQ(view->paging().labelText(), "Page 1 of 1");
    EXPECT_FALSE(engine->state().hasRequest());
}

} // namespace
} // namespace quarn
