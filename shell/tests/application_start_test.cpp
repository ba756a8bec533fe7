/*
 * Starts and ends the whole application in a scratch home and checks what it leaves in the
 * settings files, the volume and the main window. A test makes a Start over scripted prompts,
 * calls init(), with arguments when a file is named, and looks at the result through app(). A
 * further Start in the same test plays the next run and picks up what the earlier one left on
 * disk. Where a test prepares or inspects the settings file, it does so with a Registry and
 * Profile of its own, flushed before the Start that is to read it. Two recording classes, a worker
 * and a set of kept files, are registered with the application to note the order of its shut-down.
 */
#include "shell_test_support.h"

#include "catalogue/volume.h"
#include "core/settings/app_settings.h"
#include "core/store/volume_format.h"
#include "media/settings/bookmark_settings.h"
#include "media/settings/colour_settings.h"
#include "media/settings/display_mode.h"
#include "media/settings/magnifier_settings.h"
#include "media/settings/media_settings.h"
#include "media/settings/play_action_settings.h"
#include "media/settings/screen_settings.h"
#include "media/settings/slideshow_settings.h"
#include "shell/app/proxy_secret.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/thumb_painter.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace quarn {
namespace {

using namespace quarn::testing;

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest owns the object from then on, so nothing here may delete it.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Gives the content byte for byte, with no newline translation. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test, so the home folder and the prompts start afresh
// every time. A Start is local to the test body and is therefore gone before home_ is destroyed.
class ApplicationStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }

    // Works out the path and creates nothing. It is a string because the application's volume path
    // and its stored location are compared as strings.
    std::string defaultVolume() const { return (home_.installation() / "default.vol").string(); }

    FreshHome home_;
    // Shared by the Starts of one test that are given it, so messages and questions add up across
    // runs. A test that counts the messages of one step clears them first.
    ScriptedPrompts prompts_;
};

