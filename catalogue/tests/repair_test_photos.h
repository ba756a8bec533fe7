// The photos and the volume the repair tests damage: 32 photos of the kinds a camera or a scanner
// makes (JPEG with an Exif segment full of zeros, PNG, BMPs whose upper rows are black so that the
// file ends in zero bytes; photos 10 and 12 of one length), imported by copy into a category, every
// third with a stored thumbnail of raw pixels, and two more imported and removed again (their
// blocks wait on the free lists). Built once per test process and name; tests damage copies of its
// bytes.
#pragma once

#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/file_record.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_pages.h"
#include "core/store/volume_format.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quarn::repair_testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using catalogue_testing::readFile;
using catalogue_testing::writeFile;
using testing_support::wordAt;

inline constexpr int kPhotos = 32;

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

// A camera's JPEG: start of image, an Exif segment (mostly zeros, as its tags are), a
// quantisation table, the frame and scan headers, entropy-coded noise (every 0xFF followed by a
// stuffed 0), end of image.
inline Bytes jpegPhoto(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes b = { 0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x00, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0 };
    b.resize(4 + 0x100, 0);
    b.insert(b.end(), { 0xFF, 0xDB, 0x00, 0x43, 0x00 });
    for (int i = 0; i < 64; ++i)
        b.push_back(static_cast<uint8_t>(1 + random() % 50));
    b.insert(b.end(),
        { 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0x00, 0x01, 0x40, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01,
            0x03, 0x11, 0x01 });
    b.insert(b.end(), { 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00 });
    while (b.size() < n - 2) {
        const auto byte = static_cast<uint8_t>(random());
        b.push_back(byte);
        if (byte == 0xFF)
            b.push_back(0x00);
    }
    b.resize(n - 2);
    if (b.back() == 0xFF)
        b.back() = 0x7F;
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

// A PNG: the signature, chunks of noise, and the IEND chunk with its check bytes.
inline Bytes pngPhoto(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes b = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    const Bytes end = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82 };
    while (b.size() < n - end.size())
        b.push_back(static_cast<uint8_t>(random()));
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

// A 24-bit BMP whose lower half is grey noise and whose upper rows are black: stored bottom-up,
// so the file ends in a run of zero bytes.
inline Bytes bmpPhoto(int width, int height, uint32_t seed)
{
    std::mt19937 random(seed);
    const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const size_t size = 54 + row * static_cast<size_t>(height);
    Bytes b(size, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(size));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height / 2; ++y)
        for (size_t x = 0; x < static_cast<size_t>(width) * 3; ++x)
            b[54 + static_cast<size_t>(y) * row + x] = static_cast<uint8_t>(random() | 1u);
    return b;
}

struct Photo {
    std::string path;
    std::string name; // the last part of its path
    Bytes bytes;
};

inline std::vector<Photo> makePhotos(const fs::path& folder)
{
    std::vector<Photo> photos;
    std::mt19937 sizes(74);
    for (int i = 0; i < kPhotos; ++i) {
        Photo p;
        Bytes bytes;
        std::string ext;
        if (i % 4 == 3) {
            bytes = bmpPhoto(40 + static_cast<int>(sizes() % 60), 30 + static_cast<int>(sizes() % 40),
                static_cast<uint32_t>(i));
            ext = ".bmp";
        } else if (i % 4 == 1) {
            bytes = pngPhoto(1500 + sizes() % 30000, static_cast<uint32_t>(i));
            ext = ".png";
        } else {
            // Photos 10 and 12 are of one length.
            bytes = jpegPhoto(
                i == 12 ? photos[10].bytes.size() : 2000 + sizes() % 60000, static_cast<uint32_t>(i));
            ext = ".jpg";
        }
        p.name = "photo " + std::to_string(i) + ext;
        p.path = (folder / p.name).string();
        p.bytes = std::move(bytes);
        writeFile(p.path, p.bytes);
        photos.push_back(std::move(p));
    }
    return photos;
}

struct Healthy {
    std::string path;
    Bytes bytes;
    std::vector<Photo> photos;
};

