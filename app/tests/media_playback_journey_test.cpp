// Journeys through the players: a user opens a movie from the file list and sees it play in the
// preview pane's video window, from disk and from inside the volume; plays the listed sound
// from the status bar's media panel, changes its volume and stops it; and opens a file that
// only looks like a movie and is told so in words while the program goes on. A sound's details
// are said before it plays; a collection shows each of its pictures; a picture's attached sound
// plays after it is shown; and the file list saved as XML gives each sound and movie its length.
#include "app/tests/journey_support.h"

#include "catalogue/file_item.h"
#include "media/playback/media_play_object.h"
#include "media/playback/playback_runtime.h"
#include "media/playback/video_registry.h"
#include "media/playback/volume_mixer.h"
#include "media/tests/playback_test_support.h"
#include "media/ui/media_file_player.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_list.h"
#include "options/speech/talk_settings.h"
#include "options/speech/talker.h"
#include "options/ui/options_commands.h"
#include "shell/frame/media_panel.h"
#include "shell/frame/preview_view.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The sounds and movies, made once per test program by GStreamer's own test sources in a
// folder that outlives the tests' fresh homes.
struct Clips {
    std::string tone; // 3 s sine, WAV
    std::string movie; // 3 s moving ball, 160 x 120, VP8 in AVI
};

// Inside the test program's private home, which goes with the test program; taken once, when the
// clips are made, since each test then runs in a home of its own.
const fs::path& clipsFolder()
{
    static const fs::path folder = fs::path(std::getenv("HOME")) / "playback-journey";
    return folder;
}

const Clips& clips()
{
    static const Clips made = [] {
        const fs::path dir = clipsFolder();
        fs::create_directories(dir);
        Clips c;
        c.tone = (dir / "tone.wav").string();
        c.movie = (dir / "pattern.avi").string();
        EXPECT_EQ(
            playback_testing::runPipeline("audiotestsrc wave=sine num-buffers=300 samplesperbuffer=441 "
                                          "! audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location="
                + c.tone),
            "");
        EXPECT_EQ(playback_testing::runPipeline("videotestsrc pattern=ball num-buffers=75 "
                                                "! video/x-raw,width=160,height=120,framerate=25/1 ! vp8enc "
                                                "! avimux ! filesink location="
                      + c.movie),
            "");
        return c;
    }();
    return made;
}

// A mixer the test can read back: the machine's sound card (if any) is not touched. A wave
// line and a synthesizer line, each with a volume (ids 1 and 3) and a mute switch (2 and 4),
// and no peak meter (as ALSA has none).
class TestMixer : public MixerDevice {
public:
    bool findControl(std::uint32_t line, std::uint32_t control, MixerControlRecord& out) override
    {
        if ((line != kLineWaveOut && line != kLineSynthesizer) || control == kControlPeakMeter)
            return false;
        out.id = (control == kControlVolume ? 1 : 2) + (line == kLineSynthesizer ? 2 : 0);
        out.minimum = 0;
        out.maximum = 100;
        return true;
    }
    bool getValue(std::int32_t id, std::int32_t& value) override
    {
        value = values()[id];
        return true;
    }
    bool setValue(std::int32_t id, std::int32_t value) override
    {
        values()[id] = value;
        return true;
    }
    static std::map<std::int32_t, std::int32_t>& values()
    {
        static std::map<std::int32_t, std::int32_t> v;
        return v;
    }
    static std::unique_ptr<MixerDevice> open() { return std::make_unique<TestMixer>(); }
};

