// A new user's first start: the setup wizard walked through with the keyboard and the mouse, the
// main window that follows, and Exit from the File menu; the volume the wizard named is made.
// On the way the wizard shows each path whole in its field, asks one question on the volume page
// (the volume named is the one just opened), and lets the proxy fields be typed into only while a
// proxy is chosen.
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

const QString kWizard = QStringLiteral("Quarn Setup Wizard");
const QString kMessageBox = QStringLiteral("QMessageBox");

// The wizard's page is the one whose heading shows, and no message is in the way.
bool onPage(const Screen& screen, const QString& heading)
{
    const Element* wizard = screen.window(kWizard);
    return wizard != nullptr && screen.windowOf(kMessageBox) == nullptr
        && screen.widget(QStringLiteral("QLabel"), heading, wizard) != nullptr;
}

// The line edit of the wizard that shows the text.
const Element* field(const Screen& screen, const QString& text)
{
    return screen.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit")) && e.text == text;
    });
}

// Clicks the wizard's Next and answers every message on the way to the next page with its
// affirmative button; the messages' texts, in the order they came.
QStringList nextAnsweringEverything(UserSession& user, const QString& nextHeading)
{
    QStringList messages;
    EXPECT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    for (int round = 0; round < 10; ++round) {
        std::optional<Screen> screen = user.waitUntil(
            [&](const Screen& s) { return s.windowOf(kMessageBox) != nullptr || onPage(s, nextHeading); },
            "a message or the page \"" + nextHeading.toStdString() + "\"");
        if (!screen)
            break;
        const Element* box = screen->windowOf(kMessageBox);
        if (box == nullptr) {
            // Arrived: a message that would still come has had its moment.
            user.settle();
            if (user.look().windowOf(kMessageBox) == nullptr)
                break;
            continue;
        }
        messages << screen->textsOf(*box);
        const Element* yes = screen->button(QStringLiteral("Yes"), box);
        const Element* ok = screen->button(QStringLiteral("OK"), box);
        if (yes == nullptr && ok == nullptr) {
            ADD_FAILURE() << "a message without Yes or OK: " << messages.back().toStdString();
            break;
        }
        const QString text = messages.back();
        user.click(yes != nullptr ? *yes : *ok);
        user.waitUntil(
            [&](const Screen& s) {
                const Element* shown = s.windowOf(kMessageBox);
                return shown == nullptr || s.textsOf(*shown) != text;
            },
            "the message to close");
    }
    return messages;
}

