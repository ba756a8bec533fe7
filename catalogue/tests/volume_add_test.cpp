// Adding folder trees of mixed files to a volume by copy, move and link: each file's type from
// its first bytes where its name lies, its size and dates, its categories, its bytes read back
// through a FileItemStream, all again after the volume is reopened; a password-protected
// volume; and files that cannot be read or vanish on the way.
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/media_type.h"
#include "catalogue/path_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/files/file_util.h"
#include "core/store/volume_io_hook.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_sentences.h"
#include "testing/other_user.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

struct Kind {
    const char* extension;
    std::string header; // empty: plain text
    int type; // the type the file must get
};

// What the folder tree holds: pictures, sounds, movies and text under their own names, and
// files whose extension names a type their first bytes contradict.
const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> k = {
        { "png", kPngHeader, MediaType::kPng },
        { "jpg", kJpegHeader, MediaType::kJpeg },
        { "gif", kGifHeader, MediaType::kGif },
        { "bmp", kBmpHeader, MediaType::kDib },
        { "tif", kTiffHeader, MediaType::kTiff },
        { "wav", kWavHeader, MediaType::kWav },
        { "avi", kAviHeader, MediaType::kAvi },
        { "mid", kMidiHeader, MediaType::kMidi },
        { "mpg", kMpegHeader, MediaType::kMpeg },
        { "txt", "", MediaType::kText },
        { "html", "<html><body>", MediaType::kHtml },
        { "qzx", "", MediaType::kDataFile },
        // The name lies:
        { "jpg", kPngHeader, MediaType::kPng },
        { "bmp", kGifHeader, MediaType::kGif },
        { "png", kJpegHeader, MediaType::kJpeg },
        { "gif", kBmpHeader, MediaType::kDib },
        { "avi", kWavHeader, MediaType::kWav },
        { "wav", kAviHeader, MediaType::kAvi },
        { "tif", kPngHeader, MediaType::kPng },
    };
    return k;
}

struct Sample {
    std::string path;
    Bytes bytes;
    int type;
    uint32_t mtime;
};

// A tree of files spread over nested folders; sizes from 0 bytes to several data blocks.
std::vector<Sample> makeTree(const std::string& root, int count)
{
    static const char* const kFolders[] = { "", "a/", "a/b/", "c/d/e/", "c/" };
    std::vector<Sample> samples;
    for (int i = 0; i < count; ++i) {
        const Kind& kind = kinds()[static_cast<size_t>(i) % kinds().size()];
        size_t size = static_cast<size_t>((i * 7919) % 30000 + 20);
        if (i % 37 == 5)
            size = 150000 + static_cast<size_t>(i);
        Sample s;
        s.path = root + "/" + kFolders[i % 5] + "file" + std::to_string(i) + "." + kind.extension;
        if (i == 3)
            size = 0;
        s.bytes = kind.header.empty() ? textBytes(size, static_cast<uint32_t>(i))
                                      : withHeader(kind.header, size, static_cast<uint32_t>(i));
        if (kind.header.empty() && size == 0)
            s.bytes.clear();
        s.type = kind.type;
        s.mtime = 1000000000u + static_cast<uint32_t>(i) * 86400u;
        writeFile(s.path, s.bytes);
        const timespec times[2]
            = { { static_cast<time_t>(s.mtime), 0 }, { static_cast<time_t>(s.mtime), 0 } };
        EXPECT_EQ(utimensat(AT_FDCWD, s.path.c_str(), times, 0), 0);
        samples.push_back(std::move(s));
    }
    return samples;
}

// The record title: the last part of the path, cut at its last '.', at most 20 characters.
std::string titleOf(const std::string& path)
{
    std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name.substr(0, 20);
}

struct Expectations {
    Volume::AddMethod method;
    int first;
    int second;
};

void expectCatalogued(Volume& volume, const Sample& s, const Expectations& e)
{
    SCOPED_TRACE(s.path);
    FileItem item(&volume, s.path.c_str());
    ASSERT_EQ(item.resolve(), 1);
    EXPECT_EQ(item.fileType(), s.type);
    EXPECT_EQ(item.fileSize(), s.bytes.size());
    EXPECT_EQ(item.values().modifiedTime(), s.mtime);
    EXPECT_EQ(item.values().createdTime(), s.mtime);
    EXPECT_EQ(item.name(), titleOf(s.path));
    EXPECT_EQ(item.recordText(), s.path);
    EXPECT_EQ(item.isLinked(), e.method == Volume::kAddLink);
    ShortList categories;
    item.categories(categories);
    EXPECT_GE(categories.find(static_cast<uint16_t>(e.first)), 0);
    EXPECT_GE(categories.find(static_cast<uint16_t>(e.second)), 0);
    EXPECT_EQ(readThroughStream(item), s.bytes);
}

