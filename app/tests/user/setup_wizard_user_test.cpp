// The setup wizard as a new user meets it on the first start, on screens of the sizes desktops
// have: every control of the volume page in sight inside the page, each path row labelled; and
// what is typed on a page is kept while the user goes Back and Next again.
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace quarn::user {
namespace {

const QString kWizard = QStringLiteral("Quarn Setup Wizard");
const QString kMessageBox = QStringLiteral("QMessageBox");

// The wizard's page that shows now (the other pages are hidden).
const Element* shownPage(const Screen& screen)
{
    const Element* wizard = screen.window(kWizard);
    if (wizard == nullptr)
        return nullptr;
    return screen.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.window == wizard->id
            && e.is(QStringLiteral("QWizardPage")) && !e.visible.isEmpty();
    });
}

// The wizard's page is the one whose heading shows, and no message is in the way.
bool onPage(const Screen& screen, const QString& heading)
{
    const Element* wizard = screen.window(kWizard);
    return wizard != nullptr && screen.windowOf(kMessageBox) == nullptr && shownPage(screen) != nullptr
        && screen.widget(QStringLiteral("QLabel"), heading, wizard) != nullptr;
}

// The controls the page holds.
std::vector<const Element*> controlsOf(const Screen& screen, const Element& page)
{
    return screen.all(
        [&](const Element& e) { return e.kind == QLatin1String("widget") && e.parent == page.id; });
}

QString describe(const Element& e)
{
    const QRect& r = e.rect;
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 (in sight: %7x%8)")
        .arg(e.cls.section(QLatin1Char(','), 0, 0), e.text)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(e.visible.width())
        .arg(e.visible.height());
}

// The first control of the page that is not wholly in sight inside it and the window, or none.
std::optional<QString> outOfSight(const Screen& screen, const Element& page, QSize screenSize)
{
    const Element* wizard = screen.window(kWizard);
    const QRect desktop(QPoint(0, 0), screenSize);
    if (!desktop.contains(wizard->rect))
        return QStringLiteral("the wizard runs off the screen: ") + describe(*wizard);
    if (!wizard->rect.contains(page.rect))
        return QStringLiteral("the page runs past the wizard: ") + describe(page);
    for (const Element* control : controlsOf(screen, page))
        if (!page.rect.contains(control->rect) || control->visible != control->rect)
            return describe(*control);
    return std::nullopt;
}

// The label of the row the control is in: a label of the page at its left whose middle is within
// the control's height.
const Element* rowLabel(const Screen& screen, const Element& page, const Element& control)
{
    return screen.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.parent == page.id && e.is(QStringLiteral("QLabel"))
            && e.rect.right() < control.rect.left() && e.rect.center().y() >= control.rect.top()
            && e.rect.center().y() <= control.rect.bottom();
    });
}

// The push button at the right of the control on its row.
const Element* rowButton(const Screen& screen, const Element& page, const Element& control)
{
    return screen.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.parent == page.id && e.is(QStringLiteral("QPushButton"))
            && e.rect.left() > control.rect.right() && e.rect.center().y() >= control.rect.top()
            && e.rect.center().y() <= control.rect.bottom();
    });
}

class SetupWizardUser : public testing::TestWithParam<QSize> { };

