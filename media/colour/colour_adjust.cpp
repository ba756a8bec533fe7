/*
 * Builds three 256-entry byte tables from an adjustment record and the global settings, and
 * converts that record to and from its ten stored bytes. All table work happens in build, in a
 * fixed order: enable bytes, the record's values, the global additions, then tint with brightness,
 * gamma and contrast, each stage working on the entries the one before left. The values kept
 * afterwards already include the global additions, so building again from them adds those globals
 * a second time wherever they still apply.
 */
#include "media/colour/colour_adjust.h"

#include "media/settings/colour_settings.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

int clampByte(int v)
{
    return std::clamp(v, 0, 255);
}

// value + setting, truncated toward zero and kept within -127..127.
std::int8_t addSetting(std::int8_t value, double setting)
{
    // An infinite or NaN setting counts as 0. The clamp has to come before the cast, because
    // converting a double outside the int range is undefined.
    double sum = value + (std::isfinite(setting) ? setting : 0.0);
    sum = std::clamp(sum, -127.0, 127.0);
    return static_cast<std::int8_t>(static_cast<int>(sum));
}

// Applies a gamma curve (gamma byte / 51) to one table.
void applyGamma(std::array<std::uint8_t, 256>& table, std::uint8_t gammaByte)
{
    const double gamma = gammaByte * (1.0 / 51.0);
    // Gamma byte 0 leaves the table alone, which also keeps the division by gamma below away from
    // zero.
    if (gamma <= 0.0)
        return;
    for (int i = 0; i < 256; ++i) {
        int curve = static_cast<int>(std::pow(i / 255.0, 1.0 / gamma) * 255.0 + 0.5);
        curve = std::min(curve, 255);
        // Adds the curve's distance from the identity instead of passing the entry through the
        // curve, so the tint and brightness shift survives unchanged. With gamma byte 102 (2.0),
        // the curve at 64 is 128; an entry already raised to 74 becomes 128 + 74 - 64 = 138.
        table[i] = static_cast<std::uint8_t>(clampByte(curve + table[i] - i));
    }
}

} // namespace

AdjustValues AdjustValues::decode(const std::uint8_t* bytes)
{
    AdjustValues v;
    // Assembled byte by byte, so the result does not depend on the host's byte order. The caller
    // must supply ten readable bytes.
    v.flags = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    v.contrast = static_cast<std::int8_t>(bytes[2]);
    v.brightness = static_cast<std::int8_t>(bytes[3]);
    v.redTint = static_cast<std::int8_t>(bytes[4]);
    v.greenTint = static_cast<std::int8_t>(bytes[5]);
    v.blueTint = static_cast<std::int8_t>(bytes[6]);
    v.redGamma = bytes[7];
    v.greenGamma = bytes[8];
    v.blueGamma = bytes[9];
    return v;
}

