// The dialogs that look after a catalogue, on a real volume: the figures of a category and the
// size forms, the alias text form and the alias dialogs' save and close, the file properties'
// description and category edits, the volume options' pages, and the setup wizard's checks.
#include "catalogue/category_kind.h"
#include "catalogue/file_action_settings.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "options/ui/category_aliases_dlg.h"
#include "options/ui/file_prop.h"
#include "options/ui/setup_wizard.h"
#include "options/ui/vol_opt_sheet.h"
#include "options/ui/volume_props.h"
#include "platform/registry.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/secret_line_edit.h"
#include "shell/tests/controls_test_support.h"
#include "shell/tests/leftpane_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace quarn {
namespace {

using namespace quarn::testing;
namespace fs = std::filesystem;

// Each test gets a new, empty volume in a temporary folder, fills it with categories and linked
// pictures, drives a dialog through its own widgets and then reads the result from the volume, the
// settings or the widgets. Confirmations and messages go through `prompts_`: a test queues its
// answers before the step that asks, and reads what was told afterwards. A dialog's edits count as
// stored only when the volume or the settings are asked again after Save or Apply. Some tests also
// change settings shared by the whole process, and set them again before they end.
class CareDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt widgets can be built only once an application object exists, so this call stands
        // before everything else in the set-up.
        ControlsApplication();
        // The process id keeps test runs that go on at the same time apart. Tests within one
        // process share the name, which is why the folder is emptied here as well as in TearDown.
        folder_ = fs::temp_directory_path() / ("quarn-care-dialogs-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        volume_ = std::make_unique<Volume>((folder_ / "care.vol").string());
        // A fatal failure here makes GoogleTest skip the test body, so no test works on a volume
        // that did not load; TearDown still runs.
        ASSERT_TRUE(volume_->loaded());
        subject_ = volume_->idArrayAt(CategoryKind::kUser);
    }
    void TearDown() override
    {
        // The volume goes before its folder: its file lies inside, and must not be removed from
        // under a live Volume.
        volume_.reset();
        fs::remove_all(folder_);
    }
    // A linked picture under the category.
    FileItem addPicture(const std::string& name, int category)
    {
        writeBmp(folder_ / name, 40, 30, 7);
        // The new link is filed under whatever categories are selected on the volume. Clearing
        // first keeps an earlier selection out, and clearing again after the link leaves nothing
        // selected for the test that called.
        volume_->clearSelectedCategories();
        volume_->selectCategory(category);
        FileItem item;
        // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a FileItem.
        EXPECT_EQ(volume_->addLinkByPath(item, (folder_ / name).c_str()), 1);
        volume_->clearSelectedCategories();
        return item;
    }

    fs::path folder_;
    std::unique_ptr<Volume> volume_;
    // The id of the user categories' root, the parent under which the tests add their own
    // categories; -1 until SetUp has a volume to ask.
    int subject_ = -1;
    ScriptedPanePrompts prompts_;
};

TEST_F(CareDialogsTest, SizesSwitchFormAtOneThousandAndOneMillionBytes)
{
    // The steps are decimal, not 1024: 999 is still plain bytes, 1000 becomes 1.0 with one
    // decimal, and 1500000 becomes 1.50 with two.
    EXPECT_EQ(SizeText("Volume size is ", 999, ""), "Volume size is 999 Bytes");
    EXPECT_EQ(SizeText("Volume size is ", 1000, ""), "Volume size is 1.0 KBytes");
    EXPECT_EQ(SizeText("Volume size is ", 1500000, ""), "Volume size is 1.50 MBytes");
    // The unit is chosen from the byte count before rounding: 999999 is below one million, so it
    // stays in KBytes, and 999.999 then rounds to 1000.0 instead of moving on to 1.00 MBytes.
    EXPECT_EQ(
        SizeText("(", 999999, " for all descendant files)"), "(1000.0 KBytes for all descendant files)");
    // A kind without a text gives an empty string, not a null pointer; EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ(CategoryPropsDlg::KindType(41), "");
    EXPECT_STREQ(CategoryPropsDlg::KindDescription(99), "");
    EXPECT_STREQ(CategoryPropsDlg::KindType(46), "User Category");
}

