// FrameHandOver: the main window's captures. It owns the notification-area (tray) icon, the
// window picker that icon starts, and the hand-over of addresses from other programs: the
// capture socket's listener and the queue its worker fills (each address is written as the
// hand-over value, queued, and kMsgCaptureHandOver posted to the frame's target), and the
// hand-over value read from the settings. Every address is stored as a bookmark of the open
// volume before its peer is acknowledged, and announced in turn.
//
// Ownership: the main frame owns its hand-over part and hands it out by reference
// (frame.handOver()); the part holds references to the frame and to its host, which outlive it.
// The frame calls stop() before its message target goes: the listener's worker posts to it.
// Threads: user-interface thread only (checked: UiThreadOnly); the listener's worker only reaches the store,
// the queue and the frame's message target.
#pragma once

#include "platform/qt/ui_thread.h"

#include <memory>
#include <string>
#include <vector>

class QSystemTrayIcon;

namespace quarn {

class CMainFrame;
class FrameHost;
class HandOverListener;
class HandOverQueue;
class WindowPicker;

class FrameHandOver {
    UiThreadOnly uiThread_;

public:
    FrameHandOver(CMainFrame& frame, FrameHost& host);
    ~FrameHandOver();
    FrameHandOver(const FrameHandOver&) = delete;
    FrameHandOver& operator=(const FrameHandOver&) = delete;

    // The tray icon, when the host wants one and there is a notification area.
    void createTrayIcon();
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // Starts listening on the capture socket (when the host wants hand-overs) and writes its
    // path where other programs find it.
    void startHandOver();
    // Lets every waiting peer go and joins the listener's worker.
    void stop();
    bool handOverListening() const;
    std::string handOverSocketPath() const;
    // The hand-over value as last read (at most 259 bytes).
    const std::string& handOverBuffer() const { return handOver_; }

    void ReadHandOverValue();
    void CaptureHandOver();
    // Stores the hand-over buffer's address as a bookmark of the volume (flushed); false when it
    // is refused or could not be stored.
    bool StoreHandOver();
    // The capture icon: the user picks a window (a click) or a rectangle (a drag with Shift),
    // whose picture is stored as a screen dump; without an X server the whole screen is taken.
    void StartCapturePicker();

private:
    CMainFrame& frame_;
    FrameHost& host_;
    std::unique_ptr<HandOverListener> handOverListener_;
    std::unique_ptr<HandOverQueue> handOverQueue_;
    // The capture icon's window picker, while it picks.
    std::unique_ptr<WindowPicker> picker_;
    QSystemTrayIcon* tray_ = nullptr;
    std::string handOver_;
    bool handOverShowing_ = false;
    // Bookmarks stored from hand-overs and not yet announced.
    std::vector<std::string> handOverAnnouncements_;
};

} // namespace quarn
