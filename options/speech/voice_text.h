// VoiceText: a thin client of the espeak-ng speech engine, and VoiceTextSink, the notify sink
// through which the engine tells its client that speaking started and ended.
//
// espeak-ng is one engine per process, so at most one VoiceText holds it at a time: Create fails
// while another holds it. The engine starts with the first client and stays, idle, after the
// last lets it go (stopping it would wait on its thread, which never answers when it has not
// spoken since it started); its output is the first client's, and a client asking for the other
// output fails. Synthesis is asynchronous: Speak queues the text on the engine's own
// thread and returns at once. Two outputs:
//   Speaker  the engine plays the speech on the default audio device. Create first makes sure
//            an audio device can be opened and fails when none can (the engine itself would
//            only find out while speaking, and then never finish).
//   Buffer   the engine hands the samples back (its retrieval mode) and they are kept here,
//            up to kMaxKeptSamples; no audio device is used. For tests and for hosts without
//            sound.
// Text is UTF-8 throughout and taken as plain text: no markup, no phoneme codes.
//
// Notices: the sink's SpeakingStarted and SpeakingDone are called on the engine's thread, except
// that StopSpeaking and Release call SpeakingDone on the owner's thread when they cut speech
// short. A sink must therefore be callable from any thread; VoiceTextSink is.
//
// Ownership: the sink is not owned; it must outlive the VoiceText (or the next Register).
// Threads: a VoiceText belongs to the thread that makes it (the user-interface thread, through
// Talker), which is the one to create, register, speak, stop, release, list and choose the
// voices, set and read the speed and pitch, ask created, applicationName and SampleRate, and
// destroy it (checked: OwnerThread: each of these asserts so at its entry). Any thread:
// IsSpeaking, WaitUntilDone, SamplesMade and TakeSamples (the speaking state and the kept
// samples, under the client's lock), output and AudioDeviceAvailable; the engine's thread
// reaches the client only through its callback, under that lock.
#pragma once

#include "core/threads/thread_annotations.h"
#include "platform/owner_thread.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

enum class SpeechOutput {
    Speaker,
    Buffer,
};

// What the client's calls answer.
enum class VoiceStatus {
    Ok,
    Failed, // the engine refused or could not start (already held, no audio device, no data)
    NoEngine, // the call needs the engine and this client has none
};

// One voice the engine offers.
struct VoiceInfo {
    std::string name; // "English (Great Britain)"
    std::string language; // the first language it speaks, "en-gb"
    std::string identifier; // the voice file, "gmw/en"

    bool operator==(const VoiceInfo&) const = default;
};

// The sink: a speaking flag and an announced flag. SpeakingStarted sets both and tells the
// notice function; SpeakingDone clears the speaking flag and, when speaking was announced, clears
// that too and tells the notice function.
class VoiceTextSink {
public:
    // Called after the flags changed, on the thread the notice came on.
    using Notice = std::function<void()>;

    VoiceTextSink() = default;
    virtual ~VoiceTextSink() = default;
    VoiceTextSink(const VoiceTextSink&) = delete;
    VoiceTextSink& operator=(const VoiceTextSink&) = delete;

    // Set before the sink is registered; not changed while the engine may call.
    void setNotice(Notice notice) { notice_ = std::move(notice); }

    virtual void SpeakingStarted();
    virtual void SpeakingDone();

    bool speaking() const;
    bool announced() const;

private:
    mutable Mutex mutex_;
    bool speaking_ GUARDED_BY(mutex_) = false;
    bool announced_ GUARDED_BY(mutex_) = false;
    Notice notice_;
};

class VoiceText {
public:
    static constexpr const char* kDefaultVoice = "en";
    // espeak-ng's speed range in words per minute and its pitch range.
    static constexpr int kMinSpeed = 80;
    static constexpr int kMaxSpeed = 450;
    static constexpr int kNormalSpeed = 175;
    static constexpr int kMinPitch = 0;
    static constexpr int kMaxPitch = 100;
    static constexpr int kNormalPitch = 50;
    // Buffer output keeps at most this many samples (about 12 minutes at 22050 Hz); later ones are
    // counted, not kept.
    static constexpr size_t kMaxKeptSamples = size_t { 16 } << 20;

    explicit VoiceText(SpeechOutput output = SpeechOutput::Speaker);
    // Releases the engine.
    ~VoiceText();
    VoiceText(const VoiceText&) = delete;
    VoiceText& operator=(const VoiceText&) = delete;

