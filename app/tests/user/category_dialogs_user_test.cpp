// The category dialogs as a user meets them: "Category Properties" of a folder whose pictures lie
// in its sub-folder, of an index parent and of a user category, each counting the files below it;
// a folder branch chosen in the tree listing the files of its sub-folders; and the two alias
// dialogs driven by their right-button menus, what they keep read from the volume afterwards.
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "catalogue/category_aliases.h"
#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quarn::user {
namespace {

// The tree control of the category page (its control id is its name).
const QString kTreeName = QStringLiteral("8010");
// Seven pictures of 40 x 30 pixels: 3654 bytes each as BMP files.
constexpr int kTripPictures = 7;

struct Shelf {
    int trip = -1;
    int cats = -1;
    int dogs = -1;
    int birds = -1;
};

// The volume the journeys start from, made with the engine before the program starts: seven
// pictures taken from home/Pictures/trip into the user category "Trip", and the categories "Cats",
// "Dogs" and "Birds" with aliases.
Shelf prepareVolume(UserSession& user)
{
    user.markSetUp();
    Shelf shelf;
    const fs::path trip = user.home() / "Pictures" / "trip";
    Volume volume(user.defaultVolume().string());
    EXPECT_TRUE(volume.loaded());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    shelf.trip = volume.addCategory("Trip", subject);
    shelf.cats = volume.addCategory("Cats", subject);
    shelf.dogs = volume.addCategory("Dogs", subject);
    shelf.birds = volume.addCategory("Birds", subject);
    volume.clearSelectedCategories();
    volume.selectCategory(shelf.trip);
    for (int i = 0; i < kTripPictures; ++i) {
        const fs::path path = trip / ("trip" + std::to_string(i) + ".bmp");
        writeBmp(path, 40, 30, static_cast<uint32_t>(i));
        FileItem item;
        EXPECT_EQ(volume.addFileByPath(item, path.c_str()), 1) << path;
    }
    EXPECT_TRUE(ReplaceCategoryAliases(volume,
        { { shelf.cats, { "kitten", "tabby" } }, { shelf.dogs, { "puppy" } },
            { shelf.birds, { "parrot", "finch" } } })
                    .ok());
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

const Element* category(const Screen& screen, const QString& name)
{
    return screen.find([&](const Element& e) { return inTree(screen, e) && e.text == name; });
}

// The category page's progress bar: what it says about the list.
QString listTotal(const Screen& screen)
{
    const Element* bar = screen.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("2180");
    });
    return bar != nullptr ? bar->text : QString();
}

// The texts of the line edits of a window, in their order on the screen.
QStringList fieldsOf(const Screen& screen, const Element& window)
{
    std::vector<const Element*> edits = screen.all([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.window == window.id
            && e.is(QStringLiteral("QLineEdit"));
    });
    std::sort(edits.begin(), edits.end(),
        [](const Element* a, const Element* b) { return a->rect.y() < b->rect.y(); });
    QStringList texts;
    for (const Element* e : edits)
        texts << e->text;
    return texts;
}

class CategoryDialogsUser : public ::testing::Test {
protected:
    void SetUp() override { shelf_ = prepareVolume(user_); }

