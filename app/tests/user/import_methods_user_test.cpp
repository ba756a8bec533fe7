// Importing folders by each of the import dialog's methods: "Keep original" copies the files into
// the volume and leaves them on disk, "Delete original" moves them in, "Link to original" only
// records where they lie. Proven from outside once the program has ended: the volume read by the
// engine, and the folders on disk.
#include "app/tests/user/import_user_steps.h"

#include <sys/stat.h>

namespace quarn::user {
namespace {

// One import case: the method's label as the dialog shows it, and the folder it is used on. The
// three vectors run in parallel, so index i means the same file in each. The bytes are held in
// memory because "Delete original" leaves nothing on disk to compare with.
struct Folder {
    QString method;
    std::string name;
    int pictures;
    std::vector<fs::path> files {};
    std::vector<std::string> bytes {};
    std::vector<timespec> modified {};
};

// Keeps the nanoseconds, since whole seconds would miss a rewrite within the same second.
timespec modifiedAt(const fs::path& path)
{
    struct stat st { };
    stat(path.c_str(), &st);
    return st.st_mtim;
}

TEST(ImportUser, AFolderImportedByEachMethodIsCopiedMovedOrLinkedAsTheDialogSays)
{
    UserSession user;
    user.markSetUp();
    std::vector<Folder> folders = {
        { QStringLiteral("Keep original"), "Kept", 3 },
        { QStringLiteral("Delete original"), "Moved", 4 },
        { QStringLiteral("Link to original"), "Linked", 5 },
    };
    const char* samples[] = { "jpeg_baseline.jpg", "png_palette8.png", "bmp_24bit.bmp", "gif_colours8.gif",
        "tga_colourmap.tga", "pcx_8bit.pcx" };
    for (Folder& folder : folders) {
        for (int i = 0; i < folder.pictures; ++i) {
            // The offset by the folder's count gives each folder a different run of formats: with
            // 3 pictures the indices are 3, 4, 5 (gif, tga, pcx), with 4 they wrap to 4, 5, 0, 1.
            const std::string sample = samples[(i + folder.pictures) % std::size(samples)];
            // The stem, such as "Kept0", must be unique across all three folders, because the
            // volume is searched by stem alone below.
            const fs::path file = user.home() / "Pictures" / folder.name
                / (folder.name + std::to_string(i) + fs::path(sample).extension().string());
            copySample(sample.c_str(), file);
            folder.files.push_back(file);
            folder.bytes.push_back(bytesOf(file));
        }
    }
    user.handOver();
    // Read only after handOver, so that the times are those the program finds when it starts.
    for (Folder& folder : folders)
        for (const fs::path& file : folder.files)
            folder.modified.push_back(modifiedAt(file));

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    // importFolder returns once the adding has ended, so the imports never overlap.
    for (const Folder& folder : folders)
        ASSERT_TRUE(importFolder(user, user.home() / "Pictures" / folder.name, folder.method))
            << folder.method.toStdString();
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    // The total also catches a file catalogued twice, which the lookups by name would not show.
    EXPECT_EQ(volume.files.size(), 3u + 4u + 5u);
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.method.toStdString());
        for (size_t i = 0; i < folder.files.size(); ++i) {
            const fs::path& file = folder.files[i];
            const VolumeContents::File* catalogued = volume.file(file.stem().string());
            ASSERT_NE(catalogued, nullptr) << file;
            EXPECT_EQ(catalogued->size, folder.bytes[i].size()) << file;
            if (folder.method == QLatin1String("Keep original")) {
                // An empty path marks a file stored in the volume; a linked one carries its place
                // on disk.
                EXPECT_EQ(catalogued->path, "") << file;
                EXPECT_EQ(bytesOf(file), folder.bytes[i]) << file;
            } else if (folder.method == QLatin1String("Delete original")) {
                EXPECT_EQ(catalogued->path, "") << file;
                EXPECT_FALSE(fs::exists(file)) << file;
            } else {
                EXPECT_EQ(catalogued->path, file.string()) << file;
                EXPECT_EQ(bytesOf(file), folder.bytes[i]) << file;
                // Equal bytes alone would not reveal a file rewritten with the same content.
                const timespec now = modifiedAt(file);
                EXPECT_TRUE(
                    now.tv_sec == folder.modified[i].tv_sec && now.tv_nsec == folder.modified[i].tv_nsec)
                    << file;
            }
        }
    }
}

} // namespace
} // namespace quarn::user
