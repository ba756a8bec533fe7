// The properties of a file, asked for where the user meets it: the Volume toolbar's Properties
// button with a thumbnail selected, and the Properties entry of the picture viewer's menu. Both
// open the "File Properties" sheet of that file.
#include "app/tests/user/file_list_support.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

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

TEST(FilePropertiesUser, ThePictureViewersPropertiesEntryShowsTheShownFilesSheet)
{
    UserSession user;
    ASSERT_NO_FATAL_FAILURE(startOnHarbour(user));

    // A double click shows the picture in a viewer: a window of its own, or a plain widget in a
    // window opened for it (the full screen). The click before it may have shown the file in
    // the main window's preview too; the viewer the double click opened is on top of it.
    const Screen before = user.look();
    const Element* boats = listedFile(before, QStringLiteral("boats"));
    ASSERT_NE(boats, nullptr);
    user.doubleClick(*boats);
    std::optional<Element> viewer;
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* shown = s.find([&](const Element& e) {
                if (e.cls != QLatin1String("QWidget,QObject") || e.rect.isEmpty()
                    || before.byId(e.id) != nullptr)
                    return false;
                if (e.kind == QLatin1String("window"))
                    return e.text.contains(QLatin1String("boats"));
                return e.kind == QLatin1String("widget") && before.byId(e.window) == nullptr;
            });
            if (shown != nullptr)
                viewer = *shown;
            return shown != nullptr;
        },
        "a viewer showing the picture"));
    user.rightClick(*viewer);

    const std::optional<Element> entry = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("action") && e.text == QLatin1String("Properties");
        },
        "the viewer's menu with its Properties entry");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->enabled);
    user.click(*entry);

    const QString texts = propertiesSheetTexts(user);
    EXPECT_TRUE(texts.contains(QStringLiteral("boats"))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("quay"))) << texts.toStdString();
}

} // namespace
} // namespace quarn::user
