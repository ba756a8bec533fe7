/*
 * Moves the settings record between memory and two stores: a machine-wide one for the installation
 * folder and first-run flag, and the user's profile for the rest. One list, forEachValue(), names
 * the values of the main section; load() walks it with a Loader and save() with a Saver, while the
 * layouts and the recent files are handled beside it. registerInstallation() has to come before
 * the first load(), which stops when no installation location is stored. Within load() the order
 * matters too: defaults first, then stored values over them, then the limits.
 */
#include "core/settings/app_settings.h"

#include "core/debug_printf.h"
#include "core/settings/registry_key.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace quarn {

namespace {

// Whether a value is read at load and written at save.
enum class Use {
    Saved, // read and written
    ReadOnly, // read, never written by this record
    WriteOnly, // written, never read
};

// Every value of "Settings" that the record keeps, in the order of its groups. The same list
// drives loading, saving and the tests' view of the names, so a value cannot be read under one
// name and written under another.
template <typename Settings, typename Visitor> void forEachValue(Settings& s, Visitor&& v)
{
    // Settings is deduced as const AppSettings in save() and as plain AppSettings in load(), so
    // these group references turn const by themselves and one list serves both directions.
    auto& t = s.thumbnails;
    v.integer("ThumbnailSizeX", t.thumbnailSizeX, Use::Saved);
    v.integer("ThumbnailSizeY", t.thumbnailSizeY, Use::Saved);
    v.integer("ShowToolbarLabels", t.showToolbarLabels, Use::Saved);
    v.integer("HelpOnly", t.helpOnly, Use::Saved);
    v.integer("ThumbnailBorder", t.thumbnailBorder, Use::Saved);
    v.integer("ThumbnailSpacing", t.thumbnailSpacing, Use::Saved);
    // ReadOnly entries are skipped by the Saver, so a value put in the store by hand survives
    // every save, even when load() has clamped the copy in memory.
    v.integer("ThumbnailStyle", t.thumbnailStyle, Use::ReadOnly);
    v.integer("ThumbnailEdge", t.thumbnailEdge, Use::ReadOnly);
    v.integer("ThumbnailColor", t.thumbnailColor, Use::ReadOnly);
    v.integer("numWorkspaces", t.numWorkspaces, Use::Saved); // the loader sets it to 0 afterwards
    v.integer("useBackdrop", t.useBackdrop, Use::Saved);
    v.integer("DefaultThumbnailSizeX", t.defaultThumbnailSizeX, Use::Saved);
    v.integer("DefaultThumbnailSizeY", t.defaultThumbnailSizeY, Use::Saved);
    v.integer("maxThumbnails", t.maxThumbnails, Use::Saved);
    v.integer("ImageBufferSize", t.imageBufferSize, Use::ReadOnly);
    v.integer("useDDB", t.useDDB, Use::ReadOnly);
    v.integer("ThumbnailDecodeLimit", t.thumbnailDecodeLimit, Use::ReadOnly);

    auto& f = s.volume;
    v.text("VolumeLocation", f.volumeLocation, Use::Saved);
    v.integer("useDefaultVolume", f.useDefaultVolume, Use::Saved);
    v.integer("useEncryptionSettings", f.useEncryptionSettings, Use::Saved);
    v.integer("autoMarkNew", f.autoMarkNew, Use::Saved);
    v.integer("copyFiles", f.copyFiles, Use::Saved);
    // Takes no Use: the password is both read and written, but through StartupPassword's stored
    // form instead of as a plain text field.
    v.password("password", f.password);
    v.integer("testForBrowser", f.testForBrowser, Use::Saved);
    v.integer("consoleOutput", f.consoleOutput, Use::Saved);

    auto& w = s.window;
    v.integer("winPosLeft", w.winPosLeft, Use::Saved);
    v.integer("winPosRight", w.winPosRight, Use::Saved);
    v.integer("winPosTop", w.winPosTop, Use::Saved);
    v.integer("winPosBottom", w.winPosBottom, Use::Saved);
    v.integer("winPosMinX", w.winPosMinX, Use::Saved);
    v.integer("winPosMinY", w.winPosMinY, Use::Saved);
    v.integer("winPosMaxX", w.winPosMaxX, Use::Saved);
    v.integer("winPosMaxY", w.winPosMaxY, Use::Saved);
    v.integer("winPosShow", w.winPosShow, Use::Saved);
    v.integer("split0width", w.split0width, Use::Saved);
    v.integer("split1width", w.split1width, Use::Saved);
    v.integer("split2width", w.split2width, Use::Saved);
    v.text("newsGrpListWidth", w.newsGrpListWidth, Use::Saved);
    v.text("newsArtListWidth", w.newsArtListWidth, Use::Saved);
    v.integer("panicKey", w.panicKey, Use::Saved);
    v.integer("collectionHotKey", w.collectionHotKey, Use::Saved);

    auto& e = s.features;
    v.integer("EnableFtp", e.enableFtp, Use::ReadOnly);
    v.integer("EnableVol", e.enableVol, Use::ReadOnly);
    v.integer("EnableFile", e.enableFile, Use::ReadOnly);
    v.integer("EnableNews", e.enableNews, Use::ReadOnly);
    v.integer("EnableScan", e.enableScan, Use::ReadOnly);
    v.integer("EnableProp", e.enableProp, Use::ReadOnly);

    auto& x = s.ftp;
    v.integer("ftpFileModeBinary", x.ftpFileModeBinary, Use::Saved);
    v.integer("ftpRefreshAfterUpload", x.ftpRefreshAfterUpload, Use::Saved);
    v.integer("ftpRefreshAfterDelete", x.ftpRefreshAfterDelete, Use::Saved);
    // The second name is a printf format that receives the index, so it must keep exactly one %d.
    v.connections("ftpConnections", "ftpConnection%d", x.connections);
    // Loading leaves this field as setDefaults() made it, so after a start it holds nothing until
    // something sets it.
    v.text("lastFtpDownloadDir", x.lastFtpDownloadDir, Use::WriteOnly);

    auto& h = s.web;
    v.integer("httpScanMaxFiles", h.httpScanMaxFiles, Use::Saved);
    v.integer("httpScanMaxSize", h.httpScanMaxSize, Use::Saved);
    v.integer("httpScanMinSize", h.httpScanMinSize, Use::Saved);
    v.integer("httpScanElapsedTime", h.httpScanElapsedTime, Use::Saved);
    v.integer("httpDownloadImageFiles", h.httpDownloadImageFiles, Use::Saved);
    v.integer("httpDownloadSoundFiles", h.httpDownloadSoundFiles, Use::Saved);
    v.integer("httpDownloadMovieFiles", h.httpDownloadMovieFiles, Use::Saved);
    v.integer("httpDownloadExecutables", h.httpDownloadExecutables, Use::Saved);
    v.integer("httpDownloadTextFiles", h.httpDownloadTextFiles, Use::Saved);
    v.integer("httpDownloadUnknown", h.httpDownloadUnknown, Use::Saved);
    v.integer("httpScanMaxBytes", h.httpScanMaxBytes, Use::Saved);
    v.text("httpIncludedFiles", h.httpIncludedFiles, Use::Saved);
    v.text("httpExcludedFiles", h.httpExcludedFiles, Use::Saved);
    v.integer("httpScanMaxPages", h.httpScanMaxPages, Use::Saved);
    v.integer("httpScanWidth", h.httpScanWidth, Use::Saved);
    v.integer("httpScanDepth", h.httpScanDepth, Use::Saved);
    v.integer("httpMaxBytes", h.httpMaxBytes, Use::Saved);
    v.integer("httpMaxTime", h.httpMaxTime, Use::Saved);
    v.text("httpHttpFiles", h.httpHttpFiles, Use::Saved);
    v.integer("httpGetFileSize", h.httpGetFileSize, Use::Saved);
    v.integer("httpIgnoreExternal", h.httpIgnoreExternal, Use::Saved);
    v.integer("httpUseProxy", h.httpUseProxy, Use::Saved);
    v.text("httpProxyName", h.httpProxyName, Use::Saved);
    v.integer("httpProxyPort", h.httpProxyPort, Use::Saved);
    v.text("httpProxyAuthName", h.httpProxyAuthName, Use::Saved);
    v.text("httpProxyAuthPasswd", h.httpProxyAuthPasswd, Use::Saved);
    v.text("httpExcludedDomains", h.httpExcludedDomains, Use::Saved);
    v.integer("httpMaxConnections", h.httpMaxConnections, Use::Saved);
    v.integer("httpKeepAlive", h.httpKeepAlive, Use::Saved);
    v.integer("httpDownloadAsScanned", h.httpDownloadAsScanned, Use::Saved);
    v.text("httpDownloadDirectory", h.httpDownloadDirectory, Use::Saved);
    v.integer("HTTPInitialised", h.httpInitialised, Use::ReadOnly);
}

// The visitor that fills the record from the profile. Each field's present value is passed as the
// fallback for a missing entry, so setDefaults() must have run before it; otherwise values from an
// earlier load would remain.
class Loader {
public:
    explicit Loader(const Profile& profile)
        : profile_(profile)
    { }

