// The file list's List and Report views as a user switches to them with the toolbar's Views
// button: a line a file, as high as a small icon and its text need (not a thumbnail's height),
// each line led by the small icon of its file's kind, the report with its columns, sorted by a
// click on a column's header; back in the Thumbnails view the cells have their thumbnail size
// again.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <set>

namespace quarn::user {
namespace {

const std::vector<CategoryPictures> kShelf = { { "Shelf", { "a.bmp", "b.bmp", "c.bmp", "d.bmp" } } };

// The colours the screen shows in the rectangle.
std::set<QRgb> coloursIn(const QImage& grab, const QRect& area)
{
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (grab.rect().contains(x, y))
                colours.insert(grab.pixel(x, y));
    return colours;
}

// The Views button of the toolbar shown (one for each page of the left pane); null when none.
const Element* viewsButton(const Screen& s)
{
    return s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && !e.visible.isEmpty() && e.enabled
            && (e.data == res::kButtonViews || e.data == 17126 || e.data == 17147 || e.data == 17164);
    });
}

// A view style chosen from the menu of the toolbar's Views button.
bool chooseViewStyle(UserSession& user, int command)
{
    const std::optional<Screen> s
        = user.waitUntil([](const Screen& s) { return viewsButton(s) != nullptr; }, "the Views button");
    if (!s)
        return false;
    const Element* button = viewsButton(*s);
    user.click(button->arrow.isEmpty() ? button->centre() : button->arrow.center());
    return user.chooseMenuEntry(QStringLiteral("#") + QString::number(command));
}

// Waits until the listed files show as lines of at most `most` pixels (a line view) or as cells
// of at least `least` (the thumbnails); the screen then.
std::optional<Screen> waitForRows(UserSession& user, int least, int most, const std::string& what)
{
    return user.waitUntil(
        [&](const Screen& s) {
            const std::vector<const Element*> files = listedFiles(s);
            if (files.size() != kShelf.front().names.size())
                return false;
            for (const Element* e : files)
                if (e->rect.height() < least || e->rect.height() > most)
                    return false;
            return true;
        },
        what);
}

TEST(ListViewsUser, ListAndReportShowALineAFileWithItsSmallIconAndThumbnailsComeBackWhole)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(user, user.defaultVolume(), kShelf));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Shelf")));
    ASSERT_TRUE(waitForTotal(user, 4));
    ASSERT_TRUE(waitForRows(user, 90, 400, "the thumbnail cells"));

    struct Case {
        int command;
        const char* view;
        bool columns; // the report's further columns
    } cases[] = {
        { res::kViewStyleList, "list", false },
        { res::kViewStyleReport, "report", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        ASSERT_TRUE(chooseViewStyle(user, c.command));
        // A line of a small icon (16 pixels) and a line of text: far below a thumbnail's height.
        std::optional<Screen> lines
            = waitForRows(user, 16, 30, std::string("a line a file in the ") + c.view);
        if (!lines) {
            const Screen now = user.look();
            const std::vector<const Element*> files = listedFiles(now);
            ADD_FAILURE() << files.size() << " listed, the first "
                          << (files.empty() ? 0 : files.front()->rect.height()) << " pixels high";
            continue;
        }
        user.settle();
        const Screen s = user.look();
        user.keepScreen(std::string(c.view) + " view");
        const QImage grab = user.grab();
        QStringList names;
        for (const Element* file : listedFiles(s)) {
            names << file->text;
            // The line starts with its small icon: a picture of several colours in the 16 pixels
            // before the name (the text alone leaves them plain).
            const QRect icon(file->rect.left() + 1, file->rect.top() + 1, 18, file->rect.height() - 2);
            EXPECT_GE(coloursIn(grab, icon).size(), 3u) << file->text.toStdString() << ": no small icon";
            if (c.columns) {
                ASSERT_GE(file->columns.size(), 5) << file->text.toStdString();
                EXPECT_TRUE(file->columns[0].endsWith(QStringLiteral(" KB")))
                    << file->columns[0].toStdString();
                EXPECT_TRUE(file->columns[3].contains(QStringLiteral("pixels")))
                    << file->columns[3].toStdString();
            }
        }
        names.sort();
        // Each file by its name as the volume keeps it (the cells' captions).
        EXPECT_EQ(names, (QStringList { "a", "b", "c", "d" }));
    }

    // The report sorts by a click on a column's header, the other way round at the next click:
    // the files are the larger the later their names.
    struct Sorted {
        const char* column;
        QStringList order;
    } sorts[] = {
        { "Size", { "a", "b", "c", "d" } },
        { "Size", { "d", "c", "b", "a" } },
        { "Name", { "a", "b", "c", "d" } },
        { "Name", { "d", "c", "b", "a" } },
    };
    for (const Sorted& sorted : sorts) {
        SCOPED_TRACE(sorted.column);
        const std::optional<Element> header = user.waitFor(
            [&](const Element& e) { return e.kind == QLatin1String("section") && e.text == sorted.column; },
            std::string("the header ") + sorted.column);
        ASSERT_TRUE(header);
        user.click(*header);
        EXPECT_TRUE(user.waitUntil(
            [&](const Screen& s) {
                QStringList shown;
                for (const Element* file : listedFiles(s))
                    shown << file->text;
                return shown == sorted.order;
            },
            "the rows in the order " + sorted.order.join(QLatin1Char(' ')).toStdString()));
    }
    user.keepScreen("report sorted");

    // Thumbnails again: the cells have their height back.
    ASSERT_TRUE(chooseViewStyle(user, res::kViewStyleThumbnails));
    EXPECT_TRUE(waitForRows(user, 90, 400, "the thumbnail cells again"));
    user.keepScreen("thumbnails again");
}

} // namespace
} // namespace quarn::user
