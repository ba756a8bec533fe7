// The picture and media settings records: defaults of an empty profile, values read from the
// profile, save and load round trips, the display-mode accessors and the screen rectangles
// against the desktop's size.
#include "media/settings/bookmark_settings.h"
#include "media/settings/colour_settings.h"
#include "media/settings/display_mode.h"
#include "media/settings/display_settings.h"
#include "media/settings/magnifier_settings.h"
#include "media/settings/media_settings.h"
#include "media/settings/play_action_settings.h"
#include "media/settings/screen_settings.h"
#include "media/settings/slideshow_settings.h"
#include "platform/registry.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace quarn {
namespace {

// All keys in these tests are written and read under this one section, so they must match the
// section that the load and save calls use.
constexpr const char* kSection = "Settings";

// The settings are reached through static accessors and so outlive a single test. The fixture
// therefore resets them before and after each test, which keeps the tests independent of the order
// they run in.
class MediaSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto dir = std::filesystem::path(std::getenv("HOME")) / "settings";
        std::filesystem::create_directories(dir);
        // The running test's name becomes the file name, so tests don't share a store. Removing
        // the file next makes sure values from an earlier run can't pass for defaults.
        const auto file
            = dir / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
        std::filesystem::remove(file);
        // The store has to exist first because the profile is built on a reference to it. TearDown
        // releases the two in the opposite order.
        store_ = std::make_unique<Registry>(file);
        profile_ = std::make_unique<Profile>(*store_);
        resetAll();
    }
    void TearDown() override
    {
        resetAll();
        profile_.reset();
        store_.reset();
    }
    // Besides the settings records this drops the installed desktop size function, which may be a
    // lambda from a test body, and sets layout kinds 0 to 3 back to 0.
    static void resetAll()
    {
        resetMediaSettings();
        setDesktopSizeFunction({});
        for (int kind = 0; kind <= 3; ++kind)
            ViewerLayout::SetValue(kind, 0);
    }
    // A failed ASSERT here returns from this helper only. The test is marked as failed, but its
    // body carries on with the next statement.
    void write(const char* key, int value) { ASSERT_TRUE(profile_->WriteProfileInt(kSection, key, value)); }
    // INT_MIN stands for a missing key, so a key that was not saved can't be mistaken for a real
    // value such as 0 or -33.
    int read(const char* key) const { return profile_->GetProfileInt(kSection, key, INT_MIN); }

    std::unique_ptr<Registry> store_;
    std::unique_ptr<Profile> profile_;
};

TEST_F(MediaSettingsTest, EmptyProfileGivesTheDefaults)
{
    // Two fields are spoiled before the load, so the expected 0 and 3 below must come from the
    // load itself and not from records that nobody touched.
    DisplayMode::Get(0)->where = 9;
    DisplayMode::Get(2)->maxWindows = 9;
    loadMediaSettings(*profile_);

    // The three records have different defaults: where is 0, 2 and 1, mode is 0, 1 and 3, and only
    // record 2 has a maxWindows of 3.
    EXPECT_EQ(*DisplayMode::Get(0),
        (DisplayMode { .where = 0, .mode = 0, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 }));
    EXPECT_EQ(*DisplayMode::Get(1),
        (DisplayMode { .where = 2, .mode = 1, .size = 2, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 }));
    EXPECT_EQ(*DisplayMode::Get(2),
        (DisplayMode { .where = 1, .mode = 3, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 3 }));
    EXPECT_EQ(SlideshowSettings::Get(), SlideshowSettings());
    // The comparison above would hold for whatever default the type declares; the literal pins the
    // actual number.
    EXPECT_EQ(SlideshowSettings::Get().delay, 1);
    EXPECT_EQ(PlayActionSettings::Get(), PlayActionSettings());
    const BookmarkSettings& b = BookmarkSettings::Get();
    EXPECT_TRUE(b.storeThumb);
    EXPECT_TRUE(b.storeImage);
    EXPECT_EQ(b.imageQuality, 65);
    EXPECT_EQ(b.action, 1);
    EXPECT_EQ(b.browser, 1);
    EXPECT_EQ(b.hotVirtualKey, 0);
    EXPECT_EQ(b.hotModifier, 0);
    const MagnifierSettings m = MagnifierSettings::Get();
    EXPECT_TRUE(m.drawCircle && m.drawBorder && m.drawTitle);
    EXPECT_FALSE(m.followCursor || m.underWindow);
    EXPECT_DOUBLE_EQ(m.magnification, 0.5);
    EXPECT_EQ(m.defaultSize, 1);
    EXPECT_DOUBLE_EQ(ColourSettings::GetValue(ColourSettings::kGamma), 1.0);
    for (int i = 0; i < ColourSettings::kCount; ++i)
        EXPECT_FALSE(ColourSettings::GetApply(i)) << i;
    // No desktop size known: both rectangles are a 1280 x 1024 desktop.
    const ScreenRect desktop {
        .left = 0, .right = 1279, .top = 0, .bottom = 1023, .width = 1280, .height = 1024
    };
    // The right and bottom edges are inclusive, so a width of 1280 starting at 0 ends at 1279 and
    // a height of 1024 ends at 1023.
    EXPECT_EQ(ScreenSettings::Get(2), desktop);
    EXPECT_EQ(ScreenSettings::Get(3), desktop);
}

