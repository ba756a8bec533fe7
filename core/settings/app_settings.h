// The application's own settings: every value of the profile section "Settings" that the
// application keeps, plus the installation folder and first-run flag from the machine store and
// the three user layouts. Plain data with a loader run once at start-up and a saver run at exit,
// after the start-up volume choice, after each change of the volume and when an option page asks.
// Toolkit-free, so the shell and the engines share it.
//
// Where the values live:
//   machine store, key kMachineSettingsKey: "InstallationLocation" (text), "Initialized" (DWORD);
//   profile section "Settings": the values of the groups below, and "layout" (binary, 60 bytes);
//   profile section "Recent File List": "File1" to "File4".
//
// Start-up order (the shell's part): registerInstallation(), then AppSettings::load(), then the
// colour schemes, the one-time proxy import and the owners' records (file actions, speech
// templates, index and auto-category settings, display records, download folders, thumbnail page);
// the painter defaults come from the thumbnail group. load() reports what the user must be told.
//
// Secrets: the start-up password is kept only as a hash (StartupPassword); the proxy password
// ("httpProxyAuthPasswd") has to be sent to the proxy and so is kept as text, in the settings file
// that the store keeps owner-only (0600). Neither ever reaches a trace.
//
// Threads: a plain value: no lock of its own; load() and save() may run on any thread, as the
// stores serialise their own calls. The program's record is reached through its host
// (FrameHost::settings()), whose rule is the user-interface thread's. The stores passed in must
// outlive the call only.
#pragma once

#include "core/crypto/startup_password.h"
#include "platform/registry.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Raises value to low when below it, then lowers it to high when above it.
void ClampInt(int& value, int low, int high);

// Thumbnails and display.
struct ThumbnailDisplaySettings {
    int thumbnailSizeX = 64; // "ThumbnailSizeX", displayed thumbnail width
    int thumbnailSizeY = 64; // "ThumbnailSizeY"
    int showToolbarLabels = 1; // "ShowToolbarLabels"
    int helpOnly = 1; // "HelpOnly"
    int thumbnailBorder = 5; // "ThumbnailBorder", 0..99
    int thumbnailSpacing = 5; // "ThumbnailSpacing", 0..99
    int thumbnailStyle = 0; // "ThumbnailStyle", painter's default cell style (not saved here)
    int thumbnailEdge = 1; // "ThumbnailEdge", painter's default edge kind (not saved here)
    int thumbnailColor = 1; // "ThumbnailColor", painter's default preset 0..3 (not saved here)
    // "numWorkspaces": the stored value is read but not used; the count starts at 0 in every run,
    // the main frame and the file view change it, and its current value is saved.
    int numWorkspaces = 0;
    int useBackdrop = 0; // "useBackdrop"
    int defaultThumbnailSizeX = 64; // "DefaultThumbnailSizeX", given to a volume when opened
    int defaultThumbnailSizeY = 64; // "DefaultThumbnailSizeY"
    int maxThumbnails = 100; // "maxThumbnails", items per page of the thumbnail lists
    int imageBufferSize = 50; // "ImageBufferSize" (not saved here)
    int useDDB = 0; // "useDDB" (not saved here)
    // "ThumbnailDecodeLimit": the milliseconds one thumbnail's picture may take to decode before
    // it is drawn as a picture that could not be read, so one odd file never holds up a page;
    // 0: no limit (not saved here).
    static constexpr int kDefaultDecodeLimitMs = 15000;
    int thumbnailDecodeLimit = kDefaultDecodeLimitMs;

    // The painter preset that "ThumbnailColor" loads: the value when in 0..3, else 3.
    int painterPreset() const { return thumbnailColor >= 0 && thumbnailColor <= 3 ? thumbnailColor : 3; }

    bool operator==(const ThumbnailDisplaySettings&) const = default;
};

