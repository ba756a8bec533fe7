/*
 * Checks ColourValue, a colour held as three numbers together with the model they belong to: HLS,
 * RGB, CMY or HSV. A table of known pairs drives the conversions, and the other tests cover
 * conversion to the same model, filling from integers and reading out scaled, rounded RGB
 * integers. Hues are in degrees and the other components normally run from 0 to 1, but values
 * outside those ranges can be stored and are only wrapped or clamped when they are converted or
 * read out.
 */
#include "media/colour/colour_value.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// The tolerance of 1e-9 is there because conversions divide and subtract doubles, so a result such
// as 0.7 need not be bit for bit the literal. The model is compared exactly.
void expectComponents(const ColourValue& v, int model, double a, double b, double c)
{
    EXPECT_EQ(v.model(), model);
    EXPECT_NEAR(v.c1(), a, 1e-9);
    EXPECT_NEAR(v.c2(), b, 1e-9);
    EXPECT_NEAR(v.c3(), c, 1e-9);
}

TEST(ColourValue, DefaultIsBlackHls)
{
    ColourValue v;
    expectComponents(v, ColourValue::kHls, 0, 0, 0);
    // Three bare numbers are taken as HLS; a colour in another model has to be made with inModel.
    expectComponents(ColourValue(10, 0.5, 0.25), ColourValue::kHls, 10, 0.5, 0.25);
}

// Each row: a colour in one model and the same colour in another.
struct Conversion {
    int fromModel;
    // The order of the components depends on the model: hue, lightness, saturation for HLS but
    // hue, saturation, value for HSV.
    double f1, f2, f3;
    int toModel;
    double t1, t2, t3;
};

TEST(ColourValue, ConvertsBetweenModels)
{
    // For RGB (0.75, 0.5, 0.25) the lightness is (0.75 + 0.25) / 2 = 0.5, the saturation 0.5 / 1 =
    // 0.5 and the hue 60 x (0.5 - 0.25) / 0.5 = 30. Above lightness 0.5 the divisor changes: (0.9,
    // 0.8, 0.7) gives 0.2 / (2 - 1.6) = 0.5. Greys have no hue and get 0, and going back, a
    // saturation of 0 makes the hue irrelevant. Hues outside the circle wrap, so 480 acts as 120
    // and -120 as 240.
    const Conversion table[] = {
        { ColourValue::kHls, 0, 0.5, 1, ColourValue::kRgb, 1, 0, 0 },
        { ColourValue::kRgb, 0, 0, 1, ColourValue::kHls, 240, 0.5, 1 },
        { ColourValue::kRgb, 0, 1, 0, ColourValue::kHls, 120, 0.5, 1 },
        { ColourValue::kRgb, 1, 0, 0.5, ColourValue::kHls, 330, 0.5, 1 },
        { ColourValue::kRgb, 0.2, 0.2, 0.2, ColourValue::kHls, 0, 0.2, 0 },
        { ColourValue::kRgb, 0.75, 0.5, 0.25, ColourValue::kHls, 30, 0.5, 0.5 },
        { ColourValue::kRgb, 0.9, 0.8, 0.7, ColourValue::kHls, 30, 0.8, 0.5 },
        { ColourValue::kHls, 30, 0.8, 0.5, ColourValue::kRgb, 0.9, 0.8, 0.7 },
        { ColourValue::kHls, 480, 0.5, 1, ColourValue::kRgb, 0, 1, 0 },
        { ColourValue::kHls, -120, 0.5, 1, ColourValue::kRgb, 0, 0, 1 },
        { ColourValue::kHls, 77, 0.3, 0, ColourValue::kRgb, 0.3, 0.3, 0.3 },
        { ColourValue::kRgb, 0.25, 0.5, 1, ColourValue::kCmy, 0.75, 0.5, 0 },
        { ColourValue::kCmy, 0.75, 0.5, 0, ColourValue::kRgb, 0.25, 0.5, 1 },
        { ColourValue::kCmy, 1, 0, 1, ColourValue::kHls, 120, 0.5, 1 },
        { ColourValue::kRgb, 1, 0.5, 0, ColourValue::kHsv, 30, 1, 1 },
        { ColourValue::kRgb, 0, 0, 0, ColourValue::kHsv, 0, 0, 0 },
        { ColourValue::kRgb, 0.5, 0.25, 0.5, ColourValue::kHsv, 300, 0.5, 0.5 },
        { ColourValue::kHsv, 0, 1, 1, ColourValue::kRgb, 1, 0, 0 },
        { ColourValue::kHsv, 60, 1, 1, ColourValue::kRgb, 1, 1, 0 },
        { ColourValue::kHsv, 90, 1, 1, ColourValue::kRgb, 0.5, 1, 0 },
        { ColourValue::kHsv, 180, 0.5, 1, ColourValue::kRgb, 0.5, 1, 1 },
        { ColourValue::kHsv, 240, 1, 0.5, ColourValue::kRgb, 0, 0, 0.5 },
        { ColourValue::kHsv, 270, 1, 1, ColourValue::kRgb, 0.5, 0, 1 },
        { ColourValue::kHsv, 330, 1, 1, ColourValue::kRgb, 1, 0, 0.5 },
        { ColourValue::kHsv, 360, 1, 1, ColourValue::kRgb, 1, 0, 0 },
        { ColourValue::kHsv, 420, 1, 1, ColourValue::kRgb, 1, 1, 0 },
        { ColourValue::kHsv, -60, 1, 1, ColourValue::kRgb, 1, 0, 1 },
        { ColourValue::kHsv, 123, 0, 0.4, ColourValue::kRgb, 0.4, 0.4, 0.4 },
        { ColourValue::kHsv, 0, 1, 1, ColourValue::kHls, 0, 0.5, 1 },
    };
    for (const Conversion& c : table) {
        // Names the row in every failure message, since the checks inside the helper would
        // otherwise all report the same lines.
        SCOPED_TRACE(testing::Message() << "model " << c.fromModel << " (" << c.f1 << ", " << c.f2 << ", "
                                        << c.f3 << ") to model " << c.toModel);
        ColourValue from = ColourValue::inModel(c.fromModel, c.f1, c.f2, c.f3);
        expectComponents(from.convert(c.toModel), c.toModel, c.t1, c.t2, c.t3);
        // convert returns a new value and must leave its source as it was.
        expectComponents(from, c.fromModel, c.f1, c.f2, c.f3);
    }
}

