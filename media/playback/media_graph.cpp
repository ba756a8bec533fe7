/*
 * Opens a file or a pull source in a GStreamer playbin pipeline, then plays, seeks and reports on
 * it for the thread that owns the graph. open builds the pipeline and waits until it is paused on
 * its first data; the control and query methods act on that pipeline until Close takes it down.
 * Bus messages, source set-up and video frames arrive on GStreamer's threads through static
 * callbacks, which forward them into the graph. Three locks divide what the threads share:
 * eventLock_ for failures and events, sourceLock_ for the pull source, frameLock_ for the picture
 * and its receiver. Sound levels go to a table shared by all graphs under its own lock.
 */
#include "media/playback/media_graph.h"

#include "core/debug_printf.h"
#include "core/threads/thread_annotations.h"
#include "media/playback/playback_messages.h"
#include "media/playback/playback_runtime.h"
#include "media/playback/pull_source_element.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>
#include <map>
#include <utility>

namespace quarn {

namespace {

// playbin's flags.
constexpr guint kPlayVideo = 0x1;
constexpr guint kPlayAudio = 0x2;
constexpr guint kPlaySoftVolume = 0x10;
constexpr guint kPlayDeinterlace = 0x200;

// Positions and frame times outside GStreamer are in 100-nanosecond units, so 10,000,000 units
// times 100 give the 1,000,000,000 nanoseconds of one second.
constexpr std::int64_t kNanosPerUnit = 100;

// The level element posts the peaks of each 50 ms of sound; a posted level counts for a quarter
// second, so a paused or stopped clip's meter falls to 0.
constexpr std::uint64_t kLevelIntervalNanos = 50'000'000;
constexpr auto kLevelHeld = std::chrono::milliseconds(250);

// Whether graphs got their level element: unknown until the first graph is built.
enum class LevelElement { Unknown, Present, Missing };
// Atomic because OutputLevelAvailable reads it without a lock and without asserting the owner
// thread.
std::atomic<LevelElement> gLevelElement { LevelElement::Unknown };

// The last level each graph posted, and when.
struct LevelPost {
    int percent = 0;
    std::chrono::steady_clock::time_point time;
};
Mutex gLevelLock;
// The key is the graph's address, used for identity and never followed. Close must erase the
// entry, or a later graph at the same address would inherit an old level.
std::map<const void*, LevelPost> gLevels GUARDED_BY(gLevelLock);

// An empty result stands for a path that could not be converted; OpenFile turns it into its "could
// not be found" failure. The error's own text is dropped.
std::string fileUri(const std::string& path)
{
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (error)
        g_error_free(error);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

// A plug-in's description with the media framework's type names that it has no words for
// ("audio/midi decoder") given their common names.
std::string plainPluginName(std::string description)
{
    static const std::pair<const char*, const char*> kNames[] = {
        { "audio/riff-midi", "MIDI" },
        { "audio/midi", "MIDI" },
    };
    // The first occurrence of each type name is replaced: "audio/midi decoder" becomes "MIDI
    // decoder".
    for (const auto& [type, name] : kNames)
        if (const auto at = description.find(type); at != std::string::npos)
            description.replace(at, std::strlen(type), name);
    return description;
}

// The user's words for a GStreamer error.
std::string describeError(const GError* error, const std::vector<std::string>& missing)
{
    if (!missing.empty()) {
        std::string names;
        // Each name is quoted and joined with commas, so two entries read "A", "B" in the
        // sentence.
        for (const std::string& m : missing)
            names += (names.empty() ? "" : ", ") + ("\"" + m + "\"");
        return "Error: This file cannot be played here: the GStreamer plug-in " + names
            + " is not installed.";
    }
    const std::string detail = error && error->message ? error->message : "unknown reason";
    if (error && error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
            return "Error: The file holds no sound or movie that can be played (its content is not "
                   "recognised).";
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            return "Error: This file cannot be played here: no decoder for its format is installed.";
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_DECODE:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_WRONG_TYPE:
        case GST_STREAM_ERROR_FAILED:
            return "Error: The file is damaged or cut short and cannot be played (" + detail + ").";
        // Other stream errors leave the switch, match none of the later domains and end in the
        // general sentence at the bottom.
        default:
            break;
        }
    }
    if (error && error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_SEEK:
            return "Error: The file could not be read (" + detail + ").";
        default:
            return "Error: The sound or picture output could not be used (" + detail + ").";
        }
    }
    if (error && error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return "Error: This file cannot be played here: a GStreamer plug-in it needs is not installed ("
            + detail + ").";
    return "Error: The file cannot be played (" + detail + ").";
}

} // namespace

struct MediaGraphCallbacks {
    // Runs on whichever thread posts the message. Dropping it keeps it out of the bus's queue, so
    // the graph needs no main loop to receive messages, but everything done here must be ready for
    // a foreign thread.
    static GstBusSyncReply busSync(GstBus*, GstMessage* message, gpointer self)
    {
        static_cast<MediaGraph*>(self)->onBusMessage(message);
        return GST_BUS_DROP;
    }
    // playbin emits this when it has created its source element. For a plain file filter_ is empty
    // and nothing is attached. For a pull source the first matching element is attached and a
    // reference kept in source_; that pointer is how open learns that the attachment worked and
    // how Close finds the element to detach.
    static void sourceSetup(GstElement*, GstElement* source, gpointer self)
    {
        auto* graph = static_cast<MediaGraph*>(self);
        MutexLock guard(graph->sourceLock_);
        if (!IsPullSourceElement(source) || !graph->filter_ || graph->source_ != nullptr)
            return;
        if (AttachPullSource(source, graph->filter_.get()))
            graph->source_ = static_cast<GstElement*>(gst_object_ref(source));
    }
    // Called on the streaming thread. The answer is OK even when onSample could not use the
    // picture, so one unusable frame does not end the stream.
    static GstFlowReturn newSample(GstAppSink* sink, gpointer self)
    {
        static_cast<MediaGraph*>(self)->onSample(GST_ELEMENT(sink), false);
        return GST_FLOW_OK;
    }
    static GstFlowReturn newPreroll(GstAppSink* sink, gpointer self)
    {
        static_cast<MediaGraph*>(self)->onSample(GST_ELEMENT(sink), true);
        return GST_FLOW_OK;
    }
};

MediaGraph::MediaGraph(Kind kind)
    : kind_(kind)
{ }

MediaGraph::~MediaGraph()
{
    owner_.AssertOn();
    Close();
}

// An empty path or one that gives no URI is refused before open is reached, so a clip that is
// already open stays open and just the failure text changes.
bool MediaGraph::OpenFile(const std::string& path)
{
    owner_.AssertOn();
    const std::string uri = path.empty() ? std::string() : fileUri(path);
    if (uri.empty()) {
        setFailure("Error: The file could not be found.");
        return false;
    }
    return open(uri, nullptr);
}

bool MediaGraph::OpenSource(AsyncSourceFilter* filter)
{
    owner_.AssertOn();
    if (filter == nullptr) {
        setFailure("Error: The stored file could not be opened.");
        return false;
    }
    return open(kPullSourceUri, filter);
}

// Replaces any earlier text, unlike the error branch of onBusMessage, which keeps the first. It
// takes eventLock_, so it must not be called with that lock held.
void MediaGraph::setFailure(const std::string& text)
{
    MutexLock guard(eventLock_);
    failure_ = text;
}

// Replaces whatever was open. The sinks, the signal and the bus handler are all in place before
// the pipeline is asked to pause, since that change already creates the source and posts messages.
// Failures after the pipeline exists go through Close, which leaves failure_ alone, so the reason
// can still be read from the closed graph.
bool MediaGraph::open(const std::string& uri, AsyncSourceFilter* filter)
{
    Close();
    {
        // Cleared after Close, so that anything the old pipeline posted on its way down is dropped
        // too. The notify target is kept from one clip to the next.
        MutexLock guard(eventLock_);
        failure_.clear();
        missing_.clear();
        events_.clear();
    }
    std::string why;
    if (!PlaybackRuntime::Init(&why)) {
        setFailure(why);
        return false;
    }
    pipeline_ = gst_element_factory_make("playbin", nullptr);
    if (pipeline_ == nullptr) {
        setFailure("Error: The media framework's player (playbin) is not installed.");
        return false;
    }
    // A new element carries a floating reference; sinking it makes it the graph's own, which Close
    // gives back.
    gst_object_ref_sink(pipeline_);
    {
        // Stored before the state change, because sourceSetup reads filter_ during it.
        MutexLock guard(sourceLock_);
        filter_.reset(filter);
    }
    const bool sync = PlaybackRuntime::ClockSync();
    // Sound alone gives 0x12; a movie adds 0x201 and gives 0x213.
    guint flags = kPlayAudio | kPlaySoftVolume;
    if (kind_ == Kind::Movie)
        flags |= kPlayVideo | kPlayDeinterlace;
    g_object_set(pipeline_, "uri", uri.c_str(), "flags", flags, nullptr);

    // A probe discards its sound. Otherwise an empty name means that no sink is set and playbin
    // picks its own.
    const std::string audioSink = probeOnly_ ? std::string("fakesink") : PlaybackRuntime::AudioSink();
    // A movie probed without frames still needs somewhere for its pictures to go, or playbin would
    // choose a video output itself.
    if (probeOnly_ && !probeFrames_ && kind_ == Kind::Movie) {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (sink == nullptr) {
            setFailure("Error: The media framework's core elements are not installed.");
            Close();
            return false;
        }
        g_object_set(pipeline_, "video-sink", sink, nullptr);
    }
    if (!audioSink.empty()) {
        GstElement* sink = gst_element_factory_make(audioSink.c_str(), nullptr);
        if (sink == nullptr) {
            setFailure("Error: The sound output \"" + audioSink + "\" is not installed.");
            Close();
            return false;
        }
        // The sink's type comes from a setting and may lack this property; setting an unknown one
        // makes GObject log a warning.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync"))
            g_object_set(sink, "sync", sync ? TRUE : FALSE, nullptr);
        g_object_set(pipeline_, "audio-sink", sink, nullptr);
    }
    if (kind_ == Kind::Movie && (!probeOnly_ || probeFrames_)) {
        // The pipeline takes over the sink's floating reference when it is set as "video-sink".
        // appsink_ is therefore a borrowed pointer, valid as long as pipeline_, and Close clears
        // both together.
        appsink_ = gst_element_factory_make("appsink", nullptr);
        if (appsink_ == nullptr) {
            setFailure("Error: The media framework's frame output (appsink) is not installed.");
            Close();
            return false;
        }
        // onSample copies one plane at four bytes a pixel and relies on this format; changing it
        // here means changing the copy there.
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
        // At most two frames wait in the sink, which bounds the memory held when frames are taken
        // slowly. Turning off the last sample stops the sink from holding on to one more picture.
        g_object_set(appsink_, "caps", caps, "sync", sync ? TRUE : FALSE, "max-buffers", 2u,
            "enable-last-sample", FALSE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks {};
        callbacks.new_preroll = &MediaGraphCallbacks::newPreroll;
        callbacks.new_sample = &MediaGraphCallbacks::newSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink_), &callbacks, this, nullptr);
        g_object_set(pipeline_, "video-sink", appsink_, nullptr);
    }
    if (!probeOnly_) {
        // The sound passes the level element on its way out, for the output meter.
        GstElement* level = gst_element_factory_make("level", nullptr);
        // The level element is optional: without it the clip plays as usual and just the meter is
        // lost.
        if (level != nullptr) {
            g_object_set(
                level, "interval", static_cast<guint64>(kLevelIntervalNanos), "post-messages", TRUE, nullptr);
            g_object_set(pipeline_, "audio-filter", level, nullptr);
            gLevelElement = LevelElement::Present;
        } else {
            DebugPrintf("playback: no level element; the output level is not measured\n");
            gLevelElement = LevelElement::Missing;
        }
    }
    g_signal_connect(pipeline_, "source-setup", G_CALLBACK(&MediaGraphCallbacks::sourceSetup), this);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, &MediaGraphCallbacks::busSync, this, nullptr);
    gst_object_unref(bus);

    // Pausing normally completes in the background, so success here means little until
    // waitForPreroll has seen the pipeline settle with its first data.
    if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE || !waitForPreroll()) {
        // The error that made the change fail may be posted just after it.
        MutexLock lock(eventLock_);
        // The deadline is fixed once, so wake-ups that bring no failure cannot stretch the wait
        // beyond a second. When the text is already there, as after a time-out in waitForPreroll,
        // the loop does not wait at all.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (failure_.empty() && lock.waitUntil(failureCv_, deadline) != std::cv_status::timeout) { }
        if (failure_.empty())
            failure_ = "Error: The file cannot be played.";
        // Close waits for the streaming threads, and one of them may be in onBusMessage wanting
        // eventLock_; holding the lock across the call could leave both waiting for ever.
        lock.unlock();
        Close();
        return false;
    }
    bool attached = true;
    {
        MutexLock guard(sourceLock_);
        // Without a filter there is nothing to attach. With one, an empty source_ means that
        // sourceSetup never attached it, so the pipeline did not get its data from the given
        // filter.
        attached = !filter_ || source_ != nullptr;
    }
    if (!attached) {
        setFailure("Error: The stored file could not be read by the media framework.");
        Close();
        return false;
    }
    return true;
}

