// Every command the main window offers enabled, run once from its menu entry, toolbar button or
// drop-down entry, changes something the user can see: the open volume, the title, a dialog, the
// splitter's columns, the toolbars, the lists' styles, the category tree. The main window is built
// as the program builds it (with the option sheets, the News and web pages and the security
// commands). The commands of the table below are each checked by what they change; every other
// enabled command is run the same way and must bring up a window, a box, a question or a note,
// or change the page, the checks of the menus or the volume, so nothing can be offered that does
// nothing.
#include "app/tests/journey_support.h"

#include "app/program_commands.h"

#include "media/ui/magnify_pic_object.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/slide_show_player.h"
#include "media/ui/viewer_list.h"

#include "resources/resource_ids.h"
#include "shell/controls/title_room.h"
#include "shell/frame/about_dialog.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/preview_view.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"
#include "web/ui/scan_tab.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <sstream>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

fs::path home()
{
    return fs::path(std::getenv("HOME"));
}

// The program's own commands, installed as main() installs them before the window is built.
struct ProgramCommandsInstalled {
    ProgramCommandsInstalled() { InstallProgramCommands(SpeechOutput::Buffer, false); }
    ~ProgramCommandsInstalled() { ShutdownProgramCommands(); }
};

struct Journey {
    ProgramCommandsInstalled commands;
    StartedProgram program;
    // What the panes ask and tell (a category to delete, files to add) is answered No.
    ScriptedPanePrompts panePrompts;
    std::string firstVolume;
    int aboutShown = 0;
    int volumeMenusShown = 0;
    int helpShown = 0;
    int freshCategories = 0;
    int tripCategory = -1;
    int freshFolders = 0;
    // Modal windows that came up while commands ran (each answered Cancel).
    int modalsSeen = 0;
    // The dialogs among them that came up narrower than a title bar needs for their titles.
    std::vector<std::string> titlesCut;

    CMainFrame* frame() { return program.frame(); }
    ScriptedPrompts& prompts() { return program.prompts(); }
    CQelApp& app() { return program.app(); }
};

using Step = std::function<void(Journey&)>;
using Look = std::function<std::string(Journey&)>;

struct Command {
    std::vector<int> ids;
    Look look;
    Step prepare = {};
    // Runs the command through its action; empty: the action is triggered.
    std::function<void(Journey&, QAction*)> run = {};
    // Makes the command able to act, before it is looked for among the enabled ones.
    Step setup = {};
};

std::string volumeState(Journey& j)
{
    return j.app().volume().path() + " | " + j.frame()->windowTitle().toStdString() + " | "
        + std::to_string(j.prompts().messages.size());
}

std::string columns(Journey& j)
{
    std::ostringstream out;
    out << j.frame()->placement().currentLayout();
    for (int w : j.frame()->splitter()->sizes())
        out << ' ' << w;
    return out.str();
}

std::string viewStyles(Journey& j)
{
    std::ostringstream out;
    for (int mode = 1; mode <= 4; ++mode)
        out << j.frame()->bars().GetViewStyle(mode) << ' ';
    out << j.frame()->fileView()->volumeViewStyle();
    return out.str();
}

std::string treeItems(Journey& j)
{
    int items = 0;
    for (QTreeWidgetItemIterator it(j.frame()->categoryPage()->tree()); *it != nullptr; ++it)
        ++items;
    return std::to_string(items);
}

std::string paneTold(Journey& j)
{
    return std::to_string(j.panePrompts.messages.size()) + " "
        + std::to_string(j.panePrompts.questions.size());
}

std::string folderTree(Journey& j)
{
    ShellFolderTree* tree = j.frame()->folderPage()->tree();
    QTreeWidgetItem* homeRow = tree->topLevelItem(0);
    return j.frame()->folderPage()->GetSelectedPath() + " | "
        + std::to_string(homeRow != nullptr ? homeRow->childCount() : -1);
}

