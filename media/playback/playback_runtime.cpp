/*
 * Starts GStreamer once per process and holds the options that players read when they build their
 * graphs. Init runs the work under a once flag and leaves its outcome in gReady and gInitError,
 * which later calls report again. The options are independent of that start and sit behind one
 * lock, while the audio probe asks ALSA directly unless a sink has been chosen.
 */
#include "media/playback/playback_runtime.h"

#include "core/debug_printf.h"
#include "core/threads/thread_annotations.h"
#include "media/playback/pull_source_element.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <mutex>

namespace quarn {

namespace {

std::once_flag gInitOnce;
// Atomic because Ready reads it without passing through the once flag.
std::atomic<bool> gReady { false };
// Written inside the once call and read after it has returned, so it needs no lock.
std::string gInitError;

Mutex gOptionsLock;
std::string gAudioSink GUARDED_BY(gOptionsLock);
bool gSync GUARDED_BY(gOptionsLock) = true;
int gOpenTimeout GUARDED_BY(gOptionsLock) = 10000;

void quietAlsa(const char*, int, const char*, int, const char*, ...) { }

} // namespace

void SilenceAlsaErrors()
{
    snd_lib_error_set_handler(&quietAlsa);
}

bool PlaybackRuntime::Init(std::string* error)
{
    // A failed start is not tried again: the flag counts as used, and later callers get the same
    // error text.
    std::call_once(gInitOnce, [] {
        SilenceAlsaErrors();
        GError* failure = nullptr;
        if (!gst_init_check(nullptr, nullptr, &failure)) {
            gInitError = std::string("Error: The media framework could not start: ")
                + (failure && failure->message ? failure->message : "unknown reason");
            if (failure)
                g_error_free(failure);
            DebugPrintf("playback: %s\n", gInitError.c_str());
            return;
        }
        gst_pb_utils_init();
        // Must follow gst_init_check, since registering an element needs a running GStreamer.
        if (!RegisterPullSourceElement()) {
            gInitError
                = "Error: The program's stream source could not be registered with the media framework.";
            DebugPrintf("playback: %s\n", gInitError.c_str());
            return;
        }
        gReady = true;
    });
    if (!gReady && error)
        *error = gInitError;
    return gReady;
}

bool PlaybackRuntime::Ready()
{
    return gReady;
}

void PlaybackRuntime::SetAudioSink(const std::string& factoryName)
{
    MutexLock guard(gOptionsLock);
    gAudioSink = factoryName;
}

std::string PlaybackRuntime::AudioSink()
{
    MutexLock guard(gOptionsLock);
    return gAudioSink;
}

bool PlaybackRuntime::AudioOutputAvailable()
{
    if (!AudioSink().empty())
        return true;
    // Repeated here because this probe may run before Init.
    SilenceAlsaErrors();
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so a device held by another program gives an error at once instead of making
    // the caller wait.
    const int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error != 0) {
        DebugPrintf("playback: no audio output: %s\n", snd_strerror(error));
        return false;
    }
    snd_pcm_close(pcm);
    return true;
}

void PlaybackRuntime::SetClockSync(bool sync)
{
    MutexLock guard(gOptionsLock);
    gSync = sync;
}

bool PlaybackRuntime::ClockSync()
{
    MutexLock guard(gOptionsLock);
    return gSync;
}

void PlaybackRuntime::SetOpenTimeout(int milliseconds)
{
    MutexLock guard(gOptionsLock);
    gOpenTimeout = milliseconds;
}

int PlaybackRuntime::OpenTimeout()
{
    MutexLock guard(gOptionsLock);
    return gOpenTimeout;
}

} // namespace quarn
