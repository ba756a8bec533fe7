/*
 * Converts colours with RGB as the hub: toRgbModel leaves the current model and fromRgb enters the
 * target one. The conversions do not clamp components; limits apply only where integers are
 * produced, in scaled and toRgb. Greys come out of fromRgb with hue 0 in HLS and HSV, so a trip
 * through RGB loses whatever hue they had.
 */
#include "media/colour/colour_value.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// One channel of an HLS colour at hue h (degrees).
double hlsChannel(double m1, double m2, double h)
{
    // One turn each way is enough for hues of 0..360, since toRgbModel shifts them by 120 at most:
    // 300 + 120 = 420 becomes 60.
    if (h > 360.0)
        h -= 360.0;
    if (h < 0.0)
        h += 360.0;
    // The channel climbs from m1 to m2 over the first 60 degrees, stays at m2 until 180, falls
    // back by 240 and rests at m1.
    if (h < 60.0)
        return m1 + (m2 - m1) * h / 60.0;
    if (h < 180.0)
        return m2;
    if (h < 240.0)
        return m1 + (m2 - m1) * (240.0 - h) / 60.0;
    return m1;
}

// The hue (degrees) of an RGB colour whose largest component is mx and spread d > 0.
double rgbHue(double r, double g, double b, double mx, double d)
{
    double h;
    // The exact comparison works because mx is a copy of one of the components. The largest one
    // picks a centre of 0, 120 or 240 degrees and the other two move the hue up to 60 either way:
    // (1, 0, 0.5) gives -30, which becomes 330.
    if (r == mx)
        h = (g - b) / d;
    else if (g == mx)
        h = 2.0 + (b - r) / d;
    else
        h = 4.0 + (r - g) / d;
    h *= 60.0;
    if (h < 0.0)
        h += 360.0;
    return h;
}

} // namespace

ColourValue::ColourValue(double hue, double lightness, double saturation)
    : model_(kHls)
    , c1_(hue)
    , c2_(lightness)
    , c3_(saturation)
{ }

ColourValue ColourValue::inModel(int model, double c1, double c2, double c3)
{
    ColourValue v;
    v.model_ = model;
    v.c1_ = c1;
    v.c2_ = c2;
    v.c3_ = c3;
    return v;
}

ColourValue ColourValue::asHls(const ColourValue& other)
{
    return other.convert(kHls);
}

ColourValue ColourValue::convert(int model) const
{
    // Skipping the round trip keeps the components exact, including the hue of a grey.
    if (model == model_)
        return *this;
    return fromRgb(toRgbModel(), model);
}

ColourValue ColourValue::toRgbModel() const
{
    switch (model_) {
    case kCmy:
        return inModel(kRgb, 1.0 - c1_, 1.0 - c2_, 1.0 - c3_);
    case kHls: {
        const double h = std::isfinite(c1_) ? c1_ : 0.0, l = c2_, s = c3_;
        if (s == 0.0)
            return inModel(kRgb, l, l, l);
        // m2 is the largest channel and m1 the smallest, with l as their mean. Hue 0, lightness
        // 0.25, saturation 1 gives m2 = 0.5 and m1 = 0, hence RGB (0.5, 0, 0).
        const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double m1 = 2.0 * l - m2;
        return inModel(
            kRgb, hlsChannel(m1, m2, h + 120.0), hlsChannel(m1, m2, h), hlsChannel(m1, m2, h - 120.0));
    }
    case kHsv: {
        const double s = c2_, v = c3_;
        if (s == 0.0)
            return inModel(kRgb, v, v, v);
        double hue = std::isfinite(c1_) ? c1_ : 0.0;
        if (hue == 360.0)
            hue = 0.0;
        else if (hue > 360.0)
            hue = std::fmod(hue, 360.0);
        // A negative hue is taken round the circle too, so the sector below is always 0..5.
        if (hue < 0.0)
            hue = std::fmod(hue, 360.0) + 360.0;
        // A tiny negative hue can round to exactly 360 in the addition above, which would
        // otherwise fall outside the six sectors.
        if (hue >= 360.0)
            hue = 0.0;
        const double h = hue / 60.0;
        // Hue 90 with s = v = 1 lands in sector 1 with f = 0.5, so q = 0.5 and the result is (0.5,
        // 1, 0).
        const int i = std::clamp(static_cast<int>(h), 0, 5);
        const double f = h - i;
        const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
        switch (i) {
        case 0:
            return inModel(kRgb, v, t, p);
        case 1:
            return inModel(kRgb, q, v, p);
        case 2:
            return inModel(kRgb, p, v, t);
        case 3:
            return inModel(kRgb, p, q, v);
        case 4:
            return inModel(kRgb, t, p, v);
        default:
            return inModel(kRgb, v, p, q);
        }
    }
    default:
        return inModel(kRgb, c1_, c2_, c3_);
    }
}

ColourValue ColourValue::fromRgb(const ColourValue& rgb, int model)
{
    // The components are taken as RGB without checking the model; convert ensures this by passing
    // the result of toRgbModel.
    const double r = rgb.c1_, g = rgb.c2_, b = rgb.c3_;
    const double mx = std::max({ r, g, b }), mn = std::min({ r, g, b });
    switch (model) {
    case kCmy:
        return inModel(kCmy, 1.0 - r, 1.0 - g, 1.0 - b);
    case kHls: {
        const double l = (mx + mn) / 2.0;
        // Greys leave here, before rgbHue would divide by a spread of 0.
        if (mx == mn)
            return inModel(kHls, 0.0, l, 0.0);
        const double d = mx - mn;
        const double s = l <= 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
        return inModel(kHls, rgbHue(r, g, b, mx, d), l, s);
    }
    case kHsv: {
        // Black is given saturation 0 to avoid dividing by zero, and the test below then keeps it
        // and the greys out of rgbHue.
        const double s = mx == 0.0 ? 0.0 : (mx - mn) / mx;
        if (s == 0.0)
            return inModel(kHsv, 0.0, s, mx);
        return inModel(kHsv, rgbHue(r, g, b, mx, mx - mn), s, mx);
    }
    default:
        return rgb;
    }
}

void ColourValue::setFromInts(int a, int b, int c, int model, int divisor)
{
    const double d = divisor == 0 ? 1.0 : static_cast<double>(divisor);
    model_ = model;
    c1_ = a / d;
    c2_ = b / d;
    c3_ = c / d;
}

int ColourValue::scaled(double component, int scale) const
{
    const double v = component * scale;
    // Written as a negated test so that NaN also gives 0.
    if (!(v > 0.0))
        return 0;
    if (v >= scale)
        return scale;
    return static_cast<int>(std::lround(v));
}

int ColourValue::redOf(int scale) const
{
    return scaled(toRgbModel().c1_, scale);
}

int ColourValue::greenOf(int scale) const
{
    return scaled(toRgbModel().c2_, scale);
}

int ColourValue::blueOf(int scale) const
{
    return scaled(toRgbModel().c3_, scale);
}

void ColourValue::toRgb(int scale, int& red, int& green, int& blue) const
{
    const ColourValue rgb = toRgbModel();
    auto channel = [scale](double c) {
        const double v = c * scale + 0.5;
        if (!(v > 0.0))
            return 0;
        // The cap is 255 whatever the scale, whereas scaled caps at the scale itself: a component
        // of 2.0 at scale 100 gives 200 here and 100 there.
        if (v >= 255.0)
            return 255;
        return static_cast<int>(v);
    };
    red = channel(rgb.c1_);
    green = channel(rgb.c2_);
    blue = channel(rgb.c3_);
}

} // namespace quarn
