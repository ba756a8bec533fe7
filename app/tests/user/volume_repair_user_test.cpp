// A damaged volume is mended by its user: the question at the open offers Repair, and so does the
// Volume menu for a volume opened damaged. Before the repair a copy of the damaged file is kept
// beside it and named; afterwards the user is told which files were kept and which were lost, by
// name, and the volume opens whole and can be changed again. A repair that fails says why, names
// the copy, and lets the user read the volume or choose another; where the volume's folder
// cannot be written, the question says why Repair is not offered and where a copy can be
// repaired; a volume that cannot be opened at all is told why before anything else is asked; and a
// repair killed at any instant leaves the volume as it was or repaired whole.
#include "app/tests/user/volume_user_steps.h"

#include "catalogue/category_kind.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume_repair.h"
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_record_links.h"
#include "core/store/file_table.h"
#include "core/store/volume_format.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_sentences.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include <sys/stat.h>

namespace quarn::user {
namespace {

// How a message names the copy of the damaged file: "... was kept as "<path>"."
const QString kCopyWords = QStringLiteral(" was kept as ");
// What the volume chooser at the start says of the volume it proposes, and asks.
const QString kFoundLast = QStringLiteral("Found last used volume.");
const QString kChooseAnother = QStringLiteral("Choose another volume, or create a new one.");

// A volume of 20 pictures cut in half, as a copy that failed half-way leaves it; its bytes.
std::vector<uint8_t> makeCutVolume(const fs::path& volume)
{
    makeVolume(volume, 20);
    fs::resize_file(volume, fs::file_size(volume) / 2);
    return bytesOfFile(volume);
}

// The copy's path as the report names it ("... kept as "<path>".").
fs::path copyNamedIn(const QString& report)
{
    const qsizetype at = report.indexOf(kCopyWords);
    if (at < 0)
        return {};
    const qsizetype from = at + kCopyWords.size() + 1;
    return fs::path(report.mid(from, report.indexOf(QLatin1Char('"'), from) - from).toStdString());
}

// What the report says of the pictures, held against the repaired volume read from outside: every
// picture of the 20 is named as kept or as lost, as it is.
void expectReportMatches(const QString& report, const fs::path& volume)
{
    VolumeStore store(volume.string(), VolumeStore::kOpenExisting);
    ASSERT_TRUE(store.loaded()) << store.sentences().openProblem();
    EXPECT_FALSE(store.damaged()) << store.damage();
    store.close();
    const VolumeContents contents = readVolume(volume);
    ASSERT_TRUE(contents.opened);
    EXPECT_FALSE(contents.files.empty());
    const qsizetype lostAt = report.indexOf(QStringLiteral("Lost"));
    for (int i = 0; i < 20; ++i) {
        const std::string name = "beach " + std::to_string(i);
        const qsizetype at = report.indexOf(QString::fromStdString(name) + QStringLiteral(".bmp"));
        const bool kept = contents.file(name) != nullptr;
        EXPECT_GE(at, 0) << name << " is not named in:\n" << report.toStdString();
        if (at >= 0 && lostAt >= 0) {
            EXPECT_EQ(kept, at < lostAt) << name << (kept ? " was kept" : " was lost") << ":\n"
                                         << report.toStdString();
        }
    }
}

// Repair Volume from the Volume button's menu (the toolbar shown follows the left pane's page:
// each has one), answered Yes.
bool repairFromTheVolumeMenu(UserSession& user)
{
    const std::optional<Element> button = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QToolButton"))
                && (e.data == res::kButtonVolume || e.data == res::kButtonFolderVolume
                    || e.data == res::kButtonNewsVolume)
                && e.visible.isValid() && !e.visible.isEmpty();
        },
        "the Volume button");
    if (!button)
        return false;
    user.click(*button);
    return user.chooseMenuEntry(QStringLiteral("Repair Volume ..."))
        && user.answer(QStringLiteral("Repair the volume"), QStringLiteral("Yes")).has_value();
}

TEST(VolumeRepairUser, TheDamageQuestionRepairsKeepingACopyAndNamesWhatWasKeptAndLost)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "copied.vol";
    const std::vector<uint8_t> cut = makeCutVolume(volume);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
    const std::optional<QString> report = user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"));
    ASSERT_TRUE(report);
    const fs::path copy = copyNamedIn(*report);
    ASSERT_FALSE(copy.empty()) << report->toStdString();
    EXPECT_EQ(copy.parent_path(), volume.parent_path());
    EXPECT_EQ(bytesOfFile(copy), cut) << "the copy is not the damaged volume as it was";
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("copied.vol")));
    EXPECT_FALSE(titleSaysReadOnly(user));

    // Whole again: a change is saved.
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("After the repair")));
    user.settle();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    expectReportMatches(*report, volume);
    EXPECT_NE(readVolume(volume).category("After the repair"), nullptr);
    EXPECT_EQ(bytesOfFile(copy), cut);
}