    void startOnVolumeTab()
    {
        ASSERT_TRUE(user_.start());
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
        const std::optional<Element> tab = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("tab") && e.text.trimmed() == QStringLiteral("Volume");
            },
            "the \"Volume\" tab");
        ASSERT_TRUE(tab);
        user_.click(*tab);
        ASSERT_TRUE(
            user_.waitUntil([](const Screen& s) { return category(s, QStringLiteral("Subject")) != nullptr; },
                "the category tree"));
    }

    std::optional<Element> row(const QString& name)
    {
        std::optional<Element> found;
        user_.waitUntil(
            [&](const Screen& s) {
                const Element* e = category(s, name);
                if (e != nullptr && !e->visible.isEmpty())
                    found = *e;
                return found.has_value();
            },
            "the category \"" + name.toStdString() + "\"");
        return found;
    }

    void openBranch(const QString& name)
    {
        const std::optional<Element> r = row(name);
        ASSERT_TRUE(r);
        if (r->expanded)
            return;
        ASSERT_FALSE(r->arrow.isEmpty()) << name.toStdString();
        user_.click(r->arrow.center());
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) {
                const Element* e = category(s, name);
                return e != nullptr && e->expanded;
            },
            "the branch \"" + name.toStdString() + "\" to open"));
    }

    // A click on the category's name: it alone is chosen, and the list shows its files.
    void choose(const QString& name)
    {
        const std::optional<Element> r = row(name);
        ASSERT_TRUE(r);
        user_.click(QPoint(r->rect.left() + r->rect.width() / 2, r->rect.center().y()));
    }

    bool waitForTotal(int files, const std::string& what)
    {
        const QString wanted
            = files == 1 ? QStringLiteral("Total: 1 file") : QStringLiteral("Total: %1 files").arg(files);
        return user_.waitUntil([&](const Screen& s) { return listTotal(s) == wanted; }, what).has_value();
    }

    // Category Properties of the chosen category, from its right-button menu: the seven fields.
    QStringList properties(const QString& name)
    {
        choose(name);
        const std::optional<Element> r = row(name);
        if (!r || !user_.chooseContextMenu(r->rect.center(), { QStringLiteral("#%1").arg(res::kProperties) }))
            return {};
        QStringList fields;
        const std::optional<Screen> shown = user_.waitUntil(
            [&](const Screen& s) {
                const Element* window = s.window(QStringLiteral("Category Properties"));
                if (window == nullptr)
                    return false;
                fields = fieldsOf(s, *window);
                return fields.size() == 7 && fields[0] == name;
            },
            "Category Properties of " + name.toStdString());
        if (!shown)
            return {};
        EXPECT_TRUE(user_.clickButton(QStringLiteral("Category Properties"), QStringLiteral("OK")));
        user_.waitUntil(
            [](const Screen& s) { return s.window(QStringLiteral("Category Properties")) == nullptr; },
            "Category Properties to close");
        return fields;
    }

    // The entries of the menu a right click at the place opens: text -> enabled. The menu is
    // closed again.
    std::map<QString, bool> menuAt(QPoint place)
    {
        const QString before = user_.look().popup;
        user_.click(place, 3);
        std::map<QString, bool> entries;
        user_.waitUntil(
            [&](const Screen& s) {
                if (s.popup.isEmpty() || s.popup == QLatin1String("0") || s.popup == before)
                    return false;
                for (const Element* e : s.all([&](const Element& a) {
                         return a.kind == QLatin1String("action") && a.parent == s.popup && !a.text.isEmpty();
                     }))
                    entries[e->text] = e->enabled;
                return !entries.empty();
            },
            "a right-button menu");
        user_.press(QStringLiteral("Escape"));
        user_.settle();
        return entries;
    }

    // An item of a dialog's list, by its text (the first column).
    std::optional<Element> listItem(const QString& window, const QString& text)
    {
        std::optional<Element> found;
        user_.waitUntil(
            [&](const Screen& s) {
                const Element* w = s.window(window);
                const Element* e = w == nullptr ? nullptr : s.find([&](const Element& a) {
                    return a.kind == QLatin1String("item") && a.window == w->id && a.text == text;
                });
                if (e != nullptr)
                    found = *e;
                return e != nullptr;
            },
            "the row \"" + text.toStdString() + "\" of " + window.toStdString());
        return found;
    }

    // The texts of a dialog's list rows, top to bottom.
    QStringList listRows(const QString& window)
    {
        const Screen s = user_.look();
        const Element* w = s.window(window);
        QStringList rows;
        if (w == nullptr)
            return rows;
        std::vector<const Element*> items
            = s.all([&](const Element& a) { return a.kind == QLatin1String("item") && a.window == w->id; });
        std::sort(items.begin(), items.end(),
            [](const Element* a, const Element* b) { return a->rect.y() < b->rect.y(); });
        for (const Element* e : items)
            rows << e->text;
        return rows;
    }

    void exitProgram()
    {
        ASSERT_TRUE(user_.chooseMenu(
            { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
        EXPECT_EQ(user_.waitForExit(30s), 0);
    }

    std::vector<std::string> aliasesKept(int category)
    {
        Volume volume(user_.defaultVolume().string());
        EXPECT_TRUE(volume.loaded());
        return CategoryAliases(volume, category);
    }

    UserSession user_;
    Shelf shelf_;
};

TEST_F(CategoryDialogsUser, PropertiesCountTheFilesBelowEveryKindOfCategoryAndAFolderBranchListsThem)
{
    startOnVolumeTab();
    // Down to the folder the pictures came from: its sub-folder "trip" holds them.
    for (const QString& name : { QStringLiteral("Directories"), QStringLiteral("tmp"),
             QString::fromStdString(user_.home().parent_path().filename().string()), QStringLiteral("home") })
        openBranch(name);

    const QStringList pictures = properties(QStringLiteral("Pictures"));
    ASSERT_EQ(pictures.size(), 7);
    EXPECT_EQ(pictures[1], QStringLiteral("Directory Category"));
    EXPECT_EQ(pictures[3], QStringLiteral("0 category files (7 total descendant files)"));
    EXPECT_EQ(
        pictures[4], QStringLiteral("0 Bytes for category files (25.6 KBytes for all descendant files)"));
    EXPECT_EQ(pictures[5], QStringLiteral("0 (7) Images;   0 (0) Movie;   0 (0) Audio;   0 (0) Other files"));
    EXPECT_EQ(pictures[6], QStringLiteral("1 descendant categories"));
    // The folder chosen alone lists the pictures of its sub-folder.
    ASSERT_TRUE(waitForTotal(kTripPictures, "the pictures below \"Pictures\" listed"));

    openBranch(QStringLiteral("Pictures"));
    const QStringList trip = properties(QStringLiteral("trip"));
    ASSERT_EQ(trip.size(), 7);
    EXPECT_EQ(trip[3], QStringLiteral("7 category files (7 total descendant files)"));
    EXPECT_EQ(
        trip[4], QStringLiteral("25.6 KBytes for category files (25.6 KBytes for all descendant files)"));

    // An index parent holds its files in the index categories below it.
    const QStringList types = properties(QStringLiteral("File Type Group"));
    ASSERT_EQ(types.size(), 7);
    EXPECT_EQ(types[3], QStringLiteral("0 category files (7 total descendant files)"));
    EXPECT_EQ(types[5], QStringLiteral("0 (7) Images;   0 (0) Movie;   0 (0) Audio;   0 (0) Other files"));

    // A user category as before.
    const QStringList user = properties(QStringLiteral("Trip"));
    ASSERT_EQ(user.size(), 7);
    EXPECT_EQ(user[1], QStringLiteral("User Category"));
    EXPECT_EQ(user[3], QStringLiteral("7 category files (7 total descendant files)"));

    // "Directories" chosen alone lists every picture that lies in a folder.
    choose(QStringLiteral("Directories"));
    ASSERT_TRUE(waitForTotal(kTripPictures, "the pictures below \"Directories\" listed"));
    exitProgram();
}

TEST_F(CategoryDialogsUser, TheAliasListsRightButtonMenusEditDeleteAndCloseAndTheVolumeKeepsWhatTheyDid)
{
    startOnVolumeTab();
    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Categories"),
        QStringLiteral("#%1").arg(res::kCategoryAliases) }));
    const QString aliases = QStringLiteral("Category Aliases");
    ASSERT_TRUE(user_.waitForWindow(aliases));
    const std::optional<Element> dogs = listItem(aliases, QStringLiteral("Dogs"));
    ASSERT_TRUE(dogs);
    // Nothing chosen yet: the menu's entries are grey.
    const Screen screen = user_.look();
    const Element* list = screen.byId(dogs->parent);
    ASSERT_NE(list, nullptr);
    const QPoint below(list->rect.center().x(), list->rect.bottom() - 10);
    std::map<QString, bool> menu = menuAt(below);
    EXPECT_EQ(menu,
        (std::map<QString, bool> { { QStringLiteral("Edit Aliases"), false },
            { QStringLiteral("Delete Aliases"), false }, { QStringLiteral("Close"), false } }));

    // "Delete Aliases" on Dogs, confirmed.
    user_.click(*dogs);
    ASSERT_TRUE(user_.chooseContextMenu(dogs->centre(), { QStringLiteral("Delete Aliases") }));
    ASSERT_TRUE(user_.answer(QStringLiteral("Confirm deletion of aliases"), QStringLiteral("Yes")));

    // "Edit Aliases" on Cats: the list of its aliases under its header.
    const std::optional<Element> cats = listItem(aliases, QStringLiteral("Cats"));
    ASSERT_TRUE(cats);
    user_.click(*cats);
    ASSERT_TRUE(user_.chooseContextMenu(cats->centre(), { QStringLiteral("Edit Aliases") }));
    const QString editor = QStringLiteral("Category aliases for \"Cats\"");
    ASSERT_TRUE(user_.waitForWindow(editor));
    ASSERT_TRUE(user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("section")
                && e.text == QLatin1String("Aliases (click on item or list to edit)");
        },
        "the header of the alias list"));
    EXPECT_EQ(
        listRows(editor), (QStringList { QStringLiteral("kitten"), QStringLiteral("tabby"), QString() }));
    // "Delete Alias" on tabby, confirmed.
    const std::optional<Element> tabby = listItem(editor, QStringLiteral("tabby"));
    ASSERT_TRUE(tabby);
    ASSERT_TRUE(user_.chooseContextMenu(tabby->centre(), { QStringLiteral("Delete Alias") }));
    ASSERT_TRUE(user_.answer(QStringLiteral("Confirm deletion of alias"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) {
            return listRows(editor) == QStringList { QStringLiteral("kitten"), QString() };
        },
        "tabby gone from the list"));
    // "Close" acts as OK: back in the first dialog, Cats shows what is left.
    const std::optional<Element> kitten = listItem(editor, QStringLiteral("kitten"));
    ASSERT_TRUE(kitten);
    ASSERT_TRUE(user_.chooseContextMenu(kitten->centre(), { QStringLiteral("Close") }));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen& s) { return s.window(editor) == nullptr; }, "the editor to close"));
    ASSERT_TRUE(user_.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QLatin1String("Cats") && !e.columns.isEmpty()
                && e.columns[0] == QLatin1String("kitten");
        },
        "Cats with the alias kitten alone"));

    // "Close" of the first dialog's menu saves every row.
    const std::optional<Element> birds = listItem(aliases, QStringLiteral("Birds"));
    ASSERT_TRUE(birds);
    user_.click(*birds);
    ASSERT_TRUE(user_.chooseContextMenu(birds->centre(), { QStringLiteral("Close") }));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return s.window(aliases) == nullptr; }, "the dialog to close"));
    exitProgram();

    EXPECT_EQ(aliasesKept(shelf_.cats), std::vector<std::string> { "kitten" });
    EXPECT_TRUE(aliasesKept(shelf_.dogs).empty());
    EXPECT_EQ(aliasesKept(shelf_.birds), (std::vector<std::string> { "parrot", "finch" }));
}