TEST_F(CareDialogsTest, ACategoryCountsItsOwnFilesAndThoseBelowIt)
{
    const int zoo = volume_->addCategory("Zoo", subject_);
    const int apes = volume_->addCategory("Apes", zoo);
    const int empty = volume_->addCategory("Empty", subject_);
    addPicture("lion.bmp", zoo);
    addPicture("gorilla.bmp", apes);
    CategoryPropsDlg zooDialog(*volume_, zoo);
    // The total includes the category's own files: the lion is in Zoo itself and the gorilla in
    // Apes below it, so one file of its own and two in all. Categories are counted differently,
    // since Zoo does not count itself and has one descendant.
    EXPECT_EQ(zooDialog.fieldText(CategoryPropsDlg::kFiles), "1 category files (2 total descendant files)");
    EXPECT_EQ(zooDialog.fieldText(CategoryPropsDlg::kSubCategories), "1 descendant categories");
    // For each type the first number is the category's own files and the one in brackets adds
    // those below it, so the two pictures show as 1 (2).
    EXPECT_EQ(zooDialog.fieldText(CategoryPropsDlg::kTypes),
        "1 (2) Images;   0 (0) Movie;   0 (0) Audio;   0 (0) Other files");
    CategoryPropsDlg emptyDialog(*volume_, empty);
    EXPECT_EQ(emptyDialog.fieldText(CategoryPropsDlg::kType), "User Category");
    EXPECT_EQ(emptyDialog.fieldText(CategoryPropsDlg::kFiles), "0 category files (0 total descendant files)");
    EXPECT_EQ(emptyDialog.fieldText(CategoryPropsDlg::kSubCategories), "0 descendant categories");
}

TEST_F(CareDialogsTest, AliasTextsSplitAtCommaAndBlankOnly)
{
    // Only a comma followed by a blank separates, so the bare comma stays inside "kitten,tabby".
    EXPECT_EQ(SplitAliases("cat, kitten,tabby"), (std::vector<std::string> { "cat", "kitten,tabby" }));
    // Empty pieces are dropped: this text splits into two empty pieces, "cat" and a last empty
    // one, and only "cat" is left. Joining leaves empty entries out in the same way, so no doubled
    // separator arises.
    EXPECT_EQ(SplitAliases(", , cat, "), std::vector<std::string> { "cat" });
    EXPECT_EQ(JoinAliases({ "a", "", "b" }), "a, b");
    const int cats = volume_->addCategory("Cats", subject_);
    ASSERT_TRUE(StoreAliases(*volume_, cats, SplitAliases("cat, kitten,tabby")));
    EXPECT_EQ(CategoryAliases(*volume_, cats), (std::vector<std::string> { "cat", "kitten,tabby" }));
    // A control character or an over-long alias: refused, the old aliases stay.
    EXPECT_FALSE(StoreAliases(*volume_, cats, { "ok", "bad\x01" }));
    EXPECT_FALSE(StoreAliases(*volume_, cats, { std::string(60, 'x') }));
    // A list is refused as a whole: "ok" stood before the bad alias and is not stored either.
    EXPECT_EQ(CategoryAliases(*volume_, cats), (std::vector<std::string> { "cat", "kitten,tabby" }));
    // One message for each refused list; the successful store before them told nothing.
    EXPECT_EQ(prompts_.messages.size(), 2u);
}

TEST_F(CareDialogsTest, TheAliasListsButtonsStandInAColumnAtTheRightEdgeAtEverySize)
{
    volume_->addCategory("Cats", subject_);
    CategoryAliasesDlg dialog(*volume_);
    dialog.show();
    // Widget geometry is settled only once the window is shown and laid out, so positions are not
    // read before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_GE(dialog.minimumWidth(), 200);
    EXPECT_GE(dialog.minimumHeight(), 170);
    // The first size is the least the dialog must accept, the second is roomy, and the third is
    // odd in both directions, so that a rounding error in the layout would show.
    for (const QSize size : { QSize(200, 170), QSize(520, 400), QSize(361, 233) }) {
        dialog.resize(size);
        QCoreApplication::processEvents();
        // The size is read back instead of taken from the loop, because a dialog does not shrink
        // below its minimum size; the margins are measured from what it really became.
        const int w = dialog.width(), h = dialog.height();
        const QRect edit = dialog.editButton()->geometry();
        const QRect del = dialog.deleteButton()->geometry();
        const QRect save = dialog.saveButton()->geometry();
        const QRect close = dialog.closeButton()->geometry();
        // One size for all four, 7 pixels in from the right edge.
        for (const QRect& b : { del, save, close }) {
            EXPECT_EQ(b.size(), edit.size());
            EXPECT_EQ(b.x(), edit.x());
        }
        // Edges are worked out as x plus width, because QRect::right() lies one pixel further
        // left. In a dialog 520 wide the buttons therefore end at 513.
        EXPECT_EQ(w - (edit.x() + edit.width()), 7) << w << "x" << h;
        EXPECT_EQ(edit.y(), 7);
        EXPECT_EQ(del.y() - (edit.y() + edit.height()), 4);
        EXPECT_EQ(save.y() - (del.y() + del.height()), 18);
        EXPECT_EQ(close.y() - (save.y() + save.height()), 4);
        const QRect list = dialog.list()->geometry();
        EXPECT_EQ(list.topLeft(), QPoint(7, 7));
        EXPECT_EQ(edit.x() - (list.x() + list.width()), 8) << w << "x" << h;
        EXPECT_EQ(h - (list.y() + list.height()), 8) << w << "x" << h;
        // The first column is a third of the list less 3 pixels, but at least 5, and the second is
        // twice the first. A list 300 wide gives 97 and 194, which leaves 9 pixels over.
        const int first = std::max(5, list.width() / 3 - 3);
        EXPECT_EQ(dialog.list()->columnWidth(0), first) << w << " list " << list.width();
        EXPECT_EQ(dialog.list()->columnWidth(1), 2 * first);
    }
}

