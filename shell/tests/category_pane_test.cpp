// The category page of the left pane and the category check tree: the tree as the volume's
// categories give it (order, pictures, expansion), checking by check box and by label, the query
// filling the file list with its progress, the keyword search and its history, creating,
// renaming and deleting categories, files and catalogued files dropped on a category, the
// clipboard, and the layout of a narrow pane.
#include "catalogue/store_access/volume_store_access.h"
#include "core/store/volume_store_flags.h"
#include "shell/tests/leftpane_test_support.h"

#include "catalogue/catman.h"
#include "catalogue/file_item.h"
#include "core/store/category_table.h"
#include "platform/registry.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QUrl>

#include <set>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class CategoryPane : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }

    LeftCat& page() { return *program.page(); }
    Volume& volume() { return *program.volume(); }
    CheckTreeWidget& tree() { return *page().tree(); }
    QTreeWidgetItem* item(int id) { return page().itemForCategory(id); }

    // The category table with the volume lock held while the handle lives, so that a test reads
    // it as the program does: in one statement as categories()->get(id).
    HeldCategories categories() { return heldCategoriesOf(volume()); }

    // Catalogues `count` new pictures (linked) under the given categories.
    std::vector<std::string> addPictures(
        const std::string& name, int count, std::initializer_list<int> categories)
    {
        const fs::path folder = fs::path(std::getenv("HOME")) / name;
        std::vector<std::string> paths = writePictures(folder, count, 8, 8);
        volume().clearSelectedCategories();
        for (int id : categories)
            volume().selectCategory(id);
        for (const std::string& p : paths) {
            FileItem added;
            EXPECT_EQ(volume().addLinkByPath(added, p.c_str()), 1);
        }
        volume().clearSelectedCategories();
        return paths;
    }

    void clickCheck(QTreeWidgetItem* at)
    {
        tree().scrollToItem(at);
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, tree().checkRect(at).center());
    }

    std::vector<std::string> childNames(QTreeWidgetItem* parent)
    {
        std::vector<std::string> names;
        for (int i = 0; i < parent->childCount(); ++i)
            names.push_back(parent->child(i)->text(0).toStdString());
        return names;
    }

    bool listFilled(int count)
    {
        ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
        return PumpUntil([&] { return page().searchState() == 2 && list->entryCount() == count; });
    }

    StartedProgram program;
    ScriptedPanePrompts prompts;
};

TEST_F(CategoryPane, TheTreeShowsTheCategoriesInTheirOrderWithTheirExpansion)
{
    QTreeWidgetItem* root = page().rootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "My Categories");
    EXPECT_EQ(childNames(root),
        (std::vector<std::string> {
            "Directories", "Downloads", "Web Favorites", "Uncategorized", "Index", "Subject", "Welcome" }));
    // Without a category flagged expanded: the root, the index parent and the user category.
    QTreeWidgetItem* subject = item(program.subject());
    QTreeWidgetItem* welcome = item(volume().idArrayAt(CategoryKind::kWelcome));
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(subject->isExpanded());
    EXPECT_FALSE(welcome->isExpanded());
    EXPECT_EQ(page().progressBar()->format(), "(no selection)");

    // The user opens "Welcome": its record remembers it, and from then on only the root and the
    // flagged categories open.
    tree().expandItem(welcome);
    const int welcomeId = volume().idArrayAt(CategoryKind::kWelcome);
    EXPECT_NE(categories()->get(welcomeId)->flags & CategoryRecord::kExpandedFlag, 0u);
    page().RebuildTree(true);
    EXPECT_TRUE(page().rootItem()->isExpanded());
    EXPECT_TRUE(item(welcomeId)->isExpanded());
    EXPECT_FALSE(item(program.subject())->isExpanded());
    tree().collapseItem(item(welcomeId));
    EXPECT_EQ(categories()->get(welcomeId)->flags & CategoryRecord::kExpandedFlag, 0u);

    // Each item shows a picture.
    for (QTreeWidgetItem* at = tree().NextItem(nullptr); at != nullptr; at = tree().NextItem(at))
        EXPECT_FALSE(at->icon(0).isNull()) << at->text(0).toStdString();
}

