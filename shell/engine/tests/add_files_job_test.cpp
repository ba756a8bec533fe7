// Adding files to a real volume by copy, move and link: what is catalogued, what happens to the
// sources (a move deletes only what it stored as a new copy), the counts and status lines the
// dialog shows, cancelling half-way, the question about an unreadable path, 64-bit totals
// against the free space, and the name filters of folder walks.
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_sentences.h"
#include "shell/engine/add_files_job.h"
#include "shell/engine/tests/engine_test_support.h"

#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/store/volume_file.h"
#include "media/file_pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

using namespace engine_testing;

// Answers each question with the same preset value and keeps the wording, so a test can check both
// how often the job asked and what it said. True stands for Yes; unless a test sets it, the answer
// is No.
class ScriptedPrompts : public AddFilesPrompts {
public:
    bool AskYesNo(const std::string& question) override
    {
        questions.push_back(question);
        return answer;
    }
    std::vector<std::string> questions;
    bool answer = false;
};

// The dialog's side, on the job's thread: every change notice runs the watcher. It binds itself
// to the state, and unbinds when it ends (IDCANCEL) or goes, as a real window does.
class WatchingWindow : public MessageTarget {
public:
    // Binding comes last, when both members are set, because a notice may arrive as soon as the
    // state knows the window. The state must outlive the window, so tests declare the progress
    // first and the window after it.
    WatchingWindow(AddFilesProgress& progress, std::function<void(const Message&)> watch)
        : progress_(progress)
        , watch_(std::move(watch))
    {
        progress_.BindWindow(this);
    }
    // Unbinding here keeps the state from posting to a destroyed window. After an earlier
    // kIdCancel it runs a second time, which just sets the same fields again.
    ~WatchingWindow() override { progress_.WindowClosed(); }
    // Handles the message inside the call instead of queueing it. ProgressState::NotifyLocked
    // posts with the state's lock held, so the watcher runs under that lock and can read the
    // progress only because the lock is re-entrant.
    bool post(uint32_t id, WParam wParam, LParam lParam) override
    {
        // Unbinding is what a waiting Stop looks for; without it Stop would wait out its ten
        // seconds.
        if (id == kWmCommand && wParam == kIdCancel)
            progress_.WindowClosed();
        else
            watch_({ id, wParam, lParam });
        return true;
    }
    // A question sent here would get 0, which is not the 1 that means Yes.
    LParam send(uint32_t, WParam, LParam) override { return 0; }

private:
    AddFilesProgress& progress_;
    std::function<void(const Message&)> watch_;
};

// Gives each test a folder and a loaded volume whose names come from the test's own name, so tests
// do not share files. The assertion in SetUp is fatal: when the volume does not load, the test
// body is not run.
class AddFilesJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterized test's name holds a slash, as in "SomeTest/Copy", which would otherwise
        // be taken for a folder in the paths built from it; it becomes "SomeTest_Copy".
        for (char& c : name)
            if (c == '/')
                c = '_';
        folder = freshFolder(name);
        volumePath = freshVolumePath(name + ".vol");
        volume = std::make_unique<Volume>(volumePath);
        ASSERT_TRUE(volume->loaded());
    }

    std::string name;
    std::string folder;
    std::string volumePath;
    // Held by pointer so that a test can reset it, closing the volume, before it opens the same
    // file a second time to see what was really written.
    std::unique_ptr<Volume> volume;
};

// Adds the method as a parameter to the fixture; each TEST_P of this suite runs once for each
// method listed in the instantiation below.
class AddFilesByMethod : public AddFilesJobTest, public ::testing::WithParamInterface<Volume::AddMethod> { };

