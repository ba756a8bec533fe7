// What the benchmarks that run the program's main window share: a home of the program's own, set
// up as after its first start, and the application's services without the desktop's (tray icon,
// hot keys, the capture hand-over).
//
// Threads: the benchmark's main thread (makeProgramHome asserts it), before the application object
// is made (the environment it sets is read when the application starts).
#pragma once

#include "platform/qt/ui_thread.h"
#include "platform/registry.h"
#include "shell/app/qel_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace quarn::benchhome {

// Makes "/tmp/quarn-<tag>-XXXXXX" with the program's folders and `extraFolders`, points HOME and
// the XDG folders there, stores the settings of a program already set up, and chooses Qt's
// offscreen platform (on a screen of the given size when one is given). The empty path when the
// folder cannot be made. The caller removes the folder.
inline std::filesystem::path makeProgramHome(const std::string& tag,
    std::initializer_list<const char*> extraFolders = {}, int screenWidth = 0, int screenHeight = 0)
{
    AssertOnUiThread();
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/quarn-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    const fs::path home = pattern;
    for (const char* folder : { ".config/quarn", ".local/share/quarn", ".cache", ".run" })
        fs::create_directories(home / folder);
    for (const char* folder : extraFolders)
        fs::create_directories(home / folder);
    fs::permissions(home / ".run", fs::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / ".run").c_str(), 1);
    {
        Registry machine(home / ".config/quarn" / Registry::fileName(RegistryRoot::LocalMachine));
        Profile settings(machine, "Software\\Morvane Software\\Quarn Professional\\1.0");
        (void)settings.WriteProfileString(
            "Settings", "InstallationLocation", (home / ".local/share/quarn").string());
        (void)settings.WriteProfileInt("Settings", "Initialized", 1);
        (void)machine.flush();
    }
    if (screenWidth > 0 && screenHeight > 0) {
        std::ofstream(home / "screen.json")
            << R"({ "screens": [ { "name": "bench", "x": 0, "y": 0, "width": )" << screenWidth
            << R"(, "height": )" << screenHeight << R"(, "logicalDpi": 96, "logicalBpi": 96, "dpr": 1 } ] })";
        const std::string platform = "offscreen:configfile=" + (home / "screen.json").string();
        setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    return home;
}

// The application's services for a benchmark: no tray icon, hot keys or capture hand-over.
inline AppServices benchServices()
{
    AppServices services;
    services.trayIcon = false;
    services.hotKeys = false;
    services.handOver = false;
    return services;
}

} // namespace quarn::benchhome
