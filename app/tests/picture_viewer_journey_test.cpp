// Journeys through the picture viewer: a user opens a photo from the file list in the viewer of
// the main window's preview pane, steps to the next photo and back, zooms and closes; and opens
// pictures that cannot be shown (too large, damaged, gone from the disk) and is told so in
// words where the picture would be, while the program goes on. The viewer's window has no frame,
// yet its edges size it: the sizing cursor over an edge, a drag of the corner, and a drag that
// would make it too small refused. With tiled windows and a most of windows chosen in the
// display options, one picture after another leaves the newest open, tiled.
#include "app/tests/journey_support.h"
#include "shell/app/file_access_error_dlg.h"

#include "catalogue/file_item.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/dib_image.h"
#include "media/settings/display_mode.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/frame_sizing_filter.h"
#include "media/ui/full_screen.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "options/display_options.h"
#include "options/ui/gen_opt_sheet.h"
#include "options/ui/options_commands.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>

#include <fstream>
#include <functional>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The photos' colours, told apart in the windows' pixels (JPEG keeps them near).
const QColor kRed(210, 40, 40);
const QColor kBlue(40, 40, 210);

bool isRed(QRgb p)
{
    return qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100;
}
bool isBlue(QRgb p)
{
    return qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100;
}
bool isBlack(QRgb p)
{
    return qRed(p) < 30 && qGreen(p) < 30 && qBlue(p) < 30;
}

// A photo of one colour with a white frame a twentieth of its shorter side wide, as JPEG.
std::string writePhoto(const fs::path& folder, const char* name, int width, int height, QColor colour)
{
    fs::create_directories(folder);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int frame = std::min(width, height) / 20;
    for (int y = frame; y < height - frame; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row + frame, row + width - frame, colour.rgb());
    }
    const std::string path = (folder / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPEG", 90));
    return path;
}

// The bounding box of the pixels that pass the test.
QRect boxOf(const QImage& image, const std::function<bool(QRgb)>& test)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

