// Reviewing downloads in the volume list (accept files them out of the download categories,
// reject removes them from the volume, each under a progress window that can be cancelled), and
// picture collections defined from the open picture windows.
#include "shell/tests/leftpane_test_support.h"

#include "catalogue/file_item.h"
#include "media/readers/dib_image.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/engine/download_review.h"
#include "shell/engine/progress_state.h"
#include "shell/fileview/picture_collection.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>

namespace quarn {
namespace {

using namespace quarn::testing;

// Runs the accept and reject commands, and the making of collections, against a started program
// with a volume of its own, then checks the outcome in the volume, in the list and in the recorded
// messages. DownloadReview starts a program for each test; addFiles fills the volume and waits
// until the list shows the files, and only then does a test select items and call reviewDownloads.
// The ids kept in downloadIds tie the files put in to what is listed later. PictureCollections
// builds on the same set-up and adds picture windows, which it closes again after each test.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The user's Cancel, pressed once the run has reported progress `after` times: a progress host
// without a window that cancels the state it was asked to show.
class CancellingHost : public ProgressWindowHost {
public:
    explicit CancellingHost(int after)
        : after_(after)
    {
        // The host set before is kept and put back by the destructor, so the replacement lasts
        // just as long as this object's scope.
        previous_ = SetProgressWindowHost(this);
    }
    ~CancellingHost() override { SetProgressWindowHost(previous_); }
    void OpenWindow(ProgressState& state) override { state_ = &state; }
    bool CloseWindowHere(ProgressState&) override { return true; }
    bool DisableMainWindow() override { return false; }
    void EnableMainWindow() override { }
    void PumpMessages(int) override
    {
        // Pumps are counted only while a state is open. The count is compared for equality, so
        // Cancel comes once: with after_ at 2 it comes on the second pump and not again on the
        // third.
        if (state_ != nullptr && ++pumps_ == after_)
            state_->Cancel();
    }
    void Forget(ProgressState& state) override
    {
        // Drops the pointer when its state goes, so that a later pump cannot cancel a state that
        // no longer exists; any other state is ignored.
        if (state_ == &state)
            state_ = nullptr;
    }

private:
    int after_;
    int pumps_ = 0;
    ProgressState* state_ = nullptr;
    ProgressWindowHost* previous_ = nullptr;
};

class DownloadReview : public ::testing::Test {
protected:
    // Runs before the first fixture object, and with it the program member, is built: Qt needs its
    // application object before any widget.
    static void SetUpTestSuite() { TestApplication(); }

    Volume& volume() { return *program.volume(); }
    ThumbnailView& view() { return *program.frame()->fileView(); }
    ThumbnailListCtrl& list() { return *view().volumeList(); }

    // Files the web scanner brought in (under "Downloads"), and files of "New Addition".
    void addFiles(int downloads, int ordinary)
    {
        // The two kinds of files go into separate folders, so their paths stay apart whatever the
        // pictures are called.
        const fs::path home(std::getenv("HOME"));
        const std::vector<std::string> fetched = writePictures(home / "fetched", downloads, 8, 8);
        for (const std::string& path : fetched) {
            FileItem file;
            // A failed ASSERT leaves addFiles only, not the test that called it, and it needs a
            // function returning void; this is why the ids are handed over in a member.
            ASSERT_EQ(
                volume().addDownloadedFile(file, path.c_str(), "example.org", "", "", "", Volume::kSourceWeb),
                1);
            downloadIds.push_back(file.fileId());
        }
        const std::vector<std::string> own = writePictures(home / "own", ordinary, 8, 8);
        // addLinkByPath is given no category: the file goes where the volume's current selection
        // points. The selection is therefore emptied, set to the one category, and emptied again
        // after the loop so that it does not affect what follows.
        volume().clearSelectedCategories();
        volume().selectCategory(program.newAddition());
        for (const std::string& path : own) {
            FileItem file;
            ASSERT_EQ(volume().addLinkByPath(file, path.c_str()), 1);
        }
        volume().clearSelectedCategories();
        // The list shows the downloads and "New Addition".
        program.page()->RebuildTree(true);
        // The flag is true for the first category and false for the second. The count awaited
        // below is the sum of both kinds, so it is reached only if the second call leaves the
        // first category selected.
        program.page()->SelectCategoryById(1, volume().idArrayAt(CategoryKind::kDownloads), true);
        program.page()->SelectCategoryById(1, program.newAddition(), false);
        program.page()->ApplySelection();
        ASSERT_TRUE(listHolds(downloads + ordinary));
    }

