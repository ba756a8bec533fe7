/*
 * Shows and drives sounds, movies and the slide show through one row of buttons. Update is the
 * centre: it reads the players' states, settles the mode, and lets one refresh method for that
 * mode set the buttons and the title. Press goes the other way, passing a click to the player of
 * the current mode and then calling Update, so the buttons show the result. The panel keeps the
 * mode but no copy of the play states, which are read afresh at each refresh. The output level
 * runs apart from this, on a timer.
 */
#include "shell/frame/media_panel.h"

#include "media/playback/media_graph.h"
#include "media/playback/media_play_object.h"
#include "media/playback/playback_runtime.h"
#include "media/playback/video_registry.h"
#include "media/playback/volume_mixer.h"
#include "media/show/file_talker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimerEvent>
#include <QToolButton>

namespace quarn {

namespace {

constexpr int kSoundKinds[] = { 0, 1 };
constexpr int kVolumeWidth = 40;
constexpr int kButtonWidth = 20;

// Both separators are accepted and the rightmost one cuts: in D:\music/a.wav the slash at 8 beats
// the backslash at 2, leaving a.wav. A null name or one ending in a separator gives an empty text,
// which the callers replace with their "nothing playing" title.
QString lastPart(const char* name)
{
    if (name == nullptr)
        return {};
    const QString text = QString::fromLocal8Bit(name);
    const int cut = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
    return cut >= 0 ? text.mid(cut + 1) : text;
}

// The output level: a bar that rises from the bottom of its pane, amber on dark amber, as
// small as a button's picture so the status bar stays one line high.
class LevelBar : public QProgressBar {
public:
    static constexpr int kWidth = 8;
    static constexpr int kHeight = 16;

    explicit LevelBar(QWidget* parent)
        : QProgressBar(parent)
    {
        setOrientation(Qt::Vertical);
        setRange(0, 100);
        setTextVisible(false);
        setFixedSize(kWidth, kHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(127, 102, 0));
        // A value of 50 fills 8 of the 16 pixels, drawn from y = 8 down. The clamp also covers the
        // -1 that a progress bar holds before its first value.
        const int filled = height() * std::clamp(value(), 0, 100) / 100;
        painter.fillRect(QRect(0, height() - filled, width(), filled), QColor(255, 204, 0));
    }
};

QToolButton* makeButton(QWidget* parent, int pane, QStyle::StandardPixmap icon, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("pane%1").arg(pane));
    b->setAutoRaise(true);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(tip);
    b->setFixedWidth(kButtonWidth + 4);
    // Buttons start disabled and wait for Update to enable them; the constructor enables the
    // symbol and mute itself, as no refresh method does.
    b->setEnabled(false);
    return b;
}

} // namespace

