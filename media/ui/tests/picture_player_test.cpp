// Pictures of catalogued files shown on their display targets: a new picture takes the place
// of the old ones when the target does not arrange its windows, with nothing of them left on
// the screen; an arranged target keeps its newest windows (pictures and movies) up to its most
// and arranges them; a picture
// that cannot be shown is told in words where it would be and the program goes on; removing a
// file from the volume closes its viewers; a catalogued picture asked for by a click is read off
// the interface thread and shown as its own file, never once it has left the volume.
#include "catalogue/file_item.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "media/playback/media_play_object.h"
#include "media/playback/video_registry.h"
#include "media/readers/bitmap_headers.h"
#include "media/settings/display_mode.h"
#include "media/tests/playback_test_support.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/full_screen.h"
#include "media/ui/kept_image_memory.h"
#include "media/ui/media_file_player.h"
#include "media/ui/picture_player.h"
#include "media/ui/qt_notify_window.h"
#include "media/ui/target_step.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_list.h"
#include "media/ui/viewer_removal_watch.h"
#include "media/ui/window_layout.h"
#include "ui_test_support.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <chrono>
#include <thread>

namespace quarn::ui_testing {
namespace {

using catalogue_testing::freshFolder;
using catalogue_testing::freshVolumePath;

// Whether two windows cover each other (more than the shared edge a packing may leave).
bool overlap(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.width() > 2 && both.height() > 2;
}

class PicturePlayer : public PictureWindowTest {
protected:
    void SetUp() override
    {
        PictureWindowTest::SetUp();
        folder = freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        volume = std::make_unique<Volume>(freshVolumePath(
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".vol"));
        ASSERT_TRUE(volume->loaded());
    }
    void TearDown() override
    {
        PictureWindowTest::TearDown();
        DisplayMode::RestoreDefaults();
        volume.reset();
    }

    // A picture of one colour, written as BMP and catalogued as a linked file.
    FileItem picture(const std::string& name, int width, int height, QColor colour)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
        return link(path);
    }
    FileItem link(const std::string& path)
    {
        FileItem file;
        EXPECT_EQ(volume->addLinkByPath(file, path.c_str()), 1) << path;
        return file;
    }

    static int countColour(const QImage& image, QColor colour)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += QColor(image.pixel(x, y)) == colour ? 1 : 0;
        return n;
    }

    // The colour in the middle of the picture a viewer shows (24 bits: blue, green, red).
    static QColor middleColour(const ShowPicObject& viewer)
    {
        const DibImage* shown = viewer.picture();
        if (shown == nullptr || shown->bitCount() != 24)
            return {};
        const std::uint8_t* row = shown->rowPointer(shown->height() / 2);
        if (row == nullptr)
            return {};
        const std::uint8_t* p = row + 3 * (shown->width() / 2);
        return QColor(p[2], p[1], p[0]);
    }