// Runs one folder through the whole job by each method: 17 pictures at the top and 3 two folders
// down make 20, and a text file checks that the name filter holds. The notices are checked first,
// then the volume as it reads after being opened again.
TEST_P(AddFilesByMethod, AFolderOfPicturesIsCataloguedWithItsCountsStatusAndThumbnails)
{
    const Volume::AddMethod method = GetParam();
    std::vector<std::string> pictures = writePictures(folder, 17);
    for (const std::string& p : writePictures(folder + "/deeper/still", 3))
        pictures.push_back(p);
    writeBytes(folder + "/notes.txt", { 'h', 'i' });
    // Summed from the disk before the job runs, since a move deletes the sources, and so that the
    // expected total does not come from the job itself.
    int64_t bytes = 0;
    for (const std::string& p : pictures)
        bytes += static_cast<int64_t>(fs::file_size(p));

    AddFilesProgress progress;
    std::vector<std::string> statuses;
    std::vector<AddFilesProgress::Counts> seen;
    int finishes = 0;
    // The watcher holds references to the locals above, so the window is declared after them and
    // goes first. It runs during Run, on the job's thread, so these need no lock of their own.
    WatchingWindow window(progress, [&](const Message& m) {
        if (m.wParam == kIdOk)
            ++finishes;
        // Several notices may carry the same line; a repeat of the last one is dropped so that the
        // list shows the changes of the status. The counts below are kept for each notice.
        const std::string s = progress.status();
        if (statuses.empty() || statuses.back() != s)
            statuses.push_back(s);
        seen.push_back(progress.counts());
    });

    AddFilesJob job(volume.get(), progress);
    job.SetMethod(method);
    // Leaves notes.txt out of the walk; the totals of 20 files and of the pictures' bytes depend
    // on it.
    job.SetNameFilter(AddFilesJob::ExtensionList(AddFilesJob::kPictures));
    job.SetThumbnailSide(40);
    job.Request(folder);
    EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::Done);
    EXPECT_EQ(progress.outcome(), AddFilesProgress::Outcome::Done);
    EXPECT_EQ(finishes, 1);

    EXPECT_EQ(job.added(), 20);
    EXPECT_TRUE(job.report().failures.empty());
    EXPECT_EQ(job.totalFiles(), 20);
    EXPECT_EQ(job.totalBytes(), bytes);
    const AddFilesProgress::Counts end = progress.counts();
    EXPECT_EQ(end.filesDone, 20);
    EXPECT_EQ(end.filesStepped, 20);
    EXPECT_EQ(end.bytesDone, bytes);
    EXPECT_FALSE(end.gathering);

    // The status line: the start with its empty zeros, then one "fils" line per file with the
    // counts before it.
    ASSERT_GE(statuses.size(), 3u);
    // With nothing done yet both counts print as nothing, which leaves a leading space and two
    // spaces after the comma. The next check looks for the first file's line, which has the same
    // gaps but ends in "fils".
    EXPECT_NE(
        std::find(statuses.begin(), statuses.end(), " of " + std::to_string(bytes) + " bytes,  of 20 files"),
        statuses.end());
    EXPECT_NE(
        std::find(statuses.begin(), statuses.end(), " of " + std::to_string(bytes) + " bytes,  of 20 fils"),
        statuses.end());
    // "19 of 20 fils" is 13 characters long. The last line says 19, not 20, because it is written
    // before the twentieth file is counted.
    EXPECT_EQ(statuses.back().substr(statuses.back().size() - 13), "19 of 20 fils");
    // The files bar only moves forward.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].filesStepped, seen[i - 1].filesStepped);

    // The thumbnail of the last file: within the side, 16 bits, rows padded to 4 bytes.
    const AddedThumbnail thumb = progress.thumbnail();
    EXPECT_EQ(thumb.serial, 20u);
    EXPECT_EQ(thumb.width, 40);
    EXPECT_LE(thumb.height, 40);
    // 16 bits take 2 bytes a pixel: 40 pixels give 80 bytes, and (80 + 3) / 4 * 4 is 80 again. A
    // width of 39 would give 78 bytes, padded to 80.
    EXPECT_EQ(thumb.rowBytes, (thumb.width * 2 + 3) / 4 * 4);
    EXPECT_EQ(thumb.bits.size(), static_cast<size_t>(thumb.rowBytes * thumb.height));

    // The store is no longer busy, and everything is in the volume file.
    EXPECT_EQ(volume->flags().exchangeFlag(0), 0);
    // Closes the volume, so that the checks below read the file and not what the first object
    // still holds in memory.
    volume.reset();
    Volume reopened(volumePath);
    ASSERT_TRUE(reopened.loaded());
    EXPECT_EQ(reopened.findFileIndex(), 20);
    for (const std::string& p : pictures) {
        FileItem item(&reopened, p.c_str());
        EXPECT_EQ(item.resolve(), 1) << p;
        // The method shows in two ways: only a link is marked as linked, and only a move removes
        // the source.
        EXPECT_EQ(item.isLinked(), method == Volume::kAddLink) << p;
        EXPECT_EQ(fs::exists(p), method != Volume::kAddMove) << p;
    }
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
}

// The function at the end names the runs, so a failure reads ".../Move" and not ".../1". The
// fixture builds its folder and volume names from the same text, so the names must differ.
INSTANTIATE_TEST_SUITE_P(Methods, AddFilesByMethod,
    ::testing::Values(Volume::kAddCopy, Volume::kAddMove, Volume::kAddLink),
    [](const ::testing::TestParamInfo<Volume::AddMethod>& info) {
        // Whatever is neither copy nor move is named Link; a fourth method would need a case of
        // its own, or two runs would share one name.
        return info.param == Volume::kAddCopy ? std::string("Copy")
            : info.param == Volume::kAddMove  ? std::string("Move")
                                              : std::string("Link");
    });