    // Waits for the search to finish and for both counts to agree: after addFiles(2, 3) the
    // entries and the page's items must each come to 5. Gives false if that does not happen in
    // time.
    bool listHolds(int count)
    {
        return PumpUntil([&] {
            // The page's items come from a posted notice after the search ends.
            return program.page()->worker().idle() && program.page()->searchState() == 2
                && list().entryCount() == count && list().pageItemCount() == count;
        });
    }

    // Ids in the order of the list, taken from its entries and not from the page's items.
    std::vector<int> listedIds()
    {
        std::vector<int> ids;
        for (int i = 0; i < list().entryCount(); ++i)
            ids.push_back(list().entryAt(i)->file().fileId());
        return ids;
    }

    // Turns a file id into the item index that setSelected takes; the two are different numbers.
    // Gives -1 for a file that is not listed, so callers pass ids they know to be shown.
    int itemOf(int fileId)
    {
        for (int i = 0; i < list().pageItemCount(); ++i)
            if (list().GetEntry(i)->file().fileId() == fileId)
                return i;
        return -1;
    }

    // Reads the file from the volume anew at each call, so the answer reflects what is stored and
    // not what a list entry still holds.
    bool isDownload(int fileId) { return IsDownloadFile(volume().fileItem(fileId)); }

    // Members are destroyed in reverse order, so the program outlives the prompts.
    StartedProgram program;
    ScriptedPanePrompts prompts;
    // In the order of adding, which the cancelling test relies on when it expects the first id to
    // be the one accepted.
    std::vector<int> downloadIds;
};

TEST_F(DownloadReview, AcceptingASelectionFilesOutOnlyItsDownloadsAndTakesThemOutOfTheList)
{
    addFiles(2, 3);
    list().SelectAll();
    // One download among the selected files is enough for the command to be offered, even with
    // ordinary files selected too.
    EXPECT_TRUE(view().commands().hasSelectedDownload());
    view().ShowContextMenu(QPoint(10, 10));
    for (QAction* action : view().menus().menu()->actions()) {
        if (action->data().toInt() == ThumbnailView::kAcceptDownload) {
            EXPECT_TRUE(action->isEnabled());
        }
    }
    view().menus().menu()->close();

    // True accepts and false rejects. Five files are selected and two are downloads, so 5 - 2 = 3
    // entries stay listed, and no message or question is expected.
    view().commands().reviewDownloads(true);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(list().entryCount(), 3);
    EXPECT_TRUE(list().selectedItems().empty());
    for (int id : downloadIds) {
        // findFileIndex gives the id back for a file the volume holds and -1 for one it has lost,
        // as the reject test shows.
        EXPECT_EQ(volume().findFileIndex(id), id) << "accepted files stay in the volume";
        EXPECT_FALSE(isDownload(id)) << id;
        const std::vector<int> listed = listedIds();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), id), 0) << id;
    }

    // Nothing left to accept: the command says so and changes nothing.
    list().SelectAll();
    EXPECT_FALSE(view().commands().hasSelectedDownload());
    view().commands().reviewDownloads(true);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "No download files selected.");
    EXPECT_EQ(list().entryCount(), 3);
}