TEST_F(CategoryPane, ACheckBoxTakesTheSubtreeAlongExceptBelowTheDirectories)
{
    const int holiday = volume().addCategory("Holiday", program.subject());
    const int beach = volume().addCategory("Beach", holiday);
    auto* manager = dynamic_cast<CATMAN*>(volume().categoryManager());
    ASSERT_NE(manager, nullptr);
    const int photos = manager->folders().addDirectory("/photos/2001/");
    ASSERT_GE(photos, 0);
    page().RebuildTree(true);
    QTreeWidgetItem* photosItem = item(photos);
    ASSERT_NE(photosItem, nullptr);
    QTreeWidgetItem* parentFolder = photosItem->parent();
    ASSERT_NE(parentFolder, nullptr);
    page().edit().OpenAll();
    tree().expandItem(parentFolder->parent());
    tree().expandItem(parentFolder);

    clickCheck(item(holiday));
    EXPECT_TRUE(CheckTreeWidget::isChecked(item(holiday)));
    EXPECT_TRUE(CheckTreeWidget::isChecked(item(beach)));
    EXPECT_TRUE(item(beach)->font(0).bold());
    EXPECT_EQ(page().nodes().markedIds(), (std::vector<int32_t> { holiday, beach }));
    clickCheck(item(holiday));
    EXPECT_FALSE(CheckTreeWidget::isChecked(item(beach)));
    EXPECT_FALSE(item(beach)->font(0).bold());

    clickCheck(parentFolder);
    EXPECT_TRUE(CheckTreeWidget::isChecked(parentFolder));
    EXPECT_FALSE(CheckTreeWidget::isChecked(photosItem));

    // A click on a label checks that category alone.
    program.clickLabel(item(beach));
    EXPECT_EQ(page().nodes().markedIds(), std::vector<int32_t> { beach });
}

TEST_F(CategoryPane, CheckingCategoriesFillsTheFileListFromTheQueryWithItsProgress)
{
    const int red = volume().addCategory("Red", program.subject());
    const int blue = volume().addCategory("Blue", program.subject());
    addPictures("red", 12, { red });
    addPictures("blue", 3, { blue });
    page().RebuildTree(true);

    QSignalSpy progress(page().progressBar(), &QProgressBar::valueChanged);
    clickCheck(item(red));
    ASSERT_TRUE(listFilled(12));
    EXPECT_EQ(page().progressBar()->format(), "Total: 12 files");
    EXPECT_EQ(page().progressBar()->maximum(), volume().fileCount());
    bool advanced = false;
    for (const QList<QVariant>& values : progress)
        advanced = advanced || values.at(0).toInt() > 0;
    EXPECT_TRUE(advanced);
    EXPECT_EQ(program.frame()->fileView()->paging().labelText(), "Page 1 of 1");

    clickCheck(item(blue));
    ASSERT_TRUE(listFilled(15));
    EXPECT_EQ(page().progressBar()->format(), "Total: 15 files");

    page().edit().ClearAll();
    program.clickLabel(item(blue));
    ASSERT_TRUE(listFilled(3));
    EXPECT_EQ(page().progressBar()->format(), "Total: 3 files");
}

TEST_F(CategoryPane, ALargeCategoryShowsItsFirstPageAndThenExactlyItsFilesWithTheirCount)
{
    // More files than a page and than the query's first batch, beside files of another category.
    const int red = volume().addCategory("Red", program.subject());
    const int blue = volume().addCategory("Blue", program.subject());
    const std::vector<std::string> redPaths = addPictures("red", 260, { red });
    addPictures("blue", 40, { blue });
    page().RebuildTree(true);
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();

    clickCheck(item(red));
    ASSERT_TRUE(listFilled(260));
    EXPECT_EQ(page().progressBar()->format(), "Total: 260 files");
    EXPECT_EQ(program.frame()->fileView()->paging().labelText(), "Page 1 of 3");
    EXPECT_EQ(list->CurrentPage(), 1);
    EXPECT_EQ(list->pageItemCount(), list->pageSize());
    std::multiset<std::string> shown;
    for (int i = 0; i < list->entryCount(); ++i)
        shown.insert(list->entryAt(i)->file().recordText());
    EXPECT_EQ(shown, std::multiset<std::string>(redPaths.begin(), redPaths.end()));

    // Ticking the other one as well: the list starts over and ends with both, once each.
    clickCheck(item(blue));
    ASSERT_TRUE(listFilled(300));
    EXPECT_EQ(page().progressBar()->format(), "Total: 300 files");
    EXPECT_EQ(program.frame()->fileView()->paging().labelText(), "Page 1 of 3");
    std::set<std::string> both;
    for (int i = 0; i < list->entryCount(); ++i)
        both.insert(list->entryAt(i)->file().recordText());
    EXPECT_EQ(both.size(), 300u);
}

