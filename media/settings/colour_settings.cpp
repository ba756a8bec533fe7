/*
 * Holds six numbers and six switches in one mutex-guarded record and moves them to and from
 * integer profile keys. Loading, saving and resetting go through the four accessors, which lock
 * for a single element at a time. No lock is thus held during profile access, but a reader on
 * another thread can see some elements changed and others not yet. The two save methods split the
 * keys, so saving one group leaves the other's stored values alone.
 */
#include "media/settings/colour_settings.h"

#include "core/threads/thread_annotations.h"
#include "platform/registry.h"

#include <cmath>

namespace quarn {

namespace {

constexpr const char* kSection = "Settings";
// The position in both key tables and in the record's arrays is the index constant, so their
// orders must change together.
constexpr const char* kValueKeys[ColourSettings::kCount]
    = { "Contrast", "Brightness", "GammaValue", "RedTint", "GreenTint", "BlueTint" };
constexpr const char* kApplyKeys[ColourSettings::kCount]
    = { "ContrastApply", "BrightnessApply", "GammaApply", "RedTintApply", "GreenTintApply", "BlueTintApply" };

struct Record {
    Mutex mutex;
    double values[ColourSettings::kCount] GUARDED_BY(mutex) = { 0.0, 0.0, 1.0, 0.0, 0.0, 0.0 };
    bool apply[ColourSettings::kCount] GUARDED_BY(mutex) = {};
};

Record& record()
{
    static Record r;
    return r;
}

bool inRange(int index)
{
    return index >= 0 && index < ColourSettings::kCount;
}

// A stored integer for a value, kept within the integer range: gamma x 1000 rounded to the
// nearest integer (so that a gamma read and saved again keeps its number), the others
// truncated.
int storedValue(int index, double value)
{
    // Scaling comes before the finite test, so a product that overflows to infinity is stored as 0
    // too.
    double v = index == ColourSettings::kGamma ? value * 1000.0 : value;
    if (!std::isfinite(v))
        v = 0.0;
    // The clamp has to precede the conversion, since converting a double outside the target's
    // range is undefined. A gamma of 3000000 scales to 3000000000 and is stored as 2147483647; a
    // tint of -3.7 passes the clamp and truncates to -3.
    v = std::fmax(std::fmin(v, 2147483647.0), -2147483648.0);
    return static_cast<int>(index == ColourSettings::kGamma ? std::lround(v) : static_cast<long>(v));
}

void saveIndexes(Profile& profile, std::initializer_list<int> indexes)
{
    // The index goes straight into the key tables, so callers must pass 0 to 5.
    for (int i : indexes)
        profile.WriteProfileInt(kSection, kValueKeys[i], storedValue(i, ColourSettings::GetValue(i)));
    for (int i : indexes)
        profile.WriteProfileInt(kSection, kApplyKeys[i], ColourSettings::GetApply(i) ? 1 : 0);
}

} // namespace

double ColourSettings::GetValue(int index)
{
    if (!inRange(index))
        return 0.0;
    Record& r = record();
    MutexLock lock(r.mutex);
    return r.values[index];
}

void ColourSettings::SetValue(int index, double value)
{
    if (!inRange(index))
        return;
    Record& r = record();
    MutexLock lock(r.mutex);
    r.values[index] = value;
}

bool ColourSettings::GetApply(int index)
{
    if (!inRange(index))
        return false;
    Record& r = record();
    MutexLock lock(r.mutex);
    return r.apply[index];
}

void ColourSettings::SetApply(int index, bool apply)
{
    if (!inRange(index))
        return;
    Record& r = record();
    MutexLock lock(r.mutex);
    r.apply[index] = apply;
}

void ColourSettings::Load(const Profile& profile)
{
    // The factor undoes the scaling in storedValue: 1150 gives about 1.15, and a missing key gives
    // 1000 and so the neutral 1.0.
    SetValue(kGamma, profile.GetProfileInt(kSection, "GammaValue", 1000) * 0.001);
    SetApply(kGamma, profile.GetProfileInt(kSection, "GammaApply", 0) != 0);
    for (int i : { kRedTint, kGreenTint, kBlueTint, kBrightness, kContrast })
        SetValue(i, profile.GetProfileInt(kSection, kValueKeys[i], 0));
    for (int i : { kContrast, kBrightness, kRedTint, kGreenTint, kBlueTint })
        SetApply(i, profile.GetProfileInt(kSection, kApplyKeys[i], 0) != 0);
}

void ColourSettings::SaveColours(Profile& profile)
{
    saveIndexes(profile, { kContrast, kBrightness, kRedTint, kGreenTint, kBlueTint });
}

void ColourSettings::SaveGamma(Profile& profile)
{
    saveIndexes(profile, { kGamma });
}

void ColourSettings::Reset()
{
    for (int i = 0; i < kCount; ++i) {
        SetValue(i, i == kGamma ? 1.0 : 0.0);
        SetApply(i, false);
    }
}

} // namespace quarn
