/*
 * Runs an add on a shared worker while a modal dialog shows how far it has come. DoModal posts the
 * job and enters the dialog's loop; the job's notifications arrive through target_ at OnMessage,
 * which repaints from progress_, asks a question for the worker or ends the dialog. Closing only
 * asks the job to stop: the dialog stays up until Finished has waited for the worker. progress_ is
 * the state both threads share, and job_.report() is read only after the add has ended.
 */
#include "shell/controls/adding_files_dlg.h"

#include "catalogue/linked_securing.h"
#include "core/debug_printf.h"
#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "platform/registry.h"
#include "shell/controls/pane_prompts.h"
#include "shell/controls/text_progress_ctrl.h"
#include "shell/engine/shell_messages.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace quarn {

// Finds the smallest shift that brings the total within an int. 5,000,000,000 gives 2: halved once
// it is still above 2,147,483,647, halved twice it is 1,250,000,000. Totals that already fit, zero
// included, give 0.
int BarScaleShift(int64_t total)
{
    int shift = 0;
    while (shift < 62 && (total >> shift) > INT_MAX)
        ++shift;
    return shift;
}

AddingFilesDlg::AddingFilesDlg(
    Volume* volume, Volume::AddMethod method, int thumbnailSizeX, int thumbnailSizeY, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
    , method_(method)
    , job_(volume, progress_)
    , target_(std::make_unique<QtMessageTarget>([this](const Message& m) {
        AssertOnUiThread();
        return OnMessage(m);
    }))
    , sizeWidthWise_(thumbnailSizeX > thumbnailSizeY)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Adding files"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    job_.SetMethod(method);
    job_.SetPrompts(this);

    auto* thumbGroup = new QGroupBox(QStringLiteral("Thumbnail"), this);
    frame_ = new QWidget(thumbGroup);
    frame_->setObjectName(QString::number(kThumbnailFrame));
    frame_->setFixedSize(120, 120);
    // The frame is a plain QWidget; eventFilter catches its paint events and draws the picture.
    frame_->installEventFilter(this);
    auto* thumbLayout = new QVBoxLayout(thumbGroup);
    thumbLayout->addWidget(frame_, 0, Qt::AlignCenter);

    auto* statusGroup = new QGroupBox(QStringLiteral("Status"), this);
    status_ = new QLabel(statusGroup);
    status_->setObjectName(QString::number(kStatusText));
    // No width of its own: the dialog grows with the status line, so the counts stay whole.
    auto* bytesLabel = new QLabel(QStringLiteral("Bytes"), statusGroup);
    bytesLabel->setObjectName(QString::number(kBytesLabel));
    bytes_ = new TextProgressCtrl(statusGroup);
    bytes_->setObjectName(QString::number(kBytesBar));
    auto* filesLabel = new QLabel(QStringLiteral("Files"), statusGroup);
    filesLabel->setObjectName(QString::number(kFilesLabel));
    files_ = new TextProgressCtrl(statusGroup);
    files_->setObjectName(QString::number(kFilesBar));
    auto* grid = new QGridLayout(statusGroup);
    grid->addWidget(status_, 0, 0, 1, 2);
    grid->addWidget(bytesLabel, 1, 0);
    grid->addWidget(bytes_, 1, 1);
    grid->addWidget(filesLabel, 2, 0);
    grid->addWidget(files_, 2, 1);

    auto* layout = new QGridLayout(this);
    layout->addWidget(thumbGroup, 0, 0);
    layout->addWidget(statusGroup, 0, 1);

    // Asked only now because the side is worked out from the frame's size, which is fixed above.
    job_.SetThumbnailSide(thumbnailSide());
    progress_.SetCoalesced(true);
    // Bound last, when the widgets that a refresh writes to exist.
    progress_.BindWindow(target_.get());
}

// The running task uses job_, progress_ and target_, so it must have ended before any of them
// goes. The posted function ignores its TaskStop, which makes progress_.Cancel the call that stops
// a running job. The target is closed last, after the progress state has been told that the window
// is gone.
AddingFilesDlg::~AddingFilesDlg()
{
    progress_.Cancel();
    add_.Cancel();
    add_.Wait();
    progress_.WindowClosed();
    target_->close();
}

int AddingFilesDlg::thumbnailSide() const
{
    // The 120-pixel frame gives 110. Equal thumbnail sizes take the height, and the lower bound of
    // 1 keeps a tiny frame from asking for a zero or negative side.
    const int side = sizeWidthWise_ ? frame_->width() - 10 : frame_->height() - 10;
    return std::max(side, 1);
}

