/*
 * Plays one movie in a window of its own, with a row of controls beneath the picture. OpenPath and
 * OpenRef open the player first and build the window once that has worked; start then hands the
 * player to a play window inside the video area, and the controls reach it through player(), which
 * answers null once that play window is gone. Commands given to the player come back through
 * onCommand, while a timer moves the slider and closes the window when its play window has
 * vanished. One list holds the live windows, from constructor to destructor.
 */
#include "media/ui/playback_control_dlg.h"

#include "catalogue/file_item.h"
#include "media/playback/media_play_object.h"
#include "media/ui/media_file_player.h"
#include "media/ui/video_play_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimerEvent>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quarn {

namespace {

// Built on the first call, so the list exists before a window registers itself. The pointers are
// not owned: the constructor adds them and the destructor takes them out.
std::vector<PlaybackControlDlg*>& dialogs()
{
    static std::vector<PlaybackControlDlg*> list;
    return list;
}

// The client size the window opens with (its template's size on a common screen).
constexpr int kStartWidth = 441;
constexpr int kStartHeight = 374;
constexpr int kButton = 21;
// Narrow enough for a small movie, wide enough for the buttons and some of the slider.
constexpr int kMinWidth = 200;
// The slider reaches this width once the window is 385 wide, as layoutControls gives it the
// window's width less 135.
constexpr int kMaxSliderWidth = 250;
// StepRate checks the rate against these limits before it steps, so a step down from 0.2 still
// goes through and ends at 0.1.
constexpr double kMaxRate = 10.0;
constexpr double kMinRate = 0.2;

// One decimal below 1x, a rounded whole number from 1x on: 0.7 gives "0.7x" and 3.0 gives "3x".
QString rateText(double rate)
{
    if (rate < 1.0)
        return QString::asprintf("%.1fx", rate);
    return QString::asprintf("%dx", static_cast<int>(std::lround(rate)));
}

} // namespace

// Builds the controls without a movie; start supplies that. The first values are set before the
// signals are connected, so setting them calls none of the handlers.
PlaybackControlDlg::PlaybackControlDlg(QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("PlaybackControlDlg"));
    // A closed window deletes itself, so it has to be made with new, and a pointer from OpenPath
    // or OpenRef is dead once the user has closed it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kStartWidth, kStartHeight);
    videoArea_ = new QWidget(this);
    videoArea_->setObjectName(QStringLiteral("videoArea"));
    title_ = new QLabel(this);
    length_ = new QLabel(QStringLiteral("00:00"), this);
    length_->setObjectName(QStringLiteral("length"));
    speed_ = new QLabel(QStringLiteral("1x"), this);
    speed_->setObjectName(QStringLiteral("speed"));
    playButton_ = new QToolButton(this);
    playButton_->setObjectName(QStringLiteral("play"));
    stopButton_ = new QToolButton(this);
    stopButton_->setObjectName(QStringLiteral("stop"));
    stopButton_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    loop_ = new QCheckBox(this);
    loop_->setObjectName(QStringLiteral("loop"));
    loop_->setChecked(true);
    loop_->setToolTip(tr("Loop"));
    controlsButton_ = new QToolButton(this);
    controlsButton_->setIcon(style()->standardIcon(QStyle::SP_TitleBarShadeButton));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("position"));
    slider_->setRange(0, kSliderMax);
    slider_->setValue(0);
    spin_ = new QSpinBox(this);
    spin_->setObjectName(QStringLiteral("speedSpin"));
    spin_->setRange(kSpinMin, kSpinMax);
    // Position 0 is normal speed, matching the "1x" text above.
    spin_->setValue(0);
    setPlayIcon(false);

    connect(playButton_, &QToolButton::clicked, this, [this] { PlayPause(); });
    connect(stopButton_, &QToolButton::clicked, this, [this] { StopClip(); });
    connect(loop_, &QCheckBox::toggled, this, [this](bool on) { SetLoop(on); });
    connect(controlsButton_, &QToolButton::clicked, this, [this] { ToggleControls(); });
    // sliderMoved comes while the user holds the slider down, and the timer sets the value only
    // when it is not held, so the timer's updates do not seek the movie.
    connect(slider_, &QSlider::sliderMoved, this, [this](int p) { SeekToSlider(p); });
    connect(spin_, &QSpinBox::valueChanged, this, [this](int p) { SetSpeedPosition(p); });
    timer_ = startTimer(kTimerMs);
    dialogs().push_back(this);
}

// Also serves a window deleted without a close, as in CloseAll or after a failed start. After a
// close timer_ is 0 already, and the player is closed here only if video_ still points to a
// window.
PlaybackControlDlg::~PlaybackControlDlg()
{
    auto& list = dialogs();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (timer_ != 0)
        killTimer(timer_);
    if (video_ != nullptr)
        video_->ClosePlayer();
}