// Waits for the pending state change for at most OpenTimeout milliseconds; a value of 5000 would
// be 5 seconds. A time-out sets its own failure text, while a failed change sets none and leaves
// that to the error message on the bus. The other results, including a live source that gives no
// first data, count as success.
bool MediaGraph::waitForPreroll()
{
    const GstClockTime limit = static_cast<GstClockTime>(PlaybackRuntime::OpenTimeout()) * GST_MSECOND;
    GstState state = GST_STATE_NULL;
    const GstStateChangeReturn r = gst_element_get_state(pipeline_, &state, nullptr, limit);
    if (r == GST_STATE_CHANGE_FAILURE)
        return false;
    if (r == GST_STATE_CHANGE_ASYNC) {
        setFailure("Error: The file did not open in time.");
        return false;
    }
    return true;
}

// May be called repeatedly or on a graph that was never opened. The order matters: the pipeline
// goes to NULL first, which ends the threads that read the source, and then the source is detached
// and the filter let go. The failure text, the queued events, the notify target and the frame sink
// all survive.
void MediaGraph::Close()
{
    owner_.AssertOn();
    if (pipeline_ != nullptr) {
        // The streaming threads end here: nothing reads the source after this.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        GstElement* source = nullptr;
        {
            // sourceLock_ is not held during the state change above, since sourceSetup may need
            // it. The pointer is moved out here so that detaching also happens without the lock.
            MutexLock guard(sourceLock_);
            std::swap(source, source_);
        }
        if (source != nullptr) {
            DetachPullSource(source);
            gst_object_unref(source);
        }
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
        appsink_ = nullptr;
        MutexLock guard(gLevelLock);
        gLevels.erase(this);
    }
    {
        MutexLock guard(sourceLock_);
        filter_.reset();
    }
    // A clip opened later starts at normal speed instead of inheriting this one's rate in its
    // first seek.
    rate_ = 1.0;
    MutexLock guard(frameLock_);
    // Just the graph's share goes; a frame already handed out lives on with whoever holds it.
    current_.reset();
}

