// The main window's file list as the user meets it: what an empty list says, the category page's
// total following the files that leave the list, the keyword search, and the list exported with
// every file named exactly.
#include "app/tests/user/file_list_support.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace quarn::user {
namespace {

// The text the empty volume list shows (a widget of the file view), empty when none shows.
QString emptyListText(const Screen& s)
{
    const Element* list = volumeList(s);
    if (list == nullptr)
        return {};
    const Element* hint = s.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel")) && !e.text.isEmpty()
            && !e.visible.isEmpty() && list->visible.contains(e.visible.center())
            && !e.text.startsWith(QLatin1String("Page "));
    });
    return hint != nullptr ? hint->text : QString();
}

TEST(FileListUser, AnEmptyListSaysHowToSeeFilesUntilACategoryIsTicked)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(
        user, user.defaultVolume(), { { "Imported", { "first.bmp", "second.bmp", "third.bmp" } } }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // The files are in the volume, but no category is ticked: the list says how to see them.
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Screen> empty = user.waitUntil(
        [](const Screen& s) { return volumeList(s) != nullptr && !emptyListText(s).isEmpty(); },
        "the empty file list to say how to see files", 10s);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(listedFiles(*empty).empty());
    EXPECT_TRUE(emptyListText(*empty).contains(QStringLiteral("Tick")))
        << emptyListText(*empty).toStdString();

    // Ticked, the category's files are listed and the hint goes.
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Imported")));
    const std::optional<Screen> listed = waitForTotal(user, 3);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(emptyListText(*listed).isEmpty()) << emptyListText(*listed).toStdString();

    // Unticked again, the list is empty and says so again.
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Imported")));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return listedFiles(s).empty() && emptyListText(s).contains(QStringLiteral("Tick"));
        },
        "the list to empty and say how to see files again"));
}

TEST(FileListUser, TheTotalFollowsAFileDeletedFromTheList)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(
        user, user.defaultVolume(), { { "Harbour", { "boats.bmp", "quay.bmp", "gulls.bmp", "nets.bmp" } } }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Harbour")));
    const std::optional<Screen> four = waitForTotal(user, 4);
    ASSERT_TRUE(four);

    // The thumbnail's menu: Delete, and Yes to the question.
    const Element* quay = listedFile(*four, QStringLiteral("quay"));
    ASSERT_NE(quay, nullptr);
    user.click(*quay);
    user.settle();
    user.rightClick(*quay);
    const std::optional<Element> remove = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("action") && e.text == QLatin1String("Delete") && e.enabled;
        },
        "the list's menu with Delete");
    ASSERT_TRUE(remove);
    user.click(*remove);
    ASSERT_TRUE(user.answer(QStringLiteral("quay"), QStringLiteral("Yes")));

    const std::optional<Screen> three = user.waitUntil(
        [](const Screen& s) { return listedFiles(s).size() == 3; }, "the deleted file to leave the list");
    ASSERT_TRUE(three);
    EXPECT_EQ(listedFile(*three, QStringLiteral("quay")), nullptr);
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return categoryTotal(s) == totalText(3); }, "the total to say 3 files", 5s))
        << categoryTotal(user.look()).toStdString();

    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
    const VolumeContents volume = readVolume(user.defaultVolume());
    EXPECT_EQ(volume.file("quay"), nullptr);
    EXPECT_EQ(volume.files.size(), 3u);
}

TEST(FileListUser, TheTotalFollowsAFileDraggedOutOfTheTickedCategory)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(user, user.defaultVolume(),
        { { "Harbour", { "boats.bmp", "quay.bmp", "gulls.bmp" } }, { "Hills", { "ridge.bmp" } } }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Harbour")));
    const std::optional<Screen> three = waitForTotal(user, 3);
    ASSERT_TRUE(three);

    // The gulls' thumbnail dragged onto "Hills" (a move): it leaves "Harbour".
    const Element* gulls = listedFile(*three, QStringLiteral("gulls"));
    const Element* hills = three->item(QStringLiteral("Hills"));
    ASSERT_NE(gulls, nullptr);
    ASSERT_NE(hills, nullptr);
    user.drag(gulls->centre(), hills->centre());

    const std::optional<Screen> two = user.waitUntil(
        [](const Screen& s) { return listedFiles(s).size() == 2; }, "the moved file to leave the list");
    ASSERT_TRUE(two);
    EXPECT_EQ(listedFile(*two, QStringLiteral("gulls")), nullptr);
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return categoryTotal(s) == totalText(2); }, "the total to say 2 files", 5s))
        << categoryTotal(user.look()).toStdString();

    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
    const VolumeContents volume = readVolume(user.defaultVolume());
    const VolumeContents::File* moved = volume.file("gulls");
    const VolumeContents::Category* hillsCategory = volume.category("Hills");
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(hillsCategory, nullptr);
    EXPECT_EQ(moved->categories, std::vector<int> { hillsCategory->id });
}

