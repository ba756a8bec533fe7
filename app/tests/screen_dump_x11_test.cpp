// Taking a screen dump as a user does it on a real X server: "Capture Screen Dump" (and the
// capture icon, which has no window picker here) grab the screen into a JPEG file in the
// screen-dump folder, add it to the volume as a screen dump with its thumbnail, and tell the
// user; the "Screen Dumps" category then lists it with its cell drawn. The capture icon lets the
// user pick a window with a click, or mark out a rectangle with a Shift drag; the picture of that
// window or rectangle is stored in the same way. The right button gives up the picking.
#include "app/tests/journey_support.h"

#include "catalogue/capture_store.h"
#include "catalogue/category_file_lists.h"
#include "catalogue/category_kind.h"
#include "core/store/category_table.h"
#include "core/store/short_list.h"

#include "shell/engine/shell_messages.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <atomic>
#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::vector<FileItem> screenDumps(Volume* volume)
{
    std::vector<FileItem> dumps;
    for (FileItem& item : AllFiles(*volume))
        if (item.values().isScreenDump())
            dumps.push_back(item);
    return dumps;
}

TEST(ScreenDumpJourney, AScreenDumpIsStoredInTheVolumeAndListedWithItsThumbnail)
{
    StartedProgram program;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    auto* prompts = dynamic_cast<ScriptedPrompts*>(&program.app().prompts());
    ASSERT_NE(prompts, nullptr);

    QAction* capture = menuAction(program.frame(), res::kCaptureScreenDump);
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->isEnabled());
    capture->trigger();

    const std::vector<FileItem> dumps = screenDumps(volume);
    ASSERT_EQ(dumps.size(), 1u);
    FileItem dump = dumps.front();
    const std::string path = dump.recordText();
    EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_NE(path.find("/Screendumps/"), std::string::npos) << path; // the screen-dump download folder
    EXPECT_EQ(fs::path(path).extension(), ".jpg");
    EXPECT_GT(dump.values().pixelWidth(), 0);
    EXPECT_GT(dump.values().pixelHeight(), 0);
    ASSERT_FALSE(prompts->messages.empty());
    EXPECT_EQ(prompts->messages.back().rfind("Adding snapshot \"", 0), 0u) << prompts->messages.back();
    EXPECT_NE(prompts->messages.back().find("\"\n\rto Screendumps category in volume."), std::string::npos);

    // The screen-dump category lists it, its cell drawn from the stored thumbnail.
    ASSERT_TRUE(settle(program.app()));
    QTreeWidgetItem* item
        = program.page()->itemForCategory(volume->idArrayAt(CategoryKind::kScreenDumpIndex));
    if (item == nullptr)
        item = program.page()->itemForCategory(volume->idArrayAt(CategoryKind::kScreenDumps));
    ASSERT_NE(item, nullptr);
    clickCategory(program.frame(), item);
    ListedPage expected;
    expected.fileIds = { dump.fileId() };
    expected.cellsDrawn = 1;
    ASSERT_TRUE(PumpUntil([&] { return listedPage(program.frame()) == expected; }))
        << listedPage(program.frame()).fileIds.size() << " listed, " << listedPage(program.frame()).cellsDrawn
        << " cells drawn";
}

// Runs xdotool beside the event loop (the picker answers on the user-interface thread).
void mouse(const std::string& actions)
{
    std::atomic<bool> done { false };
    std::thread run([&] {
        const std::string command = "xdotool " + actions;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    run.join();
}

// The share of a JPEG's pixels near the colour.
double shareNear(const std::string& path, QColor colour)
{
    const QImage image(QString::fromStdString(path));
    if (image.isNull())
        return 0;
    int near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            near += std::abs(p.red() - colour.red()) < 40 && std::abs(p.green() - colour.green()) < 40
                && std::abs(p.blue() - colour.blue()) < 40;
        }
    return static_cast<double>(near) / (image.width() * image.height());
}

TEST(ScreenDumpJourney, TheCaptureIconStoresAPickedWindowOrAMarkedRectangle)
{
    StartedProgram program;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    auto* prompts = dynamic_cast<ScriptedPrompts*>(&program.app().prompts());
    ASSERT_NE(prompts, nullptr);
    // Another program's window, all green, over the main window.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Garden plan"));
    QPalette green = other.palette();
    green.setColor(QPalette::Window, QColor(0, 200, 0));
    other.setPalette(green);
    other.setAutoFillBackground(true);
    other.setGeometry(300, 200, 200, 150);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QCoreApplication::processEvents();

    // The right button ends the picking without a picture and lets the pointer go: the left
    // click that follows belongs to the window under it, not to a picker.
    EXPECT_EQ(program.frame()->OnMessage(Message { kMsgTrayIcon, 0, kTrayLeftButtonUp }), 1);
    mouse("mousemove 380 260 click 3");
    mouse("click 1");
    QTest::qWait(500);
    EXPECT_TRUE(screenDumps(volume).empty());

    // A click on the window: its picture, named by its title.
    // The icon's message, as releasing the button on it sends it: the picker holds the mouse.
    EXPECT_EQ(program.frame()->OnMessage(Message { kMsgTrayIcon, 0, kTrayLeftButtonUp }), 1);
    mouse("mousemove 380 260 click 1");
    ASSERT_TRUE(PumpUntil([&] { return screenDumps(volume).size() == 1; }));
    FileItem window = screenDumps(volume).front();
    EXPECT_EQ(window.name(), "Garden plan");
    EXPECT_EQ(fs::path(window.recordText()).filename().string().rfind("Garden", 0), 0u)
        << window.recordText();
    EXPECT_EQ(window.values().pixelWidth(), 200);
    EXPECT_EQ(window.values().pixelHeight(), 150);
    EXPECT_GT(shareNear(window.recordText(), QColor(0, 200, 0)), 0.9);
    ASSERT_TRUE(PumpUntil([&] { return !prompts->messages.empty(); }));
    EXPECT_EQ(
        prompts->messages.back(), "Adding snapshot \"Garden plan\"\n\rto Screendumps category in volume.");

    // The main window came to the front to tell the user; the other window is brought back.
    other.raise();
    QCoreApplication::processEvents();

    // A Shift drag: the rectangle between the two points, both included, wherever it lies.
    // The icon's message, as releasing the button on it sends it: the picker holds the mouse.
    EXPECT_EQ(program.frame()->OnMessage(Message { kMsgTrayIcon, 0, kTrayLeftButtonUp }), 1);
    mouse("mousemove 350 220 keydown shift mousedown 1 mousemove 400 250 mousemove 429 259 mouseup 1 keyup "
          "shift");
    ASSERT_TRUE(PumpUntil([&] { return screenDumps(volume).size() == 2; }));
    FileItem rectangle;
    for (const FileItem& dump : screenDumps(volume))
        if (dump.fileId() != window.fileId())
            rectangle = dump;
    EXPECT_EQ(rectangle.name(), CMainFrame::kRectangleTitle);
    EXPECT_EQ(rectangle.values().pixelWidth(), 80);
    EXPECT_EQ(rectangle.values().pixelHeight(), 40);
    EXPECT_GT(shareNear(rectangle.recordText(), QColor(0, 200, 0)), 0.9);
}

} // namespace
} // namespace quarn