// Cancels from inside a notice, when 5 of the 20 files are done. The job must see the flag before
// it takes the sixth, end as Cancelled, and leave a volume that opens again with exactly those 5.
TEST_F(AddFilesJobTest, CancellingStopsBeforeTheNextFileAndKeepsWhatWasAdded)
{
    writePictures(folder, 20);
    AddFilesProgress progress;
    WatchingWindow window(progress, [&](const Message&) {
        // May hold for more than one notice; cancelling again changes nothing, as the flag is
        // one-way.
        if (progress.counts().filesDone == 5)
            progress.Cancel(); // the close box, pressed once the fifth file is in
    });
    AddFilesJob job(volume.get(), progress);
    job.SetThumbnailSide(16);
    job.Request(folder);
    EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::Cancelled);
    EXPECT_EQ(job.added(), 5);
    EXPECT_EQ(volume->flags().exchangeFlag(0), 0);
    volume.reset();
    Volume reopened(volumePath);
    EXPECT_EQ(reopened.findFileIndex(), 5);
}

// The stored thumbnail of a file, its two info words then its bytes; empty when none.
std::vector<uint8_t> storedThumbnailOf(FileItem& item)
{
    // Starts as zeros, so a read that fills in nothing is taken as no thumbnail by the test below.
    uint32_t info[2] = { 0, 0 };
    (void)item.values().readStoredThumbnail(nullptr, 0, info); // the words only
    // The byte count sits above the low 8 bits of the second word: 0x00012C07 >> 8 is 0x12C, 300
    // bytes.
    const uint32_t bytes = info[1] >> 8;
    if (info[0] == 0 || bytes == 0)
        return {};
    // The two 4-byte words go in front of the data, so comparing two results compares the words as
    // well as the pixels.
    std::vector<uint8_t> out(8 + bytes);
    std::memcpy(out.data(), info, 8);
    if (!item.values().readStoredThumbnail(out.data() + 8, bytes, nullptr))
        return {};
    return out;
}

// Adds the same 25 files with 1, 3 and 8 workers, then has getImage make each readable picture's
// thumbnail again. Both must agree byte for byte, so neither the number of workers nor the order
// they finish in may show in the volume.
TEST_F(AddFilesJobTest, EachPictureAddedKeepsTheThumbnailItsCellWouldHaveMadeWhateverTheWorkers)
{
    // Pictures of different shapes; a damaged one among them.
    std::vector<std::string> pictures;
    for (int i = 0; i < 24; ++i) {
        const std::string path = folder + "/shape" + std::to_string(i) + ".bmp";
        // The shapes run from 20 by 90 for the first to 181 by 21 for the last, so the scaling is
        // tried with either side as the longer one. The last argument differs for each picture.
        writeBytes(path, bmpBytes(20 + 7 * i, 90 - 3 * i, static_cast<uint32_t>(i)));
        pictures.push_back(path);
    }
    // Far too short for a bitmap's headers. It is still added, which makes 25 files, but it must
    // be the one entry in the report's list of unread pictures.
    writeBytes(folder + "/broken.bmp", { 'B', 'M', 1, 2, 3 });
    for (int workers : { 1, 3, 8 }) {
        SCOPED_TRACE(workers);
        // A new volume for each round, as files already catalogued would not count as added the
        // second time.
        Volume fresh(freshVolumePath(name + std::to_string(workers) + ".vol"));
        ASSERT_TRUE(fresh.loaded());
        // Must be the size handed to getImage below; with another size the two thumbnails could
        // not be compared.
        fresh.options().setThumbnailSize(48, 40);
        AddFilesProgress progress;
        AddFilesJob job(&fresh, progress);
        job.SetMethod(Volume::kAddLink);
        job.SetThumbnailWorkers(workers);
        job.SetThumbnailSide(40);
        job.Request(folder);
        ASSERT_EQ(job.Run(), AddFilesProgress::Outcome::Done);
        EXPECT_EQ(job.added(), 25);
        ASSERT_EQ(job.report().pictures.size(), 1u);
        EXPECT_EQ(job.report().pictures[0].path, folder + "/broken.bmp");
        for (const std::string& p : pictures) {
            FileItem item(&fresh, p.c_str());
            ASSERT_EQ(item.resolve(), 1) << p;
            // Read before getImage runs, so that it is the job's thumbnail and not the one made
            // again.
            const std::vector<uint8_t> stored = storedThumbnailOf(item);
            ASSERT_FALSE(stored.empty()) << p;
            // What the list's cell makes of the file when it has none, made again here.
            ASSERT_EQ(getImage(item, 48, 40), 1) << p;
            EXPECT_EQ(storedThumbnailOf(item), stored) << p;
        }
    }
}

