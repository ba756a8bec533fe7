// The player objects: one object stands for one open clip. AudioPlayObject plays sounds
// without a visible window; VideoPlayObject plays a movie whose frames its play window
// (media/ui) shows. Both derive from MediaPlayObject, the common set of operations through
// which the media panel, the toolbar's callbacks, the slide show and the file player drive
// whichever player is active. A clip is a file on disk (by path) or a file held by the open
// volume (through a FileItemStream, read by the pull source), which plays and seeks exactly
// alike. The graph under a player is GStreamer's (media/playback/media_graph.h).
//
// States: 4 nothing opened (the constructors' value), 0 stopped (a clip is open), 1 playing,
// 2 paused, 3 suspended (paused by the program around a menu or a move, to be resumed by it).
// Times are 100-nanosecond units; GetSeconds is the duration in seconds, GetProgress a
// fraction from 0 to 1, rates are doubles (1.0 normal speed).
//
// Sound players sit in two play queues (kinds 0 and 1: MIDI goes to 1 unless the caller
// chooses), element 0 being the one playing; finished or skipped players move to the played
// list of their kind, from which the user steps back. The tables own the players they hold:
// DestroyAllOfKind deletes them, and the end of a queue deletes the whole kind. A sound whose
// open fails joins no queue; a player destroyed in any other way leaves every table first.
// Movie players sit in one registry ordered by age, VideoRegistry
// (media/playback/video_registry.h), through which the file player and the slide show close the
// oldest play window of an owner first.
//
// Failures: a player that could not open keeps state 4 and says why in failure(); a clip that
// fails while playing is closed cleanly and the failure notice (installed by the user
// interface; traced without) tells the user, while the other players go on.
//
// Ownership: a player owns its graph, its copy of the file item, the stream over it and the
// pull source; Close stops the graph (its threads joined) before the stream is closed.
// Threads: user-interface thread only (checked: OwnerThread); graph events reach a player's window
// as messages on that thread. A player belongs to the thread that made it, and its operations
// (the plain getters and setters of its flags aside) and its end assert so; the sound tables and
// the registry of movies belong to the thread that first reached them, and every static function
// over them asserts so. ProbeSeconds and ProbeFrame make their own graph and touch no table: any
// thread. The panel refresh and the failure notice are swapped whole: any thread may set them.
#pragma once

#include "media/playback/media_graph.h"
#include "media/playback/media_type_holder.h"
#include "media/playback/notify_window.h"
#include "media/rect16.h"
#include "media/settings/display_mode.h"
#include "platform/owner_thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class AsyncStream;
class DataStream;
class DibImage;
class FileItem;
class FileItemStream;
class Volume;

class MediaPlayObject {
public:
    static constexpr int kStopped = 0;
    static constexpr int kPlaying = 1;
    static constexpr int kPaused = 2;
    static constexpr int kSuspended = 3;
    static constexpr int kNothingOpened = 4;

    // End actions (the "PlayAudioAction" and "PlayVideoAction" settings).
    static constexpr int kEndRepeat = 0;
    static constexpr int kEndNothing = 1;
    static constexpr int kEndClose = 2;

    using PanelRefresh = void (*)();
    using FailureNotice = void (*)(const std::string& fileName, const std::string& text);

    MediaPlayObject() = default;
    MediaPlayObject(const MediaPlayObject&) = delete;
    MediaPlayObject& operator=(const MediaPlayObject&) = delete;
    virtual ~MediaPlayObject();

    // The base versions only set the state word; the players do the graph's work first.
    virtual bool OpenStream(DataStream* stream);
    virtual bool OpenFile(const char* name);
    virtual void Close();
    virtual void Play();
    virtual void Stop();
    virtual void Pause();
    virtual void SetRate(double rate);
    // From state 1 only: pauses and becomes 3.
    virtual void Suspend();
    virtual void SetPosition(std::int64_t position);
    virtual std::int64_t GetIdleMilliseconds() const { return 0; }
    bool GetRepeat() const { return repeat_; }
    bool GetCloseAtEnd() const { return closeAtEnd_; }
    bool GetRecycleAtEnd() const { return recycleAtEnd_; }
    void SetRepeat(bool on) { repeat_ = on; }
    void SetCloseAtEnd(bool on) { closeAtEnd_ = on; }
    void SetRecycleAtEnd(bool on) { recycleAtEnd_ = on; }
    // 0 repeat only; 1 none of the three; 2 close-at-end only; any other mode changes nothing.
    void SetEndAction(int mode);
    int GetState() const { return state_; }
    virtual double GetProgress() const { return 0.0; }
    std::int64_t GetDurationTime() const { return duration_; }
    double GetSeconds() const { return static_cast<double>(duration_) * 1e-7; }
    virtual double GetRate() const { return 1.0; }
    // The stored file name; none when there is none.
    virtual const char* GetFileName() const { return hasName_ ? fileName_.c_str() : nullptr; }
    // Why the last open failed or the clip stopped on an error; empty when nothing failed.
    const std::string& failure() const { return failure_; }
    // Who is told when this clip fails while playing, instead of the user's failure notice (a
    // slide show that skips what cannot play); none: the notice. Called on the user-interface
    // thread just before the player goes.
    using FailureSink = std::function<void(const std::string& text)>;
    void SetFailureSink(FailureSink sink) { failureSink_ = std::move(sink); }

