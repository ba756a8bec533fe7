// PlaybackControlDlg: a small window that plays one movie with its own controls: play and
// pause, stop, loop, a position slider, a speed control and the length text. The file player
// opens it for a movie shown outside the main window (on the full screen or the desktop) in
// arrangement 0 or 1, and places it where the display settings put the movie.
//
// Escape ends the movie (the window closes); any other key shows or hides the controls.
//
// Ownership: the window deletes itself when closed; it owns its player through the play
// window inside it (closing the window stops and deletes the player).
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QSlider;
class QSpinBox;
class QToolButton;

namespace quarn {

class FileItem;
class VideoPlayObject;
class VideoPlayWindow;

class PlaybackControlDlg : public QWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTimerMs = 250;
    static constexpr int kSliderMax = 100;
    static constexpr int kSpinMin = -9;
    static constexpr int kSpinMax = 9;
    static constexpr int kControlsHeight = 24;

    // Creates the window over the owner (none: standing alone) and plays the file; none when
    // the movie could not be opened (the user was told).
    static PlaybackControlDlg* OpenPath(const std::string& path, QWidget* owner);
    static PlaybackControlDlg* OpenRef(const FileItem& file, QWidget* owner);
    static std::vector<PlaybackControlDlg*> All();
    static void CloseAll();
    ~PlaybackControlDlg() override;

    VideoPlayObject* player() const;
    VideoPlayWindow* videoWindow() const { return video_; }
    QString lengthText() const;
    QString speedText() const;
    bool controlsShown() const { return controlsShown_; }

    // The speed control's position (-9..9): the rate, the speed and the length texts.
    void SetSpeedPosition(int position);
    // A wheel step up (true) or down.
    void StepRate(bool up);
    void PlayPause();
    void StopClip();
    void SetLoop(bool on);
    void SeekToSlider(int position);
    void ToggleControls();

    // Moves and sizes the window so that its video area is the rectangle (in the coordinates
    // the window is placed in), the controls row below it.
    void PlaceVideo(const QRect& video);

    // "mm:ss" of a length in seconds (minutes, seconds modulo 60).
    static QString FormatLength(double seconds);

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    explicit PlaybackControlDlg(QWidget* owner);
    bool start(VideoPlayObject* player, const QString& title);
    void layoutControls();
    void showRate(double rate);
    void playerNotice(int command);
    void setPlayIcon(bool playing);
    static void onCommand(void* context, int command);

    QPointer<VideoPlayWindow> video_;
    QWidget* videoArea_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* length_ = nullptr;
    QLabel* speed_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QToolButton* controlsButton_ = nullptr;
    QSlider* slider_ = nullptr;
    QSpinBox* spin_ = nullptr;
    bool controlsShown_ = true;
    int timer_ = 0;
};

} // namespace quarn