int countOf(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

class PictureViewerJourney : public ::testing::Test {
protected:
    void TearDown() override
    {
        ViewerList::CloseAllFor(nullptr, nullptr);
        FullScreen::End();
        QCoreApplication::processEvents();
        DisplayMode::RestoreDefaults();
    }

    // Catalogues the files (linked) under "New Addition" and ticks it, as the user looks at it.
    void catalogue(const std::vector<std::string>& paths)
    {
        Volume* volume = program.volume();
        volume->clearSelectedCategories();
        volume->selectCategory(program.newAddition());
        for (const std::string& path : paths) {
            FileItem added;
            ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1) << path;
        }
        volume->clearSelectedCategories();
        program.page()->RebuildTree(true);
        QTreeWidgetItem* item = program.page()->itemForCategory(program.newAddition());
        ASSERT_NE(item, nullptr);
        program.clickLabel(item);
        ThumbnailListCtrl* list = this->list();
        // The search has ended and the list holds the files.
        ASSERT_TRUE(PumpUntil([&] {
            return program.page()->searchState() == 2 && listPageShown(*list, static_cast<int>(paths.size()));
        })) << list->entryCount();
        QCoreApplication::processEvents();
    }

    ThumbnailListCtrl* list() const { return program.frame()->fileView()->volumeList(); }
    QWidget* pane() const { return program.frame()->previewView()->host(); }

    // Clicks the n-th cell of the list, as the user looks at a file in the preview pane, and
    // waits for its viewer.
    void click(int n)
    {
        ShowPicObject* before = viewerOf(pane());
        const int serial = before != nullptr ? before->serial() : 0;
        QAbstractItemView* view = list()->activeView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list()->itemRect(n).center());
        const bool ok = PumpUntil([&] {
            ShowPicObject* now = viewerOf(pane());
            return now != nullptr && now->serial() != serial;
        });
        ASSERT_TRUE(ok);
    }
    // Double-clicks it, as the user opens a file (in the full-screen viewer, as the program
    // starts).
    void open(int n)
    {
        click(n);
        QAbstractItemView* view = list()->activeView();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, list()->itemRect(n).center());
        ASSERT_TRUE(
            PumpUntil([&] { return FullScreen::IsShown() && viewerOf(FullScreen::Window()) != nullptr; }));
    }

    // The one viewer of an owner.
    static ShowPicObject* viewerOf(QObject* owner)
    {
        return ViewerList::CountFor(owner) == 1 ? ViewerList::GetNth(0, owner) : nullptr;
    }

    // Presses and lets go of a key in a viewer's window; the viewer gives way to the next.
    static void key(ShowPicObject* viewer, Qt::Key k)
    {
        ASSERT_NE(viewer, nullptr);
        const int serial = viewer->serial();
        QTest::keyClick(viewer->window(), k);
        ASSERT_TRUE(PumpUntil([&] { return !ViewerList::ExistsSerial(serial); }));
        QCoreApplication::processEvents();
    }

    static QImage grab(QWidget* owner, const char* name)
    {
        QCoreApplication::processEvents();
        const QImage shot = owner->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QString::fromStdString((outputFolder() / name).string()));
        return shot;
    }

    // The owner's picture as the user sees it: the viewer's picture in its destination
    // rectangle, black in the rest of the viewer's window, the owner's own colour around the
    // window; no trace of another photo anywhere.
    static void expectOnlyTheShownPicture(const QImage& shot, ShowPicObject* viewer,
        const std::function<bool(QRgb)>& shown, const std::function<bool(QRgb)>& around, const char* what)
    {
        SCOPED_TRACE(what);
        ASSERT_NE(viewer, nullptr);
        const QRect window = viewer->window()->geometry();
        const Rect16 d = viewer->bitmapWindow()->destRect();
        const QRect picture = QRect(d.left, d.top, d.width(), d.height()).translated(window.topLeft());
        int strays = 0, notBlack = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QPoint at(x, y);
                if (picture.adjusted(-2, -2, 2, 2).contains(at))
                    continue; // the picture and its smoothed edge
                const QRgb p = shot.pixel(x, y);
                if (window.contains(at))
                    notBlack += isBlack(p) ? 0 : 1;
                else
                    strays += around(p) ? 0 : 1;
            }
        }
        EXPECT_EQ(strays, 0) << "pixels around the viewer's window that are not the owner's colour";
        EXPECT_EQ(notBlack, 0) << "pixels of the viewer's window beside its picture that are not black";
        const QRect inner = picture.adjusted(
            picture.width() / 10, picture.height() / 10, -picture.width() / 10, -picture.height() / 10);
        EXPECT_EQ(countOf(shot, inner, shown), inner.width() * inner.height()) << "the picture itself";
    }

    StartedProgram program;
};

