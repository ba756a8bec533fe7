// The News page's status line: a text too long for the line is kept whole and can be read whole
// from its tool tip, a text that fits has none, a wider line drops the tip it no longer needs,
// and however long the text the line never asks the pane for more width.
#include "news/ui/status_line.h"
#include "shell/tests/shell_test_support.h"

#include <QFontMetrics>

namespace quarn {
namespace {

const auto* const kQtEnvironment
    = ::testing::AddGlobalTestEnvironment(new quarn::testing::QtApplicationEnvironment);

TEST(StatusLine, ACutTextIsItsToolTipWholeAndAFittingOneHasNone)
{
    quarn::testing::TestApplication();
    const QString longText
        = QStringLiteral("Download incomplete: Glacier_very_long_name_of_a_picture.bmp: Parts 2 "
                         "and 3 of 3 could not be fetched. NNTP Server reset the connection.");
    struct Case {
        const char* name;
        QString text;
        bool cut;
    };
    const Case cases[] = {
        { "short", QStringLiteral("Ready"), false },
        { "empty", QString(), false },
        { "long", longText, true },
        { "accents",
            QStringLiteral("été photo2.jpg: Téléchargement arrêté, à reprendre plus tard, déjà vu "
                           "été été été été été été été"),
            true },
        { "cjk",
            QString::fromUtf8("写真のダウンロードは途中で切れました。サーバーが接続をリセットしました。"
                              "もう一度試してください。写真写真写真写真写真"),
            true },
        { "emoji", QString::fromUtf8("📷 ") + longText + QString::fromUtf8(" 🎞️🎞️"), true },
        { "short emoji", QString::fromUtf8("📷 ok"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusLine line(QStringLiteral("Ready"));
        line.setFrameShape(QFrame::Panel);
        line.resize(260, 20);
        line.show(); // a hidden widget is told of its size only when shown
        line.setStatus(c.text);
        EXPECT_EQ(line.text(), c.text);
        EXPECT_EQ(line.isCut(), c.cut);
        EXPECT_EQ(line.toolTip(), c.cut ? c.text : QString());
        // However long the text, the line asks for no more width than it did for "Ready".
        EXPECT_LE(line.sizeHint().width(), line.fontMetrics().horizontalAdvance(QLatin1Char('x')) * 8 + 20);
        // Made wide enough, the whole text shows and the tip goes.
        line.resize(line.fontMetrics().horizontalAdvance(c.text) + 40, 20);
        EXPECT_FALSE(line.isCut());
        EXPECT_EQ(line.toolTip(), QString());
        // Narrow again: the tip comes back.
        line.resize(260, 20);
        EXPECT_EQ(line.toolTip(), c.cut ? c.text : QString());
    }
}

} // namespace
} // namespace quarn