// Volume and files.
struct VolumeFileSettings {
    std::string volumeLocation; // "VolumeLocation", default <installation folder>/default.vol
    int useDefaultVolume = 0; // "useDefaultVolume"
    int useEncryptionSettings = 0; // "useEncryptionSettings"
    int autoMarkNew = 1; // "autoMarkNew"
    int copyFiles = 3; // "copyFiles": 1 copy, 2 move, 3 link
    StartupPassword password; // "password", stored as a hash only
    int testForBrowser = 1; // "testForBrowser"
    int consoleOutput = 1; // "consoleOutput"

    bool operator==(const VolumeFileSettings&) const = default;
};

// Window and panes.
struct WindowPaneSettings {
    int winPosLeft = 10; // "winPosLeft"; 0 means no saved placement
    int winPosRight = 600; // "winPosRight"
    int winPosTop = 10; // "winPosTop"
    int winPosBottom = 400; // "winPosBottom"
    int winPosMinX = -1; // "winPosMinX"
    int winPosMinY = -1; // "winPosMinY"
    int winPosMaxX = -1; // "winPosMaxX"
    int winPosMaxY = -1; // "winPosMaxY"
    int winPosShow = 3; // "winPosShow"
    int split0width = 200; // "split0width"
    int split1width = 150; // "split1width"
    int split2width = 250; // "split2width"
    std::string newsGrpListWidth; // "newsGrpListWidth"
    std::string newsArtListWidth; // "newsArtListWidth"
    int panicKey = 0; // "panicKey", virtual key of hot key 1
    int collectionHotKey = 0; // "collectionHotKey", virtual key of hot key 2

    bool operator==(const WindowPaneSettings&) const = default;
};

// Feature switches: read, never written; every feature is present whatever they hold.
struct FeatureSwitches {
    int enableFtp = 0; // "EnableFtp"
    int enableVol = 1; // "EnableVol"
    int enableFile = 1; // "EnableFile"
    int enableNews = 1; // "EnableNews"
    int enableScan = 1; // "EnableScan"
    int enableProp = 1; // "EnableProp"

    bool operator==(const FeatureSwitches&) const = default;
};

// File transfer connections.
struct FtpSettings {
    static constexpr int kMaxConnections = 30;

    int ftpFileModeBinary = 1; // "ftpFileModeBinary"
    int ftpRefreshAfterUpload = 0; // "ftpRefreshAfterUpload"
    int ftpRefreshAfterDelete = 0; // "ftpRefreshAfterDelete"
    // "ftpConnections" is the count of these, "ftpConnection%d" (from 0) each text; at most 30.
    std::vector<std::string> connections;
    std::string lastFtpDownloadDir; // "lastFtpDownloadDir": never read, written at save

    bool operator==(const FtpSettings&) const = default;
};

// Web scanning and proxy.
struct WebScanSettings {
    static constexpr int kUnlimited = 2147483647;

    int httpScanMaxFiles = kUnlimited; // option 7
    int httpScanMaxSize = kUnlimited; // option 9
    int httpScanMinSize = 0; // option 8
    int httpScanElapsedTime = 300; // option 10
    int httpDownloadImageFiles = 1; // option 19, kind 1
    int httpDownloadSoundFiles = 1; // option 19, kind 2
    int httpDownloadMovieFiles = 1; // option 19, kind 3
    int httpDownloadExecutables = 1; // option 19, kind 6
    int httpDownloadTextFiles = 1; // option 19, kind 4
    int httpDownloadUnknown = 1; // option 19, kind 0
    int httpScanMaxBytes = kUnlimited; // option 11
    std::string httpIncludedFiles; // option 14
    std::string httpExcludedFiles; // option 15
    int httpScanMaxPages = kUnlimited; // option 2
    int httpScanWidth = kUnlimited; // option 1
    int httpScanDepth = kUnlimited; // option 0
    int httpMaxBytes = kUnlimited; // option 4
    int httpMaxTime = 300; // option 3
    std::string httpHttpFiles = "htm;html;asp"; // option 5
    int httpGetFileSize = 0; // option 6
    int httpIgnoreExternal = 0; // option 23
    int httpUseProxy = 0; // use the proxy record
    std::string httpProxyName; // proxy host
    int httpProxyPort = 8080; // proxy port
    std::string httpProxyAuthName; // proxy user
    std::string httpProxyAuthPasswd; // proxy password: a secret, never traced
    std::string httpExcludedDomains; // domains reached without the proxy
    int httpMaxConnections = 4; // number of download connections, 1..20
    int httpKeepAlive = 0; // option 22
    int httpDownloadAsScanned = 0; // option 21
    std::string httpDownloadDirectory; // option 20, default the installation folder
    // "HTTPInitialised": read here, written by the one-time proxy import itself.
    int httpInitialised = 0;