void AdjustValues::encode(std::uint8_t* bytes) const
{
    bytes[0] = static_cast<std::uint8_t>(flags & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(flags >> 8);
    bytes[2] = static_cast<std::uint8_t>(contrast);
    bytes[3] = static_cast<std::uint8_t>(brightness);
    bytes[4] = static_cast<std::uint8_t>(redTint);
    bytes[5] = static_cast<std::uint8_t>(greenTint);
    bytes[6] = static_cast<std::uint8_t>(blueTint);
    bytes[7] = redGamma;
    bytes[8] = greenGamma;
    bytes[9] = blueGamma;
}

AdjustValues AdjustValues::fromRecord(const AdjustmentRecord& record)
{
    return decode(record.bytes.data());
}

AdjustmentRecord AdjustValues::toRecord() const
{
    AdjustmentRecord r;
    encode(r.bytes.data());
    return r;
}

ColourAdjust::ColourAdjust(const AdjustValues& values)
{
    // The enable bytes already hold 1 from their initialiser, but that only matters when the flags
    // contain kKeepEnables; otherwise build overwrites them.
    build(values);
}

void ColourAdjust::setEnable(int index, bool enable)
{
    if (index >= 0 && index < kEnableCount)
        enables_[static_cast<size_t>(index)] = enable ? 1 : 0;
}

bool ColourAdjust::enabled(int index) const
{
    return index >= 0 && index < kEnableCount && enables_[static_cast<size_t>(index)] != 0;
}

void ColourAdjust::freeTables()
{
    tables_.reset();
}

bool ColourAdjust::copyTables(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) const
{
    if (!tables_)
        return false;
    if (red != nullptr)
        std::copy(tables_->red.begin(), tables_->red.end(), red);
    if (green != nullptr)
        std::copy(tables_->green.begin(), tables_->green.end(), green);
    if (blue != nullptr)
        std::copy(tables_->blue.begin(), tables_->blue.end(), blue);
    return true;
}

void ColourAdjust::build(const AdjustValues& v)
{
    // Must run before the global lookups below, which read these bytes. Flags 3 switch all six on,
    // flags 1 switch all six off, and flags 5 keep what setEnable chose earlier.
    if ((v.flags & AdjustValues::kKeepEnables) == 0)
        enables_.fill((v.flags & AdjustValues::kApplyGlobal) != 0 ? 1 : 0);
    if ((v.flags & AdjustValues::kUseValues) != 0) {
        values_ = v;
    } else {
        // The flags are kept even when the values are dropped, so values() still shows how the
        // tables were made.
        values_ = AdjustValues {};
        values_.flags = v.flags;
    }
    if (!tables_)
        tables_ = std::make_unique<Tables>();

    auto global = [this](int index) { return enabled(index) && ColourSettings::GetApply(index); };

    if (global(ColourSettings::kGamma)) {
        double scaled = ColourSettings::GetValue(ColourSettings::kGamma) * 51.0;
        scaled = std::isfinite(scaled) ? std::clamp(scaled, 0.0, 255.0) : 0.0;
        const int g = static_cast<int>(scaled);
        // A file without its own gamma takes the global one; otherwise the global's distance from
        // 51 is added. A global gamma of 1.5 gives g = 76, so an own byte of 102 becomes 102 + 76
        // - 51 = 127, while a global 1.0 changes nothing.
        for (std::uint8_t* gamma : { &values_.redGamma, &values_.greenGamma, &values_.blueGamma })
            *gamma = static_cast<std::uint8_t>(*gamma == 0 ? g : clampByte(*gamma + g - 51));
    }
    if (global(ColourSettings::kBrightness))
        values_.brightness
            = addSetting(values_.brightness, ColourSettings::GetValue(ColourSettings::kBrightness));
    if (global(ColourSettings::kContrast))
        values_.contrast = addSetting(values_.contrast, ColourSettings::GetValue(ColourSettings::kContrast));
    if (global(ColourSettings::kRedTint))
        values_.redTint = addSetting(values_.redTint, ColourSettings::GetValue(ColourSettings::kRedTint));
    if (global(ColourSettings::kGreenTint))
        values_.greenTint
            = addSetting(values_.greenTint, ColourSettings::GetValue(ColourSettings::kGreenTint));
    if (global(ColourSettings::kBlueTint))
        values_.blueTint = addSetting(values_.blueTint, ColourSettings::GetValue(ColourSettings::kBlueTint));

    // Full brightness of 127 moves entries by 102 steps, not 127. With brightness 50 and red tint
    // 10 the red shift is 50, so every red entry from 205 up is already 255.
    const int offset = static_cast<int>(std::lround(values_.brightness * 0.8));
    for (int i = 0; i < 256; ++i) {
        tables_->red[i] = static_cast<std::uint8_t>(clampByte(values_.redTint + offset + i));
        tables_->green[i] = static_cast<std::uint8_t>(clampByte(values_.greenTint + offset + i));
        tables_->blue[i] = static_cast<std::uint8_t>(clampByte(values_.blueTint + offset + i));
    }

    applyGamma(tables_->red, values_.redGamma);
    applyGamma(tables_->green, values_.greenGamma);
    applyGamma(tables_->blue, values_.blueGamma);

    // Both branches meet at a factor of 1.0 for contrast 0. Contrast 100 doubles an entry and -127
    // gives 0.492. The scaling starts from 0, not from middle grey, so raising contrast also
    // brightens.
    const double k = values_.contrast < 0 ? (values_.contrast + 250) * 0.004 : values_.contrast * 0.01 + 1.0;
    for (auto* table : { &tables_->red, &tables_->green, &tables_->blue })
        for (std::uint8_t& entry : *table)
            entry = static_cast<std::uint8_t>(clampByte(static_cast<int>(entry * k)));
}

} // namespace quarn
