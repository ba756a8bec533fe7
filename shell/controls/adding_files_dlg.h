// AddingFilesDlg, "Adding files": the one dialog through which files from the file system enter
// the volume. It is given the paths (from the import dialog, the queue of dropped paths or the
// file view's selection), then runs the add on one of the shared task workers (AddFilesJob) while it shows
// two bars ("Bytes", "Files"), the status line and the thumbnail of the file just added, repainting from the
// shared AddFilesProgress on each kProgressChangedCommand, at most once a frame (the state's notifications
// are coalesced, so its end never waits behind a queue of them). Its close box stops the add before the next
// file; what was added stays and the volume is flushed. The user-interface thread reads no file: gathering,
// the disk-space check, the adds and the thumbnails all run on the worker.
//
// Ownership: the dialog owns the job and its state, and holds the add's task on the shared
// workers (TaskWorkers::Shared()) through its group: DoModal returns, and the destructor ends,
// only once the add has ended (a close stops it before its next file through the job's own
// cancel, and the dialog waits for it to notice, as it waits for the end of a whole add). The
// volume must stay open while the dialog runs.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "core/threads/task_workers.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/text_progress_ctrl.h"
#include "shell/engine/add_files_job.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

class QLabel;

namespace quarn {

class QtMessageTarget;

class AddingFilesDlg : public QDialog, private AddFilesPrompts {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 133;
    static constexpr int kThumbnailFrame = 34006;
    static constexpr int kStatusText = 34007;
    static constexpr int kBytesBar = 2026;
    static constexpr int kFilesBar = 1001;
    static constexpr int kBytesLabel = 2027;
    static constexpr int kFilesLabel = 2028;
    // The title of the report shown after an add that left files out or could not read some of
    // its pictures (AddFilesJob::SummaryText).
    static constexpr const char* kSummaryTitle = "Import Summary";
    // Asked once per volume before linking would change the user's files where they lie.
    static constexpr const char* kInPlaceTitle = "Linked File Security";
    static constexpr const char* kInPlaceQuestion
        = "This volume's security options encipher linked files and change their names where they "
          "are, in their own folders outside the volume.\n\nSecure the linked files in place?\n\n"
          "Yes: secure them as the options say.\nNo: leave them as they are and turn off linked "
          "file security (the Advanced Security Options turn it on again).";

    // volume: where the files go; null shows nothing and adds nothing. method: the import method
    // (copy, move or link); thumbnailSizeX/Y choose the thumbnail's side in the frame.
    AddingFilesDlg(Volume* volume, Volume::AddMethod method, int thumbnailSizeX, int thumbnailSizeY,
        QWidget* parent = nullptr);
    ~AddingFilesDlg() override;

    // The paths to add (the callers hand over the queue of dropped paths or the import dialog's
    // choice path by path); each returns true when the user abandoned the whole add. Paths are
    // read (their status, folder walks) only when the dialog runs, so these answer false; an
    // abandon shows up as the outcome.
    bool AddPath(const std::string& path);
    bool GatherFromPaths(const std::vector<std::string>& paths);
    void SetNameFilter(const std::string& filter);

    // Runs the add with the dialog shown; answers 0 as the dialog ends. When the add (whole or
    // stopped by the close box) left files out, could not read some of its pictures or added
    // files with a remark, a report of them follows (PanePrompts::Report).
    int DoModal();

    AddFilesProgress::Outcome outcome() const { return progress_.outcome(); }
    // The add still runs: the dialog is up and its job has not ended. Whoever lets go of the
    // volume first closes the dialog (its close box stops the add) and waits for this to end.
    bool adding() const { return isVisible() && !finished_; }
    const AddFilesJob& job() const { return job_; }
    AddFilesProgress& progress() { return progress_; }
    TextProgressCtrl* bytesBar() const { return bytes_; }
    TextProgressCtrl* filesBar() const { return files_; }
    QLabel* statusLabel() const { return status_; }
    // The thumbnail shown in the frame (null image before the first).
    const QImage& thumbnail() const { return thumbnail_; }
    // The side asked of thumbnails: the frame's height (or width) less 10.
    int thumbnailSide() const;

signals:
    // The dialog repainted from the shared state (counts as shown).
    void progressShown(
        qint64 filesDone, qint64 totalFiles, qint64 bytesDone, qint64 totalBytes, const QString& status);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool AskYesNo(const std::string& question) override;
    LParam OnMessage(const Message& message);
    void Refresh();
    // A change was told: repaints now, or once a frame's time has passed since the last repaint.
    void RefreshSoon();
    void Finished();
    void paintThumbnail(QWidget* frame);
    // Before a link: the first time it would change files in place for this volume, says so
    // and lets the user turn linked-file security off.
    void confirmSecuringInPlace();

    Volume* volume_;
    Volume::AddMethod method_ = Volume::kAddCopy;
    AddFilesProgress progress_;
    AddFilesJob job_;
    std::unique_ptr<QtMessageTarget> target_;
    TaskGroup add_; // the add running on a shared worker
    bool sizeWidthWise_ = false;
    bool finished_ = false;
    TextProgressCtrl* bytes_ = nullptr;
    TextProgressCtrl* files_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* frame_ = nullptr;
    QImage thumbnail_;
    uint64_t thumbnailSerial_ = 0;
    QElapsedTimer sinceRefresh_;
    bool refreshDue_ = false; // a repaint waits for the next frame
};

// The bar value of a 64-bit count: counts are shifted right until the total fits an int.
int BarScaleShift(int64_t total);

} // namespace quarn
