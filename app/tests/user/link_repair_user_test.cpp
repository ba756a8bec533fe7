// A linked file whose folder went away, as a user meets it: opening it asks where it went, and
// "Repair ..." opens "Volume Link Repair" on the old folder and the file's name, set to repair
// the selected link only. Repairing every link without a new folder is refused and the dialog
// stays; deleting the selected link takes that file out of the volume. Proven from
// outside: the volume read with the engine once the program has ended.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/security_user_steps.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

const QString kRepairTitle = QStringLiteral("Volume Link Repair");

// The radio button or check box of the window with that text.
const Element* choiceIn(const Screen& s, const Element* window, const QString& text)
{
    if (window == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.window == window->id && e.text == text
            && e.is(QStringLiteral("QAbstractButton"));
    });
}

TEST(LinkRepairUser, DeletingTheSelectedLinkTakesItOutAndRepairingAllNeedsANewFolder)
{
    UserSession user;
    user.markSetUp();
    const fs::path old = user.home() / "Old Harbour";
    const std::vector<fs::path> files = { old / "boats.bmp", old / "gulls.bmp" };
    writeBmp(files[0], 40, 30, 3);
    writeBmp(files[1], 40, 30, 5);
    writeBmp(user.home() / "kept.bmp", 40, 30, 7);
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Harbour", files));
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Home", { user.home() / "kept.bmp" }));
    fs::remove_all(old);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Harbour")));
    const std::optional<Screen> listed = waitForTotal(user, 2);
    ASSERT_TRUE(listed);
    const Element* boats = listedFile(*listed, QStringLiteral("boats"));
    ASSERT_NE(boats, nullptr);
    user.doubleClick(*boats);

    const std::optional<Screen> asked = user.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("File Access Error")) != nullptr; },
        "the question where the file went");
    ASSERT_TRUE(asked);
    const Element* repair
        = asked->button(QStringLiteral("Repair ..."), asked->window(QStringLiteral("File Access Error")));
    ASSERT_NE(repair, nullptr);
    user.click(*repair);

    // The dialog opens on the old folder and the file's name, repairing the selected link only.
    std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) { return s.window(kRepairTitle) != nullptr; }, "the Volume Link Repair dialog");
    ASSERT_TRUE(shown);
    user.keepScreen("volume link repair");
    const Element* dialog = shown->window(kRepairTitle);
    const QString texts = shown->textsOf(*dialog);
    EXPECT_TRUE(texts.contains(QString::fromStdString(old.string()))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("boats.bmp"))) << texts.toStdString();
    for (const char* on : { "Repair Link(s) Path", "Selected link only" }) {
        const Element* box = choiceIn(*shown, dialog, QString::fromLatin1(on));
        ASSERT_NE(box, nullptr) << on;
        EXPECT_EQ(box->checked, 1) << on;
    }

    // Repairing every link wants a new folder first: told, and the dialog stays.
    user.click(*choiceIn(*shown, dialog, QStringLiteral("All links referencing the 'Old' path")));
    user.settle();
    user.click(*shown->button(QStringLiteral("OK"), dialog));
    const std::optional<Screen> refused = user.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("No New Directory Specified")) != nullptr; },
        "the box \"No New Directory Specified\"");
    ASSERT_TRUE(refused);
    const Element* box = refused->window(QStringLiteral("No New Directory Specified"));
    EXPECT_TRUE(
        refused->textsOf(*box).contains(QStringLiteral("Must first Browse for New Directory location")))
        << refused->textsOf(*box).toStdString();
    user.click(*refused->button(QStringLiteral("OK"), box));
    shown = user.waitUntil([](const Screen& s) { return s.window(kRepairTitle) != nullptr; },
        "the Volume Link Repair dialog still open");
    ASSERT_TRUE(shown);

    // Deleting the selected link.
    dialog = shown->window(kRepairTitle);
    user.click(*choiceIn(*shown, dialog, QStringLiteral("Delete Link(s)")));
    user.click(*choiceIn(*shown, dialog, QStringLiteral("Selected link only")));
    user.settle();
    shown = user.look();
    dialog = shown->window(kRepairTitle);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(choiceIn(*shown, dialog, QStringLiteral("Delete Link(s)"))->checked, 1);
    EXPECT_EQ(choiceIn(*shown, dialog, QStringLiteral("Selected link only"))->checked, 1);
    user.click(*shown->button(QStringLiteral("OK"), dialog));
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return s.window(kRepairTitle) == nullptr; },
        "the Volume Link Repair dialog to close"));
    const std::optional<Screen> back = user.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("File Access Error")) != nullptr; },
        "the question where the file went, again");
    ASSERT_TRUE(back);
    user.click(
        *back->button(QStringLiteral("Apply / Retry"), back->window(QStringLiteral("File Access Error"))));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("File Access Error")) == nullptr; },
        "the question to close"));
    user.settle();
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_EQ(user.waitForExit(), 0);

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.file("boats"), nullptr);
    EXPECT_NE(volume.file("gulls"), nullptr);
    EXPECT_NE(volume.file("kept"), nullptr);
}

} // namespace
} // namespace quarn::user