TEST_F(CategoryPane, TheKeywordSearchKeepsSevenEntriesAndFindsByName)
{
    addPictures("words", 20, {});
    page().RebuildTree(true);
    QComboBox* combo = page().keywordCombo();
    EXPECT_TRUE(page().nameCheck()->isChecked());
    EXPECT_FALSE(page().titleCheck()->isChecked());
    EXPECT_FALSE(page().descriptionCheck()->isChecked());

    combo->lineEdit()->setText(QStringLiteral("picture1"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(page().currentRequest().pattern, "picture1");
    EXPECT_EQ(page().currentRequest().fields, 1);
    ASSERT_TRUE(listFilled(11)); // picture1 and picture10 .. picture19
    EXPECT_EQ(page().progressBar()->format(), "Total: 11 files");

    for (int i = 2; i <= 9; ++i) {
        combo->lineEdit()->setText(QStringLiteral("word%1").arg(i));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    }
    ASSERT_EQ(combo->count(), 7);
    EXPECT_EQ(combo->itemText(0), "word9");
    EXPECT_EQ(combo->itemText(6), "word3");
    // Choosing an entry from the list searches for it and adds nothing.
    combo->setCurrentIndex(3);
    emit combo->activated(3);
    EXPECT_EQ(combo->count(), 7);
    EXPECT_EQ(page().currentRequest().pattern, "word6");
    // The fields follow the check boxes.
    page().titleCheck()->click();
    EXPECT_EQ(page().currentRequest().fields, 3);
}

TEST_F(CategoryPane, ARebuildThatMustStartAfreshKeepsTheTicksTheCaretTheOpenBranchesAndTheTotal)
{
    // The user opened "Welcome" (so a fresh tree opens only the root and "Welcome"), keeps
    // "Index" open and looks at "New Addition".
    const int welcome = volume().idArrayAt(CategoryKind::kWelcome);
    const int index = volume().idArrayAt(CategoryKind::kIndex);
    tree().expandItem(item(welcome));
    program.clickLabel(item(program.newAddition()));
    ASSERT_TRUE(listFilled(0));
    ASSERT_EQ(page().progressBar()->format(), "Total: 0 files");

    // More new categories than the category log keeps: the idle refresh has to start afresh.
    for (int i = 0; i < 60; ++i)
        volume().addCategory(("Album " + std::to_string(i)).c_str(), program.subject());
    const int rebuilds = page().fullRebuilds();
    page().RebuildTree(false);
    ASSERT_EQ(page().fullRebuilds(), rebuilds + 1);
    ASSERT_NE(item(categories()->find("Album 59", program.subject())), nullptr);

    QTreeWidgetItem* shown = item(program.newAddition());
    EXPECT_TRUE(CheckTreeWidget::isChecked(shown));
    EXPECT_EQ(page().nodes().markedIds(), std::vector<int32_t> { program.newAddition() });
    EXPECT_EQ(tree().currentItem(), shown);
    EXPECT_TRUE(item(index)->isExpanded());
    EXPECT_TRUE(item(welcome)->isExpanded());
    EXPECT_EQ(page().progressBar()->format(), "Total: 0 files");

    // Asked for in full, the tree opens as the volume says but keeps the ticks.
    page().RebuildTree(true);
    EXPECT_FALSE(item(index)->isExpanded());
    EXPECT_TRUE(CheckTreeWidget::isChecked(item(program.newAddition())));
}

TEST_F(CategoryPane, WhatTheProfileKeptIsTickedInTheVolumesNextTreeLeavingOutWhatIsNoCategoryId)
{
    const int holiday = volume().addCategory("Holiday", program.subject());
    page().RebuildTree(true);
    program.clickLabel(item(holiday));
    ASSERT_TRUE(listFilled(0));
    Profile& profile = program.app().profile();
    const std::string path = volume().path();
    EXPECT_EQ(profile.GetProfileString(LeftCat::kCheckedSection, path), std::to_string(holiday));
    EXPECT_EQ(profile.GetProfileInt(LeftCat::kCaretSection, path, -1), holiday);

    // The kept text damaged by hand: what reads as a category id comes back, the rest is left out.
    const std::string kept
        = "junk," + std::to_string(program.newAddition()) + ",70000,-3,," + std::to_string(holiday) + "x";
    ASSERT_TRUE(profile.WriteProfileString(LeftCat::kCheckedSection, path, kept));
    page().VolumeClosing();
    page().RebuildTree(true);
    EXPECT_EQ(page().nodes().markedIds(), std::vector<int32_t> { program.newAddition() });
    EXPECT_TRUE(CheckTreeWidget::isChecked(item(program.newAddition())));
    EXPECT_EQ(tree().currentItem(), item(holiday));
    // The list shows the ticked category again, and the profile keeps what the tree now shows.
    EXPECT_TRUE(listFilled(0));
    EXPECT_EQ(page().currentRequest().markedIds, std::vector<int32_t> { program.newAddition() });
    EXPECT_EQ(
        profile.GetProfileString(LeftCat::kCheckedSection, path), std::to_string(program.newAddition()));
}

TEST_F(CategoryPane, NewCategoriesGoOnlyUnderTheUserBranchWithTheFirstFreeName)
{
    QTreeWidgetItem* subject = item(program.subject());
    page().setContextItem(subject);
    EXPECT_TRUE(page().edit().CanAddUnderContextItem());
    EXPECT_FALSE(page().edit().CanEditContextItem());
    page().edit().NewCategory();
    page().setContextItem(subject);
    page().edit().NewCategory();
    page().setContextItem(subject);
    page().edit().NewCategory();
    EXPECT_GE(categories()->find("New Category", program.subject()), 0);
    EXPECT_GE(categories()->find("New Category (2)", program.subject()), 0);
    const int third = categories()->find("New Category (3)", program.subject());
    ASSERT_GE(third, 0);
    QTreeWidgetItem* made = item(third);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent(), subject);
    EXPECT_EQ(subject->child(subject->childCount() - 1), made); // at the end of the branch
    EXPECT_TRUE(subject->isExpanded());
    EXPECT_FALSE(CheckTreeWidget::isChecked(made));
    EXPECT_TRUE(page().edit().isUserCategory(made));
    EXPECT_EQ(volume().flags().takeTreeChanged(), 0);
    EXPECT_TRUE(prompts.messages.empty());

    // A later rebuild of the changes shows each category once.
    page().RebuildTree(false);
    int seen = 0;
    for (QTreeWidgetItem* at = tree().NextItem(nullptr); at != nullptr; at = tree().NextItem(at))
        seen += at->text(0) == "New Category (3)";
    EXPECT_EQ(seen, 1);

    // Elsewhere it is refused.
    page().setContextItem(item(volume().idArrayAt(CategoryKind::kIndex)));
    EXPECT_FALSE(page().edit().CanAddUnderContextItem());
    page().edit().NewCategory();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Can only add categories under the `Subject` branch");
    EXPECT_EQ(prompts.messages[0].icon, PanePrompts::Icon::Exclamation);
}

TEST_F(CategoryPane, OnlyUserCategoriesAreRenamed)
{
    const int holiday = volume().addCategory("Holiday", program.subject());
    page().RebuildTree(true);
    QTreeWidgetItem* at = item(holiday);
    at->setText(0, QStringLiteral("Summer holiday")); // what the label editor hands back
    EXPECT_STREQ(categories()->get(holiday)->name, "Summer holiday");
    EXPECT_STREQ(page().nodeOf(at)->name(), "Summer holiday");
    EXPECT_TRUE(categories()->isDirty(holiday) == false); // flushed at once

    at->setText(0, QString()); // no text: nothing changes
    EXPECT_EQ(at->text(0), "Summer holiday");
    const std::string longName(70, 'x');
    at->setText(0, QString::fromStdString(longName));
    EXPECT_EQ(std::string(categories()->get(holiday)->name), std::string(50, 'x'));
    EXPECT_EQ(at->text(0).toStdString(), std::string(50, 'x'));

    QTreeWidgetItem* subject = item(program.subject());
    subject->setText(0, QStringLiteral("Topics"));
    EXPECT_EQ(subject->text(0), "Subject");
    EXPECT_STREQ(categories()->get(program.subject())->name, "Subject");
}

// A sibling's name in another letter case is the same name to every lookup: the rename is
// refused with a message and the old name stays, in the label and in the volume; a new category
// takes the first name no sibling has in any case.
TEST_F(CategoryPane, ARenameToASiblingsNameInAnotherCaseIsRefusedAndTheOldNameStays)
{
    const int cats = volume().addCategory("Cats", program.subject());
    const int pets = volume().addCategory("Pets", program.subject());
    const int kittens = volume().addCategory("Kittens", pets);
    ASSERT_GE(
        volume().addCategory("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x89", program.subject()), 0);
    page().RebuildTree(true);
    const struct {
        int id;
        const char* typed;
        const char* kept;
    } cases[] = {
        { pets, "cats", "Pets" },
        { pets, "CATS", "Pets" },
        { kittens, "cats", "cats" }, // another branch
        { cats, "CATS", "CATS" }, // its own name
        // Letters beyond ASCII keep their case in lookups: only the ASCII letters fold.
        { pets, "CAF\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x89", "Pets" },
        { pets, "Caf\xc3\x89 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x89",
            "Caf\xc3\x89 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x89" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts.messages.clear();
        QTreeWidgetItem* at = item(c.id);
        at->setText(0, QString::fromUtf8(c.typed)); // what the label editor hands back
        EXPECT_STREQ(categories()->get(c.id)->name, c.kept);
        EXPECT_EQ(item(c.id)->text(0).toStdString(), c.kept);
        EXPECT_STREQ(page().nodeOf(item(c.id))->name(), c.kept);
        if (std::string(c.typed) != c.kept) {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text,
                "A category named \"" + std::string(c.typed)
                    + "\" is already in this branch. Names that differ only in letter case name the same "
                      "category.");
            EXPECT_EQ(prompts.messages[0].icon, PanePrompts::Icon::Exclamation);
        } else {
            EXPECT_TRUE(prompts.messages.empty());
        }
    }

    // A new category beside "new category" is not given that name in another case.
    ASSERT_GE(volume().addCategory("new category", program.subject()), 0);
    page().RebuildTree(true);
    page().setContextItem(item(program.subject()));
    page().edit().NewCategory();
    EXPECT_GE(categories()->findExact("New Category (2)", program.subject()), 0);
    EXPECT_EQ(categories()->findExact("New Category", program.subject()), -1);
}

// The record keeps 50 bytes: a longer name typed with accents, CJK or emoji is cut before the
// character that would not fit whole, in the label and in the volume alike.
TEST_F(CategoryPane, ALongRenameIsCutBeforeTheCharacterThatWouldNotFitWhole)
{
    const int holiday = volume().addCategory("Holiday", program.subject());
    page().RebuildTree(true);
    auto repeat = [](const std::string& unit, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    const struct {
        std::string typed;
        std::string kept;
    } cases[] = {
        { repeat("\xe6\x97\xa5", 17), repeat("\xe6\x97\xa5", 16) }, // 51 bytes of CJK: 48 kept
        { repeat("\xc3\xa9", 26), repeat("\xc3\xa9", 25) }, // 52 bytes of accents: 50 kept
        { "ab" + repeat("\xf0\x9f\x98\x80", 13), "ab" + repeat("\xf0\x9f\x98\x80", 12) }, // emoji
        { repeat("x", 49) + "\xc3\xa9", repeat("x", 49) }, // the 50th byte starts a character
        { repeat("x", 48) + "\xc3\xa9", repeat("x", 48) + "\xc3\xa9" }, // exactly 50 bytes
    };
    for (const auto& c : cases) {
        QTreeWidgetItem* at = item(holiday);
        at->setText(0, QString::fromStdString(c.typed)); // what the label editor hands back
        EXPECT_EQ(std::string(categories()->get(holiday)->name), c.kept) << c.typed;
        EXPECT_EQ(at->text(0).toStdString(), c.kept) << c.typed;
        EXPECT_EQ(std::string(page().nodeOf(at)->name()), c.kept) << c.typed;
    }
}

TEST_F(CategoryPane, DeletingRefusesFixedCategoriesAndTakesAUserSubtreeAfterOneQuestion)
{
    const int holiday = volume().addCategory("Holiday", program.subject());
    const int beach = volume().addCategory("Beach", holiday);
    const int dunes = volume().addCategory("Dunes", beach);
    const int lone = volume().addCategory("Lone", program.subject());
    page().RebuildTree(true);

    tree().setCurrentItem(nullptr);
    page().edit().DeleteCategory();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "Error");
    EXPECT_EQ(prompts.messages[0].text, "No category selected");

    tree().setCurrentItem(item(program.subject()));
    page().setContextItem(item(program.subject()));
    EXPECT_FALSE(page().edit().CanEditContextItem()); // the menu's Delete is off
    QMenu* menu = page().edit().buildContextMenu();
    for (QAction* action : menu->actions())
        if (action->data().toInt() == LeftCat::kCmdDelete) {
            EXPECT_FALSE(action->isEnabled());
        }
    delete menu;
    page().edit().DeleteCategory();
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, "Cannot delete fixed category.");
    EXPECT_TRUE(prompts.questions.empty());

    // No: nothing goes.
    tree().setCurrentItem(item(lone));
    prompts.answers = { false };
    page().edit().DeleteCategory();
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].title, "Confirm Category Deletion");
    EXPECT_EQ(prompts.questions[0].text, "Are you sure you want to remove the category \"Lone\"?");
    EXPECT_NE(categories()->get(lone), nullptr);

    // Yes on a category with children: the whole subtree goes after that one question.
    tree().setCurrentItem(item(holiday));
    prompts.answers = { true };
    page().edit().DeleteCategory();
    ASSERT_EQ(prompts.questions.size(), 2u);
    EXPECT_EQ(prompts.questions[1].text,
        "Are you sure you want to remove this category and all of its child categories?");
    for (int id : { holiday, beach, dunes }) {
        EXPECT_EQ(categories()->get(id), nullptr) << id;
        EXPECT_EQ(item(id), nullptr) << id;
        EXPECT_EQ(page().nodes().findById(id), nullptr) << id;
    }
    EXPECT_NE(item(lone), nullptr);
}

