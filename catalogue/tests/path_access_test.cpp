/*
 * Checks how a path is judged reachable, which disk it lies on and how that disk is labelled,
 * using real files in a temporary folder. The fixture builds the folder and each test adds files
 * with chosen permissions. Access is tested as another user, since the owner's rights would hide
 * the refusals. The disk tests compare serials from the real system first, then from a mount table
 * and link folders written by the test.
 */
#include "catalogue/path_access.h"
#include "testing/other_user.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;

class PathAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.valid());
        root_ = folder_.path();
    }
    std::string at(const std::string& relative) const { return (root_ / relative).string(); }
    // Permissions are set last because the default mode gives the owner no write right, which
    // could block the writing of the byte. The temporary stream closes at the end of its
    // statement.
    void file(const std::string& relative, fs::perms perms = fs::perms::owner_read | fs::perms::others_read)
    {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(at(relative)) << "x";
        fs::permissions(at(relative), perms);
    }

    // The execute bits let the other user pass through this folder; without them the walk would
    // stop here in every case.
    test::TempFolder folder_ { "quarn-access",
        fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec };
    fs::path root_;
};

TEST_F(PathAccessTest, NamesTheFirstObstacleAlongThePath)
{
    file("open/a.jpg");
    fs::permissions(root_ / "open", fs::perms::owner_all | fs::perms::others_exec);
    file("open/locked.jpg", fs::perms::none);
    file("closed/b.jpg");
    // Closed only after b.jpg is inside, as a folder without rights may refuse new files even to
    // its owner.
    fs::permissions(root_ / "closed", fs::perms::none);

    // A folder obstacle is reported up to its own slash: nofolder/deeper/x.jpg stops at nofolder/,
    // not at deeper/. A plain file used as a folder counts as a missing directory.
    const struct {
        std::string path;
        int status;
        std::string text;
    } cases[] = {
        { "", kNoFilePath, "" },
        { at("open/a.jpg"), kAccessOk, at("open/a.jpg") },
        { at("open/missing.jpg"), kFileMissing, at("open/missing.jpg") },
        { at("nofolder/deeper/x.jpg"), kDirectoryMissing, at("nofolder/") },
        { at("open/a.jpg/x.jpg"), kDirectoryMissing, at("open/a.jpg/") },
        { at("closed/b.jpg"), kDirectoryAccessDenied, at("closed/") },
        { at("open/locked.jpg"), kFileAccessDenied, at("open/locked.jpg") },
    };
    for (const auto& c : cases) {
        // Both start with values no case expects, so a result left unset shows up; the empty path
        // must clear the text.
        std::string text = "stale";
        int status = -1;
        ASSERT_TRUE(test::runAsOtherUser([&] { status = checkPathAccess(text, c.path.c_str(), 0); }));
        EXPECT_EQ(status, c.status) << c.path;
        EXPECT_EQ(text, c.text) << c.path;
    }
    EXPECT_EQ(pathAccessStatus(nullptr, 0), kNoFilePath);
    EXPECT_EQ(existingPathPart(at("nofolder/x.jpg").c_str(), 0), at("nofolder/"));
    // The result runs through the first missing part and ends in a slash, even if that part is the
    // file name.
    EXPECT_EQ(existingPathPart(at("open/missing.jpg").c_str(), 0), at("open/missing.jpg/"));
    EXPECT_EQ(existingPathPart("", 0), "");
}

TEST_F(PathAccessTest, AnExpectedSerialMustMatchThePathsDisk)
{
    file("a.jpg");
    const std::uint32_t serial = volumeSerialOfPath(at("a.jpg").c_str());
    ASSERT_NE(serial, 0u);
    // A path that does not exist yet lies on the disk of the nearest folder above it.
    EXPECT_EQ(volumeSerialOfPath(at("not/yet/there.jpg").c_str()), serial);
    EXPECT_EQ(pathAccessStatus(at("a.jpg").c_str(), serial), kAccessOk);
    EXPECT_EQ(pathAccessStatus(at("a.jpg").c_str(), serial + 1), kWrongDiskInDrive);
    EXPECT_EQ(pathAccessStatus(at("gone.jpg").c_str(), serial), kFileMissing);
    EXPECT_EQ(volumeSerialOfPath(""), 0u);
    EXPECT_EQ(formatVolumeLabel(nullptr), "");
}

