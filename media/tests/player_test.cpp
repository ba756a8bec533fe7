// The players on real GStreamer graphs, with sound going to a fake sink: a clip played to its
// end fires the complete event once; a seek to the middle lands within 100 ms of it; a movie
// stored inside a volume (plain and password-protected) gives the same frames as the movie on
// disk; the sound queue plays its files in order, loops on repeat, steps back and forth, and
// owns its players to the end; pause, stop and close in any order leave nothing behind; and
// bad input (a missing file, other content under a movie's name, a cut-off movie, a MIDI
// sound without a MIDI decoder, a volume damaged under a playing sound) gets words for the
// user while the other players go on.
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/media_type.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/store/volume_store_password.h"
#include "media/playback/async_source_filter.h"
#include "media/playback/media_graph.h"
#include "media/playback/media_play_object.h"
#include "media/playback/media_type_holder.h"
#include "media/playback/playback_messages.h"
#include "media/playback/video_registry.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_readers.h"
#include "playback_test_support.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using catalogue_testing::freshFolder;
using catalogue_testing::freshVolumePath;
using playback_testing::kClipLength;
using playback_testing::pumpUntil;
using playback_testing::testMedia;
using playback_testing::TestMedia;

constexpr std::int64_t kTolerance = 1'000'000; // 100 ms

std::vector<std::pair<std::string, std::string>> gNotices;
void recordNotice(const std::string& name, const std::string& text)
{
    gNotices.emplace_back(name, text);
}

class Players : public testing::Test {
protected:
    void SetUp() override
    {
        playback_testing::useFakeSinks(false);
        ASSERT_FALSE(testMedia().theora.empty());
        gNotices.clear();
        MediaPlayObject::SetFailureNotice(&recordNotice);
    }
    void TearDown() override
    {
        MediaPlayObject::DestroyAllOfKind(0);
        MediaPlayObject::DestroyAllOfKind(1);
        MediaPlayObject::SetPanelRefresh(nullptr);
        MediaPlayObject::SetFailureNotice(nullptr);
        EXPECT_EQ(VideoRegistry::GetCount(), 0);
    }
};

// Counts the graph's events as its window would get them.
int completesUntilTheEnd(MediaGraph& graph, QueueMessageTarget& target)
{
    int completes = 0;
    Message m;
    while (completes == 0 && target.take(m, 30000)) {
        EXPECT_EQ(m.id, kGraphNotify);
        EXPECT_EQ(m.lParam, 7);
        long code = 0;
        while (graph.GetEvent(&code, nullptr, nullptr)) {
            EXPECT_EQ(code, kEcComplete) << graph.failure();
            completes += code == kEcComplete;
        }
    }
    return completes;
}

TEST_F(Players, PlayingToTheEndFiresTheCompleteEventOnce)
{
    struct Clip {
        std::string path;
        MediaGraph::Kind kind;
    };
    const TestMedia& media = testMedia();
    for (const Clip& clip : { Clip { media.wav, MediaGraph::Kind::Sound },
             Clip { media.ogg, MediaGraph::Kind::Sound }, Clip { media.theora, MediaGraph::Kind::Movie } }) {
        SCOPED_TRACE(clip.path);
        MediaGraph graph(clip.kind);
        ASSERT_TRUE(graph.OpenFile(clip.path)) << graph.failure();
        EXPECT_NEAR(static_cast<double>(graph.GetDuration()), static_cast<double>(kClipLength), kTolerance);
        QueueMessageTarget target;
        graph.SetNotifyWindow(&target, kGraphNotify, 7);
        ASSERT_TRUE(graph.Run());
        EXPECT_EQ(completesUntilTheEnd(graph, target), 1);
        // Nothing follows the end.
        Message more;
        EXPECT_FALSE(target.take(more, 300));
        EXPECT_FALSE(graph.GetEvent(nullptr, nullptr, nullptr));
        graph.SetNotifyWindow(nullptr, 0, 0);
    }
}

