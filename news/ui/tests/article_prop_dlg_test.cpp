// "News Article Properties": its nine values are read on the workspace colour, in white where
// that colour is dark and in black where it is light; labels italic, values semi-bold, both a
// little smaller than the dialog's font.
#include "news/ui/news_dialogs.h"

#include "shell/tests/shell_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace quarn {
namespace {

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new testing::QtApplicationEnvironment);

TEST(NewsArticleProperties, ValuesStandOutOnTheWorkspaceColourWhetherItIsDarkOrLight)
{
    testing::TestApplication();
    const struct {
        const char* what;
        QColor workspace;
        QColor text;
    } cases[] = {
        { "dark", QColor(0x20, 0x20, 0x40), Qt::white },
        { "just dark (387)", QColor(129, 129, 129), Qt::white },
        { "just light (388)", QColor(130, 129, 129), Qt::black },
        { "light", QColor(0xc0, 0xc0, 0xc0), Qt::black },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The desktop's colours, as the dialog takes them.
        const QPalette before = QApplication::palette();
        QPalette colours = before;
        colours.setColor(QPalette::Mid, c.workspace);
        QApplication::setPalette(colours);
        const std::vector<std::string> values
            = { "Path C:\\photos\\new", "Tester", "16-Dec-26", "588 bytes, 3 lines", "1", "alt.test.text" };
        ArticlePropDlg dialog(values);
        const QFont base = dialog.font();
        for (int i = 0; i < ArticlePropDlg::kFieldCount; ++i) {
            QLineEdit* value = dialog.field(i);
            EXPECT_TRUE(value->isReadOnly());
            EXPECT_EQ(value->palette().color(QPalette::Base), c.workspace) << i;
            EXPECT_EQ(value->palette().color(QPalette::Text), c.text) << i;
            EXPECT_EQ(value->font().weight(), QFont::DemiBold);
            EXPECT_LT(value->font().pointSizeF(), base.pointSizeF());
        }
        EXPECT_EQ(dialog.field(ArticlePropDlg::kSubject)->text(), QStringLiteral("Path C:\\photos\\new"));
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            EXPECT_TRUE(label->font().italic()) << label->text().toStdString();
            EXPECT_LT(label->font().pointSizeF(), base.pointSizeF());
        }
        QApplication::setPalette(before);
    }
}

} // namespace
} // namespace quarn