TEST(FirstStartUser, TheWizardMakesTheVolumeAndTheProgramQuitsFromTheFileMenu)
{
    UserSession user;
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(kWizard));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return onPage(s, QStringLiteral("Welcome to the Quarn Setup Wizard")); },
        "the welcome page"));
    user.press(QStringLiteral("Return"));

    // The volume page shows the volume's path whole; a long folder typed for the downloads is
    // shown whole as well.
    const QString volumePath = QString::fromStdString(user.defaultVolume().string());
    std::optional<Screen> volumePage = user.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("Volume Settings")) && field(s, volumePath); },
        "the volume page with the volume's path");
    ASSERT_TRUE(volumePage);
    ASSERT_GE(volumePath.size(), 55);
    EXPECT_TRUE(field(*volumePage, volumePath)->showsWholeText())
        << volumePath.toStdString() << " needs " << field(*volumePage, volumePath)->textWidth
        << " px, the field shows " << field(*volumePage, volumePath)->textArea;
    const std::vector<const Element*> edits = volumePage->all([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
            && e.window == volumePage->window(kWizard)->id;
    });
    ASSERT_EQ(edits.size(), 2u);
    const Element rootField = *edits[1];
    QString root = QString::fromStdString((user.home() / "Quarn Downloads and Caches").string());
    while (root.size() < 62)
        root += QLatin1Char('x');
    user.click(rootField);
    user.press(QStringLiteral("ctrl+a"));
    user.type(root);
    std::optional<Element> typed = user.waitFor(
        [&](const Element& e) { return e.id == rootField.id && e.text == root; }, "the typed folder");
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->showsWholeText())
        << root.toStdString() << " needs " << typed->textWidth << " px, the field shows " << typed->textArea;

    // Next asks one thing: the volume named is the one open now. The missing folder is made.
    const QStringList asked = nextAnsweringEverything(user, QStringLiteral("Security Settings"));
    ASSERT_EQ(asked.size(), 1) << asked.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(
        asked[0].contains(QStringLiteral("The volume path specified is the volume you currently have open.")))
        << asked[0].toStdString();
    EXPECT_TRUE(fs::is_directory(root.toStdString()));

    EXPECT_TRUE(nextAnsweringEverything(user, QStringLiteral("News Settings")).isEmpty());
    EXPECT_TRUE(nextAnsweringEverything(user, QStringLiteral("Web Settings")).isEmpty());

    // The proxy fields take input only while a proxy is chosen.
    auto proxyFields = [&](bool enabled) {
        return user.waitUntil(
            [&](const Screen& s) {
                const Element* server = field(s, QStringLiteral("proxy.example.net"));
                const Element* port = field(s, QStringLiteral("8080"));
                return server != nullptr && port != nullptr && server->enabled == enabled
                    && port->enabled == enabled;
            },
            enabled ? "the proxy fields enabled" : "the proxy fields disabled", 5s);
    };
    std::optional<Screen> web = user.waitUntil(
        [](const Screen& s) { return onPage(s, QStringLiteral("Web Settings")); }, "the web page");
    ASSERT_TRUE(web);
    const Element* direct = web->button(QStringLiteral("Direct Connection to the Internet"));
    const Element* proxy = web->button(QStringLiteral("Use a Proxy Server"));
    ASSERT_TRUE(direct != nullptr && proxy != nullptr);
    EXPECT_EQ(direct->checked, 1);
    EXPECT_TRUE(proxyFields(false));
    // A radio button takes clicks on its circle and its words, at its left.
    auto circle = [](const Element& radio) { return QPoint(radio.rect.left() + 8, radio.rect.center().y()); };
    user.click(circle(*proxy));
    EXPECT_TRUE(proxyFields(true));
    user.click(circle(*direct));
    EXPECT_TRUE(proxyFields(false));
    EXPECT_TRUE(nextAnsweringEverything(user, QStringLiteral("Congratulations!")).isEmpty());

    // The last page asks for a tick before its Finish button can be clicked.
    std::optional<Element> save = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QCheckBox"))
                && e.text == QLatin1String("To save your settings and continue, click here!");
        },
        "the box that saves the settings");
    ASSERT_TRUE(save);
    user.click(QPoint(save->rect.left() + 8, save->rect.center().y()));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Finish")));
    ASSERT_TRUE(
        user.waitUntil([](const Screen& s) { return s.window(kWizard) == nullptr; }, "the wizard to close"));
    const std::optional<Element> frame = user.waitForWindow(QStringLiteral("default.vol"));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(user.windowTitles().join(QLatin1Char('|')).contains(QStringLiteral("default.vol")));

    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
    EXPECT_TRUE(readVolume(user.defaultVolume()).opened);
    // One download folder in the program's data folder, whatever its spelling.
    QStringList downloads;
    for (const auto& entry : fs::directory_iterator(user.dataFolder()))
        if (entry.is_directory()
            && QString::fromStdString(entry.path().filename().string())
                   .startsWith(QLatin1String("download"), Qt::CaseInsensitive))
            downloads << QString::fromStdString(entry.path().filename().string());
    EXPECT_EQ(downloads.join(QLatin1Char(',')).toStdString(), "Downloads");
}

// The keyboard's way out: Alt+F opens the File menu and X is Exit's key, taken at once (no other
// entry of the menu shares it, so the key does not merely move between entries).
TEST(FirstStartUser, AltFThenXQuitsFromTheKeyboard)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(user.start());
    const std::optional<Element> frame = user.waitForWindow(QStringLiteral("default.vol"));
    ASSERT_TRUE(frame);
    // A click on the status line gives the window the keyboard, as it does on a desktop.
    user.click(QPoint(frame->rect.left() + 40, frame->rect.bottom() - 8));
    user.settle();
    user.press(QStringLiteral("alt+f"));
    ASSERT_TRUE(
        user.waitUntil([](const Screen& s) { return s.byId(s.popup) != nullptr; }, "the File menu open"));
    user.press(QStringLiteral("x"));
    EXPECT_EQ(user.waitForExit(10s), 0);
    EXPECT_TRUE(readVolume(user.defaultVolume()).opened);
}

} // namespace
} // namespace quarn::user
