/*
 * Checks that ColorSchemes loads, edits and saves its table of named colour schemes correctly.
 * Fixture tests get an empty user.ini of their own, which a Registry opens and a Profile wraps.
 * Tests either seed that store and call Load, or edit a table, call SaveCurrent and examine the
 * stored values. Where persistence matters, reopen() replaces both store objects before a second
 * ColorSchemes loads. The expected built-in table is kBuiltInTexts, whose position in the list is
 * the scheme's index. The last tests need no store and cover text parsing, the preset slot and
 * name cutting.
 */
#include "core/settings/colour_schemes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Full paths for tests that reach into the Registry directly. The schemes key holds one text value
// per scheme, named after it, plus the working scheme under "_QuarnDefaultScheme_". Profile calls
// name just the last part, such as "Settings".
constexpr std::string_view kSchemesKey = "Software\\Morvane Software\\Quarn\\1.0\\ColorSchemes";
constexpr std::string_view kSettingsKey = "Software\\Morvane Software\\Quarn\\1.0\\Settings";

// The built-in schemes in table order, as their stored texts.
const std::vector<std::pair<std::string, std::string>> kBuiltInTexts = {
    { "<Windows Default>",
        "ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff "
        "ffffffff ffffffff " },
    { "pure-white", "0 ffffff 0 ffffff ffffff 0 ffffff ffffff 808080 0 ffffffff " },
    { "off-white", "0 f0fbff 0 f0fbff f0fbff 0 f0fbff ffffff 808080 0 ffffffff " },
    { "paper", "4d4d4d edfafe 0 edfafe edfafe 0 edfafe ffffff 808080 0 ffffffff " },
    { "monochrome", "4d4d4d edfafe 4d4d4d edfafe 808080 0 a4a0a0 ffffff 808080 0 ffffffff " },
    { "monochrome-2", "4d4d4d edfafe 80 edfafe 808080 84eff4 646464 ffffff 808080 1 ffffffff " },
    { "monochrome-3", "0 edfafe 80 edfafe 808080 f0fbff 808080 ffffff 808080 1 ffffffff " },
    { "light-gray", "0 eeeeee 80 eeeeee a4a0a0 0 a4a0a0 ffffff 808080 0 ffffffff " },
    { "medium-gray", "800000 d4d4d4 0 a4a0a0 808080 f0fbff a4a0a0 ffffff 808080 1 ffffffff " },
    { "dark-gray", "ddf4f7 646464 edfafe 646464 646464 f0fbff 646464 ffffff 808080 1 ffffffff " },
    { "dark-gray-2", "800000 edfafe 0 edfafe 646464 f0fbff 646464 ffffff 808080 1 ffffffff " },
    { "wheat", "4d4d4d d6eaed 0 d6eaed 808080 0 d6eaed ffffff 808080 0 ffffffff " },
    { "cream", "80 d6fbfe 80 d6fbfe 646464 0 d6fbfe ffffff 808080 0 ffffffff " },
    { "deep-cream", "910000 b1f4f8 910000 b1f4f8 808080 0 b1f4f8 ffffff 808080 0 ffffffff " },
};

// Gives each system colour a recognisable value of its own, so a slot mapped to the wrong one
// fails with a different number. An enumerator of value 5 would give 0x10005.
uint32_t testSystemColour(SystemColour which)
{
    return 0x10000u + static_cast<uint32_t>(which);
}

class ColourSchemesTest : public ::testing::Test {
protected:
    // The folder carries the running test's name, so tests don't see each other's schemes.
    // Removing it first discards what an earlier run left behind, which the first-start tests
    // depend on.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = Registry::settingsFolder() / "colour-schemes" / info->name();
        fs::remove_all(dir_);
        reopen();
    }
    // The colour function is static and so outlives the test. Resetting it here also covers a test
    // that leaves early through a failed ASSERT.
    void TearDown() override { ColorSchemes::setSystemColourFunction(nullptr); }

    // Stands in for a restart of the program. The profile goes first because it was built on a
    // reference to the store, and the old store is gone before a new one opens the same user.ini.
    void reopen()
    {
        profile_.reset();
        store_.reset();
        store_ = std::make_unique<Registry>(dir_ / "user.ini");
        profile_ = std::make_unique<Profile>(*store_);
    }

    // Collects what is in the store as a sorted map, so comparisons don't depend on the order of
    // the values. The working scheme's value is included.
    std::map<std::string, std::string> storedSchemes()
    {
        std::map<std::string, std::string> out;
        // The "?" fallback makes a value that can't be read as text show up as a mismatch.
        for (const std::string& name : store_->valueNames(kSchemesKey))
            out[name] = store_->readString(kSchemesKey, name, "?");
        return out;
    }

    // Lists the table from index 0 upwards. The working scheme is reached as entry -1 and is
    // therefore left out.
    std::vector<std::string> tableNames(const ColorSchemes& s)
    {
        std::vector<std::string> names;
        for (int i = 0; i < s.count(); ++i)
            names.emplace_back(s.GetEntry(i)->nameView());
        return names;
    }

    // store_ must stay declared before profile_: members are destroyed in reverse order, so the
    // profile goes before the store it refers to.
    fs::path dir_;
    std::unique_ptr<Registry> store_;
    std::unique_ptr<Profile> profile_;
};