TEST_F(PictureViewerJourney, AUserViewsA12MegapixelPhotoStepsToTheNextAndBackZoomsAndCloses)
{
    // The full-screen viewer shows one picture at a time: the next takes the last one's place.
    DisplayMode once = *DisplayMode::Get(1);
    once.maxWindows = 1;
    DisplayMode::Set(1, once);
    const fs::path folder = fs::path(std::getenv("HOME")) / "Photos";
    // A 4:3 photo of 12 megapixels, and a shorter panorama after it.
    const std::string photo = writePhoto(folder, "a-photo.jpg", 4000, 3000, kRed);
    const std::string panorama = writePhoto(folder, "b-panorama.jpg", 4000, 1000, kBlue);
    catalogue({ photo, panorama });

    // A click shows the photo in the preview pane; a click on the panorama shows it there in
    // the photo's place.
    const QRgb paneColour = ColourFromColorRef(program.app().colourSchemes().GetColor(4)).rgb();
    auto isPane = [paneColour](QRgb p) { return p == paneColour; };
    click(0);
    ShowPicObject* preview = viewerOf(pane());
    ASSERT_NE(preview, nullptr);
    expectOnlyTheShownPicture(
        grab(pane(), "viewer-journey-1-preview-photo.png"), preview, isRed, isPane, "preview, photo");
    click(1);
    preview = viewerOf(pane());
    ASSERT_NE(preview, nullptr);
    QImage shot = grab(pane(), "viewer-journey-2-preview-panorama.png");
    expectOnlyTheShownPicture(shot, preview, isBlue, isPane, "preview, panorama");
    EXPECT_EQ(countOf(shot, shot.rect(), isRed), 0);

    // A double-click opens the photo in the full-screen viewer.
    open(0);
    QWidget* full = FullScreen::Window();
    ShowPicObject* v = viewerOf(full);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->picture(), nullptr);
    EXPECT_EQ(v->pictureWidth(), 4000);
    EXPECT_EQ(v->pictureHeight(), 3000);
    expectOnlyTheShownPicture(grab(full, "viewer-journey-3-photo.png"), v, isRed, isBlack, "photo");

    // Right: the next file, in place of the photo; no strip of the taller photo stays.
    key(v, Qt::Key_Right);
    v = viewerOf(full);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->picture(), nullptr);
    EXPECT_EQ(v->pictureHeight(), 1000);
    shot = grab(full, "viewer-journey-4-panorama.png");
    expectOnlyTheShownPicture(shot, v, isBlue, isBlack, "panorama");
    EXPECT_EQ(countOf(shot, shot.rect(), isRed), 0);

    // Left: back to the photo.
    key(v, Qt::Key_Left);
    v = viewerOf(full);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->picture(), nullptr);
    EXPECT_EQ(v->pictureHeight(), 3000);
    shot = grab(full, "viewer-journey-5-photo-again.png");
    expectOnlyTheShownPicture(shot, v, isRed, isBlack, "photo again");
    EXPECT_EQ(countOf(shot, shot.rect(), isBlue), 0);

    // 50% and 10% from the viewer's menu: the picture stays centred where it was, and nothing
    // of its larger self stays around it.
    const QPoint centre = v->window()->geometry().center();
    for (const auto& [command, name] : { std::pair { kCmdZoom10 + 2, "viewer-journey-6-zoom-50.png" },
             std::pair { kCmdZoom10 + 0, "viewer-journey-7-zoom-10.png" } }) {
        SCOPED_TRACE(name);
        v->OnCommand(command);
        shot = grab(full, name);
        expectOnlyTheShownPicture(shot, v, isRed, isBlack, name);
        const QRect red = boxOf(shot, isRed);
        ASSERT_FALSE(red.isEmpty());
        EXPECT_LE(std::abs(red.center().x() - centre.x()), 2);
        EXPECT_LE(std::abs(red.center().y() - centre.y()), 2);
    }

    // Escape closes the viewers and the full-screen display; the main window goes on.
    key(v, Qt::Key_Escape);
    EXPECT_EQ(ViewerList::CountFor(nullptr), 0);
    EXPECT_FALSE(FullScreen::IsShown());
    EXPECT_TRUE(program.frame()->isVisible());
    program.frame()->grab().save(
        QString::fromStdString((outputFolder() / "viewer-journey-8-closed.png").string()));
}

