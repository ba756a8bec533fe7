// Colour adjustment of pictures: AdjustValues, the ten bytes of adjustment a catalogued file
// may carry in the volume, and ColourAdjust, which turns them (plus the global ColourSettings)
// into three 256-entry lookup tables that DibImage::applyColourAdjust runs the picture's
// colours through.
//
// Stored layout of AdjustValues (10 bytes, little-endian):
//   0-1 flags   u16  bit 0: use this record's values (else all count as 0); bit 1: also apply
//                    the global colour settings; bit 2: keep the ColourAdjust's enable bytes
//                    (else all six follow bit 1)
//   2   contrast, 3 brightness, 4 red tint, 5 green tint, 6 blue tint: i8, -127..127, 0 neutral
//   7-9 red, green, blue gamma: u8, gamma x 51 (51 = 1.0), 0 = no gamma curve
//
// ColourAdjust owns its tables (made by build, freed by freeTables and the destructor). Values
// are plain data for one thread at a time; build reads the global ColourSettings.
#pragma once

#include "core/store/volume_records.h"

#include <array>
#include <cstdint>
#include <memory>

namespace quarn {

struct AdjustValues {
    static constexpr std::uint32_t kSize = 10;
    static constexpr std::uint16_t kUseValues = 1;
    static constexpr std::uint16_t kApplyGlobal = 2;
    static constexpr std::uint16_t kKeepEnables = 4;

    std::uint16_t flags = kUseValues | kApplyGlobal;
    std::int8_t contrast = 0;
    std::int8_t brightness = 0;
    std::int8_t redTint = 0;
    std::int8_t greenTint = 0;
    std::int8_t blueTint = 0;
    std::uint8_t redGamma = 0;
    std::uint8_t greenGamma = 0;
    std::uint8_t blueGamma = 0;

    // The initial record: flags 3, all values 0.
    void init() { *this = AdjustValues(); }

    static AdjustValues decode(const std::uint8_t* bytes);
    void encode(std::uint8_t* bytes) const;
    // The same ten bytes as kept in the volume's adjustment table.
    static AdjustValues fromRecord(const AdjustmentRecord& record);
    AdjustmentRecord toRecord() const;

    bool operator==(const AdjustValues&) const = default;
};
static_assert(
    sizeof(std::uint16_t) + 5 * sizeof(std::int8_t) + 3 * sizeof(std::uint8_t) == AdjustValues::kSize);
static_assert(AdjustmentRecord::kSize == AdjustValues::kSize);

class ColourAdjust {
public:
    static constexpr int kEnableCount = 6;

    // The initial values, no tables, every enable byte 1.
    ColourAdjust() = default;
    // Every enable byte 1, then build(values).
    explicit ColourAdjust(const AdjustValues& values);
    ColourAdjust(const ColourAdjust&) = delete;
    ColourAdjust& operator=(const ColourAdjust&) = delete;

    // Makes the three tables from the values and the global colour settings (enable byte i and
    // the setting's apply flag i both needed for global setting i).
    void build(const AdjustValues& values);
    void freeTables();
    bool hasTables() const { return tables_ != nullptr; }

    // One of the six enable bytes (ColourSettings index order); other indexes are ignored.
    void setEnable(int index, bool enable);
    bool enabled(int index) const;

    // The values the tables were built from, the global additions included.
    const AdjustValues& values() const { return values_; }

    // Copies the tables into caller buffers of 256 bytes each (any may be null). False, with
    // nothing copied, when there are no tables.
    bool copyTables(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) const;
    // Entry i of the tables (identity when there are none).
    std::uint8_t red(std::uint8_t i) const { return tables_ ? tables_->red[i] : i; }
    std::uint8_t green(std::uint8_t i) const { return tables_ ? tables_->green[i] : i; }
    std::uint8_t blue(std::uint8_t i) const { return tables_ ? tables_->blue[i] : i; }

private:
    struct Tables {
        std::array<std::uint8_t, 256> red;
        std::array<std::uint8_t, 256> green;
        std::array<std::uint8_t, 256> blue;
    };

    AdjustValues values_;
    std::unique_ptr<Tables> tables_;
    std::array<std::uint8_t, kEnableCount> enables_ { 1, 1, 1, 1, 1, 1 };
};

} // namespace quarn
