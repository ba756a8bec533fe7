// A pass-phrase change that survives a kill. A child process does what a user does in "Advanced
// Security Options": a new volume pass phrase is typed and other options of the sheet changed,
// OK runs the sheet's job (the volume re-keyed on the securing worker behind its progress
// window, then the options written and saved). Meanwhile a thread makes thumbnails as the file
// view does (stored data read on its own thread, the thumbnail stored and saved now and then),
// and a second copy of the program tries the volume and is refused. The child is killed at a
// point of all that drawn from a seeded schedule (every write, sync and journal step can be hit;
// a write at the point is torn).
//
// Every reopen must find the volume wholly in the old pass phrase or wholly in the new, undamaged,
// with every file's bytes and every stored thumbnail whole; no write may ever land past the end
// of the volume (plus one block), and the refused copy must write nothing at all.
//
// The number of points is small in CI; scripts/fuzz-passphrase.sh runs many more
// (QUARN_CRASH_POINTS, QUARN_CRASH_SEED).
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/file_record.h"
#include "core/store/file_table.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_sentences.h"
#include "core/tests/crash_points.h"
#include "core/threads/recursive_lock.h"
#include "media/file_pictures.h"
#include "media/thumbnails/thumbnail.h"
#include "security/security_options.h"
#include "security/ui/sec_prop_sheet.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/controls/secret_line_edit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

using testing_support::ChildEnd;
using testing_support::crashPointCount;
using testing_support::crashSchedule;
using testing_support::crashSeed;
using testing_support::reportedLines;
using testing_support::reportLine;
using testing_support::runChild;
namespace fs = std::filesystem;

constexpr int kFiles = 24;
constexpr const char* kOldPhrase = "old pass phrase";
constexpr const char* kNewPhrase = "a new pass phrase";
// The largest block of a volume: a write may start at the end of the volume, never further.
constexpr uint64_t kLargestBlock = 16424;

