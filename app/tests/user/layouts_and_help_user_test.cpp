// The main window's pane layouts and its Help menu as a user meets them: the three columns dragged
// to widths of the user's own and kept as layouts 1 and 2 (View, Layout, Define), brought back by
// View, Layout, Use and by the toolbar's Layout button, also after a restart; and Help Topics,
// which hands the help page the program ships to the desktop's opener (xdg-open, here a stand-in
// that notes what it was given), and shows the page in a window of its own that says where the
// page lies when the desktop has no opener or its opener finds no browser.
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quarn::user {
namespace {

// The widths of the main window's three columns (category pane, file view, preview), left to right.
using Columns = std::array<int, 3>;

std::string text(const Columns& c)
{
    return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
}

// The splitter of the main window and what it holds, as the screen shows them.
struct Splitter {
    Columns columns {};
    std::vector<QPoint> handles; // the middle of each handle between two columns, left to right
};

std::optional<Splitter> splitterOf(const Screen& screen)
{
    const Element* splitter = screen.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("MainSplitterWnd");
    });
    if (splitter == nullptr)
        return std::nullopt;
    std::vector<const Element*> panes;
    Splitter found;
    for (const Element* e : screen.all([&](const Element& e) { return e.parent == splitter->id; })) {
        if (e->is(QStringLiteral("QSplitterHandle")))
            found.handles.push_back(e->rect.center());
        else
            panes.push_back(e);
    }
    if (panes.size() != 3 || found.handles.size() != 2)
        return std::nullopt;
    std::sort(panes.begin(), panes.end(),
        [](const Element* a, const Element* b) { return a->rect.x() < b->rect.x(); });
    std::sort(found.handles.begin(), found.handles.end(), [](QPoint a, QPoint b) { return a.x() < b.x(); });
    for (size_t i = 0; i < 3; ++i)
        found.columns[i] = panes[i]->rect.width();
    return found;
}

// Columns that differ by no more than a pixel or two (a handle's own width is shared out).
bool near(const Columns& a, const Columns& b)
{
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 2)
            return false;
    return true;
}

class LayoutsAndHelpUser : public ::testing::Test {
protected:
    void startProgram()
    {
        user_.markSetUp();
        ASSERT_TRUE(user_.start());
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
        user_.settle();
    }

    Splitter splitter()
    {
        std::optional<Splitter> found;
        user_.waitUntil(
            [&](const Screen& s) {
                found = splitterOf(s);
                return found.has_value();
            },
            "the main window's three columns");
        return found.value_or(Splitter {});
    }

    // Drags the two handles between the columns to these places (x on the screen); the columns
    // the window then shows.
    Columns dragHandlesTo(int first, int second)
    {
        Splitter now = splitter();
        if (now.handles.size() != 2)
            return {};
        user_.drag(now.handles[1], QPoint(second, now.handles[1].y()));
        user_.settle();
        now = splitter();
        if (now.handles.size() != 2)
            return {};
        user_.drag(now.handles[0], QPoint(first, now.handles[0].y()));
        user_.settle();
        return splitter().columns;
    }

    // Waits until the columns are those wanted.
    bool waitForColumns(const Columns& wanted, const std::string& what)
    {
        return user_
            .waitUntil(
                [&](const Screen& s) {
                    const std::optional<Splitter> now = splitterOf(s);
                    return now && near(now->columns, wanted);
                },
                what + ": the columns " + text(wanted))
            .has_value();
    }

    // View, Layout, Define or Use, Layout n.
    bool layoutCommand(const QString& submenu, int id)
    {
        return user_.chooseMenu({ QStringLiteral("View"), QStringLiteral("Layout"), submenu,
            QStringLiteral("#") + QString::number(id) });
    }
    bool define(int layout)
    {
        return layoutCommand(QStringLiteral("Define"), res::kDefineLayout1 + layout - 1);
    }
    bool use(int layout) { return layoutCommand(QStringLiteral("Use"), res::kUseLayout1 + layout - 1); }