TEST(VolumeRepairUser, AVolumeOpenedDamagedIsRepairedFromTheVolumeMenu)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "copied.vol";
    const std::vector<uint8_t> cut = makeCutVolume(volume);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Open Read-Only")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("copied.vol")));
    EXPECT_TRUE(titleSaysReadOnly(user));

    ASSERT_TRUE(repairFromTheVolumeMenu(user));
    const std::optional<QString> report = user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"));
    ASSERT_TRUE(report);
    const fs::path copy = copyNamedIn(*report);
    ASSERT_FALSE(copy.empty()) << report->toStdString();
    EXPECT_EQ(bytesOfFile(copy), cut);
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen&) { return !titleSaysReadOnly(user); }, "the title to lose its read-only mark"));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    expectReportMatches(*report, volume);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volume.string())));
}

// A file of a volume as the program reads it: its stored path, its categories' names and its
// bytes read back through its stream.
struct KeptFile {
    std::string path;
    std::set<std::string> categories;
    std::vector<uint8_t> bytes;
};

std::vector<KeptFile> keptFiles(const fs::path& path)
{
    std::vector<KeptFile> files;
    Volume volume(path.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    if (!volume.loaded())
        return files;
    // The volume is read as the program reads it: its records with the volume lock held.
    RecursiveLockGuard hold(storeOf(volume).lock());
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
        KeptFile kept;
        kept.path = record.storedPath(storeOf(volume));
        for (int i = 0; i < record.categories().count(); ++i)
            if (const CategoryRecord* c = storeOf(volume).categories()->get(record.categories().getAt(i)))
                kept.categories.insert(c->name);
        FileItem item(&volume, &record);
        FileItemStream stream(&item);
        uint8_t piece[8192];
        for (int64_t n = stream.open() ? stream.read(piece, sizeof piece) : 0; n > 0;
             n = stream.read(piece, sizeof piece))
            kept.bytes.insert(kept.bytes.end(), piece, piece + n);
        files.push_back(std::move(kept));
        return true;
    });
    (void)volume.close();
    return files;
}

// Every file of a volume read back through its stream, as the program reads it.
std::vector<std::vector<uint8_t>> storedFiles(const fs::path& path)
{
    std::vector<std::vector<uint8_t>> files;
    for (KeptFile& kept : keptFiles(path))
        files.push_back(std::move(kept.bytes));
    return files;
}

// The photos of a volume made by makeVolume, read from their sources, which are then removed as
// an import by move removes them: the volume keeps the only copy.
std::vector<std::vector<uint8_t>> movePhotosIntoTheVolume(const fs::path& volume, int count)
{
    std::vector<std::vector<uint8_t>> photos;
    for (int i = 0; i < count; ++i)
        photos.push_back(
            bytesOfFile(volume.parent_path() / "sources" / ("beach " + std::to_string(i) + ".bmp")));
    fs::remove_all(volume.parent_path() / "sources");
    return photos;
}

uint32_t wordIn(const std::vector<uint8_t>& bytes, uint32_t at)
{
    return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8
        | static_cast<uint32_t>(bytes.at(at + 2)) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

void writeWhole(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Photos kept only in the volume (their originals gone, as after an import by move); a disk then
// loses the 2 KiB sector across the start of the file records' page: the records' used map and
// the first records go, every photo's data and links stay whole. The repair keeps every photo with
// its own bytes, under made-up names it says are made up, and never says that nothing was lost
// while it drops files.
TEST(VolumeRepairUser, APhotoWhoseRecordWasLostIsKeptWholeUnderAMadeUpNameAndTheReportSaysSo)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "trip.vol";
    makeVolume(volume, 20);
    const std::vector<std::vector<uint8_t>> photos = movePhotosIntoTheVolume(volume, 20);
    std::vector<uint8_t> bytes = bytesOfFile(volume);
    const uint32_t records = wordIn(bytes, VolumeHeader::kFileRecordSlot);
    ASSERT_GT(records, 104u);
    std::fill(bytes.begin() + (records - 104), bytes.begin() + (records - 104 + 2048), 0);
    writeWhole(volume, bytes);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
    const std::optional<QString> report = user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"));
    ASSERT_TRUE(report);
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    const std::vector<std::vector<uint8_t>> kept = storedFiles(volume);
    int whole = 0;
    for (const std::vector<uint8_t>& photo : photos)
        whole += std::count(kept.begin(), kept.end(), photo) == 1 ? 1 : 0;
    EXPECT_EQ(whole, 20) << report->toStdString();
    for (const std::vector<uint8_t>& file : kept)
        EXPECT_NE(std::find(photos.begin(), photos.end(), file), photos.end())
            << "a kept file holds bytes of no photo";
    EXPECT_TRUE(
        report->contains(QStringLiteral("Kept: ") + QString::number(kept.size()) + QStringLiteral(" files")))
        << report->toStdString();
    EXPECT_TRUE(report->contains(QStringLiteral("made-up names"))) << report->toStdString();
    EXPECT_TRUE(report->contains(QStringLiteral("Lost: no file.")) == (kept.size() == photos.size()))
        << report->toStdString();
}

// A page of stored-data records as the volume keeps it: 2048 bytes, 84 records of 24 bytes from
// byte 16; a record's length is its third word.
constexpr uint32_t kDataPageBytes = 2048;
constexpr uint32_t kDataRecordsAt = 16;
constexpr uint32_t kDataRecordBytes = 24;
constexpr int kDataRecordsPerPage = 84;
constexpr uint32_t kDataLengthAt = 8;

// Where page `page` of the stored-data records lies: the data directory's entry for it.
uint32_t storedDataPage(const std::vector<uint8_t>& bytes, int page)
{
    return wordIn(bytes, wordIn(bytes, VolumeHeader::kDataDirectorySlot) + 4u * static_cast<uint32_t>(page));
}

// How many times each photo is kept whole in the volume (from outside, through the engine's reads).
std::vector<int> timesKept(const fs::path& volume, const std::vector<std::vector<uint8_t>>& photos)
{
    const std::vector<std::vector<uint8_t>> kept = storedFiles(volume);
    for (const std::vector<uint8_t>& file : kept)
        EXPECT_NE(std::find(photos.begin(), photos.end(), file), photos.end())
            << "a kept file holds bytes of no photo (" << file.size() << " bytes)";
    std::vector<int> times;
    for (const std::vector<uint8_t>& photo : photos)
        times.push_back(static_cast<int>(std::count(kept.begin(), kept.end(), photo)));
    return times;
}

// A photo kept only in the volume whose stored length took a flipped low bit: it would read one
// byte longer, in the same blocks. The open finds it and asks; the repair gives the photo back
// its own bytes, and every other photo stays as it was.
TEST(VolumeRepairUser, AStoredLengthABitOffIsFoundAtTheOpenAndTheRepairGivesThePhotoItsOwnBytes)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "trip.vol";
    makeVolume(volume, 20);
    const std::vector<std::vector<uint8_t>> photos = movePhotosIntoTheVolume(volume, 20);
    std::vector<uint8_t> bytes = bytesOfFile(volume);
    const uint32_t lengthAt
        = storedDataPage(bytes, 0) + kDataRecordsAt + 7 * kDataRecordBytes + kDataLengthAt;
    const uint32_t length = wordIn(bytes, lengthAt);
    ASSERT_TRUE(std::any_of(photos.begin(), photos.end(), [&](const auto& p) { return p.size() == length; }))
        << "no photo is " << length << " bytes long";
    ASSERT_EQ(length & 1u, 0u);
    bytes.at(lengthAt) ^= 1u;
    writeWhole(volume, bytes);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
    const std::optional<QString> report = user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"));
    ASSERT_TRUE(report);
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    EXPECT_EQ(timesKept(volume, photos), std::vector<int>(photos.size(), 1)) << report->toStdString();
    EXPECT_TRUE(report->contains(QStringLiteral("Lost: no file."))) << report->toStdString();
}

