#include "shell/fileview/thumbnail_view_paging.h"

#include "shell/engine/node_table.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace quarn {

ThumbnailPaging::ThumbnailPaging(ThumbnailView& view)
    : view_(view)
{
    // Over the empty volume list: how to see files. The list's clicks and menus go through it.
    emptyText_ = new QLabel(view_.files_);
    emptyText_->setObjectName(QStringLiteral("EmptyListText"));
    emptyText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptyText_->setWordWrap(true);
    emptyText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyText_->hide();
    // 18-pixel buttons: their "<<<" and ">>>" are shown as arrows, kept as their names.
    prev_ = new QPushButton(&view_);
    prev_->setIcon(view_.style()->standardIcon(QStyle::SP_ArrowLeft));
    prev_->setAccessibleName(QStringLiteral("<<<"));
    prev_->setToolTip(QStringLiteral("<<<"));
    next_ = new QPushButton(&view_);
    next_->setIcon(view_.style()->standardIcon(QStyle::SP_ArrowRight));
    next_->setAccessibleName(QStringLiteral(">>>"));
    next_->setToolTip(QStringLiteral(">>>"));
    for (QPushButton* button : { prev_, next_ })
        button->setIconSize(QSize(16, 16));
    pageLabel_ = new QLabel(QStringLiteral("Page 1 of 1"), &view_);
    pageLabel_->setAlignment(Qt::AlignCenter);
    QObject::connect(prev_, &QPushButton::clicked, &view_, [this] { previous(); });
    QObject::connect(next_, &QPushButton::clicked, &view_, [this] { next(); });
}

void ThumbnailPaging::updateLabel(ThumbnailListCtrl* list)
{
    updateEmptyListText();
    if (list == nullptr)
        return;
    QString text = QStringLiteral("Page 1 of 1");
    if (list->entryCount() > list->pageSize())
        text = QString::asprintf("Page %d of %d", list->CurrentPage(), list->PageCount());
    pageLabel_->setText(text);
}

QString ThumbnailPaging::labelText() const
{
    return pageLabel_->text();
}

void ThumbnailPaging::previous()
{
    ThumbnailListCtrl* list = view_.activeList();
    if (list == nullptr) {
        view_.showMessage("Error in left btn");
        return;
    }
    list->PrevPage();
    updateLabel(list);
}

void ThumbnailPaging::next()
{
    ThumbnailListCtrl* list = view_.activeList();
    if (list == nullptr) {
        view_.showMessage("Error in right btn");
        return;
    }
    list->NextPage();
    updateLabel(list);
}

bool ThumbnailPaging::stepPage(ThumbnailListCtrl& list, int key)
{
    switch (key) {
    case ThumbnailView::kPageUp:
        list.PrevPage();
        break;
    case ThumbnailView::kPageDown:
        list.NextPage();
        break;
    // The last and the first page at once, whatever their number (a page shown on the way would
    // only be asked for and dropped).
    case ThumbnailView::kEnd:
        if (list.CurrentPage() < list.PageCount())
            list.ShowPage(list.PageCount());
        break;
    case ThumbnailView::kHome:
        if (list.CurrentPage() > 1)
            list.ShowPage(1);
        break;
    default:
        return false;
    }
    updateLabel(&list);
    return true;
}

void ThumbnailPaging::volumeListEmptied()
{
    view_.files_->Clear();
    volumePageShown_ = false;
    volumeSearching_ = true;
    updateLabel(view_.files_);
}

void ThumbnailPaging::volumeFilesAdded()
{
    ThumbnailListCtrl* files = view_.files_;
    if (!volumePageShown_) {
        if (files->entryCount() < files->pageSize())
            return;
        volumePageShown_ = true;
        volumePagesLabelled_ = 0;
        files->ShowPage(1);
    }
    // The label follows the pages as they come (written only when their number changed).
    if (files->PageCount() != volumePagesLabelled_) {
        volumePagesLabelled_ = files->PageCount();
        updateLabel(files);
    }
}

void ThumbnailPaging::volumeListFilled()
{
    // A first page shown while the files came in stays (with its cells and the user's page).
    if (!volumePageShown_)
        view_.files_->ShowPage(1);
    volumePageShown_ = false;
    volumeSearching_ = false;
    updateLabel(view_.files_);
}

void ThumbnailPaging::volumeFilesRemoved()
{
    updateLabel(view_.files_);
    const ThumbnailViewHooks& hooks = view_.services_.hooks;
    if (!volumeSearching_ && hooks.volumeListShrank)
        hooks.volumeListShrank(view_.files_->entryCount());
}

void ThumbnailPaging::reset()
{
    view_.folders_->Clear();
    view_.files_->Clear();
    volumePageShown_ = false;
    volumeSearching_ = false;
    updateLabel(view_.activeList());
}

QString ThumbnailPaging::emptyListText() const
{
    return emptyText_->isVisibleTo(&view_) ? emptyText_->text() : QString();
}

void ThumbnailPaging::updateEmptyListText()
{
    const bool empty
        = view_.mode_ == ThumbnailView::kVolumeMode && view_.files_->entryCount() == 0 && !volumeSearching_;
    if (empty) {
        // Nothing ticked lists nothing: the user is told where files are chosen.
        const bool ticked = !NodeTable::instance().markedIds().empty();
        emptyText_->setText(QString::fromLatin1(
            ticked ? ThumbnailView::kNothingMatchesText : ThumbnailView::kTickCategoryText));
        emptyText_->raise();
    }
    emptyText_->setVisible(empty);
}

} // namespace quarn
