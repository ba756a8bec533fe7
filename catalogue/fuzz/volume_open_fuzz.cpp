// The volume open path over any bytes: the bytes become a volume file (an input shorter than
// the smallest volume is padded with zeros, so small inputs reach the tables too), which is
// opened as the program opens a volume: header, key table, tables and chains, the file records
// with their path and name indexes, the categories and aliases with the category manager's
// counts and index categories; a protected volume is given the corpus's pass phrase. Then every
// file is read back (name, path, annotation, stored data, thumbnail), the categories and the
// selection are walked, a linked file with a thumbnail and a file kept in the volume are added, and
// the volume is closed, which saves it.
//
// A volume that opened whole and was found whole to its close must open whole again after that
// save, holding what it held when it saved: every file with the same bytes and every category.
// The program's own writes never land on what it keeps (a free list bent into a table that the
// open took for whole would have the add written over the table, or the table's save over the
// added file). A volume that breaks this ends the run (abort), so the input is kept as a crash.
//
// Everything happens in a temporary folder of the process's own, removed at exit.
#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/file_key.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/volume_format.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_repair.h"
#include "testing/fuzz_scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quarn;
namespace fs = std::filesystem;

// The corpus's protected volumes use this pass phrase.
constexpr const char* kPassPhrase = "fuzz";

const fuzzing::ScratchFolder& folder()
{
    static const fuzzing::ScratchFolder f("quarn-volume-fuzz");
    return f;
}

void readBack(Volume& volume)
{
    FileTable* files = storeOf(volume).fileTable();
    if (!files)
        return;
    std::vector<int> ids;
    files->forEachRecord([&](FileRecord& r) {
        ids.push_back(r.id());
        return ids.size() < 2000;
    });
    std::vector<uint8_t> buffer(16384);
    for (int id : ids) {
        FileItem item = volume.fileItem(id);
        (void)item.name();
        (void)item.recordText();
        (void)item.properties().annotationTitle();
        (void)item.properties().annotationDescription();
        (void)item.properties().sourceUrl();
        (void)item.properties().author();
        ShortList categories;
        item.categories(categories);
        FileItemStream stream(&item);
        if (stream.open())
            for (int n = 0; n < 8 && stream.read(buffer.data(), static_cast<int64_t>(buffer.size())) > 0;
                 ++n) { }
        // The record, its key and its thumbnail are read as the program reads them: with the
        // volume lock held.
        RecursiveLockGuard hold(storeOf(volume).lock());
        if (FileRecord* r = item.record()) {
            std::optional<SecurityKey> key = fileKey(*r, storeOf(volume));
            auto cipher = key ? key->CreateCipher() : nullptr;
            uint32_t info[2] = {};
            FileRecordThumbnail(*r).readThumbnail(
                storeOf(volume), info, buffer.data(), static_cast<uint32_t>(buffer.size()), cipher.get());
        }
    }
}

// A photo of 1500 bytes in the scratch folder (one block of size class 2 when kept).
const std::string& keptPhoto()
{
    static const std::string path = [] {
        const std::string p = (folder().path() / "kept photo.jpg").string();
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        const std::string bytes = "\xFF\xD8\xFF\xE0" + std::string(1496, '\x81');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }();
    return path;
}

// What a whole volume holds: its files' ids and its categories (by name and parent) but those the
// program keeps by itself.
struct Held {
    std::map<int, uint64_t> files; // id -> a hash of the bytes its stream reads
    std::set<std::pair<std::string, int>> categories;
};