// The counterpart of the link test above for copies, where the bytes to decode lie in the same
// volume that is still being written to.
TEST_F(AddFilesJobTest, KeptCopiesDecodedWhileTheNextFilesAreCopiedKeepTheThumbnailTheirCellWouldHaveMade)
{
    // The workers decode the bytes kept in the volume while the job goes on copying the next
    // files into it; a damaged copy among them is still told.
    std::vector<std::string> pictures;
    for (int i = 0; i < 24; ++i) {
        const std::string path = folder + "/kept" + std::to_string(i) + ".bmp";
        // From 30 by 120 to 283 by 28; with 24 pictures and 8 workers, copying and decoding have
        // room to overlap.
        writeBytes(path, bmpBytes(30 + 11 * i, 120 - 4 * i, static_cast<uint32_t>(100 + i)));
        pictures.push_back(path);
    }
    writeBytes(folder + "/broken.bmp", { 'B', 'M', 1, 2, 3 });
    Volume fresh(freshVolumePath(name + "-kept.vol"));
    ASSERT_TRUE(fresh.loaded());
    fresh.options().setThumbnailSize(48, 40);
    AddFilesProgress progress;
    AddFilesJob job(&fresh, progress);
    job.SetMethod(Volume::kAddCopy);
    job.SetThumbnailWorkers(8);
    job.SetThumbnailSide(40);
    job.Request(folder);
    ASSERT_EQ(job.Run(), AddFilesProgress::Outcome::Done);
    EXPECT_EQ(job.added(), 25);
    ASSERT_EQ(job.report().pictures.size(), 1u);
    EXPECT_EQ(job.report().pictures[0].path, folder + "/broken.bmp");
    EXPECT_EQ(job.report().pictures[0].problem, AddProblem::kDamaged);
    for (const std::string& p : pictures) {
        FileItem item(&fresh, p.c_str());
        ASSERT_EQ(item.resolve(), 1) << p;
        // A linked file would be decoded from its original and would not try what this test is
        // about.
        ASSERT_FALSE(item.isLinked()) << p;
        const std::vector<uint8_t> stored = storedThumbnailOf(item);
        ASSERT_FALSE(stored.empty()) << p;
        ASSERT_EQ(getImage(item, 48, 40), 1) << p;
        EXPECT_EQ(storedThumbnailOf(item), stored) << p;
    }
}

// Asks to move four paths that each end differently: already stored, already linked, new, and not
// addable. Only the new one may lose its source, because only then does the volume hold bytes it
// did not have before.
TEST_F(AddFilesJobTest, AMoveDeletesOnlyASourceItStoredAsANewCopy)
{
    const std::vector<std::string> p = writePictures(folder, 4);
    // A named pipe exists on the disk but is not a regular file, so its add fails without any
    // trick with rights, which would not hold for a user who may read everything.
    const std::string pipe = folder + "/pipe.bmp";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    FileItem item;
    ASSERT_EQ(volume->addFileByPath(item, p[0].c_str()), 1); // catalogued as a copy already
    ASSERT_EQ(volume->addLinkByPath(item, p[1].c_str()), 1); // catalogued as a link to itself
    // Taken after the two files set up above, so the job's own share is the difference: one file,
    // p[2].
    const int before = volume->findFileIndex();

    AddFilesProgress progress;
    AddFilesJob job(volume.get(), progress);
    job.SetMethod(Volume::kAddMove);
    for (const std::string& path : { p[0], p[1], p[2], pipe })
        job.Request(path);
    EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::Done);

    EXPECT_TRUE(fs::exists(p[0])) << "already catalogued";
    EXPECT_TRUE(fs::exists(p[1])) << "catalogued as a link to this very path";
    EXPECT_FALSE(fs::exists(p[2])) << "stored as a new copy";
    EXPECT_TRUE(fs::exists(pipe)) << "its add failed";
    EXPECT_TRUE(fs::exists(p[3])) << "never asked for";
    EXPECT_EQ(volume->findFileIndex(), before + 1);
    // Files that were catalogued before are not failures; the pipe alone is listed.
    ASSERT_EQ(job.report().failures.size(), 1u);
    EXPECT_EQ(job.report().failures.front().path, pipe);
    FileItem moved(volume.get(), p[2].c_str());
    ASSERT_EQ(moved.resolve(), 1);
    EXPECT_FALSE(moved.isLinked());
}

// Puts a missing path between two good ones. Yes must leave the volume empty although p[0] was
// asked for earlier, so the question has to come before anything is stored; No skips the missing
// path and adds the other two.
TEST_F(AddFilesJobTest, AnUnreadablePathAsksWhetherToAbandonTheWholeAdd)
{
    const std::vector<std::string> p = writePictures(folder, 3);
    const std::string missing = folder + "/missing.jpg";
    // Yes has to run first: both rounds use the same volume, and the two files added after No
    // would spoil the expected count of 0.
    for (bool abandon : { true, false }) {
        SCOPED_TRACE(abandon ? "Yes" : "No");
        ScriptedPrompts prompts;
        prompts.answer = abandon;
        AddFilesProgress progress;
        AddFilesJob job(volume.get(), progress);
        job.SetPrompts(&prompts);
        job.Request(p[0]);
        job.Request(missing);
        job.Request(p[1]);
        EXPECT_EQ(
            job.Run(), abandon ? AddFilesProgress::Outcome::Abandoned : AddFilesProgress::Outcome::Done);
        EXPECT_EQ(prompts.questions,
            std::vector<std::string> { "Error getting state of " + missing + ", Abort all ?" });
        EXPECT_EQ(volume->findFileIndex(), abandon ? 0 : 2);
    }
}

