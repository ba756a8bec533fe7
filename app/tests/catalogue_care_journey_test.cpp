// Looking after a catalogue from the main window: a file's properties (its title and description
// changed, then found by keyword search), a category's and the volume's figures, an alias added
// to a category through the tree's "Edit Alias List ..." (a folder imported afterwards lands in
// it), and the volume options (an index switched off, kept after a restart; an unchanged OK
// rebuilds nothing).
#include "app/tests/browse_journey_support.h"

#include "catalogue/category_kind.h"
#include "catalogue/catman.h"
#include "catalogue/file_action_settings.h"
#include "catalogue/file_item.h"
#include "core/settings/index_settings.h"
#include "options/ui/category_aliases_dlg.h"
#include "options/ui/file_prop.h"
#include "options/ui/options_commands.h"
#include "options/ui/vol_opt_sheet.h"
#include "options/ui/volume_props.h"
#include "shell/frame/main_frame.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

namespace quarn {
namespace {

using namespace quarn::testing;
using Names = std::set<std::string>;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The options subsystem's commands for the length of one journey.
struct OptionsInstalled {
    // Speech goes to a buffer, so the journeys make no sound. Declare this object before the
    // program: the commands must be installed before the main frame is built, and destruction in
    // reverse order then ends the program before the options are shut down.
    OptionsInstalled() { InstallOptionsCommands(SpeechOutput::Buffer); }
    ~OptionsInstalled() { ShutdownOptions(); }
};

// The entry of the category tree's context menu for the item.
QAction* treeMenuEntry(LeftCat* page, QTreeWidgetItem* item, int id, QMenu*& menu)
{
    page->tree()->setCurrentItem(item);
    page->setContextItem(item);
    // The returned action belongs to this menu, so the menu is handed out too: the caller triggers
    // the entry first and deletes the menu afterwards. Entries are matched by the command id in
    // their data, not by their text, and the menu is handed out even when none matches.
    menu = page->edit().buildContextMenu();
    for (QAction* action : menu->actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

// Control+A and Backspace clear what an earlier search left in the field; otherwise "lanterns"
// would be typed behind "boats". Return starts the search, whose results arrive later, so callers
// wait with listShows before they look at the list.
void search(StartedProgram& program, const char* keyword)
{
    QLineEdit* edit = program.page()->keywordCombo()->lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromLatin1(keyword));
    QTest::keyClick(edit, Qt::Key_Return);
}

TEST(CatalogueCareJourney, ATitleAndDescriptionGivenInTheFilePropertiesAreFoundByKeywordSearch)
{
    OptionsInstalled options;
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    const fs::path harbour = fs::path(std::getenv("HOME")) / "Pictures" / "harbour";
    writePictures(harbour, 3);
    ASSERT_TRUE(importInto(program, harbour, program.newAddition()));
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ASSERT_TRUE(listShows(program, 3));

    // The click further down is aimed at an item's rectangle, so the test also waits until the
    // three cells have been drawn.
    ASSERT_TRUE(PumpUntil([&] { return listedPage(program.frame()).cellsDrawn == 3; }));
    // Nothing selected: the properties button is grey.
    ThumbnailListCtrl& list = volumeList(program);
    // Called by hand here and after the click, so that the button's state follows the selection at
    // once and the test does not depend on when the window refreshes it.
    program.frame()->UpdateCommandStates();
    QAction* button = toolbarButton(program.frame(), res::kButtonProperties);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());

    // The order of the list is not assumed: the picture is looked up by name, and -1 remains when
    // it is missing.
    int chosen = -1;
    for (int i = 0; i < list.entryCount(); ++i)
        if (list.entryAt(i)->file().pathFileName() == "picture1.bmp")
            chosen = i;
    ASSERT_GE(chosen, 0);
    QTest::mouseClick(list.activeView()->viewport(), Qt::LeftButton, {}, list.itemRect(chosen).center());
    program.frame()->UpdateCommandStates();
    ASSERT_TRUE(button->isEnabled());

    QString shownName, shownSize;
    // What the sheet shows is copied into strings while it is open; the checks run after trigger()
    // has returned, when the sheet may be gone.
    WhenModal<FileProp> sheet([&](FileProp* s) {
        shownName = s->general()->fieldText(CFilePropGeneral::kName);
        shownSize = s->general()->fieldText(CFilePropGeneral::kMediaSize);
        s->tabs()->setCurrentWidget(s->description());
        QTest::keyClicks(s->description()->titleEdit(), QStringLiteral("Evening boats"));
        s->description()->descriptionEdit()->setPlainText(QStringLiteral("Lanterns along the quay"));
        s->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    button->trigger();
    ASSERT_TRUE(sheet.done());
    // The name field leaves out the extension: picture1.bmp is shown as "picture1".
    EXPECT_EQ(shownName, QStringLiteral("picture1"));
    EXPECT_EQ(shownSize, QStringLiteral("48 x 32 pixels (24 BPP)"));

    // A new item made from the path and resolved against the volume shows that OK stored the texts
    // there, and not merely in the entry the list holds.
    FileItem file(program.volume(), (harbour / "picture1.bmp").c_str());
    ASSERT_EQ(file.resolve(), 1);
    EXPECT_EQ(file.properties().annotationTitle(), "Evening boats");
    EXPECT_EQ(file.properties().annotationDescription(), "Lanterns along the quay");

    // Found by its title, then by its description.
    if (!program.page()->titleCheck()->isChecked())
        QTest::mouseClick(program.page()->titleCheck(), Qt::LeftButton);
    search(program, "boats");
    ASSERT_TRUE(listShows(program, 1));
    EXPECT_EQ(listedNames(program), Names { "picture1.bmp" });
    // A click toggles the box, and its state is not asked first as it is for the title, so the
    // test counts on it being unchecked at this point.
    QTest::mouseClick(program.page()->descriptionCheck(), Qt::LeftButton);
    // The word stands in the description but not in the title, and with a capital letter there, so
    // a hit proves that descriptions are searched and that case does not matter.
    search(program, "lanterns");
    ASSERT_TRUE(listShows(program, 1));
    EXPECT_EQ(listedNames(program), Names { "picture1.bmp" });
}

// The same menu command opens two different dialogs: on a category's item the category's
// properties, on the root item those of the volume.
TEST(CatalogueCareJourney, PropertiesOfACategoryAndOfTheVolumeCountWhatTheyHold)
{
    OptionsInstalled options;
    StartedProgram program;
    const fs::path shore = fs::path(std::getenv("HOME")) / "Pictures" / "shore";
    writePictures(shore, 4);
    ASSERT_TRUE(importInto(program, shore, program.newAddition()));
    settle(program.app());
    LeftCat* page = program.page();

    QMenu* menu = nullptr;
    QAction* entry
        = treeMenuEntry(page, page->itemForCategory(program.newAddition()), res::kProperties, menu);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    std::map<int, QString> category;
    WhenModal<CategoryPropsDlg> categoryDialog([&](CategoryPropsDlg* d) {
        // The cast from a running number relies on the fields being numbered from 0 without gaps
        // up to kFieldCount.
        for (int f = 0; f < CategoryPropsDlg::kFieldCount; ++f)
            category[f] = d->fieldText(static_cast<CategoryPropsDlg::Field>(f));
        d->accept();
    });
    entry->trigger();
    // Not before this point: the entry just triggered belongs to the menu.
    delete menu;
    ASSERT_TRUE(categoryDialog.done());
    EXPECT_EQ(category[CategoryPropsDlg::kName], QStringLiteral("New Addition"));
    EXPECT_EQ(category[CategoryPropsDlg::kType], QStringLiteral("User Category"));
    EXPECT_EQ(
        category[CategoryPropsDlg::kFiles], QStringLiteral("4 category files (4 total descendant files)"));
    // The category has no subcategories, so the figures before and inside the brackets agree.
    EXPECT_EQ(category[CategoryPropsDlg::kTypes],
        QStringLiteral("4 (4) Images;   0 (0) Movie;   0 (0) Audio;   0 (0) Other files"));
    EXPECT_EQ(category[CategoryPropsDlg::kSubCategories], QStringLiteral("0 descendant categories"));

    // Builds a second menu and overwrites both pointers, which is why the first menu had to be
    // deleted above.
    entry = treeMenuEntry(page, page->rootItem(), res::kProperties, menu);
    ASSERT_NE(entry, nullptr);
    std::map<int, QString> volume;
    WhenModal<VolumePropertiesDlg> volumeDialog([&](VolumePropertiesDlg* d) {
        for (int f = 0; f < VolumePropertiesDlg::kFieldCount; ++f)
            volume[f] = d->fieldText(static_cast<VolumePropertiesDlg::Field>(f));
        d->accept();
    });
    entry->trigger();
    delete menu;
    ASSERT_TRUE(volumeDialog.done());
    EXPECT_EQ(volume[VolumePropertiesDlg::kName].toStdString(), program.volume()->path());
    EXPECT_EQ(volume[VolumePropertiesDlg::kFiles], QStringLiteral("4 total files"));
    EXPECT_EQ(volume[VolumePropertiesDlg::kTypes],
        QStringLiteral("4 Images;   0 Movie;   0 Audio;   0 Other files"));
    // Just the start of the text is checked; the number behind it also depends on categories this
    // test did not create.
    EXPECT_TRUE(volume[VolumePropertiesDlg::kCategories].contains(QStringLiteral("Total Categories (")));
}

TEST(CatalogueCareJourney, AnAliasAddedToACategoryFilesTheMatchingFolderUnderIt)
{
    OptionsInstalled options;
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    const int cats = volume->addCategory("Cats", program.subject());
    ASSERT_GE(cats, 0);
    // The category was added straight to the volume, so the tree has to be rebuilt before
    // itemForCategory can find an item for it.
    program.page()->RebuildTree(true);
    settle(program.app());

    QMenu* menu = nullptr;
    QAction* entry = treeMenuEntry(
        program.page(), program.page()->itemForCategory(cats), LeftCat::kCmdEditAliases, menu);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    int rowsAfterTyping = 0;
    WhenModal<EditAliasesDlg> editor([&](EditAliasesDlg* d) {
        // Typing into the empty last row adds the alias and a new empty row.
        d->list()->topLevelItem(d->rowCount() - 1)->setText(0, QStringLiteral("tabby"));
        // The editor opens with one empty row, so rowCount() - 1 is row 0. Typing fills that row
        // and appends another, which makes 2. The count is taken before accept() closes the
        // dialog.
        rowsAfterTyping = d->rowCount();
        d->accept();
    });
    entry->trigger();
    delete menu;
    ASSERT_TRUE(editor.done());
    EXPECT_EQ(rowsAfterTyping, 2);
    // One alias, although the editor had two rows: the empty last row is not stored.
    EXPECT_EQ(CategoryAliases(*volume, cats), std::vector<std::string> { "tabby" });

    // A folder named after the alias, imported with automatic categorisation, lands in "Cats".
    const fs::path tabby = fs::path(std::getenv("HOME")) / "Pictures" / "tabby";
    writePictures(tabby, 2);
    // The counterexample: this folder matches no alias, so its three pictures must stay out of
    // "Cats".
    writePictures(fs::path(std::getenv("HOME")) / "Pictures" / "dogs", 3);
    QAction* import = menuAction(program.frame(), res::kImportFiles);
    for (const char* folder : { "tabby", "dogs" }) {
        WhenModal<AddFilesOpenDlg> chooser([&](AddFilesOpenDlg* dialog) {
            dialog->methodCombo()->setCurrentIndex(
                dialog->methodCombo()->findText(QStringLiteral("Keep original")));
            // A click toggles the box, so it is clicked just when it is off; a second click would
            // switch automatic categorisation off again.
            if (!dialog->automaticCheck()->isChecked())
                dialog->automaticCheck()->click();
            if (QTreeWidgetItem* target = dialog->tree()->findCategory(program.newAddition()))
                CheckTreeWidget::setChecked(target, true);
            dialog->nameEdit()->setText(
                QString::fromStdString((fs::path(std::getenv("HOME")) / "Pictures" / folder).string()));
            dialog->importButton()->click();
        });
        import->trigger();
        ASSERT_TRUE(chooser.done());
    }
    settle(program.app());
    program.clickLabel(program.page()->itemForCategory(cats));
    // Five pictures were imported, and two may appear here.
    ASSERT_TRUE(listShows(program, 2));
    EXPECT_EQ(listedNames(program), (Names { "picture0.bmp", "picture1.bmp" }));
    // File names cannot tell the folders apart, as both number their pictures from picture0.bmp.
    // The path in the record shows that these came from the alias's folder.
    for (int i = 0; i < volumeList(program).entryCount(); ++i)
        EXPECT_NE(volumeList(program).entryAt(i)->file().recordText().find("/tabby/"), std::string::npos);
}

TEST(CatalogueCareJourney, AnIndexSwitchedOffInTheVolumeOptionsIsGoneAndStaysOffAfterARestart)
{
    // This test starts the program twice, so it sets up the surroundings itself instead of using
    // StartedProgram. They outlive both starts, which lets the second find in the same home what
    // the first stored there.
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    OptionsInstalled options;
    // These settings are shared by the whole process, so they are put to known values first;
    // another test may have changed them.
    IndexSettings::get() = IndexSettings();
    FileActionSettings::shared().setClashAction(FileActionSettings::kNewName);
    const fs::path garden = fs::path(std::getenv("HOME")) / "Pictures" / "garden";
    writePictures(garden, 3);
    {
        // The block ends the first program's life before the second is made.
        Start first(prompts);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = first.app().mainFrame();
        frame->resize(1000, 640);
        frame->show();
        Volume* volume = first.app().volume().get();
        const int subject = volume->idArrayAt(CategoryKind::kUser);
        const int target = volume->addCategory("Garden", subject);
        frame->categoryPage()->RebuildTree(true);
        ASSERT_TRUE(importFolder(frame, garden, QStringLiteral("Keep original"), target));
        auto* manager = dynamic_cast<CATMAN*>(volume->categoryManager());
        ASSERT_NE(manager, nullptr);
        // A root of 0 or more means the letter index exists. This is checked first, so that the
        // negative root expected later can be put down to the sheet.
        ASSERT_GE(manager->kindRoot(CategoryKind::kLetter), 0);

        QAction* command = menuAction(frame, res::kOptionsVolume);
        ASSERT_NE(command, nullptr);
        ASSERT_TRUE(command->isEnabled());
        int unchangedRebuilds = -1;
        WhenModal<VolOptSheet> unchanged([&](VolOptSheet* s) {
            // Both index pages are brought up without touching a box, so that looking at them is
            // shown to count as no change.
            s->tabs()->setCurrentWidget(s->catIndex());
            s->tabs()->setCurrentWidget(s->seriesIndex());
            s->accept();
            // Read after accept(), so that rebuilding caused by OK is counted, but still inside
            // the callback, while the sheet is there to be asked.
            unchangedRebuilds = s->catIndex()->rebuilds() + s->seriesIndex()->rebuilds();
        });
        command->trigger();
        ASSERT_TRUE(unchanged.done());
        EXPECT_EQ(unchangedRebuilds, 0);

        bool applyGrey = false, applyLit = false;
        WhenModal<VolOptSheet> sheet([&](VolOptSheet* s) {
            // Taken before the first click; the second reading comes after two changes, so the
            // pair shows that changes are what light the button.
            applyGrey = !s->applyButton()->isEnabled();
            s->tabs()->setCurrentWidget(s->catIndex());
            s->catIndex()->box(0)->click(); // "First Letter"
            s->tabs()->setCurrentWidget(s->files());
            // Differs from the kNewName set at the start, so the later comparison cannot pass
            // unless the sheet applied the choice.
            s->files()->clashRadio(FileActionSettings::kKeepExisting)->click();
            applyLit = s->applyButton()->isEnabled();
            s->buttons()->button(QDialogButtonBox::Ok)->click();
        });
        command->trigger();
        ASSERT_TRUE(sheet.done());
        EXPECT_TRUE(applyGrey);
        EXPECT_TRUE(applyLit);
        EXPECT_LT(manager->kindRoot(CategoryKind::kLetter), 0);
        EXPECT_EQ(FileActionSettings::shared().clashAction(), FileActionSettings::kKeepExisting);
        first.exit();
    }
    // Wipes what the first run left in memory. Without this the second program would show the
    // right values even if nothing had been saved; now they can come only from storage.
    IndexSettings::get() = IndexSettings();
    FileActionSettings::shared().setClashAction(FileActionSettings::kNewName);

    Start second(prompts);
    ASSERT_TRUE(second.init());
    // The program's settings keep the index switched off.
    IndexSettings stored;
    // Loads a separate object from the profile, so the check reads what is stored and not the
    // shared settings in memory.
    stored.load(second.app().profile());
    EXPECT_EQ(stored.letter, 0);
    // The type index was left alone and must still be on: switching one index off does not carry
    // the others with it.
    EXPECT_EQ(stored.type, 1);
    EXPECT_EQ(FileActionSettings::shared().clashAction(), FileActionSettings::kKeepExisting);
    // The sheet opened from Tools, Categories, Settings starts on "Auto-Categorise".
    int shownFirst = -1;
    // The page is noted before anything is clicked, and reject() closes the sheet without applying
    // anything.
    WhenModal<VolOptSheet> settings([&](VolOptSheet* s) {
        shownFirst = s->tabs()->currentIndex();
        s->reject();
    });
    menuAction(second.app().mainFrame(), res::kCategorySettings)->trigger();
    ASSERT_TRUE(settings.done());
    EXPECT_EQ(shownFirst, VolOptSheet::kAutoCategorise);
    second.exit();
}

} // namespace
} // namespace quarn