TEST_F(CategoryPane, FilesDroppedOnACategoryAreCataloguedIntoIt)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "dropped";
    const std::vector<std::string> paths = writePictures(folder, 5, 8, 8);
    QTreeWidgetItem* target = item(program.newAddition());
    tree().scrollToItem(target);
    const QPoint at = tree().visualItemRect(target).center();

    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& p : { paths[0], paths[1] })
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(folder.string() + "/sub")));
    writePictures(folder / "sub", 2, 8, 8);
    mime.setUrls(urls);
    EXPECT_EQ(page().drops().OnDragOver(&mime, at, false), Qt::MoveAction);
    EXPECT_EQ(page().drops().OnDragOver(&mime, at, true), Qt::CopyAction);
    EXPECT_TRUE(page().drops().OnDrop(&mime, Qt::CopyAction));
    page().drops().ClearDropTarget();

    EXPECT_EQ(volume().findFileIndex(), 4);
    for (const std::string& p : { paths[0], paths[1], (folder / "sub" / "picture1.bmp").string() }) {
        FileItem file(&volume(), p.c_str());
        ASSERT_EQ(file.resolve(), 1) << p;
        ShortList list;
        file.categories(list);
        EXPECT_GE(list.find(static_cast<uint16_t>(program.newAddition())), 0) << p;
    }
    EXPECT_TRUE(prompts.messages.empty());

    // Off the items there is nothing to drop on.
    EXPECT_EQ(page().drops().OnDragOver(&mime, QPoint(5, tree().viewport()->height() - 2), false),
        Qt::IgnoreAction);
    EXPECT_FALSE(page().drops().OnDrop(&mime, Qt::CopyAction));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "ERROR IN DROP");
}

