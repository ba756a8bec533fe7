// The program's own GStreamer source element, "quarnpullsrc": it reads a pull source filter
// (media/playback/async_source_filter.h) through an input pin of its own, so a movie or sound stored
// inside a volume (enciphered or not) plays and seeks exactly as a file on disk. It answers
// the URI scheme "quarnstream", so playbin makes it for "quarnstream://item"; the player then
// attaches its filter in playbin's source-setup signal.
//
// The element is a random-access (pull-mode capable), seekable byte source. Each read asks
// the filter for the range in samples of a small fixed allocator (queued, several at a time,
// completed by the filter's worker thread); a flush from the pipeline (seeking, stopping)
// ends waiting reads at once.
//
// Ownership: attaching takes a reference on the filter; DetachPullSource (or the element's
// end) gives it back. The filter's stream must outlive the attachment.
// Threads: the element's filter is set and cleared under the element's own lock, so attaching
// (in playbin's source-setup signal, on whichever thread GStreamer emits it) and detaching may run
// on any thread; detach only after the pipeline has been set to NULL (its streaming threads
// joined), so that no read is under way. Registering goes through GStreamer's registry, which
// locks itself.
#pragma once

typedef struct _GstElement GstElement;

namespace quarn {

class AsyncSourceFilter;

constexpr const char* kPullSourceElement = "quarnpullsrc";
constexpr const char* kPullSourceUri = "quarnstream://item";

// Registers the element with GStreamer (once; PlaybackRuntime::Init does it).
bool RegisterPullSourceElement();
bool IsPullSourceElement(GstElement* element);
// Connects the element's reader pin to the filter's output pin; false when the element is
// not ours, already attached, or the pins do not connect.
bool AttachPullSource(GstElement* element, AsyncSourceFilter* filter);
void DetachPullSource(GstElement* element);

// Size and count of the buffers each element reads in.
constexpr int kPullBufferSize = 64 * 1024;
constexpr int kPullBufferCount = 4;

} // namespace quarn
