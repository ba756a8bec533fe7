// Speed of the volume file and its paged record tables: random record reads and writes over
// more pages than the cache holds, and text lookups, with and without a cipher. The file is
// journaled as a volume's is, and every flush of a table is committed as a volume's save is.
// Also the undo at the next open of a save cut short that rewrote the whole volume (as setting a
// password does): its time and the memory it takes, whatever the size of the journal.
#include "core/crypto/blowfish.h"
#include "core/store/record_tables.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/store/volume_journal.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarn;

struct BenchVolume {
    explicit BenchVolume(bool ciphered)
    {
        path = (std::filesystem::temp_directory_path() / ("quarn-bench-" + std::to_string(getpid()) + ".vol"))
                   .string();
        std::filesystem::remove(path);
        std::filesystem::remove(VolumeJournal::pathFor(path));
        file = std::make_unique<VolumeFile>(path, VolumeFile::kModeReadWrite);
        file->setWindowSize(250000);
        file->startJournal();
        createVolume(*file, header);
        file->commit();
        const char text[] = "benchmark key";
        key.SetKey(sizeof text - 1, reinterpret_cast<const uint8_t*>(text));
        cipher = ciphered ? &key : nullptr;
    }
    ~BenchVolume()
    {
        file.reset();
        std::filesystem::remove(path);
        std::filesystem::remove(VolumeJournal::pathFor(path));
    }
    std::string path;
    std::unique_ptr<VolumeFile> file;
    VolumeHeader header;
    Blowfish key;
    const Blowfish* cipher = nullptr;
};

// 100 pages of data records (four times the 25 cached slots), read and rewritten at random.
void BM_DataTableRandomAccess(benchmark::State& state)
{
    BenchVolume v(state.range(0) != 0);
    DataTable table(*v.file, v.header, v.header.firstBlock(VolumeHeader::kDataDirectorySlot), nullptr);
    table.rekey(nullptr, v.cipher);
    const int records = 84 * 100;
    for (int i = 0; i < records; ++i)
        table.addRecord();
    table.flush();
    v.file->commit();
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pick(0, records - 1);
    for (auto _ : state) {
        const int i = pick(random);
        std::optional<DataRecord> r = table.recordAt(i);
        r->size += 1;
        table.putRecord(i, *r);
        benchmark::DoNotOptimize(r);
    }
    table.flush();
    v.file->commit();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataTableRandomAccess)->Arg(0)->Arg(1)->ArgName("cipher");

// Adding file entries page after page, flushed and saved every 1000 records.
void BM_FileEntryAppend(benchmark::State& state)
{
    BenchVolume v(state.range(0) != 0);
    FileEntryTable table(*v.file, v.header, v.header.firstBlock(VolumeHeader::kEntryDirectorySlot), nullptr);
    table.rekey(nullptr, v.cipher);
    int n = 0;
    for (auto _ : state) {
        const int i = table.addRecord();
        table.putEntry(i, FileEntry(static_cast<uint32_t>(i), 1));
        if (++n % 1000 == 0) {
            table.flush();
            v.file->commit();
        }
    }
    table.flush();
    v.file->commit();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileEntryAppend)->Arg(0)->Arg(1)->ArgName("cipher");

// Looking up paths in a text table of 40 pages, without and with the hash index.
void BM_TextTableFind(benchmark::State& state)
{
    BenchVolume v(false);
    TextTable table(*v.file, v.header, v.header.firstBlock(VolumeHeader::kText1DirectorySlot), nullptr,
        TextTable::kUnique);
    const int texts = 2000;
    for (int i = 0; i < texts; ++i)
        table.add("/home/user/pictures/2024/holiday/img_" + std::to_string(i) + ".jpg");
    table.flush();
    v.file->commit();
    table.setIndexed(state.range(0) != 0);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, texts - 1);
    for (auto _ : state) {
        const std::string text
            = "/home/user/pictures/2024/holiday/img_" + std::to_string(pick(random)) + ".jpg";
        benchmark::DoNotOptimize(table.find(text));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextTableFind)->Arg(0)->Arg(1)->ArgName("indexed");

// Streaming 2048-byte pages through the write-behind window, then reading them back.
void BM_VolumeFilePages(benchmark::State& state)
{
    BenchVolume v(state.range(0) != 0);
    v.file->setCipher(v.cipher);
    uint8_t page[2048] = {};
    const uint32_t base = v.file->size();
    uint32_t at = 0;
    for (auto _ : state) {
        v.file->Seek(base + at);
        v.file->write(page, sizeof page);
        v.file->Seek(base + at);
        v.file->read(page, sizeof page);
        at = (at + sizeof page) % (sizeof page * 500);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * static_cast<int64_t>(sizeof page));
}
BENCHMARK(BM_VolumeFilePages)->Arg(0)->Arg(1)->ArgName("cipher");

// A volume of n MiB whose every byte a save rewrote before it was cut short (the file closed
// without its commit, as a kill leaves it), then opened again: the undo puts every sector back
// from the journal. It runs in a child process, whose peak memory is the undo's (undo_peak_MiB;
// journal_MiB is the journal's size).
void BM_UndoOfASaveThatRewroteTheWholeVolume(benchmark::State& state)
{
    const uint32_t bytes = static_cast<uint32_t>(state.range(0)) << 20;
    const std::string path
        = (std::filesystem::temp_directory_path() / ("quarn-bench-undo-" + std::to_string(getpid()) + ".vol"))
              .string();
    double peakMiB = 0;
    double journalMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        std::filesystem::remove(VolumeJournal::pathFor(path));
        {
            // Freed before the child is made, so that its memory is the undo's alone.
            std::vector<uint8_t> contents(bytes, 0x11);
            VolumeFile file(path, VolumeFile::kModeReadWrite);
            file.startJournal();
            file.write(contents.data(), bytes);
            file.commit();
            file.close();
            std::fill(contents.begin(), contents.end(), uint8_t { 0x22 });
            file.open(path, VolumeFile::kModeReadWrite);
            file.setWindowSize(250000);
            file.startJournal();
            file.Seek(0);
            file.write(contents.data(), bytes);
            file.flushWindow();
            file.close(); // cut short: no commit
        }
        journalMiB
            = static_cast<double>(std::filesystem::file_size(VolumeJournal::pathFor(path))) / (1 << 20);
        state.ResumeTiming();
        const pid_t pid = fork();
        if (pid == 0) {
            VolumeFile file(path, VolumeFile::kModeReadWrite);
            _exit(file.startJournal() && file.recoveredSave() ? 0 : 1);
        }
        int status = 0;
        rusage usage {};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
        state.PauseTiming();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the save was not undone");
        peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    std::filesystem::remove(VolumeJournal::pathFor(path));
    state.counters["undo_peak_MiB"] = peakMiB;
    state.counters["journal_MiB"] = journalMiB;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_UndoOfASaveThatRewroteTheWholeVolume)
    ->Arg(64)
    ->Arg(256)
    ->ArgName("MiB")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
