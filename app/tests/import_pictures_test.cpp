// Importing folders of pictures as a user does it: the menu's "Import Files", the import dialog
// with its method and the category ticked in its tree; then a click on that category lists
// exactly those pictures with their thumbnail cells drawn, and the files were copied, moved or
// linked as chosen.
#include "app/tests/journey_support.h"

#include "catalogue/file_item_stream.h"

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of a catalogued file as the program reads them (from the volume or the linked file).
std::string bytesInVolume(Volume* volume, const std::string& path)
{
    FileItem item(volume, path.c_str());
    if (item.resolve() != 1)
        return "not catalogued";
    FileItemStream stream(&item);
    if (!stream.open("rb"))
        return "cannot be opened";
    std::string bytes(static_cast<size_t>(stream.size()), '\0');
    bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.read(bytes.data(), stream.size()), 0)));
    return bytes;
}

// One folder of pictures, imported by one method into a category of its own.
struct Folder {
    const char* method; // the import dialog's text
    const char* category;
    int pictures;
    fs::path path {};
    int categoryId = -1;
    std::vector<std::string> files {};
    std::vector<std::string> bytes {};
};

TEST(ImportJourney, AFolderImportedByEachMethodShowsItsThumbnailsUnderTheChosenCategory)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    std::vector<Folder> folders = {
        { "Keep original", "Kept", 3 },
        { "Delete original", "Moved", 4 },
        { "Link to original", "Linked", 5 },
    };
    for (Folder& folder : folders) {
        folder.path = fs::path(std::getenv("HOME")) / "Pictures" / folder.category;
        for (int i = 0; i < folder.pictures; ++i) {
            const fs::path file = folder.path / (std::string(folder.category) + std::to_string(i) + ".bmp");
            writeBmp(file, 40 + 8 * i, 30, static_cast<uint32_t>(folder.files.size() + 10 * folder.pictures));
            folder.files.push_back(file.string());
            folder.bytes.push_back(bytesOf(file));
        }
        folder.categoryId = volume->addCategory(folder.category, program.subject());
    }
    program.page()->RebuildTree(true);

    // Each folder through the menu and the import dialog.
    for (const Folder& folder : folders)
        ASSERT_TRUE(importFolder(program.frame(), folder.path, folder.method, folder.categoryId))
            << folder.method;
    ASSERT_EQ(volume->findFileIndex(), 3 + 4 + 5);
    ASSERT_TRUE(settle(program.app()));

    // Each category, clicked, lists exactly its folder's pictures, every cell drawn.
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.method);
        QTreeWidgetItem* item = program.page()->itemForCategory(folder.categoryId);
        ASSERT_NE(item, nullptr);
        clickCategory(program.frame(), item);
        const ListedPage expected = pageOf(volume, folder.files);
        ASSERT_TRUE(PumpUntil([&] { return listedPage(program.frame()) == expected; }))
            << listedPage(program.frame()).fileIds.size() << " listed, "
            << listedPage(program.frame()).cellsDrawn << " cells drawn";
        item = program.page()->itemForCategory(folder.categoryId);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(CheckTreeWidget::isChecked(item));
        EXPECT_EQ(tickedCategories(program.frame()), 1);

        // The files as the method says: a copy of its own in the volume, moved into it, or a link.
        for (size_t i = 0; i < folder.files.size(); ++i) {
            const std::string& file = folder.files[i];
            FileItem catalogued(volume, file.c_str());
            ASSERT_EQ(catalogued.resolve(), 1) << file;
            const std::string method = folder.method;
            EXPECT_EQ(catalogued.isLinked(), method == "Link to original") << file;
            EXPECT_EQ(fs::exists(file), method != "Delete original") << file;
            if (method == "Keep original")
                std::ofstream(file, std::ios::binary | std::ios::trunc) << "changed on disk";
            EXPECT_EQ(bytesInVolume(volume, file), folder.bytes[i]) << file;
        }
    }
}

} // namespace
} // namespace quarn
