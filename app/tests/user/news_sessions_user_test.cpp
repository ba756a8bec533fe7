// The News page's sessions as a user keeps them: sessions deleted, renamed and renamed back on the
// page's tree, against the private INN server. What the program kept is read from its news files
// after it ended.
#include "app/tests/user/news_user_steps.h"
#include "app/tests/user/window_manager.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quarn::user {
namespace {

class NewsSessionsUser : public NewsUser {
protected:
    // A second session on the same server, set up by the user before (with its filter, as the
    // program writes it when a session is added).
    void writeSecondSession(const std::string& name)
    {
        NewsConfig config;
        ASSERT_TRUE(config.setStandardFolders(user_.dataFolder().c_str()));
        ASSERT_TRUE(config.load());
        NNTPSession* session = config.addSession(name.c_str(), "127.0.0.1", peer_.port, true);
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(session->files().saveFilters());
        ASSERT_TRUE(session->files().saveGroupList(session->subscribedList(), false, false));
        NNTPSession* first = config.findSession(kSessionName.toStdString().c_str());
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->files().saveFilters());
        ASSERT_TRUE(config.save());
    }

    // The News page, and the session's item in its tree.
    std::optional<Element> sessionItem(const QString& name)
    {
        const std::optional<Element> tab = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("tab") && e.text.trimmed() == QLatin1String("News");
            },
            "the News tab");
        if (!tab)
            return std::nullopt;
        user_.click(*tab);
        return user_.waitForSteady(
            [&](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == name && e.depth == 0;
            },
            "the session " + name.toStdString() + " in the News page's tree");
    }

    // The session's Properties from the tree's menu, its name replaced, and OK.
    void rename(const QString& from, const QString& to)
    {
        const std::optional<Element> item = sessionItem(from);
        ASSERT_TRUE(item);
        ASSERT_TRUE(user_.chooseContextMenu(item->centre(), { QStringLiteral("Properties") }));
        const std::optional<Element> sheet = user_.waitForWindow(QStringLiteral("News Session Properties"));
        ASSERT_TRUE(sheet);
        const std::optional<Element> name = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
                    && e.window == sheet->id && e.text == from;
            },
            "the session's name box");
        ASSERT_TRUE(name);
        user_.click(*name);
        user_.press(QStringLiteral("ctrl+a BackSpace"));
        user_.type(to);
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                const Element* box = s.byId(name->id);
                return box != nullptr && box->text == to;
            },
            "the name box to hold the new name"));
        ASSERT_TRUE(user_.clickButton(QStringLiteral("News Session Properties"), QStringLiteral("OK")));
        ASSERT_TRUE(user_.waitUntil(
            [](const Screen& s) { return s.window(QStringLiteral("News Session Properties")) == nullptr; },
            "the sheet to close"));
    }

    // The sessions and their subscribed groups as the program left them in its news files.
    std::map<std::string, std::vector<std::string>> keptSessions()
    {
        NewsConfig config;
        EXPECT_TRUE(config.setStandardFolders(user_.dataFolder().c_str()));
        EXPECT_TRUE(config.load());
        std::map<std::string, std::vector<std::string>> kept;
        std::vector<std::string> names;
        config.getSessionNames(names);
        for (const std::string& name : names) {
            std::vector<std::string>& groups = kept[name];
            for (const GroupListEntry& entry : config.findSession(name.c_str())->subscribedList().entries())
                groups.push_back(entry.name);
        }
        return kept;
    }
};

