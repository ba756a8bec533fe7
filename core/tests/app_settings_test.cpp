/*
 * Runs the application's settings against real store files: a machine store holding the
 * installation data, a user store holding the settings, and a profile view over the user store.
 * Most tests register an installation, put values into the user store or into a settings record,
 * load or save, and compare the typed fields with the raw stored values. Loading is itself a
 * writing step, because a first start stores values before any save. Where a test needs to know
 * what reached the disk, it drops the stores and loads them again, or opens a second store on the
 * same file.
 */
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "core/settings/registry_key.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <variant>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The load looks here for "InstallationLocation", without which it reports NotInstalled, and for
// "Initialized", which decides whether this is a first start.
constexpr std::string_view kMachineKey = "Software\\Morvane Software\\Quarn Professional\\1.0\\Settings";
// Must name the same key that the profile reaches as its section "Settings": the tests write
// through one and read through the other.
constexpr std::string_view kUserSettings = "Software\\Morvane Software\\Quarn\\1.0\\Settings";

// Reads the raw bytes, past the store's own parsing, so that a test can search for text that must
// not be on the disk. A file that cannot be opened gives an empty string.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the permission bits with the set-id and sticky bits, and drops the file type. If stat
// fails, the expectation records it and the zeroed struct makes the result 0.
unsigned modeOf(const fs::path& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Each test keeps its stores in a folder of its own below the private settings folder.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the running test, so tests do not see each other's stores.
        dir_ = Registry::settingsFolder() / "app-settings" / info->name();
        // Files left by an earlier run would hold "Initialized" and saved values, and first-start
        // tests would then no longer see a first start.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Only a path at this point: nothing is registered or created there until a test calls
        // install().
        install_ = (dir_ / "install").string();
        reopen();
    }

    // Drops the stores (flushing them) and loads them again from their files.
    void reopen()
    {
        // The profile is built on the user store, so it goes before it. Both old stores are gone
        // before new ones open the same files; otherwise the new ones could read what the old had
        // not yet written.
        profile_.reset();
        user_.reset();
        machine_.reset();
        machine_ = std::make_unique<Registry>(dir_ / "machine.ini");
        user_ = std::make_unique<Registry>(dir_ / "user.ini");
        profile_ = std::make_unique<Profile>(*user_);
    }

    // The assertion leaves only this helper, not the test that calls it; a failure here still
    // marks the test as failed.
    void install() { ASSERT_TRUE(AppSettings::registerInstallation(*machine_, install_)); }

    // Loads a fresh record from the stores as they stand in memory, so values just put there are
    // seen without reopen(). The load may write to both stores, so a second call can give another
    // result than the first, as firstRun does.
    AppSettings loaded(SettingsLoadResult* result = nullptr)
    {
        AppSettings s;
        SettingsLoadResult r = s.load(*machine_, *profile_);
        if (result != nullptr)
            *result = r;
        return s;
    }

    // Takes the value as stored, unsigned: a negative setting is cast by the caller, so -4 is
    // stored as 4294967292 and must come back as -4 before limits are applied.
    void putDword(std::string_view name, uint32_t value) { user_->writeDword(kUserSettings, name, value); }

    fs::path dir_;
    std::string install_;
    std::unique_ptr<Registry> machine_;
    std::unique_ptr<Registry> user_;
    // Declared after user_, so that it is also destroyed first when the fixture ends, the order
    // reopen() keeps by hand.
    std::unique_ptr<Profile> profile_;
};

using Expected = std::variant<int, std::string>;

