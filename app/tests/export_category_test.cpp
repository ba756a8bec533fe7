// Exporting a category as a user does it: the pictures of a category listed in the file view,
// then "Export Files As CSV" with the save dialog writes every listed file (names with commas and
// quotes read back unchanged by Python's csv reader), and "Thumbnail Page" with the album dialog
// writes a page whose every thumbnail and picture link names a file that was written.
#include "app/tests/journey_support.h"

#include "shell/exchange/exchange_dialogs.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>
#include <fstream>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::string textOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers the save or open dialog that the next command brings up with a path.
bool chooseInFileDialog(QAction* command, const fs::path& path)
{
    WhenModal<QFileDialog> chooser([&](QFileDialog* dialog) {
        dialog->selectFile(QString::fromStdString(path.string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    command->trigger();
    return chooser.done();
}

// The rows of a CSV file as Python's csv module reads them, one field a line, rows ended by an
// empty marker line.
std::vector<std::vector<std::string>> pythonCsvRows(const fs::path& file)
{
    const std::string command = "python3 -c 'import csv,sys,json\n"
                                "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
                                "    print(json.dumps(list(csv.reader(f))))' '"
        + file.string() + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
    std::vector<std::vector<std::string>> rows;
    for (const QJsonValue& row : document.array()) {
        std::vector<std::string> fields;
        for (const QJsonValue& field : row.toArray())
            fields.push_back(field.toString().toStdString());
        rows.push_back(fields);
    }
    return rows;
}

TEST(ExportJourney, ACategoryListedInTheFileViewIsSavedAsCsvAndAsAnAlbum)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    const fs::path home = std::getenv("HOME");
    const fs::path pictures = home / "Pictures" / "Holiday";
    const std::vector<std::string> names
        = { "beach, north.bmp", "say \"cheese\".bmp", "plain.bmp", "dunes;2.bmp" };
    std::vector<std::string> paths;
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path file = pictures / names[i];
        writeBmp(file, 48 + 8 * static_cast<int>(i), 36, static_cast<uint32_t>(7 + i));
        paths.push_back(file.string());
    }
    const int category = volume->addCategory("Holiday", program.subject());
    program.page()->RebuildTree(true);
    ASSERT_TRUE(importFolder(program.frame(), pictures, "Link to original", category));
    ASSERT_TRUE(settle(program.app()));
    QTreeWidgetItem* item = program.page()->itemForCategory(category);
    ASSERT_NE(item, nullptr);
    clickCategory(program.frame(), item);
    const ListedPage expected = pageOf(volume, paths);
    ASSERT_TRUE(PumpUntil([&] { return listedPage(program.frame()) == expected; }));

    // "Export Files As CSV": every listed file, one row each, read back unchanged.
    const fs::path exports = home / "Exports";
    fs::create_directories(exports);
    QAction* csv = menuAction(program.frame(), res::kExportFilesCsv);
    ASSERT_NE(csv, nullptr);
    ASSERT_TRUE(csv->isEnabled());
    ASSERT_TRUE(chooseInFileDialog(csv, exports / "holiday.csv"));
    ASSERT_TRUE(fs::exists(exports / "holiday.csv"));
    const std::vector<std::vector<std::string>> rows = pythonCsvRows(exports / "holiday.csv");
    ASSERT_EQ(rows.size(), names.size() + 1) << textOf(exports / "holiday.csv");
    EXPECT_EQ(rows[0], (std::vector<std::string> { "Name", "Path", "Type", "Size (bytes)" }));
    std::set<std::string> listedNames, listedPaths;
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 4u);
        listedNames.insert(rows[i][0]);
        listedPaths.insert(rows[i][1]);
        EXPECT_EQ(rows[i][3], std::to_string(fs::file_size(rows[i][1]))) << rows[i][1];
    }
    // The name column holds the file names without their extension.
    std::set<std::string> stems;
    for (const std::string& name : names)
        stems.insert(fs::path(name).stem().string());
    EXPECT_EQ(listedNames, stems);
    EXPECT_EQ(listedPaths, std::set<std::string>(paths.begin(), paths.end()));

    // "Thumbnail Page" with every listed file selected: one page, a thumbnail per picture.
    program.frame()->fileView()->selection().selectAll();
    const fs::path album = home / "Album";
    fs::create_directories(album);
    QAction* page = menuAction(program.frame(), res::kThumbnailPage);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isEnabled());
    AlbumResult written;
    WhenModal<ThumbnailPageDlg> albumDialog([&](ThumbnailPageDlg* dialog) {
        EXPECT_EQ(dialog->files().size(), names.size());
        dialog->directoryEdit()->setText(QString::fromStdString(album.string()));
        dialog->titleEdit()->setText(QStringLiteral("Dunes & <beaches>"));
        dialog->okButton()->click();
        written = dialog->result();
    });
    page->trigger();
    ASSERT_TRUE(albumDialog.done());
    EXPECT_TRUE(written.written) << written.error;
    EXPECT_EQ(written.pictures, static_cast<int>(names.size()));
    const fs::path first = album / "page.htm";
    ASSERT_TRUE(fs::exists(first));
    const std::string html = textOf(first);
    EXPECT_NE(html.find("Dunes &amp; &lt;beaches&gt;"), std::string::npos);
    const QRegularExpression reference(QStringLiteral("(?:src|href)=\"([^\"]+)\""));
    int thumbnails = 0;
    for (auto match = reference.globalMatch(QString::fromStdString(html)); match.hasNext();) {
        const std::string target = QUrl::fromPercentEncoding(match.next().captured(1).toUtf8()).toStdString();
        if (target.rfind("http", 0) == 0)
            continue;
        EXPECT_TRUE(fs::exists(album / target)) << target;
        thumbnails += target.find(ThumbnailAlbum::kThumbnailPrefix) != std::string::npos;
    }
    EXPECT_EQ(thumbnails, static_cast<int>(names.size()));
}

TEST(ExportJourney, AnAlbumOfAPictureThatCannotBeReadIsWrittenWithoutItAndTheUserIsTold)
{
    StartedProgram program;
    Volume* volume = program.volume();
    const fs::path home = std::getenv("HOME");
    const fs::path pictures = home / "Pictures" / "Mixed";
    fs::create_directories(pictures);
    writeBmp(pictures / "good.bmp", 48, 36, 3);
    {
        // A JPEG that stops after its first marker.
        std::ofstream broken(pictures / "broken.jpg", std::ios::binary);
        broken << "\xFF\xD8\xFF\xE0" << std::string(64, '\0');
    }
    const fs::path album = home / "MixedAlbum";
    fs::create_directories(album);
    std::vector<std::string> told;
    ThumbnailPageDlg dialog(volume, nullptr, [&](const std::string& text) { told.push_back(text); }, 100, 100,
        { FileItem(volume, (pictures / "good.bmp").c_str()),
            FileItem(volume, (pictures / "broken.jpg").c_str()) });
    dialog.directoryEdit()->setText(QString::fromStdString(album.string()));
    dialog.okButton()->click();
    const AlbumResult written = dialog.result();
    EXPECT_TRUE(written.written) << written.error;
    EXPECT_EQ(written.pictures, 1);
    EXPECT_EQ(written.skipped, 1);
    EXPECT_EQ(told, std::vector<std::string> { ThumbnailPageDlg::LeftOutText(1) });
    EXPECT_EQ(told.front(), "1 of the selected pictures could not be read and were left out of the album.");
    EXPECT_TRUE(fs::exists(album / "page.htm"));
}

} // namespace
} // namespace quarn