bool MediaGraph::Run()
{
    owner_.AssertOn();
    return pipeline_ && gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool MediaGraph::Pause()
{
    owner_.AssertOn();
    return pipeline_ && gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

// Pauses without going back to the start; the pipeline, the position and the current frame stay.
// Close is what releases them.
bool MediaGraph::Stop()
{
    owner_.AssertOn();
    return Pause();
}

// Takes 100-nanosecond units and treats a negative position as 0: 25,000,000 units become
// 2,500,000,000 nanoseconds, 2.5 seconds in. The answer tells whether the seek was accepted; a
// wait that runs out afterwards does not change it.
bool MediaGraph::SetPositions(std::int64_t position)
{
    owner_.AssertOn();
    if (!pipeline_)
        return false;
    // Each seek sets the rate anew, so the stored one is passed along to keep the speed chosen by
    // SetRate.
    const gint64 at = std::max<std::int64_t>(0, position) * kNanosPerUnit;
    const bool ok = gst_element_seek(pipeline_, rate_, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET, at,
        GST_SEEK_TYPE_NONE, static_cast<gint64>(GST_CLOCK_TIME_NONE));
    if (ok) {
        GstState state = GST_STATE_NULL, pending = GST_STATE_NULL;
        // A timeout of 0 reads the state without waiting. A flushing seek discards the picture a
        // paused pipeline was showing, so in the paused state the code below waits for the new
        // one, and CurrentFrame can then match the new position.
        gst_element_get_state(pipeline_, &state, &pending, 0);
        if (state == GST_STATE_PAUSED && pending == GST_STATE_VOID_PENDING)
            waitForPreroll();
        else if (state == GST_STATE_PAUSED)
            gst_element_get_state(pipeline_, nullptr, nullptr,
                static_cast<GstClockTime>(PlaybackRuntime::OpenTimeout()) * GST_MSECOND);
    }
    return ok;
}

// Answers 0 when nothing is open or the position is not known, so 0 alone does not prove that the
// clip is at its start.
std::int64_t MediaGraph::GetCurrentPosition() const
{
    owner_.AssertOn();
    gint64 at = 0;
    if (!pipeline_ || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &at) || at < 0)
        return 0;
    return at / kNanosPerUnit;
}

// A length of 0 likewise covers a closed graph and a clip whose length the framework cannot tell.
std::int64_t MediaGraph::GetDuration() const
{
    owner_.AssertOn();
    gint64 length = 0;
    if (!pipeline_ || !gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &length) || length < 0)
        return 0;
    return length / kNanosPerUnit;
}