inline const Healthy& healthyVolume(const std::string& name = "repair-recovery")
{
    static std::map<std::string, Healthy> made;
    if (const auto it = made.find(name); it != made.end())
        return it->second;
    Healthy& h = made[name];
    h = [&name] {
        Healthy built;
        const fs::path folder = fs::path(std::getenv("HOME")) / name;
        fs::remove_all(folder);
        fs::create_directories(folder / "camera");
        built.photos = makePhotos(folder / "camera");
        built.path = (folder / "healthy.vol").string();
        {
            Volume volume(built.path);
            EXPECT_TRUE(volume.loaded());
            const int holidays = volume.addCategory("Holidays", volume.idArrayAt(CategoryKind::kUser));
            volume.selectCategory(holidays);
            for (size_t i = 0; i < built.photos.size(); ++i) {
                FileItem item;
                EXPECT_EQ(volume.addFileByPath(item, built.photos[i].path.c_str()), 1)
                    << volume.lastAddError();
                if (i % 3 == 0) {
                    // A thumbnail of raw pixels, as the program stores them.
                    Bytes pixels(3072);
                    for (size_t k = 0; k < pixels.size(); ++k)
                        pixels[k] = static_cast<uint8_t>(i * 13 + k * 5);
                    const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(pixels.size()) << 8 };
                    RecursiveLockGuard hold(storeOf(volume).lock());
                    FileRecord* record = storeOf(volume).fileTable()->findByPath(built.photos[i].path);
                    EXPECT_NE(record, nullptr);
                    if (record != nullptr) {
                        EXPECT_TRUE(FileRecordThumbnail(*record).storeThumbnail(
                            storeOf(volume), info, pixels.data()));
                    }
                }
            }
            // Two more photos, removed again: their blocks wait on the free lists and must never
            // come back as files.
            for (int i = 0; i < 2; ++i) {
                const std::string gone
                    = (folder / "camera" / ("removed " + std::to_string(i) + ".jpg")).string();
                writeFile(
                    gone, jpegPhoto(9000 + 3000 * static_cast<size_t>(i), 900u + static_cast<uint32_t>(i)));
                FileItem item;
                EXPECT_EQ(volume.addFileByPath(item, gone.c_str()), 1) << volume.lastAddError();
                RecursiveLockGuard hold(storeOf(volume).lock());
                const FileRecord* record = storeOf(volume).fileTable()->findByPath(gone);
                EXPECT_NE(record, nullptr);
                if (record != nullptr) {
                    EXPECT_TRUE(storeOf(volume).files().removeFile(record->id()));
                }
                std::filesystem::remove(gone);
            }
            EXPECT_TRUE(volume.close());
        }
        built.bytes = readFile(built.path);
        return built;
    }();
    return h;
}

// ---------------------------------------------------------------------------------------------
// Where things lie in the healthy volume.

inline uint32_t fileRecordBlock(const Bytes& b)
{
    return wordAt(b, VolumeHeader::kFileRecordSlot);
}

inline uint32_t pageOf(const Bytes& b, uint32_t directorySlot, int page)
{
    return wordAt(b, wordAt(b, directorySlot) + 4u * static_cast<uint32_t>(page));
}

inline void zero(Bytes& b, uint32_t from, uint32_t n)
{
    std::fill(b.begin() + from, b.begin() + from + n, 0);
}

// ---------------------------------------------------------------------------------------------
// Reading the repaired volume from outside.

struct KeptFile {
    std::string path;
    std::string category;
    Bytes bytes;
};

inline std::vector<KeptFile> keptFiles(const std::string& path)
{
    std::vector<KeptFile> kept;
    Volume volume(path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    EXPECT_TRUE(volume.loaded());
    EXPECT_FALSE(volume.damaged()) << volume.damage();
    if (!volume.loaded())
        return kept;
    RecursiveLockGuard hold(storeOf(volume).lock());
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume, &record);
        KeptFile k;
        k.path = record.storedPath(storeOf(volume));
        for (int i = 0; i < record.categories().count(); ++i)
            if (const CategoryRecord* c = storeOf(volume).categories()->get(record.categories().getAt(i)))
                k.category += (k.category.empty() ? "" : ",") + std::string(c->name);
        k.bytes = catalogue_testing::readThroughStream(item);
        kept.push_back(std::move(k));
        return true;
    });
    (void)volume.close();
    return kept;
}

inline std::string nameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

} // namespace quarn::repair_testing
