// MediaGraph: one clip's playback graph on GStreamer, as the players drive it. A playbin is
// built on a disk file (by its URI) or on the program's pull source (a stream of a file stored
// inside a volume), prerolled when opened (so the duration and the video size are known), then
// run, paused, stopped (paused, the position kept), sought and sped up or down. Times are
// 100-nanosecond units.
//
// Events: the pipeline's bus messages become graph events (end of stream is kEcComplete, an
// error kEcErrorAbort) kept in a queue; each queued event posts kGraphNotify to the window set
// with SetNotifyWindow, whose handler takes them with GetEvent on its own thread. A failure is
// kept in words for the user (failure()): the missing plug-in by name, a damaged or unreadable
// file, an unknown content.
//
// Output level: the sound of every graph (sounds and movies alike) passes GStreamer's level
// element on its way out; the peaks it posts while the clip plays are kept process-wide, and
// OutputLevelPercent gives the loudest posted lately, for the media panel's meter. Graphs made
// only to probe a clip post none.
//
// Frames (movies only): every decoded frame, converted to 32-bit BGRx rows, is handed to the
// frame sink on the streaming thread and kept as the current frame.
//
// Ownership: the graph owns its pipeline; the pull source filter given to OpenSource is held
// (one reference) until Close, which stops the pipeline and joins its threads before letting
// the filter go, so the stream under the filter may be closed after Close returns. The notify
// target and the frame sink must outlive their registration (clear them before they go).
//
// Threads: a graph belongs to the thread that made it (a player's, so the user interface's; a
// probe's, whichever thread probes), and every operation of it, its end included, asserts so
// (checked: OwnerThread); OutputLevelPercent and OutputLevelAvailable serve any thread.
// The bus handler (events, failures, missing plug-ins, levels), the frame sink and the source
// setup run on whichever thread GStreamer calls them on (its own, or the owner's inside a change
// of state) and touch none of the owner's fields: the events, the notify target and the failure
// are kept under the event lock, the frame and the sink under the frame lock, the pull source
// filter and the element attached to it under the source lock.
#pragma once

#include "media/playback/async_source_filter.h"
#include "platform/message_target.h"
#include "platform/owner_thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
typedef struct _GstStructure GstStructure;

namespace quarn {

struct VideoFrame {
    int width = 0;
    int height = 0;
    std::int64_t time = -1; // presentation time, 100-ns units; -1 when unknown
    bool preroll = false; // the frame shown while paused, before playing goes on
    std::vector<std::uint8_t> pixels; // height rows of width x 4 bytes (B, G, R, unused)
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // A decoded frame; called on a streaming thread, must return quickly.
    virtual void OnFrame(const std::shared_ptr<const VideoFrame>& frame) = 0;
};

class MediaGraph {
public:
    enum class Kind { Sound, Movie };

    explicit MediaGraph(Kind kind);
    ~MediaGraph();
    MediaGraph(const MediaGraph&) = delete;
    MediaGraph& operator=(const MediaGraph&) = delete;

    // A graph opened only to learn about its clip (its length): sound and pictures go nowhere,
    // so no device is opened. Set before opening.
    void SetProbeOnly(bool on)
    {
        owner_.AssertOn();
        probeOnly_ = on;
    }
    // With a probe: the movie's frames still reach CurrentFrame (the first once it opens), so a
    // movie can be pictured without a window or a sound output.
    void SetProbeFrames(bool on)
    {
        owner_.AssertOn();
        probeFrames_ = on;
    }

    // Builds and prerolls the graph; false (nothing open, failure() saying why) otherwise.
    [[nodiscard]] bool OpenFile(const std::string& path);
    [[nodiscard]] bool OpenSource(AsyncSourceFilter* filter);
    // Stops the pipeline (its threads joined), lets the source go and frees the graph.
    void Close();
    bool isOpen() const
    {
        owner_.AssertOn();
        return pipeline_ != nullptr;
    }

    bool Run();
    bool Pause();
    // Pauses where it is (a movie's frame stays on screen).
    bool Stop();
    // Seeks to the position (100-ns units, absolute); a paused graph shows the new frame
    // before this returns.
    bool SetPositions(std::int64_t position);
    std::int64_t GetCurrentPosition() const;
    std::int64_t GetDuration() const;
    bool SetRate(double rate);
    double GetRate() const
    {
        owner_.AssertOn();
        return rate_;
    }
    // The native video size; false when the clip has no video (or no graph).
    bool GetVideoSize(int* width, int* height) const;

    void SetNotifyWindow(MessageTarget* target, std::uint32_t message, LParam param);
    // The oldest waiting event; false when none.
    bool GetEvent(long* code, LParam* param1, LParam* param2);
    void SetFrameSink(FrameSink* sink);
    std::shared_ptr<const VideoFrame> CurrentFrame() const;

    // The output level of what plays now: the loudest peak (0 to 100, linear in amplitude) any
    // graph posted during the last quarter second; 0 when nothing played meanwhile. Any thread.
    static int OutputLevelPercent();
    // False once a graph was built without the level element (the plug-in is not installed):
    // no level can be measured. Any thread.
    static bool OutputLevelAvailable();

    // Why the last open or play failed, in words for the user; empty when nothing failed.
    std::string failure() const;
    // The plug-ins GStreamer reported missing (descriptions such as "MIDI decoder").
    std::vector<std::string> missingPlugins() const;

private:
    struct Event {
        long code;
        LParam param1;
        LParam param2;
    };

    bool open(const std::string& uri, AsyncSourceFilter* filter) REQUIRES(owner_);
    bool waitForPreroll() REQUIRES(owner_);
    // The bus handler and the frame sink: on whichever thread posts the message or streams the
    // frame (GStreamer's, or the owner's while it changes the pipeline's state), so they touch
    // none of the owner's fields.
    void queueEvent(long code);
    void onBusMessage(GstMessage* message);
    void onSample(GstElement* appsink, bool preroll);
    void onLevel(const GstStructure* levels);
    void setFailure(const std::string& text) EXCLUDES(eventLock_);

    friend struct MediaGraphCallbacks;

    // The thread that made the graph, the only one that may use it.
    OwnerThread owner_;
    const Kind kind_;
    bool probeOnly_ GUARDED_BY(owner_) = false;
    bool probeFrames_ GUARDED_BY(owner_) = false;
    GstElement* pipeline_ GUARDED_BY(owner_) = nullptr;
    GstElement* appsink_ GUARDED_BY(owner_) = nullptr; // owned by the pipeline
    double rate_ GUARDED_BY(owner_) = 1.0;

    // Read by playbin's source setup, which GStreamer may signal on a thread of its own.
    Mutex sourceLock_;
    CountedRef<AsyncSourceFilter> filter_ GUARDED_BY(sourceLock_);
    GstElement* source_ GUARDED_BY(sourceLock_) = nullptr; // our pull source element, one reference held

    mutable Mutex eventLock_;
    std::deque<Event> events_ GUARDED_BY(eventLock_);
    MessageTarget* notify_ GUARDED_BY(eventLock_) = nullptr;
    std::uint32_t notifyMessage_ GUARDED_BY(eventLock_) = 0;
    LParam notifyParam_ GUARDED_BY(eventLock_) = 0;
    std::condition_variable failureCv_;
    std::string failure_ GUARDED_BY(eventLock_);
    std::vector<std::string> missing_ GUARDED_BY(eventLock_);

    mutable Mutex frameLock_;
    FrameSink* sink_ GUARDED_BY(frameLock_) = nullptr;
    std::shared_ptr<const VideoFrame> current_ GUARDED_BY(frameLock_);
};

} // namespace quarn
