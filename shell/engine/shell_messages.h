// The messages of the application shell: every message id that the shell's windows, its
// application object and its engines post or send to one another, each named once with its
// number, grouped by the receiver that handles it. Numbers are WM_USER (0x400) plus an offset, as
// other programs and older code know them; the system's WM_COMMAND and dialog answers are named
// in platform/message_target.h. For each message: what its two words carry; a sender packs them
// with toWParam/toLParam and the receiver reads them with fromParam (message_target.h). A word
// that points at the sender's data is valid only during the call, so that message is sent, never
// posted.
//
// This header sits at the bottom of the shell (its toolkit-free engine) so that every room and
// both engines can name the messages they exchange. Another subsystem may use the same number
// for a receiver of its own; within one receiver the numbers are distinct, which the
// static_asserts at the end prove.
#pragma once

#include "news/news_messages.h" // kMsgNewsEvent: the news engine names it
#include "platform/message_target.h"
#include "web/web_messages.h" // kMsgScanNotice, kMsgDownloadPercent: the web engine names them

#include <cstdint>

namespace quarn {

// ---- The main frame (CMainFrame::messageTarget) ----
// Answered 0, nothing else (WM_USER+1).
inline constexpr uint32_t kMsgFrameUser1 = 0x401;
// The left pane's sheet was resized (WM_USER+4).
inline constexpr uint32_t kMsgLeftSheetResized = 0x404;
// The notification-area icon's callback, also posted for hot key 3 (1066): lParam
// kTrayLeftButtonUp starts the window picker. Answered 1.
inline constexpr uint32_t kMsgTrayIcon = 0x42A;
inline constexpr LParam kTrayLeftButtonUp = 0x202; // WM_LBUTTONUP
// A capture hand-over waits in the hand-over value (1067): it is read and announced as a
// bookmark. No words; answered 1.
inline constexpr uint32_t kMsgCaptureHandOver = 0x42B;
// The hand-over value is read again, nothing else. No words; answered 1.
inline constexpr uint32_t kMsgReadHandOver1 = 0x42C;
inline constexpr uint32_t kMsgReadHandOver2 = 0x42D;

// ---- The application's thread target (CQelApp::threadTarget) ----
// kMsgNewsEvent (news/news_messages.h) and kMsgScanNotice (web/web_messages.h).

// ---- The file view (ThumbnailView::messageTarget) ----
// Define a collection of the open pictures (hot key 2). No words.
inline constexpr uint32_t kMsgDefineCollection = 0x402;
// A thumbnail list's item events wait in its notify queue (WM_USER+13): wParam the list
// (ThumbnailListCtrl*). Posted by the list to its parent.
inline constexpr uint32_t kMsgListItemEvent = 0x40D;
// Answered 0, nothing else.
inline constexpr uint32_t kMsgIgnored = 0x40E;
// A folder item's label edit ended: rename the file on disk. wParam the new name (const char*,
// sent), lParam the item.
inline constexpr uint32_t kMsgLabelEdited = 0x428;
// The volume list is filled: show its first page (WM_USER+60). From the category page.
inline constexpr uint32_t kMsgVolumeListFilled = 0x43C;
// The folder list is filled: show its first page.
inline constexpr uint32_t kMsgFolderListFilled = 0x43D;
// Append a file to the folder list: wParam its path (const char*, sent).
inline constexpr uint32_t kMsgAddFolderFile = 0x43E;
// Append a catalogued file to the volume list: wParam the file (const FileItem*, sent). From
// the category query worker.
inline constexpr uint32_t kMsgAddVolumeFile = 0x43F;
// Empty the volume list (sent). From the category query worker.
inline constexpr uint32_t kMsgEmptyVolumeList = 0x440;
// Empty the folder list.
inline constexpr uint32_t kMsgEmptyFolderList = 0x441;
// Append a batch of catalogued files to the volume list, in their order: wParam the files (const
// std::vector<FileItem>*, sent). From the category query worker; the view shows the first page as
// soon as the list holds a page.
inline constexpr uint32_t kMsgAddVolumeFiles = 0x442;

// ---- The category page (LeftCat::messageTarget) ----
// The category query worker's search notices (WM_USER+11): wParam the notice's code
// (CategoryQueryWorker::kSearchStarted and the others), lParam its count or position.
inline constexpr uint32_t kMsgSearchNotice = 0x40B;

// ---- The thumbnail engine's thread (CMRQThumbnailEngine) ----
// Queue a request and set both lights: wParam a ThumbnailRequest* whose ownership passes to the
// engine (the engine frees one it cannot take), or 0.
inline constexpr uint32_t TNM_QUEUE = 0x42F;
// Drop the pending request (and reset the pause light).
inline constexpr uint32_t TNM_CANCEL = 0x430;
// wParam 1 pauses, 0 resumes.
inline constexpr uint32_t TNM_PAUSE = 0x431;
// Resume at a job: wParam its number (a signed value; -1 from the start).
inline constexpr uint32_t TNM_RESUMEAT = 0x432;
// Drop the request and end the engine.
inline constexpr uint32_t TNM_QUIT = 0x433;

// ---- A thumbnail list's window (through the cell inbox), from the engine's workers ----
// A cell is drawn: wParam the job's item index, lParam the request id.
inline constexpr uint32_t TNM_ITEMDONE = 0x42E;
// Every cell of the request is drawn: wParam 0, lParam the request id.
inline constexpr uint32_t TNM_ALLDONE = 0x434;

// ---- The progress windows (ProgressDlg, AddingFilesDlg) ----
// kWmCommand with this command id: the shared progress state changed, repaint from it; with
// kIdOk the work ended, with kIdCancel the window closes.
inline constexpr WParam kProgressChangedCommand = 1058;
// To the "Adding files" dialog from its worker: ask the Yes/No question in wParam (const
// std::string*, sent); answered 1 for Yes.
inline constexpr uint32_t kMsgAskYesNo = 0x401 + 100;

// ---- Within each receiver, the numbers are distinct ----
static_assert(distinctMessageIds({ kMsgFrameUser1, kMsgLeftSheetResized, kMsgDownloadPercent, kMsgTrayIcon,
    kMsgCaptureHandOver, kMsgReadHandOver1, kMsgReadHandOver2 }));
static_assert(distinctMessageIds({ kMsgNewsEvent, kMsgScanNotice }));
static_assert(distinctMessageIds({ kMsgDefineCollection, kMsgListItemEvent, kMsgIgnored, kMsgLabelEdited,
    kMsgVolumeListFilled, kMsgFolderListFilled, kMsgAddFolderFile, kMsgAddVolumeFile, kMsgEmptyVolumeList,
    kMsgEmptyFolderList, kMsgAddVolumeFiles }));
static_assert(distinctMessageIds({ TNM_QUEUE, TNM_CANCEL, TNM_PAUSE, TNM_RESUMEAT, TNM_QUIT }));
static_assert(distinctMessageIds({ TNM_ITEMDONE, TNM_ALLDONE }));
static_assert(distinctMessageIds({ kWmCommand, kMsgAskYesNo }));

} // namespace quarn