TEST_F(CategoryPane, CatalogedFilesDroppedOnACategoryAreFiledAgainButForeignOnesAreRefused)
{
    const int red = volume().addCategory("Red", program.subject());
    const int blue = volume().addCategory("Blue", program.subject());
    const std::vector<std::string> paths = addPictures("refile", 2, { red });
    page().RebuildTree(true);
    auto categoriesOf = [&](const std::string& p) {
        FileItem file(&volume(), p.c_str());
        file.resolve();
        ShortList list;
        file.categories(list);
        std::vector<int> ids;
        for (int i = 0; i < list.count(); ++i)
            ids.push_back(list.getAt(i));
        return ids;
    };
    auto dragOf = [&](const std::string& p) {
        FileItem file(&volume(), p.c_str());
        file.resolve();
        DropData data;
        data.AddItem(file);
        return std::unique_ptr<QMimeData>(MimeDataFromPayload(data.Render(DropData::kEffectNone)));
    };
    QTreeWidgetItem* blueItem = item(blue);
    tree().scrollToItem(blueItem);
    const QPoint at = tree().visualItemRect(blueItem).center();

    // Copy: the category is added; move: it becomes the file's only one.
    auto first = dragOf(paths[0]);
    page().drops().OnDragOver(first.get(), at, true);
    EXPECT_TRUE(page().drops().OnDrop(first.get(), Qt::CopyAction));
    EXPECT_EQ(categoriesOf(paths[0]), (std::vector<int> { red, blue }));
    auto second = dragOf(paths[1]);
    page().drops().OnDragOver(second.get(), at, false);
    EXPECT_TRUE(page().drops().OnDrop(second.get(), Qt::MoveAction));
    EXPECT_EQ(categoriesOf(paths[1]), std::vector<int> { blue });

    // Files of another volume are not this volume's files.
    Volume other((fs::path(std::getenv("HOME")) / "other.vol").string());
    FileItem foreign;
    ASSERT_EQ(other.addLinkByPath(foreign, paths[0].c_str()), 1);
    DropData data;
    data.AddItem(foreign);
    std::unique_ptr<QMimeData> mime(MimeDataFromPayload(data.Render(DropData::kEffectNone)));
    page().drops().OnDragOver(mime.get(), at, false);
    EXPECT_FALSE(page().drops().OnDrop(mime.get(), Qt::MoveAction));
    EXPECT_EQ(categoriesOf(paths[0]), (std::vector<int> { red, blue }));
    EXPECT_EQ(volume().findFileIndex(), 2);

    // A drop on a category the list shows is noted for the file view.
    LeftCatDrop::setDroppedOnShownCategory(false);
    page().SelectCategoryById(1, blue, false);
    auto third = dragOf(paths[1]);
    page().drops().OnDragOver(third.get(), at, true);
    page().drops().OnDrop(third.get(), Qt::CopyAction);
    EXPECT_TRUE(LeftCatDrop::droppedOnShownCategory());
}