TEST_F(ColourSchemesTest, FirstStartGivesTheBuiltInSchemesAndSavesThemAll)
{
    ColorSchemes s;
    s.Load(*profile_);
    ASSERT_EQ(s.count(), 14);
    // Index 6 is "monochrome-3" in kBuiltInTexts, the scheme selected when nothing is stored.
    EXPECT_EQ(s.currentIndex(), 6);
    EXPECT_EQ(s.current().nameView(), "monochrome-3");
    EXPECT_EQ(s.current().colours, s.GetEntry(6)->colours);
    // Despite its name this tells whether the working scheme has unsaved changes: true after a
    // first start, false again once SaveCurrent has run below.
    EXPECT_TRUE(s.IsCurrentDefined());

    ASSERT_TRUE(s.SaveCurrent(*profile_));
    std::map<std::string, std::string> expected(kBuiltInTexts.begin(), kBuiltInTexts.end());
    // The working scheme starts as a copy of the selected one, so its text equals that of
    // "monochrome-3". That makes fifteen stored values for fourteen schemes.
    expected["_QuarnDefaultScheme_"] = "0 edfafe 80 edfafe 808080 f0fbff 808080 ffffff 808080 1 ffffffff ";
    EXPECT_EQ(storedSchemes(), expected);
    // The default of -5 can't be a real index, so a missing value fails the check.
    EXPECT_EQ(profile_->GetProfileInt("Settings", "CurColorScheme", -5), 6);
    EXPECT_FALSE(s.IsCurrentDefined());
}

TEST_F(ColourSchemesTest, SavedTableComesBackInItsOwnOrderWithItsSelection)
{
    ColorSchemes s;
    s.Load(*profile_);
    s.SetCurrentColour(0, 0x123456);
    ASSERT_TRUE(s.StoreCurrentAs("Aardvark")); // sorts first in the store
    ASSERT_TRUE(s.SaveCurrent(*profile_));

    reopen();
    ColorSchemes t;
    t.Load(*profile_);
    std::vector<std::string> expected;
    for (const auto& [name, text] : kBuiltInTexts)
        expected.push_back(name);
    expected.push_back("Aardvark");
    EXPECT_EQ(tableNames(t), expected);
    // StoreCurrentAs selected the entry it appended behind indices 0 to 13, and that selection was
    // saved too.
    EXPECT_EQ(t.currentIndex(), 14);
    EXPECT_EQ(t.GetEntry(14)->colours[0], 0x123456u);
    EXPECT_EQ(t.current().colours, s.current().colours);
    EXPECT_EQ(t.current().nameView(), "_QuarnDefaultScheme_");
    // Starting at -1 takes in the working scheme. Entries fresh from the store must not count as
    // changed.
    for (int i = -1; i < t.count(); ++i)
        EXPECT_EQ(t.GetEntry(i)->changed, 0) << i;
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(t.GetEntry(i)->toText(), kBuiltInTexts[static_cast<size_t>(i)].second) << i;
}

// A store holding nothing but the Windows default counts as having no schemes. The built-ins then
// replace it and the stored selection 0 gives way to 6.
TEST_F(ColourSchemesTest, OnlyTheWindowsDefaultStoredGivesTheBuiltIns)
{
    store_->writeString(kSchemesKey, "<Windows Default>", "1 2 3 ");
    store_->writeDword(kSettingsKey, "CurColorScheme", 0);
    ColorSchemes s;
    s.Load(*profile_);
    EXPECT_EQ(s.count(), 14);
    EXPECT_EQ(s.currentIndex(), 6);
}

