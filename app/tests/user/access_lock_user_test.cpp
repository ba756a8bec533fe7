// The volume's access lock as a user meets it on a desktop: "Password after inactivity" set to one
// minute counts the idle seconds down in the status bar, in red, minimises the main window at 0
// and asks the volume's password when it is brought back (again after a wrong one), before the
// volume is shown; the count is there again after a restart; "Enable Password on un-iconize" asks
// it whenever the window comes back from the task bar, and Cancel there ends the program. Proven
// from outside: the window manager's account of the window, the screen, the program's end and
// the volume read by the engine once the program has ended.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/security_user_steps.h"
#include "app/tests/user/window_manager.h"
#include "core/store/volume_store_password.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

const QString kPassword = QStringLiteral("Lantern 77 harbour");
const QString kAskAtStart = QStringLiteral("Volume Requires a Password");
const QString kAskBack = QStringLiteral("Enter QUARN Password:");
const QString kMainTitle = QStringLiteral("default.vol");

std::optional<Element> widgetNamed(UserSession& user, const QString& name, const std::string& what)
{
    return user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.name == name && !e.visible.isEmpty();
        },
        what);
}

// The status bar's inactivity pane.
std::optional<Element> inactivityPane(UserSession& user)
{
    return widgetNamed(user, QStringLiteral("pane%1").arg(res::kInactivityPane), "the inactivity pane");
}

// Types into the password box of the window with the title and presses Return.
bool givePassword(UserSession& user, const QString& title, const QString& password)
{
    std::optional<Element> edit;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* window = windowTitled(s, title);
            const Element* e = window == nullptr ? nullptr : s.find([&](const Element& w) {
                return w.kind == QLatin1String("widget") && w.window == window->id
                    && w.is(QStringLiteral("quarn::SecretLineEdit")) && w.enabled && !w.visible.isEmpty();
            });
            if (e != nullptr)
                edit = *e;
            return e != nullptr;
        },
        "the password box of \"" + title.toStdString() + "\"");
    if (!edit)
        return false;
    // Typed into only once it has the keys.
    if (!user.clickUntilFocused(*edit, "the password box of \"" + title.toStdString() + "\""))
        return false;
    // A wrong password typed before stays in the box: it is emptied first.
    user.press(QStringLiteral("ctrl+a BackSpace"));
    user.type(password);
    user.press(QStringLiteral("Return"));
    return true;
}

bool startUnlocked(UserSession& user)
{
    if (!user.start() || !givePassword(user, kAskAtStart, kPassword) || !user.waitForWindow(kMainTitle))
        return false;
    // The window manager places it (maximised, as it was left) before the user goes on.
    user.settle();
    return true;
}

// As a user at the task bar: the window manager is asked to minimise the window, and asked again
// (a second click) while a loaded machine has not done it yet.
bool minimiseByHand(UserSession& user, WindowManager& desktop, uint32_t window)
{
    auto lastAsk = std::chrono::steady_clock::time_point {};
    return user
        .waitUntil(
            [&](const Screen&) {
                const std::optional<WindowManager::Client> c = desktop.client(kMainTitle);
                if (c && c->minimised)
                    return true;
                if (std::chrono::steady_clock::now() - lastAsk > 3s) {
                    desktop.minimise(window);
                    lastAsk = std::chrono::steady_clock::now();
                }
                return false;
            },
            "the window minimised")
        .has_value();
}

// Brought back from the task bar, as a user does once the window has gone: the request is made
// again while the window manager still shows it minimised (a loaded window manager lets a request
// go by now and then), and the program's password is waited for, up to a minute.
bool restoreByHand(UserSession& user, WindowManager& desktop, uint32_t window)
{
    auto lastAsk = std::chrono::steady_clock::time_point {};
    int asks = 0;
    std::optional<WindowManager::Client> c;
    auto askedOrAskAgain = [&](const Screen& s) {
        if (windowTitled(s, kAskBack) != nullptr)
            return true;
        c = desktop.client(kMainTitle);
        if (c && c->minimised && std::chrono::steady_clock::now() - lastAsk > 3s) {
            desktop.restore(window);
            lastAsk = std::chrono::steady_clock::now();
            ++asks;
        }
        return false;
    };
    const bool asked
        = user.waitUntil(askedOrAskAgain, "the password asked when the window came back", 60s).has_value();
    if (!asked)
        ADD_FAILURE() << "asked the window manager " << asks
                      << " times to bring the window back; it shows it "
                      << (!c                    ? "nowhere"
                                 : c->minimised ? "minimised"
                                                : "restored");
    return asked;
}

// Whether the main window shows the volume (its panes: the category and folder tabs, the list).
bool showsTheVolume(const Screen& s)
{
    return s.tab(QStringLiteral("Volume")) != nullptr || volumeList(s) != nullptr;
}

// Red text on the pane: some pixels of pure red.
bool paneIsRed(UserSession& user, const Element& pane)
{
    const QImage grab = user.grab(pane.visible);
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QRgb c = grab.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60)
                return true;
        }
    return false;
}

std::optional<int> countShown(UserSession& user)
{
    const std::optional<Element> pane = inactivityPane(user);
    bool number = false;
    const int value = pane ? pane->text.trimmed().toInt(&number) : 0;
    return number ? std::optional<int>(value) : std::nullopt;
}