TEST_F(Players, APlayingSoundGivesItsOutputLevelAndAClosedOneNoLonger)
{
    // Played at its own pace, so that its level is read while it plays.
    playback_testing::useFakeSinks(true);
    MediaGraph graph(MediaGraph::Kind::Sound);
    ASSERT_TRUE(graph.OpenFile(testMedia().wav)) << graph.failure();
    EXPECT_TRUE(MediaGraph::OutputLevelAvailable());
    ASSERT_TRUE(graph.Run());
    // The test tone's peaks are at 0.8 of full scale.
    int level = 0;
    EXPECT_TRUE(pumpUntil([&] { return (level = MediaGraph::OutputLevelPercent()) >= 70; }, 10000)) << level;
    EXPECT_LE(level, 85);
    graph.Close();
    EXPECT_EQ(MediaGraph::OutputLevelPercent(), 0);
}

// What the media panel's refreshes saw: each sound that started playing, in order.
std::vector<std::string> gStarted;
int gPlayingRefreshes = 0;
void notePlaying()
{
    MediaPlayObject* head = MediaPlayObject::GetFromTable(0, 0);
    if (head == nullptr || head->GetState() != MediaPlayObject::kPlaying)
        return;
    ++gPlayingRefreshes;
    const std::string name = fs::path(head->GetFileName()).filename().string();
    if (gStarted.empty() || gStarted.back() != name)
        gStarted.push_back(name);
}

std::vector<std::string> copiesOf(
    const std::string& folder, const std::vector<std::pair<std::string, std::string>>& names)
{
    std::vector<std::string> paths;
    for (const auto& [from, name] : names) {
        paths.push_back(folder + "/" + name);
        fs::copy_file(from, paths.back(), fs::copy_options::overwrite_existing);
    }
    return paths;
}

TEST_F(Players, TheSoundQueuePlaysInOrderAndOwnsItsPlayersToTheEnd)
{
    const TestMedia& media = testMedia();
    const std::vector<std::string> paths = copiesOf(
        freshFolder("queue"), { { media.wav, "a.wav" }, { media.ogg, "b.wav" }, { media.wav, "c.wav" } });
    gStarted.clear();
    MediaPlayObject::SetPanelRefresh(&notePlaying);

    // A sound that does not open joins no queue.
    auto* missing = new AudioPlayObject((paths[0] + ".gone").c_str(), 0, true);
    EXPECT_EQ(missing->GetState(), MediaPlayObject::kNothingOpened);
    EXPECT_FALSE(missing->failure().empty());
    EXPECT_EQ(MediaPlayObject::GetAllTablesCount(), 0);
    delete missing;

    for (const std::string& p : paths)
        new AudioPlayObject(p.c_str(), 0, true);
    ASSERT_EQ(MediaPlayObject::GetQueueCount(0), 3);
    EXPECT_EQ(MediaPlayObject::GetStateOfKind(0), MediaPlayObject::kPlaying);
    ASSERT_TRUE(pumpUntil([] { return MediaPlayObject::GetAllTablesCount() == 0; }));
    EXPECT_EQ(gStarted, (std::vector<std::string> { "a.wav", "b.wav", "c.wav" }));
}

TEST_F(Players, ASoundOnRepeatLoops)
{
    gPlayingRefreshes = 0;
    MediaPlayObject::SetPanelRefresh(&notePlaying);
    auto* player = new AudioPlayObject(testMedia().wav.c_str(), 0, false);
    player->SetEndAction(MediaPlayObject::kEndRepeat);
    player->Play();
    ASSERT_TRUE(pumpUntil([] { return gPlayingRefreshes >= 3; })); // started, then two rounds
    EXPECT_EQ(MediaPlayObject::GetQueueCount(0), 1);
    player->SetRepeat(false);
    ASSERT_TRUE(pumpUntil([] { return MediaPlayObject::GetAllTablesCount() == 0; }));
}

