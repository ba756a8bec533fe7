// Helpers of the players' tests: sounds and movies made at test time with GStreamer's own
// test sources (a sine tone to WAV and Ogg Vorbis, a moving test pattern to Ogg Theora and to
// a motion-JPEG AVI, 3 seconds each), sinks that never touch a sound card, and waiting for
// the players' messages on the test's thread.
#pragma once

#include "media/playback/notify_window.h"
#include "media/playback/playback_runtime.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace quarn::playback_testing {

// Runs a pipeline description to its end; empty on success, else GStreamer's words.
inline std::string runPipeline(const std::string& description)
{
    std::string why;
    if (!PlaybackRuntime::Init(&why))
        return why;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        why = error->message;
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        return why.empty() ? "parse failed" : why;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message == nullptr) {
        why = "timed out";
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        why = e && e->message ? e->message : "error";
        if (e)
            g_error_free(e);
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return why;
}

struct TestMedia {
    std::string wav; // 3 s sine, 44.1 kHz mono
    std::string ogg; // the same tone, Ogg Vorbis
    std::string theora; // 3 s moving pattern, 160 x 120, 25 frames a second, Ogg Theora
    std::string avi; // the same pattern, motion JPEG in AVI
};

inline constexpr std::int64_t kClipLength = 30'000'000; // 3 s in 100-ns units

// Made once per test program in its private home.
inline const TestMedia& testMedia()
{
    static const TestMedia media = [] {
        const std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "media";
        std::filesystem::create_directories(dir);
        TestMedia m;
        m.wav = (dir / "tone.wav").string();
        m.ogg = (dir / "tone.ogg").string();
        m.theora = (dir / "pattern.ogv").string();
        m.avi = (dir / "pattern.avi").string();
        const std::string tone = "audiotestsrc wave=sine freq=440 samplesperbuffer=441 num-buffers=300 "
                                 "! audio/x-raw,rate=44100,channels=1 ! audioconvert ! ";
        const std::string pattern = "videotestsrc pattern=ball num-buffers=75 "
                                    "! video/x-raw,width=160,height=120,framerate=25/1 ! ";
        EXPECT_EQ(runPipeline(tone + "wavenc ! filesink location=" + m.wav), "");
        // The Ogg muxer numbers its streams at random, and a random number in a file's first bytes
        // can read as a picture's header to the catalogue's sniffer: a fixed seed makes the files
        // the same on every run.
        g_random_set_seed(0x5155524E);
        EXPECT_EQ(runPipeline(tone + "vorbisenc ! oggmux ! filesink location=" + m.ogg), "");
        g_random_set_seed(0x5155524E);
        EXPECT_EQ(runPipeline(pattern + "theoraenc ! oggmux ! filesink location=" + m.theora), "");
        EXPECT_EQ(runPipeline(pattern + "jpegenc ! avimux ! filesink location=" + m.avi), "");
        return m;
    }();
    return media;
}

// Sound goes to a fake sink; without sync, data flows as fast as it decodes.
inline void useFakeSinks(bool sync = false)
{
    PlaybackRuntime::SetAudioSink("fakesink");
    PlaybackRuntime::SetClockSync(sync);
}

// Pumps the players' messages until done() holds or the time runs out.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpPlayerMessages(20);
    }
    return true;
}

} // namespace quarn::playback_testing