class VolumeAddTest : public ::testing::TestWithParam<Volume::AddMethod> { };

TEST_P(VolumeAddTest, EveryFileOfATreeIsCataloguedWithItsTypeSizeDatesAndCategoriesAndSurvivesAReopen)
{
    const Volume::AddMethod method = GetParam();
    const std::string name = "tree" + std::to_string(static_cast<int>(method));
    const std::string root = freshFolder(name);
    const std::string volumePath = freshVolumePath(name + ".vol");
    const std::vector<Sample> samples = makeTree(root, 304);

    Expectations e { method, -1, -1 };
    std::map<std::string, uint32_t> imported;
    {
        Volume volume(volumePath);
        ASSERT_TRUE(volume.loaded());
        e.first = volume.addCategory("Holiday", -1);
        e.second = volume.addCategory("Beach", e.first);
        ASSERT_GE(e.first, 0);
        ASSERT_GE(e.second, 0);
        volume.selectCategory(e.first);
        volume.selectCategory(e.second);

        const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
        AddReport report;
        EXPECT_EQ(volume.addFolderTree(root.c_str(), method, &report), static_cast<int>(samples.size()));
        const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
        EXPECT_TRUE(report.failures.empty())
            << report.failures.front().path << ": " << report.failures.front().reason;
        EXPECT_TRUE(report.notices.empty());
        EXPECT_EQ(volume.findFileIndex(), static_cast<int>(samples.size()));

        for (const Sample& s : samples) {
            expectCatalogued(volume, s, e);
            EXPECT_EQ(FileUtil::exists(s.path.c_str()), method != Volume::kAddMove) << s.path;
            FileItem item(&volume, s.path.c_str());
            item.resolve();
            EXPECT_GE(item.values().importedTime(), before);
            EXPECT_LE(item.values().importedTime(), after);
            imported[s.path] = item.values().importedTime();
        }
    }

    Volume reopened(volumePath);
    ASSERT_TRUE(reopened.loaded());
    EXPECT_EQ(reopened.findFileIndex(), static_cast<int>(samples.size()));
    for (const Sample& s : samples) {
        expectCatalogued(reopened, s, e);
        FileItem item(&reopened, s.path.c_str());
        item.resolve();
        EXPECT_EQ(item.values().importedTime(), imported[s.path]);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, VolumeAddTest,
    ::testing::Values(Volume::kAddCopy, Volume::kAddMove, Volume::kAddLink),
    [](const ::testing::TestParamInfo<Volume::AddMethod>& info) {
        return info.param == Volume::kAddCopy ? std::string("Copy")
            : info.param == Volume::kAddMove  ? std::string("Move")
                                              : std::string("Link");
    });

TEST(VolumeAdd, StoredFilesOfAPasswordProtectedVolumeReadBackIdenticalAndAreNotKeptInPlain)
{
    const std::string root = freshFolder("protected");
    const std::string volumePath = freshVolumePath("protected.vol");
    const std::string marker = "PLAINTEXT-MARKER-THAT-MUST-NOT-BE-STORED-IN-CLEAR";
    std::vector<Sample> samples = makeTree(root, 40);
    Sample text;
    text.path = root + "/marker.txt";
    for (int i = 0; i < 200; ++i)
        text.bytes.insert(text.bytes.end(), marker.begin(), marker.end());
    text.type = MediaType::kText;
    writeFile(text.path, text.bytes);

    {
        Volume volume(volumePath);
        ASSERT_TRUE(volume.loaded());
        ASSERT_TRUE(volume.password().SetPassword("secret", 0, nullptr));
        AddReport report;
        EXPECT_EQ(volume.addFolderTree(root.c_str(), Volume::kAddCopy, &report), 41);
        EXPECT_TRUE(report.failures.empty());
        for (const Sample& s : samples) {
            FileItem item(&volume, s.path.c_str());
            ASSERT_EQ(item.resolve(), 1);
            EXPECT_EQ(readThroughStream(item), s.bytes) << s.path;
        }
    }
    const Bytes raw = readFile(volumePath);
    EXPECT_EQ(std::search(raw.begin(), raw.end(), marker.begin(), marker.end()), raw.end());

    Volume reopened(volumePath);
    EXPECT_FALSE(reopened.loaded());
    ASSERT_TRUE(reopened.password().CheckPassword("secret"));
    samples.push_back(text);
    for (const Sample& s : samples) {
        FileItem item(&reopened, s.path.c_str());
        ASSERT_EQ(item.resolve(), 1) << s.path;
        EXPECT_EQ(readThroughStream(item), s.bytes) << s.path;
    }
}

TEST(VolumeAdd, FilesThatCannotBeReadOrVanishAreReportedWhileTheRestIsAddedAndNothingCataloguedIsLost)
{
    const std::string root = freshFolder("badinput");
    const std::string volumePath = freshVolumePath("badinput.vol");
    Volume volume(volumePath);
    ASSERT_TRUE(volume.loaded());

    // Already catalogued before the troubled run.
    const std::vector<Sample> earlier = makeTree(root + "/earlier", 10);
    ASSERT_EQ(volume.addFolderTree((root + "/earlier").c_str(), Volume::kAddCopy), 10);

    const std::string tree = root + "/tree";
    const std::vector<Sample> samples = makeTree(tree, 30);
    // A damaged picture: a PNG signature cut short, then nothing a reader could use.
    const std::string damaged = tree + "/damaged.png";
    writeFile(damaged, Bytes { 0x89, 'P', 'N', 'G', 0x00, 0x01 });

    FileItem item;
    // A path that names no file, a folder, a pipe and a dangling link.
    EXPECT_EQ(volume.addFileByPath(item, (tree + "/missing.jpg").c_str()), 0);
    EXPECT_NE(volume.lastAddError().find("missing.jpg"), std::string::npos);
    EXPECT_FALSE(item.record());
    EXPECT_EQ(volume.addFileByPath(item, tree.c_str()), 0);
    EXPECT_NE(volume.lastAddError().find("not a regular file"), std::string::npos);
    const std::string pipe = root + "/pipe.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(volume.addLinkByPath(item, pipe.c_str()), 0);
    const std::string dangling = root + "/dangling.gif";
    fs::create_symlink(root + "/nowhere.gif", dangling);
    EXPECT_EQ(volume.moveFileByPath(item, dangling.c_str()), 0);
    EXPECT_EQ(volume.findFileIndex(), 10);

    // A folder vanishes between the walk and the adds: walk first, remove, then add.
    std::vector<std::string> paths;
    for (const Sample& s : samples)
        paths.push_back(s.path);
    paths.push_back(damaged);
    fs::remove_all(tree + "/c");
    int added = 0, failed = 0;
    for (const std::string& path : paths) {
        if (volume.addFileByPath(item, path.c_str())) {
            ++added;
        } else {
            ++failed;
            EXPECT_NE(volume.lastAddError().find(path), std::string::npos);
        }
    }
    // Files 3, 4, 8, 9, ... lay under c/ (every fifth, from 3 and 4).
    int vanished = 0;
    for (const Sample& s : samples)
        vanished += s.path.find(tree + "/c/") == 0 ? 1 : 0;
    EXPECT_EQ(failed, vanished);
    EXPECT_EQ(added, static_cast<int>(paths.size()) - vanished);

    // The damaged picture is catalogued as the picture its name says, bytes as they are.
    FileItem picture(&volume, damaged.c_str());
    ASSERT_EQ(picture.resolve(), 1);
    EXPECT_EQ(picture.fileType(), MediaType::kPng);
    EXPECT_EQ(readThroughStream(picture), (Bytes { 0x89, 'P', 'N', 'G', 0x00, 0x01 }));

    // A vanished folder given to the tree walk is reported, and nothing is lost.
    AddReport report;
    EXPECT_EQ(volume.addFolderTree((tree + "/c").c_str(), Volume::kAddCopy, &report), 0);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(volume.findFileIndex(), 10 + added);
    for (const Sample& s : earlier) {
        FileItem kept(&volume, s.path.c_str());
        ASSERT_EQ(kept.resolve(), 1);
        EXPECT_EQ(readThroughStream(kept), s.bytes);
    }
}

TEST(VolumeAdd, FilesLeftOutAreToldWhyInWordsAUserReads)
{
    const std::string root = freshFolder("reasons");
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    Volume volume(freshVolumePath("reasons.vol"));
    ASSERT_TRUE(volume.loaded());
    ASSERT_EQ(mkfifo((root + "/pipe.jpg").c_str(), 0644), 0);
    fs::create_symlink("loopB.jpg", root + "/loopA.jpg");
    fs::create_symlink("loopA.jpg", root + "/loopB.jpg");
    // Larger than a volume file may grow; sparse, so it takes no room on disk.
    const std::string huge = root + "/huge.tif";
    writeFile(huge, Bytes { 'I', 'I', '*', 0 });
    fs::resize_file(huge, 2ull * 1024 * 1024 * 1024);
    const std::string secret = root + "/secret.jpg";
    writeFile(secret, withHeader(kJpegHeader, 500, 3));
    fs::permissions(secret, fs::perms::none);

    const struct {
        const char* label;
        std::string path;
        Volume::AddMethod method;
        AddProblem problem;
    } cases[] = {
        { "missing", root + "/missing.jpg", Volume::kAddCopy, AddProblem::kNotFound },
        { "a folder", root, Volume::kAddCopy, AddProblem::kNotRegularFile },
        { "a pipe", root + "/pipe.jpg", Volume::kAddLink, AddProblem::kNotRegularFile },
        { "a link loop", root + "/loopA.jpg", Volume::kAddCopy, AddProblem::kNotRegularFile },
        { "too large to copy", huge, Volume::kAddCopy, AddProblem::kTooLarge },
        { "too large to move", huge, Volume::kAddMove, AddProblem::kTooLarge },
    };
    for (const auto& c : cases) {
        FileItem item;
        EXPECT_EQ(volume.addByMethod(item, c.path.c_str(), c.method), 0) << c.label;
        EXPECT_EQ(volume.lastAddProblem(), c.problem) << c.label << ": " << volume.lastAddError();
        EXPECT_NE(volume.lastAddError().find(c.path), std::string::npos) << c.label;
    }
    EXPECT_TRUE(fs::exists(huge));
    EXPECT_EQ(volume.findFileIndex(), 0);

    // Nobody but its owner may read the file: the program running as someone else is refused.
    if (geteuid() == 0) {
        fs::permissions(secret, fs::perms::owner_read);
        ASSERT_EQ(chown(secret.c_str(), 1, 1), 0);
    }
    FileItem item;
    int added = -1;
    ASSERT_TRUE(test::runAsOtherUser([&] { added = volume.addFileByPath(item, secret.c_str()); }));
    EXPECT_EQ(added, 0);
    EXPECT_EQ(volume.lastAddProblem(), AddProblem::kNoRightToRead) << volume.lastAddError();

    // A link asks no room of the volume; an add that worked has no problem.
    EXPECT_EQ(volume.addLinkByPath(item, huge.c_str()), 1);
    EXPECT_EQ(volume.lastAddProblem(), AddProblem::kNone);

    // A tree walk reports what it passes over with the same words, and adds the rest.
    fs::remove(huge);
    fs::remove(secret);
    writeFile(root + "/good.jpg", withHeader(kJpegHeader, 300, 4));
    AddReport report;
    EXPECT_EQ(volume.addFolderTree(root.c_str(), Volume::kAddCopy, &report), 1);
    std::map<std::string, AddProblem> reasons;
    for (const AddReport::Failure& f : report.failures)
        reasons[fs::path(f.path).filename().string()] = f.problem;
    EXPECT_EQ(reasons,
        (std::map<std::string, AddProblem> { { "loopA.jpg", AddProblem::kNotRegularFile },
            { "loopB.jpg", AddProblem::kNotRegularFile }, { "pipe.jpg", AddProblem::kNotRegularFile } }));
}

TEST(VolumeAdd, MovingAFileThatIsOnlyLinkedKeepsTheFileOnDisk)
{
    const std::string root = freshFolder("movelinked");
    Volume volume(freshVolumePath("movelinked.vol"));
    const std::string path = root + "/only-copy.txt";
    const Bytes bytes = textBytes(5000, 7);
    writeFile(path, bytes);
    FileItem item;
    ASSERT_EQ(volume.addLinkByPath(item, path.c_str()), 1);
    ASSERT_EQ(volume.moveFileByPath(item, path.c_str()), 1);
    EXPECT_TRUE(item.isLinked());
    EXPECT_TRUE(FileUtil::exists(path.c_str()));
    EXPECT_NE(volume.lastAddError().find("kept"), std::string::npos);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(volume.findFileIndex(), 1);
}

// The file to move over the volume's name (and the name) the next time a save has just become
// durable: the moment between a move's save and the deletion of its original.
std::string gReplaceWith;
std::string gReplaceAt;

uint32_t replaceOnceSaved(VolumeIoEvent event, uint32_t bytes)
{
    if (event == VolumeIoEvent::JournalRetire && !gReplaceWith.empty()) {
        fs::rename(gReplaceWith, gReplaceAt);
        gReplaceWith.clear();
    }
    return bytes;
}

// A move deletes an original only while the volume's name leads to the file that holds its saved
// copy: another program that puts its own file at that name after the copy was saved, before the
// original goes, keeps the original where it was; the files moved before are noted as existing
// only in that file, and are kept with it when it is saved to a new volume.
TEST(VolumeAdd, AMoveDeletesAnOriginalOnlyWhileTheVolumesNameLeadsToItsSavedCopy)
{
    const std::string root = freshFolder("movereplaced");
    const std::string path = root + "/trip.vol";
    const std::string other = root + "/other.vol";
    {
        Volume made(other);
        ASSERT_TRUE(made.close());
    }
    std::vector<std::string> originals;
    std::vector<Bytes> bytes;
    for (int i = 0; i < 4; ++i) {
        originals.push_back(root + "/photo " + std::to_string(i) + ".jpg");
        bytes.push_back(
            withHeader(kJpegHeader, 6000 + 100 * static_cast<size_t>(i), static_cast<uint32_t>(i)));
        writeFile(originals.back(), bytes.back());
    }
    setVolumeIoHook(&replaceOnceSaved);
    {
        Volume volume(path);
        FileItem item;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(volume.moveFileByPath(item, originals[i].c_str()), 1) << volume.lastAddError();
            EXPECT_FALSE(fs::exists(originals[i]));
        }
        EXPECT_EQ(volume.movedIn(), (std::vector<std::string> { originals[0], originals[1] }));

        // other.vol is moved to trip.vol once the third file's copy is saved.
        gReplaceWith = other;
        gReplaceAt = path;
        EXPECT_EQ(volume.moveFileByPath(item, originals[2].c_str()), 1);
        EXPECT_EQ(readFile(originals[2]), bytes[2]);
        EXPECT_NE(volume.lastAddError().find("replaced by another file; the file is kept"), std::string::npos)
            << volume.lastAddError();
        EXPECT_TRUE(volume.replaced());
        // The next is not taken at all.
        EXPECT_EQ(volume.moveFileByPath(item, originals[3].c_str()), 0);
        EXPECT_EQ(readFile(originals[3]), bytes[3]);
        EXPECT_EQ(volume.movedIn(), (std::vector<std::string> { originals[0], originals[1] }));
        EXPECT_EQ(volume.findFileIndex(), 3);

        std::string problem;
        ASSERT_TRUE(volume.saveAs(root + "/trip kept.vol", problem)) << problem;
        ASSERT_TRUE(volume.close());
    }
    setVolumeIoHook(nullptr);
    Volume kept(root + "/trip kept.vol");
    ASSERT_TRUE(kept.loaded());
    for (int i = 0; i < 3; ++i) {
        FileItem file(&kept, originals[i].c_str());
        ASSERT_EQ(file.resolve(), 1) << originals[i];
        EXPECT_EQ(readThroughStream(file), bytes[i]) << originals[i];
    }
}

