// The import dialog as a user meets it: its picture filter shows every kind of picture the
// program reads, a folder typed into its name box keeps the filter, names with blanks, accents,
// CJK letters and double quotes are imported whole, subfolders chosen in a typed folder are
// imported without a question, and "Automatic Categorisation" does what its box shows, in the
// import dialog and in the "Add Files to Volume" dialog of files chosen in the Files tab.
#include "app/tests/user/import_user_steps.h"

#include <iostream>
#include <map>
#include <random>
#include <thread>

namespace quarn::user {
namespace {

// The items the import dialog's file list shows now.
std::vector<const Element*> listed(const Screen& s)
{
    const Element* dialog = s.window(kImportDialogTitle);
    std::vector<const Element*> found;
    if (dialog == nullptr)
        return found;
    for (const Element* item : s.all([](const Element& e) { return e.kind == QLatin1String("item"); })) {
        const Element* view = s.byId(item->parent);
        if (view != nullptr && item->window == dialog->id
            && (view->name == QLatin1String("listView") || view->name == QLatin1String("treeView")))
            found.push_back(item);
    }
    return found;
}

bool lists(const Screen& s, const QString& name)
{
    for (const Element* item : listed(s))
        if (item->text == name)
            return true;
    return false;
}

const Element* fileTypeBox(const Screen& s)
{
    return s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("fileTypeCombo");
    });
}

// Types the folder into the name box and presses Enter: the dialog then shows that folder.
bool goToFolder(UserSession& user, const fs::path& folder, const QString& oneOfItsNames)
{
    if (!typeIntoNameBox(user, QString::fromStdString(folder.string()), false))
        return false;
    user.press(QStringLiteral("Return"));
    const bool shown = user.waitUntil([&](const Screen& s) { return lists(s, oneOfItsNames); },
                               "the import dialog to list \"" + oneOfItsNames.toStdString() + "\"")
                           .has_value();
    user.settle();
    return shown;
}

// An item the import dialog's file list shows.
std::optional<Element> listedItem(UserSession& user, const QString& name)
{
    std::optional<Element> item;
    user.waitUntil(
        [&](const Screen& s) {
            for (const Element* e : listed(s))
                if (e->text == name)
                    item = *e;
            return item.has_value();
        },
        "the listed item \"" + name.toStdString() + "\"");
    return item;
}

// Clicks the listed item, then selects every item of the list with ctrl+a.
bool selectAllFrom(UserSession& user, const QString& name)
{
    const std::optional<Element> item = listedItem(user, name);
    if (!item)
        return false;
    user.click(*item);
    user.press(QStringLiteral("ctrl+a"));
    user.settle();
    return true;
}

TEST(ImportDialogUser, ThePictureFilterShowsEveryKindReadAndATypedFolderKeepsIt)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Scans";
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "scan%03d.png", i);
        copySample("png_palette8.png", folder / name);
    }
    copySample("tga_colourmap.tga", folder / "a-map.tga");
    copySample("pcx_8bit.pcx", folder / "b-page.pcx");
    copySample("jpeg_baseline.jpg", folder / "c-photo.jpeg");
    writeBytes(folder / "d-readme.txt", "not a picture\n");

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(openImportDialog(user));
    std::optional<Screen> before = user.waitUntil(
        [](const Screen& s) { return fileTypeBox(s) != nullptr; }, "the import dialog's file type box");
    ASSERT_TRUE(before);
    const QStringList types = fileTypeBox(*before)->entries;
    ASSERT_EQ(types.size(), 4) << types.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(types[0].startsWith(QStringLiteral("Picture Files *.jpg,*.gif,*.tif,*.bmp")))
        << types[0].toStdString();
    for (const char* kind : { "*.png", "*.tga", "*.pcx" })
        EXPECT_TRUE(types[0].contains(QLatin1String(kind))) << kind << " in " << types[0].toStdString();

    // The folder typed and entered: it is shown through the same filter, which lists its
    // pictures of every kind and nothing else.
    ASSERT_TRUE(goToFolder(user, folder, QStringLiteral("a-map.tga")));
    const Screen after = user.look();
    const Element* box = fileTypeBox(after);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->entries, types);
    EXPECT_EQ(box->index, 0);
    // Nothing lies over the box: no list of completions is left open on it.
    const Element* popup = after.byId(after.popup);
    EXPECT_TRUE(popup == nullptr || !popup->rect.intersects(box->rect))
        << "a popup of " << popup->cls.toStdString() << " covers the file type box";
    for (const char* name : { "a-map.tga", "b-page.pcx", "c-photo.jpeg", "scan000.png" })
        EXPECT_TRUE(lists(after, QString::fromLatin1(name))) << name;
    EXPECT_FALSE(lists(after, QStringLiteral("d-readme.txt")));
}