    // Starts the engine for this client's output with the default voice. Failed when this client
    // or another already holds the engine, when the speaker output has no audio device, or when
    // the engine cannot start (its data missing); the reason goes to the trace.
    [[nodiscard]] VoiceStatus Create();
    // Names the application and gives the sink (none: notices are dropped). NoEngine before
    // Create.
    [[nodiscard]] VoiceStatus Register(std::string_view applicationName, VoiceTextSink* sink);
    // Create, then Register; the first failure.
    [[nodiscard]] VoiceStatus Init(std::string_view applicationName, VoiceTextSink* sink);

    // Queues UTF-8 text. An empty text is accepted and says nothing. Failed when the engine
    // refuses the text (its queue full).
    [[nodiscard]] VoiceStatus Speak(std::string_view text);
    // Cancels what is being said and what is queued.
    VoiceStatus StopSpeaking();
    // True from Speak until the engine has finished (or StopSpeaking). Any thread.
    bool IsSpeaking() const;
    // Blocks the caller until the engine has finished what was queued (woken by the engine's
    // callback, or, for a caller other than the owner, by the owner's StopSpeaking and Release),
    // or until `limit` has passed; true when it finished. Any thread.
    [[nodiscard]] bool WaitUntilDone(std::chrono::milliseconds limit) const;
    // Stops speaking and lets the engine go; another client may then create it; no notice reaches
    // this client afterwards. Harmless when not created.
    void Release();

    bool created() const
    {
        owner_.AssertOn();
        return created_;
    }
    // Fixed when made: any thread.
    SpeechOutput output() const { return output_; }
    const std::string& applicationName() const
    {
        owner_.AssertOn();
        return applicationName_;
    }

    // The voices the engine offers (empty without the engine), and the choice of one by its name
    // or identifier.
    std::vector<VoiceInfo> Voices() const;
    [[nodiscard]] VoiceStatus SetVoice(std::string_view nameOrIdentifier);
    // Speed in words per minute, held to kMinSpeed..kMaxSpeed; pitch held to kMinPitch..kMaxPitch.
    [[nodiscard]] VoiceStatus SetSpeed(int wordsPerMinute);
    [[nodiscard]] VoiceStatus SetPitch(int pitch);
    // The values last set (the engine's defaults after Create); 0 without the engine.
    int Speed() const;
    int Pitch() const;

    // Buffer output: samples made since Create (all of them, kept or not), the kept samples
    // (taken away), both from any thread, and their rate (0 without the engine).
    size_t SamplesMade() const;
    std::vector<int16_t> TakeSamples();
    int SampleRate() const
    {
        owner_.AssertOn();
        return sampleRate_;
    }

    // Whether the default audio device can be opened for playing. Touches no client.
    static bool AudioDeviceAvailable();

private:
    friend struct VoiceTextCallback;
    void CancelQueued() REQUIRES(owner_);
    // From the engine's callback, on its thread: samples (or only events) of message `id`, and
    // the end of message `id`.
    void onSamples(const int16_t* samples, int count, unsigned id);
    void onFinished(unsigned id);

    const SpeechOutput output_;
    // The thread the client belongs to; the fields it guards are touched by no other.
    OwnerThread owner_;
    bool created_ GUARDED_BY(owner_) = false;
    std::string applicationName_ GUARDED_BY(owner_);
    int sampleRate_ GUARDED_BY(owner_) = 0;
    // The engine applies settings in turn with the text, so its own answer may lag: the values
    // last set are kept here.
    int speed_ GUARDED_BY(owner_) = 0;
    int pitch_ GUARDED_BY(owner_) = 0;

    mutable Mutex mutex_; // guards everything below, shared with the engine's thread
    mutable std::condition_variable quiet_; // nothing left to say
    VoiceTextSink* sink_ GUARDED_BY(mutex_) = nullptr;
    int outstanding_ GUARDED_BY(mutex_) = 0; // messages queued and not finished
    unsigned lastId_ GUARDED_BY(mutex_) = 0; // the engine's id of the last message queued
    unsigned cancelledUpTo_ GUARDED_BY(mutex_) = 0; // finishes of messages up to this id are stale
    bool startAnnounced_ GUARDED_BY(mutex_) = false;
    size_t samplesMade_ GUARDED_BY(mutex_) = 0;
    std::vector<int16_t> kept_ GUARDED_BY(mutex_);
};

} // namespace quarn
