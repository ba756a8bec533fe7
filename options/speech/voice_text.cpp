#include "options/speech/voice_text.h"

#include "core/debug_printf.h"
#include "core/threads/thread_annotations.h"

#include <alsa/asoundlib.h>
#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>
#include <type_traits>

namespace quarn {

namespace {

// The client that holds the engine, for the engine's callback (which carries no context).
std::atomic<VoiceText*> gHolder { nullptr };
// Held by the engine's callback while it uses the holder, and by Release while it lets go, so
// that no callback reaches a client that is gone.
Mutex gCallbackMutex;
// Whether the engine was started in this process, and for which output (see Create).
bool gEngineStarted = false;
SpeechOutput gEngineOutput = SpeechOutput::Speaker;
// The engine's id of the last message queued by any client.
std::atomic<unsigned> gLastIssued { 0 };

// The engine's entry points, taken from its library when speech is first wanted rather than
// linked into the program: the library and the sound libraries it pulls in (about thirty) are
// then loaded only by a start that speaks, and a start that does not never waits for them.
struct EngineEntryPoints {
    decltype(&::espeak_ng_GetStatusCodeMessage) espeak_ng_GetStatusCodeMessage = nullptr;
    decltype(&::espeak_ng_InitializePath) espeak_ng_InitializePath = nullptr;
    decltype(&::espeak_ng_Initialize) espeak_ng_Initialize = nullptr;
    decltype(&::espeak_ng_ClearErrorContext) espeak_ng_ClearErrorContext = nullptr;
    decltype(&::espeak_ng_InitializeOutput) espeak_ng_InitializeOutput = nullptr;
    decltype(&::espeak_ng_Terminate) espeak_ng_Terminate = nullptr;
    decltype(&::espeak_SetSynthCallback) espeak_SetSynthCallback = nullptr;
    decltype(&::espeak_ng_SetVoiceByName) espeak_ng_SetVoiceByName = nullptr;
    decltype(&::espeak_ng_GetSampleRate) espeak_ng_GetSampleRate = nullptr;
    decltype(&::espeak_ng_Synthesize) espeak_ng_Synthesize = nullptr;
    decltype(&::espeak_ng_Cancel) espeak_ng_Cancel = nullptr;
    decltype(&::espeak_ListVoices) espeak_ListVoices = nullptr;
    decltype(&::espeak_ng_SetParameter) espeak_ng_SetParameter = nullptr;
};

constexpr const char* kEngineLibrary = "libespeak-ng.so.1";

// The entry points once the library is loaded; null when it cannot be (the engine is then
// unavailable, as when it does not start). Loaded at most once per process and never unloaded.
const EngineEntryPoints* LoadEngine()
{
    static std::once_flag once;
    static EngineEntryPoints entries;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = dlopen(kEngineLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            DebugPrintf(
                "speech: the engine's library cannot be loaded: %s\n", why != nullptr ? why : kEngineLibrary);
            return;
        }
        auto take = [library](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
            if (entry == nullptr)
                DebugPrintf("speech: the engine's library lacks %s\n", name);
            return entry != nullptr;
        };
        loaded = take(entries.espeak_ng_GetStatusCodeMessage, "espeak_ng_GetStatusCodeMessage")
            && take(entries.espeak_ng_InitializePath, "espeak_ng_InitializePath")
            && take(entries.espeak_ng_Initialize, "espeak_ng_Initialize")
            && take(entries.espeak_ng_ClearErrorContext, "espeak_ng_ClearErrorContext")
            && take(entries.espeak_ng_InitializeOutput, "espeak_ng_InitializeOutput")
            && take(entries.espeak_ng_Terminate, "espeak_ng_Terminate")
            && take(entries.espeak_SetSynthCallback, "espeak_SetSynthCallback")
            && take(entries.espeak_ng_SetVoiceByName, "espeak_ng_SetVoiceByName")
            && take(entries.espeak_ng_GetSampleRate, "espeak_ng_GetSampleRate")
            && take(entries.espeak_ng_Synthesize, "espeak_ng_Synthesize")
            && take(entries.espeak_ng_Cancel, "espeak_ng_Cancel")
            && take(entries.espeak_ListVoices, "espeak_ListVoices")
            && take(entries.espeak_ng_SetParameter, "espeak_ng_SetParameter");
    });
    return loaded ? &entries : nullptr;
}

// The entry points of the loaded engine: only called once Create has loaded it.
const EngineEntryPoints& Engine()
{
    return *LoadEngine();
}

std::string statusText(espeak_ng_STATUS status)
{
    char text[256] = {};
    Engine().espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
    return text;
}

