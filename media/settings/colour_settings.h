// ColourSettings: the global colour adjustment the user sets once for every picture shown:
// six values with an apply flag each, indexed
//   0 contrast, 1 brightness, 2 gamma (1.0 neutral), 3 red tint, 4 green tint, 5 blue tint.
// Every picture's ColourAdjust adds the values whose apply flag is set (and whose own enable
// byte allows it).
//
// Profile keys, section "Settings" (integers): "Contrast", "Brightness", "RedTint",
// "GreenTint", "BlueTint" as signed numbers; "GammaValue" as gamma x 1000 (default 1000,
// written rounded to the nearest integer); the apply flags "ContrastApply", "BrightnessApply",
// "GammaApply", "RedTintApply", "GreenTintApply", "BlueTintApply" as 0 or 1 (default 0).
//
// The record is process-wide. Each access takes a small lock, so any thread may read or change
// it and never sees half a value (the option pages change it; picture decoders read it).
#pragma once

namespace quarn {

class Profile;

struct ColourSettings {
    static constexpr int kContrast = 0;
    static constexpr int kBrightness = 1;
    static constexpr int kGamma = 2;
    static constexpr int kRedTint = 3;
    static constexpr int kGreenTint = 4;
    static constexpr int kBlueTint = 5;
    static constexpr int kCount = 6;

    // Index 0..5; other indexes read 0 / false and write nothing.
    static double GetValue(int index);
    static void SetValue(int index, double value);
    static bool GetApply(int index);
    static void SetApply(int index, bool apply);

    // Reads every colour key ("GammaValue", "GammaApply", "RedTint", "GreenTint", "BlueTint",
    // "Brightness", "Contrast", then the five other apply keys), with the defaults above.
    static void Load(const Profile& profile);
    // What the colour page writes: the tints, brightness and contrast with their apply keys.
    static void SaveColours(Profile& profile);
    // What the gamma option page writes: "GammaValue" and "GammaApply".
    static void SaveGamma(Profile& profile);
    // Back to the defaults: gamma 1.0, everything else 0, nothing applied.
    static void Reset();
};

} // namespace quarn
