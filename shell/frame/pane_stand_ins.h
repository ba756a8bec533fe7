// The left and middle columns of the main window until their own views exist: the left pane's
// sheet with its four tabs ("Volume", "Files ", "News ", "Web ", each with an empty tree) and an
// empty file list in the middle. They hold the places, the tab order and the colours that the
// frame, the colour schemes and the key handling expect, so the real views can take over without
// changes to those callers.
//
// Ownership: the splitter owns them. Threads: user-interface thread only.
#pragma once

#include <QListWidget>
#include <QTabWidget>

class QTreeWidget;

namespace quarn {

class LeftPaneStandIn : public QTabWidget {
public:
    static constexpr int kCategoryPage = 0;
    static constexpr int kFolderPage = 1;
    static constexpr int kNewsPage = 2;
    static constexpr int kWebPage = 3;

    explicit LeftPaneStandIn(QWidget* parent = nullptr);

    // The tree of a page (0..3), null for another index.
    QTreeWidget* tree(int page) const;
    // F5: refreshes the active page; the category and folder pages rebuild their trees.
    void refreshActivePage();
    // How often refreshActivePage() reached a page (for the key handling's tests).
    int refreshCount() const { return refreshes_; }

private:
    int refreshes_ = 0;
};

class FileViewStandIn : public QListWidget {
public:
    explicit FileViewStandIn(QWidget* parent = nullptr);
};

} // namespace quarn
