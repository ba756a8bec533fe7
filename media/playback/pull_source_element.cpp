/*
 * Joins two worlds: a GStreamer base source on one side and a filter graph of pins and samples on
 * the other. Attaching connects a private ReaderFilter to the source filter's output pin, which
 * yields an AsyncReader and an allocator. The base class then calls start, which pauses both
 * filters, and fill, which turns a byte range into queued sample requests and copies the results
 * into the GStreamer buffer. Unlock and unlock_stop bracket a flush that frees a waiting fill.
 * PullState holds both filters under one lock, and calls that may wait work on references copied
 * out of it.
 */
#include "media/playback/pull_source_element.h"

#include "core/threads/thread_annotations.h"
#include "media/playback/async_source_filter.h"
#include "media/playback/base_filter.h"
#include "media/playback/media_sample.h"

#include <algorithm>
#include <cstring>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

namespace quarn {

namespace {

// The element's side of the connection: an input pin that asks the source's output pin for
// its reader and takes an allocator from it; committed while the element runs.
class ReaderInputPin : public BasePin {
public:
    ReaderInputPin(BaseFilter* filter, RecursiveLock& lock)
        : BasePin(filter, lock, "Input", PinDirection::Input)
    { }

    AsyncReader* reader() const { return reader_; }
    BaseAllocator* allocator() const { return allocator_.get(); }

    HRESULT checkMediaType(const MediaTypeHolder& type) override
    {
        // S_FALSE is a success code, so a caller must compare with S_OK to see a refusal.
        return type.majortype == kMediaTypeStream || type.majortype == kMediaTypeMidi ? S_OK : S_FALSE;
    }
    // Offers no types of its own, which leaves the proposal to the source's pin.
    HRESULT mediaTypeAt(int, MediaTypeHolder*) override { return VFW_S_NO_MORE_ITEMS; }

    HRESULT completeConnect(BasePin* pin) override
    {
        // The pin must be the program's own output pin, as the reader is fetched through that
        // class and not through a general interface.
        auto* output = dynamic_cast<AsyncOutputPin*>(pin);
        if (output == nullptr)
            return VFW_E_NO_TRANSPORT;
        AsyncReader* reader = output->QueryAsyncReader();
        AllocatorProperties wanted;
        // A request for four buffers of 65536 bytes with no alignment demand. pullFill relies on
        // the same count to limit its queue.
        wanted.buffers = kPullBufferCount;
        wanted.bufferSize = kPullBufferSize;
        wanted.alignment = 1;
        BaseAllocator* allocator = nullptr;
        const HRESULT hr = reader->RequestAllocator(nullptr, &wanted, &allocator);
        if (Failed(hr))
            return hr;
        allocator_.reset(allocator);
        allocator->Release(); // the holder keeps the one reference
        // Set last, so a refused allocator leaves the pin without a reader. The pointer is plain
        // and holds no reference; breakConnect clears it.
        reader_ = reader;
        return S_OK;
    }

    HRESULT breakConnect() override
    {
        reader_ = nullptr;
        allocator_.reset();
        return S_OK;
    }

    // Without an allocator the pin was never connected, so starting is an error, while stopping in
    // that state has nothing to undo and succeeds.
    HRESULT activate() override { return allocator_ ? allocator_->Commit() : VFW_E_NOT_CONNECTED; }
    HRESULT deactivate() override { return allocator_ ? allocator_->Decommit() : S_OK; }

private:
    AsyncReader* reader_ = nullptr;
    CountedRef<BaseAllocator> allocator_;
};

class ReaderFilter : public BaseFilter {
public:
    ReaderFilter()
        : BaseFilter(lock_)
        , pin_(this, lock_)
    { }
    int pinCount() override { return 1; }
    BasePin* pinAt(int n) override { return n == 0 ? &pin_ : nullptr; }
    ReaderInputPin& pin() { return pin_; }

private:
    // The filter's lock, shared with its pin: re-entrant because the filter and its pin call into
    // each other while they hold it (see BaseFilter's constructor).
    RecursiveLock lock_;
    // Declared after lock_ because its constructor takes that lock; members are destroyed in
    // reverse, so the pin also goes before the lock.
    ReaderInputPin pin_;
};

// What an element is attached to. Both references are set together in AttachPullSource and cleared
// together in detach, so they are either both present or both empty whenever the lock is free.
struct PullState {
    Mutex lock;
    CountedRef<AsyncSourceFilter> source GUARDED_BY(lock);
    CountedRef<ReaderFilter> reader GUARDED_BY(lock);

