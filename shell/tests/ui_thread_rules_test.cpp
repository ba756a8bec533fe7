// The shell's windows, its window helpers and the application's host interface are the
// user-interface thread's: reached from a worker they stop the program where assertions are on,
// before they race the event loop, and the report names what was reached. The shell's engines
// that belong to the thread that made them (the add job's settings, the query worker's and the
// thumbnail engine's start, a cell painter, an added thumbnail's room) stop the program alike when
// another thread uses them; so does a test's change of the process's environment.
#include "core/settings/app_settings.h"
#include "core/settings/colour_schemes.h"
#include "media/readers/dib_image.h"
#include "platform/registry.h"
#include "shell/app/volume_holder.h"
#include "shell/controls/colour_button.h"
#include "shell/controls/import_files.h"
#include "shell/controls/recategorize_dlg.h"
#include "shell/controls/shell_list_ctrl.h"
#include "shell/controls/title_room.h"
#include "shell/engine/add_files_job.h"
#include "shell/engine/added_thumbnail.h"
#include "shell/engine/category_query_worker.h"
#include "shell/files/file_ops.h"
#include "shell/frame/frame_host.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/work_window.h"
#include "shell/leftpane/left_cat_parts.h"
#include "shell/leftpane/shell_folder_tree.h"
#include "shell/tests/controls_test_support.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/file_opener.h"
#include "shell/thumbnails/screen_picture.h"
#include "shell/thumbnails/thumb_painter.h"
#include "testing/needs_assertions.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/worker_death_table.h"

#include <QTreeWidgetItem>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

// Registered while the program's globals are initialised, ahead of the tests; GoogleTest owns the
// environment from then on.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

// A host with nothing behind it: only its life on a thread matters here.
class IdleHost : public FrameHost {
public:
    // The settings file lies in the caller's folder, so the host touches no user's own settings.
    // The profile is built on the store and not on a file of its own.
    explicit IdleHost(const std::filesystem::path& folder)
        : store_(folder / "user.ini")
        , profile_(store_)
    { }
    AppSettings& settings() override { return settings_; }
    Profile& profile() override { return profile_; }
    Registry& userStore() override { return store_; }
    ColorSchemes& colourSchemes() override { return schemes_; }
    // There is no volume behind this host, so code that asks for one gets null.
    Volume* openVolume() override { return nullptr; }
    int autoMinimiseDelay() const override { return 0; }
    void showInformation(const std::string&) override { }
    AppHooks& hooks() override { return hooks_; }
    FrameOptions frameOptions() const override { return {}; }
    // Workers and kept files are dropped, not remembered: nothing registered here would be stopped
    // by this host.
    void addWorker(Stoppable*) override { }
    void addKeptFiles(KeptFiles*) override { }
    void scheduleIdle() override { }
    bool handlesCommand(int) const override { return false; }
    void runCommand(int) override { }

private:
    // Members are built in the order of declaration and destroyed in reverse. The store has to
    // stay above the profile, which is constructed from it.
    Registry store_;
    Profile profile_;
    AppSettings settings_;
    ColorSchemes schemes_;
    AppHooks hooks_;
};

