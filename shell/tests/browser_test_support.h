// Helpers of the thumbnail browser's tests: a volume of catalogued pictures with stored
// thumbnails (linked records of paths that need not exist, so nothing is decoded), the folder
// for pictures a person looks at, and a check that a cell pixel has a colour.
#pragma once

#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/file_record.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/volume_store_files.h"
#include "media/thumbnails/thumbnail.h"
#include "shell/tests/shell_test_support.h"

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quarn::testing {

inline std::filesystem::path testOutputFolder()
{
    const std::filesystem::path folder(QUARN_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(folder);
    return folder;
}

// 16-bit (5-5-5) thumbnail bits of w x h: a colour ramp that differs per picture number.
inline std::vector<std::uint8_t> rampThumbnail(int w, int h, int number)
{
    const int stride = (16 * w + 31) / 32 * 4;
    std::vector<std::uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int r = (x * 31) / std::max(1, w - 1);
            const int g = (y * 31) / std::max(1, h - 1);
            const int b = (number * 7) % 32;
            const std::uint16_t v = static_cast<std::uint16_t>((r << 10) | (g << 5) | b);
            bits[static_cast<size_t>(y) * static_cast<size_t>(stride) + 2 * static_cast<size_t>(x)]
                = static_cast<std::uint8_t>(v & 0xFF);
            bits[static_cast<size_t>(y) * static_cast<size_t>(stride) + 2 * static_cast<size_t>(x) + 1]
                = static_cast<std::uint8_t>(v >> 8);
        }
    return bits;
}

// Stores a 16-bit thumbnail of w x h with the record.
inline bool storeRampThumbnail(Volume& volume, FileRecord& record, int w, int h, int number)
{
    const std::vector<std::uint8_t> bits = rampThumbnail(w, h, number);
    const std::uint32_t info[2]
        = { static_cast<std::uint32_t>(w) | (static_cast<std::uint32_t>(h) << 12) | (16u << 24),
              static_cast<std::uint32_t>(bits.size()) << 8 };
    RecursiveLockGuard hold(storeOf(volume).lock());
    return FileRecordThumbnail(record).storeThumbnail(storeOf(volume), info, bits.data());
}

// A volume in the test's home with `count` catalogued JPEG pictures "Picture 0001" ... of
// varying sizes, dates and pixel sizes, each with a stored thumbnail (landscape 64 x 48 or
// portrait 48 x 64).
class PictureVolume {
public:
    explicit PictureVolume(int count, const std::string& name = "browser.vol")
    {
        const std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "volumes";
        std::filesystem::create_directories(dir);
        path_ = (dir / name).string();
        std::filesystem::remove(path_);
        volume_ = std::make_unique<Volume>(path_);
        // The records are made with the volume lock held, as the program makes them.
        RecursiveLockGuard hold(storeOf(*volume_).lock());
        for (int i = 1; i <= count; ++i) {
            char title[64];
            std::snprintf(title, sizeof title, "/pictures/Picture %04d.jpg", i);
            FileRecord* record = storeOf(*volume_).files().addPathRecord(title);
            if (record == nullptr)
                continue;
            record->setTypeByte(2);
            // Sizes, dates and pixel sizes in an order of their own, so that each column sorts
            // differently from the names.
            record->setSize(static_cast<std::uint32_t>(((i * 7919) % 1000 + 1) * 1024));
            record->setCreated(1600000000u + static_cast<std::uint32_t>((i * 104729) % 100000));
            const int w = 640 + (i * 37) % 400, h = 480 + (i * 53) % 300;
            record->setImageInfo(w, h, 24);
            const bool landscape = i % 3 != 0;
            storeRampThumbnail(*volume_, *record, landscape ? 64 : 48, landscape ? 48 : 64, i);
            items_.emplace_back(volume_.get(), record);
        }
    }
    ~PictureVolume()
    {
        items_.clear();
        volume_.reset();
        std::filesystem::remove(path_);
    }

    Volume& volume() { return *volume_; }
    const std::vector<FileItem>& items() const { return items_; }

private:
    std::string path_;
    std::unique_ptr<Volume> volume_;
    std::vector<FileItem> items_;
};

inline bool sameColour(const QImage& image, int x, int y, const QColor& colour)
{
    return image.pixelColor(x, y).rgb() == colour.rgb();
}

} // namespace quarn::testing
