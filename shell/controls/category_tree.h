// The category trees: a tree control with a check box on every item (CheckTreeWidget) and, on it,
// CategoryTree, the tree in which dialogs choose user categories: the volume's "Subject" category
// and the categories below it. Callers read back the checked category ids.
//
// CheckTreeWidget keeps each item's check in the item's check-state data (drawn by the style as
// the state picture) and never toggles it by itself: a press on an item's check box, and Space on
// the item with the caret, are reported by stateClicked(), a press on its label or picture by
// labelClicked(); the owner decides. A press on an item's branch arrow only opens or closes the
// branch.
//
// Ownership: Qt parent/child. Threads: user-interface thread only (checked: UiThreadOnly). The volume passed
// to FillTree is read under its lock during the call only.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QTreeWidget>

namespace quarn {

class Volume;

class CheckTreeWidget : public QTreeWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    explicit CheckTreeWidget(QWidget* parent = nullptr);

    static bool isChecked(const QTreeWidgetItem* item);
    // Sets the item's state picture (checked or unchecked); with bold, a checked item's text is
    // bold and an unchecked one's is not.
    static void setChecked(QTreeWidgetItem* item, bool checked, bool bold = false);

    // Where an item's check box and picture are drawn, in viewport coordinates (empty when the
    // item is not shown).
    QRect checkRect(QTreeWidgetItem* item) const;
    QRect pictureRect(QTreeWidgetItem* item) const;

    // The next item in pre-order: the first child, else the next sibling, else the next sibling
    // of the nearest ancestor that has one; null at the end. Null starts at the first top item.
    QTreeWidgetItem* NextItem(QTreeWidgetItem* item) const;
    // Whether an item's label is being edited now.
    bool editing() const { return state() == EditingState; }

signals:
    void stateClicked(QTreeWidgetItem* item);
    void labelClicked(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers, bool onPicture);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStyleOptionViewItem optionFor(QTreeWidgetItem* item) const;
    // Whether the point (viewport coordinates) lies left of the item, on its branch lines.
    bool onBranch(QTreeWidgetItem* item, const QPoint& at) const;
};

class CategoryTree : public CheckTreeWidget {
    Q_OBJECT

public:
    static constexpr int kIdRole = Qt::UserRole;
    static constexpr const char* kSubjectName = "Subject";

    explicit CategoryTree(QWidget* parent = nullptr);
    ~CategoryTree() override;

    // Gives the tree its pictures (the check boxes are the style's own).
    void CreateImageLists();
    // 1: from "Subject" on; 0: every category.
    void SetMode(int mode) { mode_ = mode; }
    int mode() const { return mode_; }
    // Fills the tree from the volume's categories (see the file's comment); null empties it.
    void FillTree(Volume* volume);
    // Over the checked items in pre-order, one cursor for every tree: with restart from the first
    // top item. The next checked item's category id, -1 at the end.
    int GetNextSelected(bool restart);
    // Inserts an item sorted by text among its siblings: unchecked, the closed folder picture, the
    // id as item data. A null parent inserts at the top.
    QTreeWidgetItem* InsertCategory(const QString& name, int id, QTreeWidgetItem* parent);
    // The item whose data is the id, found in pre-order; null when none.
    QTreeWidgetItem* findCategory(int id) const;
    static int categoryId(const QTreeWidgetItem* item);

private:
    int mode_ = 0;
};

// Inserts an item among the children of parent (the top level when null) at the place its text
// sorts to (case ignored); returns the item.
QTreeWidgetItem* InsertSorted(QTreeWidget* tree, QTreeWidgetItem* parent, QTreeWidgetItem* item);

} // namespace quarn
