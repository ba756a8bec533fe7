// The first window on a large screen: a new user starts the program on a 1600 x 1000 screen.
// The window comes up maximised, its normal rectangle and its columns scaled from the defaults
// made for a 640 x 480 screen; made smaller and larger again, its three columns share the room
// in proportion, so the thumbnails get their share as the preview does.
#include "app/tests/journey_support.h"

#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/preview_view.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <fstream>

namespace quarn {
namespace {

using namespace quarn::testing;

// The offscreen platform shows one screen of 1600 x 1000 pixels to this program.
class LargeScreen : public ::testing::Environment {
public:
    void SetUp() override
    {
        const fs::path config = outputFolder() / "screen-1600x1000.json";
        std::ofstream(config) << R"({ "screens": [ { "name": "large", "x": 0, "y": 0, "width": 1600,)"
                              << R"( "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] })";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
    }
};

const auto* const kLargeScreen = ::testing::AddGlobalTestEnvironment(new LargeScreen);
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

QList<int> columns(CMainFrame* frame)
{
    QCoreApplication::processEvents();
    return frame->splitter()->sizes();
}

TEST(FirstWindow, OnALargeScreenItIsScaledFromTheSmallScreenDefaultsAndItsColumnsShareTheRoom)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    Start start(prompts);
    ASSERT_TRUE(start.init());
    CMainFrame* frame = start.app().mainFrame();
    ASSERT_NE(frame, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1600, 1000));

    // Maximised, as the default placement says; its normal rectangle is 10, 10 to 600, 400
    // of a 640 x 480 screen.
    ASSERT_TRUE(PumpUntil([&] { return frame->isVisible(); }));
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_EQ(frame->normalGeometry(), QRect(QPoint(25, 21), QPoint(1499, 832)));
    frame->grab().save(QString::fromStdString((outputFolder() / "first-window-1-maximised.png").string()));

    // The columns keep the default proportions 200 : 150 : 250.
    QList<int> widths = columns(frame);
    ASSERT_EQ(widths.size(), 3);
    const double total = widths[0] + widths[1] + widths[2];
    EXPECT_NEAR(widths[0] / total, 200.0 / 600, 0.03);
    EXPECT_NEAR(widths[1] / total, 150.0 / 600, 0.03);
    EXPECT_NEAR(widths[2] / total, 250.0 / 600, 0.03);

    // Made smaller, then larger: every column takes its share of the room, the thumbnails'
    // column as much as the preview's.
    frame->showNormal();
    frame->resize(1000, 700);
    const QList<int> small = columns(frame);
    frame->resize(1500, 800);
    const QList<int> large = columns(frame);
    frame->grab().save(QString::fromStdString((outputFolder() / "first-window-2-enlarged.png").string()));
    const int grown = (large[0] + large[1] + large[2]) - (small[0] + small[1] + small[2]);
    ASSERT_GT(grown, 400);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(large[i], small[i]);
        EXPECT_NEAR(static_cast<double>(large[i]) / small[i], 1500.0 / 1000, 0.1);
    }
    EXPECT_GT(large[1] - small[1], grown / 5);
    start.exit();
}

} // namespace
} // namespace quarn