    void integer(const char* name, int& field, Use use)
    {
        if (use != Use::WriteOnly)
            field = profile_.GetProfileInt(AppSettings::kSection, name, field);
    }
    void text(const char* name, std::string& field, Use use)
    {
        if (use != Use::WriteOnly)
            field = profile_.GetProfileString(AppSettings::kSection, name, field);
    }
    void password(const char* name, StartupPassword& field)
    {
        // Unlike the other values, this one falls back to an empty text and not to the field's
        // present content. When the stored form needs a reset, only a trace line tells of it; no
        // message is added for the user.
        field.loadStored(profile_.GetProfileString(AppSettings::kSection, name, ""));
        if (field.needsReset())
            DebugPrintf("settings: the start-up password is not stored as a hash; it must be set again\n");
    }
    void connections(const char* countName, const char* entryFormat, std::vector<std::string>& list)
    {
        // Cleared before the count is checked, so a refused count leaves an empty list and not the
        // previous one.
        list.clear();
        int count = profile_.GetProfileInt(AppSettings::kSection, countName, 0);
        // A count of 31 or -1 is taken as damage: no entry is read and the user gets a message,
        // but loading goes on with the remaining values.
        if (count < 0 || count > FtpSettings::kMaxConnections) {
            DebugPrintf("settings: %s = %d is out of range, no connections read\n", countName, count);
            messages.emplace_back(AppSettings::kFtpConnectionsMessage);
            return;
        }
        for (int i = 0; i < count; ++i) {
            char entry[32];
            std::snprintf(entry, sizeof entry, entryFormat, i);
            // A missing entry is added as an empty text, so the position in the list still equals
            // the number in the entry's name.
            list.push_back(profile_.GetProfileString(AppSettings::kSection, entry, ""));
        }
    }

