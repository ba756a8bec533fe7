// The category tree of the "Volume" tab as a user meets it: ticking categories with the mouse and
// with the keyboard, opening and closing branches by their arrows, making a category and dragging
// thumbnails onto it, importing a folder below a ticked branch, changing the index options, and
// quitting and starting again.
#include "app/tests/user/import_user_steps.h"
#include "app/tests/user/user_session.h"

#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <thread>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quarn::user {
namespace {

// The tree control of the category page (its control id is its name).
const QString kTreeName = QStringLiteral("8010");

// The volume a journey starts from, made with the engine before the program starts: under
// "Subject" the user's "Hills" (two pictures) and "Holiday" with "Beach" below it (three
// pictures). The pictures were taken from home/Pictures/beach and home/Pictures/hills, so the
// directory categories hold them five levels below "Directories".
struct Shelf {
    int subject = -1;
    int hills = -1;
    int holiday = -1;
    int beach = -1;
    std::vector<std::string> beachNames;
    std::vector<std::string> hillNames;
};

Shelf prepareVolume(UserSession& user)
{
    user.markSetUp();
    Shelf shelf;
    const fs::path pictures = user.home() / "Pictures";
    for (int i = 0; i < 3; ++i) {
        shelf.beachNames.push_back("beach" + std::to_string(i) + ".bmp");
        writeBmp(pictures / "beach" / shelf.beachNames.back(), 48, 32, static_cast<uint32_t>(i));
    }
    for (int i = 0; i < 2; ++i) {
        shelf.hillNames.push_back("hill" + std::to_string(i) + ".bmp");
        writeBmp(pictures / "hills" / shelf.hillNames.back(), 40, 30, static_cast<uint32_t>(10 + i));
    }
    Volume volume(user.defaultVolume().string());
    EXPECT_TRUE(volume.loaded());
    shelf.subject = volume.idArrayAt(CategoryKind::kUser);
    shelf.hills = volume.addCategory("Hills", shelf.subject);
    shelf.holiday = volume.addCategory("Holiday", shelf.subject);
    shelf.beach = volume.addCategory("Beach", shelf.holiday);
    auto add = [&](const fs::path& folder, const std::vector<std::string>& names, int category) {
        volume.clearSelectedCategories();
        volume.selectCategory(category);
        for (const std::string& name : names) {
            FileItem item;
            EXPECT_EQ(volume.addFileByPath(item, (folder / name).c_str()), 1) << name;
        }
    };
    add(pictures / "beach", shelf.beachNames, shelf.beach);
    add(pictures / "hills", shelf.hillNames, shelf.hills);
    EXPECT_TRUE(volume.flush(-1));
    return shelf;
}

bool inTree(const Screen& screen, const Element& e)
{
    if (e.kind != QLatin1String("item"))
        return false;
    const Element* view = screen.byId(e.parent);
    return view != nullptr && view->name == kTreeName;
}

// The category tree's row showing the name (the first in tree order).
const Element* category(const Screen& screen, const QString& name)
{
    return screen.find([&](const Element& e) { return inTree(screen, e) && e.text == name; });
}

// Whether the row of that name is shown with the flag set (bold, open); false when not shown.
bool shows(const Screen& screen, const QString& name, bool Element::*flag)
{
    const Element* e = category(screen, name);
    return e != nullptr && e->*flag;
}

// The names of the ticked rows on the screen, in tree order.
QStringList ticked(const Screen& screen)
{
    QStringList names;
    for (const Element* e : screen.all([&](const Element& e) { return inTree(screen, e) && e.checked == 2; }))
        names << e->text;
    return names;
}

// The name of the row with the caret (empty when none is shown).
QString caret(const Screen& screen)
{
    const Element* e = screen.find([&](const Element& e) { return inTree(screen, e) && e.current; });
    return e != nullptr ? e->text : QString();
}

// The category page's progress bar: what it says about the list.
QString listTotal(const Screen& screen)
{
    const Element* bar = screen.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("2180");
    });
    return bar != nullptr ? bar->text : QString();
}

