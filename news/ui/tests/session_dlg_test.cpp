// The session sheet's text boxes (name, server, user name, password) take what the session can
// keep whole: up to its field width in UTF-8 bytes, never part of a character.
#include "news/ui/news_dialogs.h"
#include "shell/tests/shell_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace quarn {
namespace {

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new testing::QtApplicationEnvironment);

// Types the text key by key, one whole character a key (as an input method hands in an emoji).
void type(QLineEdit* box, const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&c, 1));
        QApplication::sendEvent(box, &press);
    }
}

// Pastes the text as one piece.
void paste(QLineEdit* box, const QString& text)
{
    QApplication::clipboard()->setText(text);
    box->paste();
}

QString repeated(const QString& piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(SessionDlgText, EachBoxTakesWholeCharactersUpToTheSessionsWidth)
{
    static_assert(SessionDlg::kTextBytes == 199);
    struct Case {
        const char* what;
        QString filled; // what is there before the last insert
        QString more; // typed, or pasted whole when `pasted`
        QString kept; // what the box holds afterwards
        bool pasted = false;
    };
    const QString accent = QString::fromUtf8("\xC3\xA9"); // e acute, 2 bytes
    const QString cjk = QString::fromUtf8("\xE6\x96\xB0"); // 3 bytes
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xB0"); // 4 bytes, a surrogate pair
    const Case cases[] = {
        { "the limit", repeated("a", 198), "b", repeated("a", 198) + "b" },
        { "one more", repeated("a", 199), "b", repeated("a", 199) },
        { "accents to the limit", repeated(accent, 99), "x", repeated(accent, 99) + "x" },
        { "an accent that would not fit whole", repeated(accent, 99), accent, repeated(accent, 99) },
        { "CJK to the limit", repeated(cjk, 66), "x", repeated(cjk, 66) + "x" },
        { "CJK that would not fit whole", repeated(cjk, 66), cjk, repeated(cjk, 66) },
        { "emoji to the limit", repeated(emoji, 49), "xyz", repeated(emoji, 49) + "xyz" },
        { "an emoji that would not fit whole", repeated(emoji, 49) + "x", emoji, repeated(emoji, 49) + "x" },
        { "a paste past the limit", repeated("a", 150), repeated("b", 50), repeated("a", 150), true },
    };
    testing::TestApplication();
    SessionSettings settings;
    settings.loginRequired = true; // the user name and password boxes take typing
    SessionDlg dialog(QStringLiteral("Add News Session"), settings);
    for (QLineEdit* box :
        { dialog.nameEdit(), dialog.serverEdit(), dialog.userEdit(), dialog.passwordEdit() })
        for (const Case& c : cases) {
            box->setText(c.filled);
            box->end(false);
            if (c.pasted)
                paste(box, c.more);
            else
                type(box, c.more);
            EXPECT_EQ(box->text(), c.kept) << c.what;
            EXPECT_LE(box->text().toUtf8().size(), 199) << c.what;
        }
    // What the boxes show is what the sheet hands on.
    dialog.nameEdit()->setText(repeated(cjk, 66));
    EXPECT_EQ(dialog.settings().name, repeated(cjk, 66).toStdString());
}

} // namespace
} // namespace quarn
