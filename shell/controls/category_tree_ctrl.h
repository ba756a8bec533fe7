// CategoryTreeCtrl: the volume's categories with a tick box each, working with a buddy
// ShellListCtrl: whenever a tick changes, or an item is clicked, the files the ticked categories
// select are listed in the buddy. A combo box beside the tree says how ticked categories combine:
// "Including Any" (any of them), "Including All" (all of them) or "Exact Match" (exactly those).
// Ticking an item ticks everything below it; unticking unticks the whole branch.
//
// The files are found by a query of the dialog's own, so the main window's category selection
// (the volume's marked categories) stays as it is.
//
// Ownership: the buddy list and the combo box are the caller's and must outlive the tree or be
// set again to null; the volume given to FillTree must stay open while the tree shows it.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "shell/controls/category_tree.h"

class QComboBox;

namespace quarn {

class ShellListCtrl;

class CategoryTreeCtrl : public CheckTreeWidget {
    Q_OBJECT

public:
    static constexpr int kIdRole = Qt::UserRole;
    static constexpr const char* kIncludingAny = "Including Any";
    static constexpr const char* kIncludingAll = "Including All";
    static constexpr const char* kExactMatch = "Exact Match";
    // The selection modes of the combo's texts.
    static constexpr int kModeAny = 1;
    static constexpr int kModeAll = 2;
    static constexpr int kModeExact = 3;

    explicit CategoryTreeCtrl(QWidget* parent = nullptr);

    // The list that shows the selected files.
    void SetBuddyList(ShellListCtrl* list) { buddy_ = list; }
    ShellListCtrl* buddyList() const { return buddy_; }
    // The combo box whose text chooses the selection mode (its three texts are added when it is
    // empty).
    void SetModeBox(QComboBox* box);
    QComboBox* modeBox() const { return modeBox_; }
    // Gives the tree its pictures, once: a second call does nothing.
    void CreateImageLists();
    bool hasImageLists() const { return imageLists_; }
    // Every category of the volume, nothing ticked; null empties the tree.
    void FillTree(Volume* volume);

    static void SetTick(QTreeWidgetItem* item, bool ticked) { setChecked(item, ticked); }
    static bool IsTicked(const QTreeWidgetItem* item) { return isChecked(item); }
    // The item of the category id, null when none.
    QTreeWidgetItem* FindItemByData(int id) const;
    // Ticks (or unticks) the item with everything below it and lists the files anew.
    void ToggleTick(QTreeWidgetItem* item);
    // The combo's mode changed: the files are listed anew.
    void OnSelectionMode() { RefreshList(); }
    // The mode the combo's text gives.
    int selectionMode() const;
    // Lists the files of the ticked categories in the buddy list.
    void RefreshList();

private:
    Volume* volume_ = nullptr;
    ShellListCtrl* buddy_ = nullptr;
    QComboBox* modeBox_ = nullptr;
    bool imageLists_ = false;
};

} // namespace quarn