// Photos kept only in the volume; a disk loses the second page of the stored-data records (the
// photos added last). Their bytes are still whole in the file: the repair finds them again and
// gives every photo its own bytes under its own name (the photos are all of one length, so the
// order the volume stored them in, which every other photo's place shows, tells which are whose,
// and the report says so); nothing is lost.
TEST(VolumeRepairUser, AZeroedPageOfStoredDataRecordsLosesNoPhoto)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "trip.vol";
    constexpr int kPhotos = 100;
    makeVolume(volume, kPhotos);
    // Which photos' data records lie on that page.
    std::set<int> onThePage;
    {
        VolumeStore store(volume.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        ASSERT_TRUE(store.loaded());
        RecursiveLockGuard hold(store.lock());
        for (int i = 0; i < kPhotos; ++i) {
            const fs::path source
                = volume.parent_path() / "sources" / ("beach " + std::to_string(i) + ".bmp");
            FileRecord* record = store.fileTable()->findByPath(source.string());
            ASSERT_NE(record, nullptr) << source;
            int index = -1;
            ASSERT_TRUE(FileRecordLinks(*record).dataRecord(store, index)) << source;
            if (index / kDataRecordsPerPage == 1)
                onThePage.insert(i);
        }
    }
    ASSERT_FALSE(onThePage.empty());
    ASSERT_LT(onThePage.size(), static_cast<size_t>(kPhotos));
    const std::vector<std::vector<uint8_t>> photos = movePhotosIntoTheVolume(volume, kPhotos);
    std::vector<uint8_t> bytes = bytesOfFile(volume);
    const uint32_t page = storedDataPage(bytes, 1);
    ASSERT_GT(page, 0u);
    std::fill(bytes.begin() + page, bytes.begin() + page + kDataPageBytes, 0);
    writeWhole(volume, bytes);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
    const std::optional<QString> report = user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"));
    ASSERT_TRUE(report);
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    EXPECT_EQ(timesKept(volume, photos), std::vector<int>(photos.size(), 1)) << report->toStdString();
    EXPECT_TRUE(report->contains(QStringLiteral("Lost: no file."))) << report->toStdString();
    const qsizetype byOrderAt = report->indexOf(QStringLiteral("by the order the volume stored them in: "));
    ASSERT_GE(byOrderAt, 0) << report->toStdString();
    const QString byOrder = report->mid(byOrderAt).section(QStringLiteral("\n\n"), 0, 0);
    for (int i = 0; i < kPhotos; ++i)
        EXPECT_EQ(byOrder.contains(QStringLiteral(" beach %1.bmp").arg(i)), onThePage.count(i) > 0)
            << "beach " << i << " in: " << byOrder.toStdString();
    const std::vector<KeptFile> kept = keptFiles(volume);
    for (int i = 0; i < kPhotos; ++i) {
        const std::string name = "beach " + std::to_string(i) + ".bmp";
        EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                      [&](const KeptFile& k) {
                          return fs::path(k.path).filename() == name && k.bytes == photos[i];
                      }),
            1)
            << name << " does not hold its own bytes under its own name";
    }
}