// ALSA's own complaints go to the trace instead of the terminal.
void alsaToTrace(const char* file, int line, const char* function, int err, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

void alsaToTrace(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    DebugPrintf("speech: audio: %s (%s:%d %s, %d)\n", text, file, line, function, err);
}

} // namespace

// ---- sink ----

void VoiceTextSink::SpeakingStarted()
{
    {
        MutexLock lock(mutex_);
        speaking_ = true;
        announced_ = true;
    }
    if (notice_)
        notice_();
}

void VoiceTextSink::SpeakingDone()
{
    bool wasAnnounced = false;
    {
        MutexLock lock(mutex_);
        speaking_ = false;
        wasAnnounced = announced_;
        announced_ = false;
    }
    if (wasAnnounced && notice_)
        notice_();
}

bool VoiceTextSink::speaking() const
{
    MutexLock lock(mutex_);
    return speaking_;
}

bool VoiceTextSink::announced() const
{
    MutexLock lock(mutex_);
    return announced_;
}

// ---- the engine's callback ----

struct VoiceTextCallback {
    static int synthesis(short* samples, int count, espeak_EVENT* events)
    {
        MutexLock guard(gCallbackMutex);
        VoiceText* holder = gHolder.load(std::memory_order_acquire);
        if (holder == nullptr || events == nullptr)
            return 0;
        // Every list names the message it belongs to; its end comes as an event of its own.
        for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
            if (e->type == espeakEVENT_MSG_TERMINATED)
                holder->onFinished(e->unique_identifier);
            else
                holder->onSamples(nullptr, 0, e->unique_identifier);
        }
        if (samples != nullptr && count > 0)
            holder->onSamples(reinterpret_cast<const int16_t*>(samples), count, events->unique_identifier);
        return 0; // go on
    }
};

// ---- client ----

VoiceText::VoiceText(SpeechOutput output)
    : output_(output)
{ }

VoiceText::~VoiceText()
{
    // Release states the owner's thread.
    Release();
}

bool VoiceText::AudioDeviceAvailable()
{
    snd_lib_error_set_handler(&alsaToTrace);
    snd_pcm_t* pcm = nullptr;
    const int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (error == 0)
        snd_pcm_close(pcm);
    snd_lib_error_set_handler(nullptr);
    if (error != 0)
        DebugPrintf("speech: no audio device: %s\n", snd_strerror(error));
    return error == 0;
}

VoiceStatus VoiceText::Create()
{
    owner_.AssertOn();
    if (created_)
        return VoiceStatus::Failed;
    if (output_ == SpeechOutput::Speaker && !AudioDeviceAvailable())
        return VoiceStatus::Failed;
    VoiceText* expected = nullptr;
    if (!gHolder.compare_exchange_strong(expected, this, std::memory_order_acq_rel)) {
        DebugPrintf("speech: the engine is held by another client\n");
        return VoiceStatus::Failed;
    }
    // The engine is started once per process and kept: stopping it waits on its thread, which
    // never answers when it has not spoken since it started, so a client that lets it go leaves
    // it idle for the next. Its output is fixed when it starts.
    if (gEngineStarted && gEngineOutput != output_) {
        DebugPrintf("speech: the engine already speaks to another output\n");
        gHolder.store(nullptr, std::memory_order_release);
        return VoiceStatus::Failed;
    }
    if (!gEngineStarted && LoadEngine() == nullptr) {
        gHolder.store(nullptr, std::memory_order_release);
        return VoiceStatus::Failed;
    }
    if (!gEngineStarted) {
        Engine().espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = Engine().espeak_ng_Initialize(&context);
        Engine().espeak_ng_ClearErrorContext(&context);
        if (status != ENS_OK) {
            DebugPrintf("speech: the engine does not start: %s\n", statusText(status).c_str());
            gHolder.store(nullptr, std::memory_order_release);
            return VoiceStatus::Failed;
        }
        const espeak_ng_OUTPUT_MODE mode
            = output_ == SpeechOutput::Speaker ? ENOUTPUT_MODE_SPEAK_AUDIO : espeak_ng_OUTPUT_MODE(0);
        status = Engine().espeak_ng_InitializeOutput(mode, 0, nullptr);
        if (status != ENS_OK) {
            DebugPrintf("speech: the engine's output does not start: %s\n", statusText(status).c_str());
            Engine().espeak_ng_Terminate();
            gHolder.store(nullptr, std::memory_order_release);
            return VoiceStatus::Failed;
        }
        Engine().espeak_SetSynthCallback(&VoiceTextCallback::synthesis);
        gEngineStarted = true;
        gEngineOutput = output_;
    }
    if (const espeak_ng_STATUS status = Engine().espeak_ng_SetVoiceByName(kDefaultVoice); status != ENS_OK) {
        DebugPrintf("speech: no default voice: %s\n", statusText(status).c_str());
        gHolder.store(nullptr, std::memory_order_release);
        return VoiceStatus::Failed;
    }
    sampleRate_ = Engine().espeak_ng_GetSampleRate();
    {
        MutexLock lock(mutex_);
        outstanding_ = 0;
        // Messages of an earlier client may still end; they are not this client's.
        lastId_ = gLastIssued.load();
        cancelledUpTo_ = lastId_;
        startAnnounced_ = false;
        samplesMade_ = 0;
        kept_.clear();
    }
    created_ = true;
    // The engine's own middle values, which it always takes.
    (void)SetSpeed(kNormalSpeed);
    (void)SetPitch(kNormalPitch);
    speed_ = kNormalSpeed;
    pitch_ = kNormalPitch;
    return VoiceStatus::Ok;
}