// How the file view's two lists are sorted (column and direction) and the volume list's order.
std::string sortState(Journey& j)
{
    std::ostringstream out;
    for (ThumbnailListCtrl* list :
        { j.frame()->fileView()->folderList(), j.frame()->fileView()->volumeList() })
        out << list->columns().sortedColumn() << ' '
            << list->columns().direction(list->columns().sortedColumn()) << " | ";
    ThumbnailListCtrl* files = j.frame()->fileView()->volumeList();
    for (int i = 0; i < files->entryCount(); ++i)
        out << files->entryAt(i)->file().fileId() << ' ';
    return out.str();
}

// The arrangement the Tile commands chose and where the preview pane's pictures are, framed or not.
std::string arrangement(Journey& j)
{
    std::ostringstream out;
    out << j.frame()->arrangeCommand();
    QWidget* pane = j.frame()->previewView()->host();
    for (int n = 0; n < ViewerList::CountFor(pane); ++n) {
        ShowPicObject* viewer = ViewerList::GetNth(n, pane);
        const QRect r = viewer->window()->geometry();
        out << " | " << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height() << ' '
            << viewer->layoutKind();
    }
    return out.str();
}

// A picture of the listed files open in the preview pane, as the single click's display mode shows it.
void openListedPicture(Journey& j)
{
    QWidget* pane = j.frame()->previewView()->host();
    if (ViewerList::CountFor(pane) > 0)
        return;
    ThumbnailListCtrl* list = j.frame()->fileView()->volumeList();
    ASSERT_GT(list->entryCount(), 0);
    list->setSelected(0, true);
    list->actions().PlaySelected(0);
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(pane) > 0; }));
    QCoreApplication::processEvents();
}

// Whatever a command may change that the user sees.
std::string anything(Journey& j)
{
    std::ostringstream out;
    int windows = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        windows += window->isVisible() && qobject_cast<QMenu*>(window) == nullptr;
    out << j.modalsSeen << " windows " << windows << " | told " << j.prompts().messages.size() << ' '
        << j.prompts().questions.size() << ' ' << j.prompts().okCancelQuestions.size() << ' ' << paneTold(j)
        << " | " << j.frame()->statusBar()->currentMessage().toStdString() << " | page "
        << j.frame()->leftPane()->currentIndex() << " | files " << j.app().volume().get()->findFileIndex()
        << " | checked";
    for (QAction* action : j.frame()->menuBar()->findChildren<QAction*>())
        if (action->isCheckable() && action->isChecked())
            out << ' ' << action->data().toInt();
    // What Copy and Cut put on the clipboard (Cut marks the files to move).
    out << " | clipboard";
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        for (const QString& format : data->formats())
            out << ' ' << format.toStdString() << '=' << qHash(data->data(format));
    out << " | " << volumeState(j);
    return out.str();
}

// A dialog (message boxes size themselves) as narrow as the window manager would cut its title.
void noteTitleCut(Journey& j, QWidget* window)
{
    if (qobject_cast<QDialog*>(window) == nullptr || qobject_cast<QMessageBox*>(window) != nullptr
        || window->windowTitle().isEmpty())
        return;
    int needed = TitleRoom::WidthFor(window->windowTitle());
    if (const QScreen* screen = window->screen())
        needed = std::min(needed, screen->availableGeometry().width());
    if (window->width() < needed)
        j.titlesCut.push_back(window->windowTitle().toStdString() + " (" + std::to_string(window->width())
            + " pixels wide, its title needs " + std::to_string(needed) + ")");
}

// Counts each modal window as it is shown, however briefly: a window that a short job opens and
// closes again within a few milliseconds is seen by the user, though a look at the screen made
// every few milliseconds can miss it.
class ModalShows : public QObject {
public:
    explicit ModalShows(std::function<void(QWidget*)> shown)
        : shown_(std::move(shown))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ModalShows() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* window = qobject_cast<QWidget*>(object);
                window != nullptr && window->isWindow() && window->isModal())
                shown_(window);
        return false;
    }

private:
    std::function<void(QWidget*)> shown_;
};