    // Turns the event loop until the condition holds, within a generous bound.
    template <typename Condition> static bool pumpUntil(Condition condition)
    {
        for (int i = 0; i < 5000 && !condition(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    std::string folder;
    std::unique_ptr<Volume> volume;
};

TEST_F(PicturePlayer, ANewPictureTakesTheOldOnesPlaceWhenTheTargetDoesNotArrangeItsWindows)
{
    const FileItem tall = picture("tall.bmp", 240, 240, Qt::red);
    const FileItem wide = picture("wide.bmp", 240, 80, Qt::blue);
    const FileItem square = picture("square.bmp", 100, 100, Qt::green);
    struct Case {
        const char* name;
        DisplayMode record;
        bool samePlace; // the new picture takes the first cascade position, as the old one had
    };
    // Arrangement 0: the preview pane closes its old pictures after the new one opens; the
    // full-screen window and the desktop close them before (they replace theirs) and pack their
    // windows. Cascade with at most one window keeps the newest only.
    const Case cases[] = {
        { "preview, no arrangement",
            { .where = kWherePreview, .mode = kArrangeNone, .size = 1, .maxWindows = 4 }, true },
        { "full screen, no arrangement",
            { .where = kWhereFullScreen, .mode = kArrangeNone, .size = 2, .maxWindows = 4 }, false },
        { "desktop, packed", { .where = kWhereDesktop, .mode = kArrangeNone, .size = 1, .maxWindows = 4 },
            false },
        { "full screen, cascade, one window",
            { .where = kWhereFullScreen, .mode = kArrangeCascade, .size = 2, .maxWindows = 1 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int kind : { kWherePreview, kWhereFullScreen, kWhereDesktop })
            ViewerLayout::SetValue(kind, kArrangeNone);
        DisplayMode::Set(0, c.record);
        now += 1.0;
        ShowPicObject* first = PlayPicture(tall, PlayTarget::FromMode(0));
        ASSERT_NE(first, nullptr);
        QObject* owner = first->owner();
        const QPoint place = first->window()->pos();
        for (const FileItem* next : { &wide, &square, &wide }) {
            now += 1.0;
            ShowPicObject* v = PlayPicture(*next, PlayTarget::FromMode(0));
            settle();
            ASSERT_EQ(ViewerList::CountFor(owner), 1);
            EXPECT_EQ(ViewerList::GetNth(0, owner), v);
            if (c.samePlace) {
                EXPECT_EQ(v->window()->pos(), place);
            }
        }
        if (owner != ViewerList::DesktopOwner()) {
            auto* area = static_cast<QWidget*>(owner);
            const QImage shot = saveGrab(area,
                QString::fromLatin1("player_") + QString::fromLatin1(c.name).replace(' ', '_').remove(','));
            EXPECT_EQ(countColour(shot, Qt::red), 0) << "a strip of the first picture stayed";
            EXPECT_GT(countColour(shot, Qt::blue), 0);
        }
        ViewerList::CloseAllFor(nullptr, nullptr);
        FullScreen::End();
        settle();
    }
}

TEST_F(PicturePlayer, AnArrangedTargetKeepsItsNewestPicturesUpToItsMostAndArrangesThem)
{
    std::vector<FileItem> files;
    const QColor colours[] = { Qt::red, Qt::blue, Qt::green, Qt::yellow, Qt::cyan };
    for (int i = 0; i < 5; ++i)
        files.push_back(picture("p" + std::to_string(i) + ".bmp", 160 + 40 * i, 120, colours[i]));
    struct Case {
        const char* name;
        DisplayMode record;
        int kept; // the newest pictures left open
    };
    const Case cases[] = {
        { "preview, pack, three", { .where = kWherePreview, .mode = kArrangePack, .maxWindows = 3 }, 3 },
        { "full screen, grid, two", { .where = kWhereFullScreen, .mode = kArrangeGrid, .maxWindows = 2 }, 2 },
        { "preview, slots, four", { .where = kWherePreview, .mode = kArrangeSlots, .maxWindows = 4 }, 4 },
        { "preview, cascade, three",
            { .where = kWherePreview, .mode = kArrangeCascade, .size = 1, .maxWindows = 3 }, 3 },
        { "desktop, pack, one", { .where = kWhereDesktop, .mode = kArrangePack, .maxWindows = 1 }, 1 },
        { "preview, slots, none counts as one",
            { .where = kWherePreview, .mode = kArrangeSlots, .maxWindows = 0 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayMode::Set(1, c.record);
        std::vector<ShowPicObject*> shown;
        for (const FileItem& file : files) {
            now += 1.0;
            shown.push_back(PlayPicture(file, PlayTarget::FromMode(1)));
            ASSERT_NE(shown.back(), nullptr);
        }
        settle();
        QObject* owner = shown.back()->owner();
        ASSERT_EQ(ViewerList::CountFor(owner), c.kept);
        // The newest stay, oldest first; the older ones are gone.
        for (int i = 0; i < c.kept; ++i)
            EXPECT_EQ(ViewerList::GetNth(i, owner), shown[shown.size() - c.kept + i]) << i;
        EXPECT_EQ(ViewerLayout::GetValue(WindowLayout::OwnerKind(owner)), c.record.mode);
        // Arranged: no window covers another, each inside the owner's area.
        const WinRect area = WindowLayout::OwnerArea(owner);
        const QRect inside(area.left, area.top, area.right - area.left, area.bottom - area.top);
        std::vector<QRect> rects;
        for (int i = 0; i < c.kept; ++i) {
            QWidget* w = ViewerList::GetNth(i, owner)->window();
            const QRect r = owner == ViewerList::DesktopOwner() ? w->frameGeometry() : w->geometry();
            EXPECT_TRUE(inside.contains(r)) << i;
            rects.push_back(r);
        }
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                if (c.record.mode == kArrangeCascade)
                    EXPECT_NE(rects[i].topLeft(), rects[j].topLeft()) << i << " " << j;
                else
                    EXPECT_FALSE(overlap(rects[i], rects[j])) << i << " " << j;
            }
        ViewerList::CloseAllFor(nullptr, nullptr);
        FullScreen::End();
        settle();
    }

    // A picture shown again takes the place of its older window: the full-screen window's
    // double click plays the picture its first click already showed.
    DisplayMode::Set(1, { .where = kWhereFullScreen, .mode = kArrangeCascade, .size = 2, .maxWindows = 4 });
    now += 1.0;
    ShowPicObject* other = PlayPicture(files[0], PlayTarget::FromMode(1));
    now += 1.0;
    ASSERT_NE(PlayPicture(files[1], PlayTarget::FromMode(1)), nullptr);
    now += 1.0;
    ShowPicObject* again = PlayPicture(files[1], PlayTarget::FromMode(1));
    ASSERT_NE(again, nullptr);
    settle();
    QObject* owner = again->owner();
    ASSERT_EQ(ViewerList::CountFor(owner), 2);
    EXPECT_EQ(ViewerList::GetNth(0, owner), other);
    EXPECT_EQ(ViewerList::GetNth(1, owner), again);
    ViewerList::CloseAllFor(nullptr, nullptr);
    FullScreen::End();
    settle();
}

TEST_F(PicturePlayer, AStepFromATargetsOwnWindowsShowsTheNextFileAloneInTheirPlace)
{
    const FileItem red = picture("red.bmp", 400, 300, Qt::red);
    const FileItem blue = picture("blue.bmp", 120, 200, Qt::blue);
    const FileItem green = picture("green.bmp", 200, 120, Qt::green);
    // A double click cascades up to four pictures on the full screen.
    DisplayMode::Set(1, { .where = kWhereFullScreen, .mode = kArrangeCascade, .size = 2, .maxWindows = 4 });
    now += 1.0;
    ASSERT_NE(PlayPicture(red, PlayTarget::FromMode(1)), nullptr);
    now += 1.0;
    ShowPicObject* second = PlayPicture(blue, PlayTarget::FromMode(1));
    ASSERT_NE(second, nullptr);
    settle();
    QObject* owner = second->owner();
    ASSERT_EQ(ViewerList::CountFor(owner), 2);

    // A step from another target's windows leaves them be; one from the full screen's own
    // shows the next file there alone, in the middle.
    {
        const TargetStep fromPreview(kWherePreview);
        now += 1.0;
        ASSERT_NE(PlayPicture(green, PlayTarget::ForWhere(kWhereFullScreen)), nullptr);
        settle();
        EXPECT_EQ(ViewerList::CountFor(owner), 3);
    }
    EXPECT_EQ(TargetStep::Current(), 0);
    ShowPicObject* stepped = nullptr;
    {
        const TargetStep fromFullScreen(kWhereFullScreen);
        now += 1.0;
        stepped = PlayPicture(blue, PlayTarget::ForWhere(kWhereFullScreen));
        settle();
    }
    ASSERT_NE(stepped, nullptr);
    ASSERT_EQ(ViewerList::CountFor(owner), 1);
    EXPECT_EQ(ViewerList::GetNth(0, owner), stepped);
    auto* full = static_cast<QWidget*>(owner);
    const QRect window = stepped->window()->geometry();
    EXPECT_EQ(window.size(), QSize(120, 200));
    EXPECT_LE(std::abs(window.center().x() - full->rect().center().x()), 1);
    EXPECT_LE(std::abs(window.center().y() - full->rect().center().y()), 1);
    const QImage shot = saveGrab(full, QStringLiteral("player_step_full_screen"));
    EXPECT_EQ(countColour(shot, Qt::red), 0);
    EXPECT_EQ(countColour(shot, Qt::green), 0);
    ViewerList::CloseAllFor(nullptr, nullptr);
    FullScreen::End();
    settle();

    // In the preview pane a step takes the single click's record (its where 0 names the pane),
    // not the slide show's tiles that also show there.
    ASSERT_EQ(DisplayMode::GetWhere(0), 0);
    ASSERT_EQ(DisplayMode::GetWhere(2), kWherePreview);
    const PlayTarget pane = PlayTarget::ForWhere(kWherePreview);
    EXPECT_EQ(pane.record, *DisplayMode::Get(0));
    now += 1.0;
    ASSERT_NE(PlayPicture(red, pane), nullptr);
    {
        const TargetStep fromPreview(kWherePreview);
        now += 1.0;
        ShowPicObject* next = PlayPicture(green, PlayTarget::ForWhere(kWherePreview));
        settle();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(ViewerList::CountFor(host->preview), 1);
        EXPECT_EQ(ViewerList::GetNth(0, host->preview), next);
        EXPECT_EQ(next->layoutKind(), 0) << "framed as a tile";
    }
}

TEST_F(PicturePlayer, APictureAloneOnTheFullScreenIsInItsMiddleWhateverTheArrangement)
{
    const FileItem wide = picture("wide.bmp", 300, 100, Qt::blue);
    const FileItem large = picture("large.bmp", 3000, 2000, Qt::red);
    for (const int mode : { kArrangeNone, kArrangeCascade, kArrangePack }) {
        for (const FileItem* file : { &wide, &large }) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(file->values().pixelWidth()));
            DisplayMode::Set(1, { .where = kWhereFullScreen, .mode = mode, .size = 2, .maxWindows = 4 });
            now += 1.0;
            ShowPicObject* v = PlayPicture(*file, PlayTarget::FromMode(1));
            settle();
            ASSERT_NE(v, nullptr);
            const QRect full = static_cast<QWidget*>(v->owner())->rect();
            const QRect window = v->window()->geometry();
            EXPECT_TRUE(full.contains(window));
            EXPECT_LE(std::abs(window.center().x() - full.center().x()), 1);
            EXPECT_LE(std::abs(window.center().y() - full.center().y()), 1);
            ViewerList::CloseAllFor(nullptr, nullptr);
            FullScreen::End();
            settle();
        }
    }
}

TEST_F(PicturePlayer, MoviesAndPicturesShareTheMostWindowsAndTheOlderGoesFirst)
{
    InstallQtNotifyWindows();
    playback_testing::useFakeSinks(false);
    static double videoNow = 0.0;
    VideoRegistry::SetClock([] { return videoNow; });
    const FileItem movie(nullptr, playback_testing::testMedia().avi.c_str());
    const FileItem a = picture("a.bmp", 120, 90, Qt::red);
    const FileItem b = picture("b.bmp", 120, 90, Qt::blue);
    const FileItem c = picture("c.bmp", 120, 90, Qt::green);
    DisplayMode::Set(1, { .where = kWherePreview, .mode = kArrangePack, .maxWindows = 2 });
    QObject* owner = host->preview;

    now += 1.0;
    ShowPicObject* first = PlayPicture(a, PlayTarget::FromMode(1));
    ASSERT_NE(first, nullptr);
    now += 1.0;
    videoNow = now;
    VideoPlayWindow* window = PlayMovieFile(movie, PlayTarget::FromMode(1));
    ASSERT_NE(window, nullptr) << LastPlayerFailure();
    // The movie joins the picture: two windows, both kept.
    EXPECT_EQ(ViewerList::CountFor(owner), 1);
    EXPECT_EQ(VideoPlayWindow::WindowsOf(owner).size(), 1u);
    // The user keeps the picture: its time moves a day ahead. The next picture: the movie is
    // now the older of the oldest picture and the oldest movie, and goes.
    ViewerList::Keep(first);
    now += 1.0;
    ShowPicObject* second = PlayPicture(b, PlayTarget::FromMode(1));
    settle();
    ASSERT_EQ(ViewerList::CountFor(owner), 2);
    EXPECT_EQ(ViewerList::GetNth(0, owner), first);
    EXPECT_EQ(ViewerList::GetNth(1, owner), second);
    EXPECT_TRUE(VideoPlayWindow::WindowsOf(owner).empty());
    // Among pictures the first opened goes first.
    now += 1.0;
    ShowPicObject* third = PlayPicture(c, PlayTarget::FromMode(1));
    settle();
    ASSERT_EQ(ViewerList::CountFor(owner), 2);
    EXPECT_EQ(ViewerList::GetNth(0, owner), second);
    EXPECT_EQ(ViewerList::GetNth(1, owner), third);
    // A movie after them: the older picture goes, the movie stays with the newest.
    now += 1.0;
    videoNow = now;
    window = PlayMovieFile(movie, PlayTarget::FromMode(1));
    ASSERT_NE(window, nullptr) << LastPlayerFailure();
    ASSERT_EQ(ViewerList::CountFor(owner), 1);
    EXPECT_EQ(ViewerList::GetNth(0, owner), third);
    ASSERT_EQ(VideoPlayWindow::WindowsOf(owner).size(), 1u);
    EXPECT_EQ(VideoPlayWindow::WindowsOf(owner).front(), window);

    // Without arrangement a movie takes the pictures' place.
    DisplayMode::Set(1, { .where = kWherePreview, .mode = kArrangeNone, .maxWindows = 4 });
    ViewerLayout::SetValue(kWherePreview, kArrangeNone);
    now += 1.0;
    videoNow = now;
    ASSERT_NE(PlayMovieFile(movie, PlayTarget::FromMode(1)), nullptr);
    EXPECT_EQ(ViewerList::CountFor(owner), 0);
    EXPECT_EQ(VideoPlayWindow::WindowsOf(owner).size(), 1u);

    VideoPlayWindow::CloseAllExcept(nullptr, nullptr);
    settle();
    VideoRegistry::SetClock(nullptr);
}

TEST_F(PicturePlayer, APictureThatCannotBeShownIsToldInWordsWhereItWouldBeAndTheProgramGoesOn)
{
    // A picture of 30000 x 30000 pixels (its headers without the pixels), a damaged one, one
    // whose file went from the disk, and a good one.
    catalogue_testing::Bytes headers = { 'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0x30,
        0x75, 0, 0, 0x30, 0x75, 0, 0, 1, 0, 24, 0 };
    headers.resize(54, 0);
    catalogue_testing::writeFile(folder + "/huge.bmp", headers);
    catalogue_testing::writeFile(folder + "/broken.bmp", { 'B', 'M', 1, 2, 3 });
    const FileItem huge = link(folder + "/huge.bmp");
    const FileItem broken = link(folder + "/broken.bmp");
    const FileItem gone = picture("gone.bmp", 50, 50, Qt::red);
    std::filesystem::remove(folder + "/gone.bmp");
    const FileItem good = picture("good.bmp", 160, 120, Qt::blue);

    struct Case {
        const FileItem* file;
        const char* words;
        int where;
    };
    for (const Case& c :
        { Case { &huge, "huge\nThe picture is too large to show: 30000 x 30000 pixels", kWherePreview },
            Case { &broken, "broken\nThe picture could not be read", kWhereFullScreen },
            Case { &gone, "gone\nThe picture's file is missing", kWhereDesktop } }) {
        SCOPED_TRACE(c.words);
        ShowPicObject* v = PlayPicture(*c.file, PlayTarget::FromWhere(c.where));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->picture(), nullptr);
        EXPECT_TRUE(v->message().startsWith(QString::fromUtf8(c.words))) << v->message().toStdString();
        EXPECT_EQ(v->ownerKind(), c.where);
        // The words are drawn, light on the window's black, whole inside the window.
        QWidget* w = v->window();
        const QSize words = BitmapClassWin::MessageSize(v->message(), w->width());
        EXPECT_LE(words.width(), w->width());
        EXPECT_LE(words.height(), w->height());
        const QImage shot = saveGrab(w, QStringLiteral("player_words_%1").arg(c.where));
        EXPECT_GT(countColour(shot, Qt::white), 20);
        EXPECT_GT(countColour(shot, Qt::black), shot.width() * shot.height() / 2);
        // The program goes on: the next picture shows in the same place.
        ShowPicObject* next = PlayPicture(good, PlayTarget::FromWhere(c.where));
        settle();
        ASSERT_NE(next, nullptr);
        ASSERT_NE(next->picture(), nullptr);
        EXPECT_EQ(next->picture()->width(), 160);
        ViewerList::CloseAllFor(nullptr, nullptr);
        FullScreen::End();
        settle();
    }
}

TEST_F(PicturePlayer, RemovingAFileFromTheVolumeClosesItsViewers)
{
    ViewerRemovalWatch watch;
    FileItem first = picture("first.bmp", 80, 60, Qt::red);
    FileItem second = picture("second.bmp", 80, 60, Qt::blue);
    ShowPicObject* a = PlayPicture(first, PlayTarget::FromWhere(kWherePreview));
    ShowPicObject* b = PlayPicture(second, PlayTarget::FromWhere(kWhereDesktop));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const int serialA = a->serial(), serialB = b->serial();
    ASSERT_TRUE(ViewerList::ExistsSerial(serialA));

    // On the user-interface thread: closed before the record goes.
    ASSERT_TRUE(first.removeFromVolume());
    EXPECT_FALSE(ViewerList::ExistsSerial(serialA));
    EXPECT_TRUE(ViewerList::ExistsSerial(serialB));

    // From another thread: closed as soon as the user-interface thread turns.
    std::thread remover([&] { EXPECT_TRUE(second.removeFromVolume()); });
    remover.join();
    settle();
    EXPECT_FALSE(ViewerList::ExistsSerial(serialB));
}

TEST_F(PicturePlayer, ACataloguedPictureAskedForByAClickIsReadOffTheInterfaceThreadAndShownAsItsOwnFile)
{
    ViewerRemovalWatch watch;
    const PlayTarget preview = PlayTarget::FromWhere(kWherePreview);
    QObject* pane = TargetOwner(kWherePreview);
    FileItem red = picture("red.bmp", 90, 60, Qt::red);
    FileItem blue = picture("blue.bmp", 90, 60, Qt::blue);
    FileItem green = picture("green.bmp", 90, 60, Qt::green);
    struct Case {
        const char* name;
        FileItem* asked;
        // What happens before the event loop turns: the file leaves the volume, the volume is about
        // to close, another file is asked for, or nothing.
        enum class Then { kNothing, kRemoved, kClosing, kAnother } then;
        FileItem* shown; // the file whose picture ends up shown, none when nothing is
        QColor colour;
    };
    const Case cases[] = {
        { "read and shown", &red, Case::Then::kNothing, &red, Qt::red },
        { "another asked for before it came", &red, Case::Then::kAnother, &blue, Qt::blue },
        { "the volume closing", &blue, Case::Then::kClosing, nullptr, {} },
        { "the file left the volume while read", &green, Case::Then::kRemoved, nullptr, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerList::CloseAllFor(nullptr, nullptr);
        settle();
        const int asked = c.asked->fileId();
        ASSERT_TRUE(PlayMediaFileSoon(*c.asked, preview));
        // Read on a worker: nothing is shown until the interface thread turns.
        EXPECT_EQ(ViewerList::CountFor(pane), 0);
        EXPECT_TRUE(PictureSoonPending());
        switch (c.then) {
        case Case::Then::kRemoved:
            ASSERT_TRUE(c.asked->removeFromVolume());
            break;
        case Case::Then::kClosing:
            DropPictureReads();
            EXPECT_FALSE(PictureSoonPending());
            break;
        case Case::Then::kAnother:
            ASSERT_TRUE(PlayMediaFileSoon(blue, preview));
            break;
        case Case::Then::kNothing:
            break;
        }
        ASSERT_TRUE(pumpUntil([] { return !PictureSoonPending(); }));
        settle();
        if (c.shown == nullptr) {
            EXPECT_EQ(ViewerList::CountFor(pane), 0) << "file " << asked;
            continue;
        }
        ASSERT_EQ(ViewerList::CountFor(pane), 1);
        ShowPicObject* viewer = ViewerList::GetNth(0, pane);
        ASSERT_NE(viewer->file(), nullptr);
        EXPECT_EQ(viewer->file()->recordId(), c.shown->fileId());
        EXPECT_EQ(middleColour(*viewer), c.colour);
    }
    ViewerList::CloseAllFor(nullptr, nullptr);
}

TEST_F(PicturePlayer, ACataloguedPictureReadAheadByAFirstClickIsShownOnlyForItsOwnFile)
{
    DisplayMode::Set(1, { .where = kWhereDesktop, .mode = kArrangeNone, .size = 1, .maxWindows = 4 });
    const PlayTarget target = PlayTarget::FromMode(1);
    QObject* owner = TargetOwner(kWhereDesktop);
    FileItem red = picture("red.bmp", 90, 60, Qt::red);
    FileItem blue = picture("blue.bmp", 90, 60, Qt::blue);
    // The picture kept inside the volume is read where it is shown, as before.
    FileItem kept;
    {
        QImage image(90, 60, QImage::Format_RGB32);
        image.fill(Qt::green);
        const std::string path = folder + "/kept.bmp";
        ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
        ASSERT_EQ(volume->addFileByPath(kept, path.c_str()), 1);
        ASSERT_FALSE(kept.isLinked());
    }
    struct Case {
        const char* name;
        FileItem* clicked; // read ahead by the first click
        FileItem* opened; // shown by the double click
        QColor colour;
    };
    const Case cases[] = {
        { "the same file", &red, &red, Qt::red },
        { "another file", &red, &blue, Qt::blue },
        { "a file kept in the volume", &kept, &kept, Qt::green },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadPictureAhead(*c.clicked, target);
        ASSERT_TRUE(PlayMediaFile(*c.opened, target));
        settle();
        ASSERT_EQ(ViewerList::CountFor(owner), 1);
        ShowPicObject* viewer = ViewerList::GetNth(0, owner);
        ASSERT_NE(viewer->file(), nullptr);
        EXPECT_EQ(viewer->file()->recordId(), c.opened->fileId());
        EXPECT_EQ(middleColour(*viewer), c.colour);
        ViewerList::CloseAllFor(nullptr, nullptr);
        settle();
    }
}

// Made ready after the start, the first double click's full-screen window is there (hidden), and
// the memory a photo read for the screen is decoded and scaled into is kept for it: a block of
// the screen's size for the scaled copy, and one for the largest picture read for the screen.
TEST_F(PicturePlayer, TheFirstDoubleClicksWindowAndMemoryAreMadeReadyWhileTheProgramIsIdle)
{
    DisplayMode::Set(1, DisplayMode { .where = 2 });
    KeptImageMemory::Release();
    releaseSparePixels();
    PreparePictureOpen();
    ASSERT_NE(FullScreen::Window(), nullptr);
    EXPECT_FALSE(FullScreen::IsShown());
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const std::size_t copy = std::size_t { 4 } * static_cast<std::size_t>(screen.width() * screen.height());
    const std::int64_t largest = dibImageBytes(2LL * screen.width(), 2LL * screen.height(), 24);
    EXPECT_TRUE(pumpUntil([&] {
        return FullScreen::Prepared() && KeptImageMemory::KeptBytes() >= copy && sparePixelBytes() >= largest;
    })) << KeptImageMemory::KeptBytes()
        << " kept for copies, " << sparePixelBytes() << " for pictures";
    // A photo opened on the full screen now is read into memory that was made ready.
    const FileItem file = picture("ready.bmp", screen.width() * 3 / 2, screen.height() * 3 / 2, Qt::green);
    const PlayTarget target = PlayTarget::FromMode(1);
    ShowPicObject* viewer = PlayPicture(file, target);
    ASSERT_NE(viewer, nullptr);
    EXPECT_LT(sparePixelBytes(), largest);
    EXPECT_EQ(middleColour(*viewer), QColor(Qt::green));
}

} // namespace
} // namespace quarn::ui_testing
