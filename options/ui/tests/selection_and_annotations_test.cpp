// The selection dialog and what the file properties sheet does with it, on a real volume: files
// picked from disk and from the volume and popped back, a choice that chose nothing, the preview;
// annotations added (sounds only from the volume), stored as links and listed again; the sheet's
// preview picture and a sound's probed length.
#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "options/ui/file_prop.h"
#include "options/ui/selection_dlg.h"
#include "shell/controls/category_tree_ctrl.h"
#include "shell/controls/shell_list_ctrl.h"
#include "shell/leftpane/shell_folder_tree.h"
#include "shell/tests/controls_test_support.h"
#include "shell/tests/leftpane_test_support.h"
#include "testing/scoped_environment.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace quarn {
namespace {

using namespace quarn::testing;
namespace fs = std::filesystem;

// A sound of the given length: 8-bit mono PCM at 8000 samples a second.
void writeWav(const fs::path& path, double seconds)
{
    // One byte a sample makes the count serve as the data size too: 2.0 seconds give 16000 samples
    // and 16000 bytes.
    const uint32_t samples = static_cast<uint32_t>(seconds * 8000);
    std::vector<char> b;
    auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    text("RIFF");
    // The RIFF size leaves out its own tag and size field: of the 44 header bytes 36 count, plus
    // the samples.
    putLe(b, 36 + samples, 4);
    text("WAVE");
    text("fmt ");
    putLe(b, 16, 4);
    putLe(b, 1, 2);
    putLe(b, 1, 2);
    putLe(b, 8000, 4);
    putLe(b, 8000, 4);
    putLe(b, 1, 2);
    putLe(b, 8, 2);
    text("data");
    putLe(b, samples, 4);
    // A square wave round 128, the silent level of unsigned 8-bit PCM: samples 0 to 7 are 88,
    // samples 8 to 15 are 168, then it repeats.
    for (uint32_t i = 0; i < samples; ++i)
        b.push_back(static_cast<char>(128 + ((i / 8) % 2 ? 40 : -40)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

// Builds a volume in a temporary folder for each test: harbour.bmp, gull.wav and bell.wav are
// catalogued, while quay.bmp and waves.wav in the disk subfolder are just files on disk.
// openFolder and clickRow send mouse clicks to the widgets, so their page has to be shown first.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControlsApplication();
        // The process id keeps test processes that run side by side out of one another's folder. A
        // folder left behind under the same id is removed before use.
        folder_ = fs::temp_directory_path() / ("quarn-selection-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "disk");
        // The folder tree starts at the home folder: the test's own.
        home_.emplace("HOME", folder_.string());
        volume_ = std::make_unique<Volume>((folder_ / "selection.vol").string());
        // A failed assertion here skips the test body, but TearDown still runs, so it has to cope
        // with items that were never filled.
        ASSERT_TRUE(volume_->loaded());
        // The picture is filed in this category too, not just the sounds, so ticking it lists
        // three files.
        sounds_ = volume_->addCategory("Sounds", volume_->idArrayAt(CategoryKind::kUser));
        writeBmp(folder_ / "harbour.bmp", 40, 30, 7);
        writeWav(folder_ / "gull.wav", 2.0);
        writeWav(folder_ / "bell.wav", 1.0);
        writeBmp(folder_ / "disk" / "quay.bmp", 20, 10, 3);
        writeWav(folder_ / "disk" / "waves.wav", 1.0);
        picture_ = add("harbour.bmp");
        gull_ = add("gull.wav");
        bell_ = add("bell.wav");
    }
    void TearDown() override
    {
        // The items go before the volume they were filled from, and the folder goes last, once the
        // volume on it is closed.
        picture_.clear();
        gull_.clear();
        bell_.clear();
        volume_.reset();
        home_.reset();
        fs::remove_all(folder_);
    }
    FileItem add(const std::string& name)
    {
        // The new link is filed under the selected category, so the selection is cut down to that
        // one first. It is cleared afterwards, or it would carry over into what the test does
        // next.
        volume_->clearSelectedCategories();
        volume_->selectCategory(sounds_);
        FileItem item;
        EXPECT_EQ(volume_->addLinkByPath(item, (folder_ / name).c_str()), 1);
        volume_->clearSelectedCategories();
        return item;
    }
    // The Volume page shown, the category ticked, its files listed.
    static void tickOnVolumePage(SelectionDlg& dialog, int category)
    {
        dialog.tabs()->setCurrentWidget(dialog.volumePage());
        CategoryTreeCtrl* tree = dialog.volumePage()->tree();
        // A toggle, not a set: a second call for the same category takes the tick off again.
        tree->ToggleTick(tree->FindItemByData(category));
    }
    // The Filesystem page showing the folder's files.
    static void openFolder(SelectionDlg& dialog, const fs::path& folder)
    {
        dialog.tabs()->setCurrentWidget(dialog.filePage());
        ShellFolderTree* tree = dialog.filePage()->tree();
        // expandTo opens the tree down to the folder and returns its row. The row is scrolled into
        // view because the click goes to a point in the viewport. A failed assertion leaves only
        // this helper; the calling test goes on.
        QTreeWidgetItem* row = tree->expandTo(folder.string());
        ASSERT_NE(row, nullptr);
        tree->scrollToItem(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    }
    static void clickRow(ShellListCtrl* list, const QString& name, Qt::KeyboardModifiers keys = {})
    {
        // The folder list is searched by name with extension (quay.bmp), the volume list without
        // it (harbour). Qt::ControlModifier adds the row to the selection instead of replacing it.
        const int row = list->findName(name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, keys, list->visualItemRect(list->item(row)).center());
    }

    EnvironmentKeeper environment_;
    fs::path folder_;
    std::optional<test::ScopedEnvironment> home_;
    std::unique_ptr<Volume> volume_;
    int sounds_ = -1;
    FileItem picture_, gull_, bell_;
    ScriptedPanePrompts prompts_;
};

TEST_F(SelectionTest, NothingChosenPopsNothing)
{
    SelectionDlg dialog(volume_.get(), false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Volume / File Selection"));
    EXPECT_EQ(dialog.preview(), nullptr);
    // exec blocks until the dialog closes, so the steps are queued beforehand and run from its
    // event loop. They must end by closing the dialog, or the test hangs.
    QTimer::singleShot(0, &dialog, [&] {
        // Only the folder tree clicked: OK chooses nothing.
        openFolder(dialog, folder_ / "disk");
        dialog.accept();
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    // Accepted alone does not mean that something was chosen; the source tells. Popping is still
    // allowed and gives the empty string or no item.
    EXPECT_EQ(dialog.GetSelectionSource(), SelectionDlg::kNone);
    EXPECT_EQ(dialog.PopSelectedPath(), "");
    EXPECT_FALSE(dialog.PopSelectedItem().has_value());
}

TEST_F(SelectionTest, FilesClickedInTheFolderListAreChosenByPathAndTheKindComboNarrowsTheList)
{
    SelectionDlg dialog(volume_.get(), true);
    dialog.SetCaption(QStringLiteral("Pick"));
    // A null text leaves the tab's own caption in place, so only the second one changes.
    dialog.SetTabTexts(QString(), QStringLiteral("Catalogue"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pick"));
    EXPECT_EQ(dialog.tabs()->tabText(0), QStringLiteral("Filesystem"));
    EXPECT_EQ(dialog.tabs()->tabText(1), QStringLiteral("Catalogue"));
    // Entry 2 of the kind box is Audio: of the two files in the folder, only waves.wav is listed
    // until the box goes to entry 0.
    dialog.SetFileKindMode(2);
    QTimer::singleShot(0, &dialog, [&] {
        openFolder(dialog, folder_ / "disk");
        ShellListCtrl* list = dialog.filePage()->list();
        EXPECT_EQ(dialog.filePage()->kindCombo()->currentText(), QStringLiteral("Audio"));
        EXPECT_EQ(list->count(), 1);
        EXPECT_EQ(list->findName(QStringLiteral("quay.bmp")), -1);
        dialog.filePage()->kindCombo()->setCurrentIndex(0);
        // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the signal
        // is sent by hand to have the page list the files again.
        emit dialog.filePage()->kindCombo()->activated(0);
        EXPECT_EQ(list->count(), 2);
        clickRow(list, QStringLiteral("quay.bmp"));
        // The preview shows the picture; a sound shows the sound's picture.
        EXPECT_FALSE(dialog.preview()->box()->preview().fallback);
        clickRow(list, QStringLiteral("waves.wav"), Qt::ControlModifier);
        EXPECT_TRUE(dialog.preview()->box()->preview().fallback);
        dialog.accept();
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSelectionSource(), SelectionDlg::kFilesystem);
    // A set, because the order of popping is not tested. Each pop takes one path off, and the
    // empty string ends the loop.
    std::set<std::string> paths;
    for (std::string path = dialog.PopSelectedPath(); !path.empty(); path = dialog.PopSelectedPath())
        paths.insert(path);
    EXPECT_EQ(paths,
        (std::set<std::string> {
            (folder_ / "disk" / "quay.bmp").string(), (folder_ / "disk" / "waves.wav").string() }));
}

TEST_F(SelectionTest, FilesOfTickedCategoriesAreChosenFromTheVolume)
{
    // The byte 1 splits the annotation in two, and the preview's description shows the second
    // part. The escape ends before the T because that is no hex digit; a letter from a to f there
    // would be read as part of it.
    ASSERT_TRUE(picture_.properties().setAnnotation("Harbour\x01The evening boats"));
    SelectionDlg dialog(volume_.get(), true);
    QTimer::singleShot(0, &dialog, [&] {
        tickOnVolumePage(dialog, sounds_);
        // The page starts on the third entry, as the main window's box does.
        EXPECT_EQ(dialog.volumePage()->modeCombo()->currentText(), QStringLiteral("Including Any"));
        ShellListCtrl* list = dialog.volumePage()->list();
        EXPECT_EQ(list->count(), 3);
        clickRow(list, QStringLiteral("harbour"));
        EXPECT_EQ(dialog.preview()->description()->text(), QStringLiteral("The evening boats"));
        EXPECT_FALSE(dialog.preview()->box()->preview().fallback);
        clickRow(list, QStringLiteral("gull"), Qt::ControlModifier);
        dialog.accept();
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSelectionSource(), SelectionDlg::kVolume);
    std::set<int> ids;
    for (std::optional<FileItem> item = dialog.PopSelectedItem(); item; item = dialog.PopSelectedItem())
        ids.insert(item->fileId());
    EXPECT_EQ(ids, (std::set<int> { picture_.fileId(), gull_.fileId() }));
    // The path side stays empty when the choice came from the volume, so a caller goes by the
    // source to know which kind to pop.
    EXPECT_EQ(dialog.PopSelectedPath(), "");
}

TEST_F(SelectionTest, CancelChoosesNothing)
{
    SelectionDlg dialog(volume_.get(), true);
    QTimer::singleShot(0, &dialog, [&] {
        tickOnVolumePage(dialog, sounds_);
        // A file is selected before the dialog is rejected, so the empty result comes from the
        // cancel and not from a lack of choice.
        clickRow(dialog.volumePage()->list(), QStringLiteral("gull"));
        dialog.reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetSelectionSource(), SelectionDlg::kNone);
    EXPECT_FALSE(dialog.PopSelectedItem().has_value());
}

TEST_F(SelectionTest, AnnotationsTakeOnlySoundsFromTheVolumeAndAnyFileFromDiskAndAreStoredAsLinks)
{
    FileProp sheet(*volume_);
    sheet.SetFile(picture_);
    sheet.tabs()->setCurrentWidget(sheet.annotations());
    CFilePropAnno* page = sheet.annotations();
    ASSERT_EQ(page->list()->topLevelItemCount(), 0);
    const std::string quay = (folder_ / "disk" / "quay.bmp").string();
    // Items from the volume must be sounds, so gull is taken and the picture refused with one
    // message. A path from disk is taken whatever its kind, so the bitmap passes, and two rows
    // remain.
    page->AddPicked({ gull_, picture_ }, { quay });
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, "Can only add Audio files.");
    ASSERT_EQ(page->list()->topLevelItemCount(), 2);
    EXPECT_EQ(page->list()->topLevelItem(0)->text(0), QStringLiteral("gull"));
    EXPECT_EQ(page->list()->topLevelItem(0)->text(1), QStringLiteral("WAV"));
    EXPECT_EQ(page->list()->topLevelItem(1)->text(0), QStringLiteral("quay"));

    ASSERT_TRUE(sheet.applyAll());
    // A second item, looked up through the volume, so that the check reads what applyAll stored
    // and not the sheet's own item.
    FileItem stored(volume_.get(), (folder_ / "harbour.bmp").c_str());
    ASSERT_EQ(stored.resolve(), 1);
    std::vector<std::string> paths = stored.properties().attachmentPaths();
    // Sorted, as the storing order is not tested. The expected list is written in sorted order
    // too: disk/quay.bmp comes before gull.wav.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string> { quay, gull_.recordText() }));
    // The list is read again from the file: the rows are now the file's own attachments, by path.
    ASSERT_EQ(page->list()->topLevelItemCount(), 2);
    // Column 2 holds the path. Rows are looked up afresh because applying rebuilt the list. The
    // cast gives both returns the same type, which the lambda's deduced return type needs.
    auto rowOf = [&](const std::string& path) {
        for (int i = 0; i < page->list()->topLevelItemCount(); ++i)
            if (page->list()->topLevelItem(i)->text(2).toStdString() == path)
                return page->list()->topLevelItem(i);
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    ASSERT_NE(rowOf(quay), nullptr);
    ASSERT_NE(rowOf(gull_.recordText()), nullptr);
    EXPECT_EQ(rowOf(quay)->text(0), QStringLiteral("quay"));

    // Playing a row plays the volume's file when it is catalogued, else the path.
    std::vector<std::pair<int, std::string>> played;
    // The player is set for the class, not for one sheet, and this one refers to a local vector.
    // It must be taken out before the test ends, so the assertions that could leave early wait
    // until that is done.
    FileProp::SetPlayer([&](const FileItem& file) { played.emplace_back(file.fileId(), file.recordText()); });
    page->list()->setCurrentItem(rowOf(gull_.recordText()));
    page->PlaySelected();
    page->list()->setCurrentItem(rowOf(quay));
    page->PlaySelected();
    FileProp::SetPlayer({});
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].first, gull_.fileId());
    // A path that is not catalogued has the id -1 and is handed on as its text.
    EXPECT_EQ(played[1], std::make_pair(-1, quay));

    // Both removed again, with the one question.
    prompts_.answers = { true };
    // The removal is applied like any other edit, and stored is resolved again to read the new
    // state.
    page->DeleteAll();
    ASSERT_TRUE(sheet.applyAll());
    ASSERT_EQ(stored.resolve(), 1);
    EXPECT_TRUE(stored.properties().attachmentPaths().empty());
    prompts_.messages.clear();
    page->DeleteAll();
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, "No annotations to remove.");
}

TEST_F(SelectionTest, ThePopupMenuGreysWhatNeedsARowUntilOneIsSelected)
{
    FileProp sheet(*volume_);
    sheet.SetFile(picture_);
    sheet.tabs()->setCurrentWidget(sheet.annotations());
    CFilePropAnno* page = sheet.annotations();
    page->AddPicked({ gull_ }, {});
    auto enabled = [&] {
        // The menu is built anew for each look, so its entries show the state of the moment. The
        // caller owns it, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(page->buildMenu());
        std::vector<std::pair<QString, bool>> entries;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries.emplace_back(action->text(), action->isEnabled());
        return entries;
    };
    using Entries = std::vector<std::pair<QString, bool>>;
    // There is a row but none is selected, and that greys even Delete All. Add needs no row.
    EXPECT_EQ(enabled(),
        (Entries { { "&Add", true }, { "&Delete", false }, { "D&elete All", false }, { "&Play", false } }));
    EXPECT_FALSE(page->deleteButton()->isEnabled());
    page->list()->setCurrentItem(page->list()->topLevelItem(0));
    EXPECT_EQ(enabled(),
        (Entries { { "&Add", true }, { "&Delete", true }, { "D&elete All", true }, { "&Play", true } }));
    EXPECT_TRUE(page->deleteButton()->isEnabled());
}

TEST_F(SelectionTest, ThePreviewIsThePicturesThumbnailOrTheSoundsPictureAndASoundShowsItsLength)
{
    // 3725.5 seconds are 1 hour (3600), 2 minutes (120) and 5.5 seconds.
    EXPECT_EQ(CFilePropGeneral::DurationText(3725.5), "Duration: 1 hr, 2 min, 5.5 sec");
    EXPECT_EQ(CFilePropGeneral::DurationText(0), "Duration: 0 hr, 0 min, 0.0 sec");

    FileProp pictureSheet(*volume_);
    pictureSheet.SetFile(picture_);
    EXPECT_FALSE(pictureSheet.preview().fallback);
    EXPECT_LE(pictureSheet.preview().picture.width(), FileProp::kPreviewWidth);
    EXPECT_LE(pictureSheet.preview().picture.height(), FileProp::kPreviewHeight);
    // A picture's size is known as soon as the file is set, whereas the sound's length below may
    // arrive later and has to be waited for.
    EXPECT_TRUE(pictureSheet.general()->mediaSizeKnown());

    FileProp soundSheet(*volume_);
    soundSheet.SetFile(gull_);
    EXPECT_TRUE(soundSheet.preview().fallback);
    EXPECT_FALSE(soundSheet.preview().picture.isNull());
    ASSERT_TRUE(WaitFor([&] { return soundSheet.general()->mediaSizeKnown(); }));
    EXPECT_EQ(soundSheet.general()->fieldText(CFilePropGeneral::kMediaSize),
        QStringLiteral("Duration: 0 hr, 0 min, 2.0 sec"));
}

} // namespace
} // namespace quarn