// GStreamer changes speed through a seek, so this one flushes and seeks to the current position at
// the new rate.
bool MediaGraph::SetRate(double rate)
{
    owner_.AssertOn();
    // Written as a negated comparison so that a NaN is refused along with zero and negative rates.
    if (!pipeline_ || !(rate > 0.0))
        return false;
    gint64 at = 0;
    gst_element_query_position(pipeline_, GST_FORMAT_TIME, &at);
    const bool ok = gst_element_seek(pipeline_, rate, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
        std::max<gint64>(0, at), GST_SEEK_TYPE_NONE, static_cast<gint64>(GST_CLOCK_TIME_NONE));
    // Stored after the seek is accepted; otherwise the next SetPositions would try again with a
    // refused rate.
    if (ok)
        rate_ = rate;
    return ok;
}

// Reads the format agreed on the frame sink's pad, so it answers false for a sound clip, for a
// probe without frames and before a format is settled. Either pointer may be null, and neither is
// written on failure.
bool MediaGraph::GetVideoSize(int* width, int* height) const
{
    owner_.AssertOn();
    if (!appsink_)
        return false;
    GstPad* pad = gst_element_get_static_pad(appsink_, "sink");
    if (pad == nullptr)
        return false;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    gst_object_unref(pad);
    if (caps == nullptr)
        return false;
    GstVideoInfo info;
    const bool ok = gst_video_info_from_caps(&info, caps) && info.width > 0 && info.height > 0;
    gst_caps_unref(caps);
    if (ok) {
        if (width)
            *width = info.width;
        if (height)
            *height = info.height;
    }
    return ok;
}