    bool operator==(const WebScanSettings&) const = default;
};

// The framework's own values in the same profile.
struct FrameworkSettings {
    static constexpr int kRecentFiles = 4;

    std::array<std::string, kRecentFiles> recentFiles; // "Recent File List": "File1" to "File4"
    int previewPages = 0; // "PreviewPages" of "Settings"; written only when not 0

    bool operator==(const FrameworkSettings&) const = default;
};

// One user layout: the widths of the main splitter's three columns, then two values kept as read.
using UserLayout = std::array<int32_t, 5>;

enum class SettingsLoadStatus {
    Ok,
    NotInstalled, // "InstallationLocation" missing: tell the user kNotInstalledMessage and end
    RegistryProblem, // "ThumbnailSizeX" unreadable after it was written: kRegistryProblemMessage, end
};

struct SettingsLoadResult {
    SettingsLoadStatus status = SettingsLoadStatus::Ok;
    // Texts to show the user, in order (also on success, e.g. kFtpConnectionsMessage).
    std::vector<std::string> messages;
};

struct AppSettings {
    static constexpr std::string_view kMachineSettingsKey
        = "Software\\Morvane Software\\Quarn Professional\\1.0\\Settings";
    static constexpr std::string_view kSection = "Settings";
    static constexpr std::string_view kRecentFileSection = "Recent File List";
    static constexpr size_t kLayoutCount = 3;
    static constexpr size_t kLayoutBytes = kLayoutCount * 5 * 4;
    static_assert(kLayoutBytes == 60);
    static constexpr UserLayout kDefaultLayout = { 240, 240, 140, 300, 100 };

    static constexpr std::string_view kNotInstalledMessage
        = "Exiting - this version has not been installed correctly.";
    static constexpr std::string_view kRegistryProblemMessage = "Problem reading registry";
    static constexpr std::string_view kFtpConnectionsMessage = "Problem reading ftp connections";

    std::string installationFolder; // from "InstallationLocation"
    bool firstRun = false; // "Initialized" was absent from the machine store
    std::array<UserLayout, kLayoutCount> layouts = { kDefaultLayout, kDefaultLayout, kDefaultLayout };

    ThumbnailDisplaySettings thumbnails;
    VolumeFileSettings volume;
    WindowPaneSettings window;
    FeatureSwitches features;
    FtpSettings ftp;
    WebScanSettings web;
    FrameworkSettings framework;

    // The installation folder on this system: $XDG_DATA_HOME/quarn when that variable holds an
    // absolute path, else $HOME/.local/share/quarn.
    static std::filesystem::path defaultInstallationFolder();
    // Stands in for the installer: records the folder as "InstallationLocation" in the machine
    // store (and flushes it) unless a text is already there, and creates the folder (0700). False
    // when the value could not be stored or the folder not created.
    static bool registerInstallation(Registry& machine, const std::filesystem::path& folder);

    // Resets every value to its default; the defaults of "VolumeLocation" and
    // "httpDownloadDirectory" derive from the installation folder.
    void setDefaults(std::string_view installationFolder);

    // Reads everything: the machine values (writing "Initialized" back and flushing the machine
    // store), "layout", then the "Settings" values with their checks and limits. Values missing or
    // of another type take their defaults.
    SettingsLoadResult load(Registry& machine, Profile& profile);
    // Writes the values the application saves, "layout" and the recent-file list, then flushes the
    // profile's store. False when a write or the flush failed (the values stay in memory).
    bool save(Profile& profile) const;

    bool operator==(const AppSettings&) const = default;
};

} // namespace quarn
