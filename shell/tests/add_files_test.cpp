// Adding files to the open volume through the program's windows: the import dialog with each
// import method, the "Adding files" dialog with its counts and its close box, the thumbnails of
// the new files under their category, the question about an unreadable path asked from the
// adding thread, a folder of 2,000 pictures added while the user-interface thread keeps turning,
// and the progress window of other long operations.
#include "catalogue/store_access/volume_store_access.h"
#include "core/store/volume_store_flags.h"
#include "shell/tests/leftpane_test_support.h"

#include "catalogue/category_lookup.h"
#include "catalogue/category_tree_changes.h"
#include "catalogue/file_item.h"
#include "shell/controls/add_files_queue.h"
#include "shell/controls/add_files_to_volume_dlg.h"
#include "shell/controls/adding_files_dlg.h"
#include "shell/controls/import_files.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/progress_dlg.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// What the adding dialog showed, taken from its signal.
struct Shown {
    qint64 filesDone;
    qint64 totalFiles;
    qint64 bytesDone;
    qint64 totalBytes;
    QString status;
};

// Connects to the adding dialog as soon as it is shown: an event filter on the application sees
// the dialog's show event before the dialog can do any work, however fast the add is.
class AddingWatcher : public QObject {
public:
    AddingWatcher() { QApplication::instance()->installEventFilter(this); }
    ~AddingWatcher() override { QApplication::instance()->removeEventFilter(this); }
    std::vector<Shown> shown;
    std::function<void(AddingFilesDlg&, const Shown&)> onShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || dialog_ != nullptr)
            return false;
        auto* d = qobject_cast<AddingFilesDlg*>(watched);
        if (d == nullptr)
            return false;
        dialog_ = d;
        QObject::connect(d, &AddingFilesDlg::progressShown, this,
            [this](qint64 f, qint64 tf, qint64 b, qint64 tb, const QString& s) {
                shown.push_back({ f, tf, b, tb, s });
                if (onShown && dialog_ != nullptr)
                    onShown(*dialog_, shown.back());
            });
        QObject::connect(d, &QObject::destroyed, this, [this] { dialog_ = nullptr; });
        // What it shows before its first step: its state as it stands.
        const AddFilesProgress::Counts c = d->progress().counts();
        shown.push_back({ c.filesDone, c.totalFiles, c.bytesDone, c.totalBytes, d->statusLabel()->text() });
        if (onShown)
            onShown(*d, shown.back());
        return false;
    }

private:
    AddingFilesDlg* dialog_ = nullptr;
};

class ImportByMethod : public ::testing::TestWithParam<Volume::AddMethod> {
protected:
    static void SetUpTestSuite() { TestApplication(); }
};

