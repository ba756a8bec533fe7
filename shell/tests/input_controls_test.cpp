#include "platform/registry.h"
#include "shell/controls/auto_complete_combo.h"
#include "shell/controls/colour_button.h"
#include "shell/controls/colour_combo.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/tag_edit.h"
#include "shell/tests/controls_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

class InputControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControlsApplication();
        CustomColours() = CustomColourTable {};
    }
};

// ---------------------------------------------------------------------------------------------
// NumEdit

TEST_F(InputControls, ANumberIsCheckedAgainstItsLimitsWhenEditingEnds)
{
    NumEdit edit;
    edit.SetValue(10, 100);
    edit.show();
    edit.setFocus();
    // "25" passes through "2", below the minimum: nothing is lost while typing.
    QTest::keyClicks(&edit, QStringLiteral("25"));
    EXPECT_EQ(edit.text(), "25");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_TRUE(edit.valid());
    EXPECT_EQ(edit.value(), 25.0);
    EXPECT_EQ(edit.beeps(), 0);

    // 150 with limits 0 and 100: back to the last accepted value, with a beep.
    NumEdit percent;
    percent.SetValue(0, 100);
    percent.show();
    percent.setFocus();
    QTest::keyClicks(&percent, QStringLiteral("12.5"));
    QTest::keyClick(&percent, Qt::Key_Return);
    EXPECT_EQ(percent.decimals(), 1);
    percent.selectAll();
    QTest::keyClicks(&percent, QStringLiteral("150"));
    QTest::keyClick(&percent, Qt::Key_Return);
    EXPECT_EQ(percent.text(), "15"); // "15" was the last number within the limits while typing
    EXPECT_EQ(percent.value(), 15.0);
    EXPECT_EQ(percent.beeps(), 1);
    EXPECT_EQ(percent.cursorPosition(), 2);

    // Without an accepted value an out-of-range number empties the field.
    NumEdit fresh;
    fresh.SetValue(10, 20);
    fresh.show();
    fresh.setFocus();
    QTest::keyClicks(&fresh, QStringLiteral("5"));
    QTest::keyClick(&fresh, Qt::Key_Return);
    EXPECT_EQ(fresh.text(), "");
    EXPECT_FALSE(fresh.valid());
    EXPECT_EQ(fresh.value(), -1.0);
}

TEST_F(InputControls, OnlyDigitsMinusAndOneDecimalPointCanBeTyped)
{
    NumEdit edit;
    edit.SetValue(-1000, 1000);
    edit.show();
    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral("-1a2.3.4e5"));
    EXPECT_EQ(edit.text(), "-12.345");
    EXPECT_TRUE(edit.dotTyped());
    EXPECT_EQ(edit.GetInt(), -12);
    // More than five decimals are accepted; a rewrite shows five.
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("1.1234567"));
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.decimals(), 5);
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClicks(&edit, QStringLiteral("555")); // 5551.1234567 is past the maximum
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "551.12346"); // the last accepted number, with five decimals
    edit.SetInt(-42);
    EXPECT_EQ(edit.text(), "-42");
}

// ---------------------------------------------------------------------------------------------
// AutoCompleteCombo

TEST_F(InputControls, TheComboCompletesTypingButNotDeleting)
{
    AutoCompleteCombo combo;
    combo.addItems(
        { QStringLiteral("http://www.example.org/"), QStringLiteral("http://pictures.example.net/") });
    combo.setCurrentIndex(-1);
    combo.show();
    combo.lineEdit()->setFocus();
    QLineEdit* edit = combo.lineEdit();
    ASSERT_TRUE(edit->text().isEmpty());
    QTest::keyClicks(edit, QStringLiteral("http://p"));
    EXPECT_EQ(edit->text().toStdString(), "http://pictures.example.net/");
    EXPECT_EQ(edit->selectedText().toStdString(), "ictures.example.net/");
    // Typing on replaces the completed part.
    QTest::keyClicks(edit, QStringLiteral("ix"));
    EXPECT_EQ(edit->text().toStdString(), "http://pix");
    // Backspace removes one character; the completion does not come back.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text().toStdString(), "http://pi");
    EXPECT_FALSE(combo.completing());
    QTest::keyClicks(edit, QStringLiteral("c"));
    EXPECT_EQ(edit->text().toStdString(), "http://pictures.example.net/");
    // Case does not matter for the match.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("HTTP://W"));
    EXPECT_EQ(edit->text().toStdString(), "http://www.example.org/");
}

// ---------------------------------------------------------------------------------------------
// CTagEdit