// A session deleted leaves nothing of its own behind: another session of the same server then
// takes its name (and is renamed back again) as if the name had never been used, its groups
// going with it.
TEST_F(NewsSessionsUser, ASessionTakesTheNameOfOneDeletedBeforeAndGivesItBack)
{
    const std::string group = "quarn.user.sessions";
    writeSession(group);
    const QString other = QStringLiteral("Old server");
    writeSecondSession(other.toStdString());
    startProgram();

    const std::optional<Element> gone = sessionItem(other);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(user_.chooseContextMenu(gone->centre(), { QStringLiteral("Delete Session") }));
    ASSERT_TRUE(
        user_.answer(QStringLiteral("Are you sure you want to remove 'Old server'?"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return s.item(other) == nullptr; }, "the deleted session to leave the tree"));

    rename(kSessionName, other);
    user_.settle();
    const Screen after = user_.look();
    EXPECT_EQ(after.textContaining(QStringLiteral("cannot take the new name")), nullptr)
        << "the rename was refused";
    if (after.textContaining(QStringLiteral("cannot take the new name")) != nullptr)
        user_.press(QStringLiteral("Return"));
    EXPECT_TRUE(user_.waitFor(
        [&](const Element& e) { return e.kind == QLatin1String("item") && e.text == other && e.depth == 0; },
        "the tree to show the new name"));
    exitProgram();
    EXPECT_EQ(keptSessions(),
        (std::map<std::string, std::vector<std::string>> { { other.toStdString(), { group } } }));

    // Renamed back in a new run: its groups follow it again.
    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    rename(other, kSessionName);
    exitProgram();
    EXPECT_EQ(keptSessions(),
        (std::map<std::string, std::vector<std::string>> { { kSessionName.toStdString(), { group } } }));
}

// With more than one session, the page's Newsgroups button first asks which one in "Select News
// Session": every session in the configuration's order, the first chosen, the box wide enough
// for a name and the window for its title; the session chosen there is the one whose Newsgroups
// dialog opens.
TEST_F(NewsSessionsUser, NewsgroupsAsksWhichSessionAndOpensTheOneChosen)
{
    const std::string second = "Zweite Sitzung";
    writeSession("quarn.user.sessions");
    writeSecondSession(second);
    WindowManager desktop(user_);
    startProgram();
    ASSERT_TRUE(sessionItem(kSessionName));
    ASSERT_TRUE(user_.clickButton(QStringLiteral("default.vol"), QStringLiteral("Newsgroups")));
    const QString chooserTitle = QStringLiteral("Select News Session");
    const std::optional<Element> chooser = user_.waitForWindow(chooserTitle);
    ASSERT_TRUE(chooser);
    const std::optional<Element> box = user_.waitFor(
        [&](const Element& e) { return e.is(QStringLiteral("QComboBox")) && e.window == chooser->id; },
        "the chooser's list of sessions");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->entries, (QStringList { kSessionName, QString::fromStdString(second) }));
    EXPECT_EQ(box->index, 0);
    user_.keepScreen("session-chooser");
    const std::optional<WindowManager::Client> chooserWindow = desktop.client(chooserTitle);
    ASSERT_TRUE(chooserWindow);
    EXPECT_EQ(desktop.titleCut(chooserWindow->id, user_), "");
    // The box has the keyboard's focus as the window opens: Down chooses the next session.
    ASSERT_TRUE(user_.waitFor([&](const Element& e) { return e.id == box->id && e.focused; },
        "the list of sessions to take the keys"));
    user_.press(QStringLiteral("Down"));
    ASSERT_TRUE(user_.waitFor([&](const Element& e) { return e.id == box->id && e.index == 1; },
        "the second session to be chosen"));
    ASSERT_TRUE(user_.clickButton(chooserTitle, QStringLiteral("OK")));
    const QString dialogTitle = QStringLiteral("Newsgroups for ") + QString::fromStdString(second);
    ASSERT_TRUE(user_.waitForWindow(dialogTitle));
    // That session logs in with no account, so the server refuses its list: the refusal is told,
    // the progress window goes and the dialog stays.
    const std::optional<QString> told
        = user_.answer(QStringLiteral("Download failure."), QStringLiteral("OK"), 60s);
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QLatin1String("480"))) << told->toStdString();
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            return s.window(QStringLiteral("News Group List Downloading")) == nullptr
                && s.window(dialogTitle) != nullptr;
        },
        "the progress window to go, the dialog staying"));
    ASSERT_TRUE(user_.clickButton(dialogTitle, QStringLiteral("Cancel")));
    EXPECT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            return s.window(dialogTitle) == nullptr && s.window(chooserTitle) == nullptr;
        },
        "the dialogs to close"));
}

