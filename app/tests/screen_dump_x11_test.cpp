// Taking a screen dump as a user does it on a real X server: "Capture Screen Dump" (and the
// capture icon, which has no window picker here) grab the screen into a JPEG file in the
// screen-dump folder, add it to the volume as a screen dump with its thumbnail, and tell the
// user; the "Screen Dumps" category then lists it with its cell drawn.
#include "app/tests/journey_support.h"

#include "catalogue/capture_store.h"
#include "catalogue/category_kind.h"
#include "catalogue/file_query.h"
#include "core/category_table.h"
#include "core/short_list.h"

#include <QGuiApplication>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::vector<FileItem> screenDumps(Volume* volume)
{
    std::vector<FileItem> dumps;
    for (FileQuery query(*volume); query.record(); query.next())
        if (query.item().isScreenDump())
            dumps.push_back(query.item());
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
    EXPECT_GT(dump.record()->width(), 0);
    EXPECT_GT(dump.record()->height(), 0);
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

} // namespace
} // namespace quarn
