#include "shell/controls/window_picker.h"
#include "shell/tests/controls_test_support.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

// Without an X server (the offscreen platform here) picking is unavailable, and the user is told.
TEST(WindowPicker, WithoutAnXServerItSaysItIsUnavailable)
{
    ControlsApplication();
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        GTEST_SKIP() << "an X server is here";
    RecordedPrompts prompts;
    WindowPicker picker;
    EXPECT_FALSE(WindowPicker::available());
    EXPECT_FALSE(picker.Start(1, [](uint32_t, int, int) {}));
    EXPECT_FALSE(picker.picking());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, WindowPicker::kUnavailableText);
}

} // namespace
} // namespace quarn