// Every value the application writes to "Settings" and what a first save writes for it.
// "numWorkspaces" starts at 0 in every run and its current value is written; the never-read
// "lastFtpDownloadDir" and the unset password are written empty.
std::vector<std::pair<std::string, Expected>> savedDefaults(const std::string& install)
{
    // The largest 32-bit signed value, 2^31 - 1.
    const int big = 2147483647;
    // The alternative held matters as well as the value: an int must be stored as a Dword, a
    // string as a String, even for widths that are empty by default. VolumeLocation and
    // httpDownloadDirectory follow from the installation folder passed in.
    return {
        { "ThumbnailSizeX", 64 },
        { "ThumbnailSizeY", 64 },
        { "ShowToolbarLabels", 1 },
        { "HelpOnly", 1 },
        { "ThumbnailBorder", 5 },
        { "ThumbnailSpacing", 5 },
        { "numWorkspaces", 0 },
        { "useBackdrop", 0 },
        { "DefaultThumbnailSizeX", 64 },
        { "DefaultThumbnailSizeY", 64 },
        { "maxThumbnails", 100 },
        { "VolumeLocation", install + "/default.vol" },
        { "useDefaultVolume", 0 },
        { "useEncryptionSettings", 0 },
        { "autoMarkNew", 1 },
        { "copyFiles", 3 },
        { "password", std::string() },
        { "testForBrowser", 1 },
        { "consoleOutput", 1 },
        { "winPosLeft", 10 },
        { "winPosRight", 600 },
        { "winPosTop", 10 },
        { "winPosBottom", 400 },
        { "winPosMinX", -1 },
        { "winPosMinY", -1 },
        { "winPosMaxX", -1 },
        { "winPosMaxY", -1 },
        { "winPosShow", 3 },
        { "split0width", 200 },
        { "split1width", 150 },
        { "split2width", 250 },
        { "newsGrpListWidth", std::string() },
        { "newsArtListWidth", std::string() },
        { "panicKey", 0 },
        { "collectionHotKey", 0 },
        { "ftpFileModeBinary", 1 },
        { "ftpRefreshAfterUpload", 0 },
        { "ftpRefreshAfterDelete", 0 },
        { "ftpConnections", 0 },
        { "lastFtpDownloadDir", std::string() },
        { "httpScanMaxFiles", big },
        { "httpScanMaxSize", big },
        { "httpScanMinSize", 0 },
        { "httpScanElapsedTime", 300 },
        { "httpDownloadImageFiles", 1 },
        { "httpDownloadSoundFiles", 1 },
        { "httpDownloadMovieFiles", 1 },
        { "httpDownloadExecutables", 1 },
        { "httpDownloadTextFiles", 1 },
        { "httpDownloadUnknown", 1 },
        { "httpScanMaxBytes", big },
        { "httpIncludedFiles", std::string() },
        { "httpExcludedFiles", std::string() },
        { "httpScanMaxPages", big },
        { "httpScanWidth", big },
        { "httpScanDepth", big },
        { "httpMaxBytes", big },
        { "httpMaxTime", 300 },
        { "httpHttpFiles", std::string("htm;html;asp") },
        { "httpGetFileSize", 0 },
        { "httpIgnoreExternal", 0 },
        { "httpUseProxy", 0 },
        { "httpProxyName", std::string() },
        { "httpProxyPort", 8080 },
        { "httpProxyAuthName", std::string() },
        { "httpProxyAuthPasswd", std::string() },
        { "httpExcludedDomains", std::string() },
        { "httpMaxConnections", 4 },
        { "httpKeepAlive", 0 },
        { "httpDownloadAsScanned", 0 },
        { "httpDownloadDirectory", install },
    };
}

// Saves a record that was only loaded, then reads it back from the files. Each value is checked
// for type and content, and the full set of names is compared at the end, so a value added to the
// save without an entry in savedDefaults() fails here.
TEST_F(AppSettingsTest, FirstSaveWritesEveryDefaultWithItsTypeAndNothingElse)
{
    install();
    AppSettings s = loaded();
    ASSERT_TRUE(s.save(*profile_));
    reopen();

    // "layout" is binary and fits neither alternative of Expected, so it is entered by hand and
    // its bytes are checked separately below.
    std::set<std::string> expectedNames { "layout" };
    for (const auto& [name, value] : savedDefaults(install_)) {
        SCOPED_TRACE(name);
        expectedNames.insert(name);
        RegistryData data;
        ASSERT_EQ(user_->read(kUserSettings, name, data), RegistryStatus::Ok);
        if (std::holds_alternative<int>(value)) {
            EXPECT_EQ(data.type, RegistryType::Dword);
            // The fallback 12345 is in no row of the table, so a value the profile cannot read
            // does not pass as its default.
            EXPECT_EQ(profile_->GetProfileInt("Settings", name, 12345), std::get<int>(value));
        } else {
            EXPECT_EQ(data.type, RegistryType::String);
            EXPECT_EQ(data.bytes, std::get<std::string>(value));
        }
    }
    // Values the application reads but others write (the painter's defaults, the feature
    // switches, the proxy import's flag) are not written by this record.
    auto names = user_->valueNames(kUserSettings);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expectedNames);

    // Three default layouts of 240, 240, 140, 300, 100, little-endian.
    std::vector<uint8_t> layout;
    ASSERT_TRUE(profile_->GetProfileBinary("Settings", "layout", layout));
    // Three layouts of five 4-byte integers: 3 * 5 * 4 = 60. Asserted before the comparison, which
    // would otherwise read past the end of a shorter vector.
    ASSERT_EQ(layout.size(), 60u);
    // 300 is 0x012c, so its low byte 0x2c comes first and then 1; the other four numbers fit in
    // one byte.
    const uint8_t one[] = { 240, 0, 0, 0, 240, 0, 0, 0, 140, 0, 0, 0, 0x2c, 1, 0, 0, 100, 0, 0, 0 };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(std::begin(one), std::end(one), layout.begin() + 20 * i)) << i;
}