TEST_F(ApplicationStart, FirstStartWritesEveryDefaultSettingAndMakesTheDefaultVolume)
{
    {
        // The Start has a block of its own so that the program has ended before its settings files
        // are examined below.
        Start start(prompts_);
        ASSERT_TRUE(start.init());
        CQelApp& app = start.app();
        EXPECT_TRUE(app.settings().firstRun);
        EXPECT_TRUE(prompts_.messages.empty());
        EXPECT_TRUE(prompts_.problems.empty());

        // The installation folder holds a new, open default volume.
        ASSERT_TRUE(app.volume().isOpen());
        EXPECT_EQ(app.volume().path(), defaultVolume());
        EXPECT_EQ(fs::file_size(defaultVolume()), kNewVolumeSize);
        EXPECT_EQ(app.settings().volume.volumeLocation, defaultVolume());
        EXPECT_TRUE(fs::is_directory(home_.installation() / "news" / "cache"));
        // One download folder, the one the download sources use too.
        EXPECT_TRUE(fs::is_directory(home_.installation() / "Downloads"));
        EXPECT_FALSE(fs::exists(home_.installation() / "download"));

        // The window is titled with the application name and the volume.
        ASSERT_NE(app.mainFrame(), nullptr);
        EXPECT_EQ(app.mainWindowTitle(), "Quarn Professional - " + defaultVolume());
        EXPECT_EQ(app.mainFrame()->windowTitle().toStdString(), app.mainWindowTitle());
        EXPECT_TRUE(app.mainFrame()->isVisible());
    }

    // The settings file holds every value of "Settings" with its default, stored as the settings
    // record stores it, and is readable by its owner only.
    ASSERT_TRUE(fs::exists(home_.userFile()));
    struct stat st { };
    ASSERT_EQ(stat(home_.userFile().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. What is left must be 0600: read and write for
    // the owner, nothing for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The expected values come from a default record saved through the same save() into a second
    // file. Stored forms are compared with stored forms, and a setting added to the record later
    // is covered without a change here.
    Registry reference(home_.root() / "reference.ini");
    Profile referenceProfile(reference);
    AppSettings defaults;
    // Must be given the folder the program was started with, or a default built from that folder
    // would differ from the one written.
    defaults.setDefaults(home_.installation().string());
    ASSERT_TRUE(defaults.save(referenceProfile));

    Registry written(home_.userFile());
    Profile profile(written);
    const std::string section = profile.sectionPath(AppSettings::kSection);
    // The names are taken from the reference, so the loop finds defaults that were not written. A
    // name that stands in the written file alone is not noticed by it.
    const std::vector<std::string> names = reference.valueNames(section);
    // Guards the loop: with an empty or very short list it would pass having compared next to
    // nothing.
    ASSERT_GT(names.size(), 60u);
    for (const std::string& name : names) {
        RegistryData expected, actual;
        ASSERT_EQ(reference.read(section, name, expected), RegistryStatus::Ok) << name;
        ASSERT_EQ(written.read(section, name, actual), RegistryStatus::Ok) << name << " was not written";
        EXPECT_EQ(actual, expected) << name;
    }
    EXPECT_EQ(written.readDword(section, "HTTPInitialised", 0), 1u); // the one-time proxy import ran
    Registry machine(home_.machineFile());
    // The fallback 7 differs from the expected 0, so a missing value fails the check instead of
    // passing as 0. The line above does the same with fallback 0 and expected 1.
    EXPECT_EQ(machine.readDword(AppSettings::kMachineSettingsKey, "Initialized", 7), 0u);
    EXPECT_EQ(machine.readString(AppSettings::kMachineSettingsKey, "InstallationLocation", ""),
        home_.installation().string());
}

// The proxy password is sent to the proxy, so it is kept as typed, but in its own owner-only
// file: one that an earlier start left in the settings file moves there, and the next start
// reads it back; it never reaches the trace.
TEST_F(ApplicationStart, TheProxyPasswordLivesInItsOwnOwnerOnlyFile)
{
    {
        Registry store(home_.userFile());
        Profile profile(store);
        ASSERT_TRUE(profile.WriteProfileString("Settings", "httpProxyAuthPasswd", "old-clear-secret"));
        // The password has to be on disk, and this store closed, before the start below reads the
        // file for itself.
        ASSERT_EQ(store.flush(), RegistryStatus::Ok);
    }
    const fs::path secret = ProxySecretPath(home_.userFile());
    // Tracing and the capture begin before the first start and last until the second has ended, so
    // the search at the end covers reading, moving, saving and clearing the password.
    ScopedTraceToStandardError traceOn;
    ::testing::internal::CaptureStderr();
    {
        Start start(prompts_);
        ASSERT_TRUE(start.init());
        EXPECT_EQ(start.app().settings().web.httpProxyAuthPasswd, "old-clear-secret");
        // Checked before any save is asked for: the move into the separate file is part of
        // start-up itself.
        EXPECT_EQ(readFile(secret), "old-clear-secret");
        start.app().settings().web.httpProxyAuthPasswd = "new-secret";
        ASSERT_TRUE(start.app().SaveSettings());
        start.exit();
    }
    struct stat st { };
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(secret), "new-secret");
    // Both test passwords contain this word while the setting's key does not, so one search finds
    // either password left in the settings file. The same search is made in the trace below.
    EXPECT_EQ(readFile(home_.userFile()).find("secret"), std::string::npos);
    {
        Start again(prompts_);
        ASSERT_TRUE(again.init());
        EXPECT_EQ(again.app().settings().web.httpProxyAuthPasswd, "new-secret");
        // An empty password leaves no file behind.
        again.app().settings().web.httpProxyAuthPasswd.clear();
        ASSERT_TRUE(again.app().SaveSettings());
        EXPECT_FALSE(fs::exists(secret));
    }
    // Taken after the block of the second Start has closed, so that whatever its shut-down traces
    // is included. The call also ends the capture.
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace.find("secret"), std::string::npos);
}

TEST_F(ApplicationStart, TheCellPainterHasTheFramePicturesOfTheImageFrameStyles)
{
    Start start(prompts_);
    ASSERT_TRUE(start.init());
    const ThumbLook look = ThumbPainter::currentLook();
    // The frame pictures are numbered twelve to a scheme. Style 8 of scheme 2 is 8 + 12 * 2 = 32,
    // and the sixteen indices checked run from 8 to 11 for scheme 0 up to 44 to 47 for scheme 3.
    for (int scheme = 0; scheme < 4; ++scheme)
        for (int style = 8; style <= 11; ++style)
            EXPECT_NE(look.frame(style + 12 * scheme), nullptr) << "style " << style << ", scheme " << scheme;
}