std::vector<uint8_t> contentsOf(int id)
{
    std::mt19937 random(static_cast<uint32_t>(id) * 40503u + 11u);
    std::vector<uint8_t> bytes(8000 + random() % 60000);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// The thumbnail a file gets: its pixels tell whose it is.
constexpr int kThumbSide = 24;
uint8_t thumbnailByte(int id, size_t at)
{
    return static_cast<uint8_t>(id * 31 + at * 7);
}

std::string fileName(int id)
{
    return "picture " + std::to_string(id) + ".png";
}

struct Paths {
    fs::path folder;
    std::string volume;
    std::string log;
    std::string count;
};

Paths paths()
{
    Paths p;
    p.folder = fs::path(std::getenv("HOME")) / "passphrase-crash";
    fs::create_directories(p.folder);
    p.volume = (p.folder / "pictures.vol").string();
    p.log = (p.folder / "child.log").string();
    p.count = (p.folder / "child.count").string();
    return p;
}

// The volume before every run: the files stored and a pass phrase set.
std::vector<uint8_t> makeStartingVolume(const Paths& p)
{
    fs::remove(p.volume);
    fs::remove(VolumeJournal::pathFor(p.volume));
    {
        Volume volume(p.volume);
        EXPECT_TRUE(volume.loaded());
        for (int id = 0; id < kFiles; ++id) {
            const fs::path source = p.folder / fileName(id);
            const std::vector<uint8_t> bytes = contentsOf(id);
            std::ofstream(source, std::ios::binary)
                .write(
                    reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            FileItem item;
            EXPECT_EQ(volume.addFileByPath(item, source.c_str()), 1) << volume.lastAddError();
        }
        EXPECT_TRUE(volume.password().SetPassword(kOldPhrase, 0, nullptr));
        EXPECT_TRUE(volume.close());
    }
    std::ifstream in(p.volume, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// ---------------------------------------------------------------------------------------------
// The child

std::string gLog;
uint64_t gWild = 0;

void watchWrites(uint64_t offset, uint32_t bytes, uint64_t volumeEnd)
{
    if (offset > volumeEnd + kLargestBlock && gWild++ == 0)
        reportLine(gLog,
            "wild write of " + std::to_string(bytes) + " bytes at " + std::to_string(offset)
                + ", the volume ends at " + std::to_string(volumeEnd));
}

uint32_t refusedCopyHook(VolumeIoEvent event, uint32_t bytes)
{
    if (event != VolumeIoEvent::TornWriteDone)
        reportLine(
            gLog, "the refused copy changed the volume on disk (event " + std::to_string(int(event)) + ")");
    return bytes;
}

// A second copy of the program: its own process, refused because the volume is in use; it
// must leave the volume exactly as it is.
void startRefusedCopy(const std::string& path)
{
    const pid_t pid = fork();
    if (pid != 0) {
        int status = 0;
        if (pid > 0)
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return;
    }
    // It ends with the copy that started it, as a kill would end both.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        _exit(0);
    setVolumeIoHook(refusedCopyHook);
    {
        VolumeStore copy(path);
        if (copy.openStatus() != VolumeCheck::Locked)
            reportLine(gLog, "the second copy was not refused");
    }
    _exit(0);
}

// Stored data read on this thread, thumbnails stored and saved as the file view's maker does.
void makeThumbnails(Volume& volume, std::atomic<bool>& stop)
{
    std::vector<int> ids;
    {
        RecursiveLockGuard guard(storeOf(volume).lock());
        storeOf(volume).fileTable()->forEachRecord([&](FileRecord& r) {
            ids.push_back(r.id());
            return true;
        });
    }
    std::vector<uint8_t> buffer(1 << 16);
    while (!stop.load()) {
        for (int id : ids) {
            if (stop.load())
                return;
            FileItem item = volume.fileItem(id);
            {
                FileItemStream stream(&item);
                if (stream.open()) {
                    for (;;) {
                        stream.lock();
                        const int64_t got = stream.read(buffer.data(), static_cast<int64_t>(buffer.size()));
                        stream.unlock();
                        if (got <= 0)
                            break;
                    }
                }
            }
            Thumbnail thumbnail;
            if (!thumbnail.AllocateBits(kThumbSide, kThumbSide, 24))
                continue;
            for (size_t at = 0; at < thumbnail.byteSize(); ++at)
                thumbnail.bits()[at] = thumbnailByte(id, at);
            storeThumbnail(item, thumbnail);
            volume.flush(10);
        }
    }
}

int changeThePassPhrase(const Paths& p)
{
    gLog = p.log;
    setVolumeWriteWatch(watchWrites);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "passphrase-crash";
    static char* argv[] = { name, nullptr };
    QApplication application(argc, argv);

    Volume volume(p.volume);
    if (!volume.password().CheckPassword(kOldPhrase))
        return 2;
    startRefusedCopy(p.volume);

    std::atomic<bool> stop { false };
    std::thread thumbnails([&] { makeThumbnails(volume, stop); });

    SecPropSheet sheet(volume);
    // The pass phrase typed twice in its dialog, as a user does; a message box (there should be
    // none) is kept in the log and closed.
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (window == nullptr || window->property("answered").toBool())
            return;
        if (auto* box = dynamic_cast<QMessageBox*>(window)) {
            box->setProperty("answered", true);
            reportLine(p.log, "message: " + box->text().toStdString());
            QTimer::singleShot(0, box, &QMessageBox::accept);
            return;
        }
        // A dialog with secret edits: the new pass phrase goes in the new one and its
        // confirmation; any other secret edit (one that asks for the current pass phrase, in
        // this dialog or in one of its own before it) gets the old one.
        const QList<SecretLineEdit*> edits = window->findChildren<SecretLineEdit*>();
        if (edits.isEmpty())
            return;
        window->setProperty("answered", true);
        auto* dialog = dynamic_cast<PassPhraseDlg*>(window);
        const bool asksNew = dialog != nullptr && dialog->confirmEdit() != nullptr;
        SecretLineEdit* last = nullptr;
        for (SecretLineEdit* edit : edits) {
            const bool isNew = asksNew && (edit == dialog->passwordEdit() || edit == dialog->confirmEdit());
            QTest::keyClicks(edit, QString::fromLatin1(isNew ? kNewPhrase : kOldPhrase));
            last = edit;
        }
        QTest::keyClick(asksNew ? dialog->confirmEdit() : last, Qt::Key_Return);
    });
    answer.start();
    sheet.OnSetPassword(0);
    // Other pages' options go with the same OK: a wipe level and a fill pattern.
    auto button = [&](int id) { return sheet.findChild<QAbstractButton*>(QString::number(id)); };
    button(SecPropSheet::kWipeChoices[2])->click();
    button(SecPropSheet::kFillChoices[2])->click();
    // The copy tried while the job runs is refused too.
    QTimer::singleShot(20, [&] { startRefusedCopy(p.volume); });
    sheet.accept();
    stop = true;
    thumbnails.join();
    reportLine(p.log, sheet.result() == QDialog::Accepted ? "changed" : "not changed");
    return volume.close() ? 0 : 3;
}

// ---------------------------------------------------------------------------------------------
// The parent

// The reopened volume: wholly in one pass phrase, undamaged, every file and thumbnail whole.
void expectWhole(const Paths& p, bool mayBeNew, bool mayBeOld)
{
    // The killed copy's refused second copy ends by the kernel's signal just after it: until then it
    // holds the copy's descriptor, and so its lock, for a moment. A volume still in use after a few
    // seconds is a fault.
    auto opened = std::make_unique<Volume>(p.volume);
    for (int wait = 0; wait < 250 && !opened->isOpen(); ++wait) {
        opened.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        opened = std::make_unique<Volume>(p.volume);
    }
    Volume& volume = *opened;
    ASSERT_TRUE(volume.isOpen()) << volume.sentences().openProblem();
    ASSERT_TRUE(volume.password().HasPassword());
    const bool inNew = volume.password().CheckPassword(kNewPhrase);
    const bool inOld = !inNew && volume.password().CheckPassword(kOldPhrase);
    ASSERT_TRUE(inNew || inOld) << "neither pass phrase opens the volume";
    EXPECT_TRUE(inNew ? mayBeNew : mayBeOld) << (inNew ? "the new" : "the old") << " pass phrase opens it";
    EXPECT_FALSE(volume.damaged()) << volume.damage();
    // The options of the sheet are saved after the new pass phrase, never before it.
    if (inOld) {
        EXPECT_NE(volume.options().wipeLevel(), 2);
    }
    int files = 0;
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
        ++files;
        FileItem item = volume.fileItem(record.id());
        const std::string name = item.name();
        const int id = std::stoi(name.substr(name.find(' ') + 1));
        std::vector<uint8_t> bytes;
        FileItemStream stream(&item);
        if (stream.open()) {
            bytes.resize(static_cast<size_t>(stream.size()));
            bytes.resize(static_cast<size_t>(stream.read(bytes.data(), static_cast<int64_t>(bytes.size()))));
        }
        EXPECT_EQ(bytes, contentsOf(id)) << name;
        uint32_t info[2] = { 0, 0 };
        item.values().readStoredThumbnail(nullptr, 0, info);
        if ((info[1] >> 8) != 0) {
            std::vector<uint8_t> thumb(info[1] >> 8);
            EXPECT_TRUE(item.values().readStoredThumbnail(thumb.data(), static_cast<uint32_t>(thumb.size())))
                << name;
            bool right = true;
            for (size_t at = 0; at < thumb.size(); ++at)
                right = right && thumb[at] == thumbnailByte(id, at);
            EXPECT_TRUE(right) << "the thumbnail of " << name << " is not its own";
        }
        return true;
    });
    EXPECT_EQ(files, kFiles);
}