// A hash (FNV-1a) of what a file's stream reads, its first 128 KiB.
uint64_t streamHash(Volume& volume, int id)
{
    FileItem item = volume.fileItem(id);
    FileItemStream stream(&item);
    uint64_t hash = 14695981039346656037ull;
    if (!stream.open())
        return hash;
    uint8_t buffer[16384];
    for (int n = 0; n < 8; ++n) {
        const int64_t got = stream.read(buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (int64_t i = 0; i < got; ++i)
            hash = (hash ^ buffer[i]) * 1099511628211ull;
    }
    return hash;
}

Held heldBy(Volume& volume)
{
    Held held;
    std::vector<int> ids;
    if (FileTable* files = storeOf(volume).fileTable())
        files->forEachRecord([&](FileRecord& r) {
            ids.push_back(r.id());
            return ids.size() < 2000;
        });
    for (int id : ids)
        held.files[id] = streamHash(volume, id);
    // The categories the program keeps by itself (folders, index categories) come and go with
    // the files; the rest stay.
    const int folders = volume.idArrayAt(CategoryKind::kDirectories);
    const int index = volume.idArrayAt(CategoryKind::kIndex);
    RecursiveLockGuard hold(storeOf(volume).lock());
    if (CategoryTable* table = categoryTableOf(volume))
        for (int id = 0; id < table->slotCount(); ++id)
            if (const CategoryRecord* r = table->get(id);
                r != nullptr && !table->isDescendant(id, folders) && !table->isDescendant(id, index))
                held.categories.emplace(r->name, r->parent);
    return held;
}

// Opens the volume saved at the path again: it must be whole and hold what `before` held.
void expectWholeAgain(const std::string& path, const Held& before)
{
    Volume volume(path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    if (volume.isOpen() && !volume.loaded() && volume.password().HasPassword())
        volume.password().CheckPassword(kPassPhrase);
    const char* broken = nullptr;
    std::string damage;
    if (!volume.loaded()) {
        broken = "no longer opens";
    } else if (volume.damaged()) {
        broken = "opens damaged";
        damage = volume.damage();
    } else {
        const Held after = heldBy(volume);
        for (const auto& [id, hash] : before.files) {
            const auto file = after.files.find(id);
            if (file == after.files.end())
                broken = "lost a file";
            else if (file->second != hash)
                broken = "reads other bytes for a file";
        }
        for (const auto& category : before.categories)
            if (after.categories.count(category) == 0)
                broken = "lost a category";
    }
    if (broken != nullptr) {
        std::fprintf(stderr, "A volume that opened whole %s after its own save%s%s\n", broken,
            damage.empty() ? "" : ": ", damage.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (folder().path().empty())
        return 0;
    const std::string path = (folder().path() / "input.vol").string();
    {
        std::vector<uint8_t> bytes(data, data + size);
        if (bytes.size() < kMinVolumeSize)
            bytes.resize(kMinVolumeSize, 0);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool openedWhole = false;
    bool closedWhole = false;
    Held held;
    {
        Volume volume(path, VolumeStore::kOpenExisting);
        if (volume.isOpen() && !volume.loaded() && volume.password().HasPassword())
            volume.password().CheckPassword(kPassPhrase);
        openedWhole = volume.loaded() && !volume.damaged() && !volume.readOnly();
        if (volume.loaded()) {
            readBack(volume);
            RecursiveLockGuard guard(storeOf(volume).lock());
            volume.selection().categoryIdList(true);
            if (CategoryIdList* list = volume.selection().categoryIds())
                for (int n = 0; n < 5000 && list->next(); ++n) { }
            int walked = 0;
            for (FileItem* item = volume.selection().nextSelectedFile(true); item && walked < 2000;
                 item = volume.selection().nextSelectedFile(false))
                ++walked;
            // A damaged volume is written only after a repair; the fuzzer repairs some.
            if (volume.damaged() && size % 2 == 0)
                storeOf(volume).repairs().repair();
            // A linked picture with its thumbnail, and a photo kept in the volume: blocks from
            // the free lists of two size classes.
            if (FileRecord* added
                = storeOf(volume).files().addPathRecord((folder().path() / "added picture.jpg").string())) {
                const std::vector<uint8_t> thumbnail(1500, 0x5A);
                const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(thumbnail.size()) << 8 };
                FileRecordThumbnail(*added).storeThumbnail(storeOf(volume), info, thumbnail.data());
            }
            storeOf(volume).files().fileIdForPath(keptPhoto(), VolumeStore::kImportStore);
            if (openedWhole && !volume.damaged())
                held = heldBy(volume);
        }
        closedWhole = volume.close() && openedWhole && !volume.damaged();
    }
    if (closedWhole)
        expectWholeAgain(path, held);
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(VolumeJournal::pathFor(path), ec);
    return 0;
}