    // The sound tables.
    static void DestroyAllOfKind(int kind);
    // The length in seconds of a sound's or movie's clip, read as a player would read it (from
    // the volume for a file stored there, else from its path) without playing it and without
    // joining any queue; -1 when it cannot be opened or is neither sound nor movie. Any thread:
    // the graph is the caller's own.
    static double ProbeSeconds(const FileItem& file);
    // Reverses queue 0 or 1 (other kinds: nothing); half the count.
    static int ReverseTable(int kind);
    static int GetQueueCount(int kind);
    static int GetPlayedCount(int kind);
    static int GetTotalCount();
    static int GetAllTablesCount();
    static MediaPlayObject* GetFromTable(int kind, int n);
    static MediaPlayObject* GetFromPlayed(int kind, int n);
    static int GetStateOfKind(int kind);
    // Pauses (true) a playing current player of both kinds, or plays again (false) a paused one.
    static void PauseCurrent(bool pause);
    // Previous (< 0), restart (0) and next (> 0) of the sound panel.
    static void MoveInTable(int kind, int direction);

    // The main frame's media panel refresh, asked after every change of a player's state.
    static void SetPanelRefresh(PanelRefresh refresh);
    static void UpdateMediaPanel();
    // Tells the user of a clip that failed while playing (the user interface installs it).
    static void SetFailureNotice(FailureNotice notice);
    static void NoticeFailure(const std::string& fileName, const std::string& text);

protected:
    // A clip read through the pull source: the player's own copy of the caller's file item,
    // a stream over the copy, the adapter and the filter. Close order: graph first.
    struct StreamSource {
        std::unique_ptr<FileItem> item;
        std::unique_ptr<FileItemStream> stream;
        std::unique_ptr<AsyncStream> adapter;
        CountedRef<AsyncSourceFilter> filter;
        ~StreamSource();
        // Builds the chain over a copy of the stream's item; false when it cannot be read.
        bool open(FileItem& from, const MediaTypeHolder& type);
        void close();
    };

    void setFileName(const std::string& name);
    // Opens a probe graph on the file as a player would read it: from the volume for a file
    // stored there (or secured), else from its path. False when it cannot be opened.
    static bool OpenProbe(FileItem& item, MediaGraph& graph, StreamSource& source);
    static void removeFromQueues(MediaPlayObject* player);
    static void removeFromAllTables(MediaPlayObject* player);
    static void appendToQueue(int kind, MediaPlayObject* player);
    // Pause, rewind, play.
    static void startPlayer(MediaPlayObject* player);

    // The thread that made the player, the only one that may use it.
    OwnerThread ownerThread_;
    bool repeat_ = false;
    bool closeAtEnd_ = false;
    bool recycleAtEnd_ = false;
    int state_ = kNothingOpened;
    std::string fileName_;
    bool hasName_ = false;
    std::int64_t duration_ = 0;
    std::string failure_;
    FailureSink failureSink_;
};

class AudioPlayObject : public MediaPlayObject {
public:
    // An empty player for probing (duration of a file).
    AudioPlayObject();
    // Opens the clip, makes the hidden window, plays at once when asked and the queue of its
    // kind holds only this player, and refreshes the media panel.
    AudioPlayObject(const char* name, int kind, bool playNow);
    AudioPlayObject(DataStream* stream, int kind, bool playNow);
    ~AudioPlayObject() override;

    bool OpenFile(const char* name) override { return OpenFile(name, -1); }
    bool OpenFile(const char* name, int kind);
    bool OpenStream(DataStream* stream) override { return OpenStream(stream, -1); }
    bool OpenStream(DataStream* stream, int kind);
    void Close() override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void SetPosition(std::int64_t position) override;
    int kind() const { return kind_; }
    // The current position (100-ns units).
    std::int64_t GetPosition() const;

    // Makes the hidden window once and binds it to this player.
    void CreateWindow();
    bool windowBound() const { return window_ && bound_; }
    // The hidden window's messages (graph events and their end-of-clip handling). May delete
    // this player (and the rest of its kind) when its queue runs out.
    void WindowProc(const Message& message);
    MediaGraph& graph() { return graph_; }

private:
    void chooseKind(int kind, int detectedType);
    void endOfClip();

    int kind_ = 0;
    MediaGraph graph_ { MediaGraph::Kind::Sound };
    StreamSource source_;
    std::unique_ptr<NotifyWindow> window_;
    bool bound_ = false;
};

class VideoPlayObject;