TEST_F(PictureViewerJourney, PicturesThatCannotBeShownAreToldInWordsAndTheProgramGoesOn)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "Odd files";
    fs::create_directories(folder);
    // The headers of a 30000 x 30000 picture without its pixels, a damaged picture, and a
    // picture whose file goes from the disk after it was catalogued; a good photo after them.
    std::vector<char> headers = { 'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0x30, 0x75, 0,
        0, 0x30, 0x75, 0, 0, 1, 0, 24, 0 };
    headers.resize(54, 0);
    std::ofstream((folder / "a-huge.bmp").string(), std::ios::binary).write(headers.data(), 54);
    std::ofstream((folder / "b-broken.jpg").string(), std::ios::binary) << "\xFF\xD8\xFF\xE0 no picture here";
    const std::string gone = writePhoto(folder, "c-gone.jpg", 300, 200, kRed);
    const std::string good = writePhoto(folder, "d-good.jpg", 300, 200, kBlue);
    catalogue({ (folder / "a-huge.bmp").string(), (folder / "b-broken.jpg").string(), gone, good });
    fs::remove(gone);
    // The volume asks where the gone file went ("File Access Error"); the user cancels, and the
    // viewer tells what it could not show.
    QTimer cancelAccess;
    cancelAccess.setInterval(5);
    QObject::connect(&cancelAccess, &QTimer::timeout, [] {
        if (auto* ask = dynamic_cast<FileAccessErrorDlg*>(QApplication::activeModalWidget()))
            QTimer::singleShot(0, ask, &QDialog::reject);
    });
    cancelAccess.start();

    const char* const words[] = { "The picture is too large to show: 30000 x 30000 pixels",
        "The picture could not be read", "The picture's file is missing" };
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(words[n]);
        // In the preview pane, where a click shows it.
        click(n);
        ShowPicObject* preview = viewerOf(pane());
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->picture(), nullptr);
        EXPECT_TRUE(preview->message().contains(QString::fromLatin1(words[n])))
            << preview->message().toStdString();
        grab(pane(),
            n == 0       ? "viewer-words-1-preview-too-large.png"
                : n == 1 ? "viewer-words-2-preview-damaged.png"
                         : "viewer-words-3-preview-missing.png");
        const QString told = preview->message();
        // In the full-screen viewer, where a double-click opens it (the click before it
        // shows the file anew in the preview pane).
        open(n);
        ShowPicObject* v = viewerOf(FullScreen::Window());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->picture(), nullptr);
        EXPECT_EQ(v->message(), told);
        if (n == 0)
            grab(FullScreen::Window(), "viewer-words-4-full-screen-too-large.png");
        key(v, Qt::Key_Escape);
        EXPECT_FALSE(FullScreen::IsShown());
    }
    // The program goes on: the good photo shows.
    open(3);
    ShowPicObject* v = viewerOf(FullScreen::Window());
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->picture(), nullptr);
    EXPECT_EQ(v->picture()->width(), 300);
    EXPECT_TRUE(program.frame()->isVisible());
}

TEST_F(PictureViewerJourney, RemovingAFileFromTheVolumeClosesItsViewers)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "Photos";
    const std::string first = writePhoto(folder, "first.jpg", 300, 200, kRed);
    const std::string second = writePhoto(folder, "second.jpg", 300, 200, kBlue);
    catalogue({ first, second });
    click(0);
    ShowPicObject* shown = viewerOf(pane());
    ASSERT_NE(shown, nullptr);
    const int serial = shown->serial();
    auto remove = [this](const std::string& path) {
        FileItem file(program.volume(), path.c_str());
        ASSERT_EQ(file.resolve(), 1);
        ASSERT_TRUE(file.removeFromVolume());
    };
    // Another file leaves: the picture stays.
    remove(second);
    EXPECT_TRUE(ViewerList::ExistsSerial(serial));
    // Its own file leaves: its viewer closes with it.
    remove(first);
    EXPECT_FALSE(ViewerList::ExistsSerial(serial));
    const QImage shot = grab(pane(), "viewer-removed-file.png");
    EXPECT_EQ(countOf(shot, shot.rect(), isRed), 0);
}

// Whether two windows cover each other (more than the shared edge a packing may leave).
bool overlap(const QRect& a, const QRect& b)
{
    const QRect both = a.intersected(b);
    return both.width() > 2 && both.height() > 2;
}

// The viewer of a catalogued file: the file it shows.
int fileIdOf(const ShowPicObject* viewer)
{
    const auto* file = dynamic_cast<const CatalogueViewerFile*>(viewer->file());
    return file != nullptr ? file->item().fileId() : -1;
}