// Events queued before the target was known are announced with a single message, however many
// there are. A receiver should therefore call GetEvent until it answers false. A null target turns
// announcements off while events go on being queued.
void MediaGraph::SetNotifyWindow(MessageTarget* target, std::uint32_t message, LParam param)
{
    owner_.AssertOn();
    bool pending = false;
    {
        MutexLock guard(eventLock_);
        notify_ = target;
        notifyMessage_ = message;
        notifyParam_ = param;
        pending = !events_.empty();
    }
    if (pending && target)
        target->post(message, 0, param);
}

// Takes the oldest event off the queue. Null pointers are allowed, and the event is gone even when
// all three are null.
bool MediaGraph::GetEvent(long* code, LParam* param1, LParam* param2)
{
    owner_.AssertOn();
    MutexLock guard(eventLock_);
    if (events_.empty())
        return false;
    const Event e = events_.front();
    events_.pop_front();
    if (code)
        *code = e.code;
    if (param1)
        *param1 = e.param1;
    if (param2)
        *param2 = e.param2;
    return true;
}

// Called from GStreamer's threads through onBusMessage. The event is queued before the message is
// posted, so the receiver finds it, and the posting is done outside eventLock_ so that the target
// is not entered with it held.
void MediaGraph::queueEvent(long code)
{
    MessageTarget* target = nullptr;
    std::uint32_t message = 0;
    LParam param = 0;
    {
        MutexLock guard(eventLock_);
        events_.push_back(Event { code, 0, 0 });
        target = notify_;
        message = notifyMessage_;
        param = notifyParam_;
    }
    if (target)
        target->post(message, 0, param);
}

