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
}

QTreeWidget* LeftPaneStandIn::tree(int page) const
{
    return qobject_cast<QTreeWidget*>(widget(page));
}

void LeftPaneStandIn::refreshActivePage()
{
    if (currentIndex() == kCategoryPage || currentIndex() == kFolderPage)
        ++refreshes_;
}

FileViewStandIn::FileViewStandIn(QWidget* parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("ThumbnailView"));
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

} // namespace quarn