    // Gathered during the walk, since the visitor's calls return nothing; load() copies them into
    // its result afterwards.
    std::vector<std::string> messages;

private:
    const Profile& profile_;
};

// The visitor that writes the record to the profile. It carries on after a failed write, so one
// bad entry does not keep the later ones from being stored; ok tells at the end whether all of
// them succeeded.
class Saver {
public:
    explicit Saver(Profile& profile)
        : profile_(profile)
    { }

    void integer(const char* name, int field, Use use)
    {
        if (use != Use::ReadOnly)
            note(profile_.WriteProfileInt(AppSettings::kSection, name, field));
    }
    void text(const char* name, const std::string& field, Use use)
    {
        if (use != Use::ReadOnly)
            note(profile_.WriteProfileString(AppSettings::kSection, name, field));
    }
    void password(const char* name, const StartupPassword& field)
    {
        note(profile_.WriteProfileString(AppSettings::kSection, name, field.storedValue()));
    }
    void connections(const char* countName, const char* entryFormat, const std::vector<std::string>& list)
    {
        // Cut to the limit that the Loader enforces; a larger count would make the next load
        // refuse the whole list. When the list shrinks from 5 to 3, ftpConnection3 and
        // ftpConnection4 are not deleted, but the count of 3 keeps them from being read.
        int count = static_cast<int>(std::min<size_t>(list.size(), FtpSettings::kMaxConnections));
        note(profile_.WriteProfileInt(AppSettings::kSection, countName, count));
        for (int i = 0; i < count; ++i) {
            char entry[32];
            std::snprintf(entry, sizeof entry, entryFormat, i);
            note(profile_.WriteProfileString(AppSettings::kSection, entry, list[static_cast<size_t>(i)]));
        }
    }