std::string MediaGraph::failure() const
{
    owner_.AssertOn();
    MutexLock guard(eventLock_);
    return failure_;
}

std::vector<std::string> MediaGraph::missingPlugins() const
{
    owner_.AssertOn();
    MutexLock guard(eventLock_);
    return missing_;
}

// Runs on the posting thread, hence no owner assertion, and several threads may be in here at
// once. The shared members are touched under eventLock_, which each branch must release before
// calling queueEvent, because that takes it again.
void MediaGraph::onBusMessage(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        // The clip has ended when the pipeline itself says so: each bin gathers the ends of its
        // sinks, and playbin, the one pipeline here, posts the end of them all.
        if (GST_IS_PIPELINE(GST_MESSAGE_SRC(message)))
            queueEvent(kEcComplete);
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        DebugPrintf("playback: error from %s: %s (%s)\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
            error && error->message ? error->message : "", debug ? debug : "");
        {
            // Plug-ins reported missing before this error shape its text; those reported later are
            // still added to missing_ but do not alter a failure already written.
            MutexLock guard(eventLock_);
            // The first failure says what went wrong; later ones follow from it.
            if (failure_.empty())
                failure_ = describeError(error, missing_);
        }
        // Wakes open, which may be waiting for the reason of a failed start.
        failureCv_.notify_all();
        if (error)
            g_error_free(error);
        g_free(debug);
        queueEvent(kEcErrorAbort);
        break;
    }
    case GST_MESSAGE_WARNING: {
        GError* error = nullptr;
        gst_message_parse_warning(message, &error, nullptr);
        DebugPrintf("playback: warning: %s\n", error && error->message ? error->message : "");
        if (error)
            g_error_free(error);
        break;
    }
    case GST_MESSAGE_ELEMENT:
        if (const GstStructure* levels = gst_message_get_structure(message);
            levels != nullptr && gst_structure_has_name(levels, "level")) {
            onLevel(levels);
        } else if (gst_is_missing_plugin_message(message)) {
            gchar* description = gst_missing_plugin_message_get_description(message);
            const std::string words = plainPluginName(description ? description : "");
            g_free(description);
            MutexLock guard(eventLock_);
            // Several streams of one clip can lack the same decoder; each description is kept
            // once.
            if (!words.empty() && std::find(missing_.begin(), missing_.end(), words) == missing_.end())
                missing_.push_back(words);
        }
        break;
    default:
        break;
    }
}