// Runs a command as the user would, answering Cancel to each modal window it brings up.
void runAnswering(Journey& j, QAction* action)
{
    std::set<QWidget*> seen;
    auto count = [&](QWidget* window) {
        if (seen.insert(window).second)
            ++j.modalsSeen;
    };
    ModalShows shows(count);
    // Its width is measured once it stands on the screen, sized as the user sees it.
    std::set<QWidget*> measured;
    ModalSteps answer([&](QWidget* window) {
        count(window);
        if (measured.insert(window).second)
            noteTitleCut(j, window);
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->done(QDialog::Rejected);
        else
            window->close();
    });
    action->trigger();
    QCoreApplication::processEvents();
}

std::vector<int> idRange(int first, int count)
{
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(first + i);
    return ids;
}

// In the order they run: the later ones build on what the earlier ones made.
std::vector<Command> commandTable()
{
    return {
        { { res::kNewVolume }, volumeState,
            [](Journey& j) {
                j.prompts().files.push_back(home() / "journey");
                j.prompts().okCancel.push_back(true);
            } },
        { { res::kOpenVolume }, volumeState, [](Journey& j) { j.prompts().files.push_back(j.firstVolume); } },
        // The recent volumes: the open one says so, the others open.
        { idRange(res::kRecentFile1, res::kRecentFileCount), volumeState },
        { { res::kImportFiles },
            [](Journey& j) { return std::to_string(j.app().volume().get()->findFileIndex()); },
            [](Journey& j) {
                Volume* volume = j.app().volume().get();
                j.tripCategory = volume->addCategory("Trip", volume->idArrayAt(CategoryKind::kUser));
                j.frame()->categoryPage()->RebuildTree(true);
                for (int i = 0; i < 2; ++i)
                    writeBmp(home() / "Trip" / ("t" + std::to_string(i) + ".bmp"), 40, 30,
                        static_cast<uint32_t>(i));
            },
            [](Journey& j, QAction*) {
                ASSERT_TRUE(importFolder(j.frame(), home() / "Trip", "Keep original", j.tripCategory));
            } },
        { { res::kAppAbout }, [](Journey& j) { return std::to_string(j.aboutShown); }, {},
            [](Journey& j, QAction* action) {
                WhenModal<QDialog> about([&](QDialog* dialog) {
                    // The box names the whole application in its caption.
                    j.aboutShown += dynamic_cast<AboutDlg*>(dialog) != nullptr
                        && dialog->windowTitle() == QStringLiteral("About Quarn Professional");
                    dialog->accept();
                });
                action->trigger();
            } },
        { { res::kToggleLabels },
            [](Journey& j) {
                return std::to_string(j.frame()->bars().paneToolbar(1)->toolButtonStyle()) + " "
                    + std::to_string(j.app().settings().thumbnails.showToolbarLabels);
            } },
        { { res::kUseLayout1, res::kUseLayout2, res::kUseLayout3 }, columns,
            [](Journey& j) {
                j.app().settings().layouts = { UserLayout { 333, 333, 222, 300, 100 },
                    UserLayout { 200, 500, 150, 300, 100 }, UserLayout { 150, 300, 400, 300, 100 } };
            } },
        { { 17105, 17127, 17148, 17165 }, columns },
        // Define keeps the columns' present widths as the layout.
        { { res::kDefineLayout1, res::kDefineLayout2, res::kDefineLayout3 },
            [](Journey& j) {
                std::ostringstream out;
                for (const UserLayout& layout : j.app().settings().layouts)
                    out << layout[0] << ' ' << layout[1] << ' ' << layout[2] << " | ";
                return out.str();
            },
            [](Journey& j) {
                j.frame()->splitter()->setSizes({ 310, 420, 190 });
            } },
        // Help Topics shows the help page: here, with no desktop to open it in, in the program's
        // own help window.
        { { res::kHelpTopics }, [](Journey& j) { return paneTold(j) + " " + std::to_string(j.helpShown); },
            {},
            [](Journey& j, QAction* action) {
                action->trigger();
                QWidget* help = nullptr;
                PumpUntil([&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->objectName() == QLatin1String("HelpWindow") && w->isVisible())
                            help = w;
                    return help != nullptr;
                });
                if (help != nullptr) {
                    ++j.helpShown;
                    help->close();
                }
            } },
        // Drop-down entries of the Views buttons, then the buttons themselves.
        { { res::kViewStyleList, res::kViewStyleReport, res::kViewStyleThumbnails }, viewStyles },
        { { 17104, 17126, 17147, 17164 }, viewStyles },
        { { res::kViewRefresh, res::kButtonRefresh }, treeItems,
            [](Journey& j) {
                Volume* volume = j.app().volume().get();
                volume->addCategory(("Fresh " + std::to_string(++j.freshCategories)).c_str(),
                    volume->idArrayAt(CategoryKind::kUser));
            } },
        { { res::kEditSelectAll },
            [](Journey& j) {
                return std::to_string(tickedCategories(j.frame())) + " "
                    + std::to_string(j.frame()->fileView()->volumeList()->selectedItems().size());
            },
            [](Journey& j) {
                clickCategory(j.frame(), j.frame()->categoryPage()->itemForCategory(j.tripCategory));
                ASSERT_TRUE(PumpUntil([&] { return listedPage(j.frame()).fileIds.size() == 2; }));
            } },
        // The sort entries order the listed files by each key and direction in turn.
        { idRange(res::kSortNameAscending, 8), sortState },
        // The listed files' cells are drawn afresh.
        { { res::kUpdateThumbnails },
            [](Journey& j) {
                ThumbnailListCtrl* list = j.frame()->fileView()->volumeList();
                return std::to_string(list->cells().cellCount()) + " " + std::to_string(list->allDone());
            } },
        // Delete acts on the category tree, the pane last used: the caret category is asked about.
        { { res::kEditDelete }, paneTold },
        // Nothing is selected in the volume list: the user is told so.
        { { res::kButtonAddToVolume }, paneTold },
        // With a listed picture open in the preview pane: the Tile drop-down's arrangements, then
        // the Tile buttons, each taking the next.
        { { res::kTileCascade, res::kTileMosaic, res::kTileFixed, res::kTileDynamic, res::kTileSingleImage,
              17106, 17128, 17149, 17166 },
            arrangement, {}, {}, openListedPicture },
        // The Volume buttons drop their menu of volume commands (the web toolbar's also says so
        // in a box, below).
        { { 17100, 17120, 17140 }, [](Journey& j) { return std::to_string(j.volumeMenusShown); }, {},
            [](Journey& j, QAction* action) {
                QToolBar* bar = nullptr;
                for (int n = 1; n <= 4 && bar == nullptr; ++n)
                    if (j.frame()->bars().paneToolbar(n)->actions().contains(action)) {
                        bar = j.frame()->bars().paneToolbar(n);
                        // The toolbar of its page, shown as its tab shows it.
                        j.frame()->bars().SetToolbarMode(n);
                    }
                ASSERT_NE(bar, nullptr);
                auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
                ASSERT_NE(button, nullptr);
                QTimer::singleShot(50, [&] {
                    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                        // New, Open, a separator and Import; Repair only for a damaged volume.
                        const QList<QAction*> entries = menu->actions();
                        if (std::count_if(
                                entries.begin(), entries.end(), [](QAction* a) { return a->isVisible(); })
                            == 4)
                            ++j.volumeMenusShown;
                        menu->close();
                    }
                });
                button->showMenu();
                j.frame()->bars().SetToolbarMode(1);
            } },
        // The slide show of the selected files starts, or says in the status bar why it cannot.
        { { res::kSlideShowFiles },
            [](Journey& j) { return j.frame()->statusBar()->currentMessage().toStdString(); },
            [](Journey& j) { j.frame()->statusBar()->clearMessage(); } },
        // The folders toolbar: Refresh shows a folder made meanwhile, Up goes to the chosen
        // folder's parent.
        { { res::kButtonFolderRefresh }, folderTree,
            [](Journey& j) {
                QTabBar* tabs = j.frame()->leftPane()->tabBar();
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(LeftCtrl::kFolderPage).center());
                ShellFolderTree* tree = j.frame()->folderPage()->tree();
                if (QTreeWidgetItem* trip = tree->expandTo((home() / "Trip").string()))
                    tree->SelectFolder(trip, true);
                fs::create_directories(home() / ("fresh" + std::to_string(++j.freshFolders)));
            } },
        // Properties of the catalogued file chosen in the folder list: its sheet comes up.
        { { res::kButtonFolderProperties }, [](Journey& j) { return std::to_string(j.modalsSeen); }, {},
            runAnswering,
            [](Journey& j) {
                ShellFolderTree* tree = j.frame()->folderPage()->tree();
                QTreeWidgetItem* trip = tree->expandTo((home() / "Trip").string());
                ASSERT_NE(trip, nullptr);
                tree->SelectFolder(trip, true);
                ThumbnailListCtrl* list = j.frame()->fileView()->folderList();
                ASSERT_TRUE(PumpUntil([&] { return list->entryCount() >= 2; }));
                list->setSelected(0, true);
            } },
        { { res::kButtonUpOneLevel }, folderTree },
        // The web toolbar's Volume button: its box.
        { { res::kButtonWebVolume }, [](Journey& j) { return std::to_string(j.prompts().messages.size()); } },
        // Random and sequential play of the listed files: a show starts, or a box says why not.
        { { res::kRandomPlay, res::kSequentialPlay, res::kButtonSlideshow },
            [](Journey& j) {
                return j.frame()->statusBar()->currentMessage().toStdString() + " | "
                    + std::to_string(j.prompts().messages.size());
            },
            [](Journey& j) { j.frame()->statusBar()->clearMessage(); } },
        // The slide show's buttons from the Slideshow drop-down: pause, play on, step and stop.
        { { res::kMediaPause, res::kMediaPlay, res::kMediaNext, res::kMediaPrevious, res::kMediaStop },
            [](Journey&) {
                SlideShowPlayer* show = SlideShowPlayer::Current();
                return show == nullptr ? std::string("none")
                                       : std::to_string(show->State()) + " " + show->show().lastShown().path;
            } },
        // The magnify buttons turn the magnifier on and off (one at a time).
        { { 17107, 17129, 17150, 17167 },
            [](Journey&) {
                const auto& all = MagnifyPicObject::All();
                return std::to_string(
                    std::count_if(all.begin(), all.end(), [](const QWidget* m) { return m->isVisible(); }));
            } },
        { { res::kAppExit }, [](Journey& j) { return std::to_string(j.frame()->isVisible()); } },
    };
}

