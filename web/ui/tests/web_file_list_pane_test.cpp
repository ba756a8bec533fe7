// Deleting what a reset of the web file list gives up: a downloaded file goes, one already gone
// counts as gone, and a folder or a link in its place is left alone with the reason why.
#include "web/ui/web_file_list_pane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quarn {
namespace {

namespace fs = std::filesystem;

TEST(WebFileListPane, AResetDeletesOnlyARegularFileAndSaysWhyOtherwise)
{
    const fs::path dir = fs::path(std::getenv("HOME")) / "reset";
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.jpg");
    std::ofstream(dir / "photo.jpg") << "bytes";
    std::ofstream(dir / "target.jpg") << "kept";
    fs::create_symlink(dir / "target.jpg", dir / "link.jpg");

    const struct {
        const char* name;
        bool deleted;
        const char* why;
    } cases[] = {
        { "photo.jpg", true, "" },
        { "missing.jpg", true, "" },
        { "folder.jpg", false, "not a file" },
        { "link.jpg", false, "not a file" },
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(WebFileListPane::deleteDownloadedFile((dir / c.name).string(), &why), c.deleted) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "photo.jpg"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.jpg"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
    EXPECT_TRUE(fs::exists(dir / "target.jpg"));
}

} // namespace
} // namespace quarn