// Each row has a name, an optional maker, the step for the worker and a pattern the report must
// match. Rows without a maker reach a free function or a static, or build what they need inside
// the step, and ignore the argument. The pattern matters as much as the stop: it proves that the
// intended check fired and not some other failure on the way.
TEST(ShellUiThreadRules, AWindowOrHelperReachedFromAWorkerStopsTheProgramNamingIt)
{
    QUARN_NEEDS_ASSERTIONS();
    ControlsApplication();
    // Several rows capture the folder by reference, so it has to live until the table has been
    // run.
    const test::TempFolder folder("shell-ui-thread");
    const auto destroy = test::destroyOnWorker;
    // The made objects travel as shared_ptr<void>. That keeps the deleter of the type given to
    // make_shared, so dropping the last owner runs the right destructor. A step that casts back
    // must name exactly the type its maker used, because a void pointer carries nothing to check
    // the cast against.
    const test::WorkerDeathCase cases[] = {
        { "a file list destroyed on a worker", [] { return std::make_shared<ShellListCtrl>(); }, destroy,
            "ShellListCtrl: destroyed off the user-interface thread" },
        { "the categories dialog destroyed on a worker",
            [] { return std::make_shared<RecategorizeDlg>(QStringLiteral("Name"), nullptr); }, destroy,
            "sizing_layout.cpp:[0-9]+: [A-Za-z]+: destroyed off the user-interface thread" },
        { "the application's host destroyed on a worker",
            [&folder] { return std::make_shared<IdleHost>(folder.path()); }, destroy,
            "FrameHost: destroyed off the user-interface thread" },
        { "a title measured on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)TitleRoom::WidthFor(QStringLiteral("Title")); },
            "WidthFor: used off the user-interface thread" },
        { "a category row's branch walked on a worker", nullptr,
            [](std::shared_ptr<void>&) {
                // The row belongs to no tree and is made within the step itself, so the call to
                // descendants is the one thing here that the expected report can name.
                QTreeWidgetItem row;
                (void)left_cat::descendants(&row);
            },
            "descendants: used off the user-interface thread" },
        { "the held volume opened on a worker", [] { return std::make_shared<VolumeHolder>(); },
            [&folder](std::shared_ptr<void>& made) {
                (void)static_cast<VolumeHolder*>(made.get())->open(folder.path() / "none.qvf", nullptr);
            },
            "open: used off the user-interface thread" },
        { "a file operation's batch filled on a worker", [] { return std::make_shared<FileOps>(); },
            [](std::shared_ptr<void>& made) {
                // The paths are mere arguments. The report has to name AddToBatch, so the stop is
                // expected on filling the batch, not on a later run of it.
                static_cast<FileOps*>(made.get())->AddToBatch("/tmp/a", "/tmp/b", true);
            },
            "AddToBatch: used off the user-interface thread" },
        { "a file opener destroyed on a worker", [] { return std::make_shared<DesktopFileOpener>(); },
            destroy, "FileOpener: destroyed off the user-interface thread" },
        { "the cells' process-wide look read on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)ThumbPainter::getColour(ThumbPainter::kBackgroundSlot); },
            "shared: used off the user-interface thread" },
        { "a painter with the current look made on a worker", nullptr,
            [](std::shared_ptr<void>&) { ThumbPainter painter; },
            "shared: used off the user-interface thread" },
        { "a window's picture taken on a worker", [] { return std::make_shared<QWidget>(); },
            [](std::shared_ptr<void>& made) { (void)pictureFromWindow(static_cast<QWidget*>(made.get())); },
            "pictureFromWindow: used off the user-interface thread" },
        { "the import dialog's choices read on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)ImportFiles::instance().fileType(); },
            "instance: used off the user-interface thread" },
        { "the main splitter destroyed on a worker", [] { return std::make_shared<MainSplitterWnd>(); },
            destroy, "MainSplitterWnd: destroyed off the user-interface thread" },
        { "a folder of the folder tree made on a worker", nullptr,
            [&folder](std::shared_ptr<void>&) {
                // Here making the object is the offence, so the report says "made", where the rows
                // that drop an object expect "destroyed".
                ShellItem item("folder", folder.path().string(), ShellItem::kFolder, nullptr);
            },
            "ShellItem: made off the user-interface thread" },
        { "the colour pickers' table read on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)CustomColours().ranks[0]; },
            "CustomColours: used off the user-interface thread" },
        { "the work window shown from a worker", nullptr,
            [](std::shared_ptr<void>&) {
                // The work handed over returns an empty optional at once, so it adds no failure of
                // its own to the one expected from runWorkWindow.
                runWorkWindow(nullptr, "Work", [] { return std::optional<std::string>(); });
            },
            "runWorkWindow: used off the user-interface thread" },
    };
    test::expectEachStopsTheProgramOnAWorker(cases);
}

// These objects are bound to the thread that made them, which here is the test's own. They are
// therefore built up front and the rows only capture them by reference. Unlike the table above,
// the rows carry no pattern for the report.
TEST(ShellUiThreadRules, AShellEngineUsedOffItsMakersThreadStopsTheProgram)
{
    QUARN_NEEDS_ASSERTIONS();
    // Declared before the job that is given it, and so destroyed after it.
    AddFilesProgress progress;
    AddFilesJob job(nullptr, progress);
    CategoryQueryWorker queries;
    EngineCellPainter painter;
    CMRQThumbnailEngine engine(EngineCellPainter::factory());
    AddedThumbnailRoom room;
    // The environment belongs to the whole process, so giving a variable back on another thread
    // could collide with a read elsewhere.
    test::ScopedEnvironment variable("QUARN_THREAD_RULES_PROBE", "set");
    struct Call {
        const char* call;
        std::function<void()> make;
    };
    // The table comes after everything its lambdas refer to, so no captured reference can dangle
    // while the calls are made.
    const Call calls[] = {
        { "an add job's setting changed from a worker", [&job] { job.SetMethod(Volume::kAddCopy); } },
        { "an add job's path requested from a worker", [&job] { job.Request("/tmp"); } },
        { "the query worker started from a worker", [&queries] { queries.Start(); } },
        { "a cell painter used on a thread that did not make it",
            [&painter] {
                // An empty request and cell are enough, since the call is expected to stop on the
                // thread it runs on, whatever it was asked to draw.
                ThumbnailRequest request;
                ThumbnailJob cell;
                (void)painter.drawJob(request, cell);
            } },
        { "the thumbnail engine started from a worker", [&engine] { (void)engine.start(); } },
        { "the thumbnail engine stopped from a worker", [&engine] { engine.stop(); } },
        { "an added thumbnail's room used on a thread that did not make it",
            [&room] { (void)room.bytes().size(); } },
        { "a test's environment change given back on another thread", [&variable] { variable.restore(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
}

// Settings are fixed once Run has been entered, even when it achieved nothing. This rule is about
// order and not about threads: every call here is made on the thread that made the job.
TEST(ShellUiThreadRules, AnAddJobsSettingChangedOnceItsRunHasBegunStopsTheProgram)
{
    QUARN_NEEDS_ASSERTIONS();
    AddFilesProgress progress;
    AddFilesJob job(nullptr, progress);
    // No volume: the run ends at once, after it has begun.
    EXPECT_EQ(job.Run(), AddFilesJob::Outcome::NoVolume);
    // EXPECT_DEATH runs the statement in a child process, so the test program itself goes on. The
    // pattern tells this stop from the one for a wrong thread.
    EXPECT_DEATH(job.SetThumbnailSide(64), "run began");
}

} // namespace
} // namespace quarn