TEST_F(Players, SteppingThroughTheQueueAndClosedPlayersLeaveEveryTable)
{
    const TestMedia& media = testMedia();
    const std::vector<std::string> paths = copiesOf(
        freshFolder("steps"), { { media.wav, "a.wav" }, { media.wav, "b.wav" }, { media.wav, "c.wav" } });
    std::vector<AudioPlayObject*> players;
    for (const std::string& p : paths)
        players.push_back(new AudioPlayObject(p.c_str(), 0, false));
    auto name = [](MediaPlayObject* p) { return p ? fs::path(p->GetFileName()).filename().string() : "-"; };

    // Back with an empty played list and several queued: the last queued plays first.
    MediaPlayObject::MoveInTable(0, -1);
    EXPECT_EQ(name(MediaPlayObject::GetFromTable(0, 0)), "c.wav");
    EXPECT_EQ(MediaPlayObject::GetStateOfKind(0), MediaPlayObject::kPlaying);
    // Forward to the end: each leaves for the played list; past the last the queue refills in order.
    MediaPlayObject::MoveInTable(0, +1);
    MediaPlayObject::MoveInTable(0, +1);
    EXPECT_EQ(name(MediaPlayObject::GetFromTable(0, 0)), "b.wav");
    EXPECT_EQ(MediaPlayObject::GetPlayedCount(0), 2);
    MediaPlayObject::MoveInTable(0, +1);
    EXPECT_EQ(MediaPlayObject::GetPlayedCount(0), 0);
    EXPECT_EQ(name(MediaPlayObject::GetFromTable(0, 0)), "c.wav");
    EXPECT_EQ(name(MediaPlayObject::GetFromTable(0, 2)), "b.wav");

    // A player closed and then destroyed leaves the played list too.
    MediaPlayObject::MoveInTable(0, +1);
    ASSERT_EQ(MediaPlayObject::GetFromPlayed(0, 0), players[2]);
    players[2]->Close();
    delete players[2];
    EXPECT_EQ(MediaPlayObject::GetPlayedCount(0), 0);
    EXPECT_EQ(MediaPlayObject::GetQueueCount(0), 2);
    MediaPlayObject::MoveInTable(0, -1); // nothing of the destroyed player is reached
    EXPECT_EQ(MediaPlayObject::GetAllTablesCount(), 2);
}

// A catalogued copy of a file in a new volume, plain or protected by a password.
struct StoredClip {
    std::unique_ptr<Volume> volume;
    std::unique_ptr<FileItem> item;
    std::unique_ptr<FileItemStream> stream;
};

StoredClip storeInVolume(const std::string& path, bool withPassword, const std::string& name)
{
    StoredClip clip;
    clip.volume = std::make_unique<Volume>(freshVolumePath(name + ".vol"));
    EXPECT_TRUE(clip.volume->loaded());
    if (withPassword) {
        EXPECT_TRUE(clip.volume->password().SetPassword("secret", 0, nullptr));
    }
    clip.item = std::make_unique<FileItem>();
    EXPECT_EQ(clip.volume->addFileByPath(*clip.item, path.c_str()), 1) << clip.volume->lastAddError();
    EXPECT_FALSE(clip.item->isLinked());
    clip.stream = std::make_unique<FileItemStream>(clip.item.get());
    return clip;
}

// Collects every frame played (not the paused one) as its time and a digest of its pixels.
class FrameLog : public FrameSink {
public:
    void OnFrame(const std::shared_ptr<const VideoFrame>& frame) override
    {
        if (frame->preroll)
            return;
        std::lock_guard guard(lock_);
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint8_t b : frame->pixels)
            h = (h ^ b) * 1099511628211ull;
        frames_.emplace_back(frame->time, h);
        width_ = frame->width;
    }
    std::vector<std::pair<std::int64_t, std::uint64_t>> frames() const
    {
        std::lock_guard guard(lock_);
        return frames_;
    }
    int width() const
    {
        std::lock_guard guard(lock_);
        return width_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::pair<std::int64_t, std::uint64_t>> frames_;
    int width_ = 0;
};

std::vector<std::pair<std::int64_t, std::uint64_t>> playAllFrames(VideoPlayObject& video)
{
    FrameLog log;
    QueueMessageTarget target;
    video.graph().SetFrameSink(&log);
    video.graph().SetNotifyWindow(&target, kGraphNotify, 7);
    video.Play();
    EXPECT_EQ(completesUntilTheEnd(video.graph(), target), 1);
    video.graph().SetFrameSink(nullptr);
    video.graph().SetNotifyWindow(nullptr, 0, 0);
    EXPECT_EQ(log.width(), 160);
    return log.frames();
}

class StoredMovie : public Players, public testing::WithParamInterface<bool> { };