TEST_F(CategoryPane, TheClipboardCarriesCataloguedFilesAndPathsBothWays)
{
    const std::vector<std::string> paths = addPictures("clip", 3, {});
    DropData copy;
    for (const std::string& p : paths) {
        FileItem file(&volume(), p.c_str());
        ASSERT_EQ(file.resolve(), 1);
        copy.AddItem(file);
    }
    copy.AddPath(paths[0]);
    CopyToClipboard(copy);
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->data("QUARN").size(), 4 + 3 * 88 + 1);
    ASSERT_EQ(mime->urls().size(), 1); // what file managers read
    EXPECT_EQ(mime->urls()[0].toLocalFile().toStdString(), paths[0]);
    EXPECT_TRUE(mime->data("x-special/gnome-copied-files").startsWith("copy\n"));

    DropData pasted;
    AttachClipboard(pasted, &volume());
    EXPECT_FALSE(pasted.IsMovePreferred());
    int items = 0;
    while (const FileItem* file = pasted.NextItem())
        EXPECT_EQ(file->recordText(), paths[static_cast<size_t>(items++)]);
    EXPECT_EQ(items, 3);

    // A file manager's cut comes back as plain paths with the wish to move.
    auto* cut = new QMimeData;
    cut->setData("x-special/gnome-copied-files",
        QByteArray("cut\n") + QUrl::fromLocalFile(QString::fromStdString(paths[1])).toEncoded());
    QApplication::clipboard()->setMimeData(cut);
    DropData fromManager;
    AttachClipboard(fromManager, &volume());
    EXPECT_TRUE(fromManager.IsMovePreferred());
    EXPECT_EQ(fromManager.NextFile(), paths[1]);
    EXPECT_FALSE(fromManager.HasItemBlock());
}