    // Stops both filters and breaks the connection (whose pins hold each other), under lock.
    void detach() REQUIRES(lock)
    {
        // A second call finds both references empty and does nothing, so finalizing after an
        // explicit detach is harmless.
        if (reader) {
            reader->Stop();
            if (source)
                source->Stop();
            reader->pin().Disconnect();
            if (source)
                source->outputPin()->Disconnect();
        }
        reader.reset();
        source.reset();
    }
};

} // namespace

} // namespace quarn

G_BEGIN_DECLS
#define QUARN_TYPE_PULL_SRC (quarn_pull_src_get_type())
G_DECLARE_FINAL_TYPE(QuarnPullSrc, quarn_pull_src, QUARN, PULL_SRC, GstBaseSrc)
G_END_DECLS

struct _QuarnPullSrc {
    GstBaseSrc parent;
    // A pointer, because GObject allocates this struct as zeroed memory and runs no C++
    // constructors for its members. Made in quarn_pull_src_init and deleted in pullFinalize.
    quarn::PullState* state;
};

namespace {

GstStaticPadTemplate srcTemplate
    = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

GstURIType uriType(GType)
{
    return GST_URI_SRC;
}

const gchar* const* uriProtocols(GType)
{
    // Static because GStreamer uses the array after this call returns; the null entry ends it.
    static const gchar* const protocols[] = { "quarnstream", nullptr };
    return protocols;
}

gchar* uriGet(GstURIHandler*)
{
    // The caller frees the text, hence the copy.
    return g_strdup(quarn::kPullSourceUri);
}

gboolean uriSet(GstURIHandler*, const gchar* uri, GError** error)
{
    // Just the scheme is checked and nothing is stored: which data is read is decided by the
    // filter attached later, not by the rest of the URI.
    if (uri != nullptr && g_str_has_prefix(uri, "quarnstream:"))
        return TRUE;
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "not a stored stream: %s", uri ? uri : "");
    return FALSE;
}

void uriHandlerInit(gpointer iface, gpointer)
{
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = uriType;
    handler->get_protocols = uriProtocols;
    handler->get_uri = uriGet;
    handler->set_uri = uriSet;
}

} // namespace

G_DEFINE_TYPE_WITH_CODE(QuarnPullSrc, quarn_pull_src, GST_TYPE_BASE_SRC,
    G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, uriHandlerInit))

namespace {

using quarn::AsyncReader;
using quarn::BaseAllocator;
using quarn::MediaSample;
using quarn::PullState;

// The reader and allocator of an attached element, with references held for one call.
struct Attached {
    quarn::CountedRef<quarn::ReaderFilter> filter;
    AsyncReader* reader = nullptr;
    quarn::CountedRef<BaseAllocator> allocator;
};

// Copies what a call needs and drops the lock before returning. If pullFill held the lock while it
// waits for a sample, pullUnlock could not get in to start the flush that ends the wait. An
// unattached element gives a null reader, which callers test. The reader itself is not counted, so
// it is good only while the source stays attached.
Attached attachedOf(QuarnPullSrc* self)
{
    Attached a;
    quarn::MutexLock guard(self->state->lock);
    if (self->state->reader && self->state->source) {
        a.filter = self->state->reader;
        a.reader = a.filter->pin().reader();
        a.allocator.reset(a.filter->pin().allocator());
    }
    return a;
}

gboolean pullStart(GstBaseSrc* base)
{
    auto* self = QUARN_PULL_SRC(base);
    quarn::MutexLock guard(self->state->lock);
    // Reached when the pipeline starts before a filter was attached; the error goes to the
    // pipeline's bus and the state change fails.
    if (!self->state->source || !self->state->reader) {
        GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ, ("Error: No stored file was given to read."), (nullptr));
        return FALSE;
    }
    // The source is paused before the reader, so the side that delivers is running when the
    // reader's allocator is committed.
    if (quarn::Failed(self->state->source->Pause()) || quarn::Failed(self->state->reader->Pause())) {
        GST_ELEMENT_ERROR(base, RESOURCE, OPEN_READ,
            ("Error: The stored file could not be opened for reading."), (nullptr));
        return FALSE;
    }
    return TRUE;
}

gboolean pullStop(GstBaseSrc* base)
{
    auto* self = QUARN_PULL_SRC(base);
    quarn::MutexLock guard(self->state->lock);
    // The reverse of pullStart: the reading side stops first. Either reference may be empty, and
    // stopping an unattached element succeeds.
    if (self->state->reader)
        self->state->reader->Stop();
    if (self->state->source)
        self->state->source->Stop();
    return TRUE;
}

gboolean pullGetSize(GstBaseSrc* base, guint64* size)
{
    Attached a = attachedOf(QUARN_PULL_SRC(base));
    if (a.reader == nullptr)
        return FALSE;
    std::int64_t total = 0;
    // FALSE tells the base class that the size is unknown, so size is left untouched.
    if (quarn::Failed(a.reader->Length(&total, nullptr)) || total < 0)
        return FALSE;
    *size = static_cast<guint64>(total);
    return TRUE;
}

