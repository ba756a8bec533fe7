// Helpers shared by the volume tests: private file paths, raw file bytes, a new volume.
#pragma once

#include "core/crypto/blowfish.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/threads/recursive_lock.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quarn {
class VolumeStore;
// The store open under a path, null when none: the name registry seen by the tests alone (the
// store's header offers no lookup, so no window can reach a store by its name).
VolumeStore* registeredStoreForTests(const std::string& path);
} // namespace quarn

namespace quarn::testing_support {

// A copy of a store's header, read with its volume lock held (Store: VolumeStore, a template so
// that this header needs none of the store's).
template <class Store> VolumeHeader headerOf(Store& store)
{
    RecursiveLockGuard hold(store.lock());
    return store.header();
}

// A path for a new volume file under the private home ("$HOME/volumes/<name>").
inline std::string freshPath(const std::string& name)
{
    return quarn::test::freshVolumePath(name);
}

inline std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void patchFile(const std::string& path, uint32_t offset, const void* bytes, size_t n)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
}

inline void patchWord(const std::string& path, uint32_t offset, uint32_t value)
{
    const uint8_t b[4] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24) };
    patchFile(path, offset, b, 4);
}

inline uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes.at(offset)) | static_cast<uint32_t>(bytes.at(offset + 1)) << 8
        | static_cast<uint32_t>(bytes.at(offset + 2)) << 16
        | static_cast<uint32_t>(bytes.at(offset + 3)) << 24;
}

inline Blowfish keyed(const std::string& text)
{
    Blowfish b;
    b.SetKey(static_cast<int>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
    return b;
}

// An open volume: its file (with the store's 250000-byte window) and header.
struct OpenVolume {
    std::string path;
    std::unique_ptr<VolumeFile> file;
    VolumeHeader header;

    // Creates a new volume at path.
    static std::unique_ptr<OpenVolume> create(const std::string& name)
    {
        auto v = std::make_unique<OpenVolume>();
        v->path = freshPath(name);
        v->file = std::make_unique<VolumeFile>(v->path, VolumeFile::kModeReadWrite);
        v->file->setWindowSize(250000);
        EXPECT_TRUE(createVolume(*v->file, v->header));
        return v;
    }
    // Opens an existing volume and reads its header.
    static std::unique_ptr<OpenVolume> open(const std::string& path)
    {
        auto v = std::make_unique<OpenVolume>();
        v->path = path;
        v->file = std::make_unique<VolumeFile>(path, VolumeFile::kModeReadWrite);
        v->file->setWindowSize(250000);
        EXPECT_EQ(checkVolumeFile(*v->file, v->header), VolumeCheck::Ok);
        return v;
    }
    // Writes the header when changed and closes the file.
    void close()
    {
        if (header.changed)
            writeHeader(*file, header);
        file->close();
    }
};

} // namespace quarn::testing_support