// The session's groups shown in the news list follow what the Newsgroups dialog subscribed to and
// dropped as soon as it closes with OK, without the session being opened again.
TEST_F(NewsSessionsUser, TheSessionsGroupListShowsTheGroupsTheNewsgroupsDialogSubscribedTo)
{
    const std::string kept = "quarn.user.sessions";
    const std::string added = "quarn.user.sets";
    writeSession(kept);
    startProgram();
    const std::optional<Element> session = sessionItem(kSessionName);
    ASSERT_TRUE(session);
    user_.click(*session);
    ASSERT_TRUE(waitForRow(kept));

    ASSERT_TRUE(user_.chooseContextMenu(session->centre(), { QStringLiteral("Newsgroups") }));
    const QString dialogTitle = QStringLiteral("Newsgroups for ") + kSessionName;
    const std::optional<Element> dialog = user_.waitForWindow(dialogTitle);
    ASSERT_TRUE(dialog);
    // The server's list, fetched as the dialog opens (none was fetched before); its progress
    // window stands over the dialog, not in a corner of the screen.
    const QString progressTitle = QStringLiteral("News Group List Downloading");
    const std::optional<Element> progress = user_.waitForWindow(progressTitle, 5s);
    ASSERT_TRUE(progress);
    const std::optional<Screen> withProgress = user_.waitUntil(
        [&](const Screen& s) {
            return s.window(progressTitle) != nullptr && s.window(dialogTitle) != nullptr;
        },
        "the dialog and its progress window");
    ASSERT_TRUE(withProgress);
    const QRect dialogPlace = withProgress->window(dialogTitle)->rect;
    const QRect progressPlace = withProgress->window(progressTitle)->rect;
    EXPECT_TRUE(dialogPlace.contains(progressPlace.center()))
        << "the progress window at (" << progressPlace.x() << ", " << progressPlace.y()
        << ") is not over the dialog at (" << dialogPlace.x() << ", " << dialogPlace.y() << ", "
        << dialogPlace.width() << " x " << dialogPlace.height() << ")";
    ASSERT_TRUE(user_.waitFor(
        [&](const Element& e) {
            return e.is(QStringLiteral("QLabel")) && e.text.startsWith(QLatin1String("Download complete."));
        },
        "the list's download to end", 60s));
    ASSERT_TRUE(user_.clickButton(progressTitle, QStringLiteral("OK")));
    // Only the groups of these journeys, so that both show without scrolling.
    const std::optional<Element> filter = user_.waitFor(
        [&](const Element& e) { return e.is(QStringLiteral("QLineEdit")) && e.window == dialog->id; },
        "the dialog's filter");
    ASSERT_TRUE(filter);
    user_.click(*filter);
    user_.type(QStringLiteral("quarn.user.s"));
    ASSERT_TRUE(user_.clickButton(dialogTitle, QStringLiteral("Search")));
    const auto choice = [&](const std::string& name) {
        return user_.waitForSteady(
            [&](const Element& e) {
                return e.kind == QLatin1String("item") && e.window == dialog->id
                    && e.text == QString::fromStdString(name);
            },
            name + " in the dialog's list");
    };
    for (const std::string& name : { added, kept }) {
        const std::optional<Element> item = choice(name);
        ASSERT_TRUE(item);
        const int before = item->checked;
        user_.doubleClick(*item);
        ASSERT_TRUE(user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("item") && e.window == dialog->id
                    && e.text == QString::fromStdString(name) && e.checked != before;
            },
            name + " to change its subscription"));
    }
    user_.keepScreen("newsgroups-dialog");
    ASSERT_TRUE(user_.clickButton(dialogTitle, QStringLiteral("OK")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return s.window(dialogTitle) == nullptr; }, "the dialog to close"));
    EXPECT_TRUE(
        user_.waitUntil([&](const Screen& s) { return row(s, added) != nullptr && row(s, kept) == nullptr; },
            "the list to show " + added + " and no longer " + kept));
    exitProgram();
    EXPECT_EQ(keptSessions(),
        (std::map<std::string, std::vector<std::string>> { { kSessionName.toStdString(), { added } } }));
}

