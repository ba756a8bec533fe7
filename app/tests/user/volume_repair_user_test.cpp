// A damaged volume is mended by its user: the question at the open offers Repair, and so does the
// Volume menu for a volume opened damaged. Before the repair a copy of the damaged file is kept
// beside it and named; afterwards the user is told which files were kept and which were lost, by
// name, and the volume opens whole and can be changed again.
#include "app/tests/user/volume_user_steps.h"

#include "core/store/volume_journal.h"
#include "core/store/volume_store_sentences.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

const QString kCopyWords = QStringLiteral("A copy of the damaged volume was kept as ");

// A volume of 20 pictures cut in half, as a copy that failed half-way leaves it; its bytes.
std::vector<uint8_t> makeCutVolume(const fs::path& volume)
{
    makeVolume(volume, 20);
    fs::resize_file(volume, fs::file_size(volume) / 2);
    return bytesOfFile(volume);
}

// The copy's path as the report names it ("... kept as "<path>".").
fs::path copyNamedIn(const QString& report)
{
    const qsizetype at = report.indexOf(kCopyWords);
    if (at < 0)
        return {};
    const qsizetype from = at + kCopyWords.size() + 1;
    return fs::path(report.mid(from, report.indexOf(QLatin1Char('"'), from) - from).toStdString());
}

// What the report says of the pictures, held against the repaired volume read from outside: every
// picture of the 20 is named as kept or as lost, as it is.
void expectReportMatches(const QString& report, const fs::path& volume)
{
    VolumeStore store(volume.string(), VolumeStore::kOpenExisting);
    ASSERT_TRUE(store.loaded()) << store.sentences().openProblem();
    EXPECT_FALSE(store.damaged()) << store.damage();
    store.close();
    const VolumeContents contents = readVolume(volume);
    ASSERT_TRUE(contents.opened);
    EXPECT_FALSE(contents.files.empty());
    const qsizetype lostAt = report.indexOf(QStringLiteral("Lost"));
    for (int i = 0; i < 20; ++i) {
        const std::string name = "beach " + std::to_string(i);
        const qsizetype at = report.indexOf(QString::fromStdString(name) + QStringLiteral(".bmp"));
        const bool kept = contents.file(name) != nullptr;
        EXPECT_GE(at, 0) << name << " is not named in:\n" << report.toStdString();
        if (at >= 0 && lostAt >= 0) {
            EXPECT_EQ(kept, at < lostAt) << name << (kept ? " was kept" : " was lost") << ":\n"
                                         << report.toStdString();
        }
    }
}

TEST(VolumeRepairUser, TheDamageQuestionRepairsKeepingACopyAndNamesWhatWasKeptAndLost)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "copied.vol";
    const std::vector<uint8_t> cut = makeCutVolume(volume);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
    const std::optional<QString> report = user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"));
    ASSERT_TRUE(report);
    const fs::path copy = copyNamedIn(*report);
    ASSERT_FALSE(copy.empty()) << report->toStdString();
    EXPECT_EQ(copy.parent_path(), volume.parent_path());
    EXPECT_EQ(bytesOfFile(copy), cut) << "the copy is not the damaged volume as it was";
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("copied.vol")));
    EXPECT_FALSE(titleSaysReadOnly(user));

    // Whole again: a change is saved.
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("After the repair")));
    user.settle();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    expectReportMatches(*report, volume);
    EXPECT_NE(readVolume(volume).category("After the repair"), nullptr);
    EXPECT_EQ(bytesOfFile(copy), cut);
}

TEST(VolumeRepairUser, AVolumeOpenedDamagedIsRepairedFromTheVolumeMenu)
{
    UserSession user;
    user.markSetUp();
    const fs::path volume = user.home() / "Pictures" / "copied.vol";
    const std::vector<uint8_t> cut = makeCutVolume(volume);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Open Read-Only")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("copied.vol")));
    EXPECT_TRUE(titleSaysReadOnly(user));

    // The Volume button's menu (the toolbar shown follows the left pane's page: each has one).
    const std::optional<Element> button = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QToolButton"))
                && (e.data == res::kButtonVolume || e.data == res::kButtonFolderVolume
                    || e.data == res::kButtonNewsVolume)
                && e.visible.isValid() && !e.visible.isEmpty();
        },
        "the Volume button");
    ASSERT_TRUE(button);
    user.click(*button);
    ASSERT_TRUE(user.chooseMenuEntry(QStringLiteral("Repair Volume ...")));
    ASSERT_TRUE(user.answer(QStringLiteral("Repair the volume"), QStringLiteral("Yes")));
    const std::optional<QString> report = user.answer(QStringLiteral("was repaired"), QStringLiteral("OK"));
    ASSERT_TRUE(report);
    const fs::path copy = copyNamedIn(*report);
    ASSERT_FALSE(copy.empty()) << report->toStdString();
    EXPECT_EQ(bytesOfFile(copy), cut);
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen&) { return !titleSaysReadOnly(user); }, "the title to lose its read-only mark"));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    expectReportMatches(*report, volume);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volume.string())));
}

} // namespace
} // namespace quarn::user