// A new user's first start on a screen of this size: the volume page shows its two path rows in
// the design's order, each with its label, its path field and its browse button, all inside the
// page; the path the wizard proposes is shown whole.
TEST_P(SetupWizardUser, TheVolumePageShowsEveryControlInsideThePageEachRowLabelled)
{
    UserSession user(GetParam());
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return onPage(s, QStringLiteral("Welcome to the Quarn Setup Wizard")); },
        "the welcome page"));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    const QString volumePath = QString::fromStdString(user.defaultVolume().string());
    std::optional<Screen> shown = user.waitUntil(
        [&](const Screen& s) {
            return onPage(s, QStringLiteral("Volume Settings")) && s.find([&](const Element& e) {
                return e.is(QStringLiteral("QLineEdit")) && e.text == volumePath;
            });
        },
        "the volume page with the volume's path");
    ASSERT_TRUE(shown);
    user.settle();
    const Screen screen = user.look();
    const Element* page = shownPage(screen);
    ASSERT_NE(page, nullptr);
    user.keepScreen("volume-page");

    const std::optional<QString> outside = outOfSight(screen, *page, user.screenSize());
    EXPECT_FALSE(outside) << "out of sight: " << outside.value_or(QString()).toStdString();

    std::vector<const Element*> fields = screen.all([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.parent == page->id && e.is(QStringLiteral("QLineEdit"));
    });
    ASSERT_EQ(fields.size(), 2u);
    std::sort(fields.begin(), fields.end(),
        [](const Element* a, const Element* b) { return a->rect.top() < b->rect.top(); });
    const QString labels[]
        = { QStringLiteral("Volume file path:"), QStringLiteral("Root download and cache folder:") };
    for (size_t row = 0; row < fields.size(); ++row) {
        SCOPED_TRACE(labels[row].toStdString());
        const Element* label = rowLabel(screen, *page, *fields[row]);
        ASSERT_NE(label, nullptr) << "no label beside " << describe(*fields[row]).toStdString();
        EXPECT_EQ(label->text.toStdString(), labels[row].toStdString());
        const Element* browse = rowButton(screen, *page, *fields[row]);
        ASSERT_NE(browse, nullptr) << "no browse button beside " << describe(*fields[row]).toStdString();
        EXPECT_TRUE(browse->enabled);
    }
    EXPECT_EQ(fields[0]->text.toStdString(), volumePath.toStdString());
    EXPECT_TRUE(fields[0]->showsWholeText()) << volumePath.toStdString() << " needs " << fields[0]->textWidth
                                             << " px, the field shows " << fields[0]->textArea;
}

INSTANTIATE_TEST_SUITE_P(Screens, SetupWizardUser, testing::Values(QSize(1024, 768), QSize(1280, 1024)),
    [](const testing::TestParamInfo<QSize>& info) {
        return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
    });

// The enabled line edits of the wizard's page, top to bottom.
std::vector<Element> fieldsOfPage(const Screen& screen)
{
    std::vector<Element> fields;
    if (const Element* page = shownPage(screen))
        for (const Element* e : screen.all([&](const Element& e) {
                 return e.kind == QLatin1String("widget") && e.parent == page->id
                     && e.is(QStringLiteral("QLineEdit"));
             }))
            fields.push_back(*e);
    std::sort(fields.begin(), fields.end(),
        [](const Element& a, const Element& b) { return a.rect.top() < b.rect.top(); });
    return fields;
}

// Waits for the page with the heading to show.
bool waitForPage(UserSession& user, const QString& heading)
{
    return user
        .waitUntil([&](const Screen& s) { return onPage(s, heading); }, "the page " + heading.toStdString())
        .has_value();
}