// Answers a copy, which a caller can walk while windows close and drop out of the shared list.
std::vector<PlaybackControlDlg*> PlaybackControlDlg::All()
{
    return dialogs();
}

// Walks the copy from All, because each delete changes the shared list. The windows are deleted
// directly, so closeEvent does not run and the destructor stops the timer and the player.
void PlaybackControlDlg::CloseAll()
{
    for (PlaybackControlDlg* d : All())
        delete d;
}

// video_ is a QPointer that turns null when the play window is destroyed, so ask here at each use
// rather than keep the answer.
VideoPlayObject* PlaybackControlDlg::player() const
{
    return video_ != nullptr ? video_->player() : nullptr;
}

// The file is opened before a window exists, so a movie that cannot be opened costs no more than
// the notice. The player then passes to start, which takes it over whether it succeeds or not.
PlaybackControlDlg* PlaybackControlDlg::OpenPath(const std::string& path, QWidget* owner)
{
    auto player = std::make_unique<VideoPlayObject>();
    if (!player->OpenFile(path.c_str())) {
        MediaPlayObject::NoticeFailure(path, player->failure());
        return nullptr;
    }
    auto* dialog = new PlaybackControlDlg(owner);
    // The part after the last slash of either kind, or the whole path if it has none:
    // "films/a.avi" gives "a.avi".
    std::string name
        = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    if (!dialog->start(player.release(), QString::fromStdString(name))) {
        // start has deleted the player already, which leaves just the window, not yet shown.
        delete dialog;
        return nullptr;
    }
    return dialog;
}

PlaybackControlDlg* PlaybackControlDlg::OpenRef(const FileItem& file, QWidget* owner)
{
    auto player = std::make_unique<VideoPlayObject>();
    // The file is named by its own name: a secured file's, not the one it bears on disk.
    const std::string name = file.shownFileName();
    if (!OpenMovieClip(*player, file)) {
        MediaPlayObject::NoticeFailure(name, player->failure());
        return nullptr;
    }
    auto* dialog = new PlaybackControlDlg(owner);
    if (!dialog->start(player.release(), QString::fromStdString(name))) {
        delete dialog;
        return nullptr;
    }
    return dialog;
}

// Takes over the player: it is deleted here if no play window can be made and otherwise left to
// that window. The loop choice, the texts and the size are set before Play, so the movie begins in
// a window that is ready.
bool PlaybackControlDlg::start(VideoPlayObject* player, const QString& title)
{
    VideoPlayWindow* window = VideoPlayWindow::Create(player, videoArea_, videoArea_->rect(), title, 0);
    if (window == nullptr) {
        delete player;
        return false;
    }
    video_ = window;
    window->SetSizingMode(VideoPlayWindow::kSizeFill);
    // The callback holds this window's bare address, so the player must stop calling before the
    // window goes; closeEvent and the destructor both close it.
    VideoPlayObject::SetCommandCallback(player, &PlaybackControlDlg::onCommand, this);
    player->SetRepeat(loop_->isChecked());
    setWindowTitle(title);
    title_->setText(title);
    length_->setText(FormatLength(player->GetSeconds()));
    // The window keeps the video's shape: its client area is the video plus the controls row.
    if (player->videoWidth() > 0)
        resize(std::max(player->videoWidth(), kMinWidth), player->videoHeight() + kControlsHeight);
    // A hidden widget gets its resize event only when it is shown, so the controls and the play
    // window are placed here first. A 640 by 480 movie has 640 by 504 to fill; one 160 wide is
    // given 200.
    layoutControls();
    show();
    player->Play();
    setPlayIcon(true);
    return true;
}

// A 320 by 240 rectangle gives a client area of 320 by 264 with the controls shown and 320 by 240
// without. A narrower video than kMinWidth gets a window that reaches further to the right.
void PlaybackControlDlg::PlaceVideo(const QRect& video)
{
    setGeometry(QRect(video.topLeft(),
        QSize(std::max(video.width(), kMinWidth),
            std::max(1, video.height()) + (controlsShown_ ? kControlsHeight : 0))));
    layoutControls();
}

// Fractions are cut off and a negative length shows as 00:00. Minutes are not folded into hours:
// 3725.9 seconds give "62:05".
QString PlaybackControlDlg::FormatLength(double seconds)
{
    const int total = std::max(0, static_cast<int>(seconds));
    return QString::asprintf("%02d:%02d", total / 60, total % 60);
}

QString PlaybackControlDlg::lengthText() const
{
    return length_->text();
}

QString PlaybackControlDlg::speedText() const
{
    return speed_->text();
}

