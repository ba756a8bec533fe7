// The properties of a file, asked for where the user meets it: the Volume toolbar's Properties
// button with a thumbnail selected, and the Properties entry of the picture viewer's menu. Both
// open the "File Properties" sheet of that file, which tells a photo's own size and the disk it
// came from.
#include "app/tests/user/file_list_support.h"

#include "catalogue/path_access.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QImage>

namespace quarn::user {
namespace {

// A volume whose category "Harbour" holds two pictures; the program started on it with the
// category ticked and both files listed.
void startOnHarbour(UserSession& user)
{
    user.markSetUp();
    ASSERT_TRUE(makeVolume(user, user.defaultVolume(), { { "Harbour", { "boats.bmp", "quay.bmp" } } }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Harbour")));
    ASSERT_TRUE(waitForTotal(user, 2));
}

// Waits for the "File Properties" sheet and gives every text it shows.
QString propertiesSheetTexts(UserSession& user)
{
    const std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("File Properties")) != nullptr; },
        "the \"File Properties\" sheet");
    if (!shown)
        return {};
    return shown->textsOf(*shown->window(QStringLiteral("File Properties")));
}

TEST(FilePropertiesUser, TheVolumeToolbarsPropertiesButtonShowsTheSelectedThumbnailsSheet)
{
    UserSession user;
    ASSERT_NO_FATAL_FAILURE(startOnHarbour(user));

    // Nothing selected: the button is grey.
    const Screen before = user.look();
    const Element* button = before.command(res::kButtonProperties);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->enabled);

    const Element* quay = listedFile(before, QStringLiteral("quay"));
    ASSERT_NE(quay, nullptr);
    user.click(*quay);
    const std::optional<Element> enabled = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QToolButton"))
                && e.data == res::kButtonProperties && e.enabled;
        },
        "the Properties button to become enabled with a thumbnail selected", 5s);
    ASSERT_TRUE(enabled);
    user.click(*enabled);

    const QString texts = propertiesSheetTexts(user);
    EXPECT_TRUE(texts.contains(QStringLiteral("quay"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("boats"))) << texts.toStdString();
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(
        user.waitUntil([](const Screen& s) { return s.window(QStringLiteral("File Properties")) == nullptr; },
            "the sheet to close"));
}

// The Description page as a user fills it: Apply stays grey until something is typed, stores the
// title and description (accents, CJK, emoji) in the volume at once and greys again.
TEST(FilePropertiesUser, TheDescriptionPageStoresWhatIsTypedAndApplyWaitsForAChange)
{
    UserSession user;
    ASSERT_NO_FATAL_FAILURE(startOnHarbour(user));
    const Screen before = user.look();
    const Element* quay = listedFile(before, QStringLiteral("quay"));
    ASSERT_NE(quay, nullptr);
    user.click(*quay);
    const std::optional<Element> properties = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QToolButton"))
                && e.data == res::kButtonProperties && e.enabled;
        },
        "the Properties button to become enabled with a thumbnail selected", 5s);
    ASSERT_TRUE(properties);
    user.click(*properties);
    const QString sheet = QStringLiteral("File Properties");
    const auto applyIs = [&](bool enabled) {
        return user
            .waitUntil(
                [&](const Screen& s) {
                    const Element* apply = s.button(QStringLiteral("Apply"), s.window(sheet));
                    return apply != nullptr && apply->enabled == enabled;
                },
                enabled ? "Apply lit" : "Apply grey")
            .has_value();
    };
    ASSERT_TRUE(applyIs(false)) << "Apply is lit before anything changed";

    const std::optional<Element> tab = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text == QLatin1String("Description");
        },
        "the Description tab");
    ASSERT_TRUE(tab);
    user.click(*tab);
    // The description box, and the title box: the line box just above it (above that the name,
    // type and author lines only show).
    const auto edit = [&](const char* cls) -> std::optional<Element> {
        std::optional<Element> description;
        const std::optional<Screen> shown = user.waitUntil(
            [&](const Screen& s) {
                const Element* box = s.find([&](const Element& e) {
                    return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QPlainTextEdit"))
                        && e.enabled && !e.visible.isEmpty();
                });
                if (box != nullptr)
                    description = *box;
                return box != nullptr;
            },
            "the Description page");
        if (!shown || QLatin1String(cls) == QLatin1String("QPlainTextEdit"))
            return description;
        std::optional<Element> above;
        for (const Element* e : shown->all([&](const Element& e) {
                 return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit")) && e.enabled
                     && e.window == description->window && e.rect.bottom() < description->rect.top()
                     && e.rect.left() <= description->rect.left() + 20;
             }))
            if (!above || e->rect.top() > above->rect.top())
                above = *e;
        return above;
    };
    const std::optional<Element> title = edit("QLineEdit");
    ASSERT_TRUE(title);
    user.click(*title);
    const QString typedTitle = QString::fromUtf8("Quai \xC3\xA9t\xC3\xA9 \xE6\xB8\xAF \xF0\x9F\x9A\xA2");
    user.type(typedTitle);
    ASSERT_TRUE(applyIs(true)) << "typing did not light Apply";
    const std::optional<Element> description = edit("QPlainTextEdit");
    ASSERT_TRUE(description);
    user.click(*description);
    user.type(QStringLiteral("Boats at the quay"));
    const Screen typed = user.look();
    user.click(*typed.button(QStringLiteral("Apply"), typed.window(sheet)));
    ASSERT_TRUE(applyIs(false)) << "Apply stays lit after the page was stored";
    user.keepScreen("description applied");
    user.press(QStringLiteral("Escape"));
    ASSERT_TRUE(
        user.waitUntil([&](const Screen& s) { return s.window(sheet) == nullptr; }, "the sheet to close"));
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_EQ(user.waitForExit(), 0);

    const VolumeContents volume = readVolume(user.defaultVolume());
    const VolumeContents::File* stored = volume.file("quay");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->title, typedTitle.toStdString());
    EXPECT_EQ(stored->description, "Boats at the quay");
    const VolumeContents::File* other = volume.file("boats");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->title, "");
}