TEST_F(CategoryPane, ThePageLaysOutTreeProgressAndSearchWithEveryTextWhole)
{
    // A page of its own, sized directly (the frame's page is sized by its sheet).
    NodeTable nodes;
    CategoryQueryWorker worker;
    LeftCatServices services;
    services.nodes = &nodes;
    services.worker = &worker;
    LeftCat cat(services);
    cat.resize(305, 400);
    cat.show();
    QApplication::processEvents();
    // From the top: the tree, the progress bar, the keyword box, then "Name", "Title" and
    // "Description" in a row, each with the room its text needs.
    const auto inPage = [&](QWidget* w) { return QRect(w->mapTo(&cat, QPoint(0, 0)), w->size()); };
    EXPECT_EQ(inPage(cat.tree()).topLeft(), QPoint(5, 5));
    EXPECT_LT(inPage(cat.tree()).bottom(), inPage(cat.progressBar()).top());
    EXPECT_LT(inPage(cat.progressBar()).bottom(), inPage(cat.keywordCombo()).top());
    EXPECT_LT(inPage(cat.keywordCombo()).bottom(), inPage(cat.nameCheck()).top());
    EXPECT_LT(inPage(cat.nameCheck()).right(), inPage(cat.titleCheck()).left());
    EXPECT_LT(inPage(cat.titleCheck()).right(), inPage(cat.descriptionCheck()).left());
    EXPECT_LE(inPage(cat.descriptionCheck()).bottom(), 400);
    for (QCheckBox* box : { cat.nameCheck(), cat.titleCheck(), cat.descriptionCheck() }) {
        SCOPED_TRACE(box->text().toStdString());
        EXPECT_GE(box->width(), box->sizeHint().width());
        EXPECT_GE(box->height(), box->sizeHint().height());
    }
    // A page asked to be narrower than its texts keeps them whole.
    EXPECT_GE(cat.minimumSizeHint().width(),
        cat.nameCheck()->sizeHint().width() + cat.titleCheck()->sizeHint().width()
            + cat.descriptionCheck()->sizeHint().width());
}