TEST_F(AppSettingsTest, ValuesReadButNotSavedTakeTheirDefaults)
{
    install();
    AppSettings s = loaded();
    EXPECT_EQ(s.thumbnails.thumbnailStyle, 0);
    EXPECT_EQ(s.thumbnails.thumbnailEdge, 1);
    EXPECT_EQ(s.thumbnails.thumbnailColor, 1);
    EXPECT_EQ(s.thumbnails.imageBufferSize, 50);
    EXPECT_EQ(s.thumbnails.useDDB, 0);
    EXPECT_EQ(s.features, (FeatureSwitches { 0, 1, 1, 1, 1, 1 }));
    EXPECT_EQ(s.web.httpInitialised, 0);
    EXPECT_EQ(s.framework.previewPages, 0);
    EXPECT_EQ(s.installationFolder, install_);

    // Stored values of those are taken as they are.
    putDword("ThumbnailStyle", 2);
    putDword("EnableFtp", 1);
    putDword("EnableNews", 0);
    putDword("HTTPInitialised", 1);
    putDword("ImageBufferSize", 7);
    s = loaded();
    EXPECT_EQ(s.thumbnails.thumbnailStyle, 2);
    EXPECT_EQ(s.features.enableFtp, 1);
    EXPECT_EQ(s.features.enableNews, 0);
    EXPECT_EQ(s.web.httpInitialised, 1);
    EXPECT_EQ(s.thumbnails.imageBufferSize, 7);
}

// A first start is told by the absence of "Initialized" in the machine store, and the load writes
// the value at once, so the very next load is no longer a first one.
TEST_F(AppSettingsTest, FirstStartWritesThumbnailWidthAndInitializedAndLaterStartsAreNotFirst)
{
    install();
    SettingsLoadResult r;
    AppSettings s = loaded(&r);
    EXPECT_EQ(r.status, SettingsLoadStatus::Ok);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(s.firstRun);
    // Written by the load itself, before any save.
    EXPECT_EQ(user_->readDword(kUserSettings, "ThumbnailSizeX", 0), 64u);
    // "Initialized" = 0 reaches the machine file at once.
    Registry machineOnDisk(dir_ / "machine.ini");
    RegistryData data;
    ASSERT_EQ(machineOnDisk.read(kMachineKey, "Initialized", data), RegistryStatus::Ok);
    EXPECT_EQ(data, (RegistryData { RegistryType::Dword, std::string(4, '\0') }));

    // The stored value is 0 and still counts: its presence as a four-byte number decides, not what
    // it is.
    EXPECT_FALSE(loaded().firstRun);
}

// Does not call install(), so the machine store has no location. The load must stop before writing
// anything: neither key may exist afterwards, not even through the first-start values.
TEST_F(AppSettingsTest, MissingInstallationLocationEndsStartUpWithItsMessage)
{
    SettingsLoadResult r;
    loaded(&r);
    EXPECT_EQ(r.status, SettingsLoadStatus::NotInstalled);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], "Exiting - this version has not been installed correctly.");
    EXPECT_FALSE(machine_->keyExists(kMachineKey));
    EXPECT_FALSE(user_->keyExists(kUserSettings));
}

// A location that is present but is not a string is a case between installed and missing: the load
// goes on with status Ok, but the folder and the volume path derived from it stay empty, and
// "Initialized" is neither read as a first start nor written.
TEST_F(AppSettingsTest, InstallationLocationOfAnotherTypeSkipsTheFirstRunCheck)
{
    const char bytes[] = { 'x' };
    machine_->writeBinary(kMachineKey, "InstallationLocation", bytes, sizeof bytes);
    SettingsLoadResult r;
    AppSettings s = loaded(&r);
    EXPECT_EQ(r.status, SettingsLoadStatus::Ok);
    EXPECT_FALSE(s.firstRun);
    EXPECT_TRUE(s.installationFolder.empty());
    EXPECT_TRUE(s.volume.volumeLocation.empty());
    RegistryData data;
    EXPECT_EQ(machine_->read(kMachineKey, "Initialized", data), RegistryStatus::NotFound);
}

