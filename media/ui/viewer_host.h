// ViewerHost: what the picture windows need of the application shell and of the players
// that live beside them: the main window and its preview pane, the thumbnail browser's key
// steps, the main window's placement around full-screen display, the slide show's state,
// the magnifiers, the video windows, the colour and file-properties dialogs, and the owner's
// rubber band. The shell installs its host at start-up; until then the default host answers
// "nothing there" and does nothing, so the windows work on their own (tests install hosts of
// their own).
//
// Ownership: Install does not take ownership; the host must outlive every picture window
// (uninstall with Install(nullptr) first). Threads: user-interface thread only (Get and Install
// check on entry: AssertOnUiThread).
#pragma once

#include <QPoint>
#include <vector>

class QObject;
class QWidget;

namespace quarn {

class ShowPicObject;
class ViewerFile;

// Virtual key codes passed with the thumbnail browser's key steps.
constexpr int kVkEscape = 27;
constexpr int kVkPageUp = 33;
constexpr int kVkPageDown = 34;
constexpr int kVkSpace = 32;
constexpr int kVkEnd = 35;
constexpr int kVkHome = 36;
constexpr int kVkLeft = 37;
constexpr int kVkUp = 38;
constexpr int kVkRight = 39;
constexpr int kVkDown = 40;

// A video play window as the arrangement sees it.
struct VideoWindowInfo {
    QWidget* window = nullptr;
    int serial = 0;
    int frameWidth = 0; // the video's frame size; 0 when it has none
    int frameHeight = 0;
    int mode = 0; // 0 unframed, 2 framed, 3 kept
};

class ViewerHost {
public:
    virtual ~ViewerHost();

    // The window of the main window's preview pane; none when there is no preview view or
    // it is not ready.
    virtual QWidget* GetPreviewCurrentItem() { return nullptr; }
    // The application's main window; none when there is none.
    virtual QWidget* GetMainWindowHandle() { return nullptr; }
    // A key step from a viewer (Space, End, Home, Left, Up, Right, Down as kVk codes) with
    // the viewer's display target (1 preview, 2 full screen, 3 desktop, 0 none): steps the
    // browser's or the slide show's current file.
    virtual void Notify(int key, int where)
    {
        (void)key;
        (void)where;
    }
    // Marks the main window's placement for saving (full-screen display starts).
    virtual void SetPlacementPending() { }
    // Saves the splitter column widths before the main frame becomes topmost.
    virtual void SaveSplitterPlacement() { }
    // Restores them when full-screen display ends or stay-on-top is turned off.
    virtual void RestoreSplitterPlacement() { }

    // The slide show: 0 not running, 1 running, 2 paused; pausing around a menu.
    virtual int SlideShowState() { return 0; }
    virtual void PauseSlideShow(bool pause) { (void)pause; }
    // Goes on after a pause without stepping at once: what is on show stays for a whole delay.
    virtual void ResumeSlideShowOnSchedule() { }

    // The magnifiers: raised above the picture windows, refreshed when those change.
    virtual void RaiseMagnifiers() { }
    virtual void RefreshMagnifiers() { }
    // A picture viewer or a video window opened or closed (the main window's commands that
    // arrange them follow). Called while the list of open windows is already up to date.
    virtual void PictureWindowsChanged() { }

    // The video play windows of an owner (none: of every owner).
    virtual std::vector<VideoWindowInfo> VideoWindowsOf(QObject* owner)
    {
        (void)owner;
        return {};
    }
    // Closes every video window of an owner (none: of all owners) except one.
    virtual void CloseVideoWindows(QObject* owner, QWidget* keep)
    {
        (void)owner;
        (void)keep;
    }
    // Rebuilds a video window framed (2) or unframed (0) for an arrangement.
    virtual void SetVideoMode(QWidget* window, int mode)
    {
        (void)window;
        (void)mode;
    }

    // The colour-adjustment sheet for a file shown in a viewer.
    virtual void OpenColourAdjust(ViewerFile* file, ShowPicObject* viewer)
    {
        (void)file;
        (void)viewer;
    }
    // Whether ShowFileProperties shows anything (the viewers grey their Properties entry when not).
    virtual bool CanShowFileProperties() const { return false; }
    // The "File Properties" sheet of a file, parented to the viewer's window; nothing for no
    // file.
    virtual void ShowFileProperties(ViewerFile* file, QWidget* parent)
    {
        (void)file;
        (void)parent;
    }
    // Lets the owner's rubber band take the mouse (viewers whose mouse mode is not 1).
    virtual void StartOwnerRubberBand(QObject* owner, QPoint globalPos)
    {
        (void)owner;
        (void)globalPos;
    }

    // The installed host, or the default one; never none.
    static ViewerHost& Get();
    static void Install(ViewerHost* host);
};

} // namespace quarn