void expectNoWildWrite(const Paths& p)
{
    for (const std::string& line : reportedLines(p.log))
        EXPECT_TRUE(line == "changed" || line == "not changed") << line;
}

TEST(PassPhraseChangeCrashTest, AKillAtAnyPointOfTheSheetsJobLeavesTheVolumeWhollyInOnePassPhraseAndWhole)
{
    const Paths p = paths();
    const std::vector<uint8_t> start = makeStartingVolume(p);
    auto restore = [&] {
        std::ofstream(p.volume, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(start.data()), static_cast<std::streamsize>(start.size()));
        fs::remove(VolumeJournal::pathFor(p.volume));
        fs::remove(p.log);
    };

    // Once whole: the change is made and counted.
    restore();
    const ChildEnd whole = runChild(0, p.count, [&] { return changeThePassPhrase(p); });
    ASSERT_EQ(whole.status, 0);
    ASSERT_GT(whole.operations, 0u);
    EXPECT_EQ(reportedLines(p.log), std::vector<std::string> { "changed" });
    expectWhole(p, true, false);

    for (uint32_t killAt : crashSchedule(crashSeed(20250301), crashPointCount(6), whole.operations)) {
        SCOPED_TRACE("killed at disk operation " + std::to_string(killAt));
        restore();
        const ChildEnd end = runChild(killAt, p.count, [&] { return changeThePassPhrase(p); });
        if (!end.killed) {
            EXPECT_EQ(end.status, 0);
        }
        expectNoWildWrite(p);
        const bool reported = !reportedLines(p.log).empty() && reportedLines(p.log).back() == "changed";
        expectWhole(p, true, !reported);
    }
}

} // namespace
} // namespace quarn
