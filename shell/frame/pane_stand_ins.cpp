/*
 * Builds the left pane as four tabs, each first holding a plain tree, and lets the category,
 * folder and web pages be replaced later by real widgets. The setters keep each page's place and
 * text and record its tree, so tree() works before and after a replacement. Refresh requests go to
 * the callback of the page in front.
 */
#include "shell/frame/pane_stand_ins.h"

#include <QTreeWidget>

namespace quarn {

LeftPaneStandIn::LeftPaneStandIn(QWidget* parent)
    : QTabWidget(parent)
{
    setObjectName(QStringLiteral("LeftForm"));
    const char* const texts[] = { "Volume", "Files ", "News ", "Web " };
    for (const char* text : texts) {
        auto* tree = new QTreeWidget(this);
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(true);
        addTab(tree, QString::fromLatin1(text));
        setTabToolTip(count() - 1, QString::fromLatin1(text));
    }
    setDocumentMode(true);
    // The tabs show their names whole: the pane is never narrower than its tabs, and needs no
    // scroll arrows.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
}

// A replaced page may hold its tree deeper inside, where the cast below would not find it, so the
// recorded tree comes first. A page that is not itself a tree, or an index out of range, gives
// null.
QTreeWidget* LeftPaneStandIn::tree(int page) const
{
    if (page == kCategoryPage && categoryTree_ != nullptr)
        return categoryTree_;
    if (page == kFolderPage && folderTree_ != nullptr)
        return folderTree_;
    if (page == kWebPage && webTree_ != nullptr)
        return webTree_;
    return qobject_cast<QTreeWidget*>(widget(page));
}

void LeftPaneStandIn::setCategoryPage(QWidget* page, QTreeWidget* tree)
{
    QWidget* old = widget(kCategoryPage);
    // Read before the tab goes, as the text is lost with it. removeTab() does not delete the page,
    // hence the delete; pointers to the old tree end here.
    const QString text = tabText(kCategoryPage);
    removeTab(kCategoryPage);
    delete old;
    insertTab(kCategoryPage, page, text);
    setTabToolTip(kCategoryPage, text);
    categoryTree_ = tree;
    setCurrentIndex(kCategoryPage);
}

void LeftPaneStandIn::setWebPage(QWidget* page, QTreeWidget* tree)
{
    // Removing a tab can move the selection, so the page in front is remembered and selected again
    // at the end.
    const int current = currentIndex();
    QWidget* old = widget(kWebPage);
    const QString text = tabText(kWebPage);
    removeTab(kWebPage);
    delete old;
    insertTab(kWebPage, page, text);
    setTabToolTip(kWebPage, text);
    webTree_ = tree;
    setCurrentIndex(current);
}

void LeftPaneStandIn::refreshActivePage()
{
    // Counts requests on these two pages even when no callback is set.
    if (currentIndex() == kCategoryPage || currentIndex() == kFolderPage)
        ++refreshes_;
    if (currentIndex() == kCategoryPage && categoryRefresh_)
        categoryRefresh_();
    if (currentIndex() == kFolderPage && folderRefresh_)
        folderRefresh_();
}

void LeftPaneStandIn::setFolderPage(
    QWidget* page, QTreeWidget* tree, std::function<void()> activated, std::function<void()> refresh)
{
    const int current = currentIndex();
    QWidget* old = widget(kFolderPage);
    const QString text = tabText(kFolderPage);
    removeTab(kFolderPage);
    delete old;
    insertTab(kFolderPage, page, text);
    setTabToolTip(kFolderPage, text);
    folderTree_ = tree;
    folderActivated_ = std::move(activated);
    folderRefresh_ = std::move(refresh);
    setCurrentIndex(current);
    // Connected last, so the tab changes made by the swap above do not call the new activation
    // callback.
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == kFolderPage && folderActivated_)
            folderActivated_();
    });
}

} // namespace quarn
