// The left column of the main window until its own sheet exists: the left pane's tabs ("Volume",
// "Files ", "News ", "Web "). It holds the places, the tab order and the colours that the frame,
// the colour schemes and the key handling expect, so the real sheet can take over without
// changes to those callers. The "Volume" tab holds the category page once the frame gives it one
// (setCategoryPage), the "Files " tab the folder page (setFolderPage); the others hold an empty tree.
//
// Ownership: the splitter owns it. Threads: user-interface thread only.
#pragma once

#include <QTabWidget>

#include <functional>

class QTreeWidget;

namespace quarn {

class LeftPaneStandIn : public QTabWidget {
public:
    static constexpr int kCategoryPage = 0;
    static constexpr int kFolderPage = 1;
    static constexpr int kNewsPage = 2;
    static constexpr int kWebPage = 3;

    explicit LeftPaneStandIn(QWidget* parent = nullptr);

    // The tree of a page (0..3), null for another index; for the "Volume" tab the category page's
    // tree once it holds the page.
    QTreeWidget* tree(int page) const;
    // Puts the category page, whose tree is given, in the "Volume" tab.
    void setCategoryPage(QWidget* page, QTreeWidget* tree);
    // Puts the web scan page, whose site tree is given, in the "Web " tab (the tab stays where it
    // is and the current tab does not change).
    void setWebPage(QWidget* page, QTreeWidget* tree);
    // F5: refreshes the active page; the category and folder pages rebuild their trees.
    void refreshActivePage();
    // How often refreshActivePage() reached a page (for the key handling's tests).
    int refreshCount() const { return refreshes_; }
    // Called by refreshActivePage for the category page.
    void setCategoryRefresh(std::function<void()> refresh) { categoryRefresh_ = std::move(refresh); }
    // Puts the folder page, whose tree is given, in the "Files " tab; activated runs whenever the
    // tab becomes the current one, refresh when F5 reaches it.
    void setFolderPage(
        QWidget* page, QTreeWidget* tree, std::function<void()> activated, std::function<void()> refresh);

private:
    int refreshes_ = 0;
    std::function<void()> categoryRefresh_;
    std::function<void()> folderActivated_;
    std::function<void()> folderRefresh_;
    QTreeWidget* categoryTree_ = nullptr;
    QTreeWidget* folderTree_ = nullptr;
    QTreeWidget* webTree_ = nullptr;
};

} // namespace quarn