TEST(ImportDialogUser, NamesWithBlanksAccentsCjkLettersAndQuotesAreImportedWhole)
{
    UserSession user;
    user.markSetUp();
    const fs::path typed = user.home() / "Typed";
    writeGreyBmp(typed / "say \"cheese\".bmp", 20, 10, 1);
    writeGreyBmp(typed / "other.bmp", 20, 10, 2);
    const fs::path folder = user.home() / "Names";
    const std::vector<std::string> names
        = { "with space", "caf\u00e9", "M\u00fcller", "\u5199\u771f", "the \"best\" one" };
    for (size_t i = 0; i < names.size(); ++i)
        writeGreyBmp(folder / (names[i] + ".bmp"), 20, 10, static_cast<uint32_t>(i));

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // One name with quotes typed into the name box.
    ASSERT_TRUE(openImportDialog(user));
    ASSERT_TRUE(chooseMethod(user, QStringLiteral("Link to original")));
    ASSERT_TRUE(goToFolder(user, typed, QStringLiteral("other.bmp")));
    ASSERT_TRUE(typeIntoNameBox(user, QStringLiteral("say \"cheese\".bmp")));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitForAddingToEnd(user));

    // Every file of a folder chosen in the list.
    ASSERT_TRUE(openImportDialog(user));
    ASSERT_TRUE(goToFolder(user, folder, QStringLiteral("with space.bmp")));
    ASSERT_TRUE(selectAllFrom(user, QStringLiteral("with space.bmp")));
    ASSERT_TRUE(user.clickButton(kImportDialogTitle, QStringLiteral("Import")));
    ASSERT_TRUE(waitForAddingToEnd(user));
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.files.size(), names.size() + 1);
    const VolumeContents::File* cheese = volume.file("say \"cheese\"");
    ASSERT_NE(cheese, nullptr);
    EXPECT_EQ(cheese->path, (typed / "say \"cheese\".bmp").string());
    for (const std::string& name : names) {
        const VolumeContents::File* file = volume.file(name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(file->path, (folder / (name + ".bmp")).string());
    }
}

TEST(ImportDialogUser, SubfoldersChosenInATypedFolderAreImportedWithoutAQuestion)
{
    UserSession user;
    user.markSetUp();
    const fs::path trips = user.home() / "Trips";
    const std::pair<const char*, int> subfolders[] = { { "Alps", 2 }, { "Coast", 3 } };
    for (const auto& [name, count] : subfolders)
        for (int i = 0; i < count; ++i)
            writeGreyBmp(trips / name / (std::string(name) + std::to_string(i) + ".bmp"), 20, 10,
                static_cast<uint32_t>(i));

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(openImportDialog(user));
    ASSERT_TRUE(chooseMethod(user, QStringLiteral("Keep original")));
    ASSERT_TRUE(goToFolder(user, trips, QStringLiteral("Alps")));
    const std::optional<Element> alps = listedItem(user, QStringLiteral("Alps"));
    const std::optional<Element> coast = listedItem(user, QStringLiteral("Coast"));
    ASSERT_TRUE(alps && coast);
    user.click(*alps);
    user.clickHolding(QStringLiteral("ctrl"), coast->centre());
    user.settle();
    ASSERT_TRUE(user.clickButton(kImportDialogTitle, QStringLiteral("Import")));
    ASSERT_TRUE(waitForAddingToEnd(user));
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.files.size(), 5u);
    for (const char* name : { "Alps0", "Alps1", "Coast0", "Coast1", "Coast2" })
        EXPECT_NE(volume.file(name), nullptr) << name;
}

// The dialog's "Automatic Categorisation" box as the screen shows it: 1 ticked, 0 clear, -1 none.
int automaticShown(UserSession& user)
{
    const std::optional<Element> box = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("widget") && e.name == QLatin1String("1561"); },
        "the \"Automatic Categorisation\" box");
    return box ? box->checked : -1;
}

