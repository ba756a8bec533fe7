// MainFrameViewerHost: what the picture viewers need of the main window (media/ui/viewer_host.h):
// its preview pane, the window itself, the file view's key steps, the splitter placement around
// full-screen display, the video windows of an owner, the colour and properties sheets and the
// slide show's state.
//
// Ownership: the main frame owns its host and installs it while it has its panes; the frame must
// outlive it. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "media/ui/viewer_host.h"
#include "platform/qt/ui_thread.h"

namespace quarn {

class CMainFrame;

class MainFrameViewerHost : public ViewerHost {
    UiThreadOnly uiThread_;

public:
    explicit MainFrameViewerHost(CMainFrame& frame)
        : frame_(frame)
    { }
    QWidget* GetPreviewCurrentItem() override;
    QWidget* GetMainWindowHandle() override;
    void Notify(int key, int where) override;
    void SetPlacementPending() override;
    void SaveSplitterPlacement() override;
    void RestoreSplitterPlacement() override;
    std::vector<VideoWindowInfo> VideoWindowsOf(QObject* owner) override;
    void CloseVideoWindows(QObject* owner, QWidget* keep) override;
    void OpenColourAdjust(ViewerFile* file, ShowPicObject* viewer) override;
    // The sheet comes with the subsystem that installs it.
    bool CanShowFileProperties() const override;
    void ShowFileProperties(ViewerFile* file, QWidget* parent) override;
    int SlideShowState() override;
    void PauseSlideShow(bool pause) override;
    void ResumeSlideShowOnSchedule() override;
    void PictureWindowsChanged() override;

private:
    CMainFrame& frame_;
};

} // namespace quarn