// The News Options sheet keeps what the user chose on its General page: boxes ticked and cleared
// and the headers per download typed are in "Config.dat" as soon as the sheet closes with OK, the
// options it does not show as they were; a change closed with Cancel is not kept.
TEST_F(NewsSessionsUser, TheNewsOptionsSheetKeepsWhatOKTookAndNothingCancelTook)
{
    writeSession("quarn.user.sessions");
    const fs::path configFile = user_.dataFolder() / "news" / NewsConfig::kConfigFileName;
    const auto options = [&] {
        const std::string text = nt::readFile(configFile);
        return text.substr(0, text.find('\n'));
    };
    ASSERT_EQ(options(), "1 15 1 0 300 0 1 1 1 1 2 5 1 5");
    startProgram();

    const auto openSheet = [&] {
        EXPECT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
            QStringLiteral("#") + QString::number(res::kOptionsNews) }));
        std::optional<Element> sheet = user_.waitForWindow(QStringLiteral("News Options"));
        // The sheet opens on the page it was closed on: the user goes to its General page.
        const std::optional<Element> general = user_.waitForSteady(
            [](const Element& e) {
                return e.kind == QLatin1String("tab") && e.text == QLatin1String("General");
            },
            "the sheet's General page");
        EXPECT_TRUE(general);
        if (general)
            user_.click(*general);
        user_.settle();
        return sheet;
    };
    const auto clickBox = [&](const QString& text, int nowChecked) {
        // Where it rests: the sheet that just came up may still be placed.
        const std::optional<Element> box = user_.waitForSteady(
            [&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QCheckBox"))
                    && e.text == text && !e.visible.isEmpty();
            },
            "the box \"" + text.toStdString() + "\"");
        ASSERT_TRUE(box);
        // On its box: the widget spans the page, its words only the left part of it.
        user_.click(QPoint(box->visible.left() + 6, box->visible.center().y()));
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                const Element* shown = s.widget(QStringLiteral("QCheckBox"), text);
                return shown != nullptr && shown->checked == nowChecked;
            },
            "the box \"" + text.toStdString() + "\" to change"));
    };
    const auto closeSheet = [&](const QString& button) {
        ASSERT_TRUE(user_.clickButton(QStringLiteral("News Options"), button));
        ASSERT_TRUE(user_.waitUntil(
            [](const Screen& s) { return s.window(QStringLiteral("News Options")) == nullptr; },
            "the sheet to close"));
    };

    const std::optional<Element> sheet = openSheet();
    ASSERT_TRUE(sheet);
    clickBox(QStringLiteral("Notify if there are new groups."), 0);
    clickBox(QStringLiteral("Single click in middle pane to open group (otherwise double click)."), 1);
    const std::optional<Element> headers = user_.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QSpinBox"))
                && e.window == sheet->id && e.text == QLatin1String("300");
        },
        "the headers per download");
    ASSERT_TRUE(headers);
    user_.click(*headers);
    user_.press(QStringLiteral("ctrl+a BackSpace"));
    user_.type(QStringLiteral("120"));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const Element* box = s.byId(headers->id);
            return box != nullptr && box->text == QLatin1String("120");
        },
        "the headers per download to read 120"));
    closeSheet(QStringLiteral("OK"));
    const std::string chosen = "0 15 1 1 120 0 1 1 1 1 2 5 1 5";
    EXPECT_EQ(options(), chosen);

    ASSERT_TRUE(openSheet());
    clickBox(QStringLiteral("Mark all articles as read when exiting news group."), 1);
    closeSheet(QStringLiteral("Cancel"));
    EXPECT_EQ(options(), chosen);
    exitProgram();
    EXPECT_EQ(options(), chosen);
}

