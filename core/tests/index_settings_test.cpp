/*
 * Checks how two settings records, IndexSettings and AutoCatSettings, are loaded from and saved to
 * one section of a profile. Each fixture test gets its own empty store with a Profile on top.
 * Tests go through the records and the Profile, and reach into the store directly to plant raw
 * values or see what was written. The last two tests leave the store aside and look at the shared
 * records behind get(), which belong to the thread that reaches them first.
 */
#include "core/settings/index_settings.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The full store path of the section that the Profile calls "VolSettings". Both must name the same
// place, or values planted through store_ would never reach load().
constexpr std::string_view kVolSettings = "Software\\Morvane Software\\Quarn\\1.0\\VolSettings";

class IndexSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the running test and cleared first, so values left by an
        // earlier run cannot pass for defaults.
        fs::path dir = Registry::settingsFolder() / "index-settings" / info->name();
        fs::remove_all(dir);
        store_ = std::make_unique<Registry>(dir / "user.ini");
        profile_ = std::make_unique<Profile>(*store_);
    }

    // Declared before profile_, which is built on it: members are destroyed in reverse order, so
    // the profile goes first.
    std::unique_ptr<Registry> store_;
    std::unique_ptr<Profile> profile_;
};

// Every key of "VolSettings" with its default.
const std::vector<std::pair<const char*, int>> kDefaults = {
    { "IndexLetter", 1 },
    { "IndexType", 1 },
    { "IndexFileGroup", 1 },
    { "IndexCount", 1 },
    { "IndexSequence", 1 },
    { "IndexAuthor", 1 },
    { "IndexDevice", 1 },
    { "IndexDisk", 1 },
    { "IndexHost", 1 },
    { "IndexGroup", 1 },
    { "IndexPixWidth", 1 },
    { "IndexPixHeight", 1 },
    { "IndexPixDepth", 1 },
    { "IndexPixArea", 1 },
    { "IndexFileSize", 1 },
    { "IndexCreateDate", 1 },
    { "IndexImportDate", 1 },
    { "IndexModifyDate", 1 },
    { "IndexNameSeries", 1 },
    { "IndexTitleSeries", 1 },
    { "IndexBinCount", 100 },
    { "IndexBinSize", 50 },
    { "IndexBinSequence", 100 },
    { "IndexBinPixWidth", 100 },
    { "IndexBinPixHeight", 100 },
    { "IndexBinPixArea", 50 },
    { "IndexNameSeriesMinFiles", 4 },
    { "IndexNameSeriesMinChars", 1 },
    { "IndexTitleSeriesMinFiles", 4 },
    { "IndexTitleSeriesMinChars", 1 },
    { "AutoCatPath", 1 },
    { "AutoCatSeq", 0 },
    { "AutoCatAlias", 1 },
    { "AutoCatAliasFileName", 1 },
    { "AutoCatAliasDirName", 1 },
    { "AutoCatDirPrefixIgn", 1 },
    { "AutoCatDirSuffixUse", 2 },
};

TEST_F(IndexSettingsTest, EmptyProfileGivesEveryIndexOnAndTheDefaultBins)
{
    IndexSettings index;
    // Values other than the defaults, so the test fails if load() merely leaves a field alone when
    // its key is missing.
    index.binCount = 7;
    index.letter = 0;
    index.load(*profile_);
    AutoCatSettings autoCat;
    autoCat.seq = 1;
    autoCat.load(*profile_);

    for (uint8_t flag : { index.letter, index.type, index.fileGroup, index.count, index.sequence,
             index.author, index.device, index.disk, index.host, index.group, index.pixWidth, index.pixHeight,
             index.pixDepth, index.pixArea, index.fileSize, index.createDate, index.importDate,
             index.modifyDate, index.nameSeries, index.titleSeries })
        EXPECT_EQ(flag, 1);
    EXPECT_EQ(index.binCount, 100);
    EXPECT_EQ(index.binSize, 50);
    EXPECT_EQ(index.binSequence, 100);
    EXPECT_EQ(index.binPixWidth, 100);
    EXPECT_EQ(index.binPixHeight, 100);
    EXPECT_EQ(index.binPixArea, 50);
    EXPECT_EQ(index.nameSeriesMinFiles, 4);
    EXPECT_EQ(index.titleSeriesMinFiles, 4);
    EXPECT_EQ(index.nameSeriesMinChars, 1);
    EXPECT_EQ(index.titleSeriesMinChars, 1);
    // The values stand in the order of the AutoCat keys in kDefaults.
    EXPECT_EQ(autoCat, (AutoCatSettings { 1, 0, 1, 1, 1, 1, 2 }));
    EXPECT_EQ(index, IndexSettings {});
}