VoiceStatus VoiceText::Register(std::string_view applicationName, VoiceTextSink* sink)
{
    owner_.AssertOn();
    if (!created_)
        return VoiceStatus::NoEngine;
    applicationName_ = applicationName;
    MutexLock lock(mutex_);
    sink_ = sink;
    return VoiceStatus::Ok;
}

VoiceStatus VoiceText::Init(std::string_view applicationName, VoiceTextSink* sink)
{
    owner_.AssertOn();
    const VoiceStatus created = Create();
    if (created != VoiceStatus::Ok)
        return created;
    return Register(applicationName, sink);
}

VoiceStatus VoiceText::Speak(std::string_view text)
{
    owner_.AssertOn();
    if (!created_)
        return VoiceStatus::NoEngine;
    if (text.empty())
        return VoiceStatus::Ok;
    const std::string copy(text); // the engine wants a terminated text
    {
        MutexLock lock(mutex_);
        ++outstanding_; // before the engine can finish it
    }
    unsigned id = 0;
    const espeak_ng_STATUS status = Engine().espeak_ng_Synthesize(
        copy.c_str(), copy.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, &id, nullptr);
    MutexLock lock(mutex_);
    if (status != ENS_OK) {
        DebugPrintf("speech: the text was refused: %s\n", statusText(status).c_str());
        if (--outstanding_ == 0)
            quiet_.notify_all();
        return VoiceStatus::Failed;
    }
    lastId_ = std::max(lastId_, id);
    unsigned issued = gLastIssued.load();
    while (issued < id && !gLastIssued.compare_exchange_weak(issued, id)) { }
    return VoiceStatus::Ok;
}

VoiceStatus VoiceText::StopSpeaking()
{
    owner_.AssertOn();
    if (!created_)
        return VoiceStatus::NoEngine;
    CancelQueued();
    VoiceTextSink* sink = nullptr;
    bool wasSpeaking = false;
    {
        MutexLock lock(mutex_);
        cancelledUpTo_ = lastId_;
        wasSpeaking = outstanding_ > 0;
        outstanding_ = 0;
        startAnnounced_ = false;
        sink = sink_;
    }
    quiet_.notify_all();
    if (wasSpeaking && sink != nullptr)
        sink->SpeakingDone();
    return VoiceStatus::Ok;
}

void VoiceText::CancelQueued()
{
    // The engine's cancel waits for its thread to acknowledge, which a thread that has not run a
    // message since the engine started never does: cancel only while something is queued. Not
    // under the lock either: the engine's thread may be in the callback, which takes it.
    if (IsSpeaking())
        Engine().espeak_ng_Cancel();
}

bool VoiceText::IsSpeaking() const
{
    MutexLock lock(mutex_);
    return outstanding_ > 0;
}

bool VoiceText::WaitUntilDone(std::chrono::milliseconds limit) const
{
    MutexLock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (outstanding_ != 0)
        if (lock.waitUntil(quiet_, deadline) == std::cv_status::timeout)
            return outstanding_ == 0;
    return true;
}

void VoiceText::Release()
{
    owner_.AssertOn();
    if (!created_)
        return;
    CancelQueued();
    // The engine stays started, idle, for the next client (see Create); its callback ignores
    // everything once this client is no longer the holder.
    created_ = false;
    sampleRate_ = 0;
    VoiceTextSink* sink = nullptr;
    bool wasSpeaking = false;
    {
        MutexLock lock(mutex_);
        wasSpeaking = outstanding_ > 0;
        outstanding_ = 0;
        startAnnounced_ = false;
        sink = sink_;
        sink_ = nullptr;
    }
    quiet_.notify_all();
    {
        MutexLock guard(gCallbackMutex);
        VoiceText* self = this;
        gHolder.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }
    if (wasSpeaking && sink != nullptr)
        sink->SpeakingDone();
}

