// The security dialogs' changes to the open volume: option words edited bit by bit and kept once
// saved, the access control, the passwords of the key slots and their faults, the "Security"
// dialog's choices, the keys the security tool makes for itself, and the volume password changed
// on a securing worker.
#include "catalogue/volume.h"
#include "catalogue/volume_security_ops.h"
#include "core/store/volume_store_password.h"
#include "security/securing_progress.h"
#include "security/security_options.h"
#include "security/security_tool_job.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quarn {
namespace {

// The open volume shared by the tests that use this fixture. Its helpers work on the one held in
// `volume`, and `reopen` replaces it with a new object, so a reference taken from the old one must
// not be used after that call.
class VolumeSecurityOpsTest : public test::VolumeFixture {
protected:
    void SetUp() override
    {
        VolumeFixture::SetUp();
        open();
    }

    // An assertion that fails here leaves this function alone. During `SetUp` the framework then
    // skips the test body, but a failure in the middle of a test lets the calling test run on. A
    // volume with a password passes the check too: it is open, though not loaded until the
    // password is given.
    void open()
    {
        volume = std::make_unique<Volume>(volumePath());
        ASSERT_TRUE(volume->isOpen());
    }

    // Writes the volume out, closes it and opens its file again (with the password when given).
    void reopen(const char* password = nullptr)
    {
        // The save comes first, so that what is read afterwards has come from the file. The old
        // object is then destroyed before `open` makes the next, so that two of them never hold
        // the file at once.
        ASSERT_TRUE(SaveVolumeNow(*volume));
        volume.reset();
        open();
        if (password != nullptr) {
            ASSERT_TRUE(OpenWithVolumePassword(*volume, password));
        }
    }

    // Gives the volume a password (null: removes it) on a securing worker, as the dialogs do.
    bool changePassword(const char* text)
    {
        // The job function receives one untyped pointer, so the volume and the text travel
        // together in this local struct. It is declared before the worker and so outlives it.
        struct Job {
            Volume* volume;
            const char* text;
        } job { volume.get(), text };
        SecuringProgress worker(nullptr);
        worker.SetJob(
            [](void* argument, WorkerThread& w) {
                auto* j = static_cast<Job*>(argument);
                return ChangeVolumePassword(*j->volume, j->text, w) ? 1 : 0;
            },
            &job);
        worker.Run();
        // The outcome is read from the volume, not from the worker's 1 or 0. It tells whether a
        // password is present as asked, not which one it is: replacing one phrase with another
        // needs `VerifyVolumePassword` as well.
        return ReadVolumeSecuritySettings(*volume).hasPassword == (text != nullptr);
    }

    VolumeSecuritySettings settings() { return ReadVolumeSecuritySettings(*volume); }

