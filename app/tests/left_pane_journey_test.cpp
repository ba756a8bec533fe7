// The left pane as the user meets it: the program starts on the "Volume" tab (the category tree)
// with the volume toolbar, every page made on the way; the tabs name themselves in their tips, show their
// texts when the pane is wide and their pictures alone when it is narrow; the folders toolbar's Properties
// opens the sheet of a file chosen on disk that the volume holds; the web toolbar's Volume button says what
// it does in a box and drops the volume commands.
#include "app/tests/browse_journey_support.h"

#include "app/program_commands.h"

#include "options/ui/file_prop.h"
#include "resources/resource_ids.h"
#include "shell/frame/left_ctrl.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"
#include "web/ui/scan_tab.h"

#include <QHelpEvent>
#include <QMenu>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The program's own commands (options sheets, the web page), installed as main() installs them.
struct ProgramCommandsInstalled {
    ProgramCommandsInstalled() { InstallProgramCommands(SpeechOutput::Buffer, false); }
    ~ProgramCommandsInstalled() { ShutdownProgramCommands(); }
};

// The left column made `width` pixels wide by the splitter, as the user drags its bar.
void leftColumnWidth(CMainFrame* frame, int width)
{
    QList<int> sizes = frame->splitter()->sizes();
    const int total = sizes[0] + sizes[1];
    sizes[0] = width;
    sizes[1] = total - width;
    frame->splitter()->setSizes(sizes);
    QCoreApplication::processEvents();
}

TEST(LeftPaneJourney, TheProgramStartsOnTheVolumeTabWithTheVolumeToolbar)
{
    ProgramCommandsInstalled commands;
    StartedProgram program(StartedProgram::FirstTab::AsStarted);
    CMainFrame* frame = program.frame();
    EXPECT_EQ(frame->leftPane()->currentIndex(), LeftCtrl::kCategoryPage);
    EXPECT_EQ(frame->bars().toolbarMode(), 1);
    EXPECT_TRUE(frame->bars().paneToolbar(1)->isVisible());
    EXPECT_EQ(frame->fileView()->GetListMode(), ThumbnailView::kVolumeMode);
    // The folder tree is there, home first, without the user asking.
    ShellFolderTree* tree = frame->folderPage()->tree();
    ASSERT_GE(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Home"));
    // Every page was made on the way: the news and web pages hold their own pages.
    EXPECT_NE(ScanTab::instance(), nullptr);
    EXPECT_EQ(frame->leftPane()->widget(LeftCtrl::kWebPage), ScanTab::instance());

    // The mouse over a tab shows its tip.
    QTabBar* tabs = frame->leftPane()->tabBar();
    const QString tips[] = { "Volume", "Files ", "News ", "Web " };
    for (int i = 0; i < LeftCtrl::kPageCount; ++i) {
        const QPoint at = tabs->tabRect(i).center();
        QHelpEvent hover(QEvent::ToolTip, at, tabs->mapToGlobal(at));
        QApplication::sendEvent(tabs, &hover);
        EXPECT_EQ(QToolTip::text(), tips[i]) << i;
    }
    QToolTip::hideText();
}

TEST(LeftPaneJourney, ANarrowLeftPaneShowsTheTabPicturesAloneAndAWideOneTheirTexts)
{
    StartedProgram program(StartedProgram::FirstTab::AsStarted);
    CMainFrame* frame = program.frame();
    LeftCtrl* pane = frame->leftPane();
    QTabBar* tabs = pane->tabBar();
    // The "Files " tab in front, whose page takes little room.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kFolderPage).center());
    ASSERT_EQ(pane->currentIndex(), LeftCtrl::kFolderPage);

    leftColumnWidth(frame, 0); // as narrow as the column goes
    EXPECT_EQ(pane->width(), pane->minimumWidth());
    for (int i = 0; i < LeftCtrl::kPageCount; ++i) {
        EXPECT_TRUE(pane->tabText(i).isEmpty()) << i;
        EXPECT_FALSE(pane->tabIcon(i).isNull()) << i;
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << i; // nothing cut
    }

    leftColumnWidth(frame, 420);
    const char* const texts[] = { "Volume ", "Files ", "News ", "Web " };
    for (int i = 0; i < LeftCtrl::kPageCount; ++i) {
        EXPECT_EQ(pane->tabText(i).toStdString(), texts[i]) << i;
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << i;
    }
    // A click on a picture-only tab opens its page as a click on its text does; the column
    // widens so that the category page's search shows its texts whole.
    leftColumnWidth(frame, 0);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kCategoryPage).center());
    EXPECT_EQ(pane->currentIndex(), LeftCtrl::kCategoryPage);
    EXPECT_EQ(frame->bars().toolbarMode(), 1);
    QCoreApplication::processEvents();
    EXPECT_GE(pane->width(), frame->categoryPage()->minimumSizeHint().width());
    for (int i = 0; i < LeftCtrl::kPageCount; ++i)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << i;
}