TEST_F(MediaSettingsTest, ProfileValuesAreRead)
{
    write("SSHow", 4); // read back through the other spelling
    // The key prefix selects the record: DispSC is record 0, DispDC is record 1 and SS is record
    // 2, as the expectations after the load show.
    write("DispSCWhere", 3);
    // Flags are stored as integers and any of the nonzero values used here counts as set: 7 reads
    // back as 1, and GammaApply 5 and MagUnderWin 2 read back as true.
    write("DispDCNativeAnim", 7);
    write("DispDCMaxWin", 9);
    write("SSanimNativeSize", 0);
    // Gamma is kept in thousandths, so 1500 becomes 1.5, while contrast and the tints are plain
    // whole numbers.
    write("GammaValue", 1500);
    write("GammaApply", 5);
    write("Contrast", -20);
    write("ContrastApply", 1);
    write("BlueTint", 12);
    // Magnification is kept in ten-thousandths: 12500 / 10000 = 1.25.
    write("MagDefMag", 12500);
    write("MagUnderWin", 2);
    write("SSdelay", 8);
    write("SSaudioSync", 1);
    write("PlayAnimAction", 3);
    write("BookmarkImageQuality", 90);
    write("BookmarkStoreThumb", 0);
    write("FullScrLeft", 10);
    write("FullScrRight", 809);
    write("FullScrTop", 20);
    write("FullScrBottom", 619);
    // The stored width and height are independent of the edges: 10 to 809 spans 800 pixels, yet
    // 1024 must come back as written.
    write("FullScrWidth", 1024);
    write("FullScrHeight", 768);
    // The zero width makes the whole desktop record void, so the left edge of 55 written next must
    // not show up in the result.
    write("DesktopWidth", 0);
    write("DesktopLeft", 55);
    setDesktopSizeFunction([](int& w, int& h) {
        w = 1920;
        h = 1080;
        return true;
    });
    loadMediaSettings(*profile_);

    EXPECT_EQ(DisplayMode::GetMode(2), 4);
    EXPECT_EQ(DisplayMode::GetWhere(0), 3);
    EXPECT_EQ(DisplayMode::Get(1)->nativeAnimSize, 1);
    EXPECT_EQ(DisplayMode::Get(1)->maxWindows, 9);
    EXPECT_EQ(DisplayMode::Get(2)->nativeAnimSize, 0);
    EXPECT_DOUBLE_EQ(ColourSettings::GetValue(ColourSettings::kGamma), 1.5);
    EXPECT_TRUE(ColourSettings::GetApply(ColourSettings::kGamma));
    EXPECT_DOUBLE_EQ(ColourSettings::GetValue(ColourSettings::kContrast), -20);
    EXPECT_TRUE(ColourSettings::GetApply(ColourSettings::kContrast));
    EXPECT_DOUBLE_EQ(ColourSettings::GetValue(ColourSettings::kBlueTint), 12);
    // A value without its Apply key is still read, but its switch stays off.
    EXPECT_FALSE(ColourSettings::GetApply(ColourSettings::kBlueTint));
    EXPECT_DOUBLE_EQ(MagnifierSettings::Get().magnification, 1.25);
    EXPECT_TRUE(MagnifierSettings::Get().underWindow);
    EXPECT_EQ(SlideshowSettings::Get().delay, 8);
    EXPECT_TRUE(SlideshowSettings::Get().audioSync);
    EXPECT_EQ(PlayActionSettings::Get().animAction, 3);
    EXPECT_EQ(BookmarkSettings::Get().imageQuality, 90);
    EXPECT_FALSE(BookmarkSettings::Get().storeThumb);
    EXPECT_EQ(ScreenSettings::Get(2),
        (ScreenRect { .left = 10, .right = 809, .top = 20, .bottom = 619, .width = 1024, .height = 768 }));
    // A desktop record without a width is the current desktop.
    EXPECT_EQ(ScreenSettings::Get(3),
        (ScreenRect { .left = 0, .right = 1919, .top = 0, .bottom = 1079, .width = 1920, .height = 1080 }));
}