TEST(VolumeAdd, AddingACataloguedPathAgainGivesItsRecordAndAddsTheNewSelection)
{
    const std::string root = freshFolder("again");
    Volume volume(freshVolumePath("again.vol"));
    const std::string path = root + "/pic.gif";
    writeFile(path, withHeader(kGifHeader, 3000, 1));
    const int first = volume.addCategory("First", -1);
    const int second = volume.addCategory("Second", -1);
    volume.selectCategory(first);
    FileItem a, b;
    ASSERT_EQ(volume.addFileByPath(a, path.c_str()), 1);
    volume.clearSelectedCategories();
    volume.selectCategory(second);
    ASSERT_EQ(volume.addFileByPath(b, path.c_str()), 1);
    EXPECT_EQ(a.fileId(), b.fileId());
    EXPECT_EQ(volume.findFileIndex(), 1);
    ShortList list;
    EXPECT_EQ(b.categories(list), 2);
    EXPECT_GE(list.find(static_cast<uint16_t>(first)), 0);
    EXPECT_GE(list.find(static_cast<uint16_t>(second)), 0);

    // Erasing a category takes it off the file and out of the selection.
    EXPECT_TRUE(volume.deleteCategory(second));
    EXPECT_EQ(b.categories(list), 1);
    EXPECT_EQ(volume.selectedCategories().count(), 0);
}