TEST_F(PictureViewerJourney, WithTiledWindowsAndAMostOfWindowsTheNewestPicturesStayOpen)
{
    InstallOptionsCommands(SpeechOutput::Buffer);
    struct Uninstall {
        ~Uninstall() { ShutdownOptions(); }
    } uninstall;
    const fs::path folder = fs::path(std::getenv("HOME")) / "Photos";
    const QColor colours[] = { kRed, kBlue, QColor(40, 180, 40), QColor(200, 200, 40), QColor(40, 200, 200) };
    std::vector<std::string> photos;
    for (int i = 0; i < 5; ++i)
        photos.push_back(writePhoto(
            folder, ("photo-" + std::to_string(i) + ".jpg").c_str(), 320 + 40 * i, 240, colours[i]));
    catalogue(photos);

    // Tools, Options, Display: a single click shows pictures in the preview pane as a dynamic
    // tile of at most three windows; a double click in windows of their own, mosaic, at most two.
    program.frame()->UpdateCommandStates();
    QAction* display = menuAction(program.frame(), res::kOptionsDisplay);
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->isEnabled());
    bool chosen = false;
    WhenModal<GenOptSheet> sheet([&](GenOptSheet* s) {
        s->tabs()->setCurrentIndex(DisplayOptions::kDisplayTab);
        if (auto* page = dynamic_cast<DisplayOptionsPage*>(s->page(DisplayOptions::kDisplayTab))) {
            const DisplayOptionsPage::Group& single = page->group(0);
            single.where->setCurrentIndex(single.where->findText(QStringLiteral("Preview Window")));
            single.how->setCurrentIndex(single.how->findText(QStringLiteral("Dynamic Tile Place")));
            chosen = single.maxWindows->isEnabled();
            single.maxWindows->setValue(3);
            const DisplayOptionsPage::Group& twice = page->group(1);
            twice.where->setCurrentIndex(twice.where->findText(QStringLiteral("Popup Window")));
            twice.how->setCurrentIndex(twice.how->findText(QStringLiteral("Mosaic Place")));
            twice.maxWindows->setValue(2);
        }
        s->okButton()->click();
    });
    display->trigger();
    ASSERT_TRUE(sheet.done());
    ASSERT_TRUE(chosen) << "the most windows could not be set for a tiled display";
    ASSERT_EQ(DisplayMode::Get(0)->mode, kArrangeGrid);
    ASSERT_EQ(DisplayMode::Get(0)->maxWindows, 3);
    ASSERT_EQ(DisplayMode::Get(1)->where, kWhereDesktop);
    ASSERT_EQ(DisplayMode::Get(1)->mode, kArrangePack);
    ASSERT_EQ(DisplayMode::Get(1)->maxWindows, 2);

    // One click after another on the five photos: the three newest stay, tiled in the pane.
    QAbstractItemView* view = list()->activeView();
    int lastSerial = 0;
    auto newest = [](QObject* owner) {
        ShowPicObject* last = nullptr;
        for (int i = 0; ShowPicObject* v = ViewerList::GetNth(i, owner); ++i)
            if (last == nullptr || v->serial() > last->serial())
                last = v;
        return last;
    };
    std::vector<int> clicked;
    for (int n = 0; n < 5; ++n) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list()->itemRect(n).center());
        ASSERT_TRUE(PumpUntil([&] {
            ShowPicObject* v = newest(pane());
            return v != nullptr && v->serial() > lastSerial;
        })) << n;
        lastSerial = newest(pane())->serial();
        clicked.push_back(list()->GetEntry(n)->file().fileId());
        EXPECT_EQ(ViewerList::CountFor(pane()), std::min(n + 1, 3)) << n;
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(ViewerList::CountFor(pane()), 3);
    std::vector<QRect> cells;
    for (int i = 0; i < 3; ++i) {
        ShowPicObject* v = ViewerList::GetNth(i, pane());
        EXPECT_EQ(fileIdOf(v), clicked[static_cast<size_t>(2 + i)]) << i;
        const QRect cell = v->window()->geometry();
        EXPECT_TRUE(pane()->rect().contains(cell)) << i;
        for (const QRect& other : cells)
            EXPECT_FALSE(overlap(cell, other)) << i;
        cells.push_back(cell);
    }
    grab(pane(), "viewer-journey-tiled-newest-three.png");

    // Three double clicks: the desktop keeps the two newest, side by side.
    QObject* desktop = ViewerList::DesktopOwner();
    std::vector<int> opened;
    for (int n : { 0, 1, 2 }) {
        const int before = [&] {
            ShowPicObject* v = newest(desktop);
            return v != nullptr ? v->serial() : 0;
        }();
        // A double click is a click (shown in the pane) and the second press.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list()->itemRect(n).center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, list()->itemRect(n).center());
        ASSERT_TRUE(PumpUntil([&] {
            ShowPicObject* v = newest(desktop);
            return v != nullptr && v->serial() > before
                && fileIdOf(v) == list()->GetEntry(n)->file().fileId();
        })) << n;
        opened.push_back(list()->GetEntry(n)->file().fileId());
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(ViewerList::CountFor(desktop), 2);
    ShowPicObject* older = ViewerList::GetNth(0, desktop);
    ShowPicObject* newer = ViewerList::GetNth(1, desktop);
    EXPECT_EQ(fileIdOf(older), opened[1]);
    EXPECT_EQ(fileIdOf(newer), opened[2]);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_FALSE(overlap(older->window()->geometry(), newer->window()->geometry()));
    EXPECT_TRUE(screen.contains(older->window()->geometry()));
    EXPECT_TRUE(screen.contains(newer->window()->geometry()));
    // The pane kept its own three meanwhile.
    EXPECT_EQ(ViewerList::CountFor(pane()), 3);
}