TEST_F(InputControls, TagsAreFoundAndDeletedWhole)
{
    const QString text = QStringLiteral("<Name/> is <Type/>");
    struct Around {
        int position;
        bool found;
        int start;
        int end;
    } cases[] = {
        { 0, true, 0, 6 },
        { 3, true, 0, 6 },
        { 6, true, 0, 6 },
        { 7, false, -1, -1 },
        { 9, false, -1, -1 },
        { 11, true, 11, 17 },
        { 17, true, 11, 17 },
        { 18, false, -1, -1 },
        { -1, false, -1, -1 },
    };
    for (const Around& c : cases) {
        int start = 0, end = 0;
        EXPECT_EQ(CTagEdit::FindTagAround(text, c.position, &start, &end), c.found) << c.position;
        EXPECT_EQ(start, c.start) << c.position;
        EXPECT_EQ(end, c.end) << c.position;
    }
    int start = 0, end = 0;
    EXPECT_FALSE(CTagEdit::FindTagAround(QStringLiteral("<open"), 2, &start, &end)); // no end

    CTagEdit edit;
    edit.show();
    edit.setFocus();
    edit.setText(text);
    // Backspace just after "<Name/>".
    edit.setCursorPosition(7);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), " is <Type/>");
    // The edit's undo brings it back.
    edit.undo();
    EXPECT_EQ(edit.text(), text);
    // Backspace at the start does nothing; Delete before a tag takes it.
    edit.setCursorPosition(0);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), text);
    edit.setCursorPosition(11);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), "<Name/> is ");
    // Plain characters are deleted one by one.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "<Name/> is");
}

TEST_F(InputControls, SelectionsWidenToTheTagsTheyTouch)
{
    CTagEdit edit;
    edit.show();
    edit.setFocus();
    edit.setText(QStringLiteral("<Name/> is <Type/>"));
    // From inside "<Name/>" to inside "<Type/>": everything goes.
    edit.setSelection(2, 11);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), "");
    // A selection ending right before a '<' takes that tag with it.
    edit.setText(QStringLiteral("<Name/> is <Type/> now"));
    edit.setSelection(7, 4);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "<Name/> now");
    edit.undo();
    EXPECT_EQ(edit.text(), "<Name/> is <Type/> now");

    // Typed angle brackets are refused; tags come in whole, at the end.
    edit.setText(QStringLiteral("Hello"));
    edit.setCursorPosition(2);
    QTest::keyClicks(&edit, QStringLiteral("<>"));
    EXPECT_EQ(edit.text(), "Hello");
    edit.InsertTag(QStringLiteral("<Date/>"));
    EXPECT_EQ(edit.GetText(), "Hello <Date/>");
    edit.InsertTag(QString());
    EXPECT_EQ(edit.GetText(), "Hello <Date/>");
    edit.clear();
    edit.InsertTag(QStringLiteral("<Date/>"));
    EXPECT_EQ(edit.GetText(), "<Date/>");
}

// The edit holds lines: a tag is found and taken whole on any line, and nothing but InsertTag
// brings an angle bracket in (pasted text loses them); the word deletions and Cut take whole tags.
TEST_F(InputControls, TagsStayWholeAcrossLinesPastesAndWordDeletions)
{
    CTagEdit edit;
    edit.show();
    edit.setFocus();
    edit.setText(QStringLiteral("Hi\n<Name/> x"));
    edit.setCursorPosition(10); // just after the tag, on the second line
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "Hi\n x");
    edit.undo();
    EXPECT_EQ(edit.text(), "Hi\n<Name/> x");

    struct Case {
        const char* name;
        const char* text;
        int caret;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* after;
    } cases[] = {
        { "Ctrl+Backspace after a tag", "say <Name/>", 11, Qt::Key_Backspace, Qt::ControlModifier, "say " },
        { "Ctrl+Backspace inside a word", "say <Name/> now", 15, Qt::Key_Backspace, Qt::ControlModifier,
            "say <Name/> " },
        { "Ctrl+Delete before a tag", "<Type/> is", 0, Qt::Key_Delete, Qt::ControlModifier, " is" },
        { "Return makes a new line", "a", 1, Qt::Key_Return, Qt::NoModifier, "a\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit.setText(QString::fromUtf8(c.text));
        edit.setCursorPosition(c.caret);
        QTest::keyClick(&edit, c.key, c.modifiers);
        EXPECT_EQ(edit.text().toStdString(), c.after);
    }

    // Pasted text keeps its words but not its brackets.
    edit.setText(QStringLiteral("a"));
    edit.setCursorPosition(1);
    QApplication::clipboard()->setText(QStringLiteral(" <b>bold</b> café 日本"));
    edit.paste();
    EXPECT_EQ(edit.text(), QStringLiteral("a bbold/b café 日本"));

    // Cut of a selection into a tag takes the whole tag to the clipboard.
    edit.setText(QStringLiteral("the <Name/> file"));
    edit.setSelection(0, 6);
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), " file");
    EXPECT_EQ(QApplication::clipboard()->text(), "the <Name/>");
}

