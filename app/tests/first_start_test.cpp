// The first start as a new user meets it: the main window comes up on an empty default volume,
// and the menu offers the import of files.
#include "app/tests/journey_support.h"

#include "resources/resource_ids.h"

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(FirstStart, TheMainWindowOpensOnAnEmptyDefaultVolumeAndOffersTheImport)
{
    StartedProgram program;
    ASSERT_NE(program.frame(), nullptr);
    EXPECT_TRUE(program.frame()->isVisible());
    EXPECT_EQ(program.volume()->findFileIndex(), 0);
    QAction* import = menuAction(program.frame(), res::kImportFiles);
    ASSERT_NE(import, nullptr);
    EXPECT_TRUE(import->isEnabled());
}

} // namespace
} // namespace quarn
