// Putting the web scan page and the web commands into the main frames.
#include "web/ui/scan_tab.h"

#include "catalogue/download_catalogue.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "media/file_pictures.h"
#include "platform/qt/ui_thread.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/app/web_scan_service.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/file_opener.h"
#include "web/auth_store.h"
#include "web/scan_media_types.h"
#include "web/ui/http_options_sheet.h"
#include "web/ui/scan_address.h"
#include "web/ui/scan_tab_parts.h"
#include "web/ui/web_choice_dialogs.h"
#include "web/ui/web_dialogs.h"
#include "web/ui/web_pictures.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unordered_map>

namespace quarn {

using namespace scan_tab_parts;

void ShowDialUpState(CMainFrame& frame)
{
    CQelApp* app = CQelApp::instance();
    if (app == nullptr || app->webScan() == nullptr)
        return;
    const RasApi& ras = app->webScan()->dialUp();
    for (QAction* action : frame.menuBar()->findChildren<QAction*>()) {
        if (!action->data().isValid())
            continue;
        const int id = action->data().toInt();
        if (id == res::kOfflineMode) {
            action->setCheckable(true);
            action->setChecked(ras.isOffline());
        } else if ((id == res::kDialConnect || id == res::kDialHangUp) && !ras.isAvailable()) {
            const QString reason = QString::fromStdString(ras.unavailableReason());
            action->setStatusTip(reason);
            action->setToolTip(reason);
        }
    }
}

void InstallWebTab()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The boxes of a page the user asked for that cannot be reached, shown on the user-interface
    // thread (the sink is called on the workers' thread).
    HttpClient::setErrorBoxSink([](const std::string& caption, const std::string& text) {
        QCoreApplication* qt = QCoreApplication::instance();
        if (qt == nullptr)
            return;
        QMetaObject::invokeMethod(
            qt,
            [caption, text] {
                AssertOnUiThread();
                if (CQelApp* app = CQelApp::instance())
                    // A long address has no blank the box could break it at.
                    app->prompts().message(
                        MessageKind::Stop, brokenIntoLines(caption + "\n" + text, kBoxLineWidth));
            },
            Qt::QueuedConnection);
    });
    const auto idle = [] {
        ScanTab* page = ScanTab::instance();
        return page != nullptr && !page->isWorking();
    };
    const auto onPage = [](void (ScanTab::*operation)()) {
        return [operation](CMainFrame&) {
            if (ScanTab* page = ScanTab::instance())
                (page->*operation)();
        };
    };
    // The web toolbar's Volume button says so in a box; its drop-down holds the volume commands.
    InstallFrameCommand(res::kButtonWebVolume,
        { [](CMainFrame&) {
             if (CQelApp* app = CQelApp::instance())
                 app->prompts().message(MessageKind::Warning, ScanTab::kWebVolumeText);
         },
            idle });
    InstallFrameCommand(ScanTab::kCmdSettings, { onPage(&ScanTab::ShowSettings), idle });
    InstallFrameCommand(res::kOptionsWeb, { onPage(&ScanTab::ShowSettings), idle });
    InstallFrameCommand(ScanTab::kCmdScanWebSite, { onPage(&ScanTab::OnScanOrDownload), idle });
    // Its drop-down: the scan alone, the download alone.
    InstallFrameCommand(res::kWebScanOnly, { onPage(&ScanTab::OnScan), idle });
    InstallFrameCommand(res::kWebDownloadOnly, { onPage(&ScanTab::OnDownload), idle });
    InstallFrameCommand(ScanTab::kCmdStopWebScan, { onPage(&ScanTab::OnCancel), [] {
                                                       ScanTab* page = ScanTab::instance();
                                                       return page != nullptr && page->isWorking();
                                                   } });
    // The web file list's pop-up: each command acts on the page's rows.
    for (const int id : { ThumbnailView::kWebMarkAllFiles, ThumbnailView::kWebUnmarkAllFiles,
             ThumbnailView::kWebMarkFiles, ThumbnailView::kWebUnmarkFiles, ThumbnailView::kWebDownloadMarked,
             ThumbnailView::kWebDownloadAll, ThumbnailView::kWebDisplayFile,
             ThumbnailView::kWebFileProperties, ThumbnailView::kWebResetDownload,
             ThumbnailView::kWebResetAllDownloads, ThumbnailView::kWebDownloader })
        InstallFrameCommand(id,
            { [id](CMainFrame&) {
                 if (ScanTab* page = ScanTab::instance())
                     page->files().RunFileCommand(id);
             },
                [] {
                    return ScanTab::instance() != nullptr && ScanTab::instance()->files().list() != nullptr;
                } });
    // Dial-up: Connect and Hang Up are offered only where the platform has dial-up; elsewhere
    // they stay grey and say why. Offline Mode toggles the flag that the web functions read.
    const auto dialUp = []() -> RasApi* {
        CQelApp* app = CQelApp::instance();
        return app != nullptr && app->webScan() != nullptr ? &app->webScan()->dialUp() : nullptr;
    };
    const auto dialUpAvailable = [dialUp] { return dialUp() != nullptr && dialUp()->isAvailable(); };
    InstallFrameCommand(res::kDialConnect,
        { [dialUp](CMainFrame&) {
             if (RasApi* ras = dialUp())
                 // No dial-up exists here: the command is grey (README).
                 (void)ras->connect();
         },
            dialUpAvailable });
    InstallFrameCommand(res::kDialHangUp,
        { [dialUp](CMainFrame&) {
             if (RasApi* ras = dialUp())
                 // No dial-up exists here: the command is grey (README).
                 (void)ras->hangUp();
         },
            dialUpAvailable });
    InstallFrameCommand(res::kOfflineMode,
        { [dialUp](CMainFrame& frame) {
             RasApi* ras = dialUp();
             if (ras == nullptr)
                 return;
             ras->setOfflineMode(!ras->isOffline());
             ShowDialUpState(frame);
         },
            [dialUp] { return dialUp() != nullptr; } });
    // The frame builds its menu after its start hooks: the state is shown once it is there.
    AddFrameStartHook([](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [frame = &frame] { ShowDialUpState(*frame); });
    });
    AddFrameStartHook([](CMainFrame& frame) {
        CQelApp* app = CQelApp::instance();
        if (app == nullptr || app->webScan() == nullptr)
            return;
        auto* page = new ScanTab(*app, *app->webScan());
        frame.leftPane()->setWebPage(page, page->tree());
    });
}

} // namespace quarn
