// Picking files with the selection dialog from the main window: a picture's properties get two
// sounds of the volume as annotations (ticked category, files listed, two chosen) and a sound
// from disk, each seen in the annotations list, stored with the picture and listed again when
// the sheet is opened anew; the properties of a picture and of a sound show the preview and the
// sound's length; the thumbnail album takes its background image from the dialog's folder list.
#include "app/tests/browse_journey_support.h"

#include "catalogue/file_item.h"
#include "media/playback/playback_runtime.h"
#include "options/ui/file_prop.h"
#include "options/ui/options_commands.h"
#include "options/ui/selection_dlg.h"
#include "shell/controls/category_tree_ctrl.h"
#include "shell/controls/shell_list_ctrl.h"
#include "shell/exchange/exchange_dialogs.h"
#include "shell/leftpane/shell_folder_tree.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QTabWidget>

#include <fstream>

namespace quarn {
namespace {

using namespace quarn::testing;

// Checks the selection dialog by driving real windows with mouse clicks and then reading back what
// the volume or the disk holds. A Harbour builds the same starting point for each test: a running
// program whose list shows one picture and two generated sounds. The windows are modal, so a test
// arms a WhenModal handler for each window before it triggers the command, and asks done() once
// the command returns. Where one window opens another, the inner handler runs while the outer one
// waits inside its click. Values are captured in locals inside the handlers and compared after the
// windows have closed.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Ties the options commands to a scope: installed on construction, shut down on destruction.
// Harbour relies on this to have them outlive its program.
struct OptionsInstalled {
    OptionsInstalled()
    {
        // In GStreamer, fakesink discards whatever it receives, so playback needs no sound device.
        PlaybackRuntime::SetAudioSink("fakesink");
        InstallOptionsCommands(SpeechOutput::Buffer);
    }
    ~OptionsInstalled() { ShutdownOptions(); }
};

// A sound of the given length: 8-bit mono PCM at 8000 samples a second.
void writeWav(const fs::path& path, double seconds)
{
    // One byte a sample, so this is also the size of the data in bytes: 2.0 seconds give 16000. A
    // fraction of a sample is cut off.
    const uint32_t samples = static_cast<uint32_t>(seconds * 8000);
    std::vector<char> b;
    // Copies exactly four characters without a terminator, so each tag must be four long; "fmt "
    // needs its trailing space.
    auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    text("RIFF");
    // The RIFF size counts what follows this field: 4 for "WAVE", 8 + 16 for the format chunk and
    // 8 for the data header make 36, plus the samples. A two second sound writes 16036 here and is
    // 16044 bytes long on disk.
    putLe(b, 36 + samples, 4);
    text("WAVE");
    text("fmt ");
    // The length of the format chunk: the six fields below take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
    // Adding a field means changing this and the 36 above.
    putLe(b, 16, 4);
    putLe(b, 1, 2);
    putLe(b, 1, 2);
    putLe(b, 8000, 4);
    // Bytes a second: 8000 samples of one channel and one byte each. A reader can derive the
    // length from it, 16000 / 8000 = 2 seconds.
    putLe(b, 8000, 4);
    putLe(b, 1, 2);
    putLe(b, 8, 2);
    text("data");
    putLe(b, samples, 4);
    // A square wave around 128, the silent level of unsigned 8-bit sound: eight samples at 88,
    // then eight at 168. It repeats every 16 samples, which is 500 Hz.
    for (uint32_t i = 0; i < samples; ++i)
        b.push_back(static_cast<char>(128 + ((i / 8) % 2 ? 40 : -40)));
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

// Finds the row by its shown name and clicks its middle. It scrolls first, because the rectangle
// is in viewport coordinates and a click on a row out of view would miss. A failed ASSERT leaves
// only this helper; the caller goes on.
void clickRow(ShellListCtrl* list, const QString& name, Qt::KeyboardModifiers keys = {})
{
    const int row = list->findName(name);
    ASSERT_GE(row, 0) << name.toStdString();
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, keys, list->visualItemRect(list->item(row)).center());
}

// Clicks the check box of the category's row and not its label, so that the category is ticked as
// a user would tick it.
void clickTick(CategoryTreeCtrl* tree, int category)
{
    QTreeWidgetItem* item = tree->FindItemByData(category);
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->checkRect(item).center());
}

// Brings the Filesystem page to the front before clicking, since the tree must be visible to be
// hit. expandTo opens the branches down to the folder and gives its row; the click on that row
// makes the page's list show the folder's files.
void openFolder(SelectionDlg* dialog, const fs::path& folder)
{
    dialog->tabs()->setCurrentWidget(dialog->filePage());
    ShellFolderTree* tree = dialog->filePage()->tree();
    QTreeWidgetItem* row = tree->expandTo(folder.string());
    ASSERT_NE(row, nullptr);
    tree->scrollToItem(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
}

// The program with a picture and two sounds imported into "New Addition", its list showing them.
struct Harbour {
    Harbour()
    {
        folder = fs::path(std::getenv("HOME")) / "Pictures" / "harbour";
        writePictures(folder, 1);
        writeWav(folder / "gull.wav", 2.0);
        writeWav(folder / "bell.wav", 1.0);
        // Checks here are EXPECT and not ASSERT, because a fatal assertion returns from its
        // function and cannot be used in a constructor.
        EXPECT_TRUE(importInto(program, folder, program.newAddition()));
        // The import takes the picture; the sounds are catalogued beside it.
        Volume* volume = program.volume();
        // Links go to the selected categories, so the selection is reduced to "New Addition"
        // before the sounds are added.
        volume->clearSelectedCategories();
        volume->selectCategory(program.newAddition());
        for (const char* name : { "gull.wav", "bell.wav" }) {
            FileItem sound;
            EXPECT_EQ(volume->addLinkByPath(sound, (folder / name).c_str()), 1);
        }
        volume->clearSelectedCategories();
        program.clickLabel(program.page()->itemForCategory(program.newAddition()));
        // One picture from the import and two linked sounds make three.
        EXPECT_TRUE(listShows(program, 3)) << ::testing::PrintToString(listedNames(program));
    }
    // Selects the file in the volume list and opens its properties from the toolbar.
    void openProperties(const std::string& name)
    {
        // The entry is looked up by file name with its extension, and its index gives the
        // rectangle to click. If nothing matches, chosen stays -1 and the ASSERT ends the method
        // before a window opens, so the caller's done() check fails too.
        ThumbnailListCtrl& list = volumeList(program);
        int chosen = -1;
        for (int i = 0; i < list.entryCount(); ++i)
            if (list.entryAt(i)->file().pathFileName() == name)
                chosen = i;
        ASSERT_GE(chosen, 0);
        list.SelectNone();
        QTest::mouseClick(list.activeView()->viewport(), Qt::LeftButton, {}, list.itemRect(chosen).center());
        // The button's enabled state follows the selection, so it is refreshed before it is tested
        // below.
        program.frame()->UpdateCommandStates();
        QAction* button = toolbarButton(program.frame(), res::kButtonProperties);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->trigger();
    }
    // Builds a new item from the path and resolves it against the volume, so a test sees what was
    // stored and not what the sheet still held.
    FileItem stored(const std::string& name)
    {
        FileItem file(program.volume(), (folder / name).c_str());
        EXPECT_EQ(file.resolve(), 1);
        return file;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The options commands are therefore there before the program starts and are shut
    // down only after it has gone.
    OptionsInstalled options;
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    fs::path folder;
};

TEST(SelectionJourney, SoundsPickedInTheSelectionDialogBecomeThePicturesAnnotations)
{
    Harbour harbour;
    const fs::path waves = fs::path(std::getenv("HOME")) / "Music" / "waves.wav";
    writeWav(waves, 1.0);

    // First the volume's sounds: the category ticked lists its three files; the two sounds chosen.
    QStringList listed, rows;
    int source = -1;
    // Answers the dialog that the sheet's Add button opens, so it must be armed before the sheet
    // is.
    WhenModal<SelectionDlg> fromVolume([&](SelectionDlg* dialog) {
        dialog->tabs()->setCurrentWidget(dialog->volumePage());
        clickTick(dialog->volumePage()->tree(), harbour.program.newAddition());
        ShellListCtrl* list = dialog->volumePage()->list();
        for (int i = 0; i < list->count(); ++i)
            listed.push_back(list->item(i)->text());
        clickRow(list, QStringLiteral("gull"));
        // Control adds this row to the selection; a plain click would drop "gull".
        clickRow(list, QStringLiteral("bell"), Qt::ControlModifier);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        source = dialog->GetSelectionSource();
    });
    WhenModal<FileProp> sheet([&](FileProp* s) {
        s->tabs()->setCurrentWidget(s->annotations());
        QTest::mouseClick(s->annotations()->addButton(), Qt::LeftButton);
        // The click on Add returns only after the selection dialog has closed, so the new rows can
        // be read at once.
        for (int i = 0; i < s->annotations()->list()->topLevelItemCount(); ++i)
            rows.push_back(s->annotations()->list()->topLevelItem(i)->text(0));
        s->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    harbour.openProperties("picture0.bmp");
    ASSERT_TRUE(sheet.done());
    ASSERT_TRUE(fromVolume.done());
    listed.sort();
    // The volume page shows names without extension, and it lists the picture too.
    EXPECT_EQ(listed, (QStringList { "bell", "gull", "picture0" }));
    EXPECT_EQ(source, SelectionDlg::kVolume);
    rows.sort();
    EXPECT_EQ(rows, (QStringList { "bell", "gull" }));
    std::vector<std::string> paths = harbour.stored("picture0.bmp").properties().attachmentPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
        (std::vector<std::string> {
            (harbour.folder / "bell.wav").string(), (harbour.folder / "gull.wav").string() }));

    // Then a sound from disk through the Filesystem page; the sheet opened anew lists all three.
    QStringList reopened;
    WhenModal<SelectionDlg> fromDisk([&](SelectionDlg* dialog) {
        openFolder(dialog, waves.parent_path());
        clickRow(dialog->filePage()->list(), QStringLiteral("waves.wav"));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    WhenModal<FileProp> again([&](FileProp* s) {
        s->tabs()->setCurrentWidget(s->annotations());
        // Opens the selection dialog by a direct call this time; fromDisk answers it before the
        // call returns.
        s->annotations()->AddAnnotation();
        s->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    harbour.openProperties("picture0.bmp");
    ASSERT_TRUE(again.done());
    ASSERT_TRUE(fromDisk.done());
    WhenModal<FileProp> third([&](FileProp* s) {
        s->tabs()->setCurrentWidget(s->annotations());
        // Column 2 holds the full path, where column 0 read earlier holds the name.
        for (int i = 0; i < s->annotations()->list()->topLevelItemCount(); ++i)
            reopened.push_back(s->annotations()->list()->topLevelItem(i)->text(2));
        s->reject();
    });
    harbour.openProperties("picture0.bmp");
    ASSERT_TRUE(third.done());
    reopened.sort();
    QStringList expected { QString::fromStdString((harbour.folder / "bell.wav").string()),
        QString::fromStdString((harbour.folder / "gull.wav").string()),
        QString::fromStdString(waves.string()) };
    expected.sort();
    EXPECT_EQ(reopened.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
    EXPECT_TRUE(harbour.panePrompts.messages.empty());
}

TEST(SelectionJourney, ThePropertiesShowAPicturesPreviewAndASoundsLength)
{
    Harbour harbour;
    bool picturePreview = false;
    int previewBoxes = 0;
    WhenModal<FileProp> pictureSheet([&](FileProp* s) {
        picturePreview = !s->preview().fallback && !s->preview().picture.isNull();
        // Each page has its own preview box, which is visible only while its page is the current
        // tab. The pages are therefore brought forward one by one, and a box counts only if it
        // shows a real preview and not the fallback: four in all.
        for (QWidget* page : { static_cast<QWidget*>(s->general()), static_cast<QWidget*>(s->description()),
                 static_cast<QWidget*>(s->categories()), static_cast<QWidget*>(s->annotations()) }) {
            s->tabs()->setCurrentWidget(page);
            auto* box = page->findChild<FilePreviewBox*>(QStringLiteral("FilePreview"));
            // Shown once the page's new widgets have had their turn of the event loop.
            PumpUntil([&] { return box != nullptr && box->isVisible(); });
            previewBoxes += box != nullptr && box->isVisible() && !box->preview().fallback;
        }
        s->reject();
    });
    harbour.openProperties("picture0.bmp");
    ASSERT_TRUE(pictureSheet.done());
    EXPECT_TRUE(picturePreview);
    EXPECT_EQ(previewBoxes, 4);

    bool soundPicture = false;
    QString length;
    WhenModal<FileProp> soundSheet([&](FileProp* s) {
        soundPicture = s->preview().fallback && !s->preview().picture.isNull();
        // The length is not known as soon as the sheet opens, so events are processed until it is.
        // If that never happens, the comparison of the text below fails.
        PumpUntil([&] { return s->general()->mediaSizeKnown(); });
        length = s->general()->fieldText(CFilePropGeneral::kMediaSize);
        s->reject();
    });
    harbour.openProperties("gull.wav");
    ASSERT_TRUE(soundSheet.done());
    EXPECT_TRUE(soundPicture);
    EXPECT_EQ(length, QStringLiteral("Duration: 0 hr, 0 min, 2.0 sec"));
}

TEST(SelectionJourney, TheAlbumTakesItsBackgroundImageFromTheSelectionDialog)
{
    Harbour harbour;
    const fs::path backgrounds = fs::path(std::getenv("HOME")) / "Backgrounds";
    writeBmp(backgrounds / "sand.bmp", 30, 20, 9);
    // A sound beside the picture proves the filter: only "sand.bmp" may be offered.
    writeWav(backgrounds / "surf.wav", 1.0);
    const fs::path album = fs::path(std::getenv("HOME")) / "Album";
    fs::create_directories(album);

    harbour.program.frame()->fileView()->selection().selectAll();
    QAction* page = menuAction(harbour.program.frame(), res::kThumbnailPage);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isEnabled());
    QStringList offered;
    WhenModal<SelectionDlg> picker([&](SelectionDlg* dialog) {
        openFolder(dialog, backgrounds);
        // Pictures are offered first.
        ShellListCtrl* list = dialog->filePage()->list();
        for (int i = 0; i < list->count(); ++i)
            offered.push_back(list->item(i)->text());
        clickRow(list, QStringLiteral("sand.bmp"));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    AlbumResult written;
    bool useImage = false;
    WhenModal<ThumbnailPageDlg> albumDialog([&](ThumbnailPageDlg* dialog) {
        auto* browse = dialog->findChild<QPushButton*>(QStringLiteral("ImageBrowse"));
        ASSERT_NE(browse, nullptr);
        browse->click();
        // Read after the browse click has returned, thus with the image already picked.
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("Use Image"))
                useImage = box->isChecked();
        dialog->directoryEdit()->setText(QString::fromStdString(album.string()));
        dialog->okButton()->click();
        written = dialog->result();
    });
    page->trigger();
    ASSERT_TRUE(albumDialog.done());
    ASSERT_TRUE(picker.done());
    EXPECT_EQ(offered, QStringList { "sand.bmp" });
    EXPECT_TRUE(useImage);
    EXPECT_TRUE(written.written) << written.error;
    // The harbour pictures include no file of this name, so it can only have come from the
    // background choice.
    EXPECT_TRUE(fs::exists(album / "sand.bmp"));
}

} // namespace
} // namespace quarn
