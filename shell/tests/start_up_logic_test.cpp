#include "shell/app/command_line.h"
#include "shell/app/idle_batcher.h"
#include "shell/app/proxy_import.h"
#include "shell/app/web_scanner_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <variant>

namespace quarn {
namespace {

TEST(CommandLine, TheFirstFileIsTakenAndOnlyAnExactVolExtensionIsAVolume)
{
    const struct {
        std::vector<std::string> arguments;
        CommandLineInfo::ShellCommand command;
        std::string file;
    } cases[] = {
        { {}, CommandLineInfo::ShellCommand::Nothing, "" },
        { { "pictures.vol" }, CommandLineInfo::ShellCommand::FileOpen, "pictures.vol" },
        { { "-session", "one.jpg", "two.jpg" }, CommandLineInfo::ShellCommand::FileOpen, "one.jpg" },
        { { "--", "-odd name.vol" }, CommandLineInfo::ShellCommand::FileOpen, "-odd name.vol" },
        { { "-x", "" }, CommandLineInfo::ShellCommand::Nothing, "" },
    };
    for (const auto& c : cases) {
        CommandLineInfo info = CommandLineInfo::Parse(c.arguments);
        EXPECT_EQ(info.command, c.command);
        EXPECT_EQ(info.fileName, c.file);
    }

    const std::pair<const char*, bool> names[] = {
        { "pictures.vol", true },
        { "/home/me/a.b/pictures.vol", true },
        { "pictures.VOL", false },
        { "pictures.Vol", false },
        { "pictures.vol.jpg", false },
        { "pictures.volume", false },
        { "pictures", false },
        { ".vol", false },
        { "/home/me/.vol", false },
        { "dir.vol/picture", false },
    };
    for (const auto& [name, volume] : names)
        EXPECT_EQ(CommandLineInfo::IsVolumeName(name), volume) << name;
}

// Drives the batcher as the event loop would: an idle call every `step` ms while it asks for more.
struct IdleRun {
    int calls = 0;
    uint64_t refreshedAt = 0;
};

IdleRun runIdle(uint64_t step, bool refreshSucceeds = true)
{
    IdleBatcher batcher;
    IdleRun run;
    uint64_t now = 1000;
    bool refreshed = false;
    for (int count = 0; count < 10000 && !refreshed; ++count) {
        ++run.calls;
        IdleBatcher::Step s = batcher.onIdle(count, now, true, [&] {
            run.refreshedAt = now;
            refreshed = refreshSucceeds;
            return refreshSucceeds;
        });
        if (s == IdleBatcher::Step::Done)
            break;
        now += step;
        if (!refreshSucceeds && run.refreshedAt != 0)
            break;
    }
    return run;
}

TEST(IdleBatcher, RefreshesOnceSettledOrAtTheLatestAfterFifteenHundredMs)
{
    // Fast idle calls: ten calls pass quickly, so the 200 ms settle time decides.
    IdleRun fast = runIdle(5);
    EXPECT_EQ(fast.refreshedAt - 1000, 200u);
    // Slow idle calls: 200 ms pass quickly, so the tenth call decides.
    IdleRun slow = runIdle(100);
    EXPECT_GE(slow.calls, 10);
    EXPECT_EQ(slow.refreshedAt - 1000, 1000u);

    // Idle calls that keep restarting their count (messages keep coming) still refresh by 1500 ms.
    IdleBatcher batcher;
    uint64_t refreshedAt = 0;
    for (uint64_t now = 1000; now < 5000 && refreshedAt == 0; now += 50)
        batcher.onIdle(0, now, true, [&] {
            refreshedAt = now;
            return true;
        });
    EXPECT_EQ(refreshedAt - 1000, 1500u);
}

TEST(IdleBatcher, NothingChangedMeansNoMoreIdleCalls)
{
    IdleBatcher batcher;
    int refreshes = 0;
    EXPECT_EQ(batcher.onIdle(0, 10, false, [&] { return ++refreshes > 0; }), IdleBatcher::Step::Done);
    EXPECT_EQ(batcher.onIdle(0, 20, true, [&] { return ++refreshes > 0; }), IdleBatcher::Step::Again);
    EXPECT_EQ(
        batcher.onIdle(1, 25, true, [&] { return ++refreshes > 0; }), IdleBatcher::Step::AgainAfterPause);
    EXPECT_EQ(refreshes, 0);
    // A refresh that could not run keeps the batch busy and asks again.
    IdleRun failing = runIdle(300, false);
    EXPECT_NE(failing.refreshedAt, 0u);
}

TEST(ProxyImport, TheDesktopsProxyIsCopiedOnceWithoutCredentials)
{
    struct Case {
        std::map<std::string, std::string> environment;
        int useProxy;
        std::string name;
        int port;
        std::string excluded;
    };
    const Case cases[] = {
        { {}, 0, "", 8080, "" },
        { { { "http_proxy", "proxy.example:3128" } }, 1, "proxy.example", 3128, "" },
        { { { "http_proxy", "http://user:secret@proxy.example:3128/" }, { "no_proxy", "localhost,.lan" } }, 1,
            "proxy.example", 3128, "localhost,.lan" },
        { { { "https_proxy", "https://proxy.example" } }, 1, "proxy.example", 8080, "" },
        { { { "http_proxy", "proxy.example:port" } }, 1, "proxy.example", 8080, "" },
        { { { "http_proxy", "proxy.example:99999" } }, 1, "proxy.example", 8080, "" },
        { { { "http_proxy", "http://[::1]:8118" } }, 1, "[::1]", 8118, "" },
        { { { "http_proxy", "http://[::1]" } }, 1, "[::1]", 8080, "" },
    };
    for (const Case& c : cases) {
        Registry store(std::filesystem::path(std::getenv("HOME")) / "proxy-import.ini");
        Profile profile(store);
        AppSettings settings;
        settings.setDefaults("/tmp/quarn");
        auto lookup = [&](const char* name) -> const char* {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        ASSERT_TRUE(ImportProxySettingsOnce(settings, profile, lookup));
        EXPECT_EQ(settings.web.httpUseProxy, c.useProxy);
        EXPECT_EQ(settings.web.httpProxyName, c.name);
        EXPECT_EQ(settings.web.httpProxyPort, c.port);
        EXPECT_EQ(settings.web.httpExcludedDomains, c.excluded);
        EXPECT_EQ(profile.GetProfileInt("Settings", "HTTPInitialised", 0), 1);
        EXPECT_EQ(profile.GetProfileString("Settings", "httpProxyName", "?"), c.name);
        EXPECT_EQ(profile.GetProfileInt("Settings", "httpProxyPort", 0), c.port);
        // Credentials in the variable are never taken over.
        EXPECT_EQ(settings.web.httpProxyAuthName, "");
        EXPECT_EQ(settings.web.httpProxyAuthPasswd, "");
        EXPECT_EQ(store.serialize().find("secret"), std::string::npos);

        // Once imported, the user's own values stay.
        settings.web.httpProxyName = "mine";
        EXPECT_FALSE(ImportProxySettingsOnce(settings, profile, lookup));
        EXPECT_EQ(settings.web.httpProxyName, "mine");
    }
}

class RecordingScanner : public WebScannerPort {
public:
    using Value = std::variant<int, std::string>;

    void attachWorkers() override { calls.push_back("attach"); }
    void takeDownloadFolders() override { }
    void applyProxy(const ProxyRecord& p) override
    {
        calls.push_back("proxy");
        proxy = p;
    }
    void setConnectionCount(int count) override { calls.push_back("connections " + std::to_string(count)); }
    void setOption(int option, int value) override { options.emplace_back(option, value); }
    void setOption(int option, const std::string& value) override { options.emplace_back(option, value); }

    std::vector<std::string> calls;
    ProxyRecord proxy;
    std::vector<std::pair<int, Value>> options;
};

TEST(WebScannerSetup, OptionsGoToTheScannerInItsOrder)
{
    AppSettings settings;
    settings.setDefaults("/data/quarn");
    WebScanSettings& web = settings.web;
    web.httpScanWidth = 11;
    web.httpScanMaxPages = 12;
    web.httpScanDepth = 3;
    web.httpDownloadExecutables = 0;
    web.httpDownloadTextFiles = 0;
    web.httpIncludedFiles = "*.jpg";
    RecordingScanner scanner;
    ConfigureWebScanner(web, scanner);
    EXPECT_EQ(scanner.calls, (std::vector<std::string> { "attach", "connections 4" }));

    using V = RecordingScanner::Value;
    const std::vector<std::pair<int, V>> expected = { { 1, V(11) }, { 2, V(12) }, { 0, V(3) }, { 3, V(300) },
        { 4, V(2147483647) }, { 5, V(std::string("htm;html;asp")) }, { 6, V(0) }, { 23, V(0) },
        { 7, V(2147483647) }, { 8, V(0) }, { 9, V(2147483647) }, { 10, V(300) }, { 11, V(2147483647) },
        { 12, V(0) }, { 13, V(0) }, { 14, V(std::string("*.jpg")) }, { 15, V(std::string()) }, { 18, V(0) },
        { 19, V(1) }, { 19, V(2) }, { 19, V(3) }, { 19, V(0) }, { 20, V(std::string("/data/quarn")) },
        { 21, V(0) }, { 22, V(0) } };
    EXPECT_EQ(scanner.options, expected);

    web.httpUseProxy = 1;
    web.httpProxyName = "proxy.example";
    web.httpProxyPort = 3128;
    web.httpProxyAuthName = "me";
    web.httpProxyAuthPasswd = "pw";
    web.httpExcludedDomains = ".lan";
    RecordingScanner withProxy;
    ConfigureWebScanner(web, withProxy);
    EXPECT_EQ(withProxy.calls, (std::vector<std::string> { "attach", "proxy", "connections 4" }));
    EXPECT_EQ(withProxy.proxy.server, "proxy.example:3128");
    EXPECT_EQ(withProxy.proxy.user, "me");
    EXPECT_EQ(withProxy.proxy.password, "pw");
    EXPECT_EQ(withProxy.proxy.excludedDomains, ".lan");
}

} // namespace
} // namespace quarn