// Runs the event loop until the condition holds, with a bound generous enough for a machine
// under heavy load: the players start on GStreamer's threads, which a busy machine may keep
// waiting for seconds.
template <typename Condition> bool PumpUntilLoaded(Condition condition)
{
    for (int i = 0; i < 30000 && !condition(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

bool isBlack(QRgb p)
{
    return qRed(p) < 30 && qGreen(p) < 30 && qBlue(p) < 30;
}

class PlaybackJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Sound goes to a fake sink; the clock is kept, so clips play at their own speed.
        PlaybackRuntime::SetAudioSink("fakesink");
        PlaybackRuntime::SetClockSync(true);
        (void)clips();
    }
    void SetUp() override
    {
        TestMixer::values() = { { 1, 80 }, { 2, 0 }, { 3, 80 }, { 4, 0 } };
        VolumeMixer::SetOpener(&TestMixer::open);
        VolumeMixer::Reset();
        program = std::make_unique<StartedProgram>();
    }
    void TearDown() override
    {
        CloseAllPlayers();
        QCoreApplication::processEvents();
        program.reset();
        VolumeMixer::SetOpener(nullptr);
        VolumeMixer::Reset();
    }

    // Catalogues the files under "New Addition" (linked, or copied into the volume) and looks
    // at that category; the list then holds them.
    void catalogue(const std::vector<std::pair<std::string, bool>>& files)
    {
        Volume* volume = program->volume();
        volume->clearSelectedCategories();
        volume->selectCategory(program->newAddition());
        for (const auto& [path, stored] : files) {
            FileItem added;
            const int made = stored ? volume->addFileByPath(added, path.c_str())
                                    : volume->addLinkByPath(added, path.c_str());
            ASSERT_EQ(made, 1) << path;
        }
        volume->clearSelectedCategories();
        program->page()->RebuildTree(true);
        QTreeWidgetItem* item = program->page()->itemForCategory(program->newAddition());
        ASSERT_NE(item, nullptr);
        program->clickLabel(item);
        ThumbnailListCtrl* list = this->list();
        // The search has ended and the list's page holds the files.
        ASSERT_TRUE(PumpUntil([&] {
            return program->page()->searchState() == 2
                && listPageShown(*list, static_cast<int>(files.size()));
        })) << list->entryCount();
        QCoreApplication::processEvents();
    }

    ThumbnailListCtrl* list() const { return program->frame()->fileView()->volumeList(); }
    QWidget* pane() const { return program->frame()->previewView()->host(); }
    MediaPanel* panel() const { return program->frame()->mediaPanel(); }

    void click(int n)
    {
        QAbstractItemView* view = list()->activeView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, list()->itemRect(n).center());
    }

    // The one play window of the preview pane once it has shown some frames.
    static VideoPlayWindow* playingWindowOf(QObject* owner, int serialAfter)
    {
        const std::vector<VideoPlayWindow*> windows = VideoPlayWindow::WindowsOf(owner);
        if (windows.size() != 1 || windows[0]->serial() <= serialAfter || windows[0]->framesShown() < 10)
            return nullptr;
        return windows[0];
    }

    std::unique_ptr<StartedProgram> program;
};

TEST_F(PlaybackJourney, AMovieFromTheFileListPlaysInThePreviewPaneFromDiskAndFromInsideTheVolume)
{
    const fs::path& folder = clipsFolder();
    const std::string stored = (folder / "stored-pattern.avi").string();
    fs::copy_file(clips().movie, stored, fs::copy_options::overwrite_existing);
    catalogue({ { clips().movie, false }, { stored, true } });

    int lastSerial = 0;
    std::set<bool> fromVolume;
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        click(n);
        VideoPlayWindow* window = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (window = playingWindowOf(pane(), lastSerial)) != nullptr; }))
            << LastPlayerFailure();
        lastSerial = window->serial();
        VideoPlayObject* player = window->player();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->GetState(), MediaPlayObject::kPlaying);
        EXPECT_EQ(player->videoWidth(), 160);
        fromVolume.insert(player->fileItem() != nullptr);
        // The old movie gave way: one player in all.
        EXPECT_EQ(VideoRegistry::GetCount(), 1);

        // The user sees the moving ball: the window's picture is not all black and it moves.
        QCoreApplication::processEvents();
        const QImage first = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        first.save(
            QString::fromStdString((outputFolder() / ("movie-" + std::to_string(n) + ".png")).string()));
        int lit = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                lit += isBlack(first.pixel(x, y)) ? 0 : 1;
        EXPECT_GT(lit, first.width() * first.height() / 100) << "the video window shows no picture";
        const int shown = window->framesShown();
        ASSERT_TRUE(PumpUntil([&] { return window->framesShown() > shown + 5; }));
        EXPECT_NE(window->grab().toImage().convertToFormat(QImage::Format_RGB32), first);

        // The media panel speaks of the movie.
        EXPECT_EQ(panel()->mode(), MediaPanel::kModeVideo);
        EXPECT_TRUE(panel()->button(MediaPanel::kPausePane)->isEnabled());
    }
    EXPECT_EQ(fromVolume, (std::set<bool> { false, true }));

    // The panel's stop stops the movie; the window keeps its frame.
    QTest::mouseClick(panel()->button(MediaPanel::kStopPane), Qt::LeftButton);
    ASSERT_EQ(VideoRegistry::GetCount(), 1);
    EXPECT_EQ(VideoRegistry::GetAt(0)->GetState(), MediaPlayObject::kStopped);

    // Escape in the window closes it and its player.
    VideoPlayWindow* window = VideoPlayWindow::WindowsOf(pane()).at(0);
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(PumpUntil([&] { return VideoPlayWindow::WindowsOf(nullptr).empty(); }));
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
}