TEST(ColourValue, ConvertToOwnModelReturnsTheValueUnchanged)
{
    // An HSV hue of 720 would normalise on the way through RGB; to its own model it stays.
    for (int model = 0; model < 4; ++model) {
        // The 2 and -1 are out of range as well, so any clamping would show up in the exact
        // comparison.
        ColourValue v = ColourValue::inModel(model, 720, 2, -1);
        EXPECT_EQ(v.convert(model), v);
    }
    ColourValue rgb = ColourValue::inModel(ColourValue::kRgb, 0, 0, 1);
    expectComponents(ColourValue::asHls(rgb), ColourValue::kHls, 240, 0.5, 1);
    ColourValue copy = rgb;
    EXPECT_EQ(copy.model(), ColourValue::kRgb);
}

TEST(ColourValue, SetFromIntsDividesEachComponent)
{
    ColourValue v;
    v.setFromInts(255, 128, 0, ColourValue::kRgb, 255);
    expectComponents(v, ColourValue::kRgb, 1, 128 / 255.0, 0);
    // A divisor of 0 means no division: the integers are stored as they are, not turned into
    // infinities.
    v.setFromInts(7, 8, 9, ColourValue::kCmy, 0);
    expectComponents(v, ColourValue::kCmy, 7, 8, 9);
}

TEST(ColourValue, ScaledComponentsRoundAndClamp)
{
    // 0.5 x 255 = 127.5 rounds away from zero; above 1 and below 0 clamp.
    ColourValue v = ColourValue::inModel(ColourValue::kRgb, 0.5, 1.2, -0.1);
    EXPECT_EQ(v.redOf(255), 128);
    EXPECT_EQ(v.greenOf(255), 255);
    EXPECT_EQ(v.blueOf(255), 0);
    EXPECT_EQ(v.redOf(100), 50);
    // The start values of -1 cannot be results, so a component that toRgb failed to write would be
    // noticed, even where 0 is expected.
    int r = -1, g = -1, b = -1;
    v.toRgb(255, r, g, b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    // toRgb clamps to a byte whatever the scale.
    ColourValue::inModel(ColourValue::kRgb, 0.4, 0.9, 1).toRgb(1000, r, g, b);
    // 0.4 x 1000 = 400 is above a byte and stops at 255.
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    // The components of other models are taken through RGB first.
    ColourValue hls(0, 0.5, 1);
    EXPECT_EQ(hls.redOf(255), 255);
    EXPECT_EQ(hls.greenOf(255), 0);
    ColourValue::inModel(ColourValue::kCmy, 0.2, 0.6, 1).toRgb(255, r, g, b);
    // CMY is the complement of RGB: 1 - 0.2 = 0.8 gives 204, 1 - 0.6 = 0.4 gives 102 and 1 - 1
    // gives 0.
    EXPECT_EQ(r, 204);
    EXPECT_EQ(g, 102);
    EXPECT_EQ(b, 0);
}

} // namespace
} // namespace quarn