QByteArray sha256Of(const fs::path& path);

// Photos kept only in the volume; a disk loses a 2 KiB sector amid one early photo's chain of
// blocks (its links with it). The open does not walk that far (the walk of every chain runs after
// it, in the background), so the window comes up; the walk then finds the photo not whole and the
// user is told at once, while the volume is left as it is on disk. Repair Volume in the Volume
// menu mends it: every other photo is kept with its own bytes, and the one whose bytes are gone is
// named as lost.
TEST(VolumeRepairUser, APhotoWhoseChainLostAPageIsFoundAfterTheOpenToldAndRepairedFromTheVolumeMenu)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "trip.vol";
    constexpr int kPhotos = 100;
    constexpr int kHit = 3; // early in the file: its chain is walked only after the open
    makeVolume(volume, kPhotos);
    uint32_t middle = 0;
    uint32_t blockBytes = 0;
    {
        VolumeStore store(volume.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        ASSERT_TRUE(store.loaded());
        RecursiveLockGuard hold(store.lock());
        const fs::path source = volume.parent_path() / "sources" / ("beach " + std::to_string(kHit) + ".bmp");
        FileRecord* record = store.fileTable()->findByPath(source.string());
        ASSERT_NE(record, nullptr);
        int index = -1;
        const std::optional<DataRecord> data = FileRecordLinks(*record).dataRecord(store, index);
        ASSERT_TRUE(data);
        ASSERT_GT(data->size, 2 * dataSize(data->sizeClass())) << "three blocks at least";
        blockBytes = dataBlockBytes(data->sizeClass());
        ASSERT_TRUE(store.file().readWordAt(data->firstBlock + linkOffset(data->sizeClass()), middle));
    }
    const std::vector<std::vector<uint8_t>> photos = movePhotosIntoTheVolume(volume, kPhotos);
    std::vector<uint8_t> bytes = bytesOfFile(volume);
    const uint32_t sectorEnd = middle + blockBytes;
    std::fill(bytes.begin() + (sectorEnd - 2048), bytes.begin() + sectorEnd, 0);
    writeWhole(volume, bytes);
    const QByteArray damaged = sha256Of(volume);

    ASSERT_TRUE(user.start({ volume.string() }));
    const std::optional<QString> told = user.answer(QStringLiteral("is damaged"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("is not whole"))) << told->toStdString();
    EXPECT_TRUE(told->contains(QStringLiteral("Repair Volume"))) << told->toStdString();
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    EXPECT_EQ(sha256Of(volume), damaged) << "the damaged volume was written";

    ASSERT_TRUE(repairFromTheVolumeMenu(user));
    const std::optional<QString> report
        = user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"), 120s);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->contains(QStringLiteral("beach %1.bmp").arg(kHit))) << report->toStdString();
    EXPECT_FALSE(report->contains(QStringLiteral("Lost: no file."))) << report->toStdString();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    // From outside: every photo but the one hit once, byte for byte, under its own name.
    const std::vector<int> times = timesKept(volume, photos);
    for (int i = 0; i < kPhotos; ++i)
        EXPECT_EQ(times[static_cast<size_t>(i)], i == kHit ? 0 : 1) << "beach " << i;
    const std::vector<KeptFile> kept = keptFiles(volume);
    for (const KeptFile& k : kept) {
        const std::string name = fs::path(k.path).filename().string();
        for (int i = 0; i < kPhotos; ++i) {
            if (name == "beach " + std::to_string(i) + ".bmp") {
                EXPECT_EQ(k.bytes, photos[static_cast<size_t>(i)]) << name << " holds another photo's bytes";
            }
        }
    }
    VolumeStore reopened(volume.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    ASSERT_TRUE(reopened.loaded());
    EXPECT_FALSE(reopened.damaged()) << reopened.damage();
}

// The damage of the report this came from, on a trip's photos kept only in the volume: a disk
// lost the first 512 bytes of the file-record block (the records' used map and the first records)
// and the page of stored-data records; or (`recordsToo` false) that page alone. Every photo's
// bytes are still whole in the file.
struct Trip {
    fs::path volume;
    std::vector<std::vector<uint8_t>> photos; // "trip <i>.bmp", each of its own size
    std::vector<uint8_t> damaged;
};

// What damage a trip's volume takes: the damage of the report this came from (above), or a stale
// record of stored data: photo 5's record names the blocks and the length of photo 6's, so that
// two records name one chain (photo 5's own blocks are still whole in the file).
enum class TripDamage { RecordsAndDataRecords, DataRecords, StaleDataRecord };

Trip makeDamagedTrip(const fs::path& volume, int count, TripDamage damage = TripDamage::RecordsAndDataRecords)
{
    Trip trip;
    trip.volume = volume;
    const fs::path sources = volume.parent_path() / "sources";
    fs::create_directories(sources);
    {
        Volume made(volume.string());
        EXPECT_TRUE(made.loaded());
        made.selectCategory(made.addCategory("Holidays", made.idArrayAt(CategoryKind::kUser)));
        for (int i = 0; i < count; ++i) {
            const fs::path picture = sources / ("trip " + std::to_string(i) + ".bmp");
            writeBmp(picture, 40 + 3 * i, 30 + (i % 7) * 4, static_cast<uint32_t>(100 + i));
            trip.photos.push_back(bytesOfFile(picture));
            FileItem item;
            EXPECT_EQ(made.addFileByPath(item, picture.c_str()), 1) << made.lastAddError();
        }
        EXPECT_TRUE(made.close());
    }
    fs::remove_all(sources);
    std::vector<uint8_t> bytes = bytesOfFile(volume);
    const uint32_t records = wordIn(bytes, VolumeHeader::kFileRecordSlot);
    const uint32_t data = storedDataPage(bytes, 0);
    if (damage == TripDamage::StaleDataRecord) {
        const uint32_t x = data + kDataRecordsAt + 5 * kDataRecordBytes;
        const uint32_t y = data + kDataRecordsAt + 6 * kDataRecordBytes;
        std::copy(bytes.begin() + y, bytes.begin() + y + 12, bytes.begin() + x); // first, last, length
    } else {
        if (damage == TripDamage::RecordsAndDataRecords)
            std::fill(bytes.begin() + records, bytes.begin() + records + 512, 0);
        std::fill(bytes.begin() + data, bytes.begin() + data + kDataPageBytes, 0);
    }
    writeWhole(volume, bytes);
    trip.damaged = bytes;
    return trip;
}

QByteArray sha256Of(const fs::path& path)
{
    const std::vector<uint8_t> bytes = bytesOfFile(path);
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        QCryptographicHash::Sha256);
}