TEST_P(ImportByMethod, AFolderOfTwentyPicturesIsCataloguedWithProgressAndShownUnderItsCategory)
{
    const Volume::AddMethod method = GetParam();
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures" / "holiday";
    const std::vector<std::string> pictures = writePictures(folder, 20);

    WhenModal<AddFilesOpenDlg> chooser([&](AddFilesOpenDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Import Files Into Volume");
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        ASSERT_EQ(dialog->methodCombo()->count(), 3);
        EXPECT_EQ(dialog->methodCombo()->itemText(0), "Keep original");
        EXPECT_EQ(dialog->methodCombo()->itemText(1), "Delete original");
        EXPECT_EQ(dialog->methodCombo()->itemText(2), "Link to original");
        EXPECT_TRUE(dialog->automaticCheck()->isChecked());
        EXPECT_FALSE(dialog->tree()->isEnabled());
        EXPECT_FALSE(dialog->subdirectoriesCheck()->isVisible());
        dialog->methodCombo()->setCurrentIndex(static_cast<int>(method) - 1);
        dialog->automaticCheck()->click();
        EXPECT_TRUE(dialog->tree()->isEnabled());
        QTreeWidgetItem* target = dialog->tree()->findCategory(program.newAddition());
        ASSERT_NE(target, nullptr);
        CheckTreeWidget::setChecked(target, true);
        dialog->nameEdit()->setText(QString::fromStdString(folder.string()));
        dialog->importButton()->click();
    });
    AddingWatcher watcher;
    program.frame()->OnImportFiles();
    ASSERT_TRUE(chooser.done());

    // Catalogued as the method says, under the chosen category.
    Volume* volume = program.volume();
    EXPECT_EQ(program.app().settings().volume.copyFiles, static_cast<int>(method));
    EXPECT_EQ(volume->findFileIndex(), 20);
    for (const std::string& path : pictures) {
        FileItem item(volume, path.c_str());
        ASSERT_EQ(item.resolve(), 1) << path;
        EXPECT_EQ(item.isLinked(), method == Volume::kAddLink) << path;
        EXPECT_EQ(fs::exists(path), method != Volume::kAddMove) << path;
        ShortList categories;
        item.categories(categories);
        EXPECT_GE(categories.find(static_cast<uint16_t>(program.newAddition())), 0) << path;
    }

    // The progress with its counts: every line out of 20 files, the files reaching 20.
    ASSERT_FALSE(watcher.shown.empty());
    const Shown& last = watcher.shown.back();
    EXPECT_EQ(last.totalFiles, 20);
    EXPECT_EQ(last.filesDone, 20);
    EXPECT_EQ(last.bytesDone, last.totalBytes);
    EXPECT_GT(last.totalBytes, 20 * 48 * 32 * 3);
    bool sawStep = false;
    for (const Shown& s : watcher.shown)
        sawStep = sawStep || s.status.endsWith(QStringLiteral("of 20 fils"));
    EXPECT_TRUE(sawStep);

    // Their thumbnails under "New Addition".
    QTreeWidgetItem* item = program.page()->itemForCategory(program.newAddition());
    ASSERT_NE(item, nullptr);
    program.clickLabel(item);
    ThumbnailListCtrl* list = program.frame()->fileView()->volumeList();
    auto cellsDrawn = [&] {
        int drawn = 0;
        for (int i = 0; i < list->pageItemCount(); ++i)
            drawn += list->GetEntry(i) != nullptr && list->GetEntry(i)->imageIndex != 0;
        return drawn;
    };
    ASSERT_TRUE(PumpUntil([&] { return list->entryCount() == 20 && cellsDrawn() == 20; }))
        << list->entryCount() << " items, " << cellsDrawn() << " cells";
    EXPECT_TRUE(PumpUntil([&] { return program.page()->progressBar()->format() == "Total: 20 files"; }))
        << program.page()->progressBar()->format().toStdString();
    // The idle refresh after the import may have rebuilt the tree's items: look the category up again.
    EXPECT_TRUE(CheckTreeWidget::isChecked(program.page()->itemForCategory(program.newAddition())));
    EXPECT_EQ(program.frame()->fileView()->GetListMode(), ThumbnailView::kVolumeMode);
    // The cells show the pictures: each file now has its thumbnail stored.
    for (const std::string& path : pictures) {
        FileItem file(volume, path.c_str());
        ASSERT_EQ(file.resolve(), 1);
        uint32_t info[2] = { 0, 0 };
        file.values().readStoredThumbnail(nullptr, 0, info); // the thumbnail's size words only
        EXPECT_GT(info[0] & 0xFFF, 0u) << path;
    }

    if (method == Volume::kAddCopy) {
        program.frame()->resize(1100, 700);
        program.frame()->splitter()->setSizes({ 260, 620, 220 });
        PumpUntil([&] { return program.frame()->width() == 1100; });
        QApplication::processEvents();
        const QImage picture = program.frame()->grab().toImage();
        ASSERT_TRUE(
            picture.save(QString::fromStdString((outputFolder() / "main_window_categories.png").string())));
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ImportByMethod,
    ::testing::Values(Volume::kAddCopy, Volume::kAddMove, Volume::kAddLink),
    [](const ::testing::TestParamInfo<Volume::AddMethod>& info) {
        return info.param == Volume::kAddCopy ? std::string("KeepOriginal")
            : info.param == Volume::kAddMove  ? std::string("DeleteOriginal")
                                              : std::string("LinkToOriginal");
    });

TEST(ImportFiles, NamesThatDoNotFitTheNameBufferAddNothing)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    QString names;
    for (int i = 0; i < 2000; ++i)
        names += QStringLiteral("\"%1.jpg\" ").arg(QString(60, QLatin1Char('n')) + QString::number(i));
    ASSERT_GT(names.size(), AddFilesOpenDlg::kNameBufferBytes);
    WhenModal<AddFilesOpenDlg> chooser([&](AddFilesOpenDlg* dialog) {
        dialog->nameEdit()->setText(names);
        dialog->importButton()->click();
    });
    AddingWatcher watcher;
    program.frame()->OnImportFiles();
    ASSERT_TRUE(chooser.done());
    EXPECT_TRUE(watcher.shown.empty()); // no adding dialog came up
    EXPECT_EQ(program.volume()->findFileIndex(), 0);
}