TEST_F(ApplicationStart, ExitWritesThePlacementAndTheNextStartReadsIt)
{
    {
        Start first(prompts_);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = first.app().mainFrame();
        // Leaves any maximised state first, so that the geometry set next is the window's normal
        // placement.
        frame->showNormal();
        frame->setGeometry(50, 60, 700, 500);
        // A window system may apply a new geometry later than the call. Events are run until it
        // has arrived, because exit saves what the window has at that moment.
        ASSERT_TRUE(PumpUntil([&] { return frame->geometry() == QRect(50, 60, 700, 500); }));
        // The left column no narrower than its tabs and search boxes need (about 250 pixels);
        // the columns together as wide as the splitter's room.
        const QList<int> room = frame->splitter()->sizes();
        // The third column gets what the first two leave, 280 + 160 = 440 less than the present
        // total. With 700 pixels in all it gets 260. A sum other than the splitter's room would
        // make Qt scale the columns, and 280 would not come back exactly.
        frame->splitter()->setSizes({ 280, 160, room.value(0) + room.value(1) + room.value(2) - 440 });
        first.exit();
    }
    {
        Registry written(home_.userFile());
        Profile profile(written);
        EXPECT_EQ(profile.GetProfileInt("Settings", "winPosLeft", 0), 50);
        EXPECT_EQ(profile.GetProfileInt("Settings", "winPosTop", 0), 60);
        // Right and bottom are stored as position plus size: 50 + 700 = 750 and 60 + 500 = 560.
        // QRect::right() would give 749 for the same window, so the two must not be mixed.
        EXPECT_EQ(profile.GetProfileInt("Settings", "winPosRight", 0), 750);
        EXPECT_EQ(profile.GetProfileInt("Settings", "winPosBottom", 0), 560);
        EXPECT_EQ(profile.GetProfileInt("Settings", "winPosShow", 0), 1);
        EXPECT_EQ(profile.GetProfileInt("Settings", "split0width", 0), 280);
        EXPECT_GT(profile.GetProfileInt("Settings", "split1width", 0), 0);
    }
    Start second(prompts_);
    ASSERT_TRUE(second.init());
    const AppSettings& settings = second.app().settings();
    // The settings file of the first run exists now, so this start is no longer a first one.
    EXPECT_FALSE(settings.firstRun);
    EXPECT_EQ(settings.window.winPosLeft, 50);
    EXPECT_EQ(settings.window.winPosBottom, 560);
    EXPECT_EQ(settings.window.split0width, 280);
    CMainFrame* frame = second.app().mainFrame();
    ASSERT_TRUE(PumpUntil([&] { return frame->geometry() == QRect(50, 60, 700, 500); }))
        << frame->geometry().x() << "," << frame->geometry().y() << " " << frame->geometry().width() << "x"
        << frame->geometry().height();
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->splitter()->sizes().value(0), 280);
}