TEST(AccessLockUser, TheIdleMinuteLocksTheWindowUntilThePasswordAndUnIconizeAsksItUntilCancelEnds)
{
    UserSession user;
    user.markSetUp();
    {
        Volume volume(user.defaultVolume().string());
        ASSERT_TRUE(volume.loaded());
        ASSERT_TRUE(volume.password().SetPassword(kPassword.toLatin1().constData(), 0, nullptr));
        ASSERT_TRUE(volume.flush(-1));
    }
    WindowManager desktop(user);
    ASSERT_TRUE(desktop.running());
    ASSERT_TRUE(startUnlocked(user));
    std::optional<Element> pane = inactivityPane(user);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->text.trimmed(), QStringLiteral("OFF"));

    // Advanced ..., Access Control: the password after one minute of inactivity (the least).
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Advanced ...")));
    ASSERT_TRUE(user.waitForWindow(kSheetTitle));
    const std::optional<Element> tab = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text == QLatin1String("Access Control");
        },
        "the Access Control tab");
    ASSERT_TRUE(tab);
    user.click(*tab);
    ASSERT_TRUE(
        clickIn(user, kSheetTitle, QStringLiteral("Enable Password after the following Inactivity period")));
    const std::optional<Element> slider = widgetNamed(user, QStringLiteral("5153"), "the minutes slider");
    ASSERT_TRUE(slider);
    user.click(*slider);
    user.press(QStringLiteral("Home"));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("5156") && e.text == "1.0"; })
                != nullptr;
        },
        "one minute chosen"));
    ASSERT_TRUE(clickIn(user, kSheetTitle, QStringLiteral("OK")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return windowTitled(s, kSheetTitle) == nullptr; }, "the sheet closed"));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return windowTitled(s, kSecurityTitle) == nullptr; }, "Security closed"));

    // The count runs, in red.
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen&) {
            const std::optional<int> count = countShown(user);
            return count && *count > 0 && *count < 60;
        },
        "the idle seconds counted down in the status bar", 5s));
    pane = inactivityPane(user);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(paneIsRed(user, *pane)) << "the count is not shown in red";

    // The idle minute passes: the window goes to the task bar.
    const std::optional<WindowManager::Client> main = desktop.client(kMainTitle);
    ASSERT_TRUE(main);
    const auto idleFrom = std::chrono::steady_clock::now();
    std::optional<WindowManager::Client> now;
    while (std::chrono::steady_clock::now() - idleFrom < 80s) {
        now = desktop.client(kMainTitle);
        if (now && now->minimised)
            break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(now && now->minimised) << "the main window was not minimised after the idle minute";
    EXPECT_GE(std::chrono::steady_clock::now() - idleFrom, 50s) << "minimised long before the minute ended";

    // Brought back a moment later: the password first, the volume unseen meanwhile; a wrong one is
    // refused.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(restoreByHand(user, desktop, main->id));
    EXPECT_FALSE(showsTheVolume(user.look())) << "the volume is shown before the password";
    ASSERT_TRUE(givePassword(user, kAskBack, QStringLiteral("lantern 77 harbour")));
    ASSERT_TRUE(user.answer(QStringLiteral("Incorrect Password"), QStringLiteral("OK")));
    EXPECT_FALSE(showsTheVolume(user.look())) << "the volume is shown after a wrong password";
    ASSERT_TRUE(givePassword(user, kAskBack, kPassword));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return windowTitled(s, kAskBack) == nullptr && showsTheVolume(s); },
        "the volume shown again after the password"));
    now = desktop.client(kMainTitle);
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->minimised);

    // After a restart the count runs from the start.
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_TRUE(user.waitForExit().has_value());
    ASSERT_TRUE(startUnlocked(user));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen&) {
            const std::optional<int> count = countShown(user);
            return count && *count > 0 && *count < 60;
        },
        "the count after the restart", 5s));

    // "Enable Password on un-iconize": minimised by hand and brought back, the password is asked;
    // Cancel ends the program.
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Enable Password on un-iconize")));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return windowTitled(s, kSecurityTitle) == nullptr; }, "Security closed"));
    const std::optional<WindowManager::Client> again = desktop.client(kMainTitle);
    ASSERT_TRUE(again);
    ASSERT_TRUE(minimiseByHand(user, desktop, again->id));
    // The program has heard of it: the volume is put away before the window comes back.
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return !showsTheVolume(s); }, "the volume locked away"));
    ASSERT_TRUE(restoreByHand(user, desktop, again->id));
    EXPECT_FALSE(showsTheVolume(user.look())) << "the volume is shown before the password";
    ASSERT_TRUE(clickIn(user, kAskBack, QStringLiteral("Cancel")));
    EXPECT_TRUE(user.waitForExit().has_value()) << "Cancel did not end the program";

    Volume volume(user.defaultVolume().string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    ASSERT_TRUE(volume.password().CheckPassword(kPassword.toLatin1().constData()));
    EXPECT_EQ(volume.options().accessFlags(), 60);
    EXPECT_NE(volume.options().accessMode() & 16, 0);
}

} // namespace
} // namespace quarn::user