TEST(ImportFiles, TheFiltersNameEveryKindTheProgramReadsAndQuotedNamesAreTakenWhole)
{
    EXPECT_EQ(NameFilterForFileType(1),
        QStringLiteral("Picture Files *.jpg,*.gif,*.tif,*.bmp,*.png,*.pcx,*.tga "
                       "(*.jpg *.jpeg *.jpe *.bmp *.dib *.gif *.tiff *.tif *.png *.pcx *.tga)"));
    EXPECT_TRUE(NameFilterForFileType(2).startsWith(QStringLiteral(
        "Sound Files *.wav,*.ra,*.mp3,*.au,*.voc,*.aif,*.iff,*.midi,*.mod,*.mp1,*.mp2 (*.wav *.wave ")));
    EXPECT_EQ(NameFilterForFileType(3),
        QStringLiteral("Movie Files *.mpg,*.avi,*.mov,*.rv (*.mpeg *.mpg *.mpv *.mpe *.mpa *.mov *.qt *.avi "
                       "*.rv *.rm)"));
    EXPECT_EQ(NameFilterForFileType(4), QStringLiteral("All Files (*)"));

    const struct {
        QString text;
        QStringList names;
    } cases[] = {
        { QStringLiteral("\"a.jpg\" \"b c.jpg\""), { QStringLiteral("a.jpg"), QStringLiteral("b c.jpg") } },
        { QStringLiteral("\"say \"hi\".jpg\"  \"x.jpg\" "),
            { QStringLiteral("say \"hi\".jpg"), QStringLiteral("x.jpg") } },
        { QStringLiteral("\"caf\u00e9 \u5199\u771f.jpg\""),
            { QStringLiteral("caf\u00e9 \u5199\u771f.jpg") } },
        { QStringLiteral("plain name.jpg"), {} },
        { QStringLiteral("\"unclosed.jpg"), {} },
        { QStringLiteral("\"a.jpg\" b.jpg"), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitQuotedNames(c.text), c.names) << c.text.toStdString();
}

class AddingFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }
};

TEST_F(AddingFiles, TheCloseBoxStopsTheAddAndKeepsWhatWasAdded)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    const fs::path folder = fs::path(std::getenv("HOME")) / "many";
    const std::vector<std::string> pictures = writePictures(folder, 60);
    program.app().settings().volume.copyFiles = static_cast<int>(Volume::kAddLink);

    // A slow volume: it is held here, so the adding thread cannot finish the first file (its
    // record is written under the volume's lock) before the user has closed the dialog.
    // The lock is given up from the dialog's callback, across the event loop: a hand-over the
    // compiler's lock checks cannot follow, so that callback is left outside them.
    Volume* volume = program.volume();
    ASSERT_TRUE(storeOf(*volume).lock().lock());
    bool held = true;
    AddingWatcher watcher;
    watcher.onShown = [&](AddingFilesDlg& dialog, const Shown& s) NO_THREAD_SAFETY_ANALYSIS {
        if (held && s.status.endsWith(QStringLiteral("fils"))) {
            dialog.close(); // the caption's close box, during the first file
            EXPECT_TRUE(dialog.isVisible()); // it waits for the file in hand
            (void)storeOf(*volume).lock().unlock();
            held = false;
        }
    };
    AddFilesQueue queue;
    queue.AddPath(folder.string());
    ASSERT_TRUE(queue.Run(false));
    ASSERT_FALSE(held);

    // The file in hand was added and stays; the add went no further; the store is idle again.
    EXPECT_EQ(volume->findFileIndex(), 1);
    FileItem first(volume, pictures[0].c_str());
    EXPECT_EQ(first.resolve(), 1);
    EXPECT_EQ(volume->flags().exchangeFlag(0), 0);
}

TEST_F(AddingFiles, AnUnreadablePathIsAskedAboutFromTheAddingThread)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    const fs::path folder = fs::path(std::getenv("HOME")) / "some";
    const std::vector<std::string> pictures = writePictures(folder, 2);
    const std::string missing = (folder / "gone.bmp").string();
    for (bool abandon : { true, false }) {
        panePrompts.questions.clear();
        panePrompts.answers = { abandon };
        AddFilesQueue queue;
        queue.AddPath(pictures[0]);
        queue.AddPath(missing);
        queue.AddPath(pictures[1]);
        queue.Run(false);
        ASSERT_EQ(panePrompts.questions.size(), 1u);
        EXPECT_EQ(panePrompts.questions[0].text, "Error getting state of " + missing + ", Abort all ?");
        EXPECT_EQ(program.volume()->findFileIndex(), abandon ? 0 : 2);
    }
}