TEST_F(PlaybackJourney, ASoundPlaysFromTheMediaPanelItsVolumeChangesAndItStops)
{
    catalogue({ { clips().tone, true } });
    MediaPanel* panel = this->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->titleText(), QStringLiteral("<No Audio File Playing>"));
    // No peak meter on the mixer: the meter shows the level of the program's own playback,
    // nothing before anything plays.
    EXPECT_EQ(panel->levelBar()->value(), 0);

    QToolButton* play = panel->button(MediaPanel::kPlayPane);
    ASSERT_TRUE(play->isEnabled());
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([] { return MediaPlayObject::GetStateOfKind(0) == MediaPlayObject::kPlaying; }))
        << LastPlayerFailure();
    EXPECT_EQ(panel->titleText(), QStringLiteral("tone.wav"));
    EXPECT_TRUE(panel->button(MediaPanel::kPausePane)->isEnabled());
    EXPECT_FALSE(panel->button(MediaPanel::kPlayPane)->isEnabled());
    EXPECT_TRUE(PumpUntil([panel] { return panel->levelBar()->value() > 0; }));

    // The user drags the volume down to 30.
    QSlider* volume = panel->volumeSlider();
    EXPECT_EQ(volume->value(), 80);
    volume->setFocus();
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(volume, Qt::Key_PageDown);
    EXPECT_EQ(volume->value(), 30);
    EXPECT_EQ(VolumeMixer::GetVolumePercent(), 30);
    EXPECT_EQ(TestMixer::values()[1], 30);
    EXPECT_EQ(TestMixer::values()[3], 30);

    // Mute and unmute keep the level.
    QTest::mouseClick(panel->button(MediaPanel::kMutePane), Qt::LeftButton);
    EXPECT_TRUE(VolumeMixer::IsMuted());
    QTest::mouseClick(panel->button(MediaPanel::kMutePane), Qt::LeftButton);
    EXPECT_FALSE(VolumeMixer::IsMuted());
    EXPECT_EQ(VolumeMixer::GetVolumePercent(), 30);

    QTest::mouseClick(panel->button(MediaPanel::kPausePane), Qt::LeftButton);
    EXPECT_EQ(MediaPlayObject::GetStateOfKind(0), MediaPlayObject::kPaused);
    QTest::mouseClick(panel->button(MediaPanel::kStopPane), Qt::LeftButton);
    EXPECT_EQ(MediaPlayObject::GetAllTablesCount(), 0);
    EXPECT_EQ(panel->titleText(), QStringLiteral("<No Audio File Playing>"));
    EXPECT_TRUE(panel->button(MediaPanel::kPlayPane)->isEnabled());
    EXPECT_FALSE(panel->button(MediaPanel::kStopPane)->isEnabled());
}

TEST_F(PlaybackJourney, AFileThatOnlyLooksLikeAMovieIsToldInWordsAndTheProgramGoesOn)
{
    const fs::path& folder = clipsFolder();
    const std::string fake = (folder / "notes.avi").string();
    std::ofstream(fake) << "Plain words, no movie at all.\n";
    const std::string cut = (folder / "cut.avi").string();
    {
        std::ifstream in(clips().movie, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, 600);
    }
    catalogue({ { fake, false }, { cut, false } });
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        click(n);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            box = program->frame()->findChild<QMessageBox*>(QStringLiteral("PlayerFailure"));
            return box != nullptr && box->isVisible();
        }));
        EXPECT_FALSE(box->text().isEmpty());
        EXPECT_TRUE(VideoPlayWindow::WindowsOf(nullptr).empty());
        EXPECT_EQ(VideoRegistry::GetCount(), 0);
        box->close();
        QCoreApplication::processEvents();
        delete program->frame()->findChild<QMessageBox*>(QStringLiteral("PlayerFailure"));
    }
    // The catalogue goes on: both files are still listed and the list answers.
    EXPECT_EQ(list()->entryCount(), 2);
}

TEST_F(PlaybackJourney, ASoundsDetailsAreSpokenBeforeItPlays)
{
    // Speech is made into a buffer; the template for sounds says the file's name.
    TalkSettings::ResetAll();
    InstallOptionsCommands(SpeechOutput::Buffer);
    struct Uninstall {
        ~Uninstall() { ShutdownOptions(); }
    } uninstall;
    TalkSettings& sounds = TalkSettings::At(1);
    sounds.enabled = true;
    TalkSettings::SetText(sounds, "<Name/>");
    if (!Talker::IsAvailable())
        GTEST_SKIP() << "no speech engine here";

    catalogue({ { clips().tone, false } });
    click(0);
    // When the sound's player is there, its details have been said in full.
    bool quietWhenMade = false;
    ASSERT_TRUE(PumpUntil([&] {
        if (MediaPlayObject::GetQueueCount(0) == 0)
            return false;
        quietWhenMade = !Talker::IsSpeaking();
        return true;
    })) << LastPlayerFailure();
    EXPECT_TRUE(quietWhenMade);
    const ThumbnailListEntry* entry = list()->GetEntry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Talker::LastSpoken(), entry->file().name());
    EXPECT_FALSE(Talker::LastSpoken().empty());
    ASSERT_TRUE(PumpUntil([] { return MediaPlayObject::GetStateOfKind(0) == MediaPlayObject::kPlaying; }));
}