// Checks that the sum of the sizes is kept in 64 bits up to the comparison with the free space,
// using a file that claims more than 4 GiB without taking that room on the disk.
TEST_F(AddFilesJobTest, TotalsBeyondFourGigabytesDoNotWrapTheDiskSpaceCheck)
{
    // A sparse file of 4 GiB and 100 bytes: a 32-bit total would wrap to 100.
    const std::string big = folder + "/big.avi";
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // 4,294,967,296 + 100 bytes. ftruncate sets the length without writing data, so the test stays
    // quick and needs little disk space.
    ASSERT_EQ(ftruncate(fd, (int64_t { 1 } << 32) + 100), 0);
    close(fd);
    writePictures(folder, 2);

    AddFilesProgress progress;
    AddFilesJob job(volume.get(), progress);
    // Linked, the big file is counted (a copy of it could not fit into a volume at all).
    job.SetMethod(Volume::kAddLink);
    std::string probed;
    // Claims 1 GiB free, which lies between the wrapped total and the true one: 100 bytes plus two
    // small pictures would pass the check, over 4 GiB must not. The path is kept to show that the
    // volume's disk is the one asked about.
    job.SetFreeSpaceProbe([&](const std::string& path) {
        probed = path;
        return uint64_t { 1 } << 30;
    });
    job.SetNameFilter("*");
    job.Request(folder);
    EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::NoDiskSpace);
    EXPECT_EQ(job.totalFiles(), 3);
    EXPECT_GT(job.totalBytes(), int64_t { 1 } << 32);
    EXPECT_EQ(probed, volumePath);
    EXPECT_EQ(volume->findFileIndex(), 0);
    EXPECT_TRUE(fs::exists(big));
}

// The folder holds five files: two pictures, song.mp3, README and clip.MOV, two of them in a
// subfolder. Each filter is judged by how many files the job counts.
TEST_F(AddFilesJobTest, FolderWalksTakeTheFilesTheirFilterNames)
{
    writePictures(folder, 2);
    writeBytes(folder + "/sub/song.mp3", { 1 });
    writeBytes(folder + "/sub/README", { 2 });
    writeBytes(folder + "/clip.MOV", { 3 });
    struct Case {
        std::string filter;
        int64_t files;
    };
    // An empty filter takes everything, like "*", including README, which has no extension.
    // clip.MOV counts as a movie although the list says "mov", so the letter case does not matter.
    const Case cases[] = {
        { "*", 5 },
        { "", 5 },
        { AddFilesJob::ExtensionList(AddFilesJob::kPictures), 2 },
        { AddFilesJob::ExtensionList(AddFilesJob::kSounds), 1 },
        { AddFilesJob::ExtensionList(AddFilesJob::kMovies), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        AddFilesProgress progress;
        // No volume is needed: the job counts the files before it ends with NoVolume, so the
        // filter can be tested without storing anything.
        AddFilesJob job(nullptr, progress);
        job.SetNameFilter(c.filter);
        job.Request(folder);
        EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::NoVolume);
        EXPECT_EQ(job.totalFiles(), c.files);
    }
    // A file named on its own is taken whatever the filter says.
    AddFilesProgress progress;
    AddFilesJob job(nullptr, progress);
    job.SetNameFilter(AddFilesJob::ExtensionList(AddFilesJob::kPictures));
    job.Request(folder + "/sub/README");
    job.Run();
    EXPECT_EQ(job.totalFiles(), 1);
}