TEST_F(CategoryDialogsUser, DeleteAllOfACategorysAliasListLeavesOneEmptyRowAndCloseStoresIt)
{
    startOnVolumeTab();
    openBranch(QStringLiteral("Subject"));
    const std::optional<Element> birds = row(QStringLiteral("Birds"));
    ASSERT_TRUE(birds);
    ASSERT_TRUE(user_.chooseContextMenu(birds->centre(), { QStringLiteral("#%1").arg(32788) }));
    const QString editor = QStringLiteral("Category aliases for \"Birds\"");
    ASSERT_TRUE(user_.waitForWindow(editor));
    EXPECT_EQ(
        listRows(editor), (QStringList { QStringLiteral("parrot"), QStringLiteral("finch"), QString() }));

    // On the empty last row every entry is grey.
    const Screen s = user_.look();
    const Element* w = s.window(editor);
    ASSERT_NE(w, nullptr);
    const Element* empty = s.find([&](const Element& a) {
        return a.kind == QLatin1String("item") && a.window == w->id && a.text.isEmpty();
    });
    ASSERT_NE(empty, nullptr);
    user_.click(empty->centre());
    user_.press(QStringLiteral("Escape")); // the click began an edit of the row
    user_.settle();
    const std::map<QString, bool> onEmpty = menuAt(empty->centre());
    for (const auto& [text, enabled] : onEmpty)
        EXPECT_FALSE(enabled) << text.toStdString();
    EXPECT_EQ(onEmpty.size(), 4u);

    const std::optional<Element> finch = listItem(editor, QStringLiteral("finch"));
    ASSERT_TRUE(finch);
    ASSERT_TRUE(user_.chooseContextMenu(finch->centre(), { QStringLiteral("Delete All") }));
    ASSERT_TRUE(user_.answer(QStringLiteral("Confirm deletion of ALL aliases"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) { return listRows(editor) == QStringList { QString() }; }, "one empty row left"));
    ASSERT_TRUE(user_.clickButton(editor, QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen& s) { return s.window(editor) == nullptr; }, "the editor to close"));
    exitProgram();

    EXPECT_TRUE(aliasesKept(shelf_.birds).empty());
    EXPECT_EQ(aliasesKept(shelf_.cats), (std::vector<std::string> { "kitten", "tabby" }));
}