// The same deletion is made twice in two dialogs, left once by Close and once by Save, so the only
// difference between the two outcomes is the button.
TEST_F(CareDialogsTest, DeletedAliasesGoOnlyOnSaveAndOnlyUserCategoriesAreListed)
{
    const int cats = volume_->addCategory("Cats", subject_);
    const int dogs = volume_->addCategory("Dogs", subject_);
    const int dogsLong = volume_->addCategory("Dogshow", subject_);
    ASSERT_TRUE(StoreAliases(*volume_, cats, { "cat" }));
    ASSERT_TRUE(StoreAliases(*volume_, dogs, { "dog" }));
    {
        CategoryAliasesDlg dialog(*volume_);
        // Sorted by name; a name that another begins with comes after the longer one.
        ASSERT_EQ(dialog.list()->topLevelItemCount(), 3);
        EXPECT_EQ(dialog.list()->topLevelItem(0)->text(0), "Cats");
        EXPECT_EQ(dialog.list()->topLevelItem(1)->text(0), "Dogshow");
        EXPECT_EQ(dialog.list()->topLevelItem(2)->text(0), "Dogs");
        EXPECT_NE(dialog.rowOf(dogsLong), nullptr);
        // The index category exists in the volume but is not a user category, so it has no row and
        // rowOf gives null.
        EXPECT_EQ(dialog.rowOf(volume_->idArrayAt(CategoryKind::kIndex)), nullptr);
        dialog.rowOf(cats)->setSelected(true);
        dialog.rowOf(dogs)->setSelected(true);
        // This answers the question DeleteSelected asks. The answer is queued again for the second
        // dialog.
        prompts_.answers = { true };
        dialog.DeleteSelected();
        dialog.closeButton()->click(); // Close: nothing written
    }
    // Read after the dialog has been destroyed, so this also shows that closing and destruction
    // write nothing.
    EXPECT_EQ(CategoryAliases(*volume_, cats), std::vector<std::string> { "cat" });
    {
        CategoryAliasesDlg dialog(*volume_);
        dialog.rowOf(cats)->setSelected(true);
        dialog.rowOf(dogs)->setSelected(true);
        prompts_.answers = { true };
        dialog.DeleteSelected();
        EXPECT_TRUE(dialog.changed());
        dialog.saveButton()->click();
    }
    EXPECT_TRUE(CategoryAliases(*volume_, cats).empty());
    EXPECT_TRUE(CategoryAliases(*volume_, dogs).empty());
}

TEST_F(CareDialogsTest, EditingTheEmptyLastRowAddsARowAndClearingARowRemovesIt)
{
    EditAliasesDlg dialog(nullptr, -1, "Cats", "cat, kitten");
    // Two aliases give three rows: the last row is kept blank as the place to type a new one.
    ASSERT_EQ(dialog.rowCount(), 3);
    // Row 2 is that blank row. Once it holds "tabby" a new blank row must follow, which makes
    // four.
    dialog.EditRow(2, QStringLiteral("tabby"));
    EXPECT_EQ(dialog.rowCount(), 4);
    EXPECT_TRUE(dialog.rowText(3).isEmpty());
    dialog.EditRow(0, QString());
    // Emptying row 0 takes "cat" out and moves the others up. The blank last row is not part of
    // rows(), so it cannot come back as an empty alias.
    EXPECT_EQ(dialog.rows(), (std::vector<std::string> { "kitten", "tabby" }));
    dialog.accept();
    EXPECT_EQ(dialog.GetAliases(), "kitten, tabby");
}