// What the file list shows: how many of the hill pictures (40 x 30 pixels) and of the beach
// pictures (48 x 32 pixels); a thumbnail tells its size in its details.
struct Listed {
    int hills = 0;
    int beaches = 0;
    bool operator==(const Listed&) const = default;
};

Listed listed(const Screen& screen)
{
    Listed shown;
    for (const Element* e : screen.items(QStringLiteral("QListView"))) {
        const QString details = e->columns.join(QLatin1Char('|'));
        if (details.contains(QStringLiteral("40 x 30 pixels")))
            ++shown.hills;
        else if (details.contains(QStringLiteral("48 x 32 pixels")))
            ++shown.beaches;
        else
            ++shown.hills, ++shown.beaches; // a thumbnail of neither: never what is waited for
    }
    return shown;
}

QString totalText(int files)
{
    return files == 1 ? QStringLiteral("Total: 1 file") : QStringLiteral("Total: %1 files").arg(files);
}

// Waits until the list was filled for the ticked categories with exactly these pictures.
bool waitForList(UserSession& user, int hills, int beaches)
{
    const Listed wanted { hills, beaches };
    return user
        .waitUntil(
            [&](const Screen& s) {
                return listTotal(s) == totalText(hills + beaches) && listed(s) == wanted;
            },
            "the list to show " + std::to_string(hills) + " hill and " + std::to_string(beaches)
                + " beach pictures")
        .has_value();
}

// Starts the program on the prepared volume and brings up the "Volume" tab.
bool startOnVolumeTab(UserSession& user)
{
    if (!user.start() || !user.waitForWindow(QStringLiteral("default.vol")))
        return false;
    const std::optional<Element> tab = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text.trimmed() == QStringLiteral("Volume");
        },
        "the \"Volume\" tab");
    if (!tab)
        return false;
    user.click(*tab);
    return user
        .waitUntil([](const Screen& s) { return category(s, QStringLiteral("Subject")) != nullptr; },
            "the category tree")
        .has_value();
}

// The row as it is shown once it stands still (waits for it: the tree grows its index categories
// after the start, which moves the rows below them).
std::optional<Element> row(UserSession& user, const QString& name)
{
    return user.waitForSteady(
        [&](const Screen& s) -> const Element* {
            const Element* e = category(s, name);
            return e != nullptr && !e->visible.isEmpty() ? e : nullptr;
        },
        "the category \"" + name.toStdString() + "\"");
}

// Opens or closes the row's branch by a click on its arrow.
bool clickArrow(UserSession& user, const QString& name, bool open)
{
    const std::optional<Element> r = row(user, name);
    if (!r || r->arrow.isEmpty()) {
        ADD_FAILURE() << "no arrow on \"" << name.toStdString() << "\"";
        return false;
    }
    if (r->expanded == open)
        return true;
    user.click(r->arrow.center());
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* e = category(s, name);
                return e != nullptr && e->expanded == open;
            },
            "the branch \"" + name.toStdString() + (open ? "\" to open" : "\" to close"))
        .has_value();
}

void clickLabel(UserSession& user, const QString& name)
{
    if (const std::optional<Element> r = row(user, name))
        user.click(QPoint(r->rect.left() + r->rect.width() / 2, r->rect.center().y()));
}

void clickBox(UserSession& user, const QString& name)
{
    const std::optional<Element> r = row(user, name);
    if (r && !r->box.isEmpty())
        user.click(r->box.center());
    else
        ADD_FAILURE() << "no check box on \"" << name.toStdString() << "\"";
}

bool quitFromFileMenu(UserSession& user)
{
    if (!user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }))
        return false;
    return user.waitForExit() == 0;
}

} // namespace