// Types the text into the page's field (by its place from the top), as a user does: a click into
// it, all of it chosen, the text typed over it.
bool typeIntoField(UserSession& user, size_t index, const QString& text)
{
    std::optional<Element> field;
    user.waitUntil(
        [&](const Screen& s) {
            const std::vector<Element> fields = fieldsOfPage(s);
            if (fields.size() <= index || !fields[index].enabled)
                return false;
            field = fields[index];
            return true;
        },
        "an enabled field of the page");
    if (!field)
        return false;
    // xdotool types a letter outside the keyboard's map by mapping a spare key to it for the
    // moment; on a loaded machine the X server may take the next letter before the new map, and a
    // letter is lost. What the field shows is checked, and the text typed again when it differs.
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        user.click(*field);
        user.press(QStringLiteral("ctrl+a"));
        user.type(text);
        const auto typed = [&](const Screen& s) {
            const Element* shown = s.byId(field->id);
            return shown != nullptr && shown->text == text;
        };
        if (attempt == kTries)
            return user.waitUntil(typed, "the typed text").has_value();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            if (typed(user.look()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return false;
}

// The texts the page's fields show now, top to bottom.
QStringList fieldTexts(UserSession& user)
{
    user.settle();
    QStringList texts;
    for (const Element& e : fieldsOfPage(user.look()))
        texts << e.text;
    return texts;
}

// A radio button or check box of the wizard, clicked on its mark.
bool clickMark(UserSession& user, const QString& text)
{
    const std::optional<Element> mark = user.waitFor(
        [&](const Element& e) {
            return (e.is(QStringLiteral("QRadioButton")) || e.is(QStringLiteral("QCheckBox")))
                && e.text == text && e.enabled && !e.visible.isEmpty();
        },
        "the box \"" + text.toStdString() + "\"");
    if (!mark)
        return false;
    user.click(QPoint(mark->visible.left() + 8, mark->visible.center().y()));
    return true;
}

// A new user types a volume in a folder of their own, named with spaces and letters beyond ASCII,
// goes Back before Next and comes again: the page still shows what they typed. The same on the
// web page with a proxy. The wizard then makes the folder and the volume they named, and keeps the
// proxy they typed.
TEST(SetupWizardBackAndNextUser, WhatIsTypedOnAPageIsKeptWhenTheUserGoesBackAndComesAgain)
{
    UserSession user;
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Welcome to the Quarn Setup Wizard")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Volume Settings")));
    const fs::path folder = user.home() / "été photo";
    const QString volume = QString::fromStdString((folder / "été photo.vol").string());
    ASSERT_TRUE(typeIntoField(user, 0, volume));
    const QString root = fieldTexts(user).value(1);

    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("< Back")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Welcome to the Quarn Setup Wizard")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Volume Settings")));
    EXPECT_EQ(fieldTexts(user).join(QLatin1Char('|')).toStdString(),
        QStringList({ volume, root }).join(QLatin1Char('|')).toStdString());

    // The missing folder is made on the user's word; the page stays for a look, and goes on at
    // the next Next.
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(user.answer(QStringLiteral("Would you like to create it?"), QStringLiteral("OK")));
    ASSERT_TRUE(user.answer(QStringLiteral("Created successfully."), QStringLiteral("OK")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Volume Settings")));
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Security Settings")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("News Settings")));
    ASSERT_TRUE(clickMark(user, QStringLiteral("I will add a news server later...")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Web Settings")));

    ASSERT_TRUE(clickMark(user, QStringLiteral("Use a Proxy Server")));
    ASSERT_TRUE(typeIntoField(user, 0, QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(typeIntoField(user, 1, QStringLiteral("3128")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("< Back")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("News Settings")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Web Settings")));
    EXPECT_EQ(fieldTexts(user).join(QLatin1Char('|')).toStdString(), "127.0.0.1|3128");
    const Screen webPage = user.look();
    const Element* proxy = webPage.button(QStringLiteral("Use a Proxy Server"));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->checked, 1);

    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Congratulations!")));
    ASSERT_TRUE(clickMark(user, QStringLiteral("To save your settings and continue, click here!")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Finish")));
    ASSERT_TRUE(user.answer(QStringLiteral("Confirm creation of new volume"), QStringLiteral("OK")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("été photo.vol")));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
    EXPECT_TRUE(readVolume(folder / "été photo.vol").opened);
    EXPECT_EQ(user.setting("Settings", "httpProxyName"), "127.0.0.1");
}
// A port typed out of range on the news page, or on the web page with a proxy, is told at Next and
// the page stays with what was typed (a session on port 70000 was taken, and every later exit said
// its groups could not be saved); a port in range goes on, and the news session keeps it.
TEST(SetupWizardPortUser, APortOutOfRangeIsToldAtNextAndThePageStays)
{
    UserSession user;
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Welcome to the Quarn Setup Wizard")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Volume Settings")));
    ASSERT_TRUE(typeIntoField(user, 0, QString::fromStdString((user.home() / "port.vol").string())));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Security Settings")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("News Settings")));
    ASSERT_TRUE(typeIntoField(user, 0, QStringLiteral("nouvelles été 東京")));
    ASSERT_TRUE(typeIntoField(user, 1, QStringLiteral("127.0.0.1")));

    const struct {
        const char* typed;
        const char* page;
        size_t field;
        const char* told;
    } refused[] = {
        { "70000", "News Settings", 2, "The port must be a number from 1 to 65535." },
        { "0", "News Settings", 2, "The port must be a number from 1 to 65535." },
        { "", "News Settings", 2, "The port must be a number from 1 to 65535." },
        { "65536", "Web Settings", 1, "The proxy port must be a number from 1 to 65535." },
    };
    for (const auto& c : refused) {
        const QString page = QString::fromLatin1(c.page);
        if (page == QLatin1String("Web Settings") && !onPage(user.look(), page)) {
            ASSERT_TRUE(typeIntoField(user, 2, QStringLiteral("1119")));
            ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
            ASSERT_TRUE(waitForPage(user, page));
            ASSERT_TRUE(clickMark(user, QStringLiteral("Use a Proxy Server")));
            ASSERT_TRUE(typeIntoField(user, 0, QStringLiteral("127.0.0.1")));
        }
        if (*c.typed == '\0') {
            ASSERT_TRUE(typeIntoField(user, c.field, QStringLiteral("1")));
            user.press(QStringLiteral("BackSpace"));
        } else {
            ASSERT_TRUE(typeIntoField(user, c.field, QString::fromLatin1(c.typed)));
        }
        ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
        EXPECT_TRUE(user.answer(QString::fromLatin1(c.told), QStringLiteral("OK"))) << c.typed;
        ASSERT_TRUE(waitForPage(user, page)) << c.typed;
        EXPECT_EQ(fieldTexts(user).value(static_cast<int>(c.field)).toStdString(), c.typed);
    }

    ASSERT_TRUE(typeIntoField(user, 1, QStringLiteral("3128")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Congratulations!")));
    ASSERT_TRUE(clickMark(user, QStringLiteral("To save your settings and continue, click here!")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Finish")));
    ASSERT_TRUE(user.answer(QStringLiteral("Confirm creation of new volume"), QStringLiteral("OK")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("port.vol")));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
    EXPECT_EQ(user.settingNumber("Settings", "httpProxyPort"), 3128);
    std::ifstream config(user.dataFolder() / "news/Config.dat");
    std::string line, session, server, port;
    std::getline(config, line);
    std::getline(config, session);
    std::getline(config, server);
    std::getline(config, port);
    EXPECT_EQ(session, "nouvelles été 東京");
    EXPECT_EQ(server, "127.0.0.1");
    EXPECT_EQ(port, "1119");
}

// A volume named in a folder the user cannot write in, by a path of 120 characters: Next tells
// that the volume cannot be made there, naming the folder, and the page stays with the path as
// typed, for the user to change it; another folder then goes on.
TEST(SetupWizardReadOnlyFolderUser, AVolumeInAFolderThatCannotBeWrittenIsToldAtNextAndThePageStays)
{
    UserSession user;
    const fs::path locked = user.home() / "locked";
    fs::create_directories(locked);
    fs::permissions(locked,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    QString volume = QString::fromStdString((locked / "").string());
    while (volume.size() < 116)
        volume += QLatin1Char('v');
    volume += QStringLiteral(".vol");
    ASSERT_EQ(volume.size(), 120);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Welcome to the Quarn Setup Wizard")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Volume Settings")));
    ASSERT_TRUE(typeIntoField(user, 0, volume));

    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    const std::optional<QString> told
        = user.answer(QStringLiteral("cannot be written"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QString::fromStdString(locked.string()))) << told->toStdString();
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Volume Settings")));
    EXPECT_EQ(fieldTexts(user).value(0).toStdString(), volume.toStdString());

    const QString elsewhere = QString::fromStdString((user.home() / "mine.vol").string());
    ASSERT_TRUE(typeIntoField(user, 0, elsewhere));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    EXPECT_TRUE(waitForPage(user, QStringLiteral("Security Settings")));
}

// Clicks the Browse button of the page's field (by its place from the top) and waits for the
// folder chooser.
bool browseForField(UserSession& user, size_t index)
{
    user.settle();
    const Screen screen = user.look();
    const Element* page = shownPage(screen);
    const std::vector<Element> fields = fieldsOfPage(screen);
    if (page == nullptr || fields.size() <= index)
        return false;
    const Element* browse = rowButton(screen, *page, fields[index]);
    if (browse == nullptr)
        return false;
    user.click(*browse);
    return user.waitForWindow(QStringLiteral("Choose folder")).has_value();
}

// The user picks the root download folder with Browse: a chooser titled "Choose folder", with no
// name to type and a "Select" button. The folder chosen in its list (named beyond ASCII) becomes
// the field's text; Select with nothing chosen takes the folder the chooser shows.
TEST(SetupWizardFolderChooserUser, BrowseForTheRootFolderTakesTheFolderChosenOrShownInTheChooser)
{
    UserSession user;
    const fs::path picked = user.home() / "été 写真";
    fs::create_directories(picked / "inner");
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Welcome to the Quarn Setup Wizard")));
    ASSERT_TRUE(user.clickButton(kWizard, QStringLiteral("Next >")));
    ASSERT_TRUE(waitForPage(user, QStringLiteral("Volume Settings")));
    ASSERT_TRUE(typeIntoField(user, 1, QString::fromStdString(user.home().string())));

    ASSERT_TRUE(browseForField(user, 1));
    const Screen chooser = user.look();
    const Element* window = chooser.window(QStringLiteral("Choose folder"));
    ASSERT_NE(window, nullptr);
    EXPECT_NE(chooser.button(QStringLiteral("Select"), window), nullptr);
    EXPECT_EQ(chooser.find([&](const Element& e) {
        return e.window == window->id && e.name == QLatin1String("fileNameEdit") && !e.visible.isEmpty();
    }),
        nullptr)
        << "the chooser offers a name to type";
    const std::optional<Element> folder = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QStringLiteral("été 写真");
        },
        "the folder in the chooser's list");
    ASSERT_TRUE(folder);
    user.click(*folder);
    ASSERT_TRUE(user.clickButton(QStringLiteral("Choose folder"), QStringLiteral("Select")));
    const QString pickedText = QString::fromStdString(picked.string());
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const std::vector<Element> fields = fieldsOfPage(s);
            return s.window(QStringLiteral("Choose folder")) == nullptr && fields.size() > 1
                && fields[1].text == pickedText;
        },
        "the chosen folder in the field"));

    // Into the folder inside, nothing chosen there: the folder shown is taken, without a
    // separator at its end.
    ASSERT_TRUE(browseForField(user, 1));
    const std::optional<Element> inner = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.text == QLatin1String("inner"); },
        "the folder inside in the chooser's list");
    ASSERT_TRUE(inner);
    user.doubleClick(*inner);
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            const Element* lookIn
                = s.find([](const Element& e) { return e.name == QLatin1String("lookInCombo"); });
            return lookIn != nullptr && lookIn->text.endsWith(QLatin1String("/inner"));
        },
        "the chooser showing the folder inside"));
    ASSERT_TRUE(user.clickButton(QStringLiteral("Choose folder"), QStringLiteral("Select")));
    const QString innerText = QString::fromStdString((picked / "inner").string());
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const std::vector<Element> fields = fieldsOfPage(s);
            return s.window(QStringLiteral("Choose folder")) == nullptr && fields.size() > 1
                && fields[1].text == innerText;
        },
        "the folder shown in the field"));
}

} // namespace
} // namespace quarn::user
