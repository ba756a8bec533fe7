// Journeys through the shared controls a user reaches from the main window today: the pane
// toolbar's text labels, switched off from the View menu and back on from the bar's own context
// menu, and kept over a restart; the category page's search bar telling how many files a
// category holds; and the "Define" dialog that the collection hot key opens to name the pictures
// on show as a collection, which refuses an empty name and stores the named one in the volume;
// and the pass-phrase dialog asking for the password of a protected volume at start.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/store/volume_store_password.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/app/user_prompts.h"
#include "shell/controls/enter_name_dlg.h"
#include "shell/controls/gradient_progress_ctrl.h"
#include "shell/controls/mo_tool_bar.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/controls/recategorize_dlg.h"
#include "shell/controls/secret_line_edit.h"
#include "shell/frame/preview_view.h"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::vector<QToolButton*> buttonsOf(const MOToolBar* bar)
{
    std::vector<QToolButton*> buttons;
    for (QAction* action : bar->actions())
        if (!action->isSeparator() && action->isVisible())
            buttons.push_back(qobject_cast<QToolButton*>(bar->widgetForAction(action)));
    return buttons;
}

// What the user sees of the category page's toolbar: whether every button shows its label
// whole, and whether every button has the bar's button size.
struct BarLooks {
    bool labelled = false;
    bool sized = false;
};

BarLooks looksOf(const MOToolBar* bar)
{
    QCoreApplication::processEvents();
    BarLooks looks { true, true };
    const std::vector<QToolButton*> buttons = buttonsOf(bar);
    EXPECT_FALSE(buttons.empty());
    for (QToolButton* button : buttons) {
        looks.labelled = looks.labelled && button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon
            && !button->text().isEmpty() && button->width() >= button->sizeHint().width();
        looks.sized = looks.sized && button->size() == bar->GetButtonSize().expandedTo(button->sizeHint());
    }
    return looks;
}

// Right-clicks the bar and chooses the one entry of its context menu; the entry's text.
QString chooseFromBarMenu(MOToolBar* bar)
{
    QString seen;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || menu->actions().isEmpty())
            return;
        timer.stop();
        seen = menu->actions().front()->text();
        menu->setActiveAction(menu->actions().front());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer.start();
    const QPoint at(4, bar->height() / 2);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &rightClick);
    return seen;
}

TEST(SharedControlsJourney, TheToolbarLabelsGoFromTheViewMenuComeBackFromTheBarsMenuAndOutliveARestart)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = first.app().mainFrame();
        frame->resize(1000, 640);
        frame->show();
        clickVolumeTab(frame);
        MOToolBar* bar = frame->bars().paneToolbar(1);
        ASSERT_TRUE(bar->isVisible());
        // A new user sees every button labelled with the last line of its command's string.
        BarLooks looks = looksOf(bar);
        EXPECT_TRUE(looks.labelled);
        EXPECT_TRUE(looks.sized);
        // (The button shows its label without the blanks some strings pad it with.)
        for (QToolButton* button : buttonsOf(bar))
            EXPECT_EQ(button->text(), MOToolBar::LabelOf(button->defaultAction()->data().toInt()).trimmed());

        // View, "Toolbar Labels": the labels go, the buttons shrink to pictures.
        QAction* command = menuAction(frame, res::kToggleLabels);
        ASSERT_NE(command, nullptr);
        ASSERT_TRUE(command->isEnabled());
        command->trigger();
        looks = looksOf(bar);
        EXPECT_FALSE(looks.labelled);
        EXPECT_TRUE(looks.sized);
        EXPECT_EQ(bar->GetButtonSize(), MOToolBar::kPlainButton);
        for (QToolButton* button : buttonsOf(bar))
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);

        // The bar's own menu offers them back.
        EXPECT_EQ(chooseFromBarMenu(bar), "Show text labels");
        EXPECT_TRUE(looksOf(bar).labelled);
        // And takes them away again; the user quits without them.
        EXPECT_EQ(chooseFromBarMenu(bar), "No text labels");
        EXPECT_FALSE(looksOf(bar).labelled);
        first.exit();
    }
    Start second(prompts);
    ASSERT_TRUE(second.init());
    CMainFrame* frame = second.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    clickVolumeTab(frame);
    const BarLooks looks = looksOf(frame->bars().paneToolbar(1));
    EXPECT_FALSE(looks.labelled);
    EXPECT_TRUE(looks.sized);
    EXPECT_TRUE(prompts.problems.empty());
}