TEST_F(ApplicationStart, ViewerSettingsAreReadAtStartAndWrittenAtExit)
{
    // These settings are reached through static calls and outlive a Start, so values set by
    // another test in the same process would otherwise be mistaken for values read from the file.
    resetMediaSettings(); // as a new process has them
    {
        Registry store(home_.userFile());
        Profile profile(store);
        // The stored integers have different scales. "Contrast" is the plain value, while
        // "MagDefMag" counts ten-thousandths, so 12500 must be read as 1.25. "DesktopWidth" 0
        // stands for no stored rectangle.
        const std::pair<const char*, int> stored[]
            = { { "Contrast", -20 }, { "ContrastApply", 1 }, { "DispDCWhere", 3 }, { "SSHow", 4 },
                  { "SSdelay", 9 }, { "PlayVideoAction", 2 }, { "FullScrLeft", 5 }, { "FullScrWidth", 1600 },
                  { "DesktopWidth", 0 }, { "MagDefMag", 12500 }, { "BookmarkImageQuality", 80 } };
        for (const auto& [key, value] : stored)
            ASSERT_TRUE(profile.WriteProfileInt("Settings", key, value));
        ASSERT_EQ(store.flush(), RegistryStatus::Ok);
    }
    // Asked of Qt rather than written as a number, so the test holds on a screen of any size.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    {
        Start start(prompts_);
        ASSERT_TRUE(start.init());
        EXPECT_DOUBLE_EQ(ColourSettings::GetValue(ColourSettings::kContrast), -20);
        EXPECT_TRUE(ColourSettings::GetApply(ColourSettings::kContrast));
        EXPECT_EQ(DisplayMode::GetWhere(1), kWhereDesktop);
        EXPECT_EQ(DisplayMode::GetMode(DisplayMode::kSlideShow), kArrangeGrid);
        EXPECT_EQ(SlideshowSettings::Get().delay, 9);
        EXPECT_EQ(PlayActionSettings::Get().videoAction, 2);
        EXPECT_EQ(ScreenSettings::Get(ScreenSettings::kFullScreen).left, 5);
        // No desktop rectangle was stored: it is the screen the program runs on.
        const ScreenRect desktop = ScreenSettings::Get(ScreenSettings::kDesktop);
        EXPECT_EQ(QSize(desktop.width, desktop.height), screen);
        // The right edge is the last pixel inside the rectangle: on a screen 1920 wide it is 1919.
        // The saved window placement, by contrast, stores left plus width.
        EXPECT_EQ(desktop.right, screen.width() - 1);
        EXPECT_DOUBLE_EQ(MagnifierSettings::Get().magnification, 1.25);
        EXPECT_EQ(BookmarkSettings::Get().imageQuality, 80);

        // What changes while the program runs is written when it ends.
        ColourSettings::SetValue(ColourSettings::kGamma, 1.5);
        ColourSettings::SetApply(ColourSettings::kGamma, true);
        // A copy is changed and handed back with Set(); without that call the running settings
        // would keep the delay of 9.
        SlideshowSettings show = SlideshowSettings::Get();
        show.delay = 4;
        SlideshowSettings::Set(show);
        MagnifierSettings magnifier = MagnifierSettings::Get();
        magnifier.magnification = 2.0;
        MagnifierSettings::Set(magnifier);
        // Get() gives access to the live record here, so the assignment takes effect without a
        // Set().
        BookmarkSettings::Get().hotVirtualKey = 0x7A;
        ColorSchemes& schemes = start.app().colourSchemes();
        schemes.SetCurrent(schemes.Find("wheat"));
        start.exit();
    }
    Registry written(home_.userFile());
    Profile profile(written);
    // Three kinds of value are mixed on purpose: those changed during the run, those read at the
    // start and left alone, which must survive the rewrite, and the desktop width, which was
    // stored as 0 and is now the real one.
    const std::pair<const char*, int> expected[] = { { "GammaValue", 1500 }, { "GammaApply", 1 },
        { "Contrast", -20 }, { "DispDCWhere", 3 }, { "SSHow", 4 }, { "SSdelay", 4 }, { "PlayVideoAction", 2 },
        { "FullScrWidth", 1600 }, { "DesktopWidth", screen.width() }, { "MagDefMag", 20000 },
        { "BookmarkImageQuality", 80 }, { "BookmarkHotVirtualKey", 0x7A } };
    // The fallback -12345 is none of the expected values, so a key that was not written fails
    // under its own name.
    for (const auto& [key, value] : expected)
        EXPECT_EQ(profile.GetProfileInt("Settings", key, -12345), value) << key;
    // The chosen scheme is kept as a copy of its colours under a reserved name, not as a reference
    // to "wheat". That is why this entry and the next hold the same text.
    EXPECT_EQ(profile.GetProfileString("ColorSchemes", "_QuarnDefaultScheme_", ""),
        "4d4d4d d6eaed 0 d6eaed 808080 0 d6eaed ffffff 808080 0 ffffffff ");
    EXPECT_EQ(profile.GetProfileString("ColorSchemes", "wheat", ""),
        "4d4d4d d6eaed 0 d6eaed 808080 0 d6eaed ffffff 808080 0 ffffffff ");
}

TEST_F(ApplicationStart, ADamagedSettingsFileIsReportedAndTheProgramStarts)
{
    // No start has run yet in this home, so the folder for the settings file has to be made by
    // hand.
    fs::create_directories(home_.userFile().parent_path());
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before init() reads it.
    std::ofstream(home_.userFile()) << "these are not settings\n";
    Start start(prompts_);
    ASSERT_TRUE(start.init());
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_NE(prompts_.messages[0].find("is damaged"), std::string::npos) << prompts_.messages[0];
    EXPECT_TRUE(start.app().mainFrame()->isVisible());
    // Nothing usable could be read from the file, so this is the built-in default.
    EXPECT_EQ(start.app().settings().thumbnails.thumbnailSizeX, 64);
}

TEST_F(ApplicationStart, SavedShowStateAndNoSavedPlacement)
{
    {
        // A saved maximised window opens maximised.
        Registry store(home_.userFile());
        Profile profile(store);
        // Show state 3 is maximised and 1 is normal. No position is stored with it, so the state
        // has to take effect without one.
        profile.WriteProfileInt("Settings", "winPosShow", 3);
        store.flush();
    }
    {
        Start start(prompts_);
        ASSERT_TRUE(start.init());
        EXPECT_TRUE(PumpUntil([&] { return start.app().mainFrame()->isMaximized(); }));
    }
    {
        // "winPosLeft" 0 means no saved placement: the window keeps its own default place.
        Registry store(home_.userFile());
        Profile profile(store);
        // Both values are set because the run above may have saved its own: the 0 marks the
        // placement as absent, and show state 1 replaces the maximised state.
        profile.WriteProfileInt("Settings", "winPosLeft", 0);
        profile.WriteProfileInt("Settings", "winPosShow", 1);
        store.flush();
    }
    Start start(prompts_);
    ASSERT_TRUE(start.init());
    CMainFrame* frame = start.app().mainFrame();
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->size(), QSize(900, 600));
}