TEST_F(CategoryPane, TheCheckTreeOfTheDialogsShowsTheUserBranchAndItsMarks)
{
    CategoryTree empty;
    empty.SetMode(1);
    // A volume whose "Subject" has no children yields the one item.
    const int newAddition = program.newAddition();
    tree().setCurrentItem(item(newAddition));
    prompts.answers = { true };
    page().edit().DeleteCategory();
    empty.FillTree(&volume());
    ASSERT_EQ(empty.topLevelItemCount(), 1);
    EXPECT_EQ(empty.topLevelItem(0)->text(0), "Subject");
    EXPECT_EQ(empty.topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(empty.GetNextSelected(true), -1);

    const int animals = volume().addCategory("Animals", program.subject());
    const int cats = volume().addCategory("Cats", animals);
    const int birds = volume().addCategory("Birds", program.subject());
    CategoryTree dialogTree;
    dialogTree.resize(300, 300);
    dialogTree.CreateImageLists();
    dialogTree.SetMode(1);
    dialogTree.FillTree(&volume());
    dialogTree.expandAll();
    dialogTree.show();
    QApplication::processEvents();
    QTreeWidgetItem* animalsItem = dialogTree.findCategory(animals);
    ASSERT_NE(animalsItem, nullptr);
    EXPECT_EQ(childNames(dialogTree.topLevelItem(0)), (std::vector<std::string> { "Animals", "Birds" }));
    // Checking a parent leaves its children as they were.
    QTest::mouseClick(dialogTree.viewport(), Qt::LeftButton, {}, dialogTree.checkRect(animalsItem).center());
    EXPECT_TRUE(CheckTreeWidget::isChecked(animalsItem));
    EXPECT_FALSE(CheckTreeWidget::isChecked(dialogTree.findCategory(cats)));
    CheckTreeWidget::setChecked(dialogTree.findCategory(birds), true);
    EXPECT_EQ(dialogTree.GetNextSelected(true), animals);
    EXPECT_EQ(dialogTree.GetNextSelected(false), birds);
    EXPECT_EQ(dialogTree.GetNextSelected(false), -1);
}

} // namespace
} // namespace quarn