TEST_F(DownloadReview, RejectingAsksOnceAndRemovesTheDownloadFromTheVolume)
{
    addFiles(2, 1);
    view().commands().reviewDownloads(false);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "No files selected.");

    list().setSelected(itemOf(downloadIds[0]), true);
    // The answer is No, so the file stays. Its selection must survive as well, because the next
    // call rejects the same file without selecting it again.
    prompts.answers = { false };
    view().commands().reviewDownloads(false);
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].title, "Confirm Delete");
    EXPECT_EQ(prompts.questions[0].text, "Are you sure you want to remove the selected file?");
    EXPECT_EQ(volume().findFileIndex(downloadIds[0]), downloadIds[0]);

    prompts.answers = { true };
    view().commands().reviewDownloads(false);
    EXPECT_EQ(volume().findFileIndex(downloadIds[0]), -1);
    EXPECT_EQ(list().entryCount(), 2);

    // Two selected, one of them a download: the plural question, and only the download goes.
    list().SelectAll();
    prompts.answers = { true };
    view().commands().reviewDownloads(false);
    // The recorder is never emptied, so this is the third question after the refused one and the
    // granted one. Its wording follows the number of files selected, 2, and not the number of
    // downloads among them, 1.
    ASSERT_EQ(prompts.questions.size(), 3u);
    EXPECT_EQ(prompts.questions[2].text, "Are you sure you want to remove the selected files?");
    EXPECT_EQ(volume().findFileIndex(downloadIds[1]), -1);
    ASSERT_EQ(list().entryCount(), 1);
    EXPECT_FALSE(isDownload(list().entryAt(0)->file().fileId()));

    // Only ordinary files selected.
    list().SelectAll();
    view().commands().reviewDownloads(false);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, "No download files selected.");
    EXPECT_EQ(prompts.messages[1].icon, PanePrompts::Icon::Stop);
    EXPECT_EQ(list().entryCount(), 1);
}

// The search's total on the category page follows the downloads that leave the list.
TEST_F(DownloadReview, TheTotalOfTheListFollowsTheDownloadsReviewed)
{
    addFiles(2, 2);
    QProgressBar* total = program.page()->progressBar();
    // The total is part of the bar's format string, so it can be compared as text without painting
    // anything.
    EXPECT_EQ(total->format(), QStringLiteral("Total: 4 files"));

    list().setSelected(itemOf(downloadIds[0]), true);
    prompts.answers = { true };
    view().commands().reviewDownloads(false);
    EXPECT_EQ(list().entryCount(), 3);
    EXPECT_EQ(total->format(), QStringLiteral("Total: 3 files"));

    // One download and two ordinary files are left at this point; accepting takes out the one
    // download, and the total goes from 3 to 2.
    list().SelectAll();
    view().commands().reviewDownloads(true);
    EXPECT_EQ(list().entryCount(), 2);
    EXPECT_EQ(total->format(), QStringLiteral("Total: 2 files"));
}

TEST_F(DownloadReview, CancellingAfterTheFirstOfFourAcceptsOnlyThatOne)
{
    addFiles(4, 0);
    list().SelectAll();
    {
        // Each file reports twice (its name, then the step): Cancel comes with the first step.
        CancellingHost host(2);
        // The cancelling host exists only inside this block, so the earlier host is back before
        // the checks below.
        view().commands().reviewDownloads(true);
    }
    EXPECT_FALSE(isDownload(downloadIds[0]));
    for (size_t i = 1; i < downloadIds.size(); ++i)
        EXPECT_TRUE(isDownload(downloadIds[i])) << i;
    // The three files not reached keep their places in the list, while the accepted one has gone
    // although the run was cut short.
    EXPECT_EQ(listedIds(), (std::vector<int> { downloadIds[1], downloadIds[2], downloadIds[3] }));
    EXPECT_TRUE(list().selectedItems().empty());
}

// ---------------------------------------------------------------------------------------------
// Collections

class PictureCollections : public DownloadReview {
protected:
    // TearDown runs before the fixture's members are destroyed, so the picture windows close while
    // the program and its volume still exist.
    void TearDown() override { ViewerList::CloseAllFor(nullptr, nullptr); }

