// When linking changes the user's files where they lie, and the remembered agreement to it.
#include "catalogue/linked_securing.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "platform/registry.h"
#include "security/security_options.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarn {
namespace {

using namespace catalogue_testing;

// One row of volume settings with the expected answer. accessMode is a set of bits, while
// linkedOption and securedFilesMode are stored as separate security options, so a row can have
// them set with the linked bit missing.
struct InPlaceCase {
    const char* name;
    int accessMode;
    int linkedOption;
    int securedFilesMode;
    bool changesInPlace;
};

class LinkingInPlaceTest : public ::testing::TestWithParam<InPlaceCase> { };

TEST_P(LinkingInPlaceTest, OnlyLinkedSecurityThatEnciphersOrPacksNamesChangesFilesInPlace)
{
    const InPlaceCase& c = GetParam();
    Volume volume(freshVolumePath(std::string("in_place_") + c.name + ".vol"));
    ASSERT_TRUE(volume.loaded());
    volume.options().setAccessMode(c.accessMode);
    volume.options().setSecurityOption(kLinkedFileOption, c.linkedOption);
    volume.options().setSecurityOption(kSecuredFilesMode, c.securedFilesMode);
    // Asked before and after turning linked securing off, so each row also shows that the answer
    // follows the volume's current options.
    EXPECT_EQ(LinkingChangesFilesInPlace(volume), c.changesInPlace);
    // Runs for the "Off" row too, so turning off must also be harmless when the linked bit was
    // never set.
    TurnOffLinkedSecuring(volume);
    EXPECT_FALSE(LinkingChangesFilesInPlace(volume));
    EXPECT_EQ(volume.options().accessMode(), c.accessMode & ~kAccessLinked); // the other bits stay
}

// "Off" carries both the password option and linked name packing, yet expects false because
// kAccessLinked is missing. With that bit set, either enciphering or kMangleLinked is enough for
// true. "ExternalNamesOnly" has the bit, but packs names for external files only, so it stays
// false.
INSTANTIATE_TEST_SUITE_P(Cases, LinkingInPlaceTest,
    ::testing::Values(InPlaceCase { "Off", kAccessInternal, kLinkedFilePassword, kMangleLinked, false },
        InPlaceCase { "Enciphers", kAccessInternal | kAccessLinked, kLinkedFilePassword, 0, true },
        InPlaceCase { "PacksNames", kAccessLinked, kLinkedNoEncryption, kMangleLinked, true },
        InPlaceCase { "ExternalNamesOnly", kAccessLinked | kAccessExternal, kLinkedNoEncryption,
            kMangleExternal, false }),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) { return std::string(info.param.name); });

TEST(LinkedInPlace, TurningLinkedSecurityOffIsSavedWithTheVolume)
{
    const std::string path = freshVolumePath("in_place_saved.vol");
    {
        Volume volume(path);
        ASSERT_TRUE(volume.loaded());
        volume.options().setAccessMode(kAccessInternal | kAccessLinked);
        volume.options().setSecurityOption(kLinkedFileOption, kLinkedFilePassword);
        // Linked securing is written to disk first. Otherwise the reopened volume could lack the
        // bit simply because it had never been saved.
        ASSERT_TRUE(volume.flush(0));
        ASSERT_TRUE(LinkingChangesFilesInPlace(volume));
        EXPECT_TRUE(TurnOffLinkedSecuringAndSave(volume));
        EXPECT_FALSE(LinkingChangesFilesInPlace(volume));
    }
    Volume reopened(path);
    ASSERT_TRUE(reopened.loaded());
    EXPECT_EQ(reopened.options().accessMode(), kAccessInternal);
    EXPECT_FALSE(LinkingChangesFilesInPlace(reopened));
}

TEST(LinkedInPlace, TheAgreementIsKeptPerVolumeAcrossARestart)
{
    const std::filesystem::path file
        = std::filesystem::path(freshFolder("in_place_settings")) / "settings.ini";
    {
        Registry store(file);
        Profile profile(store);
        // The paths are handed over only as strings to tell volumes apart; the test opens no
        // volume there.
        EXPECT_FALSE(LinkedInPlaceAgreed(profile, "/home/u/a.vol"));
        ASSERT_TRUE(RememberLinkedInPlaceAgreed(profile, "/home/u/a.vol"));
        EXPECT_TRUE(LinkedInPlaceAgreed(profile, "/home/u/a.vol"));
    }
    // A second store on the same file stands in for the restart. The first one went out of scope
    // with its block, so the agreement has to come from settings.ini.
    Registry store(file);
    Profile profile(store);
    EXPECT_TRUE(LinkedInPlaceAgreed(profile, "/home/u/a.vol"));
    EXPECT_FALSE(LinkedInPlaceAgreed(profile, "/home/u/b.vol"));
}

} // namespace
} // namespace quarn