// Whatever was stored, the value is a four-byte Dword after the load. A usable number is kept; an
// unusable one counts as absent, which makes it a first start and stores 0.
TEST_F(AppSettingsTest, InitializedIsReadThroughEitherDwordTypeInStoredByteOrder)
{
    install();
    struct Case {
        RegistryType type;
        std::string bytes;
        bool firstRun;
        uint32_t rewritten;
    };
    // The big-endian type is read in the same byte order as the plain one: 01 00 00 00 gives 1,
    // not 16777216. The string "1" and the one-byte Dword are both unusable. The explicit length 4
    // is needed because a string built from the bare literal would end at its first zero byte.
    const Case cases[] = {
        { RegistryType::Dword, std::string("\x07\0\0\0", 4), false, 7 },
        { RegistryType::DwordBigEndian, std::string("\x01\0\0\0", 4), false, 1 },
        { RegistryType::String, "1", true, 0 },
        { RegistryType::Dword, "\x01", true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        machine_->write(kMachineKey, "Initialized", RegistryData { c.type, c.bytes });
        AppSettings s = loaded();
        EXPECT_EQ(s.firstRun, c.firstRun);
        RegistryData data;
        ASSERT_EQ(machine_->read(kMachineKey, "Initialized", data), RegistryStatus::Ok);
        EXPECT_EQ(data.type, RegistryType::Dword);
        EXPECT_EQ(machine_->readDword(kMachineKey, "Initialized", 99), c.rewritten);
    }
}

// Gives the saved fields values other than their defaults, so that a field left out of the save or
// the load comes back as its default and fails the comparison.
TEST_F(AppSettingsTest, EverySavedValueSurvivesARoundTrip)
{
    install();
    AppSettings a = loaded();
    int n = 1000;
    // Each call gives a new number, so two fields stored under each other's names would show: the
    // window fields take 1001 to 1014, the web fields 1015 to 1025.
    auto next = [&n] { return ++n; };
    auto& t = a.thumbnails;
    // Values that have limits must lie within them, here 32 to 128 for sizes and 0 to 99 for
    // border and spacing; the load would otherwise change them and the comparison would fail.
    t.thumbnailSizeX = 40;
    t.thumbnailSizeY = 50;
    t.showToolbarLabels = 0;
    t.helpOnly = 0;
    t.thumbnailBorder = 7;
    t.thumbnailSpacing = 9;
    t.numWorkspaces = 12;
    t.useBackdrop = 1;
    t.defaultThumbnailSizeX = 96;
    t.defaultThumbnailSizeY = 100;
    t.maxThumbnails = 250;
    a.volume.volumeLocation = "/some/where/else.vol";
    a.volume.useDefaultVolume = 1;
    a.volume.useEncryptionSettings = 1;
    a.volume.autoMarkNew = 0;
    a.volume.copyFiles = 2;
    a.volume.testForBrowser = 0;
    a.volume.consoleOutput = 0;
    auto& w = a.window;
    for (int* p : { &w.winPosLeft, &w.winPosRight, &w.winPosTop, &w.winPosBottom, &w.winPosMinX,
             &w.winPosMinY, &w.winPosMaxX, &w.winPosMaxY, &w.winPosShow, &w.split0width, &w.split1width,
             &w.split2width, &w.panicKey, &w.collectionHotKey })
        *p = next();
    w.newsGrpListWidth = "10 20 30";
    w.newsArtListWidth = "40 50";
    a.ftp.ftpFileModeBinary = 0;
    a.ftp.ftpRefreshAfterUpload = 1;
    a.ftp.ftpRefreshAfterDelete = 1;
    // The empty entry in the middle must keep its place, so that the third connection does not
    // move up to second.
    a.ftp.connections = { "ftp://one", "", "ftp://three" };
    auto& h = a.web;
    for (int* p : { &h.httpScanMaxFiles, &h.httpScanMaxSize, &h.httpScanMinSize, &h.httpScanElapsedTime,
             &h.httpScanMaxBytes, &h.httpScanMaxPages, &h.httpScanWidth, &h.httpScanDepth, &h.httpMaxBytes,
             &h.httpMaxTime, &h.httpProxyPort })
        *p = next();
    // These switches are 1 by default, so 0 is the value that shows they were stored; the five set
    // to 1 below are 0 by default.
    for (int* p : { &h.httpDownloadImageFiles, &h.httpDownloadSoundFiles, &h.httpDownloadMovieFiles,
             &h.httpDownloadExecutables, &h.httpDownloadTextFiles, &h.httpDownloadUnknown })
        *p = 0;
    h.httpGetFileSize = h.httpIgnoreExternal = h.httpUseProxy = h.httpKeepAlive = h.httpDownloadAsScanned = 1;
    h.httpIncludedFiles = "*.jpg";
    h.httpExcludedFiles = "*.exe";
    h.httpHttpFiles = "htm;php";
    h.httpProxyName = "proxy.example";
    h.httpProxyAuthName = "user";
    h.httpProxyAuthPasswd = "proxy secret";
    h.httpExcludedDomains = "localhost";
    h.httpMaxConnections = 8;
    h.httpDownloadDirectory = "/downloads";
    // Negative numbers and 400000, which needs more than two bytes, check that the layout's
    // integers keep their sign and full width.
    a.layouts[1] = { 1, -2, 3, 400000, -5 };
    a.framework.recentFiles = { "/a.vol", "", "/c.jpg", "" };
    a.framework.previewPages = 2;
    ASSERT_TRUE(a.volume.password.set("start me"));
    ASSERT_TRUE(a.save(*profile_));

    reopen();
    AppSettings b = loaded();
    AppSettings expected = a;
    // The first load was a first start and set the flag; the load after reopen() finds
    // "Initialized" on the disk.
    expected.firstRun = false;
    expected.thumbnails.numWorkspaces = 0; // starts at 0 in every run
    // The groups are compared one by one first, so that a failure names the group; the comparison
    // of the whole record after them covers the members outside the groups.
    EXPECT_EQ(b.thumbnails, expected.thumbnails);
    EXPECT_EQ(b.volume, expected.volume);
    EXPECT_EQ(b.window, expected.window);
    EXPECT_EQ(b.ftp, expected.ftp);
    EXPECT_EQ(b.web, expected.web);
    EXPECT_EQ(b.framework, expected.framework);
    EXPECT_EQ(b.layouts, expected.layouts);
    EXPECT_EQ(b, expected);
    EXPECT_EQ(b.volume.password.check("start me"), PasswordCheck::Match);
    // The entries are numbered from 1 and empty ones keep their number: the third path of the list
    // is stored as "File3".
    EXPECT_EQ(profile_->GetProfileString("Recent File List", "File3"), "/c.jpg");
}

// The folder is still in the store when the record is loaded again, so the empty field shows that
// the load passes it over, not that it was lost.
TEST_F(AppSettingsTest, LastTransferFolderIsWrittenButNeverRead)
{
    install();
    AppSettings a = loaded();
    a.ftp.lastFtpDownloadDir = "/tmp/last";
    ASSERT_TRUE(a.save(*profile_));
    EXPECT_EQ(profile_->GetProfileString("Settings", "lastFtpDownloadDir"), "/tmp/last");
    EXPECT_EQ(loaded().ftp.lastFtpDownloadDir, "");
}

TEST_F(AppSettingsTest, OutOfRangeValuesAreHeldWithinTheirLimits)
{
    install();
    struct Limit {
        // The field is reached through a plain function pointer, to which lambdas without captures
        // convert, so one table can cover members of different groups and the computed preset.
        const char* name;
        int stored;
        int held;
        int (*field)(const AppSettings&);
    };
    // Values outside a range go to its nearer end: a border of 150 becomes 99 and -4 becomes 0.
    // Two rows differ: numWorkspaces drops any stored value for 0, and a painter preset of -1
    // becomes 3, the upper end, not the lower.
    const Limit cases[] = {
        { "ThumbnailBorder", 150, 99, [](const AppSettings& s) { return s.thumbnails.thumbnailBorder; } },
        { "ThumbnailBorder", -4, 0, [](const AppSettings& s) { return s.thumbnails.thumbnailBorder; } },
        { "ThumbnailSpacing", 100, 99, [](const AppSettings& s) { return s.thumbnails.thumbnailSpacing; } },
        { "copyFiles", 0, 1, [](const AppSettings& s) { return s.volume.copyFiles; } },
        { "copyFiles", 4, 3, [](const AppSettings& s) { return s.volume.copyFiles; } },
        { "copyFiles", 2, 2, [](const AppSettings& s) { return s.volume.copyFiles; } },
        { "ThumbnailSizeX", 100000, 128, [](const AppSettings& s) { return s.thumbnails.thumbnailSizeX; } },
        { "ThumbnailSizeY", 0, 32, [](const AppSettings& s) { return s.thumbnails.thumbnailSizeY; } },
        { "DefaultThumbnailSizeX", -7, 32,
            [](const AppSettings& s) { return s.thumbnails.defaultThumbnailSizeX; } },
        { "DefaultThumbnailSizeY", 5000, 128,
            [](const AppSettings& s) { return s.thumbnails.defaultThumbnailSizeY; } },
        { "maxThumbnails", 0, 1, [](const AppSettings& s) { return s.thumbnails.maxThumbnails; } },
        { "httpMaxConnections", 0, 1, [](const AppSettings& s) { return s.web.httpMaxConnections; } },
        { "httpMaxConnections", 1000, 20, [](const AppSettings& s) { return s.web.httpMaxConnections; } },
        { "numWorkspaces", 9, 0, [](const AppSettings& s) { return s.thumbnails.numWorkspaces; } },
        // The painter's default preset keeps any value; only the preset it loads is limited.
        { "ThumbnailColor", 7, 7, [](const AppSettings& s) { return s.thumbnails.thumbnailColor; } },
        { "ThumbnailColor", 7, 3, [](const AppSettings& s) { return s.thumbnails.painterPreset(); } },
        { "ThumbnailColor", 2, 2, [](const AppSettings& s) { return s.thumbnails.painterPreset(); } },
        { "ThumbnailColor", -1, 3, [](const AppSettings& s) { return s.thumbnails.painterPreset(); } },
    };
    for (const Limit& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.stored));
        putDword(c.name, static_cast<uint32_t>(c.stored));
        SettingsLoadResult r;
        AppSettings s = loaded(&r);
        // A value out of range is corrected quietly; it does not make the load fail.
        EXPECT_EQ(r.status, SettingsLoadStatus::Ok);
        EXPECT_EQ(c.field(s), c.held);
        // Several rows use the same name and the store is shared by the whole loop, so each case
        // removes its value before the next.
        user_->deleteValue(kUserSettings, c.name);
    }
}

