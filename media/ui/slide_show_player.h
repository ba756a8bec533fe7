// SlideShowPlayer: runs the program's one slide show on the slide-show display target (display
// mode record 2): the show's 250 ms tick on a QTimer and a precise timer for the moment the next
// picture is due, pictures and movies through the file player, the background sounds through the
// sound players, and a line for the status bar when a file is skipped or the show cannot start.
//
// The next picture is read on a shared task worker while the current one is shown, at the size
// the target has room for, so a step finds it ready; the first picture of a show is read so too,
// and the show's first beat is the moment it is ready. A step that comes due while its picture is
// still being read waits for the read's news instead of blocking this thread (keys are still
// taken meanwhile), and keeps its time on the schedule. The show's files play unattended: speech
// saying a file's details never holds a step, and a sound or movie that cannot be played is
// noted on the status line and skipped (no message box for each one). A file gone from the disk
// while the show runs (a linked file deleted or moved) is skipped too, and the status line names
// every such file while the show goes on.
//
// The files are FileItems (the selected files of the file list, or the files of categories);
// they refer to the open volume, so the owner stops the show (Stop) before that volume closes or
// another opens.
//
// Ownership: the shell makes one player and keeps it while its main window lives; Current()
// answers it. User-interface thread only (checked: UiThreadOnly).
#pragma once

#include "catalogue/file_item.h"
#include "media/show/slide_show.h"
#include "platform/qt/ui_thread.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class PictureAhead;

class SlideShowPlayer : public QObject, private SlideShowOutput, private SlideShowClock {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // The files of a show, made anew before every step (so removed files drop out).
    using FileSource = std::function<std::vector<FileItem>()>;

    explicit SlideShowPlayer(QObject* parent = nullptr);
    ~SlideShowPlayer() override;

    // The player the program runs; none before one is made.
    static SlideShowPlayer* Current();

    // Who tells the user why a show could not start: the player, through the note (kTell), or
    // the caller, with a message of its own (kCallerTells: the player keeps quiet, so the user
    // is told once).
    enum class StartNotes { kTell, kCallerTells };

    // Resets the show from the slide-show settings, takes the files and starts; false when
    // nothing can play (no kind of file chosen, or no file of a chosen kind: told as `notes`
    // says).
    [[nodiscard]] bool StartFiles(FileSource files, bool random, StartNotes notes = StartNotes::kTell);
    // Stops the show and closes what it opened.
    void Stop();

    SlideShow& show() { return *show_; }
    int State() const { return show_->getState(); }
    // Whether a show was set up with its files (stopped or not) and not let go since.
    bool HasShow() const { return source_ != nullptr; }
    // A media-panel button by its operation (SlideShow::kOpPlay ...); true when it ran.
    bool RunButton(int operation);
    // Goes on after a pause with the next file a whole delay from now (SlideShow::resumeOnSchedule).
    bool ResumeOnSchedule() { return show_->resumeOnSchedule(); }
    // A key (virtual key code); true when the running show took it.
    bool HandleKey(int virtualKey);

    // Where notes go (the status bar); refreshes of the media panel.
    void SetNoteSink(std::function<void(const std::string&)> sink) { noteSink_ = std::move(sink); }
    // Where a note that no longer holds is taken back (the note's text is passed).
    void SetNoteOverSink(std::function<void(const std::string&)> sink) { noteOverSink_ = std::move(sink); }
    void SetStateSink(std::function<void()> sink) { stateSink_ = std::move(sink); }
    // The last note, also one kept quiet (for the program's tests).
    const std::string& lastNote() const { return lastNote_; }
    // How many steps found their picture decoded while the one before it was shown (the show's
    // first picture, read before its first beat, is not counted; for the program's tests).
    int picturesReadAhead() const;

private:
    SlideShowResult ShowItem(const SlideShowItem& item, bool force) override;
    bool SoundPlaying() override;
    SlideShowResult PlaySound(const SlideShowItem& item) override;
    bool MovieHoldsStep() override;
    int TargetWindowCount() override;
    void CloseTarget(bool sounds, bool movies, bool pictures) override;
    void PausePlayers(bool pause) override;
    void SetTicking(bool on) override;
    void WakeAt(double due) override;
    bool SoundFailed() override;
    void StateChanged() override;
    void Note(const std::string& text) override;
    void NoteOver(const std::string& text) override;
    void Upcoming(const SlideShowItem& item) override;
    void Opening(const SlideShowItem& item) override;
    // The show's tick, unless a step is due whose picture is still being read: then the tick
    // comes when the picture is ready.
    void tickWhenReady();
    double Now() const override;

    const FileItem* find(const SlideShowItem& item) const;
    // ShowItem without telling a missing file from one that could not be shown.
    SlideShowResult showItem(const SlideShowItem& item, bool force);
    // Whether the file's bytes are on the disk and its path no longer leads to them.
    static bool goneFromDisk(const FileItem& file);

    QTimer timer_;
    QTimer wake_; // single shot, precise: the moment the next picture is due
    FileSource source_;
    std::vector<FileItem> files_; // the files as last counted
    std::unique_ptr<SlideShow> show_;
    // The next picture, decoded while the current one is shown.
    std::unique_ptr<PictureAhead> ahead_;
    std::function<void(const std::string&)> noteSink_;
    std::function<void(const std::string&)> noteOverSink_;
    std::function<void()> stateSink_;
    std::string lastNote_;
    bool soundFailed_ = false; // the show's last sound failed while playing
    bool waitingForPicture_ = false; // a due step waits for the picture being read
    bool opening_ = false; // the next step shows the picture the show opens with
    bool quiet_ = false; // notes are kept, not passed to the sink (a start whose caller tells)
    int openingsReadAhead_ = 0; // first pictures of shows taken decoded
};

} // namespace quarn
