#include "options/ui/options_commands.h"

#include "catalogue/category_kind.h"
#include "catalogue/volume.h"
#include "core/category_table.h"
#include "media/catalogue_viewer_file.h"
#include "media/file_talker.h"
#include "options/display_options.h"
#include "options/speech/talk_settings.h"
#include "options/speech/talker.h"
#include "options/ui/category_aliases_dlg.h"
#include "options/ui/file_prop.h"
#include "options/ui/gen_opt_sheet.h"
#include "options/ui/speech_opt_sheet.h"
#include "options/ui/vol_opt_sheet.h"
#include "options/ui/volume_props.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/controls/category_tree.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame.h"
#include "shell/leftpane/left_cat.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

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

Volume* openVolume()
{
    CQelApp* app = CQelApp::instance();
    return app != nullptr ? app->volume().get() : nullptr;
}

void runCategoryAliases(QWidget* parent)
{
    if (Volume* volume = openVolume()) {
        CategoryAliasesDlg dialog(*volume, parent);
        dialog.exec();
    }
}

void runVolumeOptions(CMainFrame& frame, int startPage)
{
    CQelApp* app = CQelApp::instance();
    if (app == nullptr)
        return;
    VolOptContext context;
    context.profile = &app->profile();
    context.volume = openVolume();
    context.treeChanged = [&frame] {
        if (LeftCat* page = frame.categoryPage())
            page->RebuildTree(true);
    };
    if (context.volume != nullptr)
        context.editAliases = [](QWidget* parent) { runCategoryAliases(parent); };
    VolOptSheet sheet(startPage, std::move(context), &frame);
    sheet.exec();
}

// The first selected file of the file view's volume list (an empty handle when none).
FileItem selectedVolumeFile(CMainFrame& frame)
{
    ThumbnailView* view = frame.fileView();
    if (view == nullptr || view->GetListMode() != ThumbnailView::kVolumeMode)
        return {};
    ThumbnailListCtrl* list = view->volumeList();
    for (int index : list->selectedItems())
        if (const ThumbnailListEntry* entry = list->GetEntry(index);
            entry != nullptr && entry->file.fileId() >= 0)
            return entry->file;
    return {};
}

void runFileProperties(CMainFrame& frame)
{
    Volume* volume = openVolume();
    const FileItem file = selectedVolumeFile(frame);
    if (volume != nullptr && file.fileId() >= 0)
        FileProp::ShowForFile(*volume, file, &frame);
}

// The category tree's selection: the volume's figures for the root, a category's for any other.
void runProperties(CMainFrame& frame)
{
    Volume* volume = openVolume();
    LeftCat* page = frame.categoryPage();
    if (volume == nullptr || page == nullptr || page->tree()->currentItem() == nullptr)
        return;
    const int id = page->GetSelectedCategoryId();
    if (page->tree()->currentItem() == page->rootItem() || id == volume->idArrayAt(CategoryKind::kRoot)) {
        VolumePropertiesDlg dialog(*volume, &frame);
        dialog.exec();
    } else if (id >= 0 && volume->categoryTable() != nullptr && volume->categoryTable()->get(id) != nullptr) {
        CategoryPropsDlg dialog(*volume, id, &frame);
        dialog.exec();
    }
}

} // namespace

void InstallOptionsCommands(SpeechOutput output)
{
    Talker::SetOutput(output);
    Talker::SetWaiter(&waitWithEvents);
    FileTalker::Install(&gTalker);
    InstallFrameCommand(res::kOptionsDisplay,
        { [](CMainFrame& frame) {
             if (CQelApp* app = CQelApp::instance())
                 RunDisplayOptions(*app, DisplayOptions::kDisplayTab, &frame);
         },
            {} });
    InstallFrameCommand(res::kOptionsSpeech,
        { [](CMainFrame& frame) {
             if (CQelApp* app = CQelApp::instance())
                 RunSpeechOptions(app->profile(), &frame);
         },
            [] { return Talker::IsAvailable(); } });
    const auto volumeOpen = [] { return openVolume() != nullptr; };
    InstallFrameCommand(res::kOptionsVolume,
        { [](CMainFrame& frame) { runVolumeOptions(frame, VolOptSheet::kDirectories); }, {} });
    InstallFrameCommand(res::kCategorySettings,
        { [](CMainFrame& frame) { runVolumeOptions(frame, VolOptSheet::kAutoCategorise); }, {} });
    InstallFrameCommand(
        res::kCategoryAliases, { [](CMainFrame& frame) { runCategoryAliases(&frame); }, volumeOpen });
    InstallFrameCommand(res::kProperties,
        { [](CMainFrame& frame) { runProperties(frame); },
            [] {
                CMainFrame* frame = CMainFrame::instance();
                return openVolume() != nullptr && frame != nullptr && frame->categoryPage() != nullptr
                    && frame->categoryPage()->tree()->currentItem() != nullptr;
            } });
    const auto fileSelected = [] {
        CMainFrame* frame = CMainFrame::instance();
        return openVolume() != nullptr && frame != nullptr && selectedVolumeFile(*frame).fileId() >= 0;
    };
    InstallFrameCommand(
        res::kFileProperties, { [](CMainFrame& frame) { runFileProperties(frame); }, fileSelected });
    InstallFrameCommand(
        res::kButtonProperties, { [](CMainFrame& frame) { runFileProperties(frame); }, fileSelected });
    SetCategoryAliasEditor([](CMainFrame& frame, int categoryId, const std::string& name) {
        if (Volume* volume = openVolume()) {
            EditAliasesDlg dialog(volume, categoryId, name, {}, &frame);
            dialog.exec();
        }
    });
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