TEST(ImportDialogUser, AutomaticCategorisationMakesPathCategoriesExactlyWhenItsBoxIsTicked)
{
    UserSession user;
    user.markSetUp();
    // Three folders two levels deep: with the box as it starts, the last two folders of a
    // file's path become categories, one inside the other.
    const fs::path alps = user.home() / "Holidays" / "Alps";
    const fs::path desk = user.home() / "Work" / "Desk";
    const fs::path roses = user.home() / "Garden" / "Roses";
    for (const fs::path& folder : { alps, desk, roses })
        for (int i = 0; i < 2; ++i)
            writeGreyBmp(folder / (folder.filename().string() + std::to_string(i) + ".bmp"), 20, 10,
                static_cast<uint32_t>(i));

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // The box left as it starts: ticked, and the import goes by it.
    ASSERT_TRUE(openImportDialog(user));
    EXPECT_EQ(automaticShown(user), 1);
    ASSERT_TRUE(chooseMethod(user, QStringLiteral("Link to original")));
    ASSERT_TRUE(typeIntoNameBox(user, QString::fromStdString(alps.string())));
    ASSERT_TRUE(user.clickButton(kImportDialogTitle, QStringLiteral("Import")));
    ASSERT_TRUE(waitForAddingToEnd(user));

    // Cleared by a click: no path categories.
    ASSERT_TRUE(openImportDialog(user));
    const std::optional<Element> box = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("widget") && e.name == QLatin1String("1561"); },
        "the \"Automatic Categorisation\" box");
    ASSERT_TRUE(box);
    // On its tick mark: the box is as wide as the tree above it, its text much shorter.
    user.settle();
    user.click(QPoint(box->rect.left() + 8, box->rect.center().y()));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* b = s.byId(box->id);
            return b != nullptr && b->checked == 0;
        },
        "the box to be clear"));
    ASSERT_TRUE(typeIntoNameBox(user, QString::fromStdString(desk.string())));
    ASSERT_TRUE(user.clickButton(kImportDialogTitle, QStringLiteral("Import")));
    ASSERT_TRUE(waitForAddingToEnd(user));

    // The next dialog starts ticked again, and its import makes path categories again.
    ASSERT_TRUE(openImportDialog(user));
    EXPECT_EQ(automaticShown(user), 1);
    ASSERT_TRUE(typeIntoNameBox(user, QString::fromStdString(roses.string())));
    ASSERT_TRUE(user.clickButton(kImportDialogTitle, QStringLiteral("Import")));
    ASSERT_TRUE(waitForAddingToEnd(user));
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    ASSERT_EQ(volume.files.size(), 6u);
    // The category of that name directly under the parent (the folders' own categories under
    // "Directories" have the same names).
    auto under = [&](int parent, const char* name) -> const VolumeContents::Category* {
        for (const VolumeContents::Category& c : volume.categories)
            if (c.parent == parent && c.name == name)
                return &c;
        return nullptr;
    };
    const VolumeContents::Category* root = volume.category("My Categories");
    ASSERT_NE(root, nullptr);
    const VolumeContents::Category* subject = under(root->id, "Subject");
    ASSERT_NE(subject, nullptr);
    struct Case {
        const char* file;
        const char* parent; // null: the file is in no category
        const char* category;
    };
    const Case cases[] = {
        { "Alps0", "Holidays", "Alps" },
        { "Alps1", "Holidays", "Alps" },
        { "Desk0", nullptr, nullptr },
        { "Desk1", nullptr, nullptr },
        { "Roses0", "Garden", "Roses" },
        { "Roses1", "Garden", "Roses" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const VolumeContents::File* file = volume.file(c.file);
        ASSERT_NE(file, nullptr);
        if (c.category == nullptr) {
            EXPECT_TRUE(file->categories.empty());
            continue;
        }
        const VolumeContents::Category* parent = under(subject->id, c.parent);
        ASSERT_NE(parent, nullptr);
        const VolumeContents::Category* category = under(parent->id, c.category);
        ASSERT_NE(category, nullptr);
        EXPECT_EQ(file->categories, (std::vector<int> { parent->id, category->id }));
    }
    // Nothing made from the folders of the cleared import.
    EXPECT_EQ(under(subject->id, "Work"), nullptr);
}

// The folder list of the Files tab ("List3") and the file it shows captioned with the name.
const Element* folderListFile(const Screen& s, const QString& name)
{
    const Element* list = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("List3");
    });
    if (list == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        if (e.kind != QLatin1String("item") || (e.accessible != name && e.text != name))
            return false;
        const Element* view = s.byId(e.parent);
        return view != nullptr && view->parent == list->id && !e.visible.isEmpty();
    });
}

// The folder tree's row of the folder, when it shows in the tree's visible part.
const Element* folderRow(const Screen& s, const QString& name)
{
    const Element* tree = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("ShellFolderTree");
    });
    if (tree == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        return e.kind == QLatin1String("item") && e.parent == tree->id && e.text == name
            && tree->visible.contains(e.rect.center());
    });
}