TEST_F(AddingFiles, TwoThousandPicturesAreAddedWhileTheUserInterfaceKeepsTurning)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    const fs::path folder = fs::path(std::getenv("HOME")) / "big";
    writePictures(folder, 2000, 16, 12);
    Volume* volume = program.volume();

    // A disk as slow as it gets: the adding thread cannot finish its first file while the volume's
    // file lock is held here. This thread must still turn, show the dialog's counts and handle its
    // timers; the lock is given up only after it has turned a few times with the add under way.
    // It is given up from a timer's callback, across the event loop: a hand-over the compiler's
    // lock checks cannot follow, so taking and giving it up are left outside them.
    auto holdFileLock = [&]() NO_THREAD_SAFETY_ANALYSIS { storeOf(*volume).enterFileLock(); };
    auto releaseFileLock = [&]() NO_THREAD_SAFETY_ANALYSIS { storeOf(*volume).leaveFileLock(); };
    holdFileLock();
    bool held = true;
    bool firstFileUnderWay = false;
    int turnsWhileAdding = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (!held || !firstFileUnderWay)
            return;
        if (++turnsWhileAdding >= 3) {
            releaseFileLock();
            held = false;
        }
    });
    turns.start();
    AddingWatcher watcher;
    std::thread::id adderThread;
    watcher.onShown = [&](AddingFilesDlg& dialog, const Shown& s) {
        adderThread = dialog.job().runThread();
        if (s.totalFiles == 2000 && s.status.endsWith(QStringLiteral("of 2000 fils")))
            firstFileUnderWay = true;
    };
    AddFilesQueue queue;
    queue.AddPath(folder.string());
    ASSERT_TRUE(queue.Run(false));
    turns.stop();
    if (held)
        releaseFileLock();

    EXPECT_FALSE(held);
    EXPECT_EQ(turnsWhileAdding, 3);
    EXPECT_EQ(volume->findFileIndex(), 2000);
    // The files were read and catalogued on a thread of their own.
    EXPECT_NE(adderThread, std::thread::id());
    EXPECT_NE(adderThread, std::this_thread::get_id());
    ASSERT_FALSE(watcher.shown.empty());
    EXPECT_EQ(watcher.shown.back().filesDone, 2000);
}