TEST_F(ApplicationStart, VolumeArgumentReplacesTheLastVolume)
{
    {
        Start first(prompts_);
        ASSERT_TRUE(first.init());
        first.exit();
    }
    const fs::path other = home_.root() / "home" / "pictures.vol";
    {
        // The block closes the new volume again. One still held open here would be refused by the
        // start below as in use.
        VolumeHolder maker;
        ASSERT_TRUE(maker.create(other).ok());
    }
    {
        Start second(prompts_);
        ASSERT_TRUE(second.init({ other.string() }));
        EXPECT_EQ(second.app().volume().path(), other.string());
        // Naming a volume switches the use of the default volume off, and this is saved with the
        // new location. The third start depends on both.
        EXPECT_EQ(second.app().settings().volume.useDefaultVolume, 0);
        EXPECT_EQ(second.app().mainWindowTitle(), "Quarn Professional - " + other.string());
        second.exit();
    }
    // The volume given became the last volume: the next start without an argument opens it.
    Start third(prompts_);
    ASSERT_TRUE(third.init());
    EXPECT_EQ(third.app().volume().path(), other.string());
    EXPECT_TRUE(prompts_.problems.empty());
}

// The size chosen for stored thumbnails is given to the volume the program opens at the start,
// the last one used or the one named on the command line, not only to one opened later.
TEST_F(ApplicationStart, TheVolumeOpenedAtTheStartTakesTheStoredThumbnailSize)
{
    {
        // This run creates the settings file and the default volume, so the starts in the loop
        // find a last used volume.
        Start first(prompts_);
        ASSERT_TRUE(first.init());
        first.exit();
    }
    const fs::path other = home_.root() / "home" / "pictures.vol";
    {
        VolumeHolder maker;
        ASSERT_TRUE(maker.create(other).ok());
    }
    {
        Registry user(home_.userFile());
        Profile profile(user);
        // 96 and 80 differ from each other, so swapped width and height would show.
        ASSERT_TRUE(profile.WriteProfileInt("Settings", "DefaultThumbnailSizeX", 96));
        ASSERT_TRUE(profile.WriteProfileInt("Settings", "DefaultThumbnailSizeY", 80));
        ASSERT_EQ(user.flush(), RegistryStatus::Ok);
    }
    // The empty list opens the last used volume, the default one from the first run; the second
    // list names the other volume. Both ways in must hand over the size.
    for (const std::vector<std::string>& arguments : { std::vector<std::string> {}, { other.string() } }) {
        Start start(prompts_);
        ASSERT_TRUE(start.init(arguments));
        Volume* volume = start.app().openVolume();
        ASSERT_NE(volume, nullptr);
        // Zero is neither expected value, so a call that leaves the outputs untouched fails.
        int width = 0, height = 0;
        volume->options().thumbnailSize(&width, &height);
        EXPECT_EQ(width, 96) << start.app().volume().path();
        EXPECT_EQ(height, 80) << start.app().volume().path();
        start.exit();
    }
}

TEST_F(ApplicationStart, OtherFilesAreShownAndStartIsAskedEvenForCapitalVol)
{
    // The name ends in capital ".VOL", which start-up does not take as a volume argument: the file
    // goes the way of any other file and is shown, not reported as a bad volume.
    const fs::path picture = home_.root() / "home" / "holiday.VOL";
    std::ofstream(picture) << "not a volume";
    std::vector<std::string> shown;
    {
        Start start(prompts_);
        // Set before init(), because the file is shown during init(). The replacement records the
        // path instead of touching the desktop.
        start.app().hooks().showFileOnDesktop = [&](const std::string& path) { shown.push_back(path); };
        prompts_.yesNo = { false };
        EXPECT_FALSE(start.init({ picture.string() }));
        EXPECT_FALSE(start.app().volume().isOpen());
        EXPECT_EQ(start.app().mainFrame(), nullptr);
    }
    EXPECT_EQ(shown, std::vector<std::string> { picture.string() });
    // Counted before the second start, which asks the same question through the same prompts and
    // would make it two.
    ASSERT_EQ(prompts_.questions.size(), 1u);
    EXPECT_EQ(prompts_.questions[0], "Start Quarn Professional?");

    // Yes: the program goes on with the last volume.
    Start start(prompts_);
    start.app().hooks().showFileOnDesktop = [&](const std::string& path) { shown.push_back(path); };
    prompts_.yesNo = { true };
    ASSERT_TRUE(start.init({ picture.string() }));
    EXPECT_EQ(start.app().volume().path(), defaultVolume());
    EXPECT_EQ(readFile(picture), "not a volume");
}

