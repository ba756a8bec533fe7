// Speed of the volume store with 100,000 catalogued files: creating a volume and adding linked
// file records for the paths of a generated folder tree (no data copied), flushing and closing
// it; opening and loading it again; looking files up by path; and adding one record at a time.
// Over a second volume of the same files, each filed under its album's category: opening it
// with the category manager rebuilding every count and index category, and walking a category
// query over all 100,000 files (user categories, and an automatic index category).
// Each reports its time per operation, the volume file's size and the process's peak memory.
// The peer of the open: SQLite reading the same 100,000 rows (path, title, type, picture size,
// times, size, categories) from a database of its own in the same run (BM_SQLiteReadRows); the
// open benchmarks report its time beside theirs and the ratio.
// Then the catalogue's road for real files: a folder tree of pictures, sounds, movies and text
// on disk added to a new volume by copy and by link (type detection from the first bytes,
// stored data, categories), the stored files read back through their streams, and the walk of
// a category selection over the 100,000 files.
//
//   volume_bench [--volume PATH] [benchmark options]
// --volume keeps the volume made at PATH (otherwise a temporary file is used and removed).
#include "catalogue/catman.h"
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/file_query.h"
#include "catalogue/media_type.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/file_table.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarn;

constexpr int kFiles = 100000;

std::string gVolumePath;
bool gKeepVolume = false;

// The path of file i of a tree of 20 top folders, 25 subfolders each and 200 files per leaf.
std::string treePath(int i)
{
    const int leaf = i / 200;
    static const char* kinds[] = { "jpg", "png", "gif", "avi", "wav", "txt" };
    return "/srv/media/Collection " + std::to_string(leaf / 25) + "/Album_" + std::to_string(leaf % 25)
        + "/Picture " + std::to_string(i) + "." + kinds[i % 6];
}

double peakMemoryMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double fileMiB(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0.0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

// Makes the volume of 100,000 files at gVolumePath; `addSeconds` receives the time the adds
// took (without the flush and close).
bool buildVolume(double* addSeconds = nullptr)
{
    std::filesystem::remove(gVolumePath);
    VolumeStore store(gVolumePath);
    if (!store.loaded())
        return false;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i)
        if (!store.files().addPathRecord(treePath(i)))
            return false;
    if (addSeconds)
        *addSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return store.close();
}

void ensureVolume()
{
    static bool built = false;
    if (!built)
        built = buildVolume();
}

// ---- the SQLite peer ----

std::string sqlitePath()
{
    return gVolumePath + ".sqlite";
}