TEST_F(PlaybackJourney, ACollectionShowsEachOfItsPicturesAndAPicturesAttachedSoundFollowsIt)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures";
    const std::vector<std::string> pictures = writePictures(folder, 3);
    Volume* volume = program->volume();
    std::vector<FileItem> added(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        ASSERT_EQ(volume->addLinkByPath(added[i], pictures[i].c_str()), 1);
    // The first two make a collection, filed under "New Addition"; the third carries a sound.
    const std::vector<CollectionMember> members = {
        { added[0].fileId(), { 0, 0, 120, 90 }, { 0, 0, 120, 90 } },
        { added[1].fileId(), { 130, 0, 250, 90 }, { 130, 0, 250, 90 } },
    };
    FileItem collection;
    ASSERT_EQ(volume->collections().storeCollection(collection, "Pair", members, 0), 1);
    ShortList categories;
    categories.add(static_cast<uint16_t>(program->newAddition()));
    collection.setCategories(categories);
    added[2].setCategories(categories);
    ASSERT_EQ(added[2].properties().addAttachment(clips().tone.c_str(), false), 1);
    volume->flush(-1);
    program->page()->RebuildTree(true);
    program->clickLabel(program->page()->itemForCategory(program->newAddition()));
    // The search has ended and the list's page holds both files (the page is filled by a
    // notice the end of the search posts), so a click reaches them.
    ASSERT_TRUE(PumpUntil([&] { return program->page()->searchState() == 2 && listPageShown(*list(), 2); }));
    int collectionRow = -1, soundRow = -1;
    for (int i = 0; i < 2; ++i) {
        const ThumbnailListEntry* entry = list()->GetEntry(i);
        ASSERT_NE(entry, nullptr);
        (entry->file().fileId() == collection.fileId() ? collectionRow : soundRow) = i;
    }
    ASSERT_GE(collectionRow, 0);
    ASSERT_GE(soundRow, 0);

    // The collection: both its pictures open in the preview pane, and stay open together.
    click(collectionRow);
    ASSERT_TRUE(PumpUntilLoaded([&] { return ViewerList::CountFor(pane()) == 2; }))
        << ViewerList::CountFor(pane());
    QCoreApplication::processEvents();
    EXPECT_EQ(ViewerList::CountFor(pane()), 2);
    EXPECT_EQ(MediaPlayObject::GetAllTablesCount(), 0);

    // The picture with the attached sound: it is shown, then its sound plays.
    click(soundRow);
    ASSERT_TRUE(PumpUntilLoaded([] {
        return MediaPlayObject::GetStateOfKind(0) == MediaPlayObject::kPlaying;
    })) << LastPlayerFailure();
    MediaPlayObject* sound = MediaPlayObject::GetFromTable(0, 0);
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->GetFileName(), nullptr);
    EXPECT_EQ(std::string(sound->GetFileName()), clips().tone);
    EXPECT_GE(ViewerList::CountFor(pane()), 1);
    EXPECT_EQ(panel()->titleText(), QStringLiteral("tone.wav"));
}

TEST_F(PlaybackJourney, TheFileListSavedAsXmlGivesEachSoundAndMovieItsLength)
{
    catalogue({ { clips().tone, false }, { clips().movie, true } });
    const fs::path saved = fs::path(std::getenv("HOME")) / "listing.xml";
    QAction* command = menuAction(program->frame(), res::kExportFilesXml);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    WhenModal<QFileDialog> chooser([&](QFileDialog* dialog) {
        dialog->selectFile(QString::fromStdString(saved.string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    command->trigger();
    ASSERT_TRUE(chooser.done());
    std::ifstream in(saved, std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both clips last 3 seconds (a clip may report a hair less).
    size_t lengths = 0;
    for (size_t at = xml.find("<duration unit=\"time\">"); at != std::string::npos;
         at = xml.find("<duration unit=\"time\">", at + 1)) {
        const std::string value = xml.substr(at + 22, 8);
        EXPECT_TRUE(value == "00:00:03" || value == "00:00:02") << value;
        ++lengths;
    }
    EXPECT_EQ(lengths, 2u) << xml;
    // Nothing was played to learn the lengths.
    EXPECT_EQ(MediaPlayObject::GetAllTablesCount(), 0);
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
}

} // namespace
} // namespace quarn