TEST_F(MediaSettingsTest, SavedSettingsLoadBackUnchanged)
{
    // Each field of record 0 differs from its default, so a field that the save or the load leaves
    // out shows up as a mismatch.
    DisplayMode::Set(
        0, { .where = 3, .mode = 2, .size = 1, .frame = 1, .nativeAnimSize = 0, .maxWindows = 7 });
    DisplayMode::Set(
        1, { .where = 1, .mode = 4, .size = 0, .frame = 2, .nativeAnimSize = 1, .maxWindows = 2 });
    DisplayMode::Set(
        2, { .where = 2, .mode = 4, .size = 2, .frame = 1, .nativeAnimSize = 0, .maxWindows = 5 });
    const SlideshowSettings show { .maxVideo = 3,
        .showImages = false,
        .showMovies = true,
        .showAudio = false,
        .audioSync = true,
        .autoAdvance = false,
        .delay = 12,
        .prompt = true };
    SlideshowSettings::Set(show);
    PlayActionSettings::Set({ .videoAction = 1, .animAction = 2, .audioAction = 3 });
    // This record has no setter call here: Get returns a reference to the live record, and
    // assigning through it changes the settings.
    BookmarkSettings::Get() = BookmarkSettings { .storeThumb = false,
        .storeImage = false,
        .imageQuality = 33,
        .action = 2,
        .browser = 0,
        .hotVirtualKey = 0x51,
        .hotModifier = 6 };
    // 3 / 10000 and 4.007 are the kind of values a truncating save would lower by one.
    MagnifierSettings mag;
    mag.magnification = 3 / 10000.0;
    mag.drawBorder = false;
    mag.followCursor = true;
    mag.defaultSize = 4;
    MagnifierSettings::Set(mag);
    ColourSettings::SetValue(ColourSettings::kGamma, 4007 * 0.001);
    ColourSettings::SetApply(ColourSettings::kGamma, true);
    ColourSettings::SetValue(ColourSettings::kRedTint, -33);
    ColourSettings::SetApply(ColourSettings::kBrightness, true);
    // The twelve numbers in the two rectangles are all different, so swapped edges or swapped
    // records can't go unnoticed.
    const ScreenRect full { .left = 1, .right = 2, .top = 3, .bottom = 4, .width = 5, .height = 6 };
    const ScreenRect desk { .left = 7, .right = 8, .top = 9, .bottom = 10, .width = 11, .height = 12 };
    ScreenSettings::Set(2, full);
    ScreenSettings::Set(3, desk);

    // These are copies by value. Get returns pointers into the live records, which the reset below
    // overwrites.
    const DisplayMode saved[3] = { *DisplayMode::Get(0), *DisplayMode::Get(1), *DisplayMode::Get(2) };
    saveMediaSettings(*profile_);
    EXPECT_EQ(read("SSHow"), 4);
    // The save multiplies by 10000 and must round: 0.0003 is stored as 3, not 2.
    EXPECT_EQ(read("MagDefMag"), 3);
    EXPECT_EQ(read("GammaValue"), 4007);
    EXPECT_EQ(read("RedTint"), -33);
    EXPECT_EQ(read("BrightnessApply"), 1);
    EXPECT_EQ(read("DispSCNativeAnim"), 0);

    // Without this reset the checks below would pass on the values still in memory, even if the
    // load did nothing.
    resetAll();
    loadMediaSettings(*profile_);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*DisplayMode::Get(i), saved[i]) << i;
    EXPECT_EQ(SlideshowSettings::Get(), show);
    EXPECT_EQ(PlayActionSettings::Get(), (PlayActionSettings { 1, 2, 3 }));
    EXPECT_EQ(BookmarkSettings::Get().hotVirtualKey, 0x51);
    EXPECT_EQ(BookmarkSettings::Get().imageQuality, 33);
    EXPECT_FALSE(BookmarkSettings::Get().storeImage);
    EXPECT_EQ(MagnifierSettings::Get(), mag);
    EXPECT_DOUBLE_EQ(ColourSettings::GetValue(ColourSettings::kGamma), 4.007);
    EXPECT_DOUBLE_EQ(ColourSettings::GetValue(ColourSettings::kRedTint), -33);
    EXPECT_TRUE(ColourSettings::GetApply(ColourSettings::kBrightness));
    EXPECT_EQ(ScreenSettings::Get(2), full);
    EXPECT_EQ(ScreenSettings::Get(3), desk);

    // The records on disk survive the store being reopened.
    ASSERT_EQ(store_->flush(), RegistryStatus::Ok);
    // A second store opened on the same path sees only what the flush wrote out. The lower-case
    // key also shows that the lookup ignores case, and the fallback of 0 can't be confused with
    // the saved 4.
    Registry again(store_->path());
    Profile reread(again);
    EXPECT_EQ(reread.GetProfileInt(kSection, "sshow", 0), 4);
}