    // Null between a `reset` and the next `open`.
    std::unique_ptr<Volume> volume;
};

TEST_F(VolumeSecurityOpsTest, OptionEditsChangeOnlyTheirBitsAndAreKeptOnceSaved)
{
    // An edit holds a word, a mask and a value, and gives (before & ~mask) | (value & mask). With
    // `kHideLinked | kReadOnlyExternal` before, mask `kHideLinked` and value 0,
    // `kReadOnlyExternal` is left. A mask of ~0 replaces the whole word.
    struct Case {
        int word;
        int before;
        SecurityOptionEdit edit;
        int after;
    };
    const Case cases[] = {
        { kSecuredFilesMode, kMangleExternal, { kSecuredFilesMode, kMangleLinked, kMangleLinked },
            kMangleLinked | kMangleExternal },
        { kAttributeOptions, kHideLinked | kReadOnlyExternal, { kAttributeOptions, kHideLinked, 0 },
            kReadOnlyExternal },
        // Bits outside the mask are not taken from the value.
        { kAttributeOptions, 0, { kAttributeOptions, kReadOnlyLinked, kReadOnlyLinked | kHideExternal },
            kReadOnlyLinked },
        { kLinkedFileOption, kLinkedFilePassword, { kLinkedFileOption, ~0, kLinkedPromptedPassword },
            kLinkedPromptedPassword },
        { kWipeLevel, 3, { kWipeLevel, ~0, 0 }, 0 },
        { kFillPattern, 0, { kFillPattern, ~0, 2 }, 2 },
        { kDeletionOption, 1, { kDeletionOption, ~0, 0 }, 0 },
    };
    // The rows share one volume, so each first writes its whole word with mask ~0; otherwise a new
    // volume's choices or an earlier row would show in the result.
    for (const Case& c : cases) {
        (void)EditSecurityOptions(*volume, { { c.word, ~0, c.before } });
        (void)EditSecurityOptions(*volume, { c.edit });
        EXPECT_EQ(volume->options().securityOption(c.word), c.after) << "word " << c.word;
    }
    // Several edits of one word apply in order.
    (void)EditSecurityOptions(*volume,
        { { kAttributeOptions, ~0, 0 }, { kAttributeOptions, kHideLinked, kHideLinked },
            { kAttributeOptions, kHideExternal, kHideExternal } });
    // The last attribute row left `kReadOnlyLinked`, which the first edit clears. Had each edit
    // started from the word as it stood before the call, the last would have given
    // `kReadOnlyLinked | kHideExternal`.
    EXPECT_EQ(settings().attributeOptions, kHideLinked | kHideExternal);

    reopen();
    const VolumeSecuritySettings read = settings();
    // These values are what the last edit of each word left above, so adding or reordering rows
    // can change what is expected here.
    EXPECT_EQ(read.attributeOptions, kHideLinked | kHideExternal);
    EXPECT_EQ(read.securedFilesMode, kMangleLinked | kMangleExternal);
    EXPECT_EQ(read.linkedFileOption, kLinkedPromptedPassword);
    EXPECT_EQ(read.wipeLevel, 0);
    EXPECT_EQ(read.fillPattern, 2);
    EXPECT_EQ(read.deletionOption, 0);
}

TEST_F(VolumeSecurityOpsTest, AccessControlSetsTheRestoreBitAndThePeriodAndLeavesTheOtherBits)
{
    (void)EditSecurityOptions(*volume, { { kAccessMode, ~0, kAccessLinked | kAccessExternal } });
    // The returned word is the new access mode. 600 is kept apart from it, as the inactivity
    // period in seconds.
    EXPECT_EQ(
        SetAccessControl(*volume, true, 600), kAccessLinked | kAccessExternal | kAccessPasswordOnRestore);
    reopen();
    EXPECT_EQ(settings().accessMode, kAccessLinked | kAccessExternal | kAccessPasswordOnRestore);
    EXPECT_EQ(settings().inactivitySeconds, 600);

    // Turning the restore bit off takes away that bit alone, and the period of 0 replaces the 600.
    EXPECT_EQ(SetAccessControl(*volume, false, 0), kAccessLinked | kAccessExternal);
    EXPECT_EQ(settings().inactivitySeconds, 0);
}

TEST_F(VolumeSecurityOpsTest, TheVolumePasswordIsChangedOnTheWorkerAndOpensTheVolumeAlone)
{
    ASSERT_TRUE(changePassword("first light"));
    EXPECT_TRUE(VerifyVolumePassword(*volume, "first light"));
    // One letter more must fail: a comparison that stopped at the end of the right phrase would
    // accept it.
    EXPECT_FALSE(VerifyVolumePassword(*volume, "first lights"));

    // Done by hand instead of with `reopen`, because a wrong password has to be tried before the
    // right one. The failed try leaves the volume unloaded but still able to take the next.
    ASSERT_TRUE(SaveVolumeNow(*volume));
    volume.reset();
    open();
    EXPECT_FALSE(OpenWithVolumePassword(*volume, "wrong"));
    EXPECT_FALSE(volume->loaded());
    EXPECT_TRUE(OpenWithVolumePassword(*volume, "first light"));
    EXPECT_TRUE(volume->loaded());

    ASSERT_TRUE(changePassword(nullptr));
    // No password is passed, so the volume can load here just because the removal reached the
    // file.
    reopen();
    EXPECT_TRUE(volume->loaded());
    EXPECT_FALSE(settings().hasPassword);
}

TEST_F(VolumeSecurityOpsTest, SlotPasswordsFollowTheirChangesAndTheAccessBitsAreReplaced)
{
    using Change = SlotPasswordChange;
    ASSERT_TRUE(changePassword("volume phrase"));
    (void)EditSecurityOptions(*volume, { { kAccessMode, ~0, kAccessExternal | kAccessPasswordOnRestore } });
    {
        // The first change is for `keys[1]` and the second for `keys[2]`; `keys[0]` is not
        // addressed. An empty result means that no slot had a fault to tell.
        const Change changes[2] = { { Change::kUseVolume, nullptr }, { Change::kNew, "linked phrase" } };
        EXPECT_TRUE(SetSlotPasswords(*volume, changes, false, kAccessInternal | kAccessLinked).empty());
        const VolumeSecuritySettings now = settings();
        EXPECT_TRUE(now.keys[1]);
        EXPECT_TRUE(now.keys[2]);
        // The four low bits are replaced; the others stay.
        EXPECT_EQ(now.accessMode, kAccessInternal | kAccessLinked | kAccessPasswordOnRestore);
    }
    reopen("volume phrase");
    EXPECT_TRUE(settings().keys[1]);
    EXPECT_TRUE(settings().keys[2]);
    {
        // The two slots are independent: removing the first key must leave the second, which is
        // kept without its phrase being given again.
        const Change changes[2] = { { Change::kRemove, nullptr }, { Change::kKeep, nullptr } };
        EXPECT_TRUE(SetSlotPasswords(*volume, changes, false, kAccessLinked).empty());
        EXPECT_FALSE(settings().keys[1]);
        EXPECT_TRUE(settings().keys[2]);
    }
    // With the volume password gone every slot goes, and every securing bit with bit 8.
    (void)EditSecurityOptions(*volume, { { kAccessMode, ~0, 0xF | kAccessPasswordOnRestore } });
    ASSERT_TRUE(changePassword(nullptr));
    {
        // Both slots ask for a key and the call asks for `kAccessLinked`, yet none is granted. All
        // four low bits were set beforehand, so the single restore bit left shows that they were
        // really cleared.
        const Change changes[2] = { { Change::kUseVolume, nullptr }, { Change::kKeep, nullptr } };
        EXPECT_TRUE(SetSlotPasswords(*volume, changes, true, kAccessLinked).empty());
        const VolumeSecuritySettings now = settings();
        EXPECT_FALSE(now.keys[1]);
        EXPECT_FALSE(now.keys[2]);
        EXPECT_EQ(now.accessMode, kAccessPasswordOnRestore);
    }
}

TEST_F(VolumeSecurityOpsTest, SecurityChoicesMakeTheirKeysFromTheVolumePasswordAndSetTheirOptions)
{
    // Without a password no key is tried: nothing is told, the access bits are still taken.
    SecurityChoices on;
    on.encryption = true;
    on.packNames = true;
    on.passwordOnRestore = true;
    on.secureDeletion = true;
    EXPECT_FALSE(ApplySecurityChoices(*volume, on));
    EXPECT_FALSE(settings().keys[1]);
    EXPECT_FALSE(settings().keys[2]);

    ASSERT_TRUE(changePassword("volume phrase"));
    (void)EditSecurityOptions(*volume, { { kAccessMode, ~0, 0 }, { kFillPattern, ~0, 0 } });
    // The access mode and the fill pattern were zeroed just before, so the values below come from
    // this call. Encryption accounts for the three access bits beside the restore bit, and secure
    // deletion for the wipe level and pattern of 1.
    EXPECT_FALSE(ApplySecurityChoices(*volume, on));
    VolumeSecuritySettings now = settings();
    EXPECT_TRUE(now.keys[1]);
    EXPECT_TRUE(now.keys[2]);
    EXPECT_EQ(now.accessMode, kAccessInternal | kAccessLinked | kAccessExternal | kAccessPasswordOnRestore);
    EXPECT_EQ(now.securedFilesMode, kMangleLinked | kMangleExternal);
    EXPECT_EQ(now.wipeLevel, 1);
    EXPECT_EQ(now.fillPattern, 1);

    // Turned off: the restore bit is left alone when not chosen; the fill pattern stays.
    SecurityChoices off;
    off.encryption = false;
    off.secureDeletion = false;
    EXPECT_FALSE(ApplySecurityChoices(*volume, off));
    now = settings();
    EXPECT_EQ(now.accessMode, kAccessPasswordOnRestore);
    EXPECT_EQ(now.securedFilesMode, 0);
    EXPECT_EQ(now.wipeLevel, 0);
    EXPECT_EQ(now.fillPattern, 1);

    // The password removed: every securing choice goes, the packing mode and deletion stay.
    (void)ApplySecurityChoices(*volume, on);
    SecurityChoices removed;
    // The volume still has its password here; the flag alone makes the choices behave as if it
    // were gone. Unlike the plain turning off above, this clears the restore bit too.
    removed.passwordRemoved = true;
    removed.packNames = false;
    removed.encryption = true; // not taken without a password
    EXPECT_FALSE(ApplySecurityChoices(*volume, removed));
    now = settings();
    EXPECT_EQ(now.accessMode, 0);
    EXPECT_EQ(now.securedFilesMode, kMangleLinked | kMangleExternal);
    EXPECT_EQ(now.wipeLevel, 1);
}

TEST(SecurityToolKeys, AreMadeFromTheVolumePasswordWithTheOptionsThatGoWithThem)
{
    // `password` says whether the volume gets one before the call; the fields after `result` are
    // the keys and option words expected afterwards.
    struct Case {
        const char* name;
        bool password;
        int actions;
        ToolKeys result;
        bool packingKey;
        bool linkedKey;
        int securedFilesMode;
        int linkedOption;
        int externalOption;
    };
    // Hiding needs no key, so it is ready without a password, while encrypting without one stops
    // and changes nothing. Unmangling and decrypting get the same key as their opposites but leave
    // the options at 0.
    const Case cases[] = {
        { "unkeyed", false, SecurityToolJob::kSetHidden, ToolKeys::kReady, false, false, 0, 0, 0 },
        { "no password", false, SecurityToolJob::kEncrypt, ToolKeys::kNoPassword, false, false, 0, 0, 0 },
        { "mangle", true, SecurityToolJob::kMangle, ToolKeys::kReady, true, false,
            kMangleLinked | kMangleExternal, 0, 0 },
        { "unmangle", true, SecurityToolJob::kUnmangle, ToolKeys::kReady, true, false, 0, 0, 0 },
        { "encrypt", true, SecurityToolJob::kEncrypt, ToolKeys::kReady, false, true, 0, kLinkedVolumePassword,
            kExternalVolumePassword },
        { "decrypt", true, SecurityToolJob::kDecrypt, ToolKeys::kReady, false, true, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        // A fresh volume for each case, since a key made for one action would otherwise still be
        // there for the next.
        Volume volume(test::freshVolumePath(std::string("tool keys ") + c.name + ".vol"));
        ASSERT_TRUE(volume.isOpen());
        if (c.password) {
            ASSERT_TRUE(volume.password().SetPassword("volume phrase", 0, nullptr));
        }
        // A new volume's own choices cleared, so that only what the tool sets shows.
        (void)EditSecurityOptions(volume,
            { { kSecuredFilesMode, ~0, 0 }, { kLinkedFileOption, ~0, 0 }, { kExternalFileOption, ~0, 0 } });
        EXPECT_EQ(PrepareToolKeys(volume, c.actions), c.result) << c.name;
        const VolumeSecuritySettings now = ReadVolumeSecuritySettings(volume);
        // `keys[1]` is the packing key and `keys[2]` the one for linked files; each action makes
        // at most one of them.
        EXPECT_EQ(now.keys[1], c.packingKey) << c.name;
        EXPECT_EQ(now.keys[2], c.linkedKey) << c.name;
        EXPECT_EQ(now.securedFilesMode, c.securedFilesMode) << c.name;
        EXPECT_EQ(now.linkedFileOption, c.linkedOption) << c.name;
        EXPECT_EQ(now.externalFileOption, c.externalOption) << c.name;
    }
}

} // namespace
} // namespace quarn