MediaPanel::MediaPanel(Actions actions, QWidget* parent)
    : QWidget(parent)
    , actions_(std::move(actions))
{
    setObjectName(QStringLiteral("MediaPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    symbol_ = makeButton(this, kSymbolPane, QStyle::SP_MediaVolume, tr("Sound, movie or slide show"));
    symbol_->setEnabled(true);
    title_ = new QLabel(tr("<No Media File Playing>"), this);
    title_->setObjectName(QStringLiteral("pane%1").arg(kTitlePane));
    title_->setAlignment(Qt::AlignCenter);
    title_->setMinimumWidth(160);
    play_ = makeButton(this, kPlayPane, QStyle::SP_MediaPlay, tr("Play"));
    pause_ = makeButton(this, kPausePane, QStyle::SP_MediaPause, tr("Pause"));
    stop_ = makeButton(this, kStopPane, QStyle::SP_MediaStop, tr("Stop"));
    prev_ = makeButton(this, kPrevPane, QStyle::SP_MediaSkipBackward, tr("Previous"));
    next_ = makeButton(this, kNextPane, QStyle::SP_MediaSkipForward, tr("Next"));
    level_ = new LevelBar(this);
    level_->setObjectName(QStringLiteral("pane%1").arg(kLevelPane));
    level_->setToolTip(tr("Output level"));
    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName(QStringLiteral("pane%1").arg(kVolumePane));
    volume_->setRange(0, 100);
    volume_->setFixedWidth(kVolumeWidth + 20);
    volume_->setToolTip(tr("Volume"));
    mute_ = makeButton(this, kMutePane, QStyle::SP_MediaVolumeMuted, tr("Mute"));
    mute_->setEnabled(true);
    mute_->setCheckable(true);
    for (QWidget* w : std::initializer_list<QWidget*> {
             symbol_, title_, play_, pause_, stop_, prev_, next_, level_, volume_, mute_ })
        row->addWidget(w);

    for (auto [button, pane] : { std::pair { symbol_, kSymbolPane }, std::pair { play_, kPlayPane },
             std::pair { pause_, kPausePane }, std::pair { stop_, kStopPane }, std::pair { prev_, kPrevPane },
             std::pair { next_, kNextPane }, std::pair { mute_, kMutePane } }) {
        // A structured binding cannot be captured by a lambda before C++20, hence the plain copy.
        const int id = pane;
        connect(button, &QToolButton::clicked, this, [this, id] { Press(id); });
    }
    // The slider's value goes to the mixer, brought into 0..100 by the slider itself.
    connect(volume_, &QSlider::valueChanged, this, [this](int percent) {
        VolumeMixer::SetVolumePercent(percent);
        showMute();
    });
    {
        // The slider is already connected, so without the blocker this first reading would be
        // written straight back to the mixer.
        const QSignalBlocker block(volume_);
        volume_->setValue(VolumeMixer::GetVolumePercent());
    }
    // Must follow the enabling of mute above, since it disables mute and the slider when the mixer
    // cannot be used.
    showMixer();
    showLevel();
    showMute();
    levelTimer_ = startTimer(kLevelTimerMs);
}

MediaPanel::~MediaPanel() = default;

// The title, level and volume panes are not buttons and give null, which makes Press ignore their
// ids.
QToolButton* MediaPanel::button(int pane) const
{
    switch (pane) {
    case kSymbolPane:
        return symbol_;
    case kPlayPane:
        return play_;
    case kPausePane:
        return pause_;
    case kStopPane:
        return stop_;
    case kPrevPane:
        return prev_;
    case kNextPane:
        return next_;
    case kMutePane:
        return mute_;
    default:
        return nullptr;
    }
}

QString MediaPanel::titleText() const
{
    return title_->text();
}

void MediaPanel::setTitle(const QString& text)
{
    if (title_->text() != text)
        title_->setText(text);
}

// An unknown mode or the present one is ignored, without a refresh. Otherwise the closing Update
// may move the mode on again, when only one kind of player has something to show.
void MediaPanel::SetMode(int mode)
{
    if (mode == mode_ || mode < kModeAudio || mode > kModeSlideShow)
        return;
    mode_ = mode;
    const QStyle::StandardPixmap icon = mode == kModeAudio ? QStyle::SP_MediaVolume
        : mode == kModeVideo                               ? QStyle::SP_FileDialogContentsView
                                                           : QStyle::SP_DesktopIcon;
    symbol_->setIcon(style()->standardIcon(icon));
    Update();
}

void MediaPanel::Update()
{
    // Widgets may be touched only on their own thread. The call is dropped, not queued, so the
    // panel stays as it was until the next Update on that thread.
    if (QThread::currentThread() != thread())
        return;
    const int audio = MediaPlayObject::GetAllTablesCount();
    const int video = VideoRegistry::GetCount();
    const int slideState = actions_.slideShowState ? actions_.slideShowState() : 0;
    const bool slideShow = actions_.slideShowExists ? actions_.slideShowExists() : slideState != 0;
    const int mode = mode_;
    int next = mode_;
    // The mode follows the players only when exactly one kind exists. With two sounds and one
    // movie, or with nothing at all, it stays, so a mode chosen with the symbol button holds.
    if (audio > 0 && !slideShow && video == 0)
        next = kModeAudio;
    else if (audio == 0 && slideShow && video == 0)
        next = kModeSlideShow;
    else if (audio == 0 && !slideShow && video > 0)
        next = kModeVideo;
    // SetMode calls Update again, and that pass does the refresh with the new mode. Returning here
    // avoids a second refresh with the old mode in the local variable.
    if (next != mode_) {
        SetMode(next);
        return;
    }
    if (audio > 0)
        tellNoAudioOutput();
    // The talker is asked only after the mode is settled, so speech can enable the audio buttons
    // but its answer here cannot change the mode.
    if (mode == kModeAudio)
        refreshAudio(audio > 0 || FileTalker::Get().IsSpeaking());
    else if (mode == kModeVideo)
        refreshVideo(video > 0);
    else
        refreshSlideShow(slideState, slideShow);
    showMute();
}

void MediaPanel::refreshAudio(bool active)
{
    const int a0 = MediaPlayObject::GetStateOfKind(0);
    const int a1 = MediaPlayObject::GetStateOfKind(1);
    const int v = VideoRegistry::GetGlobalState();
    const int n = MediaPlayObject::GetAllTablesCount();
    constexpr int playing = MediaPlayObject::kPlaying;
    constexpr int paused = MediaPlayObject::kPaused;
    if (active) {
        bool canPlay = false, canPause = false, canStep = false;
        // The order of these tests matters. Kind 0 counts as running in any state but paused while
        // the tables hold a sound, so Pause stays usable even when it does not report playing. If
        // kind 0 is paused and a movie plays, only Pause is enabled, without stepping. With speech
        // alone and no sounds or movies, no branch applies and just Stop remains.
        if (a0 == playing || a1 == playing || (a0 != paused && n > 0)) {
            canPause = canStep = true;
        } else if (v == playing) {
            canPause = true;
        } else if (a0 == paused || a1 == paused) {
            canPlay = canStep = true;
        } else if (v == paused) {
            canPlay = true;
        }
        play_->setEnabled(canPlay);
        pause_->setEnabled(canPause);
        stop_->setEnabled(true);
        prev_->setEnabled(canStep && n > 1);
        next_->setEnabled(canStep && n > 1);
    } else {
        // Play stays enabled with nothing in the queue, because Press then starts the listed
        // sounds.
        play_->setEnabled(true);
        pause_->setEnabled(false);
        stop_->setEnabled(false);
        prev_->setEnabled(false);
        next_->setEnabled(false);
    }
    QString title;
    // Kind 0 comes first: the first kind with an entry gives the title, even if its name turns out
    // empty.
    for (int kind : kSoundKinds) {
        if (MediaPlayObject* head = MediaPlayObject::GetFromTable(kind, 0)) {
            title = lastPart(head->GetFileName());
            break;
        }
    }
    setTitle(title.isEmpty() ? tr("<No Audio File Playing>") : title);
}

void MediaPanel::refreshVideo(bool active)
{
    const int v = VideoRegistry::GetGlobalState();
    play_->setEnabled(active && v != MediaPlayObject::kPlaying);
    pause_->setEnabled(active && v == MediaPlayObject::kPlaying);
    stop_->setEnabled(active && (v == MediaPlayObject::kPlaying || v == MediaPlayObject::kPaused));
    // Press has no stepping for movies, so both step buttons stay off in this mode.
    prev_->setEnabled(false);
    next_->setEnabled(false);
    const int count = VideoRegistry::GetCount();
    QString title;
    if (count > 0)
        title = lastPart(VideoRegistry::GetAt(count - 1)->GetFileName());
    setTitle(title.isEmpty() ? tr("<No Video File Playing>") : title);
}

// A show that exists but is stopped differs from no show: state 0 gives its own title, and Play is
// the only button enabled. A state outside 0 to 2 gets the same buttons and the general "active"
// title.
void MediaPanel::refreshSlideShow(int state, bool exists)
{
    if (!exists) {
        play_->setEnabled(true);
        for (QToolButton* b : { pause_, stop_, prev_, next_ })
            b->setEnabled(false);
        setTitle(tr("<No Slide Show Playing>"));
        return;
    }
    const bool playing = state == 1;
    const bool paused = state == 2;
    play_->setEnabled(!playing);
    pause_->setEnabled(playing);
    stop_->setEnabled(playing || paused);
    prev_->setEnabled(playing || paused);
    next_->setEnabled(playing || paused);
    setTitle(state == 0 ? tr("Slide Show Stopped")
            : playing   ? tr("Slide Show Playing")
            : paused    ? tr("Slide Show Paused")
                        : tr("Slide Show Active"));
}

void MediaPanel::Press(int pane)
{
    QToolButton* b = button(pane);
    // Direct calls obey the same limits as real clicks: a disabled button does nothing.
    if (b == nullptr || !b->isEnabled())
        return;
    switch (pane) {
    case kSymbolPane:
        // Steps 1, 2, 3 and back to 1 (3 % 3 + 1). If only sounds exist, the Update inside SetMode
        // turns the mode straight back to audio.
        SetMode(mode_ % kModeSlideShow + 1);
        break;
    case kMutePane:
        VolumeMixer::SetMute(!VolumeMixer::IsMuted());
        break;
    case kStopPane:
        if (mode_ == kModeAudio) {
            // Stop is enabled for either sound kind and for speech, so all three are ended here.
            MediaPlayObject::DestroyAllOfKind(0);
            MediaPlayObject::DestroyAllOfKind(1);
            FileTalker::Get().Stop();
        } else if (mode_ == kModeVideo) {
            VideoRegistry::StopAll();
        } else if (actions_.slideShowButton) {
            actions_.slideShowButton(pane);
        }
        break;
    case kPausePane:
        if (mode_ == kModeAudio)
            MediaPlayObject::PauseCurrent(true);
        else if (mode_ == kModeVideo)
            VideoRegistry::PauseAll(true);
        else if (actions_.slideShowButton)
            actions_.slideShowButton(pane);
        break;
    case kPlayPane:
        if (mode_ == kModeAudio) {
            // An empty queue means there is nothing to resume, so the frame's action starts the
            // listed sounds instead.
            if (MediaPlayObject::GetAllTablesCount() == 0) {
                if (actions_.playListedSounds)
                    actions_.playListedSounds();
            } else {
                MediaPlayObject::PauseCurrent(false);
            }
        } else if (mode_ == kModeVideo) {
            VideoRegistry::PlayAll();
        } else if (actions_.slideShowButton) {
            actions_.slideShowButton(pane);
        }
        break;
    case kNextPane:
    case kPrevPane:
        if (mode_ == kModeAudio) {
            for (int kind : kSoundKinds) {
                // Sounds already played count too, so Previous can act when nothing is left
                // waiting. Only the first kind with entries is moved; the break leaves the other
                // alone.
                if (MediaPlayObject::GetQueueCount(kind) + MediaPlayObject::GetPlayedCount(kind) > 0) {
                    MediaPlayObject::MoveInTable(kind, pane == kNextPane ? 1 : -1);
                    break;
                }
            }
        } else if (mode_ == kModeSlideShow && actions_.slideShowButton) {
            actions_.slideShowButton(pane);
        }
        break;
    default:
        break;
    }
    Update();
}

void MediaPanel::showLevel()
{
    int level = VolumeMixer::GetLevelPercent();
    if (level == VolumeMixer::kLevelUnavailable) {
        // No peak meter on the mixer: the level of what the program itself plays, when it
        // can be measured; else no meter at all (unknown is not silence).
        if (!MediaGraph::OutputLevelAvailable()) {
            level_->hide();
            return;
        }
        level = MediaGraph::OutputLevelPercent();
    }
    level_->show();
    if (level_->value() != level)
        level_->setValue(level);
}

// Called once, from the constructor. The tip tells a missing mixer apart from a missing audio
// output.
void MediaPanel::showMixer()
{
    if (!VolumeMixer::IsUnusable())
        return;
    const QString why = PlaybackRuntime::AudioOutputAvailable()
        ? tr("No mixer is available: the volume cannot be set here.")
        : QString::fromLatin1(PlaybackRuntime::kNoAudioOutput);
    for (QWidget* w : std::initializer_list<QWidget*> { volume_, mute_ }) {
        w->setEnabled(false);
        w->setToolTip(why);
    }
}

void MediaPanel::tellNoAudioOutput()
{
    if (toldNoOutput_)
        return;
    // Set before the test, so the output is asked about once per panel, whatever the answer.
    toldNoOutput_ = true;
    if (PlaybackRuntime::AudioOutputAvailable())
        return;
    // The status bar may be any ancestor, so the parents are walked upwards; if none is a status
    // bar, no message is shown.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
        if (auto* bar = qobject_cast<QStatusBar*>(w)) {
            bar->showMessage(QString::fromLatin1(PlaybackRuntime::kNoAudioOutput));
            return;
        }
}

// A checkable button flips itself when clicked. Taking the state from the mixer puts it right
// again if the mute did not take effect.
void MediaPanel::showMute()
{
    const bool muted = VolumeMixer::IsMuted();
    if (mute_->isChecked() != muted) {
        const QSignalBlocker block(mute_);
        mute_->setChecked(muted);
    }
}

void MediaPanel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == levelTimer_)
        showLevel();
}

} // namespace quarn