TEST(VolumeAdd, ALinkedFileKeepsTheLabelOfItsDiskAndTheStoreNamesThisComputer)
{
    const std::string root = freshFolder("label");
    Volume volume(freshVolumePath("label.vol"));
    const std::string path = root + "/movie.avi";
    writeFile(path, withHeader(kAviHeader, 4000, 3));
    FileItem item;
    ASSERT_EQ(volume.addLinkByPath(item, path.c_str()), 1);
    // A disk without a label is still named, by its file system and serial.
    const std::string disk = item.diskLabel();
    EXPECT_EQ(disk, formatVolumeLabel(path.c_str()));
    EXPECT_NE(disk.find(" Volume:\""), std::string::npos) << disk;
    EXPECT_NE(disk.find("\", Serialno:"), std::string::npos) << disk;
    // The label is kept with the file: it still shows once the file is gone from its disk.
    std::remove(path.c_str());
    EXPECT_EQ(item.diskLabel(), disk);
    char host[300] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(Volume::computerName(), std::string(host));
}

// A copy that finds no room is told by which room is missing: a volume grown to the largest size
// a volume may have says it is full and how large a volume may be (a link still goes in); a disk
// with no room says the disk is full, as a failed save does (never "unknown error").
TEST(VolumeAdd, AnAddWithoutRoomSaysWhetherTheVolumeOrTheDiskIsFull)
{
    const std::string root = freshFolder("room");
    const std::string picture = root + "/photo.jpg";
    writeFile(picture, withHeader(kJpegHeader, 2 * 1024 * 1024, 7));
    const std::string nearlyFull = freshVolumePath("nearly full.vol");
    {
        Volume volume(nearlyFull);
        ASSERT_TRUE(volume.loaded());
        ASSERT_TRUE(volume.close());
    }
    fs::resize_file(nearlyFull, VolumeFile::kSizeLimit - 1024 * 1024);
    {
        Volume volume(nearlyFull);
        ASSERT_TRUE(volume.loaded()) << volume.sentences().openProblem();
        EXPECT_FALSE(volume.canKeepBytes(fs::file_size(picture)));
        FileItem item;
        EXPECT_EQ(volume.addFileByPath(item, picture.c_str()), 0);
        EXPECT_EQ(volume.lastAddProblem(), AddProblem::kVolumeFull) << volume.lastAddError();
        EXPECT_NE(volume.lastAddError().find("the volume is full"), std::string::npos)
            << volume.lastAddError();
        EXPECT_NE(volume.lastAddError().find(Volume::largestVolumeWords()), std::string::npos);
        EXPECT_EQ(Volume::largestVolumeWords(), "2 GB (2,147,483,620 bytes)");
        EXPECT_EQ(volume.addLinkByPath(item, picture.c_str()), 1) << volume.lastAddError();
        EXPECT_TRUE(volume.close());
    }
    EXPECT_LE(fs::file_size(nearlyFull), VolumeFile::kSizeLimit);

    const std::string flag = root + "/no room";
    test::ScopedEnvironment noRoom("QUARN_TEST_NO_ROOM", flag.c_str());
    Volume volume(freshVolumePath("full disk.vol"));
    ASSERT_TRUE(volume.loaded());
    writeFile(flag, Bytes {});
    FileItem item;
    EXPECT_EQ(volume.addFileByPath(item, picture.c_str()), 0);
    EXPECT_EQ(volume.lastAddProblem(), AddProblem::kDiskFull) << volume.lastAddError();
    EXPECT_NE(volume.lastAddError().find("the disk is full"), std::string::npos) << volume.lastAddError();
    EXPECT_EQ(std::string(addProblemWords(AddProblem::kDiskFull)), "the disk is full");
    fs::remove(flag);
    EXPECT_EQ(volume.addFileByPath(item, picture.c_str()), 1) << volume.lastAddError();
    noRoom.restore();
    EXPECT_TRUE(volume.close());
}

} // namespace
} // namespace quarn