TEST_F(ColourSchemesTest, UserSchemesWithoutTheWindowsDefaultGetItAtTheEnd)
{
    store_->writeString(kSchemesKey, "mine", "ff 0 ffffffff");
    store_->writeString(kSchemesKey, "other", "1 2 3 4 5 6 7 8 9 a b ");
    store_->writeDword(kSettingsKey, "CurColorScheme", 1);
    ColorSchemes s;
    s.Load(*profile_);
    ASSERT_EQ(s.count(), 3);
    EXPECT_EQ(s.GetEntry(2)->nameView(), "<Windows Default>");
    // The added entry is marked changed because the store doesn't have it yet, unlike the two that
    // were read from there.
    EXPECT_EQ(s.GetEntry(2)->changed, 1);
    EXPECT_EQ(s.GetEntry(0)->changed, 0);
    // Adding the entry at the end leaves the other indices alone, so the stored selection still
    // means "other".
    EXPECT_EQ(s.currentIndex(), 1);
    EXPECT_EQ(s.GetEntry(1)->colours[10], 0xbu);

    // The Windows default's own text is never used.
    store_->writeString(kSchemesKey, "<Windows Default>", "1 2 3 ");
    s.Load(*profile_);
    const ColorScheme* w = s.Find("<Windows Default>");
    ASSERT_NE(w, nullptr);
    for (uint32_t c : w->colours)
        EXPECT_EQ(c, 0xFFFFFFFFu);
}

// The working scheme's text has three pieces for eleven slots. Slots 0 and 1 take theirs directly,
// and slot 2 holds ffffffff, which GetColor resolves through the system colour function.
TEST_F(ColourSchemesTest, ShortTextLeavesTheRemainingSlotsAtTheNewRecordDefaults)
{
    ColorSchemes::setSystemColourFunction(testSystemColour);
    store_->writeString(kSchemesKey, "_QuarnDefaultScheme_", "ff 0 ffffffff");
    store_->writeString(kSchemesKey, "x", "1");
    ColorSchemes s;
    s.Load(*profile_);
    EXPECT_EQ(s.GetColor(0), 0xFFu);
    EXPECT_EQ(s.GetColor(1), 0u);
    EXPECT_EQ(s.GetColor(2), testSystemColour(SystemColour::WindowText));
    // Expected colours for slots 3 to 8, hence the offset: rest[0] belongs to slot 3 and rest[5]
    // to slot 8.
    const uint32_t rest[] = { 0x808080, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF, 0x808080 };
    for (int slot = 3; slot <= 8; ++slot)
        EXPECT_EQ(s.GetColor(slot), rest[slot - 3]) << slot;
    // Slots 9 and 10 are not colours: never resolved to a system colour.
    EXPECT_EQ(s.GetColor(9), 0xFFFFFFFFu);
    EXPECT_EQ(s.GetColor(10), 0xFFFFFFFFu);
    EXPECT_EQ(s.thumbnailPreset(), 1);
    // Slots run from 0 to 10; a number outside them reads as 0 instead of reaching past the array.
    EXPECT_EQ(s.GetColor(11), 0u);
    EXPECT_EQ(s.GetColor(-1), 0u);
}

TEST_F(ColourSchemesTest, SystemColoursFollowTheSlotTable)
{
    ColorSchemes::setSystemColourFunction(testSystemColour);
    ColorSchemes s;
    ColorScheme all;
    // ffffffff in a colour slot means "ask the system", so every slot is sent through the mapping.
    all.colours.fill(0xFFFFFFFF);
    s.SetCurrent(&all);
    // Indexed by slot. Several slots share a system colour, for example 0 and 2 both use
    // WindowText.
    const SystemColour expected[] = { SystemColour::WindowText, SystemColour::Window,
        SystemColour::WindowText, SystemColour::Window, SystemColour::AppWorkspace, SystemColour::ButtonText,
        SystemColour::Window, SystemColour::ButtonHighlight, SystemColour::ButtonShadow };
    for (int slot = 0; slot < 9; ++slot)
        EXPECT_EQ(s.GetColor(slot), testSystemColour(expected[slot])) << slot;
    // Without a function the built-in fallbacks apply: black window text and a white window.
    ColorSchemes::setSystemColourFunction(nullptr);
    EXPECT_EQ(s.GetColor(0), 0x000000u);
    EXPECT_EQ(s.GetColor(1), 0xFFFFFFu);
}