TEST_F(AddingFiles, TheAddFilesDialogChoosesTheMethodAndTheCategoriesOfDroppedFiles)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    const fs::path folder = fs::path(std::getenv("HOME")) / "asked";
    const std::vector<std::string> pictures = writePictures(folder, 3, 8, 8);
    Volume* volume = program.volume();
    const int other = volume->addCategory("Other", program.subject());

    // Cancel: nothing is added.
    WhenModal<AddFilesToVolumeDlg> cancel([](AddFilesToVolumeDlg* dialog) { dialog->reject(); });
    AddFilesQueue first;
    first.AddPath(folder.string());
    EXPECT_FALSE(first.Run(true));
    ASSERT_TRUE(cancel.done());
    EXPECT_EQ(volume->findFileIndex(), 0);

    WhenModal<AddFilesToVolumeDlg> ask([&](AddFilesToVolumeDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Add Files to Volume");
        ASSERT_EQ(dialog->methodCombo()->count(), 3);
        EXPECT_EQ(dialog->methodCombo()->itemText(1), "Move File into Volume (Delete Original)");
        EXPECT_EQ(dialog->methodCombo()->currentIndex(), 2); // "copyFiles" 3 at first
        EXPECT_TRUE(dialog->automaticCheck()->isChecked());
        EXPECT_FALSE(dialog->tree()->isEnabled());
        dialog->automaticCheck()->click();
        EXPECT_TRUE(dialog->tree()->isEnabled());
        CheckTreeWidget::setChecked(dialog->tree()->findCategory(other), true);
        dialog->methodCombo()->setCurrentIndex(1);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    AddFilesQueue queue;
    queue.AddPath(folder.string());
    ASSERT_TRUE(queue.Run(true));
    ASSERT_TRUE(ask.done());

    EXPECT_EQ(program.app().settings().volume.copyFiles, static_cast<int>(Volume::kAddMove));
    EXPECT_EQ(program.app().profile().GetProfileInt("Settings", "copyFiles", 0),
        static_cast<int>(Volume::kAddMove));
    EXPECT_EQ(volume->findFileIndex(), 3);
    for (const std::string& path : pictures) {
        EXPECT_FALSE(fs::exists(path)) << path;
        FileItem file(volume, path.c_str());
        ASSERT_EQ(file.resolve(), 1);
        ShortList list;
        file.categories(list);
        EXPECT_GE(list.find(static_cast<uint16_t>(other)), 0) << path;
    }
}

// Dropped files added through the "Add Files to Volume" dialog make path categories exactly when
// its "Use Automatic Categorisation" box is ticked as it ends; the category manager's own setting
// is back afterwards, and a drop that does not ask leaves it alone.
TEST_F(AddingFiles, DroppedFilesAreCategorisedByPathExactlyWhenTheBoxIsTicked)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    const fs::path home = fs::path(std::getenv("HOME"));
    struct Case {
        const char* folder; // two levels below the home folder
        bool ask;
        bool ticked; // the box as the dialog ends (with ask)
        bool managerFlag; // the manager's setting before the drop
        bool pathCategories;
    };
    const Case cases[] = {
        { "Holidays/Alps", true, true, false, true },
        { "Work/Desk", true, false, false, false },
        { "Garden/Roses", true, false, true, false },
        { "Music/Jazz", false, false, false, false },
        { "Books/Poems", false, false, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::vector<std::string> pictures = writePictures(home / c.folder, 2, 8, 8);
        SetCategoryImportFlag(*volume, c.managerFlag);
        std::optional<WhenModal<AddFilesToVolumeDlg>> dialog;
        if (c.ask)
            dialog.emplace([&](AddFilesToVolumeDlg* d) {
                EXPECT_TRUE(d->automaticCheck()->isChecked());
                if (!c.ticked)
                    d->automaticCheck()->click();
                d->methodCombo()->setCurrentIndex(2); // link
                d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            });
        AddFilesQueue queue;
        queue.AddPath((home / c.folder).string());
        ASSERT_TRUE(queue.Run(c.ask));
        if (dialog) {
            EXPECT_TRUE(dialog->done());
        }
        // The manager's own setting is back.
        EXPECT_EQ(ExchangeCategoryImportFlag(*volume, false), c.managerFlag);

        const std::string folder = fs::path(c.folder).filename().string();
        const std::string parent = fs::path(c.folder).parent_path().string();
        for (const std::string& path : pictures) {
            FileItem file(volume, path.c_str());
            ASSERT_EQ(file.resolve(), 1) << path;
            ShortList list;
            file.categories(list);
            std::vector<std::string> names;
            for (int i = 0; i < list.count(); ++i)
                names.push_back(LabelOfCategory(*volume, list.getAt(i)).name);
            if (c.pathCategories)
                EXPECT_EQ(names, (std::vector<std::string> { parent, folder })) << path;
            else
                EXPECT_TRUE(names.empty()) << path;
        }
    }
}

// An operation on a thread of its own reports into the progress window on this thread.
TEST_F(AddingFiles, TheProgressWindowFollowsItsOperationAndItsCancelStopsIt)
{
    StartedProgram program;
    QtProgressHost* host = program.frame()->progressHost();
    ASSERT_NE(host, nullptr);
    ProgressState state("Importing Netscape Bookmarks", host);
    state.Start();
    ProgressDlg* dialog = host->dialogOf(state);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(program.frame()->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), "Importing Netscape Bookmarks");

    std::atomic<int> steps { 0 };
    std::atomic<bool> running { true };
    std::thread operation([&] {
        state.SetRange(1000000);
        while (state.Step() && state.SetText(("bookmark " + std::to_string(steps.load())).c_str()))
            ++steps;
        running = false;
    });
    ASSERT_TRUE(PumpUntil([&] { return dialog->refreshes() > 3 && dialog->bar()->value() > 0; }));
    EXPECT_TRUE(dialog->textLabel()->text().startsWith(QStringLiteral("bookmark ")));
    // Cancel: the operation's next setter answers false; the main window waits for Stop.
    dialog->findChild<QPushButton*>()->click();
    ASSERT_TRUE(PumpUntil([&] { return !running.load(); }));
    operation.join();
    EXPECT_TRUE(state.IsCancelled());
    EXPECT_FALSE(program.frame()->isEnabled());
    state.Stop();
    EXPECT_TRUE(program.frame()->isEnabled());
}

} // namespace
} // namespace quarn