// What lies beside the volume in its folder (names).
std::set<std::string> besideOf(const fs::path& volume)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(volume.parent_path()))
        if (e.path() != volume)
            names.insert(e.path().filename().string());
    return names;
}

// The repair works on a worker behind the program's progress window: its line tells the stage,
// the program answers meanwhile, and Cancel stops it with the volume as it was, byte for byte.
// Repaired again from the Volume menu to its end, every photo is back, byte for byte: those whose
// records were read under their own names, the others under made-up names in "Recovered"; the
// report says how many files the volume held, which were found again so, and that none was lost.
TEST(VolumeRepairUser, ARepairShowsItsProgressIsCancelledLeavingTheVolumeAsItWasAndThenBringsBackEveryPhoto)
{
    UserSession user;
    user.markSetUp();
    constexpr int kPhotos = 32;
    const Trip trip = makeDamagedTrip(user.home() / "Pictures" / "trip.vol", kPhotos);
    const QByteArray before = sha256Of(trip.volume);
    // Each step of the repair takes a moment longer, for the window to be seen and its Cancel pressed.
    user.setEnvironment("QUARN_TEST_SLOW_REPAIR", "150");

    ASSERT_TRUE(user.start({ trip.volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
    const QString title = QStringLiteral("Repairing Volume");
    auto stageShown = [&](const QString& stage) {
        return user.waitUntil(
            [&](const Screen& s) {
                const Element* window = s.window(title);
                return window != nullptr && s.textContaining(stage, window) != nullptr
                    && s.button(QStringLiteral("Cancel"), window) != nullptr;
            },
            "the progress window at \"" + stage.toStdString() + "\"");
    };
    ASSERT_TRUE(
        stageShown(QStringLiteral("Copying the volume")) || stageShown(QStringLiteral("Reading the files")));
    // It moves on, and the program answers each look while it does.
    ASSERT_TRUE(stageShown(QStringLiteral("Reading the files")));
    EXPECT_FALSE(user.look().elements.empty());
    user.keepScreen("the repair's progress window");
    ASSERT_TRUE(user.clickButton(title, QStringLiteral("Cancel")));
    const std::optional<QString> cancelled
        = user.answer(QStringLiteral("was cancelled"), QStringLiteral("Open Read-Only"));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->contains(QStringLiteral("It is as it was: nothing was written to it.")))
        << cancelled->toStdString();
    EXPECT_EQ(sha256Of(trip.volume), before) << "the cancelled repair changed the volume";
    EXPECT_TRUE(besideOf(trip.volume).empty()) << *besideOf(trip.volume).begin();
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    EXPECT_TRUE(titleSaysReadOnly(user));

    // Again, from the Volume menu, to its end.
    ASSERT_TRUE(repairFromTheVolumeMenu(user));
    ASSERT_TRUE(stageShown(QStringLiteral("Reading the files")));
    const std::optional<QString> report
        = user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"), 120s);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->contains(QStringLiteral("Lost: no file."))) << report->toStdString();
    EXPECT_TRUE(report->contains(QStringLiteral("the volume held 32 files"))) << report->toStdString();
    EXPECT_TRUE(report->contains(QStringLiteral("in the category \"Recovered\""))) << report->toStdString();
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen&) { return !titleSaysReadOnly(user); }, "the title to lose its read-only mark"));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    // From outside: every photo once, byte for byte; the damaged volume kept beside it as it was.
    const std::vector<KeptFile> kept = keptFiles(trip.volume);
    EXPECT_EQ(kept.size(), trip.photos.size());
    int byName = 0;
    for (int i = 0; i < kPhotos; ++i) {
        const std::vector<uint8_t>& photo = trip.photos[static_cast<size_t>(i)];
        const auto holders
            = std::count_if(kept.begin(), kept.end(), [&](const KeptFile& k) { return k.bytes == photo; });
        EXPECT_EQ(holders, 1) << "trip " << i;
        const auto own = std::find_if(kept.begin(), kept.end(), [&](const KeptFile& k) {
            return fs::path(k.path).filename() == "trip " + std::to_string(i) + ".bmp";
        });
        if (own != kept.end()) {
            EXPECT_EQ(own->bytes, photo) << own->path << " holds another photo's bytes";
            ++byName;
        }
    }
    for (const KeptFile& k : kept) {
        if (fs::path(k.path).filename().string().rfind("Recovered ", 0) == 0) {
            EXPECT_EQ(k.categories, std::set<std::string> { "Recovered" }) << k.path;
            EXPECT_EQ(fs::path(k.path).extension(), ".bmp") << k.path;
        }
    }
    EXPECT_GE(byName, kPhotos - 4) << report->toStdString();
    const fs::path copy = copyNamedIn(*report);
    ASSERT_FALSE(copy.empty()) << report->toStdString();
    EXPECT_EQ(sha256Of(copy), before);
    EXPECT_EQ(besideOf(trip.volume), std::set<std::string> { copy.filename().string() });
}

