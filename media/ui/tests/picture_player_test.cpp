// Pictures of catalogued files shown on their display targets: a new picture takes the place
// of the old ones as the display mode says, with nothing of them left on the screen; a picture
// that cannot be shown is told in words where it would be and the program goes on; removing a
// file from the volume closes its viewers.
#include "catalogue/file_item.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "media/display_mode.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/picture_player.h"
#include "media/ui/viewer_removal_watch.h"
#include "ui_test_support.h"

#include <QColor>
#include <QImage>

#include <thread>

namespace quarn::ui_testing {
namespace {

using catalogue_testing::freshFolder;
using catalogue_testing::freshVolumePath;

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

    std::string folder;
    std::unique_ptr<Volume> volume;
};

TEST_F(PicturePlayer, ANewPictureTakesTheOldOnesPlaceAsTheDisplayModeSays)
{
    const FileItem tall = picture("tall.bmp", 240, 240, Qt::red);
    const FileItem wide = picture("wide.bmp", 240, 80, Qt::blue);
    const FileItem square = picture("square.bmp", 100, 100, Qt::green);
    struct Case {
        const char* name;
        DisplayMode record;
        bool arranged;
    };
    // The preview pane closes its old pictures after the new one opens (mode 0); the
    // full-screen window and the desktop close them before (they replace theirs), and the
    // desktop packs its windows.
    const Case cases[] = {
        { "preview, no arrangement",
            { .where = kWherePreview, .mode = kArrangeNone, .size = 1, .maxWindows = 4 }, false },
        { "full screen, cascade",
            { .where = kWhereFullScreen, .mode = kArrangeCascade, .size = 2, .maxWindows = 4 }, false },
        { "desktop, packed", { .where = kWhereDesktop, .mode = kArrangeNone, .size = 1, .maxWindows = 4 },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayMode::Set(0, c.record);
        ShowPicObject* first = PlayPicture(tall, PlayTarget::FromMode(0));
        ASSERT_NE(first, nullptr);
        QObject* owner = first->owner();
        const QPoint place = first->window()->pos();
        for (const FileItem* next : { &wide, &square, &wide }) {
            ShowPicObject* v = PlayPicture(*next, PlayTarget::FromMode(0));
            settle();
            ASSERT_EQ(ShowPicObject::CountFor(owner), 1);
            EXPECT_EQ(ShowPicObject::GetNth(0, owner), v);
            // It takes the place of the one it replaces (the first cascade position), unless
            // the target arranges its windows.
            if (!c.arranged) {
                EXPECT_EQ(v->window()->pos(), place);
            }
        }
        if (owner != ShowPicObject::DesktopOwner()) {
            auto* area = static_cast<QWidget*>(owner);
            const QImage shot = saveGrab(area,
                QString::fromLatin1("player_") + QString::fromLatin1(c.name).replace(' ', '_').remove(','));
            EXPECT_EQ(countColour(shot, Qt::red), 0) << "a strip of the first picture stayed";
            EXPECT_GT(countColour(shot, Qt::blue), 0);
        }
        ShowPicObject::CloseAllFor(nullptr, nullptr);
        FullScreen::End();
        settle();
    }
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
        ShowPicObject::CloseAllFor(nullptr, nullptr);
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
    ASSERT_TRUE(ShowPicObject::ExistsSerial(serialA));

    // On the user-interface thread: closed before the record goes.
    ASSERT_TRUE(first.removeFromVolume());
    EXPECT_FALSE(ShowPicObject::ExistsSerial(serialA));
    EXPECT_TRUE(ShowPicObject::ExistsSerial(serialB));

    // From another thread: closed as soon as the user-interface thread turns.
    std::thread remover([&] { EXPECT_TRUE(second.removeFromVolume()); });
    remover.join();
    settle();
    EXPECT_FALSE(ShowPicObject::ExistsSerial(serialB));
}

} // namespace
} // namespace quarn::ui_testing