// The same rows as the volume's file records, in one table of a SQLite database.
bool buildSqlite()
{
    std::filesystem::remove(sqlitePath());
    std::filesystem::remove(sqlitePath() + "-journal");
    VolumeStore store(gVolumePath);
    if (!store.loaded())
        return false;
    // The records' paths are read from the store's tables, which the volume lock's holder uses.
    RecursiveLockGuard hold(store.lock());
    sqlite3* db = nullptr;
    if (sqlite3_open(sqlitePath().c_str(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db,
                  "CREATE TABLE files (id INTEGER PRIMARY KEY, path TEXT, title TEXT, type INTEGER, "
                  "width INTEGER, height INTEGER, depth INTEGER, created INTEGER, modified INTEGER, "
                  "imported INTEGER, size INTEGER, categories BLOB); BEGIN;",
                  nullptr, nullptr, nullptr)
        == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db, "INSERT INTO files VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr)
            == SQLITE_OK;
    store.fileTable()->forEachRecord([&](FileRecord& r) {
        const std::string path = r.storedPath(store);
        uint8_t categories[2 + 2 * ShortList::kMax] = {};
        r.categories().encode(categories);
        sqlite3_bind_int(insert, 1, r.id());
        sqlite3_bind_text(insert, 2, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, r.title(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 4, r.type());
        sqlite3_bind_int(insert, 5, r.width());
        sqlite3_bind_int(insert, 6, r.height());
        sqlite3_bind_int(insert, 7, r.depth());
        sqlite3_bind_int64(insert, 8, r.created());
        sqlite3_bind_int64(insert, 9, r.modified());
        sqlite3_bind_int64(insert, 10, r.imported());
        sqlite3_bind_int64(insert, 11, r.size());
        sqlite3_bind_blob(insert, 12, categories, sizeof categories, SQLITE_TRANSIENT);
        ok = ok && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        return ok;
    });
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Opens the database and reads every row, every column of it; the number of rows read.
int sqliteReadRows()
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(sqlitePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_stmt* select = nullptr;
    int rows = 0;
    if (sqlite3_prepare_v2(db,
            "SELECT id, path, title, type, width, height, depth, created, modified, imported, size, "
            "categories FROM files",
            -1, &select, nullptr)
        == SQLITE_OK) {
        int64_t sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int(select, 0) + sqlite3_column_bytes(select, 1)
                + sqlite3_column_bytes(select, 2) + sqlite3_column_int(select, 3)
                + sqlite3_column_int(select, 4) + sqlite3_column_int(select, 5)
                + sqlite3_column_int(select, 6) + sqlite3_column_int64(select, 7)
                + sqlite3_column_int64(select, 8) + sqlite3_column_int64(select, 9)
                + sqlite3_column_int64(select, 10) + sqlite3_column_bytes(select, 11);
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            benchmark::DoNotOptimize(sqlite3_column_blob(select, 11));
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

void ensureSqlite()
{
    static bool built = false;
    if (!built) {
        ensureVolume();
        built = buildSqlite();
    }
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The median processor time in milliseconds of n runs of a piece of work (processor time, so
// that a busy machine disturbs the comparison less than it does wall time).
template <typename Work> double medianMs(int n, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        const double start = threadCpuMs();
        work();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The peer's time beside ours, measured now in the same run: counters sqlite_ms, quarn_ms and
// their ratio (quarn / SQLite).
template <typename Work> void reportBesideSqlite(benchmark::State& state, Work ours)
{
    ensureSqlite();
    const double sqlite = medianMs(7, [] { benchmark::DoNotOptimize(sqliteReadRows()); });
    const double quarn = medianMs(7, ours);
    state.counters["sqlite_ms"] = sqlite;
    state.counters["quarn_ms"] = quarn;
    state.counters["ratio"] = sqlite > 0 ? quarn / sqlite : 0;
}

void BM_SQLiteReadRows(benchmark::State& state)
{
    ensureSqlite();
    int rows = 0;
    for (auto _ : state)
        rows = sqliteReadRows();
    if (rows != kFiles)
        state.SkipWithError("SQLite did not read every row");
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["rows"] = rows;
    state.counters["file_MiB"] = fileMiB(sqlitePath());
}
BENCHMARK(BM_SQLiteReadRows)->Unit(benchmark::kMillisecond);

void BM_CreateAddFlushClose(benchmark::State& state)
{
    double addSeconds = 0;
    for (auto _ : state) {
        if (!buildVolume(&addSeconds)) {
            state.SkipWithError("the volume could not be built");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["add_us"] = addSeconds * 1e6 / kFiles;
    state.counters["file_MiB"] = fileMiB(gVolumePath);
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_CreateAddFlushClose)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenAndLoad(benchmark::State& state)
{
    ensureVolume();
    int files = 0;
    for (auto _ : state) {
        VolumeStore store(gVolumePath);
        files = store.fileCount();
        benchmark::DoNotOptimize(files);
        state.PauseTiming();
        store.close();
        state.ResumeTiming();
    }
    if (files != kFiles)
        state.SkipWithError("the volume did not load whole");
    state.counters["files"] = files;
    state.counters["file_MiB"] = fileMiB(gVolumePath);
    state.counters["peak_MiB"] = peakMemoryMiB();
    reportBesideSqlite(state, [] {
        VolumeStore store(gVolumePath);
        benchmark::DoNotOptimize(store.fileCount());
        store.close(); // not part of the open, but the next open needs the lock
    });
}
BENCHMARK(BM_OpenAndLoad)->Unit(benchmark::kMillisecond);

void BM_FindByPath(benchmark::State& state)
{
    ensureVolume();
    VolumeStore store(gVolumePath);
    FileTable* table = store.fileTable();
    if (!table) {
        state.SkipWithError("the volume did not load");
        return;
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, kFiles - 1);
    std::vector<std::string> paths;
    for (int i = 0; i < 4096; ++i) {
        std::string p = treePath(pick(random));
        if (i % 2)
            for (char& ch : p)
                ch = static_cast<char>(ch == '/' ? '\\' : std::toupper(static_cast<unsigned char>(ch)));
        paths.push_back(std::move(p));
    }
    size_t i = 0;
    int missed = 0;
    for (auto _ : state) {
        FileRecord* r = table->findByPath(paths[i++ & 4095]);
        missed += r ? 0 : 1;
        benchmark::DoNotOptimize(r);
    }
    if (missed)
        state.SkipWithError("a path was not found");
    state.SetItemsProcessed(state.iterations());
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_FindByPath)->Unit(benchmark::kMicrosecond);

void BM_AddRecord(benchmark::State& state)
{
    const std::string path = gVolumePath + ".add";
    std::filesystem::remove(path);
    {
        VolumeStore store(path);
        int i = 0;
        bool failed = false;
        for (auto _ : state) {
            const int n = i++;
            if (!failed && !store.files().addPathRecord(treePath(n % kFiles) + "." + std::to_string(n)))
                failed = true;
        }
        if (failed)
            state.SkipWithError("no record");
        store.close();
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddRecord)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Categories

constexpr int kAlbums = 500; // leaf folders of the tree, one category each
constexpr int kFavouriteEvery = 7;

std::string categoryVolumePath()
{
    return gVolumePath + ".categories.vol";
}

// The volume of 100,000 files, each in the category of its album ("Collection c" / "Album_a"
// under "Subject"), every seventh also in "Favourites".
bool buildCategoryVolume()
{
    std::filesystem::remove(categoryVolumePath());
    Volume volume(categoryVolumePath());
    if (!volume.loaded())
        return false;
    RecursiveLockGuard guard(storeOf(volume).lock());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    const int favourites = volume.addCategory("Favourites", subject);
    std::vector<int> albums;
    for (int leaf = 0; leaf < kAlbums; ++leaf) {
        const int collection
            = volume.addCategory(("Collection " + std::to_string(leaf / 25)).c_str(), subject);
        albums.push_back(volume.addCategory(("Album_" + std::to_string(leaf % 25)).c_str(), collection));
    }
    for (int i = 0; i < kFiles; ++i) {
        FileRecord* record = storeOf(volume).files().addPathRecord(treePath(i));
        if (!record)
            return false;
        ShortList list;
        list.add(static_cast<uint16_t>(albums[static_cast<size_t>(i / 200)]));
        if (i % kFavouriteEvery == 0)
            list.add(static_cast<uint16_t>(favourites));
        record->setCategories(storeOf(volume), list);
    }
    return volume.close();
}

void ensureCategoryVolume()
{
    static bool built = false;
    if (!built)
        built = buildCategoryVolume();
}

// Opening the volume as the program does: the store loads, then its category manager counts
// every file's categories and files each under the index categories. The volume was made and
// closed once before, so each open finds what a user's reopen finds.
void BM_OpenWithCategories(benchmark::State& state)
{
    ensureCategoryVolume();
    int categories = 0;
    for (auto _ : state) {
        Volume volume(categoryVolumePath());
        categories = storeOf(volume).categories() ? storeOf(volume).categories()->usedCount() : 0;
        state.PauseTiming();
        volume.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["categories"] = categories;
    state.counters["file_MiB"] = fileMiB(categoryVolumePath());
    state.counters["peak_MiB"] = peakMemoryMiB();
    reportBesideSqlite(state, [] {
        Volume volume(categoryVolumePath());
        benchmark::DoNotOptimize(volume.fileCount());
        volume.close();
    });
}
BENCHMARK(BM_OpenWithCategories)->Unit(benchmark::kMillisecond);

// One walk over all files per iteration; range(0) picks the query: 0 any of two user
// categories, 1 all of a user category and an automatic one (the JPEG files of the index).
void BM_CategoryQuery(benchmark::State& state)
{
    ensureCategoryVolume();
    Volume volume(categoryVolumePath());
    RecursiveLockGuard guard(storeOf(volume).lock());
    CategoryTable* table = storeOf(volume).categories();
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    const int index = volume.idArrayAt(CategoryKind::kIndex);
    if (!table || subject < 0 || index < 0) {
        state.SkipWithError("the volume has no categories");
        return;
    }
    IdSet wanted;
    const int favourites = table->findExact("Favourites", subject);
    const int album = table->findExact("Album_3", table->findExact("Collection 7", subject));
    int mode = FileQuery::kAny;
    int expected = 0;
    if (state.range(0) == 0) {
        wanted.add(static_cast<uint16_t>(favourites));
        wanted.add(static_cast<uint16_t>(album));
        // Every seventh file, and the 200 files of album 7 × 25 + 3 of which a seventh are
        // favourites already.
        int favouriteInAlbum = 0;
        for (int i = (7 * 25 + 3) * 200; i < (7 * 25 + 4) * 200; ++i)
            favouriteInAlbum += i % kFavouriteEvery == 0;
        expected = (kFiles + kFavouriteEvery - 1) / kFavouriteEvery + 200 - favouriteInAlbum;
    } else {
        const std::string jpeg = std::string(fileTypeName(MediaType::kJpeg)) + " files";
        const int jpegFiles = table->findExact(jpeg.c_str(), table->findExact("File Type", index));
        wanted.add(static_cast<uint16_t>(favourites));
        wanted.add(static_cast<uint16_t>(jpegFiles));
        mode = FileQuery::kAll;
        for (int i = 0; i < kFiles; i += kFavouriteEvery)
            expected += i % 6 == 0;
    }
    int found = 0;
    for (auto _ : state) {
        FileQuery query(volume, wanted, mode);
        found = 0;
        for (; query.record(); query.next())
            ++found;
        benchmark::DoNotOptimize(found);
    }
    if (found != expected)
        state.SkipWithError("the query did not find the expected files");
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["matches"] = found;
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_CategoryQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- real files ----

constexpr int kRealFiles = 2000;
std::string gTreeFolder;
uint64_t gTreeBytes = 0;

// A folder tree of kRealFiles files: pictures, sounds, movies and text of 1 to 64 KiB, a few of
// them under a name their first bytes contradict.
void ensureTree()
{
    if (!gTreeFolder.empty())
        return;
    gTreeFolder
        = (std::filesystem::temp_directory_path() / ("quarn-volume-bench-tree-" + std::to_string(getpid())))
              .string();
    static const std::pair<const char*, std::string> kinds[] = {
        { "jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) },
        { "png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) },
        { "gif", "GIF89a" },
        { "bmp", "BM" },
        { "wav", std::string("RIFF\x24\x08\0\0WAVEfmt ", 16) },
        { "avi", std::string("RIFF\x24\x08\0\0AVI LIST", 16) },
        { "txt", "" },
        { "jpg", std::string("\x89PNG\r\n\x1a\n", 8) },
    };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> size(1024, 65536);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < kRealFiles; ++i) {
        const auto& [extension, header] = kinds[i % 8];
        const std::filesystem::path folder = std::filesystem::path(gTreeFolder)
            / ("album" + std::to_string(i / 100)) / (i % 3 == 0 ? "raw" : "");
        std::filesystem::create_directories(folder);
        std::string bytes = header;
        const int n = size(random);
        while (static_cast<int>(bytes.size()) < n)
            bytes.push_back(header.empty() ? static_cast<char>('a' + byte(random) % 26)
                                           : static_cast<char>(byte(random) | 0x80));
        std::ofstream(folder / ("file" + std::to_string(i) + "." + extension), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        gTreeBytes += bytes.size();
    }
}

void addRealFiles(benchmark::State& state, Volume::AddMethod method)
{
    ensureTree();
    const std::string path = gVolumePath + ".real";
    AddReport report;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        Volume volume(path);
        const int holiday = volume.addCategory("Holiday", -1);
        volume.selectCategory(holiday);
        report = AddReport();
        volume.addFolderTree(gTreeFolder.c_str(), method, &report);
        volume.close();
    }
    if (report.added != kRealFiles || !report.failures.empty())
        state.SkipWithError("not every file was added");
    state.SetItemsProcessed(state.iterations() * kRealFiles);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gTreeBytes));
    state.counters["file_MiB"] = fileMiB(path);
    state.counters["peak_MiB"] = peakMemoryMiB();
    std::filesystem::remove(path);
}

void BM_AddFolderOfRealFilesByCopy(benchmark::State& state)
{
    addRealFiles(state, Volume::kAddCopy);
}
BENCHMARK(BM_AddFolderOfRealFilesByCopy)->Unit(benchmark::kMillisecond);

void BM_AddFolderOfRealFilesByLink(benchmark::State& state)
{
    addRealFiles(state, Volume::kAddLink);
}
BENCHMARK(BM_AddFolderOfRealFilesByLink)->Unit(benchmark::kMillisecond);

void BM_ReadStoredFilesThroughStreams(benchmark::State& state)
{
    ensureTree();
    const std::string path = gVolumePath + ".read";
    std::filesystem::remove(path);
    Volume volume(path);
    volume.addFolderTree(gTreeFolder.c_str(), Volume::kAddCopy);
    std::vector<char> buffer(64 * 1024);
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (int id = 0; id < kRealFiles; ++id) {
            FileItem item = volume.fileItem(id);
            FileItemStream stream(&item);
            if (!stream.open())
                continue;
            for (int64_t n; (n = stream.read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0;)
                bytes += static_cast<uint64_t>(n);
        }
    }
    if (bytes != gTreeBytes)
        state.SkipWithError("the stored bytes differ in size from the files");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(gTreeBytes));
    volume.close();
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadStoredFilesThroughStreams)->Unit(benchmark::kMillisecond);

void BM_SelectionWalkOver100000Files(benchmark::State& state)
{
    ensureVolume();
    Volume volume(gVolumePath);
    volume.selection().setSelectionMode(2);
    volume.selection().setSelectionPatterns("Picture 7", 1);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (FileItem* f = volume.selection().nextSelectedFile(true); f;
             f = volume.selection().nextSelectedFile(false))
            ++found;
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["matches"] = found;
}
BENCHMARK(BM_SelectionWalkOver100000Files)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Our own flag goes before Google Benchmark sees the arguments.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--volume") == 0 && i + 1 < argc) {
            gVolumePath = argv[++i];
            gKeepVolume = true;
        } else if (std::strncmp(argv[i], "--volume=", 9) == 0) {
            gVolumePath = argv[i] + 9;
            gKeepVolume = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (gVolumePath.empty())
        gVolumePath = (std::filesystem::temp_directory_path()
            / ("quarn-volume-bench-" + std::to_string(getpid()) + ".vol"))
                          .string();
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gKeepVolume) {
        std::filesystem::remove(gVolumePath);
        std::filesystem::remove(categoryVolumePath());
        std::filesystem::remove(sqlitePath());
    }
    if (!gTreeFolder.empty())
        std::filesystem::remove_all(gTreeFolder);
    return 0;
}