    bool ok = true;

private:
    // Once false, ok stays false. The write itself has already run as the argument, so it is not
    // skipped after an earlier failure.
    void note(bool written) { ok = ok && written; }

    Profile& profile_;
};

// Fixes the byte order of the stored layouts whatever the processor's own order is: 240 becomes F0
// 00 00 00. The shifts work on the unsigned value, so negative numbers come back unchanged through
// getLe32().
void putLe32(uint8_t* p, int32_t value)
{
    auto u = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t getLe32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before shifting; as a plain int, a top byte of 80 hex or
    // more would be shifted into the sign bit.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
        | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

std::filesystem::path homeFolder()
{
    const char* home = std::getenv("HOME");
    // An empty or relative HOME is passed over, so the result does not depend on the current
    // directory.
    if (home != nullptr && home[0] == '/')
        return home;
    // The returned path copies pw_dir, which lies in storage that a later getpwuid() call may
    // overwrite.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/";
}

} // namespace

void ClampInt(int& value, int low, int high)
{
    if (value < low)
        value = low;
    if (value > high)
        value = high;
}

std::filesystem::path AppSettings::defaultInstallationFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // An unset, empty or relative variable falls through to the home folder.
    if (data != nullptr && data[0] == '/')
        return std::filesystem::path(data) / "quarn";
    return homeFolder() / ".local" / "share" / "quarn";
}

bool AppSettings::registerInstallation(Registry& machine, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    // The error_code overloads report file-system failures through ec instead of throwing.
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        // create_directories() also returns false without an error when the folder has appeared in
        // the meantime, so only false together with an error counts as failure.
        if (!fs::create_directories(folder, ec) && ec) {
            DebugPrintf("settings: cannot create the installation folder: %s\n", ec.message().c_str());
            return false;
        }
        // Applies to the last folder of the path only, and only when it was not there at the check
        // above; a folder found in place keeps its mode.
        fs::permissions(folder, fs::perms::owner_all, ec);
    }
    RegistryKey key(machine);
    RegistryValue value;
    std::string text;
    // A text already stored wins, even when it names another folder than the one passed in. A
    // value of another type is treated as missing and overwritten.
    if (key.read(kMachineSettingsKey, "InstallationLocation", value) && value.getString(text))
        return true;
    if (machine.writeString(kMachineSettingsKey, "InstallationLocation", folder.string())
        != RegistryStatus::Ok)
        return false;
    RegistryStatus status = machine.flush();
    if (status != RegistryStatus::Ok) {
        DebugPrintf("settings: the installation folder was not stored: %s\n", registryStatusText(status));
        return false;
    }
    return true;
}