// Fills one folder with files that fail in different ways and checks the two lists of the report.
// Four are left out of the volume; three are added but cannot be read as pictures. With the three
// good pictures that makes 6 added.
TEST_F(AddFilesJobTest, WhatTheAddLeavesOutAndThePicturesItCannotReadAreReportedWithTheirReasons)
{
    const std::vector<std::string> pictures = writePictures(folder, 3);
    const std::vector<uint8_t> jpeg
        = readBytes(std::string(QUARN_SOURCE_DIR) + "/media/tests/data/jpeg_baseline.jpg");
    writeBytes(folder + "/empty.jpg", {});
    writeBytes(folder + "/notes.jpg", { 'b', 'r', 'e', 'a', 'd', '\n' });
    // The start of a real JPEG, cut at half its length: it is recognised as a picture but its data
    // ends early, so it counts as damaged and not as another kind.
    writeBytes(folder + "/half.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    ASSERT_EQ(mkfifo((folder + "/pipe.jpg").c_str(), 0644), 0);
    // Two links that point at each other lead to no file, and following them must end with a
    // reason instead of going round.
    fs::create_symlink("loopB.jpg", folder + "/loopA.jpg");
    fs::create_symlink("loopA.jpg", folder + "/loopB.jpg");
    const std::string huge = folder + "/huge.tif";
    writeBytes(huge, { 'I', 'I', '*', 0 });
    // 2 x 1024 x 1024 x 1024 = 2,147,483,648 bytes, 28 more than the 2,147,483,620 a volume may
    // have. The file is grown without writing data.
    fs::resize_file(huge, 2ull * 1024 * 1024 * 1024);

    AddFilesProgress progress;
    AddFilesJob job(volume.get(), progress);
    job.SetMethod(Volume::kAddCopy);
    job.SetNameFilter(AddFilesJob::ExtensionList(AddFilesJob::kPictures));
    job.SetThumbnailSide(40);
    job.Request(folder);
    EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::Done);

    // Left out before its bytes counted: the copy too large for the volume.
    EXPECT_EQ(job.totalFiles(), 6);
    // Under 1 MiB in total, which could not hold if the 2 GiB file had been counted.
    EXPECT_LT(job.totalBytes(), int64_t { 1 } << 20);
    EXPECT_EQ(job.added(), 6);
    using Reasons = std::map<std::string, AddProblem>;
    // Keyed by file name, so the comparison does not depend on the order in which the walk met the
    // files.
    auto reasons = [](const std::vector<AddReport::Failure>& list) {
        Reasons out;
        for (const AddReport::Failure& f : list)
            out[fs::path(f.path).filename().string()] = f.problem;
        return out;
    };
    EXPECT_EQ(reasons(job.report().failures),
        (Reasons { { "huge.tif", AddProblem::kTooLarge }, { "loopA.jpg", AddProblem::kNotRegularFile },
            { "loopB.jpg", AddProblem::kNotRegularFile }, { "pipe.jpg", AddProblem::kNotRegularFile } }));
    const Reasons unread = { { "empty.jpg", AddProblem::kEmpty }, { "half.jpg", AddProblem::kDamaged },
        { "notes.jpg", AddProblem::kNotAPicture } };
    EXPECT_EQ(reasons(job.report().pictures), unread);
    // Each picture that could not be read carries its mark in the volume; the others none.
    for (const auto& [name, problem] : unread) {
        FileItem item(volume.get(), (folder + "/" + name).c_str());
        ASSERT_EQ(item.resolve(), 1) << name;
        EXPECT_EQ(item.values().pictureState(), problem) << name;
    }
    FileItem good(volume.get(), pictures.front().c_str());
    ASSERT_EQ(good.resolve(), 1);
    EXPECT_EQ(good.values().pictureState(), AddProblem::kNone);

    const std::string summary = AddFilesJob::SummaryText(job.report());
    const std::vector<std::string> lines = { huge + ": too large", folder + "/pipe.jpg: not a regular file",
        folder + "/half.jpg: damaged", folder + "/notes.jpg: not a picture", folder + "/empty.jpg: empty" };
    for (const std::string& line : lines)
        EXPECT_NE(summary.find(line + "\n"), std::string::npos) << line << " in\n" << summary;
}

// A volume close to the largest size a volume may have: before anything is copied the user is
// asked whether the files that do not fit are linked instead; Yes links them (each with its
// remark), No leaves them out with "the volume is full" and out of the totals. Nothing passes the
// limit either way.
TEST_F(AddFilesJobTest, CopiesThatWouldPassTheLargestVolumeAreAskedAboutBeforeCopyingAndLinkedOrLeftOut)
{
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(folder + "/part " + std::to_string(i) + ".bin");
        // Each file is filled with a different byte, so no two have the same content.
        writeBytes(files.back(), std::vector<uint8_t>(1024 * 1024, static_cast<uint8_t>(i + 1)));
    }
    struct Case {
        const char* name;
        bool linkTheRest;
    };
    for (const Case& c : { Case { "Yes: linked", true }, Case { "No: left out", false } }) {
        SCOPED_TRACE(c.name);
        const std::string path = freshVolumePath(name + (c.linkTheRest ? "-yes.vol" : "-no.vol"));
        // Creates an empty volume file and closes it, so that it can be grown from outside before
        // it is opened again.
        ASSERT_TRUE(Volume(path).close());
        // Sparse: the volume has grown to 3 MB short of the largest a volume may be.
        fs::resize_file(path, VolumeFile::kSizeLimit - 3u * 1024 * 1024);
        auto full = std::make_unique<Volume>(path);
        ASSERT_TRUE(full->loaded()) << full->sentences().openProblem();
        ASSERT_FALSE(full->damaged()) << full->damage();
        ScriptedPrompts prompts;
        prompts.answer = c.linkTheRest;
        AddFilesProgress progress;
        AddFilesJob job(full.get(), progress);
        job.SetPrompts(&prompts);
        job.SetMethod(Volume::kAddCopy);
        job.SetNameFilter("*");
        job.Request(folder);
        EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::Done);
        // One question for the whole add, not one for each file that does not fit.
        ASSERT_EQ(prompts.questions.size(), 1u);
        EXPECT_NE(prompts.questions[0].find("a volume may be at most 2 GB (2,147,483,620 bytes)"),
            std::string::npos)
            << prompts.questions[0];
        EXPECT_NE(prompts.questions[0].find("2 of them fit. Link the other 3"), std::string::npos)
            << prompts.questions[0];
        EXPECT_EQ(job.added(), c.linkTheRest ? 5 : 2);
        EXPECT_EQ(job.totalFiles(), c.linkTheRest ? 5 : 2);
        // 5 x 1,048,576 = 5,242,880 bytes with the links, or 2,097,152 for the two copies alone:
        // what is left out leaves the totals too.
        EXPECT_EQ(job.totalBytes(), (c.linkTheRest ? 5 : 2) * 1024 * 1024);
        const std::string summary = AddFilesJob::SummaryText(job.report());
        int stored = 0, linked = 0, leftOut = 0;
        for (const std::string& file : files) {
            FileItem item(full.get(), file.c_str());
            // A file that cannot be found in the volume was left out and must be named in the
            // summary with the reason. The loop counts the three fates without assuming which of
            // the five files were the two that fitted.
            if (item.resolve() != 1) {
                ++leftOut;
                EXPECT_NE(summary.find(file + ": the volume is full (a volume may be at most 2 GB)"),
                    std::string::npos)
                    << summary;
                continue;
            }
            (item.isLinked() ? linked : stored) += 1;
            if (item.isLinked()) {
                EXPECT_NE(
                    summary.find(file + ": linked to the original: the volume is full"), std::string::npos)
                    << summary;
            }
        }
        EXPECT_EQ(stored, 2);
        EXPECT_EQ(linked, c.linkTheRest ? 3 : 0);
        EXPECT_EQ(leftOut, c.linkTheRest ? 0 : 3);
        // Closes the volume first, so that the size measured is the final one.
        full.reset();
        EXPECT_LE(fs::file_size(path), VolumeFile::kSizeLimit);
    }
}