// How many kills each damage of the kill trials below takes: QUARN_REPAIR_KILLS, else a few.
int repairKills()
{
    const char* kills = std::getenv("QUARN_REPAIR_KILLS");
    return kills != nullptr && std::atoi(kills) > 0 ? std::atoi(kills) : 3;
}

// What a kill left, told from outside: the volume's file as it was byte for byte, or a volume that
// opens healthy with every photo once, byte for byte; never anything else.
enum class AfterKill { AsItWas, RepairedWhole, Neither };

AfterKill afterKill(const Trip& trip, const QByteArray& before)
{
    if (sha256Of(trip.volume) == before)
        return AfterKill::AsItWas;
    {
        VolumeStore store(trip.volume.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        if (!store.loaded() || store.damaged())
            return AfterKill::Neither;
    }
    return timesKept(trip.volume, trip.photos) == std::vector<int>(trip.photos.size(), 1)
        ? AfterKill::RepairedWhole
        : AfterKill::Neither;
}

// Watches a repair from outside, on a thread of its own, while the test's thread clicks: the
// moment its work file shows beside the volume and the moment the repaired volume takes the
// volume's name (the file at the path is another). Given `act`, calls it `after` the work file
// showed, and watches no further.
class RepairWatch {
public:
    explicit RepairWatch(const fs::path& volume, std::function<void()> act = {},
        std::chrono::microseconds after = std::chrono::microseconds(0))
    {
        struct stat st { };
        const ino_t was = ::stat(volume.c_str(), &st) == 0 ? st.st_ino : 0;
        const std::string work = RepairWorkPath(volume.string());
        thread_ = std::thread([=, this] {
            using Clock = std::chrono::steady_clock;
            const auto until = Clock::now() + 60s;
            struct stat now { };
            while (::stat(work.c_str(), &now) != 0)
                if (Clock::now() > until)
                    return;
            const auto shown = Clock::now();
            if (act) {
                while (Clock::now() < shown + after) { }
                act();
                acted_ = true;
                return;
            }
            while (::stat(volume.c_str(), &now) != 0 || now.st_ino == was)
                if (Clock::now() > until)
                    return;
            lasted_ = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - shown);
        });
    }
    ~RepairWatch() { wait(); }
    RepairWatch(const RepairWatch&) = delete;
    RepairWatch& operator=(const RepairWatch&) = delete;

    // How long the repair took from its work file to its rename; nullopt when either was not seen.
    std::optional<std::chrono::microseconds> lasted()
    {
        wait();
        return lasted_;
    }
    // Whether `act` was called.
    bool acted()
    {
        wait();
        return acted_;
    }

private:
    void wait()
    {
        if (thread_.joinable())
            thread_.join();
    }

    std::thread thread_;
    std::optional<std::chrono::microseconds> lasted_;
    bool acted_ = false;
};