TEST(LeftPaneJourney, PropertiesFromTheFoldersToolbarShowTheSelectedFile)
{
    ProgramCommandsInstalled commands;
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    CMainFrame* frame = program.frame();
    const fs::path home = std::getenv("HOME");
    const fs::path trip = home / "Pictures" / "trip";
    writePictures(trip, 2);
    ASSERT_TRUE(importInto(program, trip, program.newAddition()));
    // A picture the volume does not hold, beside them.
    writeBmp(trip / "later.bmp", 20, 10, 7);

    QTabBar* tabs = frame->leftPane()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kFolderPage).center());
    ShellFolderTree* tree = frame->folderPage()->tree();
    QTreeWidgetItem* row = tree->expandTo(trip.string());
    ASSERT_NE(row, nullptr);
    tree->SelectFolder(row, true);
    ThumbnailListCtrl* list = frame->fileView()->folderList();
    ASSERT_TRUE(PumpUntil([&] { return listPageShown(*list, 3); }));
    auto entryNamed = [&](const std::string& name) {
        for (int i = 0; i < list->entryCount(); ++i)
            if (fs::path(list->entryAt(i)->path).filename() == name)
                return i;
        return -1;
    };

    QAction* properties = toolbarButton(frame, res::kButtonFolderProperties);
    ASSERT_NE(properties, nullptr);
    frame->UpdateCommandStates();
    EXPECT_FALSE(properties->isEnabled()); // nothing selected

    // A file the volume does not hold has no properties sheet: the button stays grey.
    QWidget* cells = list->activeView()->viewport();
    QTest::mouseClick(cells, Qt::LeftButton, {}, list->itemRect(entryNamed("later.bmp")).center());
    frame->UpdateCommandStates();
    EXPECT_FALSE(properties->isEnabled());

    QTest::mouseClick(cells, Qt::LeftButton, {}, list->itemRect(entryNamed("picture1.bmp")).center());
    frame->UpdateCommandStates();
    ASSERT_TRUE(properties->isEnabled());
    QString shownName;
    WhenModal<FileProp> sheet([&](FileProp* s) {
        shownName = s->general()->fieldText(CFilePropGeneral::kName);
        s->reject();
    });
    properties->trigger();
    ASSERT_TRUE(sheet.done());
    EXPECT_EQ(shownName, QStringLiteral("picture1"));
}

TEST(LeftPaneJourney, TheWebVolumeButtonSaysSoInABoxAndDropsTheVolumeCommands)
{
    ProgramCommandsInstalled commands;
    StartedProgram program;
    CMainFrame* frame = program.frame();
    QTabBar* tabs = frame->leftPane()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kWebPage).center());
    ASSERT_EQ(frame->bars().toolbarMode(), 4);
    QToolBar* bar = frame->bars().paneToolbar(4);
    QAction* volume = toolbarButton(frame, res::kButtonWebVolume);
    ASSERT_NE(volume, nullptr);
    frame->UpdateCommandStates();
    ASSERT_TRUE(volume->isEnabled()); // the web scan is not working
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(volume));
    ASSERT_NE(button, nullptr);

    // The button itself: its box.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    ASSERT_EQ(program.prompts().messages.size(), 1U);
    EXPECT_NE(program.prompts().messages.back().find(ScanTab::kWebVolumeText), std::string::npos);

    // Its arrow: the volume commands a user sees (Repair shows only for a volume open damaged).
    QStringList entries;
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* entry : menu->actions())
                if (entry->isVisible())
                    entries.push_back(entry->text());
            menu->close();
        }
    });
    button->showMenu();
    EXPECT_EQ(entries, (QStringList { "&New Volume", "&Open Volume", "", "&Import Files into Volume" }));
    EXPECT_EQ(program.prompts().messages.size(), 1U);
}

} // namespace
} // namespace quarn