TEST(CategoryTreeUser, OpeningAndClosingBranchesByTheirArrowsKeepsTheTicksTheCaretAndTheList)
{
    UserSession user;
    prepareVolume(user);
    ASSERT_TRUE(startOnVolumeTab(user));

    clickLabel(user, QStringLiteral("Hills"));
    ASSERT_TRUE(waitForList(user, 2, 0));

    // Down to the folder the beach pictures came from, five levels below "Directories", one
    // arrow at a time; every branch opened leaves the choice as it was.
    const QStringList path = { QStringLiteral("Directories"), QStringLiteral("tmp"),
        QString::fromStdString(user.home().parent_path().filename().string()), QStringLiteral("home"),
        QStringLiteral("Pictures") };
    for (const QString& name : path) {
        ASSERT_TRUE(clickArrow(user, name, true));
        user.settle();
        const Screen s = user.look();
        EXPECT_EQ(ticked(s), QStringList { QStringLiteral("Hills") })
            << "after opening " << name.toStdString();
        EXPECT_EQ(caret(s), QStringLiteral("Hills")) << "after opening " << name.toStdString();
        EXPECT_EQ(listTotal(s), totalText(2)) << "after opening " << name.toStdString();
    }
    clickBox(user, QStringLiteral("beach"));
    ASSERT_TRUE(waitForList(user, 2, 3));

    // Closing a branch and opening it again changes nothing either.
    ASSERT_TRUE(clickArrow(user, QStringLiteral("Pictures"), false));
    ASSERT_TRUE(clickArrow(user, QStringLiteral("Pictures"), true));
    user.settle();
    const Screen s = user.look();
    EXPECT_EQ(ticked(s), (QStringList { QStringLiteral("beach"), QStringLiteral("Hills") }));
    EXPECT_EQ(caret(s), QStringLiteral("Hills"));
    EXPECT_TRUE(shows(s, QStringLiteral("beach"), &Element::bold));
    EXPECT_TRUE(waitForList(user, 2, 3));
}

TEST(CategoryTreeUser, SpaceTicksTheCategoryWithTheCaretAsItsCheckBoxDoes)
{
    UserSession user;
    prepareVolume(user);
    ASSERT_TRUE(startOnVolumeTab(user));

    clickLabel(user, QStringLiteral("Hills"));
    ASSERT_TRUE(waitForList(user, 2, 0));
    // The caret goes to "Beach" by the keyboard: down to "Holiday", open it, down again.
    user.press(QStringLiteral("Down Right Down"));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return caret(s) == QStringLiteral("Beach"); }, "the caret on \"Beach\""));

    user.press(QStringLiteral("space"));
    ASSERT_TRUE(waitForList(user, 2, 3));
    Screen s = user.look();
    EXPECT_EQ(ticked(s), (QStringList { QStringLiteral("Hills"), QStringLiteral("Beach") }));
    EXPECT_TRUE(shows(s, QStringLiteral("Beach"), &Element::bold));

    // The tick Space made is the one the check box shows: a click on the box takes it away.
    clickBox(user, QStringLiteral("Beach"));
    ASSERT_TRUE(waitForList(user, 2, 0));
    s = user.look();
    EXPECT_EQ(ticked(s), QStringList { QStringLiteral("Hills") });
    EXPECT_FALSE(shows(s, QStringLiteral("Beach"), &Element::bold));

    // And Space toggles as the box does, the caret staying where it is.
    user.press(QStringLiteral("space"));
    ASSERT_TRUE(waitForList(user, 2, 3));
    user.press(QStringLiteral("space"));
    ASSERT_TRUE(waitForList(user, 2, 0));
    s = user.look();
    EXPECT_EQ(ticked(s), QStringList { QStringLiteral("Hills") });
    EXPECT_EQ(caret(s), QStringLiteral("Beach"));
}