gboolean pullIsSeekable(GstBaseSrc*)
{
    return TRUE;
}

gboolean pullUnlock(GstBaseSrc* base)
{
    Attached a = attachedOf(QUARN_PULL_SRC(base));
    // Called from another thread while pullFill may be waiting in WaitForNext. The flush makes
    // that wait return, and pullFill then reports flushing.
    if (a.reader)
        a.reader->BeginFlush();
    return TRUE;
}

gboolean pullUnlockStop(GstBaseSrc* base)
{
    Attached a = attachedOf(QUARN_PULL_SRC(base));
    // Ends the flush begun in pullUnlock; until then new requests are turned away, so the next
    // read depends on this call.
    if (a.reader)
        a.reader->EndFlush();
    return TRUE;
}

GstFlowReturn pullFill(GstBaseSrc* base, guint64 offset, guint size, GstBuffer* buffer)
{
    Attached a = attachedOf(QUARN_PULL_SRC(base));
    if (a.reader == nullptr || !a.allocator)
        return GST_FLOW_FLUSHING;
    std::int64_t total = 0;
    a.reader->Length(&total, nullptr);
    // A read that starts at or past the end is the end of the stream, not an error.
    if (static_cast<std::int64_t>(offset) >= total)
        return GST_FLOW_EOS;
    const std::int64_t start = static_cast<std::int64_t>(offset);
    // Clips the read to the stream: with 100000 bytes in total, a read of 65536 at 65536 ends at
    // 100000 and covers 34464 bytes.
    const std::int64_t end = std::min<std::int64_t>(total, start + size);

    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return GST_FLOW_ERROR;
    // State of the loop: next is the first byte not yet requested, got the end of the copied data
    // counted from start, and outstanding the number of samples the reader still holds. After a
    // flush or failure no new ranges are queued, but the loop goes on collecting outstanding
    // samples so that they return to the allocator.
    std::int64_t next = start;
    std::int64_t got = 0;
    int outstanding = 0;
    bool flushing = false;
    bool failed = false;
    // Queue as many ranges as the allocator has buffers, collect them as they finish.
    while ((next < end && !flushing && !failed) || outstanding > 0) {
        // The limit matters: with four requests queued this loop holds all the buffers it asked
        // for, and GetBuffer would wait for one that only the collecting step below can free.
        while (next < end && !flushing && !failed && outstanding < quarn::kPullBufferCount) {
            MediaSample* sample = nullptr;
            // A failure here is taken as the allocator being decommitted, which happens on
            // stopping, so it ends the read as a flush and not as an error.
            if (quarn::Failed(a.allocator->GetBuffer(&sample, nullptr, nullptr, 0))) {
                flushing = true;
                break;
            }
            // With 65536-byte samples a read of 200000 bytes is split into three full chunks and a
            // last one of 3392.
            const std::int64_t chunk = std::min<std::int64_t>(sample->GetSize(), end - next);
            // The reader takes byte positions in the form of media times, one byte to a second, so
            // positions are scaled up here and scaled down again after the wait.
            const quarn::ReferenceTime from = next * quarn::kUnitsPerSecond;
            const quarn::ReferenceTime to = (next + chunk) * quarn::kUnitsPerSecond;
            sample->SetTime(&from, &to);
            const quarn::HRESULT hr = a.reader->Request(sample, 0);
            // A refused sample never entered the queue, so it is released here and not counted.
            // VFW_E_WRONG_STATE means a flush is under way; other codes are real failures.
            if (quarn::Failed(hr)) {
                sample->Release();
                (hr == quarn::VFW_E_WRONG_STATE ? flushing : failed) = true;
                break;
            }
            ++outstanding;
            next += chunk;
        }
        if (outstanding == 0)
            break;
        MediaSample* done = nullptr;
        std::uintptr_t user = 0;
        // Waits without a time limit, so a flush is what ends the wait when no sample finishes.
        const quarn::HRESULT hr = a.reader->WaitForNext(-1, &done, &user);
        if (done == nullptr) {
            // Nothing came back: the reader is flushing with nothing left to hand back.
            flushing = true;
            if (hr == quarn::VFW_E_WRONG_STATE)
                break;
            continue;
        }
        --outstanding;
        quarn::ReferenceTime from = 0, to = 0;
        done->GetTime(&from, &to);
        // The place in the buffer comes from the sample's own time, so the order of completion
        // does not matter. In a read starting at byte 1000, the sample for byte 66536 lands at
        // 65536.
        const std::int64_t at = from / quarn::kUnitsPerSecond - start;
        std::uint8_t* data = nullptr;
        done->GetPointer(&data);
        const std::int32_t length = done->GetActualDataLength();
        // The range test keeps the copy inside the mapped buffer. A result other than S_OK is not
        // copied, even if it is a success code.
        if (hr == quarn::S_OK && at >= 0 && at + length <= static_cast<std::int64_t>(map.size)) {
            std::memcpy(map.data + at, data, static_cast<std::size_t>(length));
            got = std::max(got, at + length);
        } else if (hr == quarn::VFW_E_TIMEOUT || hr == quarn::VFW_E_WRONG_STATE) {
            flushing = true;
        } else {
            failed = true;
        }
        done->Release();
    }
    gst_buffer_unmap(buffer, &map);
    // Failure outranks flushing: it posts an error that stops playback, whereas a flush is part of
    // normal seeking and stopping and stays silent.
    if (failed) {
        GST_ELEMENT_ERROR(base, RESOURCE, READ, ("Error: The stored file could not be read."),
            ("read of %" G_GINT64_FORMAT " bytes at %" G_GUINT64_FORMAT " failed", end - start, offset));
        return GST_FLOW_ERROR;
    }
    if (flushing)
        return GST_FLOW_FLUSHING;
    // The buffer came in at the requested size, so it is cut to the bytes read; near the end of
    // the stream that is fewer.
    gst_buffer_set_size(buffer, static_cast<gssize>(got));
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + static_cast<guint64>(got);
    return GST_FLOW_OK;
}