class SharedControlsWithPictures : public ::testing::Test {
protected:
    void TearDown() override
    {
        ViewerList::CloseAllFor(nullptr, nullptr);
        QCoreApplication::processEvents();
    }

    StartedProgram program;
    ScriptedPanePrompts panePrompts;
};

TEST_F(SharedControlsWithPictures, TheSearchBarTellsWhatACategoryHoldsAndTheHotKeyNamesTheShownPictures)
{
    CMainFrame* frame = program.frame();
    Volume* volume = program.volume();
    GradientProgressCtrl* searchBar = program.page()->progressBar();
    ASSERT_TRUE(searchBar->isVisible());
    EXPECT_EQ(searchBar->format(), LeftCat::kNoSelectionText);

    // Two pictures under "New Addition"; the user looks at the category.
    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures" / "walk";
    const std::vector<std::string> pictures = writePictures(folder, 2);
    volume->clearSelectedCategories();
    volume->selectCategory(program.newAddition());
    for (const std::string& path : pictures) {
        FileItem added;
        ASSERT_EQ(volume->addLinkByPath(added, path.c_str()), 1) << path;
    }
    volume->clearSelectedCategories();
    program.page()->RebuildTree(true);
    clickCategory(frame, program.page()->itemForCategory(program.newAddition()));
    ASSERT_TRUE(PumpUntil([&] { return listedPage(frame) == pageOf(volume, pictures); }));
    EXPECT_EQ(searchBar->format(), "Total: 2 files");

    // A click on the first picture shows it in the preview pane.
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    QTest::mouseClick(list->activeView()->viewport(), Qt::LeftButton, {}, list->itemRect(0).center());
    QWidget* pane = frame->previewView()->host();
    ASSERT_TRUE(PumpUntil([&] { return ViewerList::CountFor(pane) == 1; }));

    // The collection hot key: "Define" asks for a name and categories. OK with none is refused in words and
    // the dialog comes back; the user types a name and presses Return.
    const int files = volume->findFileIndex();
    int asked = 0;
    std::vector<QString> titles;
    std::vector<QString> startedWith;
    bool cancelNext = false;
    QTimer answering;
    answering.setInterval(5);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<RecategorizeDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        ++asked;
        if (cancelNext) {
            dialog->cancelButton()->click();
            return;
        }
        titles.push_back(dialog->windowTitle());
        startedWith.push_back(dialog->nameEdit()->text());
        if (asked == 1) {
            QTest::mouseClick(dialog->recategorizeButton(), Qt::LeftButton);
            return;
        }
        QTest::keyClicks(dialog->nameEdit(), QStringLiteral("Sunday walk"));
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
    });
    answering.start();
    ASSERT_TRUE(program.app().hooks().defineCollection);
    program.app().hooks().defineCollection(); // what hot key 2 runs
    ASSERT_TRUE(PumpUntil([&] { return volume->findFileIndex() == files + 1; }));
    answering.stop();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(titles, (std::vector<QString> { QStringLiteral("Define"), QStringLiteral("Define") }));
    EXPECT_EQ(startedWith, (std::vector<QString> { QString(), QString() }));
    ASSERT_EQ(panePrompts.messages.size(), 1u);
    EXPECT_EQ(panePrompts.messages[0].text, "No name entered");

    // The volume holds the collection of the shown picture under the typed name.
    FileItem collection;
    bool found = false;
    for (int id = 0; id <= files && !found; ++id)
        if (volume->findFileIndex(id) == id) {
            collection = volume->fileItem(id);
            found = collection.fileType() == Volume::kCollectionType;
        }
    ASSERT_TRUE(found);
    EXPECT_EQ(collection.name(), "Sunday walk");
    FileItem shown(volume, pictures.front().c_str());
    ASSERT_EQ(shown.resolve(), 1);
    EXPECT_TRUE(collection.properties().collectionEntry(shown.fileId(), 0));

    // Cancel leaves the volume as it was.
    cancelNext = true;
    answering.start();
    program.app().hooks().defineCollection();
    ASSERT_TRUE(PumpUntil([&] { return asked == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(volume->findFileIndex(), files + 1);
}

// The start's questions answered by the test, but the volume's password asked with the program's
// own dialog, as a user meets it.
class RealPasswordPrompts : public ScriptedPrompts {
public:
    bool askVolumePassword(const std::string& volumeName, const VolumePasswordCheck& check) override
    {
        ++volumePasswordAsked;
        return real.askVolumePassword(volumeName, check);
    }
    QtUserPrompts real;
    int volumePasswordAsked = 0;
};

TEST(SharedControlsJourney, AProtectedVolumeOpensAtStartOnlyWithItsPasswordTypedIntoThePassPhraseDialog)
{
    EnvironmentKeeper environment;
    FreshHome home;
    RealPasswordPrompts prompts;
    std::string volumeName;
    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        volumeName = fs::path(first.app().volume().path()).filename().string();
        ASSERT_TRUE(first.app().volume().get()->password().SetPassword("open sesame", 0, nullptr));
        first.exit();
    }
    // The user types a wrong password, is told it is invalid in the same dialog, then types the
    // right one and presses Return.
    ScriptedPanePrompts told;
    struct Seen {
        const QDialog* dialog = nullptr;
        QString volume;
        bool typedShown = false;
        size_t typed = 0;
    };
    std::vector<Seen> seen;
    QTimer answering;
    answering.setInterval(5);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<PassPhraseDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->passwordEdit()->isEmpty() || seen.size() >= 2)
            return;
        Seen now;
        now.dialog = dialog;
        if (auto* name = dialog->findChild<QLineEdit*>(QString::number(PassPhraseDlg::kVolumeNameEdit)))
            now.volume = name->text();
        const bool first = seen.empty();
        QTest::keyClicks(
            dialog->passwordEdit(), first ? QStringLiteral("open sesam") : QStringLiteral("open sesame"));
        // The edit holds what was typed; no text of the dialog shows it.
        now.typed = dialog->passwordEdit()->byteSize();
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
            now.typedShown = now.typedShown || edit->text().contains(QStringLiteral("sesam"));
        seen.push_back(now);
        QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
    });
    answering.start();
    Start second(prompts);
    ASSERT_TRUE(second.init());
    answering.stop();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(prompts.volumePasswordAsked, 1);
    EXPECT_EQ(seen[0].dialog, seen[1].dialog) << "the dialog closed after the wrong password";
    EXPECT_EQ(seen[0].volume.toStdString(), volumeName);
    ASSERT_EQ(told.messages.size(), 1u);
    EXPECT_EQ(told.messages[0].title, "Password Entry Error");
    EXPECT_EQ(told.messages[0].text, "Invalid password - try again.");
    EXPECT_EQ(told.messages[0].icon, PanePrompts::Icon::Stop);
    EXPECT_EQ(seen[0].typed, 10u);
    EXPECT_EQ(seen[1].typed, 11u);
    EXPECT_FALSE(seen[0].typedShown || seen[1].typedShown);
    ASSERT_NE(second.app().mainFrame(), nullptr);
    EXPECT_TRUE(second.app().volume().get()->loaded());
    EXPECT_TRUE(prompts.problems.empty());
    second.exit();
}

} // namespace
} // namespace quarn