TEST_F(PathAccessTest, SerialAndLabelComeFromTheFileSystemsUuid)
{
    file("a.jpg");
    struct stat st { };
    ASSERT_EQ(stat(at("a.jpg").c_str(), &st), 0);
    // A mount table and disk links of our own: the test folder's file system is "mounted"
    // from a device file with a label and a UUID.
    fs::create_directories(root_ / "dev");
    std::ofstream(at("dev/sdz1")) << "";
    fs::create_directories(root_ / "disk" / "by-uuid");
    fs::create_directories(root_ / "disk" / "by-label");
    // The link name holds a space escaped as \x20, which the label must show as a plain space.
    fs::create_symlink("../../dev/sdz1", root_ / "disk" / "by-label" / "My\\x20Disk");
    const std::string mountInfo = at("mountinfo");
    auto mountFrom = [&](const std::string& type) {
        // The row for /data carries the device numbers stat gave for a.jpg, which tie it to the
        // test file.
        std::ofstream(mountInfo) << "20 1 0:999 / /other rw - tmpfs tmpfs rw\n"
                                 << "21 1 " << major(st.st_dev) << ":" << minor(st.st_dev) << " / /data rw - "
                                 << type << " " << at("dev/sdz1") << " rw\n";
    };
    // The serial keeps eight hex digits of the UUID: both halves for vfat, the last eight for ntfs
    // (89ABCDEF), the first eight for ext4.
    const struct {
        const char* type;
        const char* uuid;
        std::uint32_t serial;
    } cases[] = {
        { "vfat", "1234-ABCD", 0x1234ABCDu },
        { "ntfs", "0123456789ABCDEF", 0x89ABCDEFu },
        { "ext4", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", 0x0f1e2d3cu },
    };
    for (const auto& c : cases) {
        mountFrom(c.type);
        const fs::path link = root_ / "disk" / "by-uuid" / c.uuid;
        fs::create_symlink("../../dev/sdz1", link);
        EXPECT_EQ(volumeSerialOfPath(at("a.jpg").c_str(), mountInfo.c_str(), at("disk").c_str()), c.serial)
            << c.uuid;
        // The label prints the serial as a signed number, so 0x89ABCDEF appears as -1985229329.
        const std::string expected = std::string(c.type)
            + " Volume:\"My Disk\", Serialno:" + std::to_string(static_cast<int>(c.serial));
        EXPECT_EQ(formatVolumeLabel(at("a.jpg").c_str(), mountInfo.c_str(), at("disk").c_str()), expected);
        // Removed so that the next case finds one UUID for the device, and the check after the
        // loop finds none.
        fs::remove(link);
    }
    // Without a UUID the device number stands in, still not 0.
    EXPECT_NE(volumeSerialOfPath(at("a.jpg").c_str(), mountInfo.c_str(), at("disk").c_str()), 0u);
}

TEST(PathAccessTexts, EveryStatusHasItsText)
{
    EXPECT_STREQ(accessStatusText(0), "No File Path");
    EXPECT_STREQ(accessStatusText(3), "Wrong disk in Drive");
    EXPECT_STREQ(accessStatusText(8), "File contails no data");
    EXPECT_STREQ(accessStatusText(9), "Access OK");
    // One step past either end of the range 0 to 9 gives the fallback text.
    EXPECT_STREQ(accessStatusText(10), "Unknown");
    EXPECT_STREQ(accessStatusText(-1), "Unknown");
}

} // namespace
} // namespace quarn