TEST_P(StoredMovie, GivesTheSameFramesAsTheMovieOnDisk)
{
    const std::string path = testMedia().theora;
    VideoPlayObject disk;
    ASSERT_TRUE(disk.OpenFile(path.c_str())) << disk.failure();
    const auto expected = playAllFrames(disk);
    ASSERT_EQ(expected.size(), 75u);

    StoredClip clip = storeInVolume(path, GetParam(), GetParam() ? "movie-protected" : "movie-plain");
    VideoPlayObject stored;
    ASSERT_TRUE(stored.OpenStream(clip.stream.get())) << stored.failure();
    EXPECT_EQ(stored.GetDurationTime(), disk.GetDurationTime());
    int w = 0, h = 0;
    ASSERT_TRUE(stored.GetVideoSize(&w, &h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(playAllFrames(stored), expected);

    // After a seek both show the same picture.
    disk.Stop();
    stored.Stop();
    disk.SetPosition(kClipLength / 3);
    stored.SetPosition(kClipLength / 3);
    std::unique_ptr<DibImage> a = disk.GetCurrentImage();
    std::unique_ptr<DibImage> b = stored.GetCurrentImage();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width(), b->width());
    EXPECT_TRUE(std::equal(a->pixels(), a->pixels() + a->stride() * a->height(), b->pixels()));
    stored.Close();
    EXPECT_EQ(stored.GetState(), MediaPlayObject::kStopped);
}

INSTANTIATE_TEST_SUITE_P(PlainAndProtected, StoredMovie, testing::Bool());

TEST_F(Players, AClipsLengthIsProbedFromDiskAndFromInsideTheVolumeWithoutPlayingIt)
{
    const TestMedia& media = testMedia();
    // On disk (a handle by path) and stored inside a volume, plain and enciphered: a sound and
    // a movie of 3 seconds each.
    for (const std::string& path : { media.wav, media.avi }) {
        SCOPED_TRACE(path);
        StoredClip plain = storeInVolume(path, false, "probe-plain");
        StoredClip secret = storeInVolume(path, true, "probe-secret");
        const double onDisk = MediaPlayObject::ProbeSeconds(FileItem(plain.volume.get(), path.c_str()));
        EXPECT_NEAR(onDisk, 3.0, 0.1);
        EXPECT_NEAR(MediaPlayObject::ProbeSeconds(*plain.item), onDisk, 0.001);
        EXPECT_NEAR(MediaPlayObject::ProbeSeconds(*secret.item), onDisk, 0.001);
    }
    // No player was made, queued or left playing.
    EXPECT_EQ(MediaPlayObject::GetAllTablesCount(), 0);
    EXPECT_EQ(VideoRegistry::GetCount(), 0);

    // What is no clip answers -1: a picture, a sound that is only text, a missing file.
    const std::string folder = freshFolder("probe-bad");
    const std::string fake = folder + "/fake.wav";
    std::ofstream(fake) << "this is only text, not a sound";
    StoredClip picture = storeInVolume(media.wav, false, "probe-bad");
    for (const std::string& path : { fake, folder + "/missing.mp3", folder + "/picture.jpg" }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(MediaPlayObject::ProbeSeconds(FileItem(picture.volume.get(), path.c_str())), -1);
    }
    EXPECT_EQ(MediaPlayObject::ProbeSeconds(FileItem()), -1);
}

TEST_F(Players, AMoviesFirstFrameIsItsPictureFromDiskAndFromInsideTheVolumeWithoutAPlayer)
{
    const TestMedia& media = testMedia();
    // The frame a player shows when it opens the movie is the picture every reader gives.
    std::unique_ptr<DibImage> expected;
    {
        VideoPlayObject shown;
        ASSERT_TRUE(shown.OpenFile(media.avi.c_str())) << shown.failure();
        expected = shown.GetCurrentImage();
        ASSERT_NE(expected, nullptr);
    }
    const auto samePixels = [&](const DibImage& picture) {
        return picture.width() == expected->width() && picture.height() == expected->height()
            && std::equal(expected->pixels(), expected->pixels() + expected->stride() * expected->height(),
                picture.pixels());
    };
    {
        StoredClip plain = storeInVolume(media.avi, false, "frame-plain");
        StoredClip secret = storeInVolume(media.avi, true, "frame-secret");
        ASSERT_EQ(plain.item->fileType(), MediaType::kAvi);
        FileItem onDisk(plain.volume.get(), media.avi.c_str());
        for (FileItem* item : { &onDisk, plain.item.get(), secret.item.get() }) {
            FileItemStream stream(item);
            PictureFailure why;
            const std::unique_ptr<DibImage> picture
                = readPictureOfType(&stream, MediaType::kAvi, 24, nullptr, &why);
            ASSERT_NE(picture, nullptr) << describePictureFailure(why);
            EXPECT_FALSE(why.failed());
            EXPECT_EQ(picture->width(), 160);
            EXPECT_EQ(picture->height(), 120);
            EXPECT_TRUE(samePixels(*picture));
        }
    }
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
    EXPECT_EQ(MediaPlayObject::GetAllTablesCount(), 0);

    // Other bytes under a movie's name are unreadable.
    const std::string folder = freshFolder("frame-bad");
    const std::string fake = folder + "/fake.avi";
    std::ofstream(fake) << "this is only text, not a movie";
    StoredClip holder = storeInVolume(media.wav, false, "frame-bad");
    FileItem fakeItem(holder.volume.get(), fake.c_str());
    FileItemStream fakeStream(&fakeItem);
    PictureFailure why;
    EXPECT_EQ(readPictureOfType(&fakeStream, MediaType::kAvi, 24, nullptr, &why), nullptr);
    EXPECT_EQ(why.error, PictureError::kUnreadable);
}

TEST_F(Players, ASeekToTheMiddleLandsWithin100Milliseconds)
{
    const TestMedia& media = testMedia();
    const std::int64_t middle = kClipLength / 2;
    {
        VideoPlayObject video;
        ASSERT_TRUE(video.OpenFile(media.theora.c_str()));
        video.SetPosition(middle);
        EXPECT_NEAR(static_cast<double>(video.GetPosition()), static_cast<double>(middle), kTolerance);
        const auto frame = video.graph().CurrentFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_NEAR(static_cast<double>(frame->time), static_cast<double>(middle), kTolerance);
        EXPECT_NEAR(video.GetProgress(), 0.5, 0.034);
    }
    for (const bool withPassword : { false, true }) {
        SCOPED_TRACE(withPassword);
        StoredClip movie
            = storeInVolume(media.theora, withPassword, withPassword ? "seek-movie-p" : "seek-movie");
        VideoPlayObject video;
        ASSERT_TRUE(video.OpenStream(movie.stream.get()));
        video.SetPosition(middle);
        EXPECT_NEAR(static_cast<double>(video.GetPosition()), static_cast<double>(middle), kTolerance);

        StoredClip tone = storeInVolume(media.ogg, withPassword, withPassword ? "seek-tone-p" : "seek-tone");
        AudioPlayObject sound;
        ASSERT_TRUE(sound.OpenStream(tone.stream.get(), 0)) << sound.failure();
        sound.SetPosition(middle);
        EXPECT_NEAR(static_cast<double>(sound.GetPosition()), static_cast<double>(middle), kTolerance);
    }
    AudioPlayObject wav;
    ASSERT_TRUE(wav.OpenFile(media.wav.c_str(), 0));
    wav.SetPosition(middle);
    EXPECT_NEAR(static_cast<double>(wav.GetPosition()), static_cast<double>(middle), kTolerance);
}

TEST_F(Players, PauseStopAndCloseInAnyOrderLeaveNothingBehind)
{
    const TestMedia& media = testMedia();
    StoredClip movie = storeInVolume(media.theora, true, "lifecycle-movie");
    StoredClip tone = storeInVolume(media.ogg, false, "lifecycle-tone");
    enum Step { kPlay, kPause, kStop, kClose, kSeek };
    std::vector<Step> steps { kPlay, kPause, kStop, kClose, kSeek };
    std::sort(steps.begin(), steps.end());
    int runs = 0;
    do {
        auto* video = new VideoPlayObject;
        ASSERT_TRUE(video->OpenStream(movie.stream.get()));
        auto* sound = new AudioPlayObject(tone.stream.get(), 1, false);
        ASSERT_EQ(sound->GetState(), MediaPlayObject::kStopped);
        for (Step step : steps)
            for (MediaPlayObject* player :
                { static_cast<MediaPlayObject*>(video), static_cast<MediaPlayObject*>(sound) }) {
                switch (step) {
                case kPlay:
                    player->Play();
                    break;
                case kPause:
                    player->Pause();
                    break;
                case kStop:
                    player->Stop();
                    break;
                case kClose:
                    player->Close();
                    break;
                case kSeek:
                    player->SetPosition(kClipLength / 4);
                    break;
                }
            }
        PumpPlayerMessages(0);
        delete video;
        delete sound;
        ++runs;
    } while (std::next_permutation(steps.begin(), steps.end()) && runs < 40);
    EXPECT_EQ(MediaPlayObject::GetAllTablesCount(), 0);
}

// A small MIDI file: one note on and off.
std::string writeMidi(const std::string& folder)
{
    const unsigned char bytes[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0,
        0, 0, 12, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00 };
    const std::string path = folder + "/note.mid";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return path;
}

TEST_F(Players, BadInputIsToldInWordsAndTheOtherPlayersGoOn)
{
    const TestMedia& media = testMedia();
    const std::string folder = freshFolder("bad");
    // A sound that plays on beside every failure.
    auto* beside = new AudioPlayObject(media.wav.c_str(), 0, false);

    const std::string text = folder + "/notes.avi";
    std::ofstream(text) << "These are not the frames you are looking for.\n";
    const std::string cut = folder + "/cut.ogv";
    {
        const std::vector<std::uint8_t> whole = catalogue_testing::readFile(media.theora);
        catalogue_testing::writeFile(
            cut, std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 3));
    }
    struct Case {
        std::string path;
        std::string words; // what the message must say
    };
    for (const Case& c :
        { Case { folder + "/nothing.avi", "could not be read" }, Case { text, "not recognised" } }) {
        SCOPED_TRACE(c.path);
        VideoPlayObject video;
        EXPECT_FALSE(video.OpenFile(c.path.c_str()));
        EXPECT_EQ(video.GetState(), MediaPlayObject::kNothingOpened);
        EXPECT_NE(video.failure().find(c.words), std::string::npos) << video.failure();
        EXPECT_EQ(video.failure().rfind("Error: ", 0), 0u);
    }

    // A movie cut short plays what it has, or says it is damaged; either way it closes cleanly.
    {
        VideoPlayObject video;
        if (video.OpenFile(cut.c_str())) {
            QueueMessageTarget target;
            video.graph().SetNotifyWindow(&target, kGraphNotify, 7);
            video.Play();
            Message m;
            long code = 0;
            ASSERT_TRUE(target.take(m, 30000));
            ASSERT_TRUE(video.graph().GetEvent(&code, nullptr, nullptr));
            if (code == kEcErrorAbort) {
                EXPECT_EQ(video.graph().failure().rfind("Error: ", 0), 0u);
            }
            video.graph().SetNotifyWindow(nullptr, 0, 0);
        } else {
            EXPECT_FALSE(video.failure().empty());
        }
    }

    // A type that cannot be played here names what is missing.
    {
        AudioPlayObject midi;
        if (!midi.OpenFile(writeMidi(folder).c_str(), -1)) {
            EXPECT_NE(midi.failure().find("MIDI"), std::string::npos) << midi.failure();
        } else {
            EXPECT_EQ(midi.kind(), 1);
        }
    }

    beside->Play();
    ASSERT_TRUE(pumpUntil([] { return MediaPlayObject::GetAllTablesCount() == 0; }));
    EXPECT_TRUE(gNotices.empty());
}