void PlaybackControlDlg::setPlayIcon(bool playing)
{
    // The button shows what a press does: pause while playing, play otherwise.
    playButton_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

// The length text is the time the movie takes at this rate: 120 seconds show as 01:00 at 2x and as
// 04:00 at 0.5x. The test for a rate above 0 guards the division.
void PlaybackControlDlg::showRate(double rate)
{
    speed_->setText(rateText(rate));
    if (VideoPlayObject* p = player())
        length_->setText(FormatLength(rate > 0.0 ? p->GetSeconds() / rate : p->GetSeconds()));
}

// From 0 up the rate is the position plus one, so 3 gives 4x; below 0 each step takes off a tenth,
// so -3 gives 0.7x and -9 gives 0.1x.
void PlaybackControlDlg::SetSpeedPosition(int position)
{
    position = std::clamp(position, kSpinMin, kSpinMax);
    const double rate = position < 0 ? 1.0 - std::abs(position) * 0.1 : position + 1.0;
    if (VideoPlayObject* p = player())
        p->SetRate(rate);
    showRate(rate);
    // When the spin itself made the call its value matches already. For another caller it is moved
    // with its signals blocked, or it would call this method again.
    if (spin_->value() != position) {
        const QSignalBlocker block(spin_);
        spin_->setValue(position);
    }
}

// Steps are whole above 1x and tenths below, and the comparisons differ so that both meet at 1x:
// up from 1.0 goes to 2.0, down from 1.0 goes to 0.9, and up from 0.9 comes back to 1.0.
void PlaybackControlDlg::StepRate(bool up)
{
    VideoPlayObject* p = player();
    if (p == nullptr)
        return;
    double rate = p->GetRate();
    if (up && rate < kMaxRate)
        rate += rate >= 1.0 ? 1.0 : 0.1;
    else if (!up && rate >= kMinRate)
        rate -= rate > 1.0 ? 1.0 : 0.1;
    else
        return;
    // Tenths are not exact in binary, so repeated steps would drift; rounding keeps the
    // comparisons with 1.0 and with the limits dependable.
    rate = std::round(rate * 10.0) / 10.0;
    p->SetRate(rate);
    showRate(rate);
    // The spin's scale: 0 for 1x up to 9 for 10x, -1 for 0.9x down to -9 for 0.1x.
    const int position = rate >= 1.0 ? static_cast<int>(std::lround(rate)) - 1
                                     : -static_cast<int>(std::lround((1.0 - rate) * 10.0));
    // Unblocked, the spin would call SetSpeedPosition and set the rate a second time.
    const QSignalBlocker block(spin_);
    spin_->setValue(std::clamp(position, kSpinMin, kSpinMax));
}

// Goes by the player's own state and not by the icon, so a stopped movie and a paused one both
// start.
void PlaybackControlDlg::PlayPause()
{
    VideoPlayObject* p = player();
    if (p == nullptr)
        return;
    if (p->GetState() == MediaPlayObject::kPlaying) {
        p->Pause();
        setPlayIcon(false);
        return;
    }
    // At the end of the movie a press starts it over from the beginning.
    if (p->GetProgress() >= 1.0)
        p->SetPosition(0);
    p->Play();
    setPlayIcon(true);
}

// Winds back as well as stopping, so the next PlayPause starts from the beginning. The icon and
// the slider are set at once rather than at the next notice or timer tick.
void PlaybackControlDlg::StopClip()
{
    VideoPlayObject* p = player();
    if (p == nullptr)
        return;
    p->SetPosition(0);
    setPlayIcon(false);
    slider_->setValue(0);
    p->Stop();
}

// Called by the check box and by the player's repeat commands. The box is changed only if it
// differs, and with signals blocked, so that it does not call this method again.
void PlaybackControlDlg::SetLoop(bool on)
{
    if (VideoPlayObject* p = player())
        p->SetRepeat(on);
    if (loop_->isChecked() != on) {
        const QSignalBlocker block(loop_);
        loop_->setChecked(on);
    }
}

// Divides by the number of positions, 101 for 0 to 100, so the right end stays just short of the
// movie's end: in a 60 second movie position 50 seeks to about 29.7 seconds and position 100 to
// about 59.4.
void PlaybackControlDlg::SeekToSlider(int position)
{
    VideoPlayObject* p = player();
    if (p == nullptr)
        return;
    const double fraction
        = static_cast<double>(position - slider_->minimum()) / (slider_->maximum() - slider_->minimum() + 1);
    p->SetPosition(static_cast<std::int64_t>(static_cast<double>(p->GetDurationTime()) * fraction));
}

void PlaybackControlDlg::ToggleControls()
{
    controlsShown_ = !controlsShown_;
    layoutControls();
}

// The player takes a plain function, so the window travels as context: the pointer that start
// registered.
void PlaybackControlDlg::onCommand(void* context, int command)
{
    static_cast<PlaybackControlDlg*>(context)->playerNotice(command);
}

// Brings the controls into line with a command the player reports. For play, pause and stop the
// icon follows the state the player is in, not the command.
void PlaybackControlDlg::playerNotice(int command)
{
    switch (command) {
    case video_cmd::kPlay:
    case video_cmd::kPause:
    case video_cmd::kStop:
        if (VideoPlayObject* p = player())
            setPlayIcon(p->GetState() == MediaPlayObject::kPlaying);
        break;
    case video_cmd::kRepeatOn:
        SetLoop(true);
        break;
    case video_cmd::kRepeatOff:
        SetLoop(false);
        break;
    case video_cmd::kToolbar:
        ToggleControls();
        break;
    default:
        break;
    }
}

void PlaybackControlDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_)
        return;
    if (video_ == nullptr) {
        // The play window closed its player (its own menu): the window has nothing left.
        close();
        return;
    }
    // While the user holds the slider, the movie's progress must not pull it away.
    VideoPlayObject* p = player();
    if (p == nullptr || slider_->isSliderDown())
        return;
    // The counterpart of SeekToSlider, with the same 101 positions: progress 0.5 gives 50, and
    // progress 1.0 would give 101 and is held to 100.
    const int span = slider_->maximum() - slider_->minimum() + 1;
    slider_->setValue(
        std::min(slider_->maximum(), slider_->minimum() + static_cast<int>(span * p->GetProgress())));
}

