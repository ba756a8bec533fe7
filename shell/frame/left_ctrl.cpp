/*
 * Runs a tab sheet whose tabs drop from text to picture alone as the pane narrows, and whose
 * minimum width follows the page shown. The constructor fills the tabs with placeholder trees; the
 * page setters swap real pages in and remember their trees. SetUp then measures the tabs, first
 * with their texts and then without, and sets ready_, until which fitTabs and followPageMinimum do
 * nothing. From then on each resize refits the texts from the recorded edges, and each change of
 * page resets the minimum width.
 */
#include "shell/frame/left_ctrl.h"

#include "shell/frame/left_tab_pictures.h"

#include <QEvent>
#include <QProxyStyle>
#include <QTabBar>
#include <QTreeWidget>
#include <QWheelEvent>

#include <algorithm>

namespace quarn {

namespace {

constexpr std::array<int, LeftCtrl::kPageCount> kTabPictures
    = { tabbmp::kVolume, tabbmp::kFiles, tabbmp::kNews, tabbmp::kWeb };

// The tabs keep a small room around their pictures and texts, so that a tab showing its
// picture alone stays narrow.
class TabPaddingStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // The metric is the total for both sides, so a padding of 2 gives 4 pixels across and,
        // below, a padding of 4 gives 8 down.
        if (metric == PM_TabBarTabHSpace)
            return 2 * LeftCtrl::kTabPaddingX;
        if (metric == PM_TabBarTabVSpace)
            return 2 * LeftCtrl::kTabPaddingY;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

LeftCtrl::LeftCtrl(QWidget* parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("LeftForm"));
    auto* style = new TabPaddingStyle;
    // setStyle does not take ownership, so the tab bar is made the style's parent and deletes it.
    style->setParent(tabBar());
    tabBar()->setStyle(style);
    setIconSize(QSize(tabbmp::kWidth, tabbmp::kHeight));
    for (int i = 0; i < kPageCount; ++i) {
        auto* tree = new QTreeWidget(this);
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(true);
        addTab(tree, QIcon(LeftTabPicture(kTabPictures[static_cast<size_t>(i)])),
            QString::fromLatin1(kTabTexts[static_cast<size_t>(i)]));
        setTabToolTip(i, QString::fromLatin1(kToolTips[static_cast<size_t>(i)]));
    }
    setDocumentMode(true);
    // The tabs show their names whole, or their pictures alone when the pane is narrow: no
    // scroll arrows.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    tabBar()->installEventFilter(this);
}

bool LeftCtrl::ShowsPictureOnly(int tab, int rightEdge, int clientWidth)
{
    // Reserves picture-only room for each tab to the right. With tab 0 ending at 60, 60 + 3 * 34 =
    // 162: a pane 162 wide shows the picture alone, one 163 wide the text.
    return rightEdge + (kPageCount - 1 - tab) * kPictureTabRoom >= clientWidth;
}

void LeftCtrl::SetUp()
{
    if (ready_)
        return;
    for (int i = 0; i < kPageCount; ++i) {
        const QRect tab = tabBar()->tabRect(i);
        rightEdges_[static_cast<size_t>(i)] = tab.x() + tab.width();
    }
    // The tabs' width with pictures alone, for the narrowest the pane gets.
    std::array<QString, kPageCount> texts;
    // The texts are blanked only while the size hint is taken, then put back; ready_ is still
    // false, so a resize meanwhile cannot refit the tabs.
    for (int i = 0; i < kPageCount; ++i) {
        texts[static_cast<size_t>(i)] = tabText(i);
        setTabText(i, QString());
    }
    pictureTabsWidth_ = tabBar()->sizeHint().width();
    for (int i = 0; i < kPageCount; ++i)
        setTabText(i, texts[static_cast<size_t>(i)]);
    // Set before the pages are activated, since followPageMinimum, connected next, does nothing
    // without it.
    ready_ = true;
    connect(this, &QTabWidget::currentChanged, this, [this] { followPageMinimum(); });
    // Every page is activated once, so each is made; the "Files " tab stays current.
    for (int page : kSetUpOrder)
        setCurrentIndex(page);
    followPageMinimum();
    fitTabs();
}

int LeftCtrl::NarrowestWidth(int page) const
{
    int width = std::max(leastWidth_, pictureTabsWidth_);
    if (const QWidget* shown = widget(page))
        width = std::max(width, shown->minimumSizeHint().width());
    return width;
}

void LeftCtrl::SetLeastWidth(int width)
{
    leastWidth_ = width;
    followPageMinimum();
}

void LeftCtrl::followPageMinimum()
{
    // The tabs are never cut, nor the texts of the page shown (the category page's search).
    if (ready_)
        setMinimumWidth(NarrowestWidth(currentIndex()));
}

void LeftCtrl::fitTabs()
{
    if (!ready_)
        return;
    for (int i = 0; i < kPageCount && i < count(); ++i) {
        // Uses the edges recorded with the texts on, not the present ones, so a tab losing its
        // text does not alter the next decision.
        const QString text = ShowsPictureOnly(i, rightEdges_[static_cast<size_t>(i)], width())
            ? QString()
            : QString::fromLatin1(kResizedTexts[static_cast<size_t>(i)]);
        if (tabText(i) != text)
            setTabText(i, text);
    }
}

void LeftCtrl::resizeEvent(QResizeEvent* event)
{
    QTabWidget::resizeEvent(event);
    fitTabs();
}

void LeftCtrl::wheelEvent(QWheelEvent* event)
{
    // Accepted so that the wheel does not pass on to the parent widget.
    event->accept();
}

bool LeftCtrl::eventFilter(QObject* watched, QEvent* event)
{
    // The wheel never switches the tabs.
    if (watched == tabBar() && event->type() == QEvent::Wheel) {
        event->accept();
        return true;
    }
    return QTabWidget::eventFilter(watched, event);
}

QTreeWidget* LeftCtrl::tree(int page) const
{
    if (page == kCategoryPage && categoryTree_ != nullptr)
        return categoryTree_;
    if (page == kFolderPage && folderTree_ != nullptr)
        return folderTree_;
    if (page == kWebPage && webTree_ != nullptr)
        return webTree_;
    // Serves placeholder trees and pages with no tree registered; null when the page is not itself
    // a tree or the index has no page.
    return qobject_cast<QTreeWidget*>(widget(page));
}

void LeftCtrl::SetPage(int index, QWidget* page)
{
    if (index < 0 || index >= count() || page == nullptr)
        return;
    const int current = currentIndex();
    QWidget* old = widget(index);
    const QString text = tabText(index);
    const QIcon picture = tabIcon(index);
    const QString tip = tabToolTip(index);
    // The tab goes and comes back without the current tab moving on to its neighbour.
    const bool wasBlocked = blockSignals(current != index);
    removeTab(index);
    insertTab(index, page, picture, text);
    setTabToolTip(index, tip);
    setCurrentIndex(current);
    blockSignals(wasBlocked);
    // removeTab only detaches a page, so the old one is deleted here, once the new one is in
    // place.
    delete old;
}

void LeftCtrl::setCategoryPage(QWidget* page, QTreeWidget* tree)
{
    SetPage(kCategoryPage, page);
    categoryTree_ = tree;
    setCurrentIndex(kCategoryPage);
}

void LeftCtrl::setWebPage(QWidget* page, QTreeWidget* tree)
{
    SetPage(kWebPage, page);
    webTree_ = tree;
}

void LeftCtrl::refreshActivePage()
{
    // Counted even when no callback is set; the news and web pages are not counted.
    if (currentIndex() == kCategoryPage || currentIndex() == kFolderPage)
        ++refreshes_;
    if (currentIndex() == kCategoryPage && categoryRefresh_)
        categoryRefresh_();
    if (currentIndex() == kFolderPage && folderRefresh_)
        folderRefresh_();
}

void LeftCtrl::setFolderPage(
    QWidget* page, QTreeWidget* tree, std::function<void()> activated, std::function<void()> refresh)
{
    SetPage(kFolderPage, page);
    folderTree_ = tree;
    folderActivated_ = std::move(activated);
    folderRefresh_ = std::move(refresh);
    // This connection is made after SetPage, so the swap does not run it; SetUp, ending on this
    // tab, does.
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == kFolderPage && folderActivated_)
            folderActivated_();
    });
}

} // namespace quarn
