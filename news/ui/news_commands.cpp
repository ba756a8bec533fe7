#include "news/ui/news_commands.h"

#include "catalogue/download_catalogue.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "news/news_config_desk.h"
#include "news/news_desk.h"
#include "news/news_folders_job.h"
#include "news/ui/news_interface.h"
#include "news/ui/news_tab.h"
#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/controls/pane_prompts.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/work_window.h"
#include "shell/thumbnails/file_opener.h"

#include <QPointer>

#include <memory>
#include <utility>

namespace quarn {

namespace {

std::unique_ptr<NewsInterface> gNews;
// The news reader's place among the application's cataloguing worker's clients: its decoded files
// are catalogued off the user-interface thread; a file that could not be is written to the trace,
// and the category tree follows at the next idle time.
std::unique_ptr<QtMessageTarget> gCatalogueTarget;
uint64_t gCatalogueClient = 0;

// Registered with the application, which stops it before the volume closes (the open group's
// worker ends) and then has it write what the user has: the open group's read marks, then the
// configuration with its sessions and subscriptions, closed for good.
class NewsWorker : public Stoppable, public KeptFiles {
public:
    void requestStop() override
    {
        if (gNews != nullptr)
            gNews->requestStop();
    }
    void join() override { }
    std::string saveAndClose() override
    {
        NewsConfigDesk().setSessionsListener({});
        std::string failures = gNews != nullptr ? gNews->closeGroup() : std::string();
        // Each session's group list keeps its groups' totals and unread counts, which the list
        // shows at the next start.
        NewsDesk desk;
        for (const std::string& session : desk.sessionNames())
            if (desk.keepGroupCounts(session) == NewsDesk::Answer::kRefused)
                failures += std::string(failures.empty() ? "" : "\n")
                    + NewsDesk::groupCountsNotSavedText(session, desk.groupListPath(session));
        if (const NewsConfigSaved closed = NewsConfigDesk().close(); !closed.ok) {
            DebugPrintf("news: %s\n", closed.errorText.c_str());
            failures += std::string(failures.empty() ? "" : "\n")
                + "The news settings could not be saved in \"" + closed.path + "\".";
        }
        return failures;
    }
};

NewsWorker gWorker;

// Caption of the messages of the news at start.
constexpr const char* kNewsCaption = "News";

// Loads the news configuration afresh from the program's data folder, with the download folders
// of the shared records.
void loadNewsConfig(const std::string& installationFolder, QWidget* parent)
{
    switch (NewsConfigDesk().loadFrom(installationFolder)) {
    case NewsConfigDesk::Loaded::kNoFolders:
        DebugPrintf("news: the news folders cannot be made below %s\n", installationFolder.c_str());
        break;
    case NewsConfigDesk::Loaded::kNoConfig:
        DebugPrintf("news: no news configuration yet\n");
        break;
    case NewsConfigDesk::Loaded::kLoaded:
        // A session kept from an earlier version with a port out of range is told once here;
        // its properties mend it.
        if (const std::string text = NewsConfigDesk::portsOutOfRangeText(NewsConfigDesk().portsOutOfRange());
            !text.empty())
            GetPanePrompts().Message(kNewsCaption, text, PanePrompts::Icon::Exclamation);
        break;
    }
    // Decoded files and the article cache follow the shared download-folder records (a move a
    // killed program left part way is finished here); the cache moves on a worker while a window
    // keeps the program answering. A cache that could not be moved there is told, and stays
    // where it was.
    NewsFoldersJob job;
    job.start();
    runWorkWindow(parent, kNewsCaption, [&job] { return job.progressLine(); });
    if (const NewsFoldersTaken taken = job.finish(); !taken.ok)
        GetPanePrompts().Message(kNewsCaption, taken.errorText, PanePrompts::Icon::Exclamation);
}

} // namespace

void InstallNewsCommands()
{
    AssertOnUiThread();
    // The news configuration is made here, on this thread, which owns its sessions from now on
    // (had another thread asked first, the ask here would stop the program).
    (void)NewsConfigDesk();
    // The news toolbar's buttons run the News page's commands, enabled by its toolbar state.
    for (int button = NewsTab::kToolAddSession; button <= NewsTab::kToolStop; ++button)
        InstallFrameCommand(button,
            FrameCommand { [button](CMainFrame&) {
                              if (NewsTab* tab = NewsTab::instance())
                                  tab->onCommand(NewsTab::commandOfToolButton(button));
                          },
                [button] {
                    const NewsTab* tab = NewsTab::instance();
                    return tab != nullptr && tab->toolButtonEnabled(button);
                } });
    // The Download Articles button's drop-down: the marked articles, or every article listed;
    // enabled as the button is.
    for (const auto& [entry, command] :
        { std::pair { res::kNewsDownloadSelected, NewsTab::kCmdDownloadArticles },
            std::pair { res::kNewsDownloadAll, NewsTab::kCmdDownloadAll } })
        InstallFrameCommand(entry,
            FrameCommand { [command = command](CMainFrame&) {
                              if (NewsTab* tab = NewsTab::instance())
                                  tab->onCommand(command);
                          },
                [] {
                    const NewsTab* tab = NewsTab::instance();
                    return tab != nullptr && tab->toolButtonEnabled(NewsTab::kToolDownloadArticles);
                } });
    // Tools, Options, News: the News page's options sheet.
    InstallFrameCommand(res::kOptionsNews,
        FrameCommand { [](CMainFrame&) {
                          if (NewsTab* tab = NewsTab::instance())
                              tab->onCommand(NewsTab::kCmdOptions);
                      },
            [] { return NewsTab::instance() != nullptr; } });
    AddFrameStartHook([](CMainFrame& frame) {
        CQelApp* app = CQelApp::instance();
        if (app == nullptr)
            return;
        ShutdownNews();
        loadNewsConfig(app->settings().installationFolder, &frame);
        gNews = std::make_unique<NewsInterface>();
        gNews->setColumnWidths(
            app->settings().window.newsGrpListWidth, app->settings().window.newsArtListWidth);
        gNews->setVolumeSource([] {
            CQelApp* a = CQelApp::instance();
            return a != nullptr ? a->openVolume() : nullptr;
        });
        gNews->setCatalogued([] {
            if (CQelApp* a = CQelApp::instance())
                a->scheduleIdle();
        });
        gCatalogueTarget = std::make_unique<QtMessageTarget>([](const Message&) -> LParam {
            CQelApp* a = CQelApp::instance();
            if (a == nullptr)
                return 0;
            for (const DownloadCataloguer::Outcome& outcome :
                a->downloadCataloguer().take(gCatalogueClient)) {
                if (outcome.outcome == DownloadCatalogued::kNotAdded) {
                    if (gNews != nullptr)
                        gNews->tellRefused(outcome.path, outcome.error);
                } else if (outcome.text == DownloadText::kKept)
                    DebugPrintf(
                        "news: the text of %s is kept beside it (not an annotation)\n", outcome.path.c_str());
            }
            a->scheduleIdle();
            return 0;
        });
        gCatalogueClient
            = app->downloadCataloguer().addClient(gCatalogueTarget.get(), DownloadCataloguer::kMsgCatalogued);
        gNews->setCatalogueQueue([](std::vector<DownloadedFile> files) {
            CQelApp* a = CQelApp::instance();
            std::vector<DownloadCataloguer::Item> items;
            for (DownloadedFile& file : files)
                items.push_back({ 0, std::move(file) });
            return a != nullptr && a->downloadCataloguer().enqueue(gCatalogueClient, std::move(items));
        });
        app->addWorker(&gWorker);
        app->addKeptFiles(&gWorker);
        LeftCtrl* pane = frame.leftPane();
        QPointer<CMainFrame> shower(&frame);
        // Decoded files are shown as the file view shows files, while the News page is shown.
        gNews->setFileShower([shower](const std::string& path, int mode) {
            if (shower && shower->fileView() != nullptr)
                shower->fileView()->opener().playByMode(path, mode);
        });
        gNews->setNewsPageShown(
            [shower] { return shower && shower->leftPane()->currentIndex() == LeftCtrl::kNewsPage; });
        auto* tab = new NewsTab(*gNews);
        pane->SetPage(LeftCtrl::kNewsPage, tab);
        // A session added elsewhere (the setup wizard) shows in the page's tree at once.
        NewsConfigDesk().setSessionsListener([] {
            AssertOnUiThread();
            if (NewsTab* shown = NewsTab::instance())
                shown->fillTree();
        });
        ThumbnailView* view = frame.fileView();
        QPointer<ThumbnailView> guard(view);
        QPointer<CMainFrame> frameGuard(&frame);
        tab->setToolbarChanged([frameGuard] {
            if (frameGuard)
                frameGuard->UpdateCommandStates();
        });
        QObject::connect(pane, &QTabWidget::currentChanged, tab, [guard, frameGuard](int index) {
            if (!guard || gNews == nullptr)
                return;
            if (index == LeftCtrl::kNewsPage) {
                if (frameGuard) {
                    frameGuard->bars().SetToolbarMode(3);
                    frameGuard->UpdateCommandStates();
                }
                guard->SetListMode(ThumbnailView::kNewsMode);
                if (gNews->list() == nullptr) {
                    gNews->setupGroupList(guard->newsList());
                    gNews->displayNewsGroups(NewsDesk().defaultSession());
                }
                // Leaving the page set its toolbar idle; a download still running shows as such.
                gNews->followGroupBusy();
            } else {
                // The other pages' toolbars follow the page order (Volume 1, Files 2, Web 4).
                if (frameGuard && frameGuard->bars().toolbarMode() == 3)
                    frameGuard->bars().SetToolbarMode(index + 1);
                if (NewsTab* t = NewsTab::instance())
                    t->setToolbarState(0);
            }
        });
    });
}

void ShutdownNews()
{
    AssertOnUiThread();
    NewsConfigDesk().setSessionsListener({});
    if (gCatalogueTarget != nullptr) {
        if (CQelApp* app = CQelApp::instance())
            app->downloadCataloguer().removeClient(gCatalogueClient);
        gCatalogueTarget->close();
        gCatalogueTarget.reset();
    }
    if (gNews != nullptr) {
        gNews->requestStop();
        // What the group had was written by the application's shutdown (saveAndClose), when
        // the program got that far.
        if (const std::string failure = gNews->closeGroup(); !failure.empty())
            DebugPrintf("news: %s\n", failure.c_str());
        gNews.reset();
    }
}

} // namespace quarn