// Places the row from left to right and then fits the play window to the video area. It works from
// the present size alone, so it may be called at any time.
void PlaybackControlDlg::layoutControls()
{
    const int w = width();
    const int h = height();
    QWidget* row[] = { playButton_, stopButton_, loop_, controlsButton_, slider_, spin_, speed_, length_ };
    if (!controlsShown_) {
        for (QWidget* c : row)
            c->hide();
        title_->hide();
        videoArea_->setGeometry(0, 0, w, h);
    } else {
        videoArea_->setGeometry(0, 0, w, std::max(0, h - kControlsHeight));
        title_->hide();
        const int y = h - kControlsHeight + 1;
        const int sliderWidth = std::clamp(w - 135, 0, kMaxSliderWidth);
        // Each control shows only when the width left allows it.
        const int needs[] = { kButton + 4, kButton + 4, kButton, kButton + 4, 125, 75, 25, 40 };
        // needs runs parallel to row, so both must keep one order. x moves on only past a control
        // that is shown, which closes the gaps: at width 200 the buttons and the loop box stand at
        // 4, 27, 50 and 73, the slider is hidden with 104 left of its 125, the spin stands at 96,
        // the speed at 142, and the length is hidden.
        int x = 4;
        for (std::size_t i = 0; i < std::size(row); ++i) {
            QWidget* c = row[i];
            int cw = kButton;
            if (c == slider_)
                cw = sliderWidth;
            else if (c == spin_)
                cw = 44;
            else if (c == speed_)
                cw = 30;
            else if (c == length_)
                cw = 40;
            if (w - x < needs[i] || cw <= 0) {
                c->hide();
                continue;
            }
            c->setGeometry(x, y, cw, kButton);
            c->show();
            x += cw + 2;
        }
    }
    if (video_ != nullptr)
        video_->setGeometry(videoArea_->rect());
}

void PlaybackControlDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void PlaybackControlDlg::keyReleaseEvent(QKeyEvent* event)
{
    // Accepted so that the key does not go on to the owner. A held key repeats its release, and
    // without the check below the controls would flicker.
    event->accept();
    if (event->isAutoRepeat())
        return;
    // Escape ends the movie, as in its play window; any other key shows or hides the controls.
    if (event->key() == Qt::Key_Escape)
        close();
    else
        ToggleControls();
}

// Only the direction counts: one event is one step of the rate, however far the wheel turned.
void PlaybackControlDlg::wheelEvent(QWheelEvent* event)
{
    if (event->angleDelta().y() != 0)
        StepRate(event->angleDelta().y() > 0);
    event->accept();
}

// The deletion that follows a close comes later, from the event loop, so the timer is stopped here
// and cannot tick in between. Setting timer_ to 0 tells the destructor that it is done.
void PlaybackControlDlg::closeEvent(QCloseEvent* event)
{
    if (timer_ != 0) {
        killTimer(timer_);
        timer_ = 0;
    }
    if (video_ != nullptr)
        video_->ClosePlayer();
    event->accept();
}

} // namespace quarn