// Pieces follow the rules of strtoul in base 16: an optional 0x or sign, reading up to the first
// bad character, and 0 if there is no digit. So "12zz" gives 0x12, "-1" wraps to 0xFFFFFFFF and
// "123456789" is capped at 0xFFFFFFFF.
TEST(ColorSchemeTextTest, PiecesReadLikeUnsignedHexNumbers)
{
    // first lists the values expected in the leading slots; the slots after them must keep
    // kNewColours.
    struct Case {
        const char* text;
        std::vector<uint32_t> first;
    };
    const Case cases[] = {
        { "ff 0 ffffffff", { 0xFF, 0, 0xFFFFFFFF } }, { "  \t1f\n\r2F\f\b3  ", { 0x1F, 0x2F, 3 } },
        { "0x10 0X20 0xg", { 0x10, 0x20, 0 } },
        { "zz 12zz -1 -2 +5", { 0, 0x12, 0xFFFFFFFF, 0xFFFFFFFE, 5 } },
        { "123456789 ffffffffff", { 0xFFFFFFFF, 0xFFFFFFFF } },
        { "1 2 3 4 5 6 7 8 9 a b c d", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "1\v2", { 0 } }, // a vertical tab does not separate: "1\v2" reads as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ColorScheme s;
        s.parseText(c.text);
        // Checked separately, because its list in the table holds only a placeholder. The whole
        // text is one piece, so slot 1 keeps its default.
        if (std::string_view(c.text) == "1\v2") {
            EXPECT_EQ(s.colours[0], 1u);
            EXPECT_EQ(s.colours[1], ColorScheme::kNewColours[1]);
            continue;
        }
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(s.colours[i], c.first[i]) << i;
        for (size_t i = c.first.size(); i < 11; ++i)
            EXPECT_EQ(s.colours[i], ColorScheme::kNewColours[i]) << i;
    }
    // Writing gives lower-case hex without leading zeros and a space after every number, the last
    // one included.
    ColorScheme s;
    s.colours = { 0, 1, 0xabc, 0xFFFFFFFF, 0x10, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(s.toText(), "0 1 abc ffffffff 10 0 0 0 0 0 0 ");
}

TEST_F(ColourSchemesTest, FindIsCaseSensitiveAndEmptyFindsNothing)
{
    ColorSchemes s;
    s.InitBuiltIn();
    // Starts at 99 so that the -1 below must have been written by the failed search.
    int index = 99;
    EXPECT_EQ(s.Find("Paper", &index), nullptr);
    EXPECT_EQ(index, -1);
    ASSERT_NE(s.Find("paper", &index), nullptr);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(s.Find("", &index), nullptr);
    EXPECT_EQ(index, -1);
}

TEST_F(ColourSchemesTest, EditingTheWorkingScheme)
{
    ColorSchemes s;
    s.InitBuiltIn();
    // Saving clears the unsaved state, so the checks below see only the effect of the edits.
    ASSERT_TRUE(s.SaveCurrent(*profile_));
    s.SetCurrentColour(3, s.current().colours[3]);
    EXPECT_FALSE(s.IsCurrentDefined()); // same value: not changed
    s.SetCurrentColour(3, 0x010203);
    EXPECT_TRUE(s.IsCurrentDefined());
    s.SetCurrentColour(11, 5); // no such slot
    // A null scheme leaves the working scheme as it is, which the next check confirms together
    // with the ignored slot 11.
    s.SetCurrent(nullptr);
    EXPECT_EQ(s.current().colours[3], 0x010203u);

    // Storing under an existing name copies the colours into that entry and selects it.
    ASSERT_TRUE(s.StoreCurrentAs("paper"));
    EXPECT_EQ(s.currentIndex(), 3);
    EXPECT_EQ(s.GetEntry(3)->colours[3], 0x010203u);
    EXPECT_EQ(s.GetEntry(3)->changed, 1);
    EXPECT_EQ(s.count(), 14);
    // A new name appends an entry.
    ASSERT_TRUE(s.StoreCurrentAs("a name much longer than thirty-six characters in all"));
    EXPECT_EQ(s.count(), 15);
    EXPECT_EQ(s.currentIndex(), 14);
    EXPECT_EQ(s.GetEntry(14)->nameView(), "a name much longer than thirty-six c");
    EXPECT_FALSE(s.StoreCurrentAs(""));
    // The working scheme is stored under this name in the same key, so a user scheme may not take
    // it.
    EXPECT_FALSE(s.StoreCurrentAs("_QuarnDefaultScheme_"));

    // Entry -1 is the working scheme itself, not a copy, and an index equal to the count gives
    // null.
    EXPECT_EQ(s.GetEntry(-1), &s.current());
    EXPECT_EQ(s.GetEntry(15), nullptr);
    ColorScheme copy = *s.GetEntry(1);
    copy.CopyColours(*s.GetEntry(2));
    EXPECT_EQ(copy.colours, s.GetEntry(2)->colours);
}

TEST_F(ColourSchemesTest, RemovingAndSavingAgainLosesNoOtherScheme)
{
    ColorSchemes app;
    app.Load(*profile_);
    ASSERT_TRUE(app.SaveCurrent(*profile_));

    // The options page edits a copy, removes one scheme, and hands the table back.
    ColorSchemes page(app);
    // Removing "paper" at index 3 moves later entries down by one, so the selection has to go from
    // 8 to 7 to stay on "medium-gray".
    page.setCurrentIndex(8); // "medium-gray"
    ASSERT_TRUE(page.Remove("paper", *profile_));
    EXPECT_FALSE(page.Remove("paper", *profile_));
    EXPECT_EQ(page.count(), 13);
    EXPECT_EQ(page.currentIndex(), 7);
    EXPECT_EQ(page.GetEntry(7)->nameView(), "medium-gray");
    // Remove has emptied the whole key, not just one value. Until the next SaveCurrent the other
    // schemes exist only in memory.
    EXPECT_TRUE(store_->valueNames(kSchemesKey).empty());

    app = page;
    // DeleteAll clears the store but keeps the table. SaveCurrent must then write all 13 schemes,
    // including those nobody edited, or they would be lost.
    ASSERT_TRUE(app.DeleteAll(*profile_));
    ASSERT_TRUE(app.SaveCurrent(*profile_));

    reopen();
    ColorSchemes again;
    again.Load(*profile_);
    EXPECT_EQ(again.count(), 13);
    EXPECT_EQ(again.Find("paper"), nullptr);
    EXPECT_NE(again.Find("wheat"), nullptr);
    EXPECT_EQ(again.currentIndex(), 7);
    EXPECT_EQ(storedSchemes().size(), 14u); // 13 schemes and the working scheme
}

TEST_F(ColourSchemesTest, DamagedStoreIsReadSafely)
{
    store_->writeString(kSchemesKey, "ok", "1 2 3");
    store_->writeDword(kSchemesKey, "a number", 7); // not a text: skipped
    store_->writeString(kSchemesKey, "empty", ""); // empty text: skipped
    store_->writeString(kSchemesKey, std::string(129, 'n'), "1"); // name too long: skipped
    store_->writeString(kSchemesKey, std::string(128, 'm'), "2"); // kept, name cut to 36
    // The table ends up with three entries, so 99 points at nothing and the selection becomes -1.
    store_->writeDword(kSettingsKey, "CurColorScheme", 99);
    ColorSchemes s;
    s.Load(*profile_);
    std::vector<std::string> names = { "ok", std::string(36, 'm'), "<Windows Default>" };
    EXPECT_EQ(tableNames(s), names);
    EXPECT_EQ(s.currentIndex(), -1);

    // Stored as 0xFFFFFFF9; a negative selection other than -1 is also brought to -1.
    store_->writeDword(kSettingsKey, "CurColorScheme", static_cast<uint32_t>(-7));
    s.Load(*profile_);
    EXPECT_EQ(s.currentIndex(), -1);
}

// Presets run from 0 to 3. Larger values are capped, so 7 gives 3, while values with the top bit
// set, such as the ffffffff of an unset slot, give 1.
TEST(ColorSchemePresetTest, SlotNineGivesThePainterPreset)
{
    const std::pair<uint32_t, int> cases[]
        = { { 0, 0 }, { 2, 2 }, { 3, 3 }, { 7, 3 }, { 0xFFFFFFFF, 1 }, { 0x80000000, 1 } };
    for (const auto& [stored, preset] : cases) {
        ColorSchemes s;
        s.SetCurrentColour(9, stored);
        EXPECT_EQ(s.thumbnailPreset(), preset) << stored;
    }
}

TEST(ColorSchemeNameTest, NamesAreCutAtCharacterBoundaries)
{
    ColorScheme s;
    // Cleared first, so that the 1 below shows that setName marks the scheme as changed.
    s.changed = 0;
    // The limit is 36 bytes and this name has 38. Cutting at 36 would keep only the first byte of
    // the two-byte character, so the whole character goes and 35 bytes remain.
    s.setName(std::string(35, 'a') + "\xc3\xa9" + "b"); // the two-byte character would straddle 36
    EXPECT_EQ(s.nameView(), std::string(35, 'a'));
    EXPECT_EQ(s.changed, 1);
    s.setName("plain");
    EXPECT_EQ(s.nameView(), "plain");
}

} // namespace
} // namespace quarn
