// Paging through a category of more than 100,000 files: Ctrl+End reaches the last page and
// Ctrl+Home the first, whatever the number of pages.
#include "app/tests/user/file_list_support.h"

#include "catalogue/store_access/volume_store_access.h"
#include "core/store/file_record.h"
#include "core/store/short_list.h"
#include "core/store/volume_store_files.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quarn::user {
namespace {

// More files than a hundred pages of a thousand (1,010 pages of 100).
constexpr int kFiles = 101000;
constexpr int kPageSize = 100;
constexpr int kPages = (kFiles + kPageSize - 1) / kPageSize;

// A note's name as its cell captions it (the file is "<name>.txt").
std::string noteName(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "Note %06d", number);
    return name;
}

// The volume: the category "Archive" holding one picture, copied in, and then kFiles - 1 notes
// catalogued where they would lie (the program never reads them: a note's cell shows its kind).
bool makeArchive(UserSession& user)
{
    Volume volume(user.defaultVolume().string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    const int archive = subject >= 0 ? volume.addCategory("Archive", subject) : -1;
    if (!volume.loaded() || archive < 0) {
        ADD_FAILURE() << "the volume could not be made";
        return false;
    }
    volume.selectCategory(archive);
    const fs::path cover = user.home() / "Pictures" / "Cover.bmp";
    writeBmp(cover, 64, 48, 7);
    FileItem added;
    if (volume.addFileByPath(added, cover.c_str()) != 1) {
        ADD_FAILURE() << "the picture could not be added: " << volume.lastAddError();
        return false;
    }
    ShortList filed;
    filed.add(static_cast<uint16_t>(archive));
    // Records are added and filed with the volume lock held, as the program adds them.
    RecursiveLockGuard hold(storeOf(volume).lock());
    for (int i = 2; i <= kFiles; ++i) {
        FileRecord* record = storeOf(volume).files().addPathRecord("/srv/archive/" + noteName(i) + ".txt");
        if (record == nullptr || record->setCategories(storeOf(volume), filed) < 0) {
            ADD_FAILURE() << "note " << i << " could not be catalogued";
            return false;
        }
    }
    return volume.flush(-1);
}

QString pageText(int page)
{
    return QStringLiteral("Page %1 of %2").arg(page).arg(kPages);
}

TEST(ListPagingUser, CtrlEndReachesTheLastPageOfACategoryOfMoreThanAHundredThousandFiles)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeArchive(user));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Archive")));
    const std::optional<Screen> first = user.waitUntil(
        [](const Screen& s) {
            return categoryTotal(s) == totalText(kFiles) && pageLabel(s) == pageText(1)
                && listedFile(s, QStringLiteral("Cover")) != nullptr;
        },
        "the archive's first page", 120s);
    ASSERT_TRUE(first);

    // The list takes the keys once its first file is clicked and shown chosen. On a busy machine
    // the page may still be drawing its cells when the click comes, so the user clicks again.
    const auto coverChosen = [](const Screen& s) {
        const Element* cell = listedFile(s, QStringLiteral("Cover"));
        return cell != nullptr && cell->selected;
    };
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
        const Screen screen = user.look();
        const Element* cover = listedFile(screen, QStringLiteral("Cover"));
        ASSERT_NE(cover, nullptr);
        user.click(*cover);
        chosen = user.waitUntil(coverChosen, "the cover chosen", 10s).has_value();
    }
    ASSERT_TRUE(chosen);
    user.settle();
    user.press(QStringLiteral("ctrl+End"));
    const std::optional<Screen> last = user.waitUntil(
        [](const Screen& s) { return pageLabel(s) == pageText(kPages); }, "the last page", 30s);
    ASSERT_TRUE(last) << pageLabel(user.look()).toStdString();
    // The last page starts with the file after the first 1,009 pages' (the list keeps the
    // catalogue's order: the picture, then the notes by number).
    const QStringList names = listedNames(*last);
    EXPECT_TRUE(names.contains(QString::fromStdString(noteName((kPages - 1) * kPageSize + 1))))
        << names.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("Cover")));

    user.press(QStringLiteral("ctrl+Home"));
    const std::optional<Screen> back = user.waitUntil(
        [](const Screen& s) { return pageLabel(s) == pageText(1); }, "the first page again", 30s);
    ASSERT_TRUE(back) << pageLabel(user.look()).toStdString();
    EXPECT_NE(listedFile(*back, QStringLiteral("Cover")), nullptr);
}

} // namespace
} // namespace quarn::user