// The play window as the movie player owns it; the user interface's window derives from it.
class PlayWindowBase {
public:
    virtual ~PlayWindowBase() = default;
    // The player no longer belongs to the window (it is closing): the window forgets it, and
    // its end must not delete it.
    virtual void Unbind() = 0;
};

class VideoPlayObject : public MediaPlayObject {
public:
    using CommandCallback = void (*)(void* context, int command);
    using MessageHook
        = void (*)(void* window, std::uint32_t message, WParam wParam, LParam lParam, void* context);

    static constexpr int kMaxZoom = 20;

    // An empty player, registered with the current time as its age.
    VideoPlayObject();
    // Leaves the registry, closes the clip and the window.
    ~VideoPlayObject() override;

    bool OpenFile(const char* name) override;
    bool OpenStream(DataStream* stream) override;
    void Close() override;
    void Play() override;
    // Stops and pauses: the frame stays on screen.
    void Stop() override;
    void Pause() override;
    void SetRate(double rate) override;
    void Suspend() override;
    void SetPosition(std::int64_t position) override;
    std::int64_t GetIdleMilliseconds() const override;
    double GetProgress() const override;
    double GetRate() const override;
    const char* GetFileName() const override;
    std::int64_t GetPosition() const;

    // The frame on screen as a 24-bit picture; none without a frame.
    std::unique_ptr<DibImage> GetCurrentImage() const;
    // The first frame of a movie, read as a player would read it without a window, a sound
    // output or the registry of players; none when it has no picture or cannot be opened.
    // Any thread: the graph is the caller's own.
    static std::unique_ptr<DibImage> ProbeFrame(const FileItem& file);
    // The native size; false without video.
    bool GetVideoSize(int* width, int* height) const;
    int videoWidth() const { return width_; }
    int videoHeight() const { return height_; }
    double aspectRatio() const { return aspect_; }
    MediaGraph& graph() { return graph_; }

    // What placed the player, the volume and name of its file, the owner of its window
    // (an opaque identity: the window that holds the play windows), its toolbar owner.
    void SetDisplayMode(const DisplayMode& mode) { displayMode_ = mode; }
    const DisplayMode& displayMode() const { return displayMode_; }
    void SetFileVolume(Volume* volume, const std::string& name);
    Volume* fileVolume() const { return volume_; }
    // The catalogued file the player shows (none for a disk file).
    const FileItem* fileItem() const { return source_.item.get(); }
    // The file as the caller that opened the player had it (a file of the volume, or of a folder
    // on disk, which the volume may hold too), kept however its clip is read: what the player's
    // Properties describe. Without one, the catalogued file it reads; none for a bare path.
    void SetShownFile(const FileItem& file);
    const FileItem* shownFile() const { return shownFile_ != nullptr ? shownFile_.get() : fileItem(); }
    void SetOwner(const void* owner) { owner_ = owner; }
    const void* owner() const { return owner_; }
    void* toolbarOwner() const { return toolbarOwner_; }
    static void SetToolbarOwner(VideoPlayObject* video, void* window);
    static void SetCommandCallback(VideoPlayObject* video, CommandCallback function, void* context);
    static void AddMessageHook(
        VideoPlayObject* video, std::uint32_t message, void* context, MessageHook function);
    void CallCommandCallback(int command) const;
    // Calls the hooks for the message, the last added first.
    void CallMessageHooks(void* window, std::uint32_t message, WParam wParam, LParam lParam) const;

    // The play window (owned).
    void SetPlayWindow(std::unique_ptr<PlayWindowBase> window);
    PlayWindowBase* playWindow() const { return window_.get(); }
    // Takes the window away without deleting it (full screen swaps windows).
    std::unique_ptr<PlayWindowBase> TakePlayWindow();
    bool graphRun() const { return graphRun_; }

    // The zoom stack: source rectangles in video pixels (inclusive edges), the top shown.
    const std::vector<Rect16>& zoomStack() const { return zoom_; }
    bool PushZoom(const Rect16& source);
    bool PopZoom();
    void ClearZoom() { zoom_.clear(); }
    // Width over height of the part shown: the top zoom rectangle's, else the video's.
    double shownAspect() const;

private:
    void touch();
    void readVideoSize();

    MediaGraph graph_ { MediaGraph::Kind::Movie };
    StreamSource source_;
    std::vector<Rect16> zoom_;
    int width_ = 0;
    int height_ = 0;
    double aspect_ = 1.0;
    DisplayMode displayMode_;
    std::string ownName_;
    bool hasOwnName_ = false;
    Volume* volume_ = nullptr;
    std::unique_ptr<FileItem> shownFile_;
    const void* owner_ = nullptr;
    void* toolbarOwner_ = nullptr;
    std::unique_ptr<PlayWindowBase> window_;
    bool graphRun_ = false;
    std::int64_t lastControl_ = 0; // milliseconds since 1970
    CommandCallback command_ = nullptr;
    void* commandContext_ = nullptr;
    struct Hook {
        std::uint32_t message;
        MessageHook function;
        void* context;
    };
    std::vector<Hook> hooks_;
};

} // namespace quarn