bool AddingFilesDlg::AddPath(const std::string& path)
{
    job_.Request(path);
    return false;
}

bool AddingFilesDlg::GatherFromPaths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        if (AddPath(path))
            return true;
    return false;
}

void AddingFilesDlg::SetNameFilter(const std::string& filter)
{
    job_.SetNameFilter(filter);
}

int AddingFilesDlg::DoModal()
{
    // Must come first: confirmSecuringInPlace dereferences the volume.
    if (volume_ == nullptr)
        return 0;
    finished_ = false;
    // Settled before the job is posted, so that no file is linked while the user is still
    // deciding.
    if (method_ == Volume::kAddLink)
        confirmSecuringInPlace();
    status_->setText(QString::fromStdString(AddFilesJob::StartStatus(0, 0, 0, 0)));
    // The add stops through its own state (progress_.Cancel), which it asks before each file.
    // The job tells how the add ended through its progress state and summary.
    if (!TaskWorkers::Shared().Post(add_, [this](const TaskStop&) { (void)job_.Run(); })) {
        // Without a job nothing would report an end, so the dialog's loop is not entered.
        DebugPrintf("AddFiles: not started, the workers have stopped\n");
        return 0;
    }
    exec();
    // If the loop ended without Finished, the job may still be running; it is stopped and waited
    // for before its outcome and report are read.
    if (!add_.idle()) {
        progress_.Cancel();
        add_.Wait();
    }
    // What the add left out, and the pictures it could not read, told once it has ended.
    const AddFilesProgress::Outcome end = progress_.outcome();
    // Lack of disk space is left out here because Finished has its own message for it.
    if (end == AddFilesProgress::Outcome::Done || end == AddFilesProgress::Outcome::Cancelled) {
        const std::string summary = AddFilesJob::SummaryText(job_.report());
        if (!summary.empty())
            GetPanePrompts().Report(kSummaryTitle, summary);
    }
    return 0;
}

// Asks only if linking would change files in place and no agreement is found for this volume's
// path. Yes records the agreement, No turns linked securing off. A failed save is only reported;
// the add goes ahead in either case.
void AddingFilesDlg::confirmSecuringInPlace()
{
    Profile& profile = Profile::application();
    const std::string volumePath = volume_->path();
    if (!LinkingChangesFilesInPlace(*volume_) || LinkedInPlaceAgreed(profile, volumePath))
        return;
    if (GetPanePrompts().AskYesNo(kInPlaceTitle, kInPlaceQuestion)) {
        if (!RememberLinkedInPlaceAgreed(profile, volumePath))
            GetPanePrompts().Message(kInPlaceTitle,
                "The answer could not be saved in the settings; it will be asked again.",
                PanePrompts::Icon::Exclamation);
        return;
    }
    if (!TurnOffLinkedSecuringAndSave(*volume_))
        GetPanePrompts().Message(kInPlaceTitle,
            "The volume could not be saved: linked file security is off for now but may be on again "
            "when the volume is next opened.",
            PanePrompts::Icon::Exclamation);
}

// The job calls this through AddFilesPrompts. send returns with the answer, so the pointer to the
// caller's string stays good while the other thread reads it.
bool AddingFilesDlg::AskYesNo(const std::string& question)
{
    // On the worker: the user-interface thread asks and answers.
    return target_->send(kMsgAskYesNo, toWParam(&question), 0) != 0;
}

LParam AddingFilesDlg::OnMessage(const Message& message)
{
    if (message.id == kMsgAskYesNo) {
        const auto* question = fromParam<const std::string*>(message.wParam);
        return GetPanePrompts().AskYesNo("", *question) ? 1 : 0;
    }
    if (message.id != kWmCommand)
        return 0;
    // Progress and end are told as commands. kIdCancel does not end the dialog; it only asks the
    // job to stop.
    if (message.wParam == kProgressChangedCommand)
        RefreshSoon();
    else if (message.wParam == kIdOk)
        Finished();
    else if (message.wParam == kIdCancel)
        progress_.Cancel();
    return 0;
}

void AddingFilesDlg::RefreshSoon()
{
    constexpr qint64 kFrameMs = 16;
    if (refreshDue_)
        return;
    // The first change, or one at least 16 ms after the last repaint, is shown at once. A change 5
    // ms after it waits the remaining 11 ms.
    if (!sinceRefresh_.isValid() || sinceRefresh_.elapsed() >= kFrameMs) {
        Refresh();
        return;
    }
    // The notification stays untaken meanwhile, so the add posts no more until then.
    refreshDue_ = true;
    QTimer::singleShot(static_cast<int>(kFrameMs - sinceRefresh_.elapsed()), this, [this] {
        // Finished may have repainted in the meantime, which clears refreshDue_; the late timer
        // then does nothing.
        if (refreshDue_ && !finished_)
            Refresh();
    });
}