TEST_F(CareDialogsTest, EmptyingTitleAndDescriptionDropsTheAnnotation)
{
    const int zoo = volume_->addCategory("Zoo", subject_);
    FileItem lion = addPicture("lion.bmp", zoo);
    // Title and description are stored as one text with the character 1 between them. The escape
    // ends there only because "O" is not a hexadecimal digit; a description starting with A to F
    // would be read as part of it.
    ASSERT_TRUE(lion.properties().setAnnotation("King\x01Of the savanna"));
    FileProp sheet(*volume_);
    sheet.SetFile(lion);
    sheet.tabs()->setCurrentWidget(sheet.description());
    EXPECT_EQ(sheet.description()->titleEdit()->text(), "King");
    EXPECT_EQ(sheet.description()->descriptionEdit()->toPlainText(), "Of the savanna");
    // The title is emptied by key presses because a QLineEdit emits textEdited for those and not
    // for setText(), so the page sees the edit as it would from a user.
    QTest::keyClick(sheet.description()->titleEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(sheet.description()->titleEdit(), Qt::Key_Backspace);
    sheet.description()->descriptionEdit()->clear();
    ASSERT_TRUE(sheet.applyAll());
    // A second item is resolved from the path, so the check rests on what the volume holds and not
    // on anything `lion` or the sheet still remember.
    FileItem again(volume_.get(), (folder_ / "lion.bmp").c_str());
    ASSERT_EQ(again.resolve(), 1);
    // Length 0 means that the separator is gone too; a title and description stored as two empty
    // halves would still leave one character.
    EXPECT_EQ(again.properties().annotationLength(), 0);
}

TEST_F(CareDialogsTest, DeleteAllKeepsDownloadCategoriesAndSaysSo)
{
    const int zoo = volume_->addCategory("Zoo", subject_);
    // This category hangs under the downloads root, not the user root, and that is what makes
    // DeleteAll keep it.
    const int fetched = volume_->addCategory("Fetched", volume_->idArrayAt(CategoryKind::kDownloads));
    FileItem lion = addPicture("lion.bmp", zoo);
    ShortList both;
    both.add(static_cast<uint16_t>(zoo));
    both.add(static_cast<uint16_t>(fetched));
    ASSERT_GE(lion.setCategories(both), 0);
    FileProp sheet(*volume_);
    sheet.SetFile(lion);
    sheet.tabs()->setCurrentWidget(sheet.categories());
    // Both categories must be listed first, or the single one left after DeleteAll would prove
    // nothing.
    ASSERT_EQ(sheet.categories()->listedCategories().size(), 2u);
    prompts_.answers = { true };
    sheet.categories()->DeleteAll();
    EXPECT_EQ(sheet.categories()->listedCategories(), std::vector<int> { fetched });
    ASSERT_FALSE(prompts_.messages.empty());
    EXPECT_EQ(prompts_.messages.back().text, CFilePropCat::kSomeKept);
    // "Display on Startup" adds its row and takes it away again.
    const int display = volume_->idArrayAt(CategoryKind::kDisplay);
    // A negative id means the volume has no such category, and then there is no row to test.
    if (display >= 0) {
        sheet.categories()->displayCheck()->click();
        EXPECT_EQ(sheet.categories()->listedCategories().back(), display);
        sheet.categories()->displayCheck()->click();
        EXPECT_EQ(sheet.categories()->listedCategories(), std::vector<int> { fetched });
    }
    ASSERT_TRUE(sheet.applyAll());
    // The file itself is asked, not the page: `zoo` has gone from it and only `fetched` remains.
    ShortList now;
    lion.categories(now);
    EXPECT_EQ(now.count(), 1);
    EXPECT_EQ(now.getAt(0), fetched);
}

TEST_F(CareDialogsTest, VolumeOptionPagesEditOnlyWhatTheUserChanged)
{
    Registry store(folder_ / "user.ini");
    Profile profile(store);
    VolOptContext context;
    context.profile = &profile;
    for (int start : { 0, 5 }) {
        VolOptSheet sheet(start, context);
        EXPECT_EQ(sheet.tabs()->currentIndex(), VolOptSheet::kDirectories) << start;
    }
    VolOptSheet sheet(VolOptSheet::kDirectories, context);
    VolOptDownloadDir* page = sheet.directories();
    page->sourceCombo()->setCurrentIndex(DownloadDirs::kNewsCache);
    EXPECT_FALSE(page->sortBox(0)->isEnabled());
    EXPECT_FALSE(page->examples()->text().isEmpty());
    page->sourceCombo()->setCurrentIndex(DownloadDirs::kBookmarks);
    // setText() does not emit textEdited, so the signal is sent by hand on the next line to stand
    // for a user's typing.
    page->baseEdit()->setText(QString::fromStdString((folder_ / "marks").string()));
    emit page->baseEdit()->textEdited(page->baseEdit()->text());
    // Only the bookmarks entry counts as changed. The news cache was selected and looked at before
    // it, and looking must not mark it.
    for (int i = 0; i < DownloadDirs::kKinds; ++i)
        EXPECT_EQ(page->changed(i), i == DownloadDirs::kBookmarks) << i;

    // Typed past what a record holds (512 bytes of folder, 128 of suffix), a box shows what is kept,
    // cut before the character that would not fit whole.
    const struct {
        QLineEdit* edit;
        QString start; // already in the box
        QString typed; // one more character than fits
        // Room is counted in UTF-8 bytes, not characters. In a suffix of 128, 127 plus "a" fits
        // and "b" does not; 127 plus a two-byte letter would be 129, as would 126 plus a
        // three-byte one; 124 plus one four-byte emoji is exactly 128, so the second is dropped.
        // In a folder of 512, 511 plus one byte fits and 511 plus two does not.
        QString kept;
    } full[] = {
        { page->suffixEdit(), QString(127, QLatin1Char('s')), QStringLiteral("ab"),
            QString(127, QLatin1Char('s')) + QLatin1Char('a') },
        { page->suffixEdit(), QString(127, QLatin1Char('s')), QString(QChar(0x00E9)),
            QString(127, QLatin1Char('s')) },
        { page->suffixEdit(), QString(126, QLatin1Char('s')), QString(QChar(0x6F22)),
            QString(126, QLatin1Char('s')) },
        { page->suffixEdit(), QString(124, QLatin1Char('s')),
            QString::fromUtf8("\xF0\x9F\x93\x81\xF0\x9F\x93\x81"),
            QString(124, QLatin1Char('s')) + QString::fromUtf8("\xF0\x9F\x93\x81") },
        { page->baseEdit(), QLatin1Char('/') + QString(510, QLatin1Char('d')), QString::fromUtf8("\xC3\xA9"),
            QLatin1Char('/') + QString(510, QLatin1Char('d')) },
        { page->baseEdit(), QLatin1Char('/') + QString(510, QLatin1Char('d')), QStringLiteral("x"),
            QLatin1Char('/') + QString(510, QLatin1Char('d')) + QLatin1Char('x') },
    };
    if (!page->sortBox(3)->isChecked())
        page->sortBox(3)->click(); // sorting on the first letter opens the suffix
    // A disabled box ignores key presses, so the suffix rows could not be tested without this.
    ASSERT_TRUE(page->suffixEdit()->isEnabled());
    // Each row puts its start text in place, moves the cursor to the end and sends one key press
    // per code point. An emoji is two UTF-16 units and must arrive whole, as half of it is no
    // character.
    for (const auto& c : full) {
        c.edit->setText(c.start);
        c.edit->setFocus();
        c.edit->end(false);
        // Each character as a key press with its text, as an input method gives it.
        for (const char32_t point : c.typed.toUcs4())
            QTest::sendKeyEvent(
                QTest::Click, c.edit, Qt::Key_A, QString::fromUcs4(&point, 1), Qt::NoModifier);
        EXPECT_EQ(c.edit->text().toStdString(), c.kept.toStdString())
            << c.start.size() << " + " << c.typed.toStdString();
    }
    EXPECT_TRUE(sheet.applyButton()->isEnabled());

    // Files: bit 0 of the actions follows the box, the other bits stay.
    FileActionSettings::shared().setActions(6);
    sheet.tabs()->setCurrentWidget(sheet.files());
    sheet.files()->updateThumbnailsBox()->click();
    sheet.files()->apply();
    // 6 is binary 110, so ticking the box gives 111, which is 7, and clearing it gives 6 again.
    // Writing the box alone would give 1 and lose the two other actions.
    EXPECT_EQ(FileActionSettings::shared().actions(), 7u);
    sheet.files()->updateThumbnailsBox()->click();
    sheet.files()->apply();
    EXPECT_EQ(FileActionSettings::shared().actions(), 6u);
    // These settings are shared by the process, so the actions are set to 0 and not left at 6 for
    // whichever test runs next.
    FileActionSettings::shared().setActions(0);
}

// A kind of index with a bin size shows its label, its field and the hint of what the bins sort
// by, all greyed while the kind is not indexed; the series boxes grey their fields and labels.
TEST_F(CareDialogsTest, IndexPagesGreyBinsLabelsAndHintsWithTheirBoxes)
{
    Registry store(folder_ / "user.ini");
    Profile profile(store);
    VolOptContext context;
    context.profile = &profile;
    VolOptSheet sheet(VolOptSheet::kCatIndex, context);
    VolOptIndex* index = sheet.catIndex();
    int withBins = 0;
    for (int row = 0; row < static_cast<int>(VolOptIndex::kRows.size()); ++row) {
        const VolOptIndex::Row& r = VolOptIndex::kRows[static_cast<size_t>(row)];
        // `bin` is a pointer to a settings member; null marks a kind without a bin size, which
        // then has no hint either.
        if (r.bin == nullptr) {
            EXPECT_EQ(index->hint(row), nullptr) << r.label;
            continue;
        }
        ++withBins;
        ASSERT_NE(index->hint(row), nullptr) << r.label;
        EXPECT_EQ(index->hint(row)->text(), QString::fromLatin1(r.hint));
        for (bool on : { false, true }) {
            // A click toggles, so it is sent only when the box is not yet in the wanted state.
            // Whatever the box starts as, both states are visited.
            if (index->box(row)->isChecked() != on)
                index->box(row)->click();
            for (QWidget* w :
                std::initializer_list<QWidget*> { index->bin(row), index->binLabel(row), index->hint(row) })
                EXPECT_EQ(w->isEnabled(), on) << r.label << (on ? " on" : " off");
        }
    }
    // The count guards the loop: if the rows lost their bins, every row would be skipped and the
    // checks above would pass without testing anything.
    EXPECT_EQ(withBins, 6);

    sheet.tabs()->setCurrentWidget(sheet.seriesIndex());
    VolOptSeries* series = sheet.seriesIndex();
    for (QCheckBox* box : { series->nameBox(), series->titleBox() }) {
        QWidget* frame = box->parentWidget();
        const QList<QLabel*> labels = frame->findChildren<QLabel*>();
        for (bool on : { false, true }) {
            if (box->isChecked() != on)
                box->click();
            for (QLabel* label : labels) {
                // The frame may hold other labels; only those whose text begins with "Series" are
                // expected to follow the box.
                if (label->text().startsWith(QLatin1String("Series"))) {
                    EXPECT_EQ(label->isEnabled(), on) << label->text().toStdString();
                }
            }
        }
    }
}

// A number field of the index pages takes digits only; a number outside its limits is thrown back
// to the last one within them, with a beep, and only a number within them is stored.
TEST_F(CareDialogsTest, IndexNumberFieldsThrowBackNumbersOutsideTheirLimits)
{
    Registry store(folder_ / "user.ini");
    Profile profile(store);
    VolOptContext context;
    context.profile = &profile;
    // IndexSettings::get() gives the live settings, which applyAll changes, so a copy is kept and
    // written back at the end.
    const IndexSettings before = IndexSettings::get();
    VolOptSheet sheet(VolOptSheet::kCatIndex, context);
    int fileSize = -1;
    // The row is found by the member it edits and not by a fixed number, so the table can be
    // reordered without breaking the test.
    for (size_t row = 0; row < VolOptIndex::kRows.size(); ++row)
        if (VolOptIndex::kRows[row].bin == &IndexSettings::binSize)
            fileSize = static_cast<int>(row);
    ASSERT_GE(fileSize, 0);
    NumEdit* field = sheet.catIndex()->bin(fileSize); // 10 to 1000
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // "5000" passes through 5, 50 and 500; the last step exceeds 1000, so the field returns to 500
    // and beeps. The 5 is below 10 too but costs no beep, since it may be the start of a longer
    // number. "7" stays below 10 when Return ends the entry, so the 50 from before comes back.
    const struct {
        const char* typed;
        const char* shown;
        int beeps;
    } cases[] = {
        { "abc", "50", 0 }, // letters are swallowed: the selected number stays
        { "5000", "500", 1 }, // past the maximum: back to the last number within the limits
        { "7", "50", 1 }, // below the minimum
        { "999", "999", 0 },
    };
    for (const auto& c : cases) {
        field->SetInt(50);
        field->selectAll();
        // The field keeps a running count of its beeps, so each case compares against the count at
        // its own start.
        const int beeps = field->beeps();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(field->beeps() - beeps, c.beeps) << c.typed;
    }
    sheet.applyAll();
    // The last case left 999 in the field, and that is what gets stored. A case added after it
    // would change the number expected here.
    EXPECT_EQ(IndexSettings::get().binSize, 999);
    IndexSettings::get() = before;
}

TEST_F(CareDialogsTest, EveryWizardPageHasTheSidePictureBesideIt)
{
    CSetupWizPropertySheet wizard;
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    for (const int id : wizard.pageIds()) {
        // Making each page the start page and restarting opens it directly, without Next and so
        // without passing the checks of the pages before it.
        wizard.setStartId(id);
        wizard.restart();
        QCoreApplication::processEvents();
        ASSERT_EQ(wizard.currentId(), id);
        // The picture is found by its object name, which is its number written as text.
        const auto* side = wizard.findChild<QLabel*>(QString::number(CSetupWizPropertySheet::kSidePicture));
        ASSERT_NE(side, nullptr);
        EXPECT_TRUE(side->isVisible()) << "page " << id;
        EXPECT_FALSE(side->pixmap().isNull());
        // Beside the page, never over it.
        const QRect sideRect(side->mapTo(&wizard, QPoint(0, 0)), side->size());
        // Label and page have different parents, so both rectangles are mapped into the wizard's
        // coordinates before they are compared.
        const QRect pageRect(
            wizard.currentPage()->mapTo(&wizard, QPoint(0, 0)), wizard.currentPage()->size());
        EXPECT_FALSE(sideRect.intersects(pageRect)) << "page " << id;
        // Finish shows, greyed, beside Next on the web page, and on the last page; no earlier.
        const QAbstractButton* finish = wizard.button(QWizard::FinishButton);
        const bool shows = id == CSetupWizPropertySheet::kWeb || id == CSetupWizPropertySheet::kDone;
        EXPECT_EQ(finish->isVisible(), shows) << "page " << id;
        if (id == CSetupWizPropertySheet::kWeb) {
            EXPECT_FALSE(finish->isEnabled());
            EXPECT_TRUE(wizard.button(QWizard::NextButton)->isVisible());
        }
    }
}

TEST_F(CareDialogsTest, TheWizardChecksEachPageBeforeGoingOn)
{
    CSetupWizPropertySheet wizard;
    std::vector<std::string> told;
    // The wizard's messages and questions are replaced: texts are collected, and both kinds of
    // question are answered with no. Nothing opens a box that would wait for a user.
    wizard.tell = [&](const std::string& text, bool) { told.push_back(text); };
    wizard.askOkCancel = [](const std::string&) { return false; };
    wizard.askYesNo = [](const std::string&) { return false; };
    // The open volume chosen, and No: the wizard stays.
    wizard.volumePage()->currentVolume = volume_->path();
    wizard.volumePage()->volumeEdit()->setText(QString());
    EXPECT_FALSE(wizard.volumePage()->validatePage());
    EXPECT_EQ(told.back(), CSetupWizPropertyPage2::kEmptyName);
    wizard.volumePage()->volumeEdit()->setText(QString::fromStdString(volume_->path()));
    EXPECT_FALSE(wizard.volumePage()->validatePage());

    CSetupWizPropertyPage3* security = wizard.securityPage();
    EXPECT_TRUE(security->noRadio()->isChecked());
    EXPECT_FALSE(security->passwordEdit()->isEnabled());
    security->yesRadio()->setChecked(true);
    EXPECT_TRUE(security->passwordEdit()->isEnabled());
    // Typed as the keyboard does; characters counted as typed (three emoji are three).
    const std::string tooShort = "Password must be at least 5 characters in length.";
    const std::string mismatch = "Password does not match Confirmation - retype.";
    // Three emoji are six UTF-16 units and twelve UTF-8 bytes, yet are too short: counting either
    // would wrongly reach five. The ten-character emoji password is long enough and fails only
    // because its confirmation differs.
    struct Case {
        QString password;
        QString confirmation;
        std::string told; // empty: the page lets the user on
    } cases[] = {
        { QStringLiteral("abcd"), QStringLiteral("abcd"), tooShort },
        { QStringLiteral("abcde"), QStringLiteral("abcd"), mismatch },
        { QStringLiteral("abcde"), QStringLiteral("abcde"), "" },
        { QStringLiteral("😀😀😀"), QStringLiteral("😀😀😀"), tooShort },
        { QStringLiteral("😀a😀b😀c😀d😀e"), QStringLiteral("abcde"), mismatch },
        { QStringLiteral("twenty-six characters long"), QStringLiteral("twenty-six characters long"), "" },
        { QStringLiteral("Crème brûlée 東京 😀"), QStringLiteral("Crème brûlée 東京 😀"), "" },
    };
    auto typeInto = [](SecretLineEdit* edit, const QString& text) {
        edit->clear();
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A character outside the basic plane takes two UTF-16 units, and both go into one key
            // press; the loop then skips the second, so it is not sent again on its own.
            const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
            QApplication::sendEvent(edit, &press);
            i += n - 1;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        // Cleared for each case, so that a message from the case before cannot pass for this
        // one's.
        told.clear();
        typeInto(security->passwordEdit(), c.password);
        typeInto(security->confirmationEdit(), c.confirmation);
        EXPECT_EQ(security->validatePage(), c.told.empty());
        EXPECT_EQ(told.empty() ? std::string() : told.back(), c.told);
    }
    // What was typed is handed over whole.
    EXPECT_EQ(security->takePassword(), std::string_view("Crème brûlée 東京 😀"));
    // Taking the password empties both boxes, so the page does not keep a copy on show after
    // handing it over.
    EXPECT_TRUE(security->passwordEdit()->isEmpty());
    EXPECT_TRUE(security->confirmationEdit()->isEmpty());

    CSetupWizPropertyPage4* news = wizard.newsPage();
    // The name box has not been touched, so it is the page's own starting name that clashes with
    // this list.
    news->SetSessionList({ "My News Server" });
    EXPECT_FALSE(news->validatePage());
    EXPECT_EQ(told.back(), "Error: A news session with this name already exists.");
    // Names its files could not carry are refused; the longest kept whole passes.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xB0");
    const struct {
        // Names are measured in UTF-8 bytes, and 199 is the most that passes: 66 three-byte
        // characters are 198 and pass, 67 are 201; 49 emoji are 196 and pass, 50 are exactly 200
        // and fail.
        QString name;
        std::string told; // empty: accepted
    } names[] = {
        { QStringLiteral("a/b"), CSetupWizPropertyPage4::kUnsafeSessionName },
        { QStringLiteral(".."), CSetupWizPropertyPage4::kUnsafeSessionName },
        { QStringLiteral("."), CSetupWizPropertyPage4::kUnsafeSessionName },
        { QStringLiteral("tab\there"), CSetupWizPropertyPage4::kUnsafeSessionName },
        { QString(199, QLatin1Char('x')), {} },
        { QString(200, QLatin1Char('x')), "Error: The session name is too long" },
        { QString(66, QChar(0x6F22)), {} }, // 198 bytes
        { QString(67, QChar(0x6F22)), "Error: The session name is too long" },
        { emoji.repeated(49), {} }, // 196 bytes
        { emoji.repeated(50), "Error: The session name is too long" },
        { QString::fromUtf8("Caf\xC3\xA9 \xE6\x96\xB0\xE8\x81\x9E"), {} },
    };
    for (const auto& c : names) {
        told.clear();
        news->sessionEdit()->setText(c.name);
        EXPECT_EQ(news->validatePage(), c.told.empty()) << c.name.toStdString();
        if (!c.told.empty()) {
            ASSERT_FALSE(told.empty());
            // Only the beginning is compared, so a message may go on after the expected text.
            EXPECT_EQ(told.back().substr(0, c.told.size()), c.told);
        }
    }
    // The accepted names above passed with the server box as it stood. With that box emptied and
    // an unused name, the address is all that is left to complain about.
    news->serverEdit()->clear();
    news->sessionEdit()->setText(QStringLiteral("Other"));
    EXPECT_FALSE(news->validatePage());
    EXPECT_EQ(told.back(), "Error: A value must be entered for the server address.");
    // Putting the news set-up off lets the user on although the server address is still empty.
    news->laterBox()->setChecked(true);
    EXPECT_TRUE(news->validatePage());

    CSetupWizPropertyPage6* last = wizard.lastPage();
    // The last page is complete only while its box is ticked; QWizard enables Finish by this, so
    // clearing the box must take it back.
    EXPECT_FALSE(last->isComplete());
    last->saveBox()->click();
    EXPECT_TRUE(last->isComplete());
    last->saveBox()->click();
    EXPECT_FALSE(last->isComplete());
}

} // namespace
} // namespace quarn