TEST(CategoryTreeUser, AFolderImportedBelowATickedBranchIsTickedWithItAndItsFilesListed)
{
    UserSession user;
    prepareVolume(user);
    // A new folder beside the two the pictures came from, with two pictures of the hills' size.
    const fs::path harbour = user.home() / "Pictures" / "harbour";
    for (int i = 0; i < 2; ++i)
        writeBmp(harbour / ("boat" + std::to_string(i) + ".bmp"), 40, 30, static_cast<uint32_t>(20 + i));
    ASSERT_TRUE(startOnVolumeTab(user));

    // The branch down to the pictures' folders open, and "Directories" ticked with all below it.
    const QStringList path = { QStringLiteral("Directories"), QStringLiteral("tmp"),
        QString::fromStdString(user.home().parent_path().filename().string()), QStringLiteral("home"),
        QStringLiteral("Pictures") };
    for (const QString& name : path)
        ASSERT_TRUE(clickArrow(user, name, true));
    clickBox(user, QStringLiteral("Directories"));
    ASSERT_TRUE(waitForList(user, 2, 3));

    // The folder imported: its category comes ticked, as the branch around it is, and the list
    // and its total take in its pictures.
    ASSERT_TRUE(importFolder(user, harbour, QStringLiteral("Keep original")));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) {
            const Element* e = category(s, QStringLiteral("harbour"));
            return e != nullptr && e->checked == 2 && e->bold;
        },
        "the new category \"harbour\" ticked"));
    EXPECT_TRUE(waitForList(user, 4, 3));

    // F5 keeps it so.
    user.press(QStringLiteral("F5"));
    user.settle();
    EXPECT_TRUE(ticked(user.look()).contains(QStringLiteral("harbour")));
    EXPECT_TRUE(waitForList(user, 4, 3));
}

TEST(CategoryTreeUser, TicksStayOnTheirCategoriesWhenAnIndexOptionRebuildsTheTree)
{
    UserSession user;
    prepareVolume(user);
    ASSERT_TRUE(startOnVolumeTab(user));

    // "Hills" and the index category "File Type Group" (all five pictures) ticked.
    clickLabel(user, QStringLiteral("Hills"));
    ASSERT_TRUE(waitForList(user, 2, 0));
    clickBox(user, QStringLiteral("File Type Group"));
    ASSERT_TRUE(waitForList(user, 2, 3));

    // Tools, Options, Volume: "First Letter" switched off on the index page rebuilds the index.
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsVolume) }));
    const std::optional<Element> page = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text == QStringLiteral("Cat Index");
        },
        "the \"Cat Index\" page");
    ASSERT_TRUE(page);
    user.click(*page);
    const std::optional<Element> letter = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QCheckBox"))
                && e.text == QStringLiteral("First Letter") && !e.visible.isEmpty();
        },
        "the box \"First Letter\"");
    ASSERT_TRUE(letter);
    user.click(*letter);
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            const Element* box = s.widget(QStringLiteral("QCheckBox"), QStringLiteral("First Letter"));
            return box != nullptr && box->checked == 0;
        },
        "\"First Letter\" to be switched off"));
    ASSERT_TRUE(user.clickButton(QStringLiteral("Options"), QStringLiteral("OK")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return s.widget(QStringLiteral("QCheckBox"), QStringLiteral("First Letter")) == nullptr;
        },
        "the options to close"));

    // The index categories were made anew; "Hills" is still what the user ticked, the index
    // branch holds no tick, and the list shows the pictures of "Hills".
    ASSERT_TRUE(waitForList(user, 2, 0));
    const Screen s = user.look();
    EXPECT_EQ(ticked(s), QStringList { QStringLiteral("Hills") });
    EXPECT_TRUE(shows(s, QStringLiteral("Hills"), &Element::bold));
    EXPECT_FALSE(shows(s, QStringLiteral("File Type Group"), &Element::bold));
}