TEST_F(MediaSettingsTest, RecordsResetToTheirOwnDefaults)
{
    SlideshowSettings::Set({ .maxVideo = 9, .delay = 30, .prompt = true });
    SlideshowSettings::Reset();
    // The expected values are spelled out instead of using a default-constructed record, so a
    // changed default is noticed here.
    EXPECT_EQ(SlideshowSettings::Get(),
        (SlideshowSettings { .maxVideo = 1,
            .showImages = true,
            .showMovies = true,
            .showAudio = true,
            .audioSync = false,
            .autoAdvance = true,
            .delay = 1,
            .prompt = false }));
    PlayActionSettings::Set({ 4, 5, 6 });
    PlayActionSettings::Clear();
    EXPECT_EQ(PlayActionSettings::Get(), (PlayActionSettings { 0, 0, 0 }));
    // Fields not named in the initializer keep their member defaults; only the three given here
    // move away from them.
    MagnifierSettings::Set({ .drawCircle = false, .magnification = 3.0, .defaultSize = 0 });
    MagnifierSettings::Reset();
    EXPECT_EQ(MagnifierSettings::Get(), MagnifierSettings());
}

TEST_F(MediaSettingsTest, DisplayModeAccessors)
{
    // Both sides are pointers, so this checks identity: an index outside 0 to 2 yields record 0
    // itself, not a copy.
    EXPECT_EQ(DisplayMode::Get(7), DisplayMode::Get(0));
    EXPECT_EQ(DisplayMode::Get(-1), DisplayMode::Get(0));
    const DisplayMode before[3] = { *DisplayMode::Get(0), *DisplayMode::Get(1), *DisplayMode::Get(2) };
    // Writes treat a bad index differently from reads. They are dropped, where a fallback to
    // record 0 would overwrite its settings.
    DisplayMode::Set(
        3, { .where = 3, .mode = 3, .size = 3, .frame = 3, .nativeAnimSize = 0, .maxWindows = 3 });
    DisplayMode::SetMode(5, 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*DisplayMode::Get(i), before[i]);

    DisplayMode::SetMode(1, 2);
    EXPECT_EQ(DisplayMode::GetMode(1), 2);
    // After the fixture's reset the where values of records 0, 1 and 2 are 0, 2 and 1, so the
    // search for 2 finds record 1 and the search for 1 finds record 2. No record has 3, which
    // gives a null pointer here and mode 0 below.
    EXPECT_EQ(DisplayMode::FindByWhere(2), DisplayMode::Get(1));
    EXPECT_EQ(DisplayMode::FindByWhere(1), DisplayMode::Get(2));
    EXPECT_EQ(DisplayMode::FindByWhere(3), nullptr);
    EXPECT_EQ(DisplayMode::GetModeByWhere(2), 2);
    EXPECT_EQ(DisplayMode::GetModeByWhere(3), 0);
    EXPECT_EQ(DisplayMode::IndexOf(DisplayMode::Get(2)), 2);
    DisplayMode other;
    // IndexOf goes by address, not by content. A record outside the table and a null pointer both
    // give 3, one past the last index.
    EXPECT_EQ(DisplayMode::IndexOf(&other), 3);
    EXPECT_EQ(DisplayMode::IndexOf(nullptr), 3);
    EXPECT_TRUE(DisplayMode::IsWhereSize(2, 2));
    EXPECT_FALSE(DisplayMode::IsWhereSize(1, 0)); // record 2 does not count

    // Resetting a single record gives other values than loading an empty profile: record 2 gets
    // where 2 and maxWindows 4 here, but 1 and 3 there.
    DisplayMode::Reset(DisplayMode::Get(2));
    EXPECT_EQ(*DisplayMode::Get(2),
        (DisplayMode { .where = 2, .mode = 3, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 }));
    // A record outside the table has no defaults of its own and gets ones throughout, with
    // maxWindows at INT_MAX.
    DisplayMode::Reset(&other);
    EXPECT_EQ(other,
        (DisplayMode {
            .where = 1, .mode = 1, .size = 1, .frame = 1, .nativeAnimSize = 1, .maxWindows = INT_MAX }));

    EXPECT_EQ(ViewerLayout::SetValue(3, 4), 4);
    EXPECT_EQ(ViewerLayout::GetValue(3), 4);
    EXPECT_EQ(ViewerLayout::GetValue(9), 0);
}