// Nothing is converted: the string "12" does not become a border of 12 but leaves the default 5. A
// number under "password" counts as no password at all, unlike an unusable string there, which
// asks for a new one.
TEST_F(AppSettingsTest, ValuesOfTheWrongTypeReadAsAbsent)
{
    install();
    user_->writeString(kUserSettings, "ThumbnailBorder", "12");
    user_->writeString(kUserSettings, "httpMaxConnections", "9");
    user_->writeDword(kUserSettings, "httpHttpFiles", 5);
    user_->writeDword(kUserSettings, "password", 5);
    const char raw[] = { 1, 2, 3 };
    user_->writeBinary(kUserSettings, "winPosLeft", raw, sizeof raw);
    AppSettings s = loaded();
    EXPECT_EQ(s.thumbnails.thumbnailBorder, 5);
    EXPECT_EQ(s.web.httpMaxConnections, 4);
    EXPECT_EQ(s.web.httpHttpFiles, "htm;html;asp");
    EXPECT_FALSE(s.volume.password.isSet());
    EXPECT_FALSE(s.volume.password.needsReset());
    EXPECT_EQ(s.window.winPosLeft, 10);
}

TEST_F(AppSettingsTest, TransferConnectionCountOutsideItsRangeGivesNoConnections)
{
    install();
    // Stores 31 entries, numbers 0 to 30, one more than may be read, so that a count of 31 is
    // refused for being out of range and not because an entry is missing.
    for (int i = 0; i < 31; ++i)
        user_->writeString(kUserSettings, "ftpConnection" + std::to_string(i), "site " + std::to_string(i));

    putDword("ftpConnections", 30);
    SettingsLoadResult r;
    AppSettings s = loaded(&r);
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(s.ftp.connections.size(), 30u);
    EXPECT_EQ(s.ftp.connections.front(), "site 0");
    EXPECT_EQ(s.ftp.connections.back(), "site 29");

    // A bad count is not cut down to 30: the whole list is dropped and a message reports it, while
    // the load itself still succeeds. The last value would ask for over a thousand million
    // entries.
    for (int bad : { 31, -1, 1 << 30 }) {
        SCOPED_TRACE(bad);
        putDword("ftpConnections", static_cast<uint32_t>(bad));
        s = loaded(&r);
        EXPECT_EQ(r.status, SettingsLoadStatus::Ok);
        // The result is replaced by each load, so exactly one message is expected in every round.
        EXPECT_EQ(r.messages, std::vector<std::string> { "Problem reading ftp connections" });
        EXPECT_TRUE(s.ftp.connections.empty());
    }
}