TEST_F(AddFilesJobTest, PicturesOfKindsNotReadAreReportedWithTheirKindWhateverTheirNames)
{
    writePictures(folder, 2);
    const std::vector<uint8_t> webp
        = { 'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 0x34, 0, 0, 0 };
    const std::vector<uint8_t> avif = { 0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0,
        'm', 'i', 'f', '1', 'm', 'i', 'a', 'f', 'M', 'A', '1', 'B', 0, 0, 0, 8 };
    writeBytes(folder + "/harbour.webp", webp);
    writeBytes(folder + "/tram.avif", avif);
    writeBytes(folder + "/disguised.jpg", webp); // a WebP named as a JPEG
    writeBytes(folder + "/notes.txt", { 'h', 'i' });

    AddFilesProgress progress;
    AddFilesJob job(volume.get(), progress);
    job.SetThumbnailSide(40);
    job.Request(folder);
    EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::Done);
    EXPECT_EQ(job.added(), 6);
    // Holds the wording and the problem code together, as the summary and the mark in the volume
    // rest on different ones of them.
    std::map<std::string, std::pair<std::string, AddProblem>> unread;
    for (const AddReport::Failure& f : job.report().pictures)
        unread[fs::path(f.path).filename().string()] = { f.reason, f.problem };
    using Unread = std::map<std::string, std::pair<std::string, AddProblem>>;
    EXPECT_EQ(unread,
        (Unread { { "disguised.jpg", { "a WebP picture, a kind Quarn does not read", AddProblem::kWebP } },
            { "harbour.webp", { "a WebP picture, a kind Quarn does not read", AddProblem::kWebP } },
            { "tram.avif", { "an AVIF picture, a kind Quarn does not read", AddProblem::kAvif } } }));
    // The types stay those of their names; a picture type is marked with the kind its bytes show.
    FileItem disguised(volume.get(), (folder + "/disguised.jpg").c_str());
    ASSERT_EQ(disguised.resolve(), 1);
    EXPECT_EQ(disguised.values().pictureState(), AddProblem::kWebP);
    FileItem harbour(volume.get(), (folder + "/harbour.webp").c_str());
    ASSERT_EQ(harbour.resolve(), 1);
    // The extension decides the type, so the .webp is catalogued as a data file even though its
    // bytes were recognised and reported.
    EXPECT_EQ(harbour.fileType(), MediaType::kDataFile);
    const std::string summary = AddFilesJob::SummaryText(job.report());
    EXPECT_NE(
        summary.find(folder + "/tram.avif: an AVIF picture, a kind Quarn does not read\n"), std::string::npos)
        << summary;
}

// Adds a folder, puts two more files into it and adds it again by each method, to see that files
// already in the volume are counted apart from new ones.
TEST_F(AddFilesJobTest, AFolderAddedAgainCountsOnlyTheNewFilesAsAdded)
{
    writePictures(folder, 4);
    {
        AddFilesProgress progress;
        AddFilesJob job(volume.get(), progress);
        job.Request(folder);
        EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::Done);
        EXPECT_EQ(job.added(), 4);
        EXPECT_EQ(job.report().already, 0);
    }
    // Makes 6 files in all. The new subfolder is an entry of its own in the last check, hence 7
    // there.
    writePictures(folder + "/more", 2);
    for (const Volume::AddMethod method : { Volume::kAddCopy, Volume::kAddLink, Volume::kAddMove }) {
        AddFilesProgress progress;
        AddFilesJob job(volume.get(), progress);
        job.SetMethod(method);
        job.Request(folder);
        EXPECT_EQ(job.Run(), AddFilesProgress::Outcome::Done);
        // Copy runs first and takes the two new files: 2 added, 4 already there. Link and move
        // then find all 6 in the volume and add none, so the order of the methods matters.
        const int added = method == Volume::kAddCopy ? 2 : 0;
        EXPECT_EQ(job.added(), added) << static_cast<int>(method);
        EXPECT_EQ(job.report().already, 6 - added) << static_cast<int>(method);
    }
    EXPECT_EQ(volume->findFileIndex(), 6);
    // A move keeps the sources of files the volume held already.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(folder), fs::recursive_directory_iterator()), 7);
}