// How the files of the folder list are chosen and what is waited for after OK.
struct AddingWay {
    bool ticked = true; // the box as the dialog ends (cleared with a click when it starts ticked)
    bool everyFile = false; // Ctrl+A after a click on the first file, instead of a click on each
    bool waitForEnd = true;
};

// In the Files tab: the folder chosen in the tree (its parent opened first), the files selected
// in the folder list and "Add File(s) to volume..." chosen from their menu; the "Add Files to
// Volume" dialog's box as it shows, then cleared with a click unless ticked, and OK. True once
// the adding has ended (once OK was clicked, without waitForEnd).
bool addFolderFiles(UserSession& user, const QString& parent, const QString& folder, const QStringList& files,
    const AddingWay& way, int& shownTicked)
{
    const std::optional<Screen> trees = user.waitUntil(
        [&](const Screen& s) { return folderRow(s, parent) != nullptr; }, "the parent folder's row");
    if (!trees)
        return false;
    user.click(folderRow(*trees, parent)->centre());
    user.settle();
    user.press(QStringLiteral("Right"));
    const std::optional<Screen> opened = user.waitUntil(
        [&](const Screen& s) { return folderRow(s, folder) != nullptr; }, "the folder's row");
    if (!opened)
        return false;
    user.click(folderRow(*opened, folder)->centre());
    const std::optional<Screen> listed = user.waitUntil(
        [&](const Screen& s) {
            for (const QString& f : files)
                if (folderListFile(s, f) == nullptr)
                    return false;
            return true;
        },
        "the folder's files listed");
    if (!listed)
        return false;
    user.click(*folderListFile(*listed, files.front()));
    user.settle();
    if (way.everyFile) {
        user.press(QStringLiteral("ctrl+a"));
        user.settle();
    } else {
        for (qsizetype i = 1; i < files.size(); ++i) {
            user.clickHolding(QStringLiteral("ctrl"), folderListFile(user.look(), files[i])->centre());
            user.settle();
        }
    }
    if (!user.chooseContextMenu(folderListFile(user.look(), files.back())->centre(),
            { QStringLiteral("Add File(s) to volume...") }))
        return false;
    const std::optional<Element> box = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("widget") && e.name == QLatin1String("1505"); },
        "the \"Use Automatic Categorisation\" box");
    if (!box)
        return false;
    shownTicked = box->checked;
    if (!way.ticked) {
        user.settle();
        user.click(QPoint(box->rect.left() + 8, box->rect.center().y()));
        if (!user.waitUntil(
                [&](const Screen& s) {
                    const Element* b = s.byId(box->id);
                    return b != nullptr && b->checked == 0;
                },
                "the box to be clear"))
            return false;
    }
    if (!user.clickButton(QStringLiteral("Add Files to Volume"), QStringLiteral("OK")))
        return false;
    if (!way.waitForEnd)
        return true;
    return user
        .waitUntil(
            [](const Screen& s) {
                return s.window(QStringLiteral("Add Files to Volume")) == nullptr
                    && s.window(kAddingTitle) == nullptr;
            },
            "the adding of files to end", 120s)
        .has_value();
}

TEST(ImportDialogUser, FilesAddedFromTheFilesTabAreCategorisedByPathExactlyWhenTheBoxIsTicked)
{
    UserSession user;
    user.markSetUp();
    const fs::path alps = user.home() / "Trips" / "Alps";
    const fs::path coast = user.home() / "Trips" / "Coast";
    for (const fs::path& folder : { alps, coast })
        for (int i = 0; i < 2; ++i)
            writeGreyBmp(folder / (folder.filename().string() + std::to_string(i) + ".bmp"), 20, 10,
                static_cast<uint32_t>(i));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    const std::optional<Element> filesTab = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Files"; },
        "the Files tab");
    ASSERT_TRUE(filesTab);
    user.click(*filesTab);

    // The box as it starts (ticked), then cleared by a click.
    int shown = -1;
    ASSERT_TRUE(addFolderFiles(user, QStringLiteral("Trips"), QStringLiteral("Alps"),
        { QStringLiteral("Alps0.bmp"), QStringLiteral("Alps1.bmp") }, AddingWay {}, shown));
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(addFolderFiles(user, QStringLiteral("Trips"), QStringLiteral("Coast"),
        { QStringLiteral("Coast0.bmp"), QStringLiteral("Coast1.bmp") }, AddingWay { .ticked = false },
        shown));
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    ASSERT_EQ(volume.files.size(), 4u);
    auto under = [&](int parent, const char* name) -> const VolumeContents::Category* {
        for (const VolumeContents::Category& c : volume.categories)
            if (c.parent == parent && c.name == name)
                return &c;
        return nullptr;
    };
    const VolumeContents::Category* root = volume.category("My Categories");
    ASSERT_NE(root, nullptr);
    const VolumeContents::Category* subject = under(root->id, "Subject");
    ASSERT_NE(subject, nullptr);
    const VolumeContents::Category* trips = under(subject->id, "Trips");
    ASSERT_NE(trips, nullptr);
    const VolumeContents::Category* alpsCategory = under(trips->id, "Alps");
    ASSERT_NE(alpsCategory, nullptr);
    for (const char* name : { "Alps0", "Alps1", "Coast0", "Coast1" }) {
        SCOPED_TRACE(name);
        const VolumeContents::File* file = volume.file(name);
        ASSERT_NE(file, nullptr);
        if (name[0] == 'A')
            EXPECT_EQ(file->categories, (std::vector<int> { trips->id, alpsCategory->id }));
        else
            EXPECT_TRUE(file->categories.empty());
    }
    EXPECT_EQ(under(trips->id, "Coast"), nullptr);
}