TEST(CategoryTreeUser, TicksTheCaretAndOpenBranchesComeBackAfterQuittingAndStartingAgain)
{
    UserSession user;
    prepareVolume(user);
    ASSERT_TRUE(startOnVolumeTab(user));

    clickLabel(user, QStringLiteral("Hills"));
    ASSERT_TRUE(waitForList(user, 2, 0));
    // The caret moves on to "Holiday" by the keyboard, which opens it too; "Beach" below it is
    // ticked by its box.
    user.press(QStringLiteral("Down Right"));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return caret(s) == QStringLiteral("Holiday") && category(s, QStringLiteral("Beach"));
        },
        "the caret on \"Holiday\", open"));
    clickBox(user, QStringLiteral("Beach"));
    ASSERT_TRUE(waitForList(user, 2, 3));
    ASSERT_TRUE(quitFromFileMenu(user));

    ASSERT_TRUE(startOnVolumeTab(user));
    ASSERT_TRUE(waitForList(user, 2, 3));
    const Screen s = user.look();
    EXPECT_EQ(ticked(s), (QStringList { QStringLiteral("Hills"), QStringLiteral("Beach") }));
    EXPECT_TRUE(shows(s, QStringLiteral("Hills"), &Element::bold));
    EXPECT_TRUE(shows(s, QStringLiteral("Beach"), &Element::bold));
    EXPECT_EQ(caret(s), QStringLiteral("Holiday"));
    EXPECT_TRUE(shows(s, QStringLiteral("Holiday"), &Element::expanded));
}

TEST(CategoryTreeUser, ACategoryMadeFromTheTreesMenuTakesTheThumbnailsDraggedOntoIt)
{
    UserSession user;
    const Shelf shelf = prepareVolume(user);
    ASSERT_TRUE(startOnVolumeTab(user));

    // "Create New Category" on "Subject" puts a new category under it, named as the user types.
    const std::optional<Element> subject = row(user, QStringLiteral("Subject"));
    ASSERT_TRUE(subject);
    user.rightClick(*subject);
    ASSERT_TRUE(user.chooseMenuEntry(QStringLiteral("Create New Category")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            const Element* edit = s.focused();
            return edit != nullptr && edit->is(QStringLiteral("QLineEdit"))
                && edit->text == QStringLiteral("New Category");
        },
        "the new category's name to be edited"));
    user.press(QStringLiteral("ctrl+a"));
    user.type(QStringLiteral("Favourites"));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(row(user, QStringLiteral("Favourites")));

    // Two of the beach pictures dragged from the list onto it.
    ASSERT_TRUE(clickArrow(user, QStringLiteral("Holiday"), true));
    clickLabel(user, QStringLiteral("Beach"));
    ASSERT_TRUE(waitForList(user, 0, 3));
    // A click on a thumbnail shows its picture: the two are chosen by the keyboard, in the list
    // (clicked where it shows no thumbnail).
    const Screen before = user.look();
    const Element* list = before.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QListView")) && !e.visible.isEmpty();
    });
    ASSERT_NE(list, nullptr);
    user.click(QPoint(list->visible.center().x(), list->visible.bottom() - 20));
    user.press(QStringLiteral("Home shift+Right"));
    auto selected = [](const Screen& s) {
        return s.all([&](const Element& e) {
            const Element* view = s.byId(e.parent);
            return e.kind == QLatin1String("item") && e.selected && view != nullptr
                && view->is(QStringLiteral("QListView"));
        });
    };
    const std::optional<Screen> chosen
        = user.waitUntil([&](const Screen& s) { return selected(s).size() == 2; }, "two thumbnails selected");
    ASSERT_TRUE(chosen);
    const QPoint first = selected(*chosen).front()->centre();
    const std::optional<Element> target = row(user, QStringLiteral("Favourites"));
    ASSERT_TRUE(target);
    user.drag(first, target->centre());
    ASSERT_TRUE(waitForList(user, 0, 1));
    ASSERT_TRUE(quitFromFileMenu(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    const VolumeContents::Category* favourites = volume.category("Favourites");
    ASSERT_NE(favourites, nullptr);
    EXPECT_EQ(favourites->parent, shelf.subject);
    // The two dragged pictures moved to it; the third stayed in "Beach".
    int moved = 0, stayed = 0;
    for (const VolumeContents::File& file : volume.files) {
        if (file.width != 48)
            continue;
        const auto in
            = [&](int id) { return std::count(file.categories.begin(), file.categories.end(), id) == 1; };
        if (in(favourites->id) && !in(shelf.beach))
            ++moved;
        else if (in(shelf.beach) && !in(favourites->id))
            ++stayed;
    }
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(stayed, 1);
}

// A category's name keeps at most 50 bytes: a longer one typed in CJK is cut before the
// character that would not fit whole, on the screen and in the volume read after quitting.
TEST(CategoryTreeUser, ALongNameTypedInCjkIsKeptWholeCharactersOnly)
{
    UserSession user;
    const Shelf shelf = prepareVolume(user);
    ASSERT_TRUE(startOnVolumeTab(user));

    const std::optional<Element> hills = row(user, QStringLiteral("Hills"));
    ASSERT_TRUE(hills);
    user.rightClick(*hills);
    ASSERT_TRUE(user.chooseMenuEntry(QStringLiteral("Rename")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            const Element* edit = s.focused();
            return edit != nullptr && edit->is(QStringLiteral("QLineEdit"))
                && edit->text == QStringLiteral("Hills");
        },
        "the name of \"Hills\" to be edited"));
    // 17 characters of three bytes each: 51 bytes, one more than a name holds.
    const QString typed = QString(17, QChar(0x65E5));
    const QString kept = QString(16, QChar(0x65E5));
    user.press(QStringLiteral("ctrl+a"));
    user.type(typed);
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitUntil([&](const Screen& s) { return category(s, kept) != nullptr; },
        "the category shown with its first 16 characters"));
    ASSERT_TRUE(quitFromFileMenu(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    const VolumeContents::Category* renamed = volume.category(kept.toStdString());
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->id, shelf.hills);
}