TEST_F(ApplicationStart, BadVolumeArgumentsBringAClearMessageAndTheChoiceOfAnother)
{
    const fs::path folder = home_.root() / "home";
    const fs::path garbage = folder / "garbage.vol";
    std::ofstream(garbage, std::ios::binary) << std::string(100000, 'x');
    const fs::path shortFile = folder / "short.vol";
    std::ofstream(shortFile, std::ios::binary) << "QUARN";
    fs::create_directories(folder / "folder.vol");
    const fs::path fifo = folder / "pipe.vol";
    // A pipe is a special case: an ordinary open for reading waits until someone writes. Start-up
    // has to look at the kind of file before opening it, or this case would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Each argument is paired with the part of the message that names its cause, so a wrong
    // explanation fails as well as a missing one.
    const struct {
        fs::path argument;
        std::string fragment;
    } cases[] = {
        { folder / "missing.vol", "was not found" },
        { garbage, "is not a Quarn volume, or it is damaged" },
        { shortFile, "is not a Quarn volume, or it is damaged" },
        { folder / "folder.vol", "is not a volume file" },
        { fifo, "is not a volume file" },
    };
    const std::string garbageBytes = readFile(garbage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.string());
        // Prompts of its own for each case, so the count of problems starts from zero.
        ScriptedPrompts prompts;
        // The user picks the default volume instead.
        prompts.choices = { VolumeChoice { VolumeChoice::Action::Open, defaultVolume() } };
        Start start(prompts);
        // True for the first case alone, as the volume then stays for the others. The holder
        // closes at the end of this block, before init() needs to open the file.
        if (!fs::exists(defaultVolume())) {
            VolumeHolder maker;
            fs::create_directories(home_.installation());
            ASSERT_TRUE(maker.create(defaultVolume()).ok());
        }
        ASSERT_TRUE(start.init({ c.argument.string() }));
        ASSERT_EQ(prompts.problems.size(), 1u);
        EXPECT_NE(prompts.problems[0].find(c.argument.string()), std::string::npos) << prompts.problems[0];
        EXPECT_NE(prompts.problems[0].find(c.fragment), std::string::npos) << prompts.problems[0];
        EXPECT_NE(prompts.problems[0].find("Choose another volume"), std::string::npos);
        EXPECT_EQ(start.app().volume().path(), defaultVolume());
        // The volume picked in place of the bad one is also the one stored as the last used.
        EXPECT_EQ(start.app().settings().volume.volumeLocation, defaultVolume());
    }
    // Nothing was written over the bad files, and the missing one was not made.
    EXPECT_EQ(readFile(garbage), garbageBytes);
    EXPECT_EQ(readFile(shortFile), "QUARN");
    EXPECT_FALSE(fs::exists(folder / "missing.vol"));

    // Cancelling the choice ends start-up without a window; a new volume may be made instead.
    {
        ScriptedPrompts prompts;
        Start start(prompts);
        // No choice is scripted here, and the prompts then answer as a user who cancels.
        EXPECT_FALSE(start.init({ garbage.string() }));
        EXPECT_EQ(start.app().mainFrame(), nullptr);
        EXPECT_FALSE(start.app().volume().isOpen());
    }
    ScriptedPrompts prompts;
    const fs::path fresh = folder / "fresh.vol";
    // The choices are used up in order. The first asks to create over the existing garbage file,
    // gets a message and leads to another question; the second names a free path and is carried
    // out.
    prompts.choices = { VolumeChoice { VolumeChoice::Action::Create, garbage },
        VolumeChoice { VolumeChoice::Action::Create, fresh } };
    Start start(prompts);
    ASSERT_TRUE(start.init({ garbage.string() }));
    ASSERT_EQ(prompts.messages.size(), 1u); // creating over the bad file is refused
    EXPECT_NE(prompts.messages[0].find("already exists"), std::string::npos);
    EXPECT_EQ(start.app().volume().path(), fresh.string());
    EXPECT_EQ(readFile(garbage), garbageBytes);
}