TEST_F(IndexSettingsTest, SaveWritesEveryKeyWithItsDefault)
{
    ASSERT_TRUE(IndexSettings {}.save(*profile_));
    ASSERT_TRUE(AutoCatSettings {}.save(*profile_));
    std::set<std::string> expected;
    for (const auto& [key, value] : kDefaults) {
        SCOPED_TRACE(key);
        expected.insert(key);
        RegistryData data;
        // Read from the store first, because GetProfileInt alone would answer a missing key with
        // its fallback. The fallback of -99 is no key's default, so it cannot pass by chance
        // either.
        ASSERT_EQ(store_->read(kVolSettings, key, data), RegistryStatus::Ok);
        EXPECT_EQ(data.type, RegistryType::Dword);
        EXPECT_EQ(profile_->GetProfileInt("VolSettings", key, -99), value);
    }
    auto names = store_->valueNames(kVolSettings);
    // Comparing whole sets also catches a key that is written but not in kDefaults. Both records
    // share the section, so both must be saved before this.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
}

TEST_F(IndexSettingsTest, PixelAreaSwitchIsItsOwnValue)
{
    // Each switch is turned off alone while its neighbours are checked, which would show two
    // fields sharing a key, first on loading and then on saving.
    profile_->WriteProfileInt("VolSettings", "IndexPixArea", 0);
    IndexSettings index;
    index.load(*profile_);
    EXPECT_EQ(index.pixArea, 0);
    EXPECT_EQ(index.pixHeight, 1);
    EXPECT_EQ(index.pixDepth, 1);

    IndexSettings depthOff;
    depthOff.pixDepth = 0;
    ASSERT_TRUE(depthOff.save(*profile_));
    EXPECT_EQ(profile_->GetProfileInt("VolSettings", "IndexPixDepth", -1), 0);
    EXPECT_EQ(profile_->GetProfileInt("VolSettings", "IndexPixArea", -1), 1);
}

TEST_F(IndexSettingsTest, RoundTripKeepsEveryField)
{
    IndexSettings index;
    index.type = 0;
    index.host = 0;
    index.modifyDate = 0;
    index.titleSeries = 0;
    // Each number from here to 20 is used once, so two fields that swapped keys would not compare
    // equal after loading.
    index.binCount = 11;
    index.binSize = 12;
    index.binSequence = 13;
    index.binPixWidth = 14;
    index.binPixHeight = 15;
    index.binPixArea = 16;
    index.nameSeriesMinFiles = 17;
    index.nameSeriesMinChars = 18;
    index.titleSeriesMinFiles = 19;
    index.titleSeriesMinChars = 20;
    AutoCatSettings autoCat { 0, 1, 0, 0, 1, 3, 0 };
    ASSERT_TRUE(index.save(*profile_));
    ASSERT_TRUE(autoCat.save(*profile_));

    // Fresh records hold the defaults, so the changed values can only have come from the store.
    IndexSettings index2;
    AutoCatSettings autoCat2;
    index2.load(*profile_);
    autoCat2.load(*profile_);
    EXPECT_EQ(index2, index);
    EXPECT_EQ(autoCat2, autoCat);
}

