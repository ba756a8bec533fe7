// The ticked-category tree and its file list, on a real volume: ticks that carry down a branch,
// the three ways ticked categories combine, the list's selection walk, and the main window's
// own category selection left alone.
#include "catalogue/category_file_lists.h"
#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "shell/controls/category_tree_ctrl.h"
#include "shell/controls/shell_list_ctrl.h"
#include "shell/tests/controls_test_support.h"
#include "shell/tests/leftpane_test_support.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <set>

namespace quarn {
namespace {

using namespace quarn::testing;
namespace fs = std::filesystem;
using Names = std::set<std::string>;

// The application comes before the fixture's widgets.
struct ApplicationFirst {
    ApplicationFirst() { ControlsApplication(); }
};

// Base classes are constructed before data members, so ApplicationFirst has the application
// running before tree_, list_ and mode_ are built. Qt aborts the process when a widget is created
// without one, and a call in SetUp alone would come too late.
class CategoryTreeCtrlTest : private ApplicationFirst, public ::testing::Test {
protected:
    void SetUp() override
    {
        ControlsApplication();
        // The process id keeps test runs going on at the same time out of each other's folder, and
        // the removal below clears what an earlier run with the same id may have left.
        folder_ = fs::temp_directory_path() / ("quarn-tree-ctrl-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        volume_ = std::make_unique<Volume>((folder_ / "tree.vol").string());
        ASSERT_TRUE(volume_->loaded());
        const int user = volume_->idArrayAt(CategoryKind::kUser);
        animals_ = volume_->addCategory("Animals", user);
        cats_ = volume_->addCategory("Cats", animals_);
        dogs_ = volume_->addCategory("Dogs", animals_);
        ASSERT_GE(cats_, 0);
        ASSERT_GE(dogs_, 0);
        // The expected lists below rest on this layout: tom.bmp is only in Cats, rex.bmp only in
        // Dogs, both.bmp in the two of them, and no file is put in Animals directly.
        add("tom.bmp", { cats_ });
        add("rex.bmp", { dogs_ });
        add("both.bmp", { cats_, dogs_ });
        tree_.SetBuddyList(&list_);
        tree_.SetModeBox(&mode_);
        tree_.CreateImageLists();
        tree_.FillTree(volume_.get());
    }
    void TearDown() override
    {
        // The widgets are members and outlive this function, so they are emptied while the volume
        // still exists. The volume then goes before the folder that holds its file.
        tree_.FillTree(nullptr);
        list_.DeleteAllItemsData();
        volume_.reset();
        fs::remove_all(folder_);
    }
    // The new file's categories come from the volume's own selection, so that is set just before
    // the link is added. Clearing it afterwards keeps one file's categories out of the next and
    // leaves the tests an empty selection.
    void add(const std::string& name, std::initializer_list<int> categories)
    {
        writeBmp(folder_ / name, 20, 10, static_cast<uint32_t>(name.size()));
        volume_->clearSelectedCategories();
        for (int id : categories)
            volume_->selectCategory(id);
        FileItem item;
        ASSERT_EQ(volume_->addLinkByPath(item, (folder_ / name).c_str()), 1);
        volume_->clearSelectedCategories();
    }
    // A set makes the comparison independent of row order, but it would also hide a file listed
    // twice.
    Names listed() const
    {
        Names names;
        for (int i = 0; i < list_.count(); ++i)
            names.insert(list_.fileAt(i)->pathFileName());
        return names;
    }
    void useMode(const char* text)
    {
        // On a combo box that is not editable this picks the entry with that text, and changes
        // nothing if there is none.
        mode_.setCurrentText(QString::fromLatin1(text));
        tree_.OnSelectionMode();
    }

    fs::path folder_;
    std::unique_ptr<Volume> volume_;
    int animals_ = -1, cats_ = -1, dogs_ = -1;
    CategoryTreeCtrl tree_;
    ShellListCtrl list_;
    QComboBox mode_;
};

TEST_F(CategoryTreeCtrlTest, TickingABranchTicksEverythingBelowItAndUntickingOneChildKeepsTheOthers)
{
    QTreeWidgetItem* animals = tree_.FindItemByData(animals_);
    ASSERT_NE(animals, nullptr);
    // An id that no category has gives null.
    EXPECT_EQ(tree_.FindItemByData(30000), nullptr);
    tree_.ToggleTick(animals);
    EXPECT_TRUE(CategoryTreeCtrl::IsTicked(animals));
    EXPECT_TRUE(CategoryTreeCtrl::IsTicked(tree_.FindItemByData(cats_)));
    EXPECT_TRUE(CategoryTreeCtrl::IsTicked(tree_.FindItemByData(dogs_)));

    // Unticking goes down the branch, not up: Animals stays ticked although one of its children no
    // longer is.
    tree_.ToggleTick(tree_.FindItemByData(dogs_));
    EXPECT_TRUE(CategoryTreeCtrl::IsTicked(animals));
    EXPECT_TRUE(CategoryTreeCtrl::IsTicked(tree_.FindItemByData(cats_)));
    EXPECT_FALSE(CategoryTreeCtrl::IsTicked(tree_.FindItemByData(dogs_)));

    // The children take the branch's new state and are not flipped one by one. Dogs is already
    // unticked here, so flipping would tick it again.
    tree_.ToggleTick(animals);
    for (int id : { animals_, cats_, dogs_ })
        EXPECT_FALSE(CategoryTreeCtrl::IsTicked(tree_.FindItemByData(id)));
}

TEST_F(CategoryTreeCtrlTest, TheModeComboSaysHowTickedCategoriesCombine)
{
    // The entries in the sorted order of the main window's match-mode box.
    ASSERT_EQ(mode_.count(), 3);
    EXPECT_EQ(mode_.itemText(0), QStringLiteral("Exact Match"));
    EXPECT_EQ(mode_.itemText(1), QStringLiteral("Including All"));
    EXPECT_EQ(mode_.itemText(2), QStringLiteral("Including Any"));
    tree_.ToggleTick(tree_.FindItemByData(cats_));
    tree_.ToggleTick(tree_.FindItemByData(dogs_));

    useMode(CategoryTreeCtrl::kIncludingAny);
    EXPECT_EQ(tree_.selectionMode(), CategoryTreeCtrl::kModeAny);
    EXPECT_EQ(listed(), (Names { "tom.bmp", "rex.bmp", "both.bmp" }));
    useMode(CategoryTreeCtrl::kIncludingAll);
    EXPECT_EQ(listed(), Names { "both.bmp" });
    // Exact Match wants a file's categories to be just Cats and Dogs, which again leaves both.bmp.
    // The two modes only part ways with the single tick below.
    useMode(CategoryTreeCtrl::kExactMatch);
    EXPECT_EQ(listed(), Names { "both.bmp" });

    // One category: exactly its own files in "Exact Match", any file holding it in "Including".
    tree_.ToggleTick(tree_.FindItemByData(dogs_));
    // The mode is still Exact Match and the toggle alone has refreshed the list. both.bmp drops
    // out because it is in Dogs as well.
    EXPECT_EQ(listed(), Names { "tom.bmp" });
    useMode(CategoryTreeCtrl::kIncludingAll);
    EXPECT_EQ(listed(), (Names { "tom.bmp", "both.bmp" }));
}

TEST_F(CategoryTreeCtrlTest, NothingTickedListsWhatAnEmptySelectionGivesAndTheVolumesSelectionStays)
{
    volume_->selection().markCategory(dogs_);
    const int marked = volume_->selection().markedCategories().count();
    useMode(CategoryTreeCtrl::kIncludingAny);
    tree_.RefreshList();
    Names expected;
    IdSet none;
    for (const FileItem& item : FilesOfSelection(*volume_, none, CategoryTreeCtrl::kModeAny))
        expected.insert(item.pathFileName());
    EXPECT_EQ(listed(), expected);
    // Cats is ticked because Dogs is the one marked: a tick that leaked into the volume's
    // selection would change the count or push Dogs out.
    tree_.ToggleTick(tree_.FindItemByData(cats_));
    EXPECT_EQ(volume_->selection().markedCategories().count(), marked);
    EXPECT_TRUE(volume_->selection().markedCategories().contains(dogs_));
}

TEST_F(CategoryTreeCtrlTest, ImageListsAreMadeOnceAndTheSelectionWalkStartsOverAfterItsEnd)
{
    EXPECT_TRUE(tree_.hasImageLists());
    const QSize icons = tree_.iconSize();
    // An odd size serves as a marker: if the second call built the lists again and set the icon
    // size, 40 by 40 would be lost.
    tree_.setIconSize(QSize(40, 40));
    tree_.CreateImageLists();
    EXPECT_EQ(tree_.iconSize(), QSize(40, 40));
    tree_.setIconSize(icons);

    tree_.ToggleTick(tree_.FindItemByData(animals_));
    useMode(CategoryTreeCtrl::kIncludingAny);
    ASSERT_EQ(list_.count(), 3);
    list_.item(0)->setSelected(true);
    // Row 1 stays unselected between the two, so the walk has to skip it: it gives 0, 2, then -1
    // with the pointer nulled, and the next call begins again at 0.
    list_.item(2)->setSelected(true);
    FileItem* file = nullptr;
    EXPECT_EQ(list_.GetNextSelected(&file), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QString::fromStdString(file->name()), list_.item(0)->text());
    EXPECT_EQ(list_.GetNextSelected(&file), 2);
    EXPECT_EQ(list_.GetNextSelected(&file), -1);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(list_.GetNextSelected(), 0);
}

TEST_F(CategoryTreeCtrlTest, ASelectedRowHandsItsFileOn)
{
    tree_.ToggleTick(tree_.FindItemByData(cats_));
    useMode(CategoryTreeCtrl::kIncludingAll);
    std::vector<std::string> shown;
    QObject::connect(
        &list_, &ShellListCtrl::fileSelected, [&](FileItem* file) { shown.push_back(file->pathFileName()); });
    const int row = list_.findName(QStringLiteral("tom"));
    ASSERT_GE(row, 0);
    list_.setCurrentRow(row);
    ASSERT_FALSE(shown.empty());
    // Only the last file handed on is checked, so earlier signals do not matter.
    EXPECT_EQ(shown.back(), "tom.bmp");
    EXPECT_FALSE(list_.item(row)->icon().isNull());
}

} // namespace
} // namespace quarn