TEST_F(ApplicationStart, AVolumeInUseIsSaidAtOnceAndStartUpEndsWithoutOfferingAnother)
{
    fs::create_directories(home_.installation());
    // Stays open through both rounds of the loop, so the volume is in use whether it is reached as
    // the default or named as an argument.
    VolumeHolder other; // the copy that has it open
    ASSERT_TRUE(other.create(defaultVolume()).ok());
    for (const std::vector<std::string>& arguments :
        { std::vector<std::string> {}, std::vector<std::string> { defaultVolume() } }) {
        SCOPED_TRACE(arguments.size());
        ScriptedPrompts prompts;
        // Scripted though it must not be used: if start-up did offer another volume, it would get
        // an answer and the offer would show up in problems.
        prompts.choices = { VolumeChoice { VolumeChoice::Action::Open, defaultVolume() } };
        Start start(prompts);
        EXPECT_FALSE(start.init(arguments));
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_NE(
            prompts.messages[0].find("is in use: another program or window has it open."), std::string::npos)
            << prompts.messages[0];
        // The streamed text is evaluated when the check fails, and then problems has a first
        // entry, so the index is valid.
        EXPECT_TRUE(prompts.problems.empty()) << "a volume was offered: " << prompts.problems[0];
        EXPECT_EQ(start.app().mainFrame(), nullptr);
        EXPECT_FALSE(start.app().volume().isOpen());
    }
    // The refused starts must leave the other holder's volume as it was.
    EXPECT_TRUE(other.isOpen());
}

// Records the order of shut-down.
class RecordingWorker : public Stoppable {
public:
    explicit RecordingWorker(CQelApp& app)
        : app_(app)
    { }
    // Notes the request and nothing more; there is no thread behind this worker.
    void requestStop() override { stopAsked = true; }
    void join() override
    {
        joined = true;
        // The state is recorded at the moment of the join. By the time the test compares, the
        // application has been destroyed and can no longer be asked.
        volumeOpenAtJoin = app_.volume().isOpen();
        frameAliveAtJoin = app_.mainFrame() != nullptr;
    }

    bool stopAsked = false;
    bool joined = false;
    // Starts as false, so a worker that was never joined fails this check too.
    bool volumeOpenAtJoin = false;
    bool frameAliveAtJoin = false;

private:
    // Not owned. It is used inside join(), so the application has to be alive then; the flags can
    // be read afterwards.
    CQelApp& app_;
};

TEST_F(ApplicationStart, ShutDownJoinsEveryWorkerBeforeTheVolumeIsClosed)
{
    // Held by pointer so that the test can destroy the application halfway and go on looking at
    // the workers, which live on the stack.
    auto start = std::make_unique<Start>(prompts_);
    ASSERT_TRUE(start->init());
    RecordingWorker first(start->app());
    RecordingWorker second(start->app());
    start->app().addWorker(&first);
    start->app().addWorker(&second);
    start->exit();
    // Exit stops the workers before it writes what the program keeps, for the last time.
    EXPECT_TRUE(first.joined);
    // Destroys the application, which closes the volume. The flags checked next were set earlier,
    // while volume and window still existed.
    start.reset();
    for (const RecordingWorker* worker : { &first, &second }) {
        EXPECT_TRUE(worker->stopAsked);
        EXPECT_TRUE(worker->joined);
        EXPECT_TRUE(worker->volumeOpenAtJoin);
        EXPECT_TRUE(worker->frameAliveAtJoin);
    }
    // The volume was closed and can be opened again.
    VolumeHolder again;
    // A volume still held by the ended program would be refused here as in use.
    EXPECT_TRUE(again.open(defaultVolume(), nullptr).ok());
}

// Files a part of the program keeps, written at exit; the order of the writes is recorded.
class RecordingKeptFiles : public KeptFiles {
public:
    // The failure text is handed back by saveAndClose(), and the application puts it into the
    // message it shows at exit.
    RecordingKeptFiles(const RecordingWorker& worker, std::string failure)
        : worker_(worker)
        , failure_(std::move(failure))
    { }
    std::string saveAndClose() override
    {
        ++saves;
        // Copies the worker's flag at the time of saving. Looking at it after exit would not tell
        // which of the two came first.
        workerJoinedFirst = worker_.joined;
        return failure_;
    }

    int saves = 0;
    bool workerJoinedFirst = false;

private:
    const RecordingWorker& worker_;
    std::string failure_;
};