void MediaGraph::onLevel(const GstStructure* levels)
{
    // The peaks of the channels in decibels below full scale; the loudest channel counts.
    const GValue* peaks = gst_structure_get_value(levels, "peak");
    if (peaks == nullptr || !G_VALUE_HOLDS_BOXED(peaks))
        return;
    // Starting from minus infinity makes a message without usable channels come out as silence.
    double loudest = -HUGE_VAL;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const auto* channels = static_cast<const GValueArray*>(g_value_get_boxed(peaks));
    for (guint i = 0; channels != nullptr && i < channels->n_values; ++i) {
        const GValue* peak = g_value_array_get_nth(const_cast<GValueArray*>(channels), i);
        if (peak != nullptr && G_VALUE_HOLDS_DOUBLE(peak))
            loudest = std::max(loudest, g_value_get_double(peak));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    const double amplitude = std::isfinite(loudest) ? std::pow(10.0, loudest / 20.0) : 0.0;
    // Decibels turn into amplitude as 10^(dB/20): a peak of -20 dB gives 0.1 and 10 percent, -6 dB
    // gives about 0.501 and 50 percent, and 0 dB gives 100. A peak above full scale, such as +6
    // dB, would give 200 and is held at 100.
    const int percent = std::clamp(static_cast<int>(std::lround(amplitude * 100.0)), 0, 100);
    MutexLock guard(gLevelLock);
    gLevels[this] = LevelPost { percent, std::chrono::steady_clock::now() };
}

// Posts older than 250 ms are skipped, which is five posting intervals, so a few late messages do
// not make the meter drop. With no fresh post the answer is 0.
int MediaGraph::OutputLevelPercent()
{
    // The loudest of the graphs playing together.
    const auto since = std::chrono::steady_clock::now() - kLevelHeld;
    int loudest = 0;
    MutexLock guard(gLevelLock);
    for (const auto& [graph, post] : gLevels)
        if (post.time >= since)
            loudest = std::max(loudest, post.percent);
    return loudest;
}

bool MediaGraph::OutputLevelAvailable()
{
    // While no graph has tried to build the element the answer is true; it turns false once one
    // has found it missing.
    return gLevelElement != LevelElement::Missing;
}

// Copies a picture out of GStreamer's buffer into a frame of its own, so the buffer can go back at
// once and the frame can outlive the pipeline. Runs on a streaming thread. A sample that cannot be
// mapped leaves the current frame as it was.
void MediaGraph::onSample(GstElement* appsink, bool preroll)
{
    GstSample* sample = preroll ? gst_app_sink_pull_preroll(GST_APP_SINK(appsink))
                                : gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (sample == nullptr)
        return;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    GstVideoFrame mapped;
    // The order of the conditions matters: mapping needs the info that the format check fills in.
    if (buffer && caps && gst_video_info_from_caps(&info, caps)
        && gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
        auto frame = std::make_shared<VideoFrame>();
        frame->width = GST_VIDEO_FRAME_WIDTH(&mapped);
        frame->height = GST_VIDEO_FRAME_HEIGHT(&mapped);
        frame->preroll = preroll;
        // Nanoseconds become 100-nanosecond units, so 40,000,000 gives 400,000; -1 marks a picture
        // without a time.
        frame->time = GST_BUFFER_PTS_IS_VALID(buffer)
            ? static_cast<std::int64_t>(GST_BUFFER_PTS(buffer)) / kNanosPerUnit
            : -1;
        const std::size_t row = static_cast<std::size_t>(frame->width) * 4;
        frame->pixels.resize(row * static_cast<std::size_t>(frame->height));
        const auto* from = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
        // Rows in the buffer may be padded, so they are copied one by one into a packed picture.
        // At 1366 pixels a row is 5464 bytes; with a stride of 5504, row 2 is read from byte 11008
        // and written at 10928.
        for (int y = 0; y < frame->height; ++y)
            std::memcpy(frame->pixels.data() + row * static_cast<std::size_t>(y),
                from + static_cast<std::ptrdiff_t>(stride) * y, row);
        gst_video_frame_unmap(&mapped);
        std::shared_ptr<const VideoFrame> shared = std::move(frame);
        MutexLock guard(frameLock_);
        current_ = shared;
        // The receiver is called with frameLock_ held, so OnFrame must not call SetFrameSink or
        // CurrentFrame. It must not wait for the owner thread either, which may be in Close
        // waiting for this streaming thread to end.
        if (sink_)
            sink_->OnFrame(shared);
    }
    gst_sample_unref(sample);
}

// Because frames are delivered under the same lock, the previous receiver gets no further call
// once this returns and may then be destroyed. Null stops delivery, while CurrentFrame goes on
// being updated.
void MediaGraph::SetFrameSink(FrameSink* sink)
{
    owner_.AssertOn();
    MutexLock guard(frameLock_);
    sink_ = sink;
}

// Empty before the first picture and after Close. The frame is shared and const, so the caller may
// keep it while newer ones replace it here.
std::shared_ptr<const VideoFrame> MediaGraph::CurrentFrame() const
{
    owner_.AssertOn();
    MutexLock guard(frameLock_);
    return current_;
}

} // namespace quarn