void AddingFilesDlg::Refresh()
{
    refreshDue_ = false;
    sinceRefresh_.start();
    // Taken before the state is read: a change after this point is told again.
    progress_.NotificationTaken();
    const AddFilesProgress::Counts c = progress_.counts();
    const int fileShift = BarScaleShift(c.totalFiles);
    files_->SetRange(0, static_cast<int>(c.totalFiles >> fileShift));
    // Range and position use the same shift, so the proportion holds: 2,500,000,000 of
    // 5,000,000,000 bytes becomes 625,000,000 of 1,250,000,000. The minimum keeps the position
    // inside the range if the count runs past the total.
    files_->SetPos(static_cast<int>(std::min(c.filesStepped, c.totalFiles) >> fileShift));
    const int byteShift = BarScaleShift(c.totalBytes);
    bytes_->SetRange(0, static_cast<int>(c.totalBytes >> byteShift));
    bytes_->SetPos(static_cast<int>(std::min(c.bytesDone, c.totalBytes) >> byteShift));
    const QString status = QString::fromStdString(progress_.status());
    status_->setText(status);
    const uint64_t serial = progress_.thumbnailSerial();
    // The picture is fetched only when its serial has moved on, not on each repaint.
    if (serial != thumbnailSerial_) {
        thumbnailSerial_ = serial;
        const AddedThumbnail t = progress_.thumbnail();
        if (!t.empty()) {
            // 5-5-5 rows, bottom row first: wrapped, then turned the right way up.
            QImage rows(t.bits.data(), t.width, t.height, t.rowBytes, QImage::Format_RGB555);
            // rows only borrows t.bits, whose life ends with this block, so the kept picture
            // relies on the flip giving new pixels.
            thumbnail_ = rows.mirrored(false, true);
        }
        frame_->update();
    }
    // The signal carries the unshifted counts, and filesDone where the bar uses filesStepped.
    emit progressShown(c.filesDone, c.totalFiles, c.bytesDone, c.totalBytes, status);
}

void AddingFilesDlg::Finished()
{
    if (finished_)
        return;
    // Set before the repaint and the message box, so a second end command arriving meanwhile
    // returns above, and the close paths let the dialog go.
    finished_ = true;
    add_.Wait(); // the job has ended: only its return is left
    Refresh();
    if (progress_.outcome() == AddFilesProgress::Outcome::NoDiskSpace)
        GetPanePrompts().Message("", "Not enough disk space for operation.", PanePrompts::Icon::Exclamation);
    // Read without a lock: the wait above means that the worker no longer writes to it.
    const AddReport& report = job_.report();
    DebugPrintf("AddFiles: %d added, %zu left out, %zu pictures not read\n", report.added,
        report.failures.size(), report.pictures.size());
    for (const AddReport::Failure& f : report.failures)
        DebugPrintf("AddFiles: left out %s (%s)\n", f.path.c_str(), f.reason.c_str());
    // Leaves the loop in DoModal directly, without passing through reject.
    done(0);
}

void AddingFilesDlg::closeEvent(QCloseEvent* event)
{
    if (finished_) {
        QDialog::closeEvent(event);
        return;
    }
    // The close box: the add stops before its next file, flushes, and then the dialog ends.
    progress_.Cancel();
    event->ignore();
}

// Escape arrives here without a close event, so the same rule is kept: while the add runs, it is
// only asked to stop.
void AddingFilesDlg::reject()
{
    if (finished_) {
        QDialog::reject();
        return;
    }
    progress_.Cancel();
}

bool AddingFilesDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frame_ && event->type() == QEvent::Paint) {
        paintThumbnail(frame_);
        // Answering true keeps the frame's own paint handling from running after this one.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AddingFilesDlg::paintThumbnail(QWidget* frame)
{
    QPainter painter(frame);
    if (thumbnail_.isNull())
        return;
    // A push-button face under the picture, the picture 1:1 in the middle.
    QStyleOptionButton face;
    face.initFrom(frame);
    face.rect = frame->rect();
    face.state |= QStyle::State_Raised;
    frame->style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &face, &painter, frame);
    // Centres the picture: one of 110 x 82 in the 120 x 120 frame starts at 5, 19.
    const int left = frame->width() / 2 - thumbnail_.width() / 2;
    const int top = frame->height() / 2 - thumbnail_.height() / 2;
    painter.drawImage(QPoint(left, top), thumbnail_);
}

} // namespace quarn