TEST_F(IndexSettingsTest, DamagedValuesAreReadSafely)
{
    struct Case {
        const char* key;
        uint32_t stored;
        int expected;
    };
    // Numbers are read as signed and then held within limits: 0xFFFFFFFF is -1 and rises to the
    // lowest bin width of 10, while 5000 drops to the highest, 1000. For a switch the same -1 is
    // simply non-zero, so it reads as 1.
    const Case cases[] = {
        { "IndexLetter", 5, 1 }, // any non-zero switch is on
        { "IndexLetter", 0xFFFFFFFF, 1 },
        { "AutoCatSeq", 2, 1 },
        { "IndexBinCount", 0, 10 }, // never a zero bin width
        { "IndexBinCount", 0xFFFFFFFF, 10 },
        { "IndexBinSize", 5000, 1000 },
        { "IndexBinPixArea", 0x80000000, 10 },
        { "IndexNameSeriesMinChars", 0, 1 },
        { "IndexTitleSeriesMinFiles", 99999, 10000 },
        { "AutoCatDirPrefixIgn", 0xFFFFFFFE, 0 },
        { "AutoCatDirSuffixUse", 0, 0 },
        { "AutoCatDirSuffixUse", 500, 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.stored));
        store_->writeDword(kVolSettings, c.key, c.stored);
        IndexSettings index;
        index.load(*profile_);
        AutoCatSettings autoCat;
        autoCat.load(*profile_);
        // Links each key to the field it fills. A new case needs its key here too, since one that
        // matches no row is never compared.
        const std::pair<const char*, int> fields[] = {
            { "IndexLetter", index.letter },
            { "AutoCatSeq", autoCat.seq },
            { "IndexBinCount", index.binCount },
            { "IndexBinSize", index.binSize },
            { "IndexBinPixArea", index.binPixArea },
            { "IndexNameSeriesMinChars", index.nameSeriesMinChars },
            { "IndexTitleSeriesMinFiles", index.titleSeriesMinFiles },
            { "AutoCatDirPrefixIgn", autoCat.dirPrefixIgn },
            { "AutoCatDirSuffixUse", autoCat.dirSuffixUse },
        };
        for (const auto& [key, value] : fields) {
            if (std::string_view(key) == c.key) {
                EXPECT_EQ(value, c.expected);
            }
        }
        // Removed again, so each case is loaded with one damaged value and defaults for the rest.
        store_->deleteValue(kVolSettings, c.key);
    }

    // A value of another type reads as absent.
    store_->writeString(kVolSettings, "IndexBinSequence", "7");
    IndexSettings index;
    index.load(*profile_);
    EXPECT_EQ(index.binSequence, 100);
}

TEST(IndexSettingsInstance, OneRecordEachForTheWholeProgram)
{
    EXPECT_EQ(&IndexSettings::get(), &IndexSettings::get());
    EXPECT_EQ(&AutoCatSettings::get(), &AutoCatSettings::get());
    // Holds as long as no test in the same process changes the shared records; the ones above load
    // into records of their own.
    EXPECT_EQ(IndexSettings::get(), IndexSettings {});
    EXPECT_EQ(AutoCatSettings::get(), AutoCatSettings {});
}

TEST(IndexSettingsInstance, TheSharedRecordsReachedFromAnotherThreadStopTheProgram)
{
    QUARN_NEEDS_ASSERTIONS();
    // This thread reaches both records first, and so owns them.
    (void)IndexSettings::get();
    (void)AutoCatSettings::get();
    // The lambdas capture nothing, so they convert to plain function pointers. The second only
    // calls get(): reaching the record from the wrong thread is enough, without reading a field.
    const struct {
        const char* call;
        void (*make)();
    } calls[] = {
        { "the index record read", [] { (void)IndexSettings::get().letter; } },
        { "the automatic-category record read", [] { (void)AutoCatSettings::get(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);

    // A copy taken here may be used anywhere.
    const IndexSettings copy = IndexSettings::get();
    // The copy is captured by value, so the other thread never calls get() and the ownership check
    // does not come into play.
    std::thread other([copy] { EXPECT_EQ(copy.letter, 1); });
    other.join();
}

} // namespace
} // namespace quarn
