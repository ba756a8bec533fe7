// A user renames a category in the tree and moves ten of its files into another category with
// Tools, Categories, Re-categorize; after quitting and starting again the new name and the new
// filing are still there.
#include "app/tests/journey_support.h"

#include "catalogue/category_kind.h"
#include "catalogue/store_access/volume_store_access.h"
#include "core/store/category_table.h"
#include "options/ui/options_commands.h"
#include "options/ui/volume_props.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/recategorize_dlg.h"

#include <QAbstractItemDelegate>
#include <QMenu>
#include <QProgressBar>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

constexpr int kFiles = 10;

CMainFrame* shownFrame(Start& start)
{
    CMainFrame* frame = start.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    clickVolumeTab(frame);
    return frame;
}

QAction* treeMenuEntry(LeftCat* page, QTreeWidgetItem* item, int id, QMenu*& menu)
{
    page->tree()->setCurrentItem(item);
    page->setContextItem(item);
    menu = page->edit().buildContextMenu();
    for (QAction* action : menu->actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

// Chooses one category and waits until the list shows `count` files.
bool lists(CMainFrame* frame, int categoryId, int count)
{
    LeftCat* page = frame->categoryPage();
    QTreeWidgetItem* item = page->itemForCategory(categoryId);
    if (item == nullptr)
        return false;
    clickCategory(frame, item);
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    return PumpUntil(
        [&] { return page->worker().idle() && page->searchState() == 2 && listPageShown(*list, count); });
}

TEST(RenameAndRecategorizeJourney, ARenamedCategoryAndTenFilesMovedOutOfItAreKeptAfterARestart)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    ScriptedPanePrompts panePrompts;
    InstallOptionsCommands(SpeechOutput::Buffer, false);
    const fs::path shore = fs::path(std::getenv("HOME")) / "Pictures" / "shore";
    writePictures(shore, kFiles);
    int beach = -1, finds = -1;
    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = shownFrame(first);
        Volume* volume = first.app().volume().get();
        const int subject = volume->idArrayAt(CategoryKind::kUser);
        beach = volume->addCategory("Beachcombing", subject);
        finds = volume->addCategory("Finds", subject);
        frame->categoryPage()->RebuildTree(true);
        ASSERT_TRUE(importFolder(frame, shore, QStringLiteral("Keep original"), beach));
        settle(first.app());

        // Rename through the tree's context menu and its in-place editor.
        LeftCat* page = frame->categoryPage();
        QMenu* menu = nullptr;
        QAction* rename = treeMenuEntry(page, page->itemForCategory(beach), LeftCat::kCmdRename, menu);
        ASSERT_NE(rename, nullptr);
        ASSERT_TRUE(rename->isEnabled());
        rename->trigger();
        delete menu;
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (editor = page->tree()->findChild<QLineEdit*>()) != nullptr; }));
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Seashore"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Where the offscreen platform gives the editor no focus, Return may not reach the
        // view's delegate: the view then takes the text as a focus change would give it.
        if (page->tree()->findChild<QLineEdit*>() == editor && editor->isVisible()) {
            QMetaObject::invokeMethod(page->tree(), "commitData", Q_ARG(QWidget*, editor));
            QMetaObject::invokeMethod(page->tree(), "closeEditor", Q_ARG(QWidget*, editor),
                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        }
        settle(first.app());
        ASSERT_EQ(page->itemForCategory(beach)->text(0), QStringLiteral("Seashore"));

        // Move all ten files to "Finds".
        ASSERT_TRUE(lists(frame, beach, kFiles));
        frame->fileView()->volumeList()->SelectAll();
        frame->UpdateCommandStates();
        QAction* recategorize = menuAction(frame, res::kRecategorize);
        ASSERT_NE(recategorize, nullptr);
        ASSERT_TRUE(recategorize->isEnabled());
        panePrompts.answers = { true };
        WhenModal<QDialog> dialog([&](QDialog* shown) {
            auto* d = dynamic_cast<RecategorizeDlg*>(shown);
            if (d == nullptr) {
                shown->reject();
                return;
            }
            if (QTreeWidgetItem* target = d->tree()->findCategory(finds))
                CheckTreeWidget::setChecked(target, true, true);
            d->recategorizeButton()->click();
        });
        recategorize->trigger();
        ASSERT_TRUE(dialog.done());
        ASSERT_EQ(panePrompts.questions.size(), 1u);
        EXPECT_EQ(panePrompts.questions[0].text, "Are you sure you want to re-categorize these 10 items?");
        settle(first.app());
        EXPECT_TRUE(lists(frame, finds, kFiles));
        EXPECT_TRUE(lists(frame, beach, 0));
        first.exit();
    }

    Start second(prompts);
    ASSERT_TRUE(second.init());
    CMainFrame* frame = shownFrame(second);
    Volume* volume = second.app().volume().get();
    {
        // The category is read as the program reads it: with the volume lock held.
        RecursiveLockGuard hold(storeOf(*volume).lock());
        const CategoryRecord* renamed = categoryTableOf(*volume)->get(beach);
        ASSERT_NE(renamed, nullptr);
        EXPECT_STREQ(renamed->name, "Seashore");
    }
    EXPECT_EQ(CountFiles(*volume, finds, false).total, kFiles);
    EXPECT_EQ(CountFiles(*volume, beach, false).total, 0);
    EXPECT_TRUE(lists(frame, finds, kFiles));
    second.exit();
    ShutdownOptions();
}

} // namespace
} // namespace quarn
