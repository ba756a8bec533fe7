// ColourValue: one colour in one of four colour models, converted between them through RGB.
// The colour dialogs and the preview patterns keep their colours in it.
//
//   model 0 RGB: red, green, blue, each 0..1
//   model 1 CMY: cyan = 1 - red, magenta = 1 - green, yellow = 1 - blue
//   model 2 HLS: hue in degrees 0..360, lightness 0..1, saturation 0..1
//   model 3 HSV: hue in degrees 0..360, saturation 0..1, value 0..1
//
// A plain value: copied freely, used by any thread.
#pragma once

namespace quarn {

class ColourValue {
public:
    enum Model : int { kRgb = 0, kCmy = 1, kHls = 2, kHsv = 3 };

    // HLS with all components 0.
    ColourValue() = default;
    // An HLS colour.
    ColourValue(double hue, double lightness, double saturation);
    // Copies keep their model; asHls() is the converting copy.
    ColourValue(const ColourValue&) = default;
    ColourValue& operator=(const ColourValue&) = default;

    // A value in any model, components as given.
    static ColourValue inModel(int model, double c1, double c2, double c3);
    // The same colour as HLS.
    static ColourValue asHls(const ColourValue& other);

    int model() const { return model_; }
    double c1() const { return c1_; }
    double c2() const { return c2_; }
    double c3() const { return c3_; }

    // A copy in the target model; this value is unchanged. A copy in the same model is the value
    // as it stands; otherwise the colour goes to RGB first and from there to the target. A model
    // code outside 0..3 is read as RGB and, as a target, gives the RGB form.
    ColourValue convert(int model) const;

    // Components a / divisor, b / divisor, c / divisor in the given model (a divisor of 0 counts
    // as 1).
    void setFromInts(int a, int b, int c, int model, int divisor);

    // The RGB component times scale, rounded half away from zero, clamped to 0 .. scale.
    int redOf(int scale) const;
    int greenOf(int scale) const;
    int blueOf(int scale) const;
    // Each RGB component times scale plus 0.5, truncated and clamped to 0..255.
    void toRgb(int scale, int& red, int& green, int& blue) const;

    bool operator==(const ColourValue&) const = default;

private:
    ColourValue toRgbModel() const;
    static ColourValue fromRgb(const ColourValue& rgb, int model);
    int scaled(double component, int scale) const;

    int model_ = kHls;
    double c1_ = 0.0;
    double c2_ = 0.0;
    double c3_ = 0.0;
};

} // namespace quarn