TEST_F(CategoryDialogsUser, TheDialogsOfTheCategoryMenuShowTheirTitlesWhole)
{
    {
        Volume volume(user_.defaultVolume().string());
        ASSERT_TRUE(volume.loaded());
        ASSERT_GE(volume.addCategory("Jardin d'hiver", volume.idArrayAt(CategoryKind::kUser)), 0);
        ASSERT_TRUE(volume.flush(-1));
    }
    WindowManager desktop(user_);
    startOnVolumeTab();
    openBranch(QStringLiteral("Subject"));
    // Each entry of the category's right-button menu that opens a dialog of its own.
    const struct {
        QString entry;
        QString title;
    } dialogs[] = {
        { QStringLiteral("Edit Alias List ..."), QStringLiteral("Category aliases for \"Jardin d'hiver\"") },
        { QStringLiteral("#%1").arg(res::kProperties), QStringLiteral("Category Properties") },
        { QStringLiteral("Unsecure All ..."), QStringLiteral("Disable category file security") },
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.title.toStdString());
        const std::optional<Element> jardin = row(QStringLiteral("Jardin d'hiver"));
        ASSERT_TRUE(jardin);
        ASSERT_TRUE(user_.chooseContextMenu(jardin->centre(), { d.entry }));
        const std::optional<Element> window = user_.waitForWindow(d.title);
        ASSERT_TRUE(window);
        user_.settle();
        user_.keepScreen(d.title.toStdString());
        const std::optional<WindowManager::Client> client = desktop.client(d.title);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->title, d.title);
        // The title bar shows the title whole, as read from the screen.
        EXPECT_EQ(desktop.titleCut(client->id, user_), "");
        user_.press(QStringLiteral("Escape"));
        ASSERT_TRUE(user_.waitUntil(
            [&](const Screen& s) { return s.window(d.title) == nullptr; }, "the dialog to close"));
    }
}

} // namespace
} // namespace quarn::user