TEST_F(AppSettingsTest, LayoutIsTakenOnlyFromExactlySixtyBinaryBytes)
{
    install();
    // Fifteen little-endian integers, 1 to 15, each one byte followed by three zeros. The first
    // layout is then 1 to 5 and the third 11 to 15.
    std::string sixty;
    for (int i = 0; i < 15; ++i) {
        sixty += static_cast<char>(i + 1);
        sixty += std::string(3, '\0');
    }
    struct Case {
        RegistryType type;
        std::string bytes;
        bool taken;
    };
    // The length must be exact, 59 and 61 bytes being refused alike, and a String is refused even
    // with the right bytes. The resource list type is taken as Binary is.
    const Case cases[] = {
        { RegistryType::Binary, sixty, true },
        { RegistryKey::kResourceList, sixty, true },
        { RegistryType::Binary, sixty.substr(0, 59), false },
        { RegistryType::Binary, sixty + '\x01', false },
        { RegistryType::String, sixty, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        user_->write(kUserSettings, "layout", RegistryData { c.type, c.bytes });
        AppSettings s = loaded();
        if (c.taken) {
            EXPECT_EQ(s.layouts[0], (UserLayout { 1, 2, 3, 4, 5 }));
            EXPECT_EQ(s.layouts[2], (UserLayout { 11, 12, 13, 14, 15 }));
        } else {
            // A refused value leaves all three layouts at their defaults; none is filled from the
            // part that would have fitted.
            for (const UserLayout& layout : s.layouts)
                EXPECT_EQ(layout, (UserLayout { 240, 240, 140, 300, 100 }));
        }
    }
}

TEST_F(AppSettingsTest, StartupPasswordIsStoredOnlyAsASlowHash)
{
    install();
    AppSettings a = loaded();
    EXPECT_EQ(a.volume.password.check("anything"), PasswordCheck::NotSet);
    ASSERT_TRUE(a.volume.password.set("Tr0ub4dor&3"));
    a.web.httpProxyAuthPasswd = "proxy-pa55";
    ASSERT_TRUE(a.save(*profile_));

    std::string text = fileText(user_->path());
    EXPECT_EQ(text.find("Tr0ub4dor&3"), std::string::npos);
    // Read and write for the owner alone, since the file holds the password's hash and other
    // settings of the user.
    EXPECT_EQ(modeOf(user_->path()), 0600u);
    std::string stored = profile_->GetProfileString("Settings", "password");
    // A reverse search from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;

    // Each setting draws a new salt.
    StartupPassword again;
    ASSERT_TRUE(again.set("Tr0ub4dor&3"));
    // The same password gives another stored text, so stored values cannot be compared to learn
    // whether two passwords are equal; check() has to be used.
    EXPECT_NE(again.storedValue(), stored);

    reopen();
    AppSettings b = loaded();
    EXPECT_TRUE(b.volume.password.isSet());
    EXPECT_EQ(b.volume.password.check("Tr0ub4dor&3"), PasswordCheck::Match);
    EXPECT_EQ(b.volume.password.check("tr0ub4dor&3"), PasswordCheck::Mismatch);
    // With a password set, an empty entry is a mismatch and not NotSet.
    EXPECT_EQ(b.volume.password.check(""), PasswordCheck::Mismatch);

    // Setting an empty password removes it.
    ASSERT_TRUE(b.volume.password.set(""));
    ASSERT_TRUE(b.save(*profile_));
    // The fallback "x" tells a value stored as empty from one that is missing: removing the
    // password writes an empty string.
    EXPECT_EQ(profile_->GetProfileString("Settings", "password", "x"), "");
    EXPECT_EQ(loaded().volume.password.check("Tr0ub4dor&3"), PasswordCheck::NotSet);
}

TEST_F(AppSettingsTest, PasswordNotStoredAsAHashMustBeSetAgainAndLeavesTheFile)
{
    install();
    // In order: plain text; a short text with the right prefix; the prefix with 200 letters, 210
    // characters in all; and a prefix broken by a zero byte, whose length of 11 must be given or
    // the string would end there.
    const std::string forms[] = { "hunter2", "$argon2id$garbage-but-no-terminator-check",
        "$argon2id$" + std::string(200, 'a'), std::string("$argon2i\0d$", 11) };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form.size());
        user_->writeString(kUserSettings, "password", form);
        AppSettings s = loaded();
        // The same conditions as for a stored text taken as a hash: under 128 characters, no zero
        // byte, the right prefix. Of the four forms only the second meets them.
        if (form.size() < 128 && form.find('\0') == std::string::npos && form.rfind("$argon2id$", 0) == 0) {
            // Looks like a hash but does not verify: a plain mismatch, never a match.
            EXPECT_EQ(s.volume.password.check(form), PasswordCheck::Mismatch);
            continue;
        }
        EXPECT_TRUE(s.volume.password.needsReset());
        // Even the exact stored text does not match: a password kept as plain text no longer opens
        // anything until a new one is set.
        EXPECT_EQ(s.volume.password.check(form), PasswordCheck::NeedsReset);
        EXPECT_EQ(s.volume.password.check(""), PasswordCheck::NeedsReset);
        ASSERT_TRUE(s.save(*profile_));
        // The save must put something else in place of the plain text, yet keep the need for a new
        // password, which the next load checks.
        EXPECT_EQ(fileText(user_->path()).find("hunter2"), std::string::npos);
        // The need to set it again survives the next start.
        EXPECT_TRUE(loaded().volume.password.needsReset());
        ASSERT_TRUE(s.volume.password.set("new one"));
        EXPECT_EQ(s.volume.password.check("new one"), PasswordCheck::Match);
        EXPECT_FALSE(s.volume.password.needsReset());
    }
}