TEST(FileListUser, AKeywordTypedInTheSearchBoxListsTheMatchingFiles)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(user, user.defaultVolume(),
        { { "Zoo", { "Elephants.bmp", "elephant calf.bmp", "Giraffe.bmp", "Zebra.bmp", "Lion.bmp" } } }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Zoo")));
    ASSERT_TRUE(waitForTotal(user, 5));

    // The keyword box of the Volume tab: a word and Enter.
    ASSERT_TRUE(searchKeyword(user, QStringLiteral("elephant")));

    const std::optional<Screen> found = waitForTotal(user, 2);
    ASSERT_TRUE(found);
    QStringList names = listedNames(*found);
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, (QStringList { QStringLiteral("elephant calf"), QStringLiteral("Elephants") }));

    // The box emptied and Enter: every file of the category again.
    ASSERT_TRUE(searchKeyword(user, QString()));
    const std::optional<Screen> all = waitForTotal(user, 5);
    ASSERT_TRUE(all);
    EXPECT_EQ(listedNames(*all).size(), 5);
}

// File > Export Files As ... (by command id): the save dialog takes its proposed name in the
// home folder with Return; the file written there, read back (empty when none came).
std::string exportListing(UserSession& user, int command, const char* name)
{
    const fs::path written = user.home() / name;
    if (!user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(command) })
        || !user.waitForWindow(QStringLiteral("Save File Listing")))
        return {};
    user.settle();
    user.press(QStringLiteral("Return"));
    if (!user.waitUntil(
            [&](const Screen& s) {
                return s.window(QStringLiteral("Save File Listing")) == nullptr && fs::exists(written);
            },
            "the listing " + written.string() + " written"))
        return {};
    user.settle();
    std::ifstream in(written, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One "file" element of the XML listing: its texts by element name (the first of each name).
using XmlFile = std::map<QString, QString>;

std::vector<XmlFile> xmlFiles(const std::string& bytes)
{
    std::vector<XmlFile> files;
    QXmlStreamReader xml(QByteArray::fromStdString(bytes));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("file")) {
            files.emplace_back();
        } else if (!files.empty() && !files.back().count(xml.name().toString())
            && xml.name() != QLatin1String("size") && xml.name() != QLatin1String("categories")
            && xml.name() != QLatin1String("category")) {
            const QString name = xml.name().toString();
            files.back()[name] = xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return files;
}

TEST(FileListUser, ExportedListsNameEveryFileExactlyAndItsNumbersBare)
{
    UserSession user;
    user.markSetUp();
    // Linked where they lie, so each exported path must name a file on disk.
    const fs::path folder = user.home() / "Pictures" / "Names";
    const std::vector<fs::path> files
        = { folder / "Quay\tat night.bmp", folder / "Harbour\nlights.bmp", folder / "Boats & <nets>.bmp" };
    {
        uint32_t seed = 1;
        for (const fs::path& file : files)
            writeBmp(file, 48, 32, seed++);
        Volume volume(user.defaultVolume().string());
        const int subject = volume.idArrayAt(CategoryKind::kUser);
        ASSERT_TRUE(volume.loaded());
        volume.clearSelectedCategories();
        volume.selectCategory(volume.addCategory("Names", subject));
        for (const fs::path& file : files) {
            FileItem added;
            ASSERT_EQ(volume.addLinkByPath(added, file.c_str()), 1) << volume.lastAddError();
        }
        volume.clearSelectedCategories();
        ASSERT_TRUE(volume.flush(-1));
    }
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Names")));
    ASSERT_TRUE(waitForTotal(user, 3));

    const std::string xml = exportListing(user, res::kExportFilesXml, "QuarnFileList.xml");
    const std::string csv = exportListing(user, res::kExportFilesCsv, "QuarnFileList.csv");
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    ASSERT_EQ(volume.files.size(), 3u);

    // XML: each path names its file on disk, each name is the catalogue's, the numbers bare.
    const std::vector<XmlFile> listed = xmlFiles(xml);
    ASSERT_EQ(listed.size(), 3u) << xml;
    std::set<std::string> paths;
    for (const XmlFile& file : listed) {
        const std::string path
            = file.count(QStringLiteral("path")) ? file.at(QStringLiteral("path")).toStdString() : "";
        SCOPED_TRACE(path);
        paths.insert(path);
        EXPECT_TRUE(fs::exists(path)) << "the exported path names no file";
        const auto known = std::find_if(volume.files.begin(), volume.files.end(),
            [&](const VolumeContents::File& f) { return f.path == path; });
        ASSERT_NE(known, volume.files.end());
        EXPECT_EQ(file.at(QStringLiteral("name")).toStdString(), known->name);
        EXPECT_EQ(file.at(QStringLiteral("filesize")), QString::number(known->size));
        EXPECT_EQ(file.at(QStringLiteral("width")), QStringLiteral("48"));
        EXPECT_EQ(file.at(QStringLiteral("height")), QStringLiteral("32"));
        EXPECT_EQ(file.at(QStringLiteral("depth")), QStringLiteral("24"));
    }
    EXPECT_EQ(paths.size(), 3u);
    // The line breaks and tabs are written as character references, never as themselves.
    EXPECT_NE(xml.find("Quay&#9;at night"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Harbour&#10;lights"), std::string::npos) << xml;

    // CSV keeps them as they are (the one with a line break quoted).
    for (const fs::path& file : files)
        EXPECT_NE(csv.find(file.string()), std::string::npos) << file << " in\n" << csv;
    EXPECT_NE(csv.find("\"" + files[1].string() + "\""), std::string::npos) << csv;
}

} // namespace
} // namespace quarn::user