// A repair killed (kill -9, as a crash or a power cut ends it) at a random instant of its work, from
// its work file showing beside the volume to a little past the rename that puts the repaired
// volume in its place, on either damage of the report this came from: the volume is, from outside,
// either as it was byte for byte or repaired whole (every photo once, byte for byte).
// The next start asks again about a volume as it was and repairs it to the end, or opens the
// repaired one; then every photo is whole and all that lies beside the volume is the damaged
// volume, kept as it was (nothing a cut-short repair wrote).
TEST(VolumeRepairUser, ARepairKilledAtAnyInstantLeavesTheVolumeAsItWasOrRepairedWhole)
{
    struct Damage {
        const char* what;
        TripDamage damage;
    };
    const Damage damages[] = {
        { "the file records' first 512 bytes and the stored-data records",
            TripDamage::RecordsAndDataRecords },
        { "the stored-data records alone", TripDamage::DataRecords },
        { "a stale stored-data record naming another photo's chain", TripDamage::StaleDataRecord },
    };
    // QUARN_REPAIR_DAMAGE (words of a damage's name) runs that damage alone, for many kills by hand.
    const char* only = std::getenv("QUARN_REPAIR_DAMAGE");
    constexpr int kPhotos = 32;
    std::mt19937 random(std::random_device {}());
    for (const Damage& damage : damages) {
        if (only != nullptr && std::string(damage.what).find(only) == std::string::npos)
            continue;
        SCOPED_TRACE(damage.what);
        UserSession user;
        user.markSetUp();
        const Trip trip = makeDamagedTrip(user.home() / "Pictures" / "trip.vol", kPhotos, damage.damage);
        const QByteArray before = sha256Of(trip.volume);
        auto startOver = [&] {
            for (const auto& e : fs::directory_iterator(trip.volume.parent_path()))
                fs::remove_all(e.path());
            writeWhole(trip.volume, trip.damaged);
        };
        // Every other kill comes in a repair slowed down at each of its steps (the copy's pieces,
        // each file, the search's pieces, the save), so that kills reach every stage of it as
        // well as instants amid its writes. The instants are counted from the moment the repair's
        // work file shows beside the volume, up to the moment the repaired volume took its name:
        // timed first by a repair to its end at either pace.
        const std::string paces[] = { "0", "20" };
        std::chrono::microseconds took[2];
        for (int pace = 0; pace < 2; ++pace) {
            startOver();
            user.setEnvironment("QUARN_TEST_SLOW_REPAIR", paces[pace]);
            ASSERT_TRUE(user.start({ trip.volume.string() }));
            RepairWatch watch(trip.volume);
            ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
            ASSERT_TRUE(user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"), 120s));
            const std::optional<std::chrono::microseconds> lasted = watch.lasted();
            ASSERT_TRUE(lasted) << "the repair's work file or its rename was not seen";
            took[pace] = *lasted;
            EXPECT_EQ(exitFromTheFileMenu(user), 0);
            ASSERT_EQ(afterKill(trip, before), AfterKill::RepairedWhole);
        }

        int asItWas = 0;
        int repairedWhole = 0;
        const int kills = repairKills();
        for (int k = 0; k < kills; ++k) {
            startOver();
            const int pace = k % 2;
            user.setEnvironment("QUARN_TEST_SLOW_REPAIR", paces[pace]);
            const auto at = std::chrono::microseconds(std::uniform_int_distribution<long long>(
                0, static_cast<long long>(took[pace].count()) * 13 / 10)(random));
            SCOPED_TRACE("kill " + std::to_string(k) + " at " + std::to_string(at.count()) + " us of "
                + std::to_string(took[pace].count()) + " us, pace " + paces[pace]);
            ASSERT_TRUE(user.start({ trip.volume.string() }));
            {
                RepairWatch watch(
                    trip.volume, [&user] { user.kill(); }, at);
                ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
                ASSERT_TRUE(watch.acted()) << "the repair's work file was not seen";
            }

            const AfterKill left = afterKill(trip, before);
            ASSERT_NE(left, AfterKill::Neither) << "the kill left the volume neither as it was nor repaired";
            (left == AfterKill::AsItWas ? asItWas : repairedWhole) += 1;
            std::printf("kill %d at %lld us, pace %s: %s\n", k, static_cast<long long>(at.count()),
                paces[pace].c_str(), left == AfterKill::AsItWas ? "as it was" : "repaired whole");

            ASSERT_TRUE(user.start({ trip.volume.string() }));
            if (left == AfterKill::AsItWas) {
                ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
                ASSERT_TRUE(user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"), 120s));
            }
            ASSERT_TRUE(user.waitUntil(
                [&](const Screen& s) {
                    return s.window(QStringLiteral("trip.vol")) != nullptr && !titleSaysReadOnly(user);
                },
                "the repaired volume open for writing"));
            EXPECT_EQ(exitFromTheFileMenu(user), 0);
            EXPECT_EQ(afterKill(trip, before), AfterKill::RepairedWhole);
            const std::set<std::string> beside = besideOf(trip.volume);
            EXPECT_FALSE(beside.empty()) << "the damaged volume was not kept";
            for (const std::string& name : beside)
                EXPECT_EQ(sha256Of(trip.volume.parent_path() / name), before)
                    << name << " lies beside the volume and is not the damaged volume as it was";
        }
        std::printf("%s: %d kills, %d left the volume as it was, %d repaired whole (a repair takes %lld us, "
                    "%lld us slowed)\n",
            damage.what, kills, asItWas, repairedWhole, static_cast<long long>(took[0].count()),
            static_cast<long long>(took[1].count()));
    }
}

// A repair needs room on disk for its copy and its save: with none (the store's seam for tests:
// while the flag file exists every write that needs new room fails as on a full disk), it fails.
// It works on a copy beside the volume, so the volume is as it was, and nothing of the repair is
// left beside it.
TEST(VolumeRepairUser, ARepairThatFailsSaysWhyLeavesTheVolumeAsItWasAndOffersToReadItOrChooseAnother)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "copied.vol";
    const std::vector<uint8_t> cut = makeCutVolume(volume);
    const fs::path noRoom = user.home() / "no-room";
    user.setEnvironment("QUARN_TEST_NO_ROOM", noRoom.string());
    std::ofstream(noRoom).close();

    // Read it as it is.
    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
    const std::optional<QString> failed
        = user.answer(QStringLiteral("could not be repaired"), QStringLiteral("Open Read-Only"));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->contains(QStringLiteral("the disk is full"))) << failed->toStdString();
    EXPECT_TRUE(failed->contains(QStringLiteral("It is as it was: nothing was written to it.")))
        << failed->toStdString();
    for (const auto& e : fs::directory_iterator(volume.parent_path()))
        EXPECT_TRUE(e.path() == volume || e.path().filename() == "sources")
            << e.path() << " was left beside it";
    EXPECT_EQ(bytesOfFile(volume), cut);
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("copied.vol")));
    EXPECT_TRUE(titleSaysReadOnly(user));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    EXPECT_EQ(bytesOfFile(volume), cut);

    // Choose another: the program's volume chooser says why this one was not opened.
    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
    ASSERT_TRUE(
        user.answer(QStringLiteral("could not be repaired"), QStringLiteral("Choose Another Volume")));
    const std::optional<QString> chooser
        = user.answer(QStringLiteral("could not be repaired"), QStringLiteral("Cancel"));
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->contains(kChooseAnother)) << chooser->toStdString();
    EXPECT_FALSE(chooser->contains(kFoundLast)) << chooser->toStdString();
    user.waitForExit();
    EXPECT_EQ(bytesOfFile(volume), cut);
}

