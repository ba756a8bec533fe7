// The volume open path over any bytes: the bytes become a volume file (an input shorter than
// the smallest volume is padded with zeros, so small inputs reach the tables too), which is
// opened as the program opens a volume: header, key table, tables and chains, the file records
// with their path and name indexes, the categories and aliases with the category manager's
// counts and index categories; a protected volume is given the corpus's pass phrase. Then every
// file is read back (name, path, annotation, stored data, thumbnail), the categories and the
// selection are walked, a file is added and the volume closed, which saves it.
//
// Everything happens in a temporary folder of the process's own, removed at exit.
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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
        if (FileRecord* r = item.record()) {
            std::optional<SecurityKey> key = fileKey(*r, storeOf(volume));
            auto cipher = key ? key->CreateCipher() : nullptr;
            uint32_t info[2] = {};
            FileRecordThumbnail(*r).readThumbnail(
                storeOf(volume), info, buffer.data(), static_cast<uint32_t>(buffer.size()), cipher.get());
        }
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
    {
        Volume volume(path, VolumeStore::kOpenExisting);
        if (volume.isOpen() && !volume.loaded() && volume.password().HasPassword())
            volume.password().CheckPassword(kPassPhrase);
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
                volume.repairs().repair();
            storeOf(volume).files().addPathRecord((folder().path() / "added picture.jpg").string());
        }
        volume.close();
    }
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(VolumeJournal::pathFor(path), ec);
    return 0;
}
