// Talker: the speech front end. It reads details of a catalogued file aloud when the file is
// shown (occasion 0) and when the file view shows its thumb-tip (occasion 1), from the spoken
// template chosen for the occasion and the file's kind (TalkSettings), over the one process-wide
// voice text engine (VoiceText, espeak-ng).
//
// The engine starts on first use (Init). When it cannot start - no audio device for the speaker
// output, or espeak-ng refusing - speech is unavailable until the next start after Shutdown:
// IsAvailable is false, every other operation is a silent no-op, and the user interface disables
// the speech commands.
//
// The host sets, before speech starts:
//   SetOutput      the speaker (the default), or a buffer that keeps the samples (no audio
//                  device; tests and hosts without sound);
//   SetNotice      called whenever speaking starts or ends, on the engine's thread (the user
//                  interface posts itself a message to update its media panel);
//   SetWaiter      how WaitUntilDone waits on the user-interface thread without stopping it: the
//                  waiter runs the event loop until `done` answers true, checking it on each
//                  notice. Without a waiter WaitUntilDone blocks on the engine's callback.
//   SetDurationProbe  the length in seconds of an audio or movie file for "<Length/>" (negative
//                  when unknown); without one no length is said.
//
// Threads: every operation on the user-interface thread (checked: OwnerThread: the thread that
// first reaches the front end's state owns it, and every operation that reaches the state or the
// templates asserts so); the notice on the engine's thread, and SetNotice from any thread.
#pragma once

#include "options/speech/voice_text.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quarn {

class FileItem;
struct TalkSettings;

class Talker {
public:
    // The name the program registers with the engine.
    static constexpr std::string_view kApplicationName = "QuArn";
    // WaitUntilDone gives up after this long (an audio device that stopped answering).
    static constexpr std::chrono::seconds kLongestWait { 120 };

    using Notice = std::function<void()>;
    using Waiter = std::function<void(const std::function<bool()>& done)>;
    using DurationProbe = std::function<double(const FileItem& file)>;

    // Starts speech once: does nothing when already started (whether the engine came up or
    // not).
    static void Init();
    // Init, then whether an engine exists.
    static bool IsAvailable();
    // Init, then why nothing can be spoken, in words for the user; empty while an engine
    // exists.
    static std::string UnavailableReason();
    static constexpr const char* kNoAudioOutput = "Speech is not possible: no audio output is available.";
    static constexpr const char* kEngineRefused
        = "Speech is not possible: the speech engine could not be started.";
    // Init; queues the text with every '-' and '_' said as a blank, and returns at once. An
    // empty text, or no engine, does nothing.
    static void Speak(std::string_view text);
    static void Stop();
    static bool IsSpeaking();
    // While speaking: tells the notice, waits until the engine has finished (see SetWaiter), and
    // tells the notice again.
    static void WaitUntilDone();
    // Lets the engine go; the next use starts it again.
    static void Shutdown();

    // Builds the phrase for the file from its template (TalkSettings::Select) and speaks it.
    // Silent when the template is not enabled, has no text, or there is no engine.
    static void ComposeFilePhrase(const FileItem& file, int occasion);
    // The phrase of a template for a file, cut to its word limit when that applies (not spoken,
    // '-' and '_' kept).
    static std::string FilePhrase(const FileItem& file, const TalkSettings& record);
    // The duration of an audio or movie file in seconds through the probe; -1 for other files or
    // when none is known.
    static double MediaSeconds(const FileItem& file);

    static void SetOutput(SpeechOutput output);
    static SpeechOutput Output();
    static void SetNotice(Notice notice);
    static void SetWaiter(Waiter waiter);
    static void SetDurationProbe(DurationProbe probe);

    // The engine while one exists (for the samples of the buffer output); null otherwise.
    static VoiceText* Engine();
    // The text last queued (after '-' and '_' became blanks); empty before any.
    static std::string LastSpoken();
};

} // namespace quarn
