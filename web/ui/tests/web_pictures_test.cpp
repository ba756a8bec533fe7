// The web scan page's drawn pictures: every tree picture, mark and list mark exists at its size and
// no two of them look alike; the tree's node table picks them by name kind, done state and
// openness; and a view that takes the mark style draws the pictures where its check boxes would
// be, at the pictures' size.
#include "web/ui/web_pictures.h"

#include "shell/tests/shell_test_support.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <cstdlib>
#include <map>

namespace quarn {
namespace {

const auto* const kQtEnvironment
    = ::testing::AddGlobalTestEnvironment(new quarn::testing::QtApplicationEnvironment);

TEST(WebPictures, EveryPictureHasItsSizeAndLooksUnlikeTheOthers)
{
    quarn::testing::TestApplication();
    using namespace webbmp;
    const std::map<int, QSize> sizes {
        { kFolderOpen, { 16, 16 } },
        { kFolderClosed, { 16, 16 } },
        { kPageClosed, { 16, 16 } },
        { kPageOpen, { 16, 16 } },
        { kFolderDoneClosed, { 16, 16 } },
        { kFolderDoneOpen, { 16, 16 } },
        { kPageDoneClosed, { 16, 16 } },
        { kPageDoneOpen, { 16, 16 } },
        { kTreeUnmarked, { 10, 16 } },
        { kTreeMarked, { 10, 16 } },
        { kListMarks, { 2 * kListMarkWidth, 16 } },
    };
    std::map<int, QImage> images;
    for (const auto& [id, size] : sizes) {
        const QPixmap& picture = WebBitmap(id);
        ASSERT_FALSE(picture.isNull()) << id;
        EXPECT_EQ(picture.size(), size) << id;
        QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        // Drawn, not blank: some pixels are opaque and some are not.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255;
        EXPECT_GT(opaque, 10) << id;
        EXPECT_LT(opaque, image.width() * image.height()) << id;
        for (const auto& [other, seen] : images) {
            if (seen.size() == image.size()) {
                EXPECT_NE(seen, image) << id << " looks like " << other;
            }
        }
        images[id] = image;
    }
    // The same picture each time; no picture for a number the page does not use.
    EXPECT_EQ(&WebBitmap(kPageOpen), &WebBitmap(kPageOpen));
    EXPECT_TRUE(WebBitmap(467).isNull());
    EXPECT_TRUE(WebBitmap(0).isNull());
    // The list's marks are the two halves of its strip.
    EXPECT_EQ(ListMarkPicture(false).toImage(), WebBitmap(kListMarks).copy(0, 0, 16, 16).toImage());
    EXPECT_EQ(ListMarkPicture(true).toImage(), WebBitmap(kListMarks).copy(16, 0, 16, 16).toImage());
    EXPECT_NE(ListMarkPicture(false).toImage(), ListMarkPicture(true).toImage());
}

TEST(WebPictures, TheTreePicksANodesPictureByNameKindDoneStateAndOpenness)
{
    using namespace webbmp;
    const struct {
        bool pageName, done, open;
        int id;
    } cases[] = {
        { false, false, false, kFolderClosed },
        { false, false, true, kFolderOpen },
        { true, false, false, kPageClosed },
        { true, false, true, kPageOpen },
        { false, true, false, kFolderDoneClosed },
        { false, true, true, kFolderDoneOpen },
        { true, true, false, kPageDoneClosed },
        { true, true, true, kPageDoneOpen },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TreeNodeBitmap(c.pageName, c.done, c.open), c.id) << c.pageName << c.done << c.open;
}

// The picture of the item's check box as the view draws it, and where the box lies.
QImage boxOf(QTreeWidget& tree, QTreeWidgetItem* item, QRect* where)
{
    QStyleOptionViewItem option;
    option.initFrom(&tree);
    option.rect = tree.visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.state |= QStyle::State_Enabled;
    *where = tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree);
    return tree.viewport()->grab(*where).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Equal sizes and every channel within 2 (blending may round differently on the screen).
bool alike(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                || std::abs(qBlue(p) - qBlue(q)) > 2)
                return false;
        }
    return true;
}

TEST(WebPictures, AViewWithTheMarkStyleDrawsThePicturesForItsCheckBoxes)
{
    quarn::testing::TestApplication();
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    const QPixmap& unmarked = WebBitmap(webbmp::kTreeUnmarked);
    const QPixmap& marked = WebBitmap(webbmp::kTreeMarked);
    tree.setStyle(new MarkStyle(unmarked, marked, &tree));
    auto* item = new QTreeWidgetItem(&tree, QStringList { QStringLiteral("page.html") });
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    tree.resize(200, 100);
    tree.show();
    QCoreApplication::processEvents();

    QRect box;
    const QImage clear = boxOf(tree, item, &box);
    EXPECT_EQ(box.size(), unmarked.size());
    item->setCheckState(0, Qt::Checked);
    QCoreApplication::processEvents();
    QRect again;
    const QImage ticked = boxOf(tree, item, &again);
    EXPECT_EQ(again, box);
    EXPECT_NE(clear, ticked);

    // Each equals its picture laid over the view's background.
    const QColor back = tree.viewport()->palette().color(QPalette::Base);
    for (const auto& [shown, picture] : { std::pair { clear, unmarked }, std::pair { ticked, marked } }) {
        QImage expected(picture.size(), QImage::Format_ARGB32);
        expected.fill(back);
        {
            QPainter p(&expected);
            p.drawPixmap(0, 0, picture);
        }
        EXPECT_TRUE(alike(shown, expected));
    }
    // Other views keep the ordinary check boxes.
    QTreeWidget plain;
    QStyleOptionViewItem option;
    option.initFrom(&plain);
    option.rect = QRect(0, 0, 100, 20);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    EXPECT_NE(plain.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &plain).size(),
        unmarked.size());
}

} // namespace
} // namespace quarn