TEST(FilePropertiesUser, ThePictureViewersPropertiesEntryShowsTheShownFilesSheet)
{
    UserSession user;
    ASSERT_NO_FATAL_FAILURE(startOnHarbour(user));

    // A double click shows the picture in a picture window of its own target (the click before
    // it may have shown it in the preview pane too): the window that was not there before.
    const Screen before = user.look();
    const Element* boats = listedFile(before, QStringLiteral("boats"));
    ASSERT_NE(boats, nullptr);
    user.doubleClick(*boats);
    const std::optional<Element> viewer = user.waitFor(
        [&](const Element& e) {
            return e.name == QLatin1String("BitmapClassWin") && !e.rect.isEmpty()
                && before.byId(e.id) == nullptr && before.byId(e.window) == nullptr;
        },
        "a picture window showing boats");
    ASSERT_TRUE(viewer);

    // Its menu's Properties entry, offered.
    ASSERT_TRUE(user.chooseContextMenu(viewer->centre(), { QStringLiteral("Properties") }));

    const QString texts = propertiesSheetTexts(user);
    EXPECT_TRUE(texts.contains(QStringLiteral("boats"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("quay"))) << texts.toStdString();
}

TEST(FilePropertiesUser, TheSheetTellsALargePhotosOwnSizeAndTheDiskItCameFrom)
{
    UserSession user;
    user.markSetUp();
    // A camera's JPEG whose sides are no multiple of 8: its thumbnail is read at a reduced scale.
    const fs::path photo = user.home() / "Pictures" / "wide.jpg";
    fs::create_directories(photo.parent_path());
    QImage image(1500, 997, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 60));
    ASSERT_TRUE(image.save(QString::fromStdString(photo.string()), "JPG"));
    {
        Volume volume(user.defaultVolume().string());
        FileItem added;
        ASSERT_EQ(volume.addFileByPath(added, photo.c_str()), 1) << volume.lastAddError();
        ASSERT_TRUE(volume.close());
    }
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Uncategorized")));
    const std::optional<Screen> listed = waitForTotal(user, 1);
    ASSERT_TRUE(listed);
    user.click(*listedFiles(*listed).front());
    const std::optional<Element> button = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QToolButton"))
                && e.data == res::kButtonProperties && e.enabled;
        },
        "the Properties button to become enabled with the photo selected", 5s);
    ASSERT_TRUE(button);
    user.click(*button);

    const QString texts = propertiesSheetTexts(user);
    EXPECT_TRUE(texts.contains(QStringLiteral("1500 x 997 pixels"))) << texts.toStdString();
    // "Disk:" names the photo's disk even where the disk has no label of its own.
    const QString disk = QString::fromStdString(formatVolumeLabel(photo.c_str()));
    ASSERT_TRUE(disk.contains(QStringLiteral("Serialno:"))) << disk.toStdString();
    EXPECT_TRUE(texts.contains(disk)) << texts.toStdString();
}

} // namespace
} // namespace quarn::user
