// Naming a colour scheme as a user does: "Save As ..." of the Colors page asks for the name in the
// program's "Enter Name" dialog (an edit inside a group box, starting with the chosen scheme's
// name); a new name joins the list and is kept in the settings, an empty one is refused.
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <ostream>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quarn::user {
namespace {

const QString kSheet = QStringLiteral("Display Options");
const QString kAskName = QStringLiteral("Enter Color Scheme Name:");

class ColourSchemeNameUser : public ::testing::Test {
protected:
    void openColorsPage()
    {
        user_.markSetUp();
        ASSERT_TRUE(user_.start());
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
        ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
            QStringLiteral("#%1").arg(res::kOptionsDisplay) }));
        ASSERT_TRUE(user_.waitForWindow(kSheet));
        const std::optional<Element> tab = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("tab") && e.text == QLatin1String("Colors");
            },
            "the Colors tab");
        ASSERT_TRUE(tab);
        user_.click(*tab);
        ASSERT_TRUE(user_.waitFor(
            [](const Element& e) {
                return e.is(QStringLiteral("QPushButton")) && e.text == QLatin1String("Save As ...");
            },
            "the Colors page"));
    }

    // The scheme list's rows.
    std::vector<Element> schemes()
    {
        const Screen s = user_.look();
        const Element* sheet = s.window(kSheet);
        std::vector<Element> rows;
        if (sheet == nullptr)
            return rows;
        for (const Element* e :
            s.all([&](const Element& e) { return e.kind == QLatin1String("item") && e.window == sheet->id; }))
            rows.push_back(*e);
        return rows;
    }

    // "Save As ...": the name dialog, as the screen shows it once it is up.
    std::optional<Screen> saveAs()
    {
        if (!user_.clickButton(kSheet, QStringLiteral("Save As ...")))
            return std::nullopt;
        return user_.waitUntil(
            [](const Screen& s) {
                const Element* dialog = s.window(kAskName);
                return dialog != nullptr && dialog->active;
            },
            "the name dialog");
    }

    UserSession user_;
};

TEST_F(ColourSchemeNameUser, SaveAsAsksForTheNameInTheEnterNameDialogAndKeepsANewScheme)
{
    openColorsPage();
    std::vector<Element> rows = schemes();
    ASSERT_GE(rows.size(), 2u);
    const Element chosen = rows[1];
    user_.click(chosen);
    ASSERT_TRUE(user_.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == chosen.text && e.selected;
        },
        "the scheme chosen"));

    std::optional<Screen> shown = saveAs();
    ASSERT_TRUE(shown);
    const Element* dialog = shown->window(kAskName);
    ASSERT_NE(dialog, nullptr);
    // One edit inside a group box, holding the chosen scheme's name; no other text asks.
    const Element* group = shown->find([&](const Element& e) {
        return e.window == dialog->id && e.kind == QLatin1String("widget")
            && e.is(QStringLiteral("QGroupBox"));
    });
    const Element* edit = shown->find([&](const Element& e) {
        return e.window == dialog->id && e.kind == QLatin1String("widget")
            && e.is(QStringLiteral("QLineEdit"));
    });
    ASSERT_NE(group, nullptr) << "no group box in the name dialog";
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->parent, group->id);
    EXPECT_EQ(edit->text, chosen.text);
    EXPECT_EQ(shown->find([&](const Element& e) {
        return e.window == dialog->id && e.is(QStringLiteral("QLabel"))
            && e.text.contains(QStringLiteral("Name"));
    }),
        nullptr);
    user_.press(QStringLiteral("ctrl+a"));
    user_.type(QStringLiteral("Dusk"));
    ASSERT_TRUE(user_.clickButton(kAskName, QStringLiteral("OK")));
    ASSERT_TRUE(user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QLatin1String("Dusk") && e.selected;
        },
        "the new scheme in the list"));
    const size_t count = schemes().size();
    EXPECT_EQ(count, rows.size() + 1);

    // An empty name is refused, and the list stays as it was.
    ASSERT_TRUE(saveAs());
    user_.press(QStringLiteral("ctrl+a BackSpace"));
    ASSERT_TRUE(user_.clickButton(kAskName, QStringLiteral("OK")));
    // The refusal is captioned with the program's name, as every box of the program is.
    const std::optional<Screen> refused = user_.waitUntil(
        [](const Screen& s) {
            return s.find([&](const Element& e) {
                return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"))
                    && s.textsOf(e).contains(QStringLiteral("Invalid name entered."));
            }) != nullptr;
        },
        "the refusal of the empty name");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused
                  ->find([&](const Element& e) {
                      return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
                  })
                  ->text,
        QStringLiteral("Quarn Professional"));
    ASSERT_TRUE(user_.answer(QStringLiteral("Invalid name entered."), QStringLiteral("OK")));
    EXPECT_EQ(schemes().size(), count);

    ASSERT_TRUE(user_.clickButton(kSheet, QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([](const Screen& s) { return s.window(kSheet) == nullptr; }, "the sheet to close"));
    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("File"), QStringLiteral("#%1").arg(res::kAppExit) }));
    EXPECT_EQ(user_.waitForExit(30s), 0);
    EXPECT_FALSE(user_.setting("ColorSchemes", "Dusk").empty());
}

TEST_F(ColourSchemeNameUser, ALongNameTypedWithAccentsCjkAndEmojiIsKeptWholeAndChosen)
{
    openColorsPage();
    const size_t before = schemes().size();
    ASSERT_TRUE(saveAs());
    user_.press(QStringLiteral("ctrl+a"));
    // 42 bytes of UTF-8: a scheme's name keeps 36, cut before a character that would not fit.
    const QString typed = QString::fromUtf8("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                                            "e \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x8E\xA8 sunset palette");
    const QString kept = QString::fromUtf8("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                                           "e \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x8E\xA8 sunset p");
    user_.type(typed);
    ASSERT_TRUE(
        user_.waitFor([&](const Element& e) { return e.is(QStringLiteral("QLineEdit")) && e.text == typed; },
            "the name typed"));
    ASSERT_TRUE(user_.clickButton(kAskName, QStringLiteral("OK")));
    // The scheme kept is the one chosen in the list.
    ASSERT_TRUE(user_.waitFor(
        [&](const Element& e) { return e.kind == QLatin1String("item") && e.text == kept && e.selected; },
        "the scheme kept under its cut name, chosen"));
    EXPECT_EQ(schemes().size(), before + 1);

    ASSERT_TRUE(user_.clickButton(kSheet, QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([](const Screen& s) { return s.window(kSheet) == nullptr; }, "the sheet to close"));
    ASSERT_TRUE(user_.chooseMenu({ QStringLiteral("File"), QStringLiteral("#%1").arg(res::kAppExit) }));
    EXPECT_EQ(user_.waitForExit(30s), 0);
    EXPECT_FALSE(user_.setting("ColorSchemes", kept.toStdString()).empty());
}

} // namespace
} // namespace quarn::user