// "Set as Default Session on Startup" shows pressed in the sheet of the default session alone,
// and stays pressed there when clicked; pressed in another session's sheet and taken with OK it makes that
// one the default: "Config.dat" says 'Y' on line 7 of that session's block only, the Servers page's "Default"
// column says "Yes" beside it, and the sheets show the same after a restart.
TEST_F(NewsSessionsUser, SetAsDefaultShowsPressedForTheDefaultSessionAndConfigDatAgrees)
{
    const QString second = QStringLiteral("Zweite Sitzung");
    writeSession("quarn.user.sessions");
    writeSecondSession(second.toStdString());
    const fs::path configFile = user_.dataFolder() / "news" / NewsConfig::kConfigFileName;
    // Line 7 of each session's block, in the file's order.
    const auto defaultLines = [&] {
        std::istringstream file(nt::readFile(configFile));
        std::string line, flags;
        std::getline(file, line); // the options
        for (int n = 1; std::getline(file, line); ++n) {
            if (n == 7)
                flags += line;
            if (n == 13)
                n = 0;
        }
        return flags;
    };
    ASSERT_EQ(defaultLines(), "YN");
    const QString sheetTitle = QStringLiteral("News Session Properties");
    const QString buttonText = QStringLiteral("Set as Default Session on Startup");
    // The session's sheet from the tree's menu; its default button as shown.
    const auto openSheet = [&](const QString& session) -> std::optional<Element> {
        const std::optional<Element> item = sessionItem(session);
        if (!item || !user_.chooseContextMenu(item->centre(), { QStringLiteral("Properties") }))
            return std::nullopt;
        const std::optional<Element> sheet = user_.waitForWindow(sheetTitle);
        if (!sheet)
            return std::nullopt;
        return user_.waitForSteady(
            [&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QPushButton"))
                    && e.window == sheet->id && e.text == buttonText && !e.visible.isEmpty();
            },
            "the sheet's default button");
    };
    const auto closeSheet = [&](const QString& button) {
        ASSERT_TRUE(user_.clickButton(sheetTitle, button));
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) { return s.window(sheetTitle) == nullptr; }, "the sheet to close"));
    };
    // Each session's button: pressed for the default one (and still pressed when clicked), up
    // for the rest.
    const auto expectDefault = [&](const QString& expected, const std::string& when) {
        for (const QString& session : { kSessionName, second }) {
            SCOPED_TRACE(when + ", the sheet of " + session.toStdString());
            const std::optional<Element> button = openSheet(session);
            ASSERT_TRUE(button);
            user_.keepScreen("default-button-" + when + "-" + session.toStdString());
            EXPECT_EQ(button->checked, session == expected ? 1 : 0);
            EXPECT_TRUE(button->enabled);
            if (session == expected) {
                user_.click(*button);
                user_.settle();
                const Element* after = user_.look().byId(button->id);
                ASSERT_NE(after, nullptr);
                EXPECT_EQ(after->checked, 1) << "the default session's button was let up";
                closeSheet(QStringLiteral("OK"));
            } else {
                closeSheet(QStringLiteral("Cancel"));
            }
        }
    };
    startProgram();
    expectDefault(kSessionName, "at-start");

    // The second session made the default.
    const std::optional<Element> button = openSheet(second);
    ASSERT_TRUE(button);
    user_.click(*button);
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const Element* shown = s.byId(button->id);
            return shown != nullptr && shown->checked == 1;
        },
        "the default button to show pressed"));
    closeSheet(QStringLiteral("OK"));
    EXPECT_EQ(defaultLines(), "NY");
    expectDefault(second, "after-the-choice");

    // The Servers page says the same.
    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsNews) }));
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("News Options")));
    const std::optional<Element> servers = user_.waitForSteady(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text == QLatin1String("Servers"); },
        "the sheet's Servers page");
    ASSERT_TRUE(servers);
    user_.click(*servers);
    // A row of the page: the session's name with its host, port and default columns.
    const auto serverRow = [](const Screen& s, const QString& name) {
        return s.find([&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == name && e.columns.size() == 3;
        });
    };
    const std::optional<Screen> rows = user_.waitUntil(
        [&](const Screen& s) {
            return serverRow(s, second) != nullptr && serverRow(s, kSessionName) != nullptr;
        },
        "both sessions on the Servers page");
    ASSERT_TRUE(rows);
    user_.keepScreen("servers-page");
    EXPECT_EQ(serverRow(*rows, second)->columns[2], QStringLiteral("Yes"));
    EXPECT_EQ(serverRow(*rows, kSessionName)->columns[2], QString());
    ASSERT_TRUE(user_.clickButton(QStringLiteral("News Options"), QStringLiteral("Cancel")));
    ASSERT_TRUE(
        user_.waitUntil([](const Screen& s) { return s.window(QStringLiteral("News Options")) == nullptr; },
            "the sheet to close"));
    exitProgram();
    EXPECT_EQ(defaultLines(), "NY");

    // A new run reads the same default.
    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    expectDefault(second, "after-a-restart");
    exitProgram();
    EXPECT_EQ(defaultLines(), "NY");
}