void pullFinalize(GObject* object)
{
    auto* self = QUARN_PULL_SRC(object);
    {
        // The inner block ends the guard before the state, and the mutex in it, is deleted.
        quarn::MutexLock guard(self->state->lock);
        self->state->detach();
    }
    delete self->state;
    self->state = nullptr;
    // The parent's finalize comes last, as it tears down the rest of the object.
    G_OBJECT_CLASS(quarn_pull_src_parent_class)->finalize(object);
}

} // namespace

static void quarn_pull_src_class_init(QuarnPullSrcClass* klass)
{
    auto* objectClass = G_OBJECT_CLASS(klass);
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    auto* baseClass = GST_BASE_SRC_CLASS(klass);
    objectClass->finalize = pullFinalize;
    gst_element_class_set_static_metadata(elementClass, "Quarn stored file source", "Source/File",
        "Reads a file stored inside a Quarn volume", "Quarn");
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    baseClass->start = pullStart;
    baseClass->stop = pullStop;
    baseClass->get_size = pullGetSize;
    baseClass->is_seekable = pullIsSeekable;
    baseClass->unlock = pullUnlock;
    baseClass->unlock_stop = pullUnlockStop;
    // With fill set, the base class allocates each buffer itself and passes it in to be written.
    baseClass->fill = pullFill;
}

static void quarn_pull_src_init(QuarnPullSrc* self)
{
    self->state = new quarn::PullState;
    // Makes the offsets given to pullFill and the size from pullGetSize count in bytes.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
    // Matches the sample size, so an ordinary sequential read fits one request.
    gst_base_src_set_blocksize(GST_BASE_SRC(self), quarn::kPullBufferSize);
}

namespace quarn {

bool RegisterPullSourceElement()
{
    // A null plug-in registers the element for this process alone. The rank puts it among the
    // elements GStreamer considers when it looks for a handler of the URI scheme.
    return gst_element_register(nullptr, kPullSourceElement, GST_RANK_PRIMARY, QUARN_TYPE_PULL_SRC) == TRUE;
}

bool IsPullSourceElement(GstElement* element)
{
    return element != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(element, QUARN_TYPE_PULL_SRC);
}

bool AttachPullSource(GstElement* element, AsyncSourceFilter* filter)
{
    if (!IsPullSourceElement(element) || filter == nullptr)
        return false;
    auto* self = QUARN_PULL_SRC(element);
    MutexLock guard(self->state->lock);
    // One filter per element until it is detached; a second attach is refused and leaves the first
    // in place.
    if (self->state->source)
        return false;
    CountedRef<ReaderFilter> reader(new ReaderFilter);
    if (Failed(filter->outputPin()->Connect(&reader->pin(), nullptr)))
        return false;
    // Stored after the pins have connected, so a failed connection leaves the element unattached
    // and a later pullStart reports that no file was given.
    self->state->source.reset(filter);
    self->state->reader = reader;
    return true;
}

void DetachPullSource(GstElement* element)
{
    if (!IsPullSourceElement(element))
        return;
    auto* self = QUARN_PULL_SRC(element);
    MutexLock guard(self->state->lock);
    self->state->detach();
}

} // namespace quarn