TEST_F(ApplicationStart, WhatCannotBeSavedAtExitIsToldOnceInOneMessage)
{
    Start start(prompts_);
    ASSERT_TRUE(start.init());
    RecordingWorker worker(start.app());
    start.app().addWorker(&worker);
    RecordingKeptFiles news(worker, "The news settings could not be saved.");
    start.app().addKeptFiles(&news);
    start.app().addKeptFiles(&news); // registered once
    // A file where the settings folder was: nothing can be written there now.
    const fs::path folder = Registry::settingsFolder();
    // Moving the folder aside and putting a plain file in its place makes creating it fail with
    // "not a directory", whatever rights the test runs with.
    fs::rename(folder, folder.string() + "-aside");
    std::ofstream(folder) << "in the way";
    // What start-up may have said is dropped, so the count below is that of exit alone.
    prompts_.messages.clear();

    start.exit();
    EXPECT_EQ(news.saves, 1);
    EXPECT_TRUE(news.workerJoinedFirst);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    const std::string& told = prompts_.messages[0];
    EXPECT_NE(told.find("The news settings could not be saved."), std::string::npos) << told;
    EXPECT_NE(told.find("The settings could not be saved: cannot create the folder " + folder.string()),
        std::string::npos)
        << told;
    // The system's own text for the error is asked for, because its wording depends on the
    // platform.
    EXPECT_NE(told.find(std::strerror(ENOTDIR)), std::string::npos) << told;
    // A second exit (the program's end runs once) says nothing more.
    start.app().ExitInstance();
    EXPECT_EQ(prompts_.messages.size(), 1u);
    // The plain file has to go first, since a folder cannot be renamed onto it. Both steps come
    // before the test ends, so the Start and the home are torn down with the folder back in place.
    fs::remove(folder);
    fs::rename(folder.string() + "-aside", folder);
}

TEST_F(ApplicationStart, ASettingsSaveThatFailsIsToldOncePerCause)
{
    Start start(prompts_);
    ASSERT_TRUE(start.init());
    const fs::path folder = Registry::settingsFolder();
    fs::rename(folder, folder.string() + "-aside");
    std::ofstream(folder) << "in the way";
    prompts_.messages.clear();
    // Both saves return false, yet the user hears of the cause once: the return value reports each
    // attempt, the message each new cause.
    EXPECT_FALSE(start.app().SaveSettings());
    EXPECT_FALSE(start.app().SaveSettings());
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_NE(prompts_.messages[0].find("The settings could not be saved"), std::string::npos);
    // Once a save has succeeded, the same failure is news again.
    fs::remove(folder);
    fs::rename(folder.string() + "-aside", folder);
    EXPECT_TRUE(start.app().SaveSettings());
    fs::rename(folder, folder.string() + "-aside");
    std::ofstream(folder) << "in the way";
    EXPECT_FALSE(start.app().SaveSettings());
    // The messages were not cleared in between: one from the first pair of failures and one from
    // the failure after the successful save.
    EXPECT_EQ(prompts_.messages.size(), 2u);
    fs::remove(folder);
    fs::rename(folder.string() + "-aside", folder);
}

TEST_F(ApplicationStart, SavesAPictureOfTheMainWindow)
{
    Start start(prompts_);
    ASSERT_TRUE(start.init());
    CMainFrame* frame = start.app().mainFrame();
    frame->showNormal();
    frame->setGeometry(40, 40, 1000, 640);
    ASSERT_TRUE(PumpUntil([&] { return frame->size() == QSize(1000, 640); }));
    // One more round of events, so that layout and painting still pending after the resize are
    // done before the picture is taken.
    QCoreApplication::processEvents();
    // grab() renders the widget itself and not the screen, so other windows in front do not
    // matter.
    QImage picture = frame->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The folder comes from a macro the build defines. It lies outside the test's home, so the
    // picture stays for a person to look at.
    const fs::path folder = fs::path(QUARN_TEST_OUTPUT_DIR);
    fs::create_directories(folder);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "main_window.png").string())));
    // The preview column shows the scheme's preview colour inside its margin.
    PreviewView* preview = frame->previewView();
    // The middle of the preview, translated into the frame's coordinates because the picture
    // starts at the frame's corner. Using it as a pixel position assumes one picture pixel per
    // widget unit, a device pixel ratio of 1.
    QPoint inside = preview->mapTo(frame, QPoint(preview->width() / 2, preview->height() / 2));
    EXPECT_EQ(picture.pixelColor(inside), ColourFromColorRef(start.app().colourSchemes().GetColor(4)));
}

} // namespace
} // namespace quarn
