// Keyword search in the category pane: a keyword narrows the files the ticked categories list,
// by name (with or without the extension, with wildcards) and, when its boxes are ticked, by a
// file's title and description; clearing the keyword brings the whole list back.
#include "app/tests/browse_journey_support.h"

#include "catalogue/file_item.h"

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Types a keyword into the search box and presses Enter, as the user does.
void search(StartedProgram& program, const char* keyword)
{
    QLineEdit* edit = program.page()->keywordCombo()->lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromLatin1(keyword));
    QTest::keyClick(edit, Qt::Key_Return);
}

TEST(KeywordSearch, AKeywordNarrowsTheListByNameTitleAndDescriptionAndClearingItBringsItBack)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    const fs::path zoo = fs::path(std::getenv("HOME")) / "Pictures" / "zoo";
    const char* const animals[]
        = { "Elephants.bmp", "elephant calf.bmp", "Giraffe.bmp", "Zebra.bmp", "Lion.bmp" };
    for (int i = 0; i < 5; ++i)
        writeBmp(zoo / animals[i], 40 + i, 30, static_cast<uint32_t>(i));
    ASSERT_TRUE(importInto(program, zoo, program.newAddition()));
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ASSERT_TRUE(listShows(program, 5));

    // The giraffe's picture carries a title and a description.
    FileItem giraffe(program.volume(), (zoo / "Giraffe.bmp").c_str());
    ASSERT_EQ(giraffe.resolve(), 1);
    ASSERT_TRUE(giraffe.properties().setAnnotation("Tall ones\x01Standing beside an elephant"));

    using Names = std::set<std::string>;
    search(program, "Elephant");
    ASSERT_TRUE(listShows(program, 2));
    EXPECT_EQ(listedNames(program), (Names { "Elephants.bmp", "elephant calf.bmp" }));

    // The name as the disk has it, and wildcards.
    search(program, "Elephants.bmp");
    ASSERT_TRUE(listShows(program, 1));
    EXPECT_EQ(listedNames(program), Names { "Elephants.bmp" });
    search(program, "*ele*ant*");
    ASSERT_TRUE(listShows(program, 2));

    // With "Description" ticked the giraffe is found by its description.
    search(program, "Elephant");
    ASSERT_TRUE(listShows(program, 2));
    QTest::mouseClick(program.page()->descriptionCheck(), Qt::LeftButton);
    ASSERT_TRUE(listShows(program, 3));
    EXPECT_EQ(listedNames(program), (Names { "Elephants.bmp", "elephant calf.bmp", "Giraffe.bmp" }));

    // By title alone.
    QTest::mouseClick(program.page()->descriptionCheck(), Qt::LeftButton);
    QTest::mouseClick(program.page()->nameCheck(), Qt::LeftButton);
    QTest::mouseClick(program.page()->titleCheck(), Qt::LeftButton);
    search(program, "TALL");
    ASSERT_TRUE(listShows(program, 1));
    EXPECT_EQ(listedNames(program), Names { "Giraffe.bmp" });

    // An empty keyword: every file of the category again.
    search(program, "");
    ASSERT_TRUE(listShows(program, 5));
    EXPECT_EQ(program.page()->progressBar()->format().toStdString(), "Total: 5 files");
}

} // namespace
} // namespace quarn
