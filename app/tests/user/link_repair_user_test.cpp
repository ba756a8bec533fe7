// A linked file whose folder went away, as a user meets it: opening it asks where it went, and
// "Repair ..." opens "Volume Link Repair" on the old folder and the file's name, set to repair
// the selected link only. Repairing every link without a new folder is refused and the dialog
// stays; deleting the selected link takes that file out of the volume. Proven from
// outside: the volume read with the engine once the program has ended.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/security_user_steps.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <fstream>
#include <iterator>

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

const QColor kMeadow(30, 160, 40);

bool nearMeadow(QRgb pixel)
{
    return std::abs(qRed(pixel) - kMeadow.red()) < 24 && std::abs(qGreen(pixel) - kMeadow.green()) < 24
        && std::abs(qBlue(pixel) - kMeadow.blue()) < 24;
}

// The share of an image's pixels that are the meadow's green.
double meadowShare(const QImage& image)
{
    if (image.isNull() || image.width() * image.height() == 0)
        return 0;
    int near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            near += nearMeadow(image.pixel(x, y)) ? 1 : 0;
    return static_cast<double>(near) / (image.width() * image.height());
}

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the listed file's cell shows the meadow (a good part of it green): its stored
// thumbnail deciphered right.
bool cellShowsMeadow(UserSession& user, const QString& name, const std::string& moment)
{
    const bool shown = user.waitUntil(
                               [&](const Screen& s) {
                                   const Element* cell = listedFile(s, name);
                                   return cell != nullptr && meadowShare(user.grab(cell->visible)) > 0.2;
                               },
                               "the cell of \"" + name.toStdString() + "\" showing the meadow " + moment)
                           .has_value();
    user.keepScreen("meadow cell " + moment);
    return shown;
}

TEST(LinkRepairUser, ALinkedPhotoOfAVolumeWithAPasswordPointedAtItsNewPlaceKeepsItsThumbnail)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Photos";
    const fs::path photo = folder / "meadow.jpg";
    const fs::path moved = folder / "kept" / "meadow.jpg";
    fs::create_directories(moved.parent_path());
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(kMeadow);
    ASSERT_TRUE(image.save(QString::fromStdString(photo.string()), "JPEG", 90));
    const std::string bytes = fileBytes(photo);
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Meadows", { photo }, "meadow pass"));

    ASSERT_TRUE(startWithPassword(user, QStringLiteral("meadow pass")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Meadows")));
    ASSERT_TRUE(waitForTotal(user, 1));
    // The thumbnail is made and stored while the photo is where the volume links it.
    ASSERT_TRUE(cellShowsMeadow(user, QStringLiteral("meadow"), "before the move"));

    fs::rename(photo, moved);
    const Element* cell = listedFile(user.look(), QStringLiteral("meadow"));
    ASSERT_NE(cell, nullptr);
    user.doubleClick(*cell);
    const QString title = QStringLiteral("File Access Error");
    const std::optional<Screen> asked = user.waitUntil(
        [&](const Screen& s) { return s.window(title) != nullptr; }, "the question where it went");
    ASSERT_TRUE(asked);
    const Element* window = asked->window(title);
    const Element* edit = asked->find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.window == window->id
            && e.is(QStringLiteral("QLineEdit"));
    });
    ASSERT_NE(edit, nullptr);
    user.click(*edit);
    user.press(QStringLiteral("ctrl+a BackSpace"));
    user.type(QString::fromStdString(moved.string()));
    user.settle();
    ASSERT_TRUE(clickIn(user, title, QStringLiteral("Apply / Retry")));
    ASSERT_TRUE(waitForWindowGone(user, title));
    ASSERT_TRUE(cellShowsMeadow(user, QStringLiteral("meadow"), "after Retry"));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_EQ(user.waitForExit(), 0);

    // The volume keeps the new place and the thumbnail deciphers to the meadow; the photo on disk
    // is untouched.
    {
        const VolumeContents volume = readVolume(user.defaultVolume(), "meadow pass");
        ASSERT_TRUE(volume.opened);
        const VolumeContents::File* file = volume.file("meadow");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->path, moved.string());
        EXPECT_GT(meadowShare(file->thumbnail), 0.9);
    }
    EXPECT_EQ(fileBytes(moved), bytes);
    EXPECT_FALSE(fs::exists(photo));

    // And so after a restart (the program lists the category ticked when it ended again).
    ASSERT_TRUE(startWithPassword(user, QStringLiteral("meadow pass")));
    ASSERT_TRUE(waitForTotal(user, 1));
    EXPECT_TRUE(cellShowsMeadow(user, QStringLiteral("meadow"), "after a restart"));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_EQ(user.waitForExit(), 0);
}

} // namespace
} // namespace quarn::user