TEST_F(AppSettingsTest, SecretsNeverReachTheTrace)
{
    install();
    user_->writeString(kUserSettings, "password", "clear-secret-1");
    user_->writeString(kUserSettings, "httpProxyAuthPasswd", "proxy-secret-2");
    // A count out of range makes the load write a trace line. Finding its name below shows that
    // the trace was on and captured; without it the searches for secrets would pass on an empty
    // text.
    putDword("ftpConnections", 99);
    ScopedTraceToStandardError traceOn;
    ::testing::internal::CaptureStderr();
    AppSettings s = loaded();
    s.volume.password.check("clear-secret-1");
    // The set, the wrong check and the save run while the trace is captured, and the last load
    // then reads the new hash, so its prefix is searched for too.
    s.volume.password.set("typed-secret-3");
    s.volume.password.check("typed-secret-4");
    s.save(*profile_);
    loaded();
    std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("ftpConnections"), std::string::npos) << trace;
    for (const char* secret :
        { "clear-secret-1", "proxy-secret-2", "typed-secret-3", "typed-secret-4", "$argon2" })
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

// The first registration decides: it creates the folder with its parents, open to the owner alone,
// and stores the location on the disk. A later call with another folder succeeds but changes
// nothing, and the default volume and download folder follow the first.
TEST_F(AppSettingsTest, RegisteringTheInstallationKeepsAnExistingLocation)
{
    fs::path folder = dir_ / "data" / "quarn";
    ASSERT_TRUE(AppSettings::registerInstallation(*machine_, folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(
        Registry(dir_ / "machine.ini").readString(kMachineKey, "InstallationLocation", ""), folder.string());

    ASSERT_TRUE(AppSettings::registerInstallation(*machine_, dir_ / "elsewhere"));
    EXPECT_EQ(machine_->readString(kMachineKey, "InstallationLocation", ""), folder.string());

    AppSettings s = loaded();
    EXPECT_EQ(s.installationFolder, folder.string());
    EXPECT_EQ(s.volume.volumeLocation, (folder / "default.vol").string());
    EXPECT_EQ(s.web.httpDownloadDirectory, folder.string());
}

TEST(AppSettingsFolder, InstallationFolderFollowsTheDataHome)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // Needs the variable set in the environment of the test run; asserted because building a path
    // from a null pointer is undefined.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(AppSettings::defaultInstallationFolder(), fs::path(data) / "quarn");
}

TEST(ClampIntTest, RaisesThenLowers)
{
    // The last row has its limits crossed to show the order: 7 is raised to 10 and then lowered to
    // 5. Lowering first would give 10.
    const int cases[][4] = { { -5, 0, 99, 0 }, { 150, 0, 99, 99 }, { 50, 0, 99, 50 }, { 7, 10, 5, 5 } };
    for (const auto& c : cases) {
        int v = c[0];
        ClampInt(v, c[1], c[2]);
        EXPECT_EQ(v, c[3]) << c[0];
    }
}

} // namespace
} // namespace quarn