// ---------------------------------------------------------------------------------------------
// Colours

TEST_F(InputControls, TheColourComboListsItsSixteenNamedColours)
{
    ColourCombo combo;
    ASSERT_EQ(combo.count(), 16);
    EXPECT_EQ(combo.GetSelectedName(), "Default");
    EXPECT_EQ(combo.GetSelectedColour(), 0u);
    EXPECT_TRUE(combo.SelectByName(QStringLiteral("Fushcia")));
    EXPECT_EQ(combo.GetSelectedColour(), 0xFF00FFu);
    EXPECT_TRUE(combo.SelectByName(QStringLiteral("Navy")));
    EXPECT_EQ(combo.GetSelectedColour(), 0x800000u);
    EXPECT_FALSE(combo.SelectByName(QStringLiteral("Mauve")));
    EXPECT_EQ(combo.GetSelectedName(), "Navy");
    combo.setCurrentIndex(-1);
    EXPECT_EQ(combo.GetSelectedColour(), 0u);
    EXPECT_EQ(combo.GetSelectedName(), "");
}

TEST_F(InputControls, TheGridChoosesAColourAndMakesItTheMostRecent)
{
    ColourButton button;
    button.SetColour(0x123456);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });

    // A click outside the grid leaves the colour as it was, and the owner hears nothing.
    OnNextModal([](QDialog& grid) { QTest::mouseClick(&grid, Qt::LeftButton, {}, QPoint(-20, -20)); });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.colour(), 0x123456u);
    EXPECT_EQ(clicks, 0);

    // Swatch 13 (pure red, 0x0000FF): chosen, and the most recent; the more recent ones move down.
    OnNextModal([](QDialog& grid) {
        QTest::mouseClick(static_cast<ColourGridDlg&>(grid).swatch(13), Qt::LeftButton);
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.colour(), 0x0000FFu);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(CustomColours().ranks[13], 1);
    EXPECT_EQ(CustomColours().ranks[0], 2);
    EXPECT_EQ(CustomColours().ranks[19], 3);
    EXPECT_EQ(CustomColours().ranks[10], 20); // the least recent stays so

    // The same colour again: no change, so no click for the owner.
    OnNextModal([](QDialog& grid) {
        QTest::mouseClick(static_cast<ColourGridDlg&>(grid).swatch(13), Qt::LeftButton);
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(InputControls, OtherTakesAColourFromTheColourDialog)
{
    ColourButton button;
    button.show();
    auto other = [](uint32_t colour) {
        OnNextModal([colour](QDialog& grid) {
            OnNextModal(
                [colour](QDialog& dialog) {
                    auto& colours = dynamic_cast<QColorDialog&>(dialog);
                    colours.setCurrentColor(QColorFromColorRef(colour));
                    colours.accept();
                },
                &grid);
            QTest::mouseClick(static_cast<ColourGridDlg&>(grid).otherButton(), Qt::LeftButton);
        });
    };
    // A colour already in the grid: that entry becomes the most recent, nothing is overwritten.
    other(0x808080);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.colour(), 0x808080u);
    EXPECT_EQ(CustomColours().colours, CustomColourTable::kDefaultColours);
    EXPECT_EQ(CustomColours().ranks[12], 1);
    // A new colour takes the place of the least recent entry (entry 10, rank 20).
    other(0x102030);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.colour(), 0x102030u);
    EXPECT_EQ(CustomColours().colours[10], 0x102030u);
    EXPECT_EQ(CustomColours().ranks[10], 1);

    // The table goes to the profile and comes back; a profile without ranks gives the defaults.
    Registry store(Registry::settingsFolder() / "colours.ini");
    Profile profile(store);
    ASSERT_TRUE(ColourButton::SaveCustomColours(profile));
    const CustomColourTable saved = CustomColours();
    CustomColours() = CustomColourTable {};
    EXPECT_TRUE(ColourButton::LoadCustomColours(profile));
    EXPECT_EQ(CustomColours(), saved);
}

} // namespace
} // namespace quarn