// The view must not point into this record's own strings, because the reset replaces them before
// the view is read.
void AppSettings::setDefaults(std::string_view folder)
{
    *this = AppSettings {};
    installationFolder.assign(folder);
    // The default volume and download folder lie in the installation folder; with no folder known
    // they stay empty rather than pointing at the file system's root.
    if (!folder.empty()) {
        // The folder "/opt/quarn" gives "/opt/quarn/default.vol".
        volume.volumeLocation = (std::filesystem::path(folder) / "default.vol").string();
        web.httpDownloadDirectory = installationFolder;
    }
}

SettingsLoadResult AppSettings::load(Registry& machine, Profile& profile)
{
    SettingsLoadResult result;

    // The machine-wide values: where the program lives, and whether it ran before.
    RegistryKey machineKey(machine);
    RegistryValue value;
    // Returns before setDefaults(), so on this path the record keeps whatever it held before the
    // call.
    if (!machineKey.read(kMachineSettingsKey, "InstallationLocation", value)) {
        DebugPrintf("settings: no installation location\n");
        result.status = SettingsLoadStatus::NotInstalled;
        result.messages.emplace_back(kNotInstalledMessage);
        return result;
    }
    std::string folder;
    // A location that exists but is not text does not stop the load: the record gets defaults
    // without a folder, firstRun stays false and "Initialized" is left alone.
    bool haveFolder = value.getString(folder);
    // Resets the whole record, so it has to come before firstRun, the layouts and the Loader's
    // values are set.
    setDefaults(haveFolder ? folder : std::string());
    if (haveFolder) {
        uint32_t initialized = 0;
        RegistryValue flag;
        // What counts is that a DWORD is present, not its value. The first start writes 0; the
        // next one finds that 0, so firstRun is false although the number is the same.
        firstRun = !(machineKey.read(kMachineSettingsKey, "Initialized", flag) && flag.getDword(initialized));
        if (firstRun)
            initialized = 0;
        machineKey.writeDword(kMachineSettingsKey, "Initialized", initialized);
        RegistryStatus status = machine.flush();
        // A failed flush is only traced; the load continues with the values in memory.
        if (status != RegistryStatus::Ok)
            DebugPrintf("settings: machine store not written: %s\n", registryStatusText(status));
    }

    // The three user layouts, only from a binary value of exactly the right size.
    RegistryKey userKey(profile.store());
    RegistryValue layoutValue;
    uint8_t layoutBytes[kLayoutBytes];
    // layoutBytes has no content until getBinary() succeeds, so it is used only inside this
    // branch. Otherwise the default layouts from setDefaults() stay.
    if (userKey.read(profile.sectionPath(kSection), "layout", layoutValue)
        && layoutValue.getBinary(layoutBytes, sizeof layoutBytes)) {
        const uint8_t* p = layoutBytes;
        // Three layouts of five 4-byte numbers use up the 60 bytes exactly, in the same order in
        // which save() packs them.
        for (UserLayout& layout : layouts) {
            for (int32_t& n : layout) {
                n = getLe32(p);
                p += 4;
            }
        }
    }

    // The thumbnail width is written at once on a first start, so that a registry that cannot
    // keep a value shows up before anything depends on it.
    int width = profile.GetProfileInt(kSection, "ThumbnailSizeX", -1);
    if (width == -1) {
        profile.WriteProfileInt(kSection, "ThumbnailSizeX", 64);
        width = profile.GetProfileInt(kSection, "ThumbnailSizeX", 64);
    }
    if (width == -1) {
        DebugPrintf("settings: ThumbnailSizeX cannot be read back\n");
        result.status = SettingsLoadStatus::RegistryProblem;
        result.messages.emplace_back(kRegistryProblemMessage);
        return result;
    }

    Loader loader(profile);
    forEachValue(*this, loader);
    // Messages are passed on although the status stays Ok, so a caller has to look at both.
    result.messages.insert(result.messages.end(), loader.messages.begin(), loader.messages.end());

    // Limits. The thumbnail sizes, the page size and the connection count have no stated limits
    // beyond those of the option pages that set them; values outside those (only a damaged or
    // hand-edited file holds them) would size bitmaps, pages and worker pools absurdly.
    ClampInt(thumbnails.thumbnailBorder, 0, 99);
    ClampInt(thumbnails.thumbnailSpacing, 0, 99);
    // Keeps the value on one of the three file actions: a stored 0 becomes 1 and a stored 7
    // becomes 3.
    ClampInt(volume.copyFiles, 1, 3);
    // At most ten minutes in milliseconds. A negative value becomes 0, which means no limit.
    ClampInt(thumbnails.thumbnailDecodeLimit, 0, 10 * 60 * 1000);
    ClampInt(thumbnails.thumbnailSizeX, 32, 128);
    ClampInt(thumbnails.thumbnailSizeY, 32, 128);
    ClampInt(thumbnails.defaultThumbnailSizeX, 32, 128);
    ClampInt(thumbnails.defaultThumbnailSizeY, 32, 128);
    ClampInt(thumbnails.maxThumbnails, 1, 9999999);
    ClampInt(web.httpMaxConnections, 1, 20);
    // Has to come after the walk, which has just read the stored count into this field.
    thumbnails.numWorkspaces = 0;

    for (int i = 0; i < FrameworkSettings::kRecentFiles; ++i) {
        char entry[16];
        // Entry names count from 1 and the array from 0, so File1 goes to element 0. save() uses
        // the same shift.
        std::snprintf(entry, sizeof entry, "File%d", i + 1);
        framework.recentFiles[static_cast<size_t>(i)]
            = profile.GetProfileString(kRecentFileSection, entry, "");
    }
    framework.previewPages = profile.GetProfileInt(kSection, "PreviewPages", 0);
    return result;
}

