/*
 * Keeps the magnifier's options in one process-wide record and moves them between it and a
 * profile. Get, Set and Reset copy the whole record; Load fills it field by field, falling back on
 * the struct's own initialisers, and Save writes the same keys back. The magnification travels as
 * a scaled integer, so Load divides by the factor that storedMagnification multiplies by.
 */
#include "media/settings/magnifier_settings.h"

#include "platform/registry.h"
#include "platform/settings_record.h"

#include <cmath>

namespace quarn {

namespace {

constexpr const char* kSection = "Settings";
constexpr double kMagnificationScale = 10000.0;

MagnifierSettings& record()
{
    static SettingsRecord<MagnifierSettings> r;
    return r.get();
}

int storedMagnification(double magnification)
{
    double v = magnification * kMagnificationScale;
    // Has to come before the clamp: fmin returns the other operand for a NaN, so a NaN would end
    // up stored as 2147483647 instead of 0.
    if (!std::isfinite(v))
        v = 0.0;
    // Keeps the rounding and the cast within a 32-bit int: 1e9 scales to 1e13 and is stored as
    // 2147483647.
    v = std::fmax(std::fmin(v, 2147483647.0), -2147483648.0);
    return static_cast<int>(std::lround(v));
}

} // namespace

MagnifierSettings MagnifierSettings::Get()
{
    return record();
}

void MagnifierSettings::Set(const MagnifierSettings& settings)
{
    record() = settings;
}

void MagnifierSettings::Reset()
{
    record() = MagnifierSettings();
}

void MagnifierSettings::Load(const Profile& profile)
{
    const MagnifierSettings d;
    auto flag = [&](const char* key, bool fallback) {
        return profile.GetProfileInt(kSection, key, fallback ? 1 : 0) != 0;
    };
    MagnifierSettings& r = record();
    r.drawCircle = flag("MagDrawCircle", d.drawCircle);
    r.drawBorder = flag("MagDrawBorder", d.drawBorder);
    r.drawTitle = flag("MagDrawTitle", d.drawTitle);
    r.followCursor = flag("MagFollowCursor", d.followCursor);
    r.underWindow = flag("MagUnderWin", d.underWindow);
    // The fallback is scaled like a stored value, so a missing key gives 5000 / 10000.0 = 0.5.
    r.magnification = profile.GetProfileInt(kSection, "MagDefMag", storedMagnification(d.magnification))
        / kMagnificationScale;
    r.defaultSize = profile.GetProfileInt(kSection, "MagDefSize", d.defaultSize);
}

void MagnifierSettings::Save(Profile& profile)
{
    const MagnifierSettings& r = record();
    profile.WriteProfileInt(kSection, "MagDrawCircle", r.drawCircle ? 1 : 0);
    profile.WriteProfileInt(kSection, "MagDrawBorder", r.drawBorder ? 1 : 0);
    profile.WriteProfileInt(kSection, "MagDrawTitle", r.drawTitle ? 1 : 0);
    profile.WriteProfileInt(kSection, "MagFollowCursor", r.followCursor ? 1 : 0);
    profile.WriteProfileInt(kSection, "MagUnderWin", r.underWindow ? 1 : 0);
    profile.WriteProfileInt(kSection, "MagDefMag", storedMagnification(r.magnification));
    profile.WriteProfileInt(kSection, "MagDefSize", r.defaultSize);
}

} // namespace quarn