// "Hills" renamed to "holiday", the name of the category beside it in other letters: the program
// says the name is taken, the tree keeps "Hills" and "Holiday" apart, and so does the volume read
// after quitting. Renamed to "HILLS" it takes the new letters.
TEST(CategoryTreeUser, ARenameToASiblingsNameInOtherLettersIsRefusedAndTheOldNameStays)
{
    UserSession user;
    const Shelf shelf = prepareVolume(user);
    ASSERT_TRUE(startOnVolumeTab(user));
    struct Case {
        QString from;
        QString typed;
        QString kept;
    } cases[] = {
        { QStringLiteral("Hills"), QStringLiteral("holiday"), QStringLiteral("Hills") },
        { QStringLiteral("Hills"), QStringLiteral("HILLS"), QStringLiteral("HILLS") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const std::optional<Element> at = row(user, c.from);
        ASSERT_TRUE(at);
        user.rightClick(*at);
        ASSERT_TRUE(user.chooseMenuEntry(QStringLiteral("Rename")));
        ASSERT_TRUE(user.waitUntil(
            [&](const Screen& s) {
                const Element* edit = s.focused();
                return edit != nullptr && edit->is(QStringLiteral("QLineEdit")) && edit->text == c.from;
            },
            "the name to be edited"));
        user.press(QStringLiteral("ctrl+a"));
        user.type(c.typed);
        user.press(QStringLiteral("Return"));
        if (c.kept != c.typed) {
            const std::optional<QString> told
                = user.answer(QStringLiteral("is already in this branch"), QStringLiteral("OK"));
            ASSERT_TRUE(told);
            EXPECT_TRUE(told->contains(QStringLiteral("\"holiday\""))) << told->toStdString();
        }
        ASSERT_TRUE(user.waitUntil(
            [&](const Screen& s) {
                const Element* edit = s.focused();
                return category(s, c.kept) != nullptr && category(s, QStringLiteral("Holiday")) != nullptr
                    && (edit == nullptr || !edit->is(QStringLiteral("QLineEdit")));
            },
            "the tree to show the name kept beside \"Holiday\""));
    }
    ASSERT_TRUE(quitFromFileMenu(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    const VolumeContents::Category* hills = volume.category("HILLS");
    ASSERT_NE(hills, nullptr);
    EXPECT_EQ(hills->id, shelf.hills);
    const VolumeContents::Category* holiday = volume.category("Holiday");
    ASSERT_NE(holiday, nullptr);
    EXPECT_EQ(holiday->id, shelf.holiday);
}

// A new category's name, typed over "New Category" and committed by Return (the main keyboard's
// or the keypad's), whether the user types at once or after a pause, under "Subject" or under a
// category of the user's while its files are listed: the tree shows the name and the volume
// keeps it. A name keeps its accents, CJK and emoji, and the category's 50 characters: the limit
// whole, one more cut off.
TEST(CategoryTreeUser, ReturnCommitsANewCategorysName)
{
    UserSession user;
    const Shelf shelf = prepareVolume(user);
    ASSERT_TRUE(startOnVolumeTab(user));
    ASSERT_TRUE(clickArrow(user, QStringLiteral("Holiday"), true));
    const QString fifty(50, QLatin1Char('L'));
    struct Case {
        const char* under;
        QString typed;
        QString kept; // what the tree shows and the volume keeps
        const char* key;
        bool pause; // the user waits a while before typing and before the key
        bool listing; // a category is ticked, its files listed
    } cases[] = {
        { "Subject", QStringLiteral("Trips"), QStringLiteral("Trips"), "Return", false, false },
        { "Subject", QStringLiteral("Walks"), QStringLiteral("Walks"), "KP_Enter", true, false },
        { "Holiday", QStringLiteral("Coast"), QStringLiteral("Coast"), "Return", true, true },
        { "Subject", QStringLiteral("Café 日本 🎉"), QStringLiteral("Café 日本 🎉"), "Return", false, false },
        { "Subject", fifty, fifty, "Return", false, false },
        { "Subject", QString(51, QLatin1Char('M')), QString(50, QLatin1Char('M')), "Return", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        if (c.listing) {
            clickBox(user, QStringLiteral("Hills"));
            ASSERT_TRUE(waitForList(user, 2, 0));
        }
        const std::optional<Element> under = row(user, QString::fromLatin1(c.under));
        ASSERT_TRUE(under);
        user.rightClick(*under);
        ASSERT_TRUE(user.chooseMenuEntry(QStringLiteral("Create New Category")));
        ASSERT_TRUE(user.waitUntil(
            [](const Screen& s) {
                const Element* edit = s.focused();
                return edit != nullptr && edit->is(QStringLiteral("QLineEdit"))
                    && edit->text == QStringLiteral("New Category");
            },
            "the new category's name to be edited"));
        if (c.pause)
            std::this_thread::sleep_for(3s);
        // The name shown is selected: typing replaces it.
        user.type(c.typed);
        if (c.pause)
            std::this_thread::sleep_for(3s);
        user.press(QString::fromLatin1(c.key));
        ASSERT_TRUE(user.waitUntil(
            [&](const Screen& s) {
                const Element* edit = s.focused();
                return category(s, c.kept) != nullptr
                    && (edit == nullptr || !edit->is(QStringLiteral("QLineEdit")));
            },
            std::string("the name committed by ") + c.key));
        user.settle();
        EXPECT_EQ(category(user.look(), QStringLiteral("New Category")), nullptr)
            << "a category kept the old name";
    }
    user.keepScreen("names committed");
    ASSERT_TRUE(quitFromFileMenu(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    for (const Case& c : cases) {
        const VolumeContents::Category* made = volume.category(c.kept.toStdString());
        ASSERT_NE(made, nullptr) << c.kept.toStdString();
        EXPECT_EQ(made->parent, std::string(c.under) == "Subject" ? shelf.subject : shelf.holiday)
            << c.kept.toStdString();
    }
    EXPECT_EQ(volume.category("New Category"), nullptr);
}

} // namespace quarn::user