void VoiceText::onSamples(const int16_t* samples, int count, unsigned id)
{
    VoiceTextSink* announce = nullptr;
    {
        MutexLock lock(mutex_);
        if (id <= cancelledUpTo_ || outstanding_ == 0)
            return; // a message that was stopped
        if (!startAnnounced_) {
            startAnnounced_ = true;
            announce = sink_;
        }
        if (samples != nullptr) {
            samplesMade_ += static_cast<size_t>(count);
            const size_t room = kMaxKeptSamples - std::min(kMaxKeptSamples, kept_.size());
            kept_.insert(kept_.end(), samples, samples + std::min(room, static_cast<size_t>(count)));
        }
    }
    if (announce != nullptr)
        announce->SpeakingStarted();
}

void VoiceText::onFinished(unsigned id)
{
    VoiceTextSink* sink = nullptr;
    bool announced = false;
    {
        MutexLock lock(mutex_);
        if (id <= cancelledUpTo_ || outstanding_ == 0)
            return;
        if (--outstanding_ > 0)
            return;
        announced = startAnnounced_;
        startAnnounced_ = false;
        sink = sink_;
    }
    quiet_.notify_all();
    if (sink == nullptr)
        return;
    // A message too short to have made anything still starts before it ends.
    if (!announced)
        sink->SpeakingStarted();
    sink->SpeakingDone();
}

std::vector<VoiceInfo> VoiceText::Voices() const
{
    owner_.AssertOn();
    std::vector<VoiceInfo> voices;
    if (!created_)
        return voices;
    const espeak_VOICE** list = Engine().espeak_ListVoices(nullptr);
    for (int i = 0; list != nullptr && list[i] != nullptr; ++i) {
        const espeak_VOICE* v = list[i];
        VoiceInfo info;
        info.name = v->name != nullptr ? v->name : "";
        // languages: a priority byte, then the language's name, repeated; ends with a 0 byte.
        if (v->languages != nullptr && v->languages[0] != 0)
            info.language = v->languages + 1;
        info.identifier = v->identifier != nullptr ? v->identifier : "";
        voices.push_back(std::move(info));
    }
    return voices;
}

VoiceStatus VoiceText::SetVoice(std::string_view nameOrIdentifier)
{
    owner_.AssertOn();
    if (!created_)
        return VoiceStatus::NoEngine;
    const std::string name(nameOrIdentifier);
    const espeak_ng_STATUS status = Engine().espeak_ng_SetVoiceByName(name.c_str());
    if (status != ENS_OK) {
        DebugPrintf("speech: no voice \"%s\": %s\n", name.c_str(), statusText(status).c_str());
        return VoiceStatus::Failed;
    }
    return VoiceStatus::Ok;
}

VoiceStatus VoiceText::SetSpeed(int wordsPerMinute)
{
    owner_.AssertOn();
    if (!created_)
        return VoiceStatus::NoEngine;
    const int speed = std::clamp(wordsPerMinute, kMinSpeed, kMaxSpeed);
    if (Engine().espeak_ng_SetParameter(espeakRATE, speed, 0) != ENS_OK)
        return VoiceStatus::Failed;
    speed_ = speed;
    return VoiceStatus::Ok;
}

VoiceStatus VoiceText::SetPitch(int pitch)
{
    owner_.AssertOn();
    if (!created_)
        return VoiceStatus::NoEngine;
    const int value = std::clamp(pitch, kMinPitch, kMaxPitch);
    if (Engine().espeak_ng_SetParameter(espeakPITCH, value, 0) != ENS_OK)
        return VoiceStatus::Failed;
    pitch_ = value;
    return VoiceStatus::Ok;
}

int VoiceText::Speed() const
{
    owner_.AssertOn();
    return created_ ? speed_ : 0;
}

int VoiceText::Pitch() const
{
    owner_.AssertOn();
    return created_ ? pitch_ : 0;
}

size_t VoiceText::SamplesMade() const
{
    MutexLock lock(mutex_);
    return samplesMade_;
}

std::vector<int16_t> VoiceText::TakeSamples()
{
    MutexLock lock(mutex_);
    std::vector<int16_t> samples;
    samples.swap(kept_);
    return samples;
}

} // namespace quarn
