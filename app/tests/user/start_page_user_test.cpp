// The page the main window opens on: at every start the left pane shows its first page, the
// "Volume" tab's category tree, with the volume toolbar and the volume's file list, whichever tab
// the user had in front when the program last ended.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

// The left pane's tab in front; null when none shows.
const Element* tabInFront(const Screen& s)
{
    return s.find([](const Element& e) { return e.kind == QLatin1String("tab") && e.current; });
}

// Waits until the window shows the category tree in front, and the volume toolbar's Volume
// button; false (and failed) when it does not.
bool opensOnTheCategoryTree(UserSession& user, const std::string& when)
{
    const bool shown = user.waitUntil(
                               [](const Screen& s) {
                                   const Element* tab = tabInFront(s);
                                   const Element* tree = s.find([](const Element& e) {
                                       return e.kind == QLatin1String("widget")
                                           && e.name == QLatin1String("8010") && !e.visible.isEmpty();
                                   });
                                   const Element* volume = s.find([](const Element& e) {
                                       return e.kind == QLatin1String("widget")
                                           && e.data == res::kButtonVolume && !e.visible.isEmpty();
                                   });
                                   return tab != nullptr && isVolumeTab(*tab) && tree != nullptr
                                       && volume != nullptr && volumeList(s) != nullptr
                                       && !volumeList(s)->visible.isEmpty();
                               },
                               when + ": the category tree in front")
                           .has_value();
    if (!shown) {
        const Screen now = user.look();
        const Element* tab = tabInFront(now);
        ADD_FAILURE() << when << ": the tab in front is "
                      << (tab != nullptr ? tab->text.toStdString() : std::string("none"));
    }
    return shown;
}

TEST(StartPageUser, EveryStartOpensOnTheCategoryTreeWhateverTabWasInFrontAtTheEnd)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeVolume(user, user.defaultVolume(), { { "Shelf", { "a.bmp" } } }));
    for (const char* tab : { "Files", "Web", "News" }) {
        SCOPED_TRACE(tab);
        ASSERT_TRUE(user.start());
        ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
        ASSERT_TRUE(opensOnTheCategoryTree(user, std::string("the start before ") + tab));
        user.keepScreen(std::string("opened, before ") + tab);
        // Another tab brought to the front, then the program ends with it there.
        const std::optional<Element> other = user.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("tab")
                    && (e.text.trimmed() == QLatin1String(tab) || e.tip.trimmed() == QLatin1String(tab));
            },
            std::string("the ") + tab + " tab");
        ASSERT_TRUE(other);
        user.click(*other);
        ASSERT_TRUE(user.waitUntil(
            [&](const Screen& s) {
                const Element* front = tabInFront(s);
                return front != nullptr && front->text.trimmed() == QLatin1String(tab);
            },
            std::string("the ") + tab + " tab in front"));
        ASSERT_TRUE(user.chooseMenu(
            { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
        ASSERT_EQ(user.waitForExit(), 0);
    }
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    EXPECT_TRUE(opensOnTheCategoryTree(user, "the last start"));
}

} // namespace
} // namespace quarn::user
