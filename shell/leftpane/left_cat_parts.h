// What the files of the category page (LeftCat) share among themselves, and no one else uses: the
// item role that carries a row's node, the date index parents, and the page's tree widget, which
// hands the drags and drops it receives to the page.
//
// Threads: user-interface thread only (checked: the page's tree is a CheckTreeWidget, which holds
// UiThreadOnly; descendants and makeTree assert on entry: AssertOnUiThread). The constants and
// stdtext, a pure conversion, are for any thread.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QTreeWidgetItem;
class QWidget;

namespace quarn {

class CheckTreeWidget;
class LeftCat;

namespace left_cat {

// The item data role that holds a row's CatTreeNode.
inline constexpr int kNodeRole = Qt::UserRole + 1;

// The twelve date index parents: import, creation and modification by year, month, week, day.
inline constexpr int kDateKinds[] = { 27, 26, 25, 24, 22, 21, 20, 19, 32, 31, 30, 29 };

inline std::string stdtext(const QString& s)
{
    return s.toStdString();
}

// Every item below an item, each before its own children.
std::vector<QTreeWidgetItem*> descendants(QTreeWidgetItem* item);

// The page's tree (owned by parent); the page must outlive it.
CheckTreeWidget* makeTree(LeftCat& page, QWidget* parent);

} // namespace left_cat
} // namespace quarn