// Writes to the user's profile only; the installation folder and the first-run flag belong to the
// machine store and are not touched.
bool AppSettings::save(Profile& profile) const
{
    Saver saver(profile);
    forEachValue(*this, saver);
    bool ok = saver.ok;

    uint8_t layoutBytes[kLayoutBytes];
    uint8_t* p = layoutBytes;
    // Packs in the order load() unpacks, layout by layout; changing either loop alone would mix up
    // the stored widths.
    for (const UserLayout& layout : layouts) {
        for (int32_t n : layout) {
            putLe32(p, n);
            p += 4;
        }
    }
    RegistryValue layoutValue;
    layoutValue.setBinary(layoutBytes, sizeof layoutBytes);
    RegistryKey userKey(profile.store());
    // The write stands before "&& ok" so that it runs even when an earlier one failed; the lines
    // below follow the same pattern.
    ok = userKey.write(profile.sectionPath(kSection), "layout", layoutValue) && ok;

    // The section is emptied first because empty names are skipped below; without this, a name
    // dropped from the list would come back at the next load.
    profile.DeleteProfileSection(kRecentFileSection);
    for (int i = 0; i < FrameworkSettings::kRecentFiles; ++i) {
        const std::string& name = framework.recentFiles[static_cast<size_t>(i)];
        // Skipping does not renumber: with the second name empty, the others are still stored as
        // File1, File3 and File4.
        if (name.empty())
            continue;
        char entry[16];
        std::snprintf(entry, sizeof entry, "File%d", i + 1);
        ok = profile.WriteProfileString(kRecentFileSection, entry, name) && ok;
    }
    if (framework.previewPages != 0)
        ok = profile.WriteProfileInt(kSection, "PreviewPages", framework.previewPages) && ok;

    // Runs even after a failed write, so the values that were accepted still get stored. The
    // layouts and the section values share this store, so one flush covers both.
    RegistryStatus status = profile.store().flush();
    if (status != RegistryStatus::Ok) {
        DebugPrintf("settings: not written: %s\n", registryStatusText(status));
        ok = false;
    }
    return ok;
}

} // namespace quarn
