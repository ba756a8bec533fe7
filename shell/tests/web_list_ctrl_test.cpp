#include "shell/fileview/web_list_ctrl.h"
#include "shell/tests/shell_test_support.h"

#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// A shown web list with columns of the given widths and one row of texts.
std::unique_ptr<WebListCtrl> makeList(const std::vector<int>& widths, const std::vector<std::string>& row)
{
    TestApplication();
    auto list = std::make_unique<WebListCtrl>();
    for (size_t c = 0; c < widths.size(); ++c)
        list->InsertColumn(static_cast<int>(c), c == 0 ? "File" : "", widths[c]);
    if (!row.empty()) {
        list->InsertItem(0, row[0]);
        for (size_t c = 1; c < row.size(); ++c)
            list->SetItemText(0, static_cast<int>(c), row[c]);
    }
    list->resize(800, 300);
    list->show();
    return list;
}

TEST(WebListCtrlTest, WidthsTheListNeverSetCountAsUnchangedByTheUser)
{
    auto list = makeList({ 70, 60, 60, 60, 300 }, { "a.bmp", "1", "-", "BMP", "http://h/a.bmp" });
    EXPECT_EQ(list->ColumnCount(), 5);
    EXPECT_TRUE(list->rememberedWidths().empty());
    EXPECT_FALSE(list->WidthsChangedByUser());
}

TEST(WebListCtrlTest, EnsureMinWidthsWidensOnlyNarrowerColumnsAndRemembersThem)
{
    auto list = makeList({ 70, 60, 60, 60, 300 }, {});
    list->EnsureMinWidths(100, 50, 50, 40, 150);
    EXPECT_EQ(list->columnWidth(0), 100);
    for (const auto& [column, width] : { std::pair { 1, 60 }, { 2, 60 }, { 3, 60 }, { 4, 300 } })
        EXPECT_EQ(list->columnWidth(column), width) << column;
    ASSERT_EQ(list->rememberedWidths().size(), 1u);
    EXPECT_EQ(list->rememberedWidths()[0], 100);
    EXPECT_FALSE(list->WidthsChangedByUser());
    // A minimum of 0 leaves its column alone, however narrow.
    list->setColumnWidth(1, 12);
    list->EnsureMinWidths(0, 0, 0, 0, 0);
    EXPECT_EQ(list->columnWidth(1), 12);
}

TEST(WebListCtrlTest, FitColumnsFitsEveryColumnAtLeastTenWideAndNoticesTheUsersChange)
{
    // An empty column with an empty header: both auto-sizings give less than 10.
    auto list = makeList({ 70, 60 }, { "a-rather-long-file-name-for-this-column.jpeg", "" });
    list->FitColumns();
    ASSERT_EQ(list->rememberedWidths().size(), 2u);
    EXPECT_GT(list->columnWidth(0), 70);
    EXPECT_EQ(list->rememberedWidths()[0], list->columnWidth(0));
    EXPECT_GE(list->columnWidth(1), WebListCtrl::kMinFitWidth);
    EXPECT_FALSE(list->WidthsChangedByUser());
    // The user drags a column wider: the list tells, and a later fit takes the width back.
    list->setColumnWidth(1, list->columnWidth(1) + 40);
    EXPECT_TRUE(list->WidthsChangedByUser());
    list->FitColumns();
    EXPECT_FALSE(list->WidthsChangedByUser());
}

} // namespace
} // namespace quarn
