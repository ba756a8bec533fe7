#include "options/ui/options_commands.h"

#include "media/catalogue_viewer_file.h"
#include "media/file_talker.h"
#include "media/media_play_object.h"
#include "options/display_options.h"
#include "options/speech/talk_settings.h"
#include "options/speech/talker.h"
#include "options/ui/gen_opt_sheet.h"
#include "options/ui/speech_opt_sheet.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace quarn {

namespace {

// The viewers' talker over the speech front end: catalogued files are spoken from their record.
class CatalogueTalker : public FileTalker {
public:
    void Stop() override { Talker::Stop(); }
    void ComposeFilePhrase(const ViewerFile& file, int flag) override
    {
        if (const auto* catalogued = dynamic_cast<const CatalogueViewerFile*>(&file))
            Talker::ComposeFilePhrase(catalogued->item(), flag);
    }
    void WaitUntilDone() override { Talker::WaitUntilDone(); }
};

CatalogueTalker gTalker;

// Waits on the user-interface thread without stopping it: the event loop runs until the engine's
// end notice says speech is over (the notice posts to this thread; a slow tick guards against a
// notice lost to a stop on another path).
void waitWithEvents(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    tick.start(250);
    QPointer<QEventLoop> guard(&loop);
    Talker::SetNotice([guard, done] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, done] {
            if (CMainFrame* frame = CMainFrame::instance())
                frame->UpdateMediaPanel();
            if (guard && done())
                guard->quit();
        });
    });
    if (!done())
        loop.exec();
    Talker::SetNotice([] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
            if (CMainFrame* frame = CMainFrame::instance())
                frame->UpdateMediaPanel();
        });
    });
}

} // namespace

void InstallOptionsCommands(SpeechOutput output)
{
    Talker::SetOutput(output);
    Talker::SetWaiter(&waitWithEvents);
    // "<Length/>" of a sound or movie: its clip opened (not played) for its length.
    Talker::SetDurationProbe([](const FileItem& file) { return MediaPlayObject::ProbeSeconds(file); });
    FileTalker::Install(&gTalker);
    InstallFrameCommand(res::kOptionsDisplay,
        { [](CMainFrame& frame) {
             if (CQelApp* app = CQelApp::instance())
                 RunDisplayOptions(*app, DisplayOptions::kDisplayTab, &frame);
         },
            {} });
    // "Settings ..." of the file view's menus: the same sheet at its thumbnail page.
    InstallFrameCommand(res::kThumbnailSettings,
        { [](CMainFrame& frame) {
             if (CQelApp* app = CQelApp::instance())
                 RunDisplayOptions(*app, DisplayOptions::kThumbnailsTab, &frame);
         },
            {} });
    InstallFrameCommand(res::kOptionsSpeech,
        { [](CMainFrame& frame) {
             if (CQelApp* app = CQelApp::instance())
                 RunSpeechOptions(app->profile(), &frame);
         },
            [] { return Talker::IsAvailable(); } });
    AddFrameStartHook([](CMainFrame&) {
        if (CQelApp* app = CQelApp::instance()) {
            TalkSettings::ResetAll();
            TalkSettings::LoadAll(app->profile());
        }
        Talker::SetNotice([] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
                if (CMainFrame* frame = CMainFrame::instance())
                    frame->UpdateMediaPanel();
            });
        });
    });
}

void ShutdownOptions()
{
    Talker::SetNotice({});
    Talker::Shutdown();
    FileTalker::Install(nullptr);
}

} // namespace quarn