// A session an earlier version stored with the port 70000 is told once when the program starts,
// naming the session and the port; the program ends without telling any failure for it; its
// properties take the right port (the box takes none out of 1 to 65535), and "Config.dat" keeps
// the mended port with the session's groups.
TEST_F(NewsSessionsUser, APortOutOfRangeIsToldOnceAndMendedInTheProperties)
{
    const std::string group = "quarn.user.sessions";
    writeSession(group);
    {
        NewsConfig config;
        ASSERT_TRUE(config.setStandardFolders(user_.dataFolder().c_str()));
        ASSERT_TRUE(config.load());
        config.findSession(kSessionName.toStdString().c_str())->setPort(70000);
        ASSERT_TRUE(config.save());
    }
    user_.markSetUp();
    const auto startTold = [&] {
        ASSERT_TRUE(user_.start());
        const std::optional<QString> told = user_.answer(QStringLiteral("70000"), QStringLiteral("OK"), 60s);
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->contains(QStringLiteral("\"") + kSessionName + QStringLiteral("\"")))
            << told->toStdString();
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    };
    // Left as it is, the session tells no failure at the end (the end would wait on it), and its
    // groups stay.
    ASSERT_NO_FATAL_FAILURE(startTold());
    exitProgram();
    EXPECT_EQ(keptSessions(),
        (std::map<std::string, std::vector<std::string>> { { kSessionName.toStdString(), { group } } }));

    ASSERT_NO_FATAL_FAILURE(startTold());

    const std::optional<Element> item = sessionItem(kSessionName);
    ASSERT_TRUE(item);
    // Told once only: showing the page tells it no more.
    EXPECT_EQ(user_.look().textContaining(QStringLiteral("70000")), nullptr);
    ASSERT_TRUE(user_.chooseContextMenu(item->centre(), { QStringLiteral("Properties") }));
    const std::optional<Element> sheet = user_.waitForWindow(QStringLiteral("News Session Properties"));
    ASSERT_TRUE(sheet);
    // The box shows the nearest port it takes.
    const std::optional<Element> port = user_.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QSpinBox"))
                && e.window == sheet->id && e.text == QLatin1String("65535");
        },
        "the session's port box");
    ASSERT_TRUE(port);
    // 65536 is not taken (its last digit is refused); the server's port is.
    for (const auto& typing : { std::pair { QStringLiteral("65536"), QStringLiteral("6553") },
             std::pair { QString::number(peer_.port), QString::number(peer_.port) } }) {
        const QString& typed = typing.first;
        const QString shown = typing.second;
        user_.click(*port);
        user_.press(QStringLiteral("ctrl+a BackSpace"));
        user_.type(typed);
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                const Element* box = s.byId(port->id);
                return box != nullptr && box->text == shown;
            },
            "the port box to hold " + shown.toStdString()));
    }
    ASSERT_TRUE(user_.clickButton(QStringLiteral("News Session Properties"), QStringLiteral("OK")));
    ASSERT_TRUE(user_.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("News Session Properties")) == nullptr; },
        "the sheet to close"));
    exitProgram();

    NewsConfig config;
    ASSERT_TRUE(config.setStandardFolders(user_.dataFolder().c_str()));
    ASSERT_TRUE(config.load());
    const NNTPSession* session = config.findSession(kSessionName.toStdString().c_str());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->port(), peer_.port);
    EXPECT_EQ(keptSessions(),
        (std::map<std::string, std::vector<std::string>> { { kSessionName.toStdString(), { group } } }));
}

} // namespace
} // namespace quarn::user