// Every enabled command of the main window with the action that runs it: menu entries,
// toolbar buttons and the entries of the buttons' drop-down menus (each id once, menu first).
std::map<int, QAction*> enabledCommands(CMainFrame* frame)
{
    std::map<int, QAction*> commands;
    auto take = [&](QAction* action) {
        if (action->data().isValid() && action->isEnabled() && action->isVisible())
            commands.emplace(action->data().toInt(), action);
    };
    frame->UpdateCommandStates();
    for (QAction* action : frame->menuBar()->findChildren<QAction*>())
        take(action);
    for (int n = 1; n <= 4; ++n)
        for (QAction* button : frame->bars().paneToolbar(n)->actions()) {
            if (button->data().isValid() && button->isEnabled())
                commands.emplace(button->data().toInt(), button);
            if (button->menu() != nullptr)
                for (QAction* entry : button->menu()->actions())
                    if (entry->data().isValid() && frame->CommandEnabled(entry->data().toInt()))
                        commands.emplace(entry->data().toInt(), entry);
        }
    return commands;
}

TEST(EveryCommandJourney, EachEnabledCommandRunOnceChangesWhatTheUserSees)
{
    Journey j;
    j.firstVolume = j.app().volume().path();
    const std::vector<Command> table = commandTable();
    const std::map<int, QAction*> atStart = enabledCommands(j.frame());

    std::set<int> ran;
    auto runOne = [&](int id, const Command& command) {
        if (command.setup)
            command.setup(j);
        std::map<int, QAction*> enabled = enabledCommands(j.frame());
        auto found = enabled.find(id);
        if (found == enabled.end())
            return; // e.g. a recent volume not yet in the list
        SCOPED_TRACE("command " + std::to_string(id) + " (" + found->second->text().toStdString() + ")");
        if (command.prepare)
            command.prepare(j);
        const std::string before = command.look(j);
        if (command.run)
            command.run(j, found->second);
        else
            found->second->trigger();
        EXPECT_NE(command.look(j), before) << "did nothing the user can see";
        ran.insert(id);
    };
    // The table first, Exit last of all.
    const Command* exit = nullptr;
    for (const Command& command : table)
        for (int id : command.ids) {
            if (id == res::kAppExit)
                exit = &command;
            else
                runOne(id, command);
        }
    // Every other command enabled now: run once, each window it brings up answered Cancel; the
    // windows it leaves open are closed again before the next.
    std::vector<int> rest;
    for (const auto& [id, action] : enabledCommands(j.frame()))
        if (ran.count(id) == 0 && id != res::kAppExit)
            rest.push_back(id);
    const Command generic { {}, anything, {}, runAnswering };
    for (int id : rest) {
        QWidgetList open;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                open.push_back(window);
        runOne(id, generic);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !open.contains(window))
                window->close();
    }
    ASSERT_NE(exit, nullptr);
    runOne(res::kAppExit, *exit);
    // Every dialog that came up was wide enough for its title on a title bar.
    EXPECT_EQ(j.titlesCut, std::vector<std::string> {});

    // Every command offered when the program started was run.
    for (const auto& [id, action] : atStart)
        EXPECT_TRUE(ran.count(id)) << "command " << id << " (" << action->text().toStdString()
                                   << ") was enabled at the start but never ran";
    // The commands a user needs every day were all there and ran.
    for (int id : { res::kNewVolume, res::kOpenVolume, res::kRecentFile1, res::kRecentFile1 + 1,
             res::kImportFiles, res::kViewRefresh, res::kEditSelectAll, res::kEditDelete, res::kUseLayout2,
             17100, 17104, 17105, 17106, res::kTileCascade, res::kButtonFolderRefresh, res::kButtonUpOneLevel,
             res::kButtonFolderProperties, res::kButtonWebVolume, res::kOptionsDisplay,
             res::kSecuritySettings, res::kSetupWizard, res::kAppExit })
        EXPECT_TRUE(ran.count(id)) << id;
}