TEST_F(Players, ASoundWhoseVolumeIsDamagedWhilePlayingStopsWithWordsAndTheQueueGoesOn)
{
    const TestMedia& media = testMedia();
    const std::string volumePath = freshVolumePath("damaged.vol");
    std::uintmax_t cutTo = 0;
    {
        Volume volume(volumePath);
        ASSERT_TRUE(volume.loaded());
        FileItem item;
        ASSERT_EQ(volume.addFileByPath(item, media.wav.c_str()), 1);
        volume.flush(-1);
        cutTo = fs::file_size(volumePath) - fs::file_size(media.wav) / 2;
    }
    Volume volume(volumePath);
    ASSERT_TRUE(volume.loaded());
    FileItem item(&volume, media.wav.c_str());
    ASSERT_EQ(item.resolve(), 1);
    FileItemStream stream(&item);
    auto* damaged = new AudioPlayObject(&stream, 0, false);
    ASSERT_EQ(damaged->GetState(), MediaPlayObject::kStopped) << damaged->failure();
    new AudioPlayObject(media.ogg.c_str(), 0, false);
    // The volume file loses the tail of the stored sound while it plays.
    fs::resize_file(volumePath, cutTo);
    damaged->Play();
    ASSERT_TRUE(pumpUntil([] { return MediaPlayObject::GetAllTablesCount() == 0; }));
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].first, item.recordText());
    EXPECT_EQ(gNotices[0].second.rfind("Error: ", 0), 0u);
}