    void exitProgram()
    {
        ASSERT_TRUE(user_.chooseMenu(
            { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
        EXPECT_EQ(user_.waitForExit(30s), 0);
    }

    UserSession user_;
};

TEST_F(LayoutsAndHelpUser, LayoutsDefinedFromTheColumnsComeBackByMenuByTheLayoutButtonAndAfterARestart)
{
    startProgram();
    const Columns wide = dragHandlesTo(420, 1000);
    ASSERT_TRUE(define(1));
    const Columns narrow = dragHandlesTo(200, 700);
    ASSERT_FALSE(near(wide, narrow)) << text(wide) << " / " << text(narrow);
    ASSERT_TRUE(define(2));

    // The columns dragged somewhere else; Use Layout 1 brings the first widths back.
    dragHandlesTo(300, 850);
    ASSERT_TRUE(use(1));
    ASSERT_TRUE(waitForColumns(wide, "Use Layout 1"));
    // The Layout button (of the toolbar shown, one for each page of the left pane) takes the next
    // layout: 2.
    const std::optional<Element> button = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.enabled
                && (e.data == res::kButtonLayout || e.data == 17127 || e.data == 17148 || e.data == 17165);
        },
        "the toolbar's Layout button");
    ASSERT_TRUE(button);
    user_.click(button->rect.center() - QPoint(button->arrow.isEmpty() ? 0 : button->arrow.width() / 2, 0));
    ASSERT_TRUE(waitForColumns(narrow, "the Layout button after layout 1"));
    exitProgram();

    // Started again on a window of the same size: the layouts were kept.
    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    user_.settle();
    ASSERT_TRUE(use(1));
    ASSERT_TRUE(waitForColumns(wide, "Use Layout 1 after a restart"));
    ASSERT_TRUE(use(2));
    ASSERT_TRUE(waitForColumns(narrow, "Use Layout 2 after a restart"));
    exitProgram();
}

TEST_F(LayoutsAndHelpUser, HelpTopicsHandsTheShippedHelpPageToTheDesktopsOpener)
{
    // The desktop's opener: notes what it is asked to open, one line each.
    const fs::path bin = user_.home() / "bin";
    fs::create_directories(bin);
    const fs::path opened = user_.home() / "opened.txt";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open",
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    user_.setEnvironment("PATH", bin.string() + ":/usr/local/bin:/usr/bin:/bin");
    startProgram();

    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Help"), QStringLiteral("Help Topics") }));
    const fs::path page = user_.dataFolder() / "help" / "help_quarn_pro.htm";
    std::string asked;
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) {
            std::ifstream in(opened);
            std::getline(in, asked);
            return !asked.empty();
        },
        "the desktop's opener to be asked"));
    EXPECT_EQ(asked, "file://" + page.string());
    std::ifstream in(page);
    const std::string html((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(html.find("<title>Quarn Help</title>"), std::string::npos) << html.substr(0, 200);
    EXPECT_NE(html.find("Import Files into Volume"), std::string::npos);
    exitProgram();
}

TEST_F(LayoutsAndHelpUser, HelpTopicsWithoutABrowserShowsThePageInTheProgramsOwnWindow)
{
    const fs::path bin = user_.home() / "bin";
    fs::create_directories(bin);
    const fs::path page = user_.dataFolder() / "help" / "help_quarn_pro.htm";
    struct Case {
        const char* desktop;
        const char* opener; // the opener's script; none: the desktop has no opener at all
        const char* told; // a part of what the window says of why
    } cases[] = {
        // What xdg-open says and answers when it finds no browser to hand the page to.
        { "an opener that finds no browser",
            "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
            "no method available" },
        { "no opener", nullptr, "xdg-open is missing" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        fs::remove(bin / "xdg-open");
        if (c.opener != nullptr) {
            std::ofstream(bin / "xdg-open") << c.opener;
            fs::permissions(bin / "xdg-open",
                fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                    | fs::perms::others_exec);
        }
        user_.setEnvironment("PATH", bin.string());
        startProgram();
        ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Help"), QStringLiteral("Help Topics") }));
        const std::optional<Element> window = user_.waitForWindow(QStringLiteral("Quarn Help"));
        ASSERT_TRUE(window) << "nothing showed the help page";
        std::optional<Screen> shown = user_.waitUntil(
            [&](const Screen& s) {
                const Element* where
                    = s.find([](const Element& e) { return e.name == QLatin1String("HelpWhere"); });
                const Element* text
                    = s.find([](const Element& e) { return e.name == QLatin1String("HelpPage"); });
                return where != nullptr && text != nullptr
                    && text->text.contains(QStringLiteral("Import Files into Volume"));
            },
            "the help page in the program's window");
        ASSERT_TRUE(shown);
        const QString said
            = shown->find([](const Element& e) { return e.name == QLatin1String("HelpWhere"); })->text;
        EXPECT_TRUE(said.contains(QString::fromStdString(page.string()))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.told))) << said.toStdString();
        user_.keepScreen(std::string("help in its own window, ") + c.desktop);
        ASSERT_TRUE(user_.clickButton(QStringLiteral("Quarn Help"), QStringLiteral("Close")));
        ASSERT_TRUE(
            user_.waitUntil([](const Screen& s) { return s.window(QStringLiteral("Quarn Help")) == nullptr; },
                "the help to close"));
        exitProgram();
    }
}

} // namespace
} // namespace quarn::user