// Kills (SIGKILL) at random instants while files chosen in the Files tab are added with
// automatic categorisation: the volume opens with the engine afterwards, every file it holds is
// in no category or in the two of its path, and the files on disk (added as links) are byte for
// byte as they were. One trial here; QUARN_DROP_KILL_TRIALS runs more (QUARN_DROP_KILL_SEED
// repeats a run), each trial's instant in the test's log.
TEST(ImportDialogUser, AKillWhileFilesAreAddedAndCategorisedByPathLeavesAVolumeThatOpensWhole)
{
    const char* trialsText = std::getenv("QUARN_DROP_KILL_TRIALS");
    const int trials = trialsText != nullptr && std::atoi(trialsText) > 0 ? std::atoi(trialsText) : 1;
    const char* seedText = std::getenv("QUARN_DROP_KILL_SEED");
    const uint32_t seed = seedText != nullptr ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                                              : static_cast<uint32_t>(std::random_device {}());
    std::mt19937 random(seed);
    constexpr int kFiles = 100; // one page of the folder list
    for (int trial = 0; trial < trials; ++trial) {
        const int killAfterMs = 100 + static_cast<int>(random() % 600u);
        SCOPED_TRACE("trial " + std::to_string(trial) + " of seed " + std::to_string(seed) + ": killed "
            + std::to_string(killAfterMs) + " ms after OK");
        std::cout << "trial " << trial << " of seed " << seed << ": killed " << killAfterMs << " ms after OK"
                  << std::endl;
        UserSession user;
        user.markSetUp();
        const fs::path alps = user.home() / "Trips" / "Alps";
        std::map<std::string, std::string> bytes;
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Alps%03d.bmp", i);
            writeGreyBmp(alps / name, 640, 480, static_cast<uint32_t>(i));
            bytes[name] = bytesOf(alps / name);
        }
        ASSERT_TRUE(user.start());
        ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
        const std::optional<Element> filesTab = user.waitFor(
            [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Files"; },
            "the Files tab");
        ASSERT_TRUE(filesTab);
        user.click(*filesTab);
        int shown = -1;
        ASSERT_TRUE(addFolderFiles(user, QStringLiteral("Trips"), QStringLiteral("Alps"),
            { QStringLiteral("Alps000.bmp") }, AddingWay { .everyFile = true, .waitForEnd = false }, shown));
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        user.kill();

        const VolumeContents volume = readVolume(user.defaultVolume());
        ASSERT_TRUE(volume.opened);
        std::cout << "  " << volume.files.size() << " files in the volume" << std::endl;
        std::map<int, const VolumeContents::Category*> byId;
        for (const VolumeContents::Category& c : volume.categories)
            byId[c.id] = &c;
        for (const VolumeContents::File& file : volume.files) {
            SCOPED_TRACE(file.name);
            if (file.categories.empty())
                continue;
            ASSERT_EQ(file.categories.size(), 2u);
            ASSERT_TRUE(byId.count(file.categories[0]) && byId.count(file.categories[1]));
            EXPECT_EQ(byId[file.categories[0]]->name, "Trips");
            EXPECT_EQ(byId[file.categories[1]]->name, "Alps");
            EXPECT_EQ(byId[file.categories[1]]->parent, file.categories[0]);
        }
        for (const auto& [name, before] : bytes)
            EXPECT_EQ(bytesOf(alps / name), before) << name;
    }
}

} // namespace
} // namespace quarn::user
