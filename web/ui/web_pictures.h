// The small pictures of the web scan page, drawn for Quarn: the site tree's nodes (a folder or a
// page, closed or open, not yet fetched or done), the tree's marks, and the web file list's
// marks. Each picture keeps its resource number, by which the page asks for it.
//
// Marks stand where the views would draw a check box: `MarkStyle` draws the unmarked and marked
// pictures in place of the check indicator of an item view, at the pictures' size, so that a
// click on the picture is a click on the item's check box.
//
// Threads: user-interface thread only, as pixmaps are (checked: MarkStyle holds a UiThreadOnly;
// WebBitmap, and ListMarkPicture through it, assert it at their entry); TreeNodeBitmap is a pure
// function. The pictures are made once and kept.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QPixmap>
#include <QProxyStyle>

namespace quarn {

namespace webbmp {
// Site tree nodes, 16 by 16: a name that is not a page name (a folder), then a page name, each
// closed and open, first while the node's entry is not done, then once it is.
constexpr int kFolderOpen = 463;
constexpr int kFolderClosed = 464;
constexpr int kPageClosed = 465;
constexpr int kPageOpen = 466;
constexpr int kFolderDoneClosed = 469;
constexpr int kFolderDoneOpen = 470;
constexpr int kPageDoneClosed = 471;
constexpr int kPageDoneOpen = 472;
// The site tree's marks, 10 by 16.
constexpr int kTreeUnmarked = 169;
constexpr int kTreeMarked = 171;
// The web file list's marks: a strip of 16 by 16 pictures, unmarked then marked.
constexpr int kListMarks = 10172;
constexpr int kListMarkWidth = 16;
} // namespace webbmp

// The picture of a resource number above; a null pixmap for any other number.
const QPixmap& WebBitmap(int id);
// The tree node's picture: by whether its name is a page name, its entry is done, and it shows
// open.
int TreeNodeBitmap(bool pageName, bool done, bool open);
// One picture of the list's strip (0 unmarked, 1 marked).
QPixmap ListMarkPicture(bool marked);

// Draws an item view's check indicators as the two pictures (unchecked: unmarked, checked or
// partly: marked) and gives the indicator their size. Set it on the view that shows the items
// (not on the widget around it); the view may own it (pass it as the parent).
class MarkStyle : public QProxyStyle {
    UiThreadOnly uiThread_;

public:
    MarkStyle(QPixmap unmarked, QPixmap marked, QObject* parent);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;

private:
    QPixmap unmarked_;
    QPixmap marked_;
};

} // namespace quarn
