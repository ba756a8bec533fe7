// The left pane of the main window: the sheet of four tabs, "Volume" (the category page),
// "Files " (the folder page), "News " (the news page) and "Web " (the web scan page). Each tab
// shows its picture (left_tab_pictures.h) and its text; when the pane gets narrow, the tabs
// nearest its right edge show their pictures alone, so the tabs are never cut. Each tab has its
// tool tip. The wheel over the tabs is swallowed (it never switches pages).
//
// The pages come from their own parts of the program (setCategoryPage, setFolderPage,
// setWebPage, SetPage); until a page comes its tab holds an empty tree. SetUp() is run once all
// pages are there: it records the tabs' right edges and activates every page once, ending on the
// "Files " tab.
//
// Ownership: the splitter owns it; it owns the pages given to it. Threads: user-interface thread
// only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QTabWidget>

#include <array>
#include <functional>

class QTreeWidget;

namespace quarn {

class LeftCtrl : public QTabWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kCategoryPage = 0;
    static constexpr int kFolderPage = 1;
    static constexpr int kNewsPage = 2;
    static constexpr int kWebPage = 3;
    static constexpr int kPageCount = 4;
    // The tab texts and tool tips, and the texts written back when the pane is resized.
    static constexpr std::array<const char*, kPageCount> kTabTexts = { "Volume", "Files ", "News ", "Web " };
    static constexpr std::array<const char*, kPageCount> kToolTips = { "Volume", "Files ", "News ", "Web " };
    static constexpr std::array<const char*, kPageCount> kResizedTexts
        = { "Volume ", "Files ", "News ", "Web " };
    // The room a tab showing its picture alone needs; a tab shows its text only while the tabs
    // to its right fit in that room each.
    static constexpr int kPictureTabRoom = 34;
    // The room around a tab's picture and text: horizontal, vertical.
    static constexpr int kTabPaddingX = 2;
    static constexpr int kTabPaddingY = 4;
    // The order in which SetUp() activates the pages: every page once, the "Files " tab last.
    static constexpr std::array<int, kPageCount> kSetUpOrder
        = { kWebPage, kNewsPage, kCategoryPage, kFolderPage };

    explicit LeftCtrl(QWidget* parent = nullptr);

    // Whether tab `tab` (0..3), whose right edge lay at `rightEdge` when the tabs were set up,
    // shows its picture alone in a pane `clientWidth` pixels wide.
    static bool ShowsPictureOnly(int tab, int rightEdge, int clientWidth);

    // Records each tab's right edge, marks the sheet ready and activates the pages in
    // kSetUpOrder. Run once, after every page has come.
    void SetUp();
    bool ready() const { return ready_; }
    // The right edge of each tab as recorded by SetUp().
    const std::array<int, kPageCount>& tabRightEdges() const { return rightEdges_; }
    // The narrowest the pane gets while page `page` is shown: every tab showing its picture
    // alone, the page's own least width, and at least the least width given.
    int NarrowestWidth(int page) const;
    // The least width of the pane whatever it shows; once set up, the pane's minimum width
    // follows the page shown (NarrowestWidth).
    void SetLeastWidth(int width);

    // The tree of a page (0..3), null for another index; for the "Volume" tab the category page's
    // tree once it holds the page.
    QTreeWidget* tree(int page) const;
    // Puts a page in tab `index` (0..3) in place of what it held (deleted); the tab keeps its
    // text, picture and tool tip, and the current tab does not change.
    void SetPage(int index, QWidget* page);
    // Puts the category page, whose tree is given, in the "Volume" tab and makes it current.
    void setCategoryPage(QWidget* page, QTreeWidget* tree);
    // Puts the web scan page, whose site tree is given, in the "Web " tab.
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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Each tab's picture alone or its text, by the pane's width.
    void fitTabs();
    void followPageMinimum();

    bool ready_ = false;
    std::array<int, kPageCount> rightEdges_ {};
    int pictureTabsWidth_ = 0;
    int leastWidth_ = 0;
    int refreshes_ = 0;
    std::function<void()> categoryRefresh_;
    std::function<void()> folderActivated_;
    std::function<void()> folderRefresh_;
    QTreeWidget* categoryTree_ = nullptr;
    QTreeWidget* folderTree_ = nullptr;
    QTreeWidget* webTree_ = nullptr;
};

} // namespace quarn