    // A picture window on the desktop showing a catalogued file.
    void openOnDesktop(const FileItem& file, int x, int y)
    {
        auto picture = std::make_unique<DibImage>(nullptr, 32, 24, 24, nullptr);
        ASSERT_TRUE(picture->isValid());
        PictureInfo info;
        info.file = std::make_shared<CatalogueViewerFile>(file);
        // No pointer to the window is kept here; TearDown closes it through ViewerList.
        new ShowPicObject(ShowPicObject::Owner::Desktop(), std::move(picture), info, false, x, y);
    }
};

TEST_F(PictureCollections, TheOpenPictureWindowsAreStoredUnderTheChosenCategoriesOnceNamed)
{
    addFiles(0, 3);
    FileItem first = list().entryAt(0)->file();
    FileItem second = list().entryAt(2)->file();
    const int trips = volume().addCategory("Trips", program.subject());

    // The program's own view asks for the name with the "Enter Name" dialog, titled "Define";
    // cancelled, nothing is stored.
    const int files = volume().findFileIndex();
    QString asking;
    // The timer must be set before the message is sent: send returns only after the dialog has
    // closed, and the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            asking = dialog->windowTitle();
            dialog->reject();
        }
    });
    view().messageTarget().send(kMsgDefineCollection, 0, 0);
    EXPECT_EQ(asking, "Define");
    EXPECT_EQ(volume().findFileIndex(), files);

    openOnDesktop(first, 10, 10);
    openOnDesktop(second, 200, 10);
    std::deque<std::optional<CollectionChoice>> answers
        = { CollectionChoice { "", {} }, CollectionChoice { "Our trip", { trips } } };
    int asked = 0;
    // A view of its own, with the dialog hook given.
    ThumbnailViewServices services;
    services.volume = &volume();
    services.hooks.chooseCollection = [&]() -> std::optional<CollectionChoice> {
        // Each call uses up one of the two answers. The blank name brings a message and a second
        // question, and the second answer ends the exchange.
        ++asked;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    };
    // The hook refers to the local answers and counter; the view is declared after them and so is
    // destroyed first.
    ThumbnailView own(std::move(services));
    own.messageTarget().send(kMsgDefineCollection, 0, 0);

    EXPECT_EQ(asked, 2);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "No name entered");
    ASSERT_EQ(volume().findFileIndex(), files + 1);
    FileItem collection;
    // Looks for the collection by name among the ids below 1000, passing over ids the volume does
    // not hold. A new FileItem has a negative id, so the loop stops as soon as one is found.
    for (int id = 0; collection.fileId() < 0 && id < 1000; ++id)
        if (volume().findFileIndex(id) == id && volume().fileItem(id).name() == "Our trip")
            collection = volume().fileItem(id);
    ASSERT_GE(collection.fileId(), 0);
    ShortList categories;
    collection.categories(categories);
    EXPECT_GE(categories.find(static_cast<uint16_t>(trips)), 0);
}

TEST_F(PictureCollections, NothingIsStoredWithoutAPictureWindowOrWhenTheDialogIsCancelled)
{
    addFiles(0, 1);
    const int files = volume().findFileIndex();
    FileItem made;
    // The result is 0 with no picture window open, even though a name is given, and the volume's
    // file count stays the same.
    EXPECT_EQ(StoreOpenPicturesAsCollection(volume(), "Empty", {}, nullptr, made), 0);
    EXPECT_EQ(volume().findFileIndex(), files);

    openOnDesktop(list().entryAt(0)->file(), 10, 10);
    ThumbnailViewServices services;
    services.volume = &volume();
    // An empty optional stands for the cancelled dialog, unlike a choice with a blank name, which
    // is asked for again.
    services.hooks.chooseCollection = [] { return std::optional<CollectionChoice>(); };
    ThumbnailView own(std::move(services));
    own.DefineCollection();
    EXPECT_EQ(volume().findFileIndex(), files);

    // One window is enough once named.
    EXPECT_EQ(StoreOpenPicturesAsCollection(volume(), "Single", {}, nullptr, made), 1);
    EXPECT_EQ(made.name(), "Single");
    EXPECT_EQ(volume().findFileIndex(), files + 1);
}

} // namespace
} // namespace quarn