TEST_F(MediaSettingsTest, ScreenRectanglesFollowTheDesktopsSize)
{
    int width = 1600, height = 1200;
    // The lambda captures both variables by reference, so assigning to them later changes the
    // desktop size without installing a new function.
    setDesktopSizeFunction([&](int& w, int& h) {
        w = width;
        h = height;
        return true;
    });
    ScreenSettings::Set(
        2, { .left = 100, .right = 499, .top = 50, .bottom = 349, .width = 800, .height = 600 });
    struct Case {
        int width, height;
        // The area lists left, top, right, bottom with exclusive right and bottom edges, unlike
        // the record, so 499 becomes 500. Each edge is then scaled by itself: on a 1000 wide
        // desktop 100 * 1000 / 800 = 125 and 500 * 1000 / 800 = 625. At 799 the left edge is
        // 99.875 and is cut to 99.
        ScreenArea area;
    };
    const Case cases[] = {
        { 800, 600, { 100, 50, 500, 350 } }, // same desktop: the record as it stands
        { 1600, 1200, { 200, 100, 1000, 700 } }, // twice the size
        { 1000, 600, { 125, 50, 625, 350 } }, // wider only
        { 799, 599, { 99, 49, 499, 349 } }, // truncated
        { 0, 768, { 0, 0, 0, 768 } }, // no usable desktop: its own rectangle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        width = c.width;
        height = c.height;
        // Starting from -1 shows that each field is really written, since 0 is a valid expected
        // result.
        ScreenArea area { -1, -1, -1, -1 };
        ScreenRect::scaled(2, area);
        EXPECT_EQ(area, c.area);
    }
    // A record without a stored size gives the whole desktop instead of a division by zero.
    width = 1024;
    height = 768;
    ScreenSettings::Set(3, { .left = 5, .right = 6, .top = 7, .bottom = 8, .width = 0, .height = 0 });
    ScreenArea area;
    ScreenRect::scaled(3, area);
    EXPECT_EQ(area, (ScreenArea { 0, 0, 1024, 768 }));
    // A desktop that cannot be measured counts as 1280 x 1024.
    setDesktopSizeFunction([](int&, int&) { return false; });
    EXPECT_EQ(ScreenRect::FromDesktop(),
        (ScreenRect { .left = 0, .right = 1279, .top = 0, .bottom = 1023, .width = 1280, .height = 1024 }));
    // Only codes 2 and 3 are records.
    ScreenSettings::Set(4, { .left = 9, .width = 9 });
    // Reading with code 4 gives the same answer as code 3, so an unknown code falls back instead
    // of failing.
    EXPECT_EQ(ScreenSettings::Get(4), ScreenSettings::Get(3));
}

} // namespace
} // namespace quarn