TEST(VolumeRepairUser, WhereTheFolderCannotBeWrittenTheQuestionSaysWhyThereIsNoRepairAndWhereToMakeOne)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures";
    const fs::path volume = folder / "copied.vol";
    const std::vector<uint8_t> cut = makeCutVolume(volume);
    user.handOver();
    fs::permissions(folder,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);

    ASSERT_TRUE(user.start({ volume.string() }));
    std::optional<QString> asked;
    bool repairOffered = true;
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* label = s.find([](const Element& e) {
                return e.is(QStringLiteral("QLabel")) && e.text.contains(QStringLiteral("is damaged"));
            });
            const Element* window = label != nullptr ? s.byId(label->window) : nullptr;
            if (window == nullptr || s.button(QStringLiteral("Open Read-Only"), window) == nullptr)
                return false;
            asked = s.textsOf(*window);
            repairOffered = s.button(QStringLiteral("Repair"), window) != nullptr;
            return true;
        },
        "the damage question"));
    EXPECT_FALSE(repairOffered);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->contains(QStringLiteral("Repair is not offered"))) << asked->toStdString();
    EXPECT_TRUE(asked->contains(QStringLiteral("its folder cannot be written"))) << asked->toStdString();
    EXPECT_TRUE(asked->contains(QStringLiteral("to a folder you may write"))) << asked->toStdString();
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Open Read-Only")));
    // The open tells, as for any volume whose folder cannot be written, that nothing will be saved.
    ASSERT_TRUE(user.answer(QStringLiteral("is open for reading only"), QStringLiteral("OK")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("copied.vol")));
    EXPECT_TRUE(titleSaysReadOnly(user));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    EXPECT_EQ(bytesOfFile(volume), cut);
}

// Files that are no volume this program can open: the first thing shown is why, never that the
// last volume was found; nothing is written to them.
TEST(VolumeRepairUser, WhyAVolumeCannotBeOpenedIsTheFirstThingTheUserIsTold)
{
    struct Case {
        const char* what;
        const char* file;
        std::function<void(const fs::path&)> make;
        QString reason;
    };
    auto patched = [](uint32_t from, const std::vector<uint8_t>& bytes) {
        return [from, bytes](const fs::path& path) {
            makeVolume(path, 3);
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(from);
            file.write(
                reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
    };
    const Case cases[] = {
        { "a volume of an unknown version", "future.vol", patched(0, { 2, 0, 0, 0, 0, 0, 0, 0 }),
            QStringLiteral("is a volume of version 2.0") },
        { "a volume whose header was zeroed", "zeroed.vol", patched(0, std::vector<uint8_t>(476, 0)),
            QStringLiteral("is not a Quarn volume") },
        { "a file that is not a volume", "notes.vol",
            [](const fs::path& path) {
                fs::create_directories(path.parent_path());
                std::ofstream(path) << std::string(100000, 'n');
            },
            QStringLiteral("is not a Quarn volume") },
    };
    UserSession user;
    user.markSetUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = user.home() / "Pictures" / c.file;
        c.make(path);
        const std::vector<uint8_t> before = bytesOfFile(path);
        ASSERT_TRUE(user.start({ path.string() }));
        const std::optional<QString> first = user.answer(c.reason, QStringLiteral("Cancel"));
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->contains(QString::fromStdString(path.string()))) << first->toStdString();
        EXPECT_FALSE(first->contains(kFoundLast)) << first->toStdString();
        user.waitForExit();
        EXPECT_EQ(bytesOfFile(path), before);
    }
}

} // namespace
} // namespace quarn::user
