// The "Article Contents" window: its four labels as the user reads them, the values and the
// article's text shown as the text they are (markup and backslashes included), the text in a
// fixed-pitch font from its first line, the text following the window's size down to its first
// size, and a body file that cannot be read left as an empty view.
#include "news/ui/article_contents_dlg.h"

#include "shell/tests/shell_test_support.h"
#include "testing/temp_folder.h"

#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quarn {
namespace {

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new testing::QtApplicationEnvironment);

TEST(ArticleContents, ShowsTheFourFieldsUnderTheirLabelsAndTheArticleAsPlainText)
{
    testing::TestApplication();
    const test::TempFolder folder("article-contents");
    const std::filesystem::path body = folder.path() / "12";
    std::string article = "From: Tester <tester@example.invalid>\r\nSubject: Path C:\\photos\\new\r\n\r\n"
                          "<b>not bold</b> &amp; D:\\x\\y\r\n";
    for (int i = 0; i < 200; ++i)
        article += "line " + std::to_string(i) + "\r\n";
    std::ofstream(body, std::ios::binary) << article;

    ArticleContentsDlg window;
    window.setField(ArticleContentsDlg::kFrom, "Tester <tester@example.invalid>");
    window.setField(ArticleContentsDlg::kDate, "16/12/2026 19:59:08");
    window.setField(ArticleContentsDlg::kNewsgroups, "alt.test.text,alt.test.pictures");
    window.setField(ArticleContentsDlg::kSubject, "<i>Path</i> C:\\photos\\new");
    ASSERT_TRUE(window.showBodyFile(body.string()));
    window.show();

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Article Contents"));
    const struct {
        ArticleContentsDlg::Field field;
        const char* label;
        const char* value;
    } rows[] = {
        { ArticleContentsDlg::kFrom, "From:", "Tester <tester@example.invalid>" },
        { ArticleContentsDlg::kDate, "Date:", "16/12/2026 19:59:08" },
        { ArticleContentsDlg::kNewsgroups, "Newsgroups:", "alt.test.text,alt.test.pictures" },
        { ArticleContentsDlg::kSubject, "Subject:", "<i>Path</i> C:\\photos\\new" },
    };
    int lastTop = -1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        QLabel* label = window.label(row.field);
        QLabel* value = window.value(row.field);
        EXPECT_EQ(label->text(), QString::fromLatin1(row.label));
        // Shown literally: a value never becomes markup.
        EXPECT_EQ(value->text(), QString::fromLatin1(row.value));
        EXPECT_EQ(value->textFormat(), Qt::PlainText);
        EXPECT_GT(label->font().weight(), value->font().weight());
        // Each value beside its label, the rows in order, above the text.
        EXPECT_GT(value->x(), label->x());
        EXPECT_GT(label->y(), lastTop);
        EXPECT_LT(label->geometry().bottom(), window.text()->y());
        lastTop = label->y();
    }

    QTextBrowser* text = window.text();
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(QFontInfo(text->font()).fixedPitch());
    EXPECT_EQ(text->font().pointSize(), 12);
    EXPECT_EQ(text->toPlainText(), QString::fromLatin1(article.c_str()).remove(QLatin1Char('\r')));
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("<b>not bold</b> &amp; D:\\x\\y")));
    EXPECT_EQ(text->textCursor().position(), 0);
    EXPECT_EQ(text->verticalScrollBar()->value(), 0);

    // The text follows the window's size; the first size is the smallest the window takes.
    const QSize first = window.size();
    const QSize before = text->size();
    window.resize(window.width() + 120, window.height() + 90);
    EXPECT_EQ(text->size(), before + QSize(120, 90));
    window.resize(first.width() / 2, first.height() / 2);
    EXPECT_EQ(window.size(), first);
    EXPECT_EQ(text->size(), before);
}

TEST(ArticleContents, ABodyFileThatCannotBeReadLeavesAnEmptyView)
{
    testing::TestApplication();
    const test::TempFolder folder("article-contents");
    ArticleContentsDlg window;
    EXPECT_FALSE(window.showBodyFile((folder.path() / "missing").string()));
    EXPECT_TRUE(window.text()->toPlainText().isEmpty());
    EXPECT_FALSE(window.showBodyFile(folder.path().string()));
    EXPECT_TRUE(window.text()->toPlainText().isEmpty());
}

TEST(ArticleContents, OpensInTheMiddleOfTheScreensWorkArea)
{
    testing::TestApplication();
    ArticleContentsDlg window;
    window.show();
    window.centreOnScreen();
    const QRect area = window.screen()->availableGeometry();
    EXPECT_LE(std::abs(window.frameGeometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(window.frameGeometry().center().y() - area.center().y()), 1);
}

} // namespace
} // namespace quarn
