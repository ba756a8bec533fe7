// The text to say in the Speech Options' Advanced page as a user edits it: typed angle brackets
// do not go in, the tag buttons add their tags at the end after a blank, Backspace and Delete take
// a tag away whole (and plain characters one by one), a selection that touches a tag takes the
// whole tag, Ctrl+Z brings a deleted tag back, and what OK keeps (accents, CJK and emoji among
// it) is the text the box showed.
#include "app/tests/user/speech_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

const QString kSheet = QStringLiteral("Speech Options");
// The template box (its object name is its control id).
const QString kBoxName = QStringLiteral("1973");

// The template box as the screen shows it.
const Element* templateBox(const Screen& s)
{
    return s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == kBoxName && !e.visible.isEmpty();
    });
}

class SpeechTemplateUser : public ::testing::Test {
protected:
    // Waits until the box shows the text; false (and failed) when it does not.
    bool shows(const QString& text, const std::string& after)
    {
        const bool shown = user_
                               .waitUntil(
                                   [&](const Screen& s) {
                                       const Element* box = templateBox(s);
                                       return box != nullptr && box->text == text;
                                   },
                                   after + ": \"" + text.toStdString() + "\"", 10s)
                               .has_value();
        if (!shown) {
            const Screen now = user_.look();
            const Element* box = templateBox(now);
            ADD_FAILURE() << after << ": the box shows \""
                          << (box != nullptr ? box->text.toStdString() : std::string("(no box)")) << "\"";
        }
        return shown;
    }

    // Clicks into the box, then puts the caret at the position (counted from the start).
    void caretAt(int position)
    {
        const std::optional<Element> box = user_.waitFor(
            [](const Element& e) { return e.kind == QLatin1String("widget") && e.name == kBoxName; },
            "the template box");
        ASSERT_TRUE(box);
        user_.click(*box);
        user_.press(QStringLiteral("ctrl+Home"));
        for (int i = 0; i < position; ++i)
            user_.press(QStringLiteral("Right"));
    }

    void selectFrom(int position, int length)
    {
        caretAt(position);
        for (int i = 0; i < length; ++i)
            user_.press(QStringLiteral("shift+Right"));
    }

    UserSession user_;
};

TEST_F(SpeechTemplateUser, TagsComeInByTheirButtonsAndLeaveWholeByTheKeys)
{
    WindowManager desktop(user_);
    user_.markSetUp();
    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsSpeech) }));
    ASSERT_TRUE(user_.waitForWindow(kSheet));

    // Typed brackets are refused: the words go in without them.
    ASSERT_TRUE(enableSpeechSaying(user_, QStringLiteral("Hello <world>")));
    ASSERT_TRUE(shows(QStringLiteral("Hello world"), "typed with brackets"));
    // The buttons add their tags at the end, after a blank, wherever the caret is.
    caretAt(2);
    ASSERT_TRUE(user_.clickButton(kSheet, QStringLiteral("Name")));
    ASSERT_TRUE(user_.clickButton(kSheet, QStringLiteral("Type")));
    ASSERT_TRUE(shows(QStringLiteral("Hello world <Name/> <Type/>"), "two tag buttons"));
    user_.keepScreen("tags added");

    // Backspace at the end takes "<Type/>" whole, then the blank alone, then "<Name/>" whole.
    caretAt(27);
    user_.press(QStringLiteral("BackSpace"));
    ASSERT_TRUE(shows(QStringLiteral("Hello world <Name/> "), "Backspace after a tag"));
    user_.press(QStringLiteral("BackSpace"));
    ASSERT_TRUE(shows(QStringLiteral("Hello world <Name/>"), "Backspace after a blank"));
    user_.press(QStringLiteral("BackSpace"));
    ASSERT_TRUE(shows(QStringLiteral("Hello world "), "Backspace after the other tag"));
    // The edit's undo brings the tag back whole.
    user_.press(QStringLiteral("ctrl+z"));
    ASSERT_TRUE(shows(QStringLiteral("Hello world <Name/>"), "Ctrl+Z"));

    // Delete before a tag, and inside one, takes it whole; Backspace at the start does nothing.
    caretAt(12);
    user_.press(QStringLiteral("Delete"));
    ASSERT_TRUE(shows(QStringLiteral("Hello world "), "Delete before a tag"));
    user_.press(QStringLiteral("ctrl+z"));
    ASSERT_TRUE(shows(QStringLiteral("Hello world <Name/>"), "Ctrl+Z"));
    caretAt(15);
    user_.press(QStringLiteral("Delete"));
    ASSERT_TRUE(shows(QStringLiteral("Hello world "), "Delete inside a tag"));
    user_.press(QStringLiteral("ctrl+z"));
    caretAt(0);
    user_.press(QStringLiteral("BackSpace"));
    ASSERT_TRUE(shows(QStringLiteral("Hello world <Name/>"), "Backspace at the start"));

    // A selection from a word into a tag takes the whole tag; one that ends right before a tag
    // takes that tag too.
    selectFrom(8, 6);
    user_.press(QStringLiteral("Delete"));
    ASSERT_TRUE(shows(QStringLiteral("Hello wo"), "Delete of a selection into a tag"));
    user_.press(QStringLiteral("ctrl+z"));
    ASSERT_TRUE(shows(QStringLiteral("Hello world <Name/>"), "Ctrl+Z"));
    selectFrom(6, 6);
    user_.press(QStringLiteral("BackSpace"));
    ASSERT_TRUE(shows(QStringLiteral("Hello "), "Backspace of a selection ending before a tag"));

    // Words of any script stay as typed, and a tag after them.
    caretAt(6);
    user_.press(QStringLiteral("ctrl+End"));
    user_.type(QStringLiteral("café 日本 🎉"));
    ASSERT_TRUE(user_.clickButton(kSheet, QStringLiteral("Date")));
    const QString kept = QStringLiteral("Hello café 日本 🎉 <Date/>");
    ASSERT_TRUE(shows(kept, "accents, CJK, emoji and a tag"));
    user_.keepScreen("the text kept");
    ASSERT_TRUE(user_.clickButton(kSheet, QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([](const Screen& s) { return s.window(kSheet) == nullptr; }, "the sheet to close"));

    ASSERT_TRUE(
        user_.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_EQ(user_.waitForExit(), 0);
    EXPECT_EQ(user_.setting("Settings", "TalkDispImageString"), kept.toStdString());
    EXPECT_EQ(user_.settingNumber("Settings", "TalkDispImageEnabled"), 1);
    // Each Backspace wrote its selection to the trace: the first one's caret at the end.
    EXPECT_NE(user_.trace().find("GetSel: c1=27, c2=27"), std::string::npos);
    EXPECT_NE(user_.trace().find("GetSel: c1=6, c2=12"), std::string::npos);
}

} // namespace
} // namespace quarn::user