// A player belongs to the thread that made it, and the sound tables and the registry of movies
// to the thread that first reached them: a call from another thread - a player's operation, its
// deletion, or a table's - stops the program where assertions are on, before it races the graph
// or the tables. Probing a clip makes its own graph and touches no table, so any thread may.
TEST_F(Players, CallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    const TestMedia& media = testMedia();
    auto* sound = new AudioPlayObject(media.wav.c_str(), 0, false);
    ASSERT_EQ(sound->GetState(), MediaPlayObject::kStopped);
    auto video = std::make_unique<VideoPlayObject>();
    ASSERT_TRUE(video->OpenFile(media.avi.c_str())) << video->failure();
    VideoPlayObject* movie = video.get();
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "sound Play", [&] { sound->Play(); } },
        { "sound Pause", [&] { sound->Pause(); } },
        { "sound Stop", [&] { sound->Stop(); } },
        { "sound SetPosition", [&] { sound->SetPosition(0); } },
        { "sound GetPosition", [&] { (void)sound->GetPosition(); } },
        { "sound SetEndAction", [&] { sound->SetEndAction(MediaPlayObject::kEndNothing); } },
        { "sound WindowProc",
            [&] {
                sound->WindowProc(Message { kGraphNotify, 0, 0 });
            } },
        { "sound Close", [&] { sound->Close(); } },
        { "sound deleted", [&] { delete sound; } },
        { "movie Play", [&] { movie->Play(); } },
        { "movie Suspend", [&] { movie->Suspend(); } },
        { "movie SetRate", [&] { movie->SetRate(1.0); } },
        { "movie GetProgress", [&] { (void)movie->GetProgress(); } },
        { "movie GetCurrentImage", [&] { (void)movie->GetCurrentImage(); } },
        { "movie PushZoom", [&] { (void)movie->PushZoom(Rect16(0, 0, 9, 9)); } },
        { "movie AddMessageHook",
            [&] {
                VideoPlayObject::AddMessageHook(
                    movie, 1, nullptr, [](void*, std::uint32_t, WParam, LParam, void*) {});
            } },
        { "movie Close", [&] { movie->Close(); } },
        { "movie deleted", [&] { video.reset(); } },
        { "a movie made", [] { VideoPlayObject other; } },
        { "GetQueueCount", [] { (void)MediaPlayObject::GetQueueCount(0); } },
        { "MoveInTable", [] { MediaPlayObject::MoveInTable(0, 1); } },
        { "PauseCurrent", [] { MediaPlayObject::PauseCurrent(true); } },
        { "DestroyAllOfKind", [] { MediaPlayObject::DestroyAllOfKind(0); } },
        { "VideoRegistry GetCount", [] { (void)VideoRegistry::GetCount(); } },
        { "VideoRegistry GetGlobalState", [] { (void)VideoRegistry::GetGlobalState(); } },
        { "VideoRegistry AgeAll", [] { VideoRegistry::AgeAll(1, nullptr); } },
        { "VideoRegistry StopAll", [] { VideoRegistry::StopAll(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);

    // A probe on another thread answers, and the players here go on.
    StoredClip holder = storeInVolume(media.wav, false, "probe-thread");
    double seconds = 0;
    std::unique_ptr<DibImage> frame;
    std::thread prober([&] {
        seconds = MediaPlayObject::ProbeSeconds(FileItem(holder.volume.get(), media.wav.c_str()));
        frame = VideoPlayObject::ProbeFrame(FileItem(holder.volume.get(), media.avi.c_str()));
    });
    prober.join();
    EXPECT_NEAR(seconds, 3.0, 0.1);
    EXPECT_NE(frame, nullptr);
    EXPECT_EQ(VideoRegistry::GetCount(), 1);
    EXPECT_EQ(MediaPlayObject::GetQueueCount(0), 1);
    sound->Play();
    movie->Play();
    EXPECT_EQ(VideoRegistry::GetGlobalState(), 1);
    video.reset();
    delete sound;
    EXPECT_EQ(MediaPlayObject::GetAllTablesCount(), 0);
}

// A graph belongs to the thread that made it: each of its operations called from another thread,
// its end too, stops the program where assertions are on. GStreamer's threads run the bus
// handler, the frame sink and the source setup without reaching those checks, so a graph made on
// a thread of its own plays a movie from inside a volume to its end there, its frames and its
// end arriving from GStreamer's threads; the output level answers any thread.
TEST_F(Players, AGraphsCallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    const TestMedia& media = testMedia();
    auto owned = std::make_unique<MediaGraph>(MediaGraph::Kind::Movie);
    MediaGraph& graph = *owned;
    ASSERT_TRUE(graph.OpenFile(media.avi)) << graph.failure();
    FrameLog log;
    QueueMessageTarget target;
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "SetProbeOnly", [&] { graph.SetProbeOnly(true); } },
        { "SetProbeFrames", [&] { graph.SetProbeFrames(true); } },
        { "OpenFile", [&] { (void)graph.OpenFile(media.wav); } },
        { "OpenSource", [&] { (void)graph.OpenSource(nullptr); } },
        { "isOpen", [&] { (void)graph.isOpen(); } },
        { "Run", [&] { graph.Run(); } },
        { "Pause", [&] { graph.Pause(); } },
        { "Stop", [&] { graph.Stop(); } },
        { "SetPositions", [&] { graph.SetPositions(0); } },
        { "GetCurrentPosition", [&] { (void)graph.GetCurrentPosition(); } },
        { "GetDuration", [&] { (void)graph.GetDuration(); } },
        { "SetRate", [&] { graph.SetRate(2.0); } },
        { "GetRate", [&] { (void)graph.GetRate(); } },
        { "GetVideoSize", [&] { (void)graph.GetVideoSize(nullptr, nullptr); } },
        { "SetNotifyWindow", [&] { graph.SetNotifyWindow(&target, kGraphNotify, 7); } },
        { "GetEvent", [&] { (void)graph.GetEvent(nullptr, nullptr, nullptr); } },
        { "SetFrameSink", [&] { graph.SetFrameSink(&log); } },
        { "CurrentFrame", [&] { (void)graph.CurrentFrame(); } },
        { "failure", [&] { (void)graph.failure(); } },
        { "missingPlugins", [&] { (void)graph.missingPlugins(); } },
        { "Close", [&] { graph.Close(); } },
        { "deleted", [&] { owned.reset(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
    owned.reset();

    StoredClip clip = storeInVolume(media.theora, false, "graph-thread");
    std::size_t frames = 0;
    int completes = 0;
    bool opened = false;
    bool levelAvailable = false;
    std::thread player([&] {
        if (!clip.stream->open())
            return;
        AsyncStream adapter(clip.stream.get());
        CountedRef<AsyncSourceFilter> filter(
            new AsyncSourceFilter(&adapter, MediaTypeFromFileType(clip.item->fileType())));
        MediaGraph own(MediaGraph::Kind::Movie);
        opened = own.OpenSource(filter.get());
        if (!opened)
            return;
        own.SetFrameSink(&log);
        own.SetNotifyWindow(&target, kGraphNotify, 7);
        if (own.Run())
            completes = completesUntilTheEnd(own, target);
        own.SetFrameSink(nullptr);
        own.SetNotifyWindow(nullptr, 0, 0);
        own.Close();
        frames = log.frames().size();
        levelAvailable = MediaGraph::OutputLevelAvailable();
        (void)MediaGraph::OutputLevelPercent();
    });
    player.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(frames, 75u);
    EXPECT_TRUE(levelAvailable);
}

} // namespace
} // namespace quarn
