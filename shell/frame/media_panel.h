// MediaPanel: the media panes of the main window's status bar: the media symbol (sound, movie
// or slide show; a click steps to the next), the title of what plays, play, pause, stop,
// previous and next, the output level, the volume slider and mute, all in one line. The panel
// follows the players: Update (the players' panel refresh) picks the mode from what exists and
// enables the buttons from the players' states; speech counts among the sounds. The buttons
// drive the sound queue (Stop also ends speech), the movies or the slide show; the slider and
// mute drive the mixer. The level meter shows the mixer's peak meter where it has one, else the
// level of the program's own playback; it is hidden when neither can be measured.
//
// Ownership: a child of the status bar; the play-listed-sounds action is the frame's.
// Threads: user-interface thread only (checked: UiThreadOnly; Update from another thread is ignored).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QSlider;
class QToolButton;

namespace quarn {

class MediaPanel : public QWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kModeAudio = 1;
    static constexpr int kModeVideo = 2;
    static constexpr int kModeSlideShow = 3;
    // The level pane's refresh.
    static constexpr int kLevelTimerMs = 120;

    // Pane ids (their objectName is "pane<id>").
    static constexpr int kSymbolPane = 532;
    static constexpr int kTitlePane = 530;
    static constexpr int kPlayPane = 521;
    static constexpr int kPausePane = 524;
    static constexpr int kStopPane = 525;
    static constexpr int kPrevPane = 527;
    static constexpr int kNextPane = 526;
    static constexpr int kLevelPane = 528;
    static constexpr int kVolumePane = 531;
    static constexpr int kMutePane = 529;

    struct Actions {
        // Plays the sounds of the current listing; false when there were none.
        std::function<bool()> playListedSounds;
        // The slide show: its state (0 none or stopped, 1 playing, 2 paused), whether one was
        // set up (a stopped show still is; without the answer, a show that is not stopped), and
        // its buttons.
        std::function<int()> slideShowState;
        std::function<bool()> slideShowExists;
        std::function<void(int pane)> slideShowButton;
    };

    MediaPanel(Actions actions, QWidget* parent);
    ~MediaPanel() override;

    void Update();
    void SetMode(int mode);
    int mode() const { return mode_; }
    QString titleText() const;
    // The panes' buttons, slider and level bar (for the program's tests).
    QToolButton* button(int pane) const;
    QSlider* volumeSlider() const { return volume_; }
    QProgressBar* levelBar() const { return level_; }
    // A click on a pane, as the user makes it.
    void Press(int pane);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void refreshAudio(bool active);
    void refreshVideo(bool active);
    void refreshSlideShow(int state, bool exists);
    void setTitle(const QString& text);
    void showLevel();
    void showMute();
    // The slider and mute button as the mixer allows them; grey, with the reason as their tip,
    // when there is no mixer.
    void showMixer();
    // Tells the user once, in the status line, that sounds cannot be heard when there is no
    // audio output; asked when a sound first plays.
    void tellNoAudioOutput();

    Actions actions_;
    bool toldNoOutput_ = false;
    int mode_ = kModeAudio;
    QToolButton* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* pause_ = nullptr;
    QToolButton* stop_ = nullptr;
    QToolButton* prev_ = nullptr;
    QToolButton* next_ = nullptr;
    QProgressBar* level_ = nullptr;
    QSlider* volume_ = nullptr;
    QToolButton* mute_ = nullptr;
    int levelTimer_ = 0;
};

} // namespace quarn