// Builds one report step by step and compares the whole text, so headings, blank lines, order and
// singular or plural forms are all fixed here.
TEST(AddFilesSummary, NamesEachFileLeftOutOrUnreadUnderItsHeadingWithItsReason)
{
    AddReport report;
    EXPECT_EQ(AddFilesJob::SummaryText(report), "") << "nothing to tell";
    // Files that were simply added give no summary; the count appears once there is something else
    // to tell.
    report.added = 1;
    EXPECT_EQ(AddFilesJob::SummaryText(report), "") << "nothing to tell";
    report.already = 1;
    EXPECT_EQ(AddFilesJob::SummaryText(report),
        "1 file was added.\n1 file was in the volume already (left as it was).\n");
    report.already = 3;
    report.added = 12;
    // The first entry is worded from its problem code, so its own reason text does not appear.
    // kOther has no wording of its own, so the reason is shown as it stands, path included.
    report.failures = {
        { "/p/secret.jpg", "/p/secret.jpg: cannot be read: Permission denied", AddProblem::kNoRightToRead },
        { "/p/odd.jpg", "/p/odd.jpg: the volume has no room for another file", AddProblem::kOther },
    };
    report.pictures = { { "/p/half.jpg", "damaged", AddProblem::kDamaged } };
    report.notices = { { "/p/kept.jpg",
        "/p/kept.jpg: stored, but could not be deleted: Read-only file system", AddProblem::kNone } };
    // Here the reason is shown after the path, and the count in the heading rises to 2.
    report.pictures.push_back(
        { "/p/tram.avif", "an AVIF picture, a kind Quarn does not read", AddProblem::kKindNotRead });
    EXPECT_EQ(AddFilesJob::SummaryText(report),
        "12 files were added.\n"
        "3 files were in the volume already (left as they were).\n"
        "\n2 files were not added:\n"
        "/p/secret.jpg: no right to read it\n"
        "/p/odd.jpg: the volume has no room for another file\n"
        "\n2 files could not be read as pictures (they were added):\n"
        "/p/half.jpg: damaged\n"
        "/p/tram.avif: an AVIF picture, a kind Quarn does not read\n"
        "\n1 file was added with a remark:\n"
        "/p/kept.jpg: stored, but could not be deleted: Read-only file system\n");
}

// Compares the complete lists in their order, so an extension added to the catalogue's table must
// be added here as well. A file type of 0 gives "*", the same as all files.
TEST(AddFilesFileTypes, EachFileTypeNamesEveryKindOfTheCataloguesTypeTable)
{
    EXPECT_EQ(
        AddFilesJob::ExtensionList(AddFilesJob::kPictures), "jpg;jpeg;jpe;bmp;dib;gif;tiff;tif;png;pcx;tga");
    EXPECT_EQ(AddFilesJob::ExtensionList(AddFilesJob::kSounds),
        "wav;wave;ra;au;snd;voc;aif;aiff;aifc;iff;midi;mid;mod;mp1;mpeg1;mp2;mpeg2;mp3;mpeg3");
    EXPECT_EQ(AddFilesJob::ExtensionList(AddFilesJob::kMovies), "mpeg;mpg;mpv;mpe;mpa;mov;qt;avi;rv;rm");
    EXPECT_EQ(AddFilesJob::ExtensionList(AddFilesJob::kAllFiles), "*");
    EXPECT_EQ(AddFilesJob::ExtensionList(0), "*");
}

// The arguments are bytes done, total bytes, files done and total files. A zero leaves its place
// empty but keeps the spaces around it. The last case uses 5,000,000,000, more than 32 bits can
// hold, to show that the counts are printed unshortened.
TEST(AddFilesStatus, ZeroCountsPrintAsNothing)
{
    EXPECT_EQ(AddFilesJob::StartStatus(0, 0, 0, 0), " of  bytes,  of  files");
    EXPECT_EQ(AddFilesJob::StartStatus(0, 1234, 0, 3), " of 1234 bytes,  of 3 files");
    EXPECT_EQ(AddFilesJob::StepStatus(5, 10, 1, 2), "5 of 10 bytes, 1 of 2 fils");
    EXPECT_EQ(
        AddFilesJob::StepStatus(5000000000, 6000000000, 1, 2), "5000000000 of 6000000000 bytes, 1 of 2 fils");
}

} // namespace
} // namespace quarn