// A mouse event at a point of the window, as the window system sends it.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(PictureViewerJourney, AFramelessViewerIsSizedByItsEdgesAndATooSmallSizeIsRefused)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "Photos";
    catalogue({ writePhoto(folder, "a-photo.jpg", 800, 600, kRed) });
    click(0);
    ShowPicObject* v = viewerOf(pane());
    ASSERT_NE(v, nullptr);
    QWidget* w = v->window();
    ASSERT_TRUE(w->windowFlags() & Qt::FramelessWindowHint || !w->isWindow());
    auto* sizing = w->findChild<FrameSizingFilter*>();
    ASSERT_NE(sizing, nullptr);
    const QSize before = w->size();
    ASSERT_GT(before.width(), 100);

    // In the middle: the viewer's own cursor. Over the right edge: the horizontal sizing
    // cursor; over the bottom-right corner the diagonal one.
    sendMouse(w, QEvent::MouseMove, w->rect().center(), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(sizing->sizingCursorShown());
    sendMouse(w, QEvent::MouseMove, QPoint(w->width() - 3, w->height() / 2), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w->cursor().shape(), Qt::SizeHorCursor);
    const QPoint corner(w->width() - 3, w->height() - 3);
    sendMouse(w, QEvent::MouseMove, corner, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(sizing->mode(), kEdgeBottomRight);
    EXPECT_EQ(w->cursor().shape(), Qt::SizeFDiagCursor);

    // Dragging the corner up and left makes the window smaller, in its proportions, and the
    // window stays where its top-left corner was.
    const QPoint topLeft = w->pos();
    sendMouse(w, QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(sizing->dragging());
    const QPoint inward = corner - QPoint(before.width() / 3, before.height() / 3);
    sendMouse(w, QEvent::MouseMove, inward, Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, inward, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(sizing->dragging());
    QCoreApplication::processEvents();
    const QSize smaller = w->size();
    EXPECT_LT(smaller.width(), before.width());
    EXPECT_LT(smaller.height(), before.height());
    EXPECT_NEAR(double(smaller.width()) / smaller.height(), double(before.width()) / before.height(), 0.05);
    EXPECT_EQ(w->pos(), topLeft);
    EXPECT_EQ(ViewerList::CountFor(pane()), 1);
    EXPECT_TRUE(v->zoomStack().empty()) << "a sizing drag is no zoom rectangle";

    // Dragged to 5 pixels from its top-left corner the window would be too small: the drag
    // is refused and says so, and the window keeps its size.
    const QPoint corner2(w->width() - 3, w->height() - 3);
    sendMouse(w, QEvent::MouseMove, corner2, Qt::NoButton, Qt::NoButton);
    sendMouse(w, QEvent::MouseButtonPress, corner2, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(sizing->EdgeDrag(w->mapToGlobal(QPoint(5, 5))));
    sendMouse(w, QEvent::MouseMove, QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->size(), smaller);
    EXPECT_EQ(ViewerList::CountFor(pane()), 1);
    // Back in the middle, the sizing cursor goes.
    sendMouse(w, QEvent::MouseMove, w->rect().center(), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(sizing->sizingCursorShown());
}

} // namespace
} // namespace quarn
