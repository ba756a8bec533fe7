// PlaybackRuntime: the one-time start of the media framework (GStreamer) for the players:
// GStreamer itself, its plug-in helpers, the program's own pull source element, and ALSA's
// error printing silenced (a machine without a sound card would otherwise fill standard
// error). Also the process-wide sink choices: tests play into a fake audio sink and let
// frames through as fast as they come, never touching a sound card.
//
// Threads: Init may be called from any thread, any number of times (the work is done once).
// The sink choices are read when a player builds its graph; set them before opening players.
#pragma once

#include <string>

namespace quarn {

struct PlaybackRuntime {
    // Starts GStreamer once; false, with the reason in words, when it cannot start.
    static bool Init(std::string* error = nullptr);
    static bool Ready();

    // The element that plays sound ("fakesink" in tests); empty lets GStreamer choose.
    static void SetAudioSink(const std::string& factoryName);
    static std::string AudioSink();
    // Whether sinks keep to the clock (true); tests may let data through as it comes.
    static void SetClockSync(bool sync);
    static bool ClockSync();
    // How long opening a clip may take before it is given up, in milliseconds.
    static void SetOpenTimeout(int milliseconds);
    static int OpenTimeout();
    // Whether sound can be heard: a chosen sink (tests) counts as heard; otherwise ALSA's
    // default playback device must open. Asked afresh on each call (a device may come and go);
    // any thread.
    static bool AudioOutputAvailable();
    static constexpr const char* kNoAudioOutput = "No audio output is available: sounds cannot be heard.";
};

// Stops ALSA from printing its errors (a process-wide switch; done by Init too).
void SilenceAlsaErrors();

} // namespace quarn