TEST(EveryCommandJourney, CommandsThatCannotActYetStayGrey)
{
    ProgramCommandsInstalled commands;
    StartedProgram program;
    program.frame()->UpdateCommandStates();
    // Nothing to cut, copy or paste yet: no folder is chosen and the file view holds nothing.
    for (int id : { res::kEditCut, res::kEditCopy, res::kEditPaste })
        if (QAction* action = menuAction(program.frame(), id)) {
            EXPECT_FALSE(action->isEnabled()) << id;
        }
    EXPECT_EQ(menuAction(program.frame(), res::kReportBug), nullptr);
    // No file is selected for its properties; no picture is open to tile; Up waits for a chosen folder.
    // With no slide show the show's buttons are grey.
    for (int id :
        { res::kMediaPlay, res::kMediaPause, res::kMediaNext, res::kMediaPrevious, res::kMediaStop })
        EXPECT_FALSE(program.frame()->CommandEnabled(id)) << id;
    for (int id : { 17102, 17106, 17122, res::kButtonUpOneLevel })
        for (int n = 1; n <= 4; ++n)
            for (QAction* button : program.frame()->bars().paneToolbar(n)->actions())
                if (button->data().toInt() == id) {
                    EXPECT_FALSE(button->isEnabled()) << id;
                }
}

} // namespace
} // namespace quarn
