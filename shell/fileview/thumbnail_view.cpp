/*
 * Builds the pane's lists, controls and parts, and routes to them what arrives from three sides:
 * messages through target_, events through the event filter, and calls from other code. The mode
 * decides which list is visible, and through activeList() which one paging, stepping and view
 * styles act on; outside the two thumbnail modes activeList() is null, so its users must allow for
 * that. Clicks and drags in a thumbnail list come back as queued records, announced by a message
 * and drained in OnItemEvent. The static functions reach the view through current_.
 */
#include "shell/fileview/thumbnail_view.h"

#include "catalogue/file_item.h"
#include "core/settings/app_settings.h"
#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "shell/engine/shell_messages.h"
#include "shell/fileview/thumbnail_view_commands.h"
#include "shell/fileview/thumbnail_view_drag.h"
#include "shell/fileview/thumbnail_view_filters.h"
#include "shell/fileview/thumbnail_view_keys.h"
#include "shell/fileview/thumbnail_view_menu.h"
#include "shell/fileview/thumbnail_view_paging.h"
#include "shell/fileview/thumbnail_view_selection.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/thumbnails/file_opener.h"
#include "shell/thumbnails/thumb_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTreeView>

#include <algorithm>

namespace quarn {

ThumbnailView* ThumbnailView::current_ = nullptr;

// The order of construction matters. The opener, the message target and the selection part come
// first, because wireList hands them to the lists or connects to them. The lists come before the
// filter bar and the menu, and the controls and parts all exist before setWorkspaceCount, whose
// layout pass places them.
ThumbnailView::ThumbnailView(ThumbnailViewServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("ThumbnailView"));
    current_ = this;
    // opener_ points at the given opener or at the view's own, so the rest of the code need not
    // know which one it uses.
    if (services_.opener != nullptr) {
        opener_ = services_.opener;
    } else {
        ownOpener_ = std::make_unique<DesktopFileOpener>();
        opener_ = ownOpener_.get();
    }
    // The handler captures this and works through the lists and parts, which is why the destructor
    // closes the target while they still exist.
    target_ = std::make_unique<QtMessageTarget>([this](const Message& m) {
        AssertOnUiThread();
        return OnMessage(m);
    });
    selection_ = std::make_unique<ThumbnailSelection>(*this);
    drag_ = std::make_unique<ThumbnailDrag>(*this);
    commands_ = std::make_unique<ThumbnailFileCommands>(*this);
    keys_ = std::make_unique<ThumbnailKeys>(*this);

    folders_ = new ThumbnailListCtrl(this);
    folders_->setObjectName(QStringLiteral("List3"));
    files_ = new ThumbnailListCtrl(this);
    files_->setObjectName(QStringLiteral("List1"));
    wireList(folders_);
    wireList(files_);
    news_ = new ListCtrlEx(this);
    transfers_ = new ListCtrlEx(this);
    web_ = new WebListCtrl(this);
    // Clicks, double clicks and keys of the web list go to the web scan page.
    web_->reportView()->installEventFilter(this);
    // An item view gets its mouse events at the viewport and its key events at the view itself, so
    // both carry the filter.
    web_->reportView()->viewport()->installEventFilter(this);

    webChoice_ = new QComboBox(this);
    // The position of a text is the choice number given to setWebListMode, counted from 0: "Image
    // Files" is 2. Reordering the texts changes what a choice means.
    for (const char* text : { "All Files", "Selected Files Only", "Image Files", "Audio Files", "Movie Files",
             "Data Files", "Executable Files", "HTML / Other Files" })
        webChoice_->addItem(QString::fromLatin1(text));
    paging_ = std::make_unique<ThumbnailPaging>(*this);
    tabs_ = new QTabBar(this);
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->installEventFilter(this);
    filters_ = std::make_unique<ThumbnailFilterBar>(*this);
    menu_ = std::make_unique<ThumbnailContextMenu>(*this);

    connect(tabs_, &QTabBar::currentChanged, this, [this](int) { UpdatePageLabel(activeList()); });
    // activated is emitted for a choice the user makes, not for an index set by the program, so
    // code may set the box without calling the hook.
    connect(webChoice_, &QComboBox::activated, this, [this](int index) {
        if (services_.hooks.setWebListMode)
            services_.hooks.setWebListMode(index);
    });

    // Named, not a temporary, because s refers to it when there are no settings.
    const ThumbnailDisplaySettings defaults;
    const ThumbnailDisplaySettings& s = services_.settings ? *services_.settings : defaults;
    setWorkspaceCount(s.numWorkspaces);
    for (QWidget* w : std::initializer_list<QWidget*> { folders_, files_, news_, transfers_, web_, webChoice_,
             paging().prevButton(), paging().nextButton(), paging().pageLabel(), tabs_,
             filters().folderFilter(), filters().showHiddenBox(), filters().matchMode() })
        w->hide();
    // mode_ already holds kNoMode, so this counts as no change: it sets visibility, the empty
    // list's text and the layout, but shows no page and runs no query.
    SetListMode(kNoMode);
}

ThumbnailView::~ThumbnailView()
{
    // The parts go before QWidget's own end deletes the lists, tabs and bars, whose last events
    // and signals would reach the parts and lists already gone: from here on they reach nothing.
    closing_ = true;
    // The lambdas were connected with this as their context, which makes the view their receiver,
    // so disconnect(this) removes them too. The search is recursive and also reaches controls
    // nested inside the lists.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    // The models are cut loose separately, so it does not matter whether a model is among the
    // view's descendants.
    for (ThumbnailListCtrl* list : { folders_, files_ })
        if (list != nullptr && list->model() != nullptr)
            list->model()->disconnect(this);
    // A view built later has already taken current_ over; the end of an earlier one must not clear
    // it.
    if (current_ == this)
        current_ = nullptr;
    // target_ is declared before the parts, so the members' own destruction would remove the parts
    // first and leave a target whose handler still refers to them.
    target_->close();
}

ThumbnailView* ThumbnailView::instance()
{
    return current_;
}

MessageTarget& ThumbnailView::messageTarget()
{
    return *target_;
}

// Connects one thumbnail list to the services and to this view. opener_, target_ and selection_
// must exist by now: the first two are handed over here, and the lambdas call the third.
void ThumbnailView::wireList(ThumbnailListCtrl* list)
{
    list->setEngine(services_.engine);
    list->setSettings(services_.settings);
    list->setParentTarget(target_.get());
    list->setVolume(services_.volume);
    list->setOpener(opener_);
    // Changes of the selection are told, and so is a new page (whose model reset clears the
    // selection without a selection signal).
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { selection_->changedSoon(); });
    connect(list->model(), &QAbstractItemModel::modelReset, this, [this] { selection_->changedSoon(); });
    // Both the icon view and the report view are wired, whichever is showing, so a change of view
    // style needs no new wiring.
    for (QAbstractItemView* w : { static_cast<QAbstractItemView*>(list->iconView()),
             static_cast<QAbstractItemView*>(list->reportView()) }) {
        w->installEventFilter(this);
        // The view answers drags over its lists itself (the lists' own handling stays out).
        w->viewport()->installEventFilter(this);
        // Qt delivers drag events to a widget that accepts drops; without this the filter would
        // see none for these viewports.
        w->viewport()->setAcceptDrops(true);
    }
}

// Checks both styles of both thumbnail lists, since drag events arrive at the viewport of
// whichever view is showing.
bool ThumbnailView::listViewport(QObject* watched) const
{
    for (ThumbnailListCtrl* list : { folders_, files_ })
        if (watched == list->iconView()->viewport() || watched == list->reportView()->viewport())
            return true;
    return false;
}

// The pointer is held in services_, where the parts find it, and by each list, so all three change
// together. Emptying the lists is a separate call, Reset.
void ThumbnailView::setVolume(Volume* volume)
{
    services_.volume = volume;
    folders_->setVolume(volume);
    files_->setVolume(volume);
}

// Rebuilds the tabs with the labels "1" to n. The count is held to 0..32, so 40 gives 32 tabs and
// a negative number none.
void ThumbnailView::setWorkspaceCount(int n)
{
    workspaces_ = std::clamp(n, 0, 32);
    // Removing and adding tabs changes the current tab, so UpdatePageLabel runs during these loops
    // through currentChanged, with a null list outside the thumbnail modes.
    while (tabs_->count() > 0)
        tabs_->removeTab(0);
    for (int i = 1; i <= workspaces_; ++i)
        tabs_->addTab(QString::number(i));
    layoutControls();
}

// ---------------------------------------------------------------------------------------------
// Messages

LParam ThumbnailView::OnMessage(const Message& message)
{
    switch (message.id) {
    case kMsgDefineCollection:
        DefineCollection();
        return 0;
    case kMsgListItemEvent: {
        auto* list = fromParam<ThumbnailListCtrl*>(message.wParam);
        // The sender's pointer is compared with the view's own lists before it is used; an event
        // from another list is passed over.
        if (list == folders_ || list == files_)
            OnItemEvent(list);
        return 0;
    }
    case kMsgIgnored:
        return 0;
    case kMsgLabelEdited:
        if (services_.hooks.renameOnDisk && message.wParam != 0)
            services_.hooks.renameOnDisk(
                fromParam<int>(message.lParam), fromParam<const char*>(message.wParam));
        return 0;
    // The volume list's messages go through the paging part, because its files arrive in batches
    // and its first page may be up before the search ends. The folder list shows page 1 when its
    // listing is complete.
    case kMsgVolumeListFilled:
        paging_->volumeListFilled();
        return 0;
    case kMsgFolderListFilled:
        folders_->ShowPage(1);
        UpdatePageLabel(folders_);
        return 0;
    case kMsgAddFolderFile:
        // The label is not touched for each path; kMsgFolderListFilled brings it up to date once
        // at the end.
        if (message.wParam != 0)
            folders_->AddPath(fromParam<const char*>(message.wParam));
        return 0;
    case kMsgAddVolumeFile:
        if (message.wParam != 0) {
            files_->AddFile(*fromParam<const FileItem*>(message.wParam));
            paging_->volumeFilesAdded();
        }
        return 0;
    case kMsgAddVolumeFiles:
        if (message.wParam != 0) {
            // A whole batch is added before the paging part is told, so paging is worked out once
            // per batch and not once per file.
            files_->AddFiles(*fromParam<const std::vector<FileItem>*>(message.wParam));
            paging_->volumeFilesAdded();
        }
        return 0;
    case kMsgEmptyVolumeList:
        paging_->volumeListEmptied();
        return 0;
    case kMsgEmptyFolderList:
        folders_->Clear();
        UpdatePageLabel(folders_);
        return 0;
    default:
        return 0;
    }
}

// Drains the list's queue, so one message may handle several records and a later one may find none
// left.
void ThumbnailView::OnItemEvent(ThumbnailListCtrl* list)
{
    ThumbnailNotify record;
    while (list->actions().takeNotify(record)) {
        switch (record.action) {
        case ThumbnailListCtrl::kClick:
            // A picture is read on a worker and shown once read: the list takes the next click
            // (the second of a double click) at once. A catalogued file's other kinds play at
            // once, as its collection members and attached sounds do.
            if (!record.path.empty()) {
                // It may be the first click of a double click: its picture starts being read
                // for the double click's target while the second click comes.
                opener_->readAheadByMode(record.path, 1);
                opener_->previewByMode(record.path, 0);
            } else {
                // An empty path marks a catalogued file, which is handled through its record. For
                // anything but a bookmark the address stays empty, and the file goes on to the
                // preview below.
                const std::string address = record.file.values().isBookmark()
                    ? record.file.properties().sourceUrl()
                    : std::string();
                // A bookmark opens its address only when the bookmark action is 0 and there is an
                // address; otherwise it is previewed like other catalogued files.
                if (!address.empty() && opener_->bookmarkAction() == 0) {
                    opener_->openAddress(address);
                } else {
                    opener_->readAheadRefByMode(record.file, 1);
                    opener_->previewRefByMode(record.file, 0);
                }
            }
            break;
        // Opens the whole selection, not just the item in the record.
        case ThumbnailListCtrl::kDoubleClick:
            commands_->openItems(*list, list->selectedItems());
            break;
        case ThumbnailListCtrl::kBeginDrag:
            drag().begin(list);
            break;
        default:
            break;
        }
    }
}

// Without the hook a modal box is shown. It runs its own event loop, so further messages and
// events can reach the view before this returns.
void ThumbnailView::showMessage(const std::string& text)
{
    if (services_.hooks.message)
        services_.hooks.message(text);
    else
        QMessageBox::information(this, QStringLiteral("Quarn Professional"), QString::fromStdString(text));
}

// ---------------------------------------------------------------------------------------------
// Modes

ThumbnailListCtrl* ThumbnailView::activeList() const
{
    return mode_ == kFolderMode ? folders_ : mode_ == kVolumeMode ? files_ : nullptr;
}

// Switches the visible list and its controls. Calling it again with the current mode refreshes
// visibility, label and layout, but neither shows the page afresh nor runs the pending query
// again. mode_ is set before anything else because activeList() reads it.
void ThumbnailView::SetListMode(int mode)
{
    const bool changed = mode != mode_;
    const bool enteringVolume = changed && mode == kVolumeMode;
    mode_ = mode;
    const bool thumbnails = mode == kFolderMode || mode == kVolumeMode;
    folders_->setVisible(mode == kFolderMode);
    files_->setVisible(mode == kVolumeMode);
    news_->setVisible(mode == kNewsMode);
    transfers_->setVisible(mode == kTransferMode);
    web_->setVisible(mode == kWebMode);
    webChoice_->setVisible(mode == kWebMode);
    paging().prevButton()->setVisible(thumbnails);
    paging().nextButton()->setVisible(thumbnails);
    paging().pageLabel()->setVisible(thumbnails);
    tabs_->setVisible(thumbnails && workspaces_ >= 1);
    filters().folderFilter()->setVisible(mode == kFolderMode);
    filters().showHiddenBox()->setVisible(mode == kFolderMode);
    filters().matchMode()->setVisible(mode == kVolumeMode);
    if (thumbnails) {
        ThumbnailListCtrl* list = activeList();
        // ApplyThumbnailGeometry shows the page again only for the list that is active, so a list
        // that was hidden at that time catches up here.
        if (changed && list->entryCount() > 0)
            list->ShowPage(list->CurrentPage());
        UpdatePageLabel(list);
    }
    if (enteringVolume && services_.hooks.runPendingQuery)
        services_.hooks.runPendingQuery();
    paging_->updateEmptyListText();
    layoutControls();
}

void ThumbnailView::SetViewStyle(int style)
{
    ThumbnailListCtrl* list = activeList();
    if (list == nullptr)
        return;
    // Style 1 is the report and 3 the list; every other number, 0 and 2 included, falls back to
    // thumbnails.
    const int listStyle = style == 1 ? ListCtrlEx::kReport
        : style == 3                 ? ListCtrlEx::kList
                                     : ListCtrlEx::kIcon;
    // Only the volume list's style is remembered, in the same reduced form: a style of 2 is kept
    // as 0.
    if (list == files_)
        volumeViewStyle_ = style == 1 || style == 3 ? style : 0;
    list->setViewStyle(listStyle);
    // The cell sizes come from the settings and matter to the icon style, so they are applied
    // again on the way into it.
    if (listStyle == ListCtrlEx::kIcon)
        ApplyThumbnailGeometry();
}

void ThumbnailView::ApplyThumbnailGeometry()
{
    const ThumbnailDisplaySettings defaults;
    const ThumbnailDisplaySettings& s = services_.settings ? *services_.settings : defaults;
    // The painter's defaults are static, so they hold for both lists. They are set before the page
    // is shown below, so that its thumbnails are drawn with them.
    ThumbPainter::setDefaultStyle(s.thumbnailStyle);
    ThumbPainter::setDefaultEdge(s.thumbnailEdge);
    ThumbPainter::setDefaultColourScheme(s.painterPreset());
    // Border and spacing are one setting each and are passed twice, across and down.
    for (ThumbnailListCtrl* list : { folders_, files_ })
        list->SetThumbnailLayout(s.thumbnailSizeX, s.thumbnailSizeY, s.thumbnailBorder, s.thumbnailBorder,
            s.thumbnailSpacing, s.thumbnailSpacing);
    if (ThumbnailListCtrl* list = activeList(); list != nullptr && list->entryCount() > 0)
        list->ShowPage(list->CurrentPage());
}

// sequentialCursor_ is the index returned last, -1 before the first. With three entries the calls
// give items 0, 1 and 2, then an empty string while the cursor stays at 2. A list that has since
// become shorter than the cursor also answers empty. A refilled list does not reset the cursor, so
// a new run needs restart.
std::string ThumbnailView::NextPathForSequentialPlay(bool restart)
{
    if (restart)
        sequentialCursor_ = -1;
    if (sequentialCursor_ + 1 >= folders_->entryCount())
        return {};
    ++sequentialCursor_;
    return folders_->entryAt(sequentialCursor_)->path;
}

void ThumbnailView::GetFormOptions(int& first, int& second) const
{
    first = options_[0];
    second = options_[1];
}

void ThumbnailView::SetFormOptions(int first, int second)
{
    // Any value but 0 is stored as 1: setting 5 and 0 reads back as 1 and 0.
    options_[0] = first != 0 ? 1 : 0;
    options_[1] = second != 0 ? 1 : 0;
}

int ThumbnailView::Notify(int key, int target)
{
    ThumbnailView* view = instance();
    if (view == nullptr)
        return -1;
    const int n = key == kSpace ? view->PickRandomItem(view->activeList()) : view->MoveSelection(key, true);
    // A step that went nowhere gives -1 and must not play the old selection again. Targets 0 and 4
    // still move the selection and return its index.
    if (n >= 0 && target != 0 && target != 4 && view->activeList() != nullptr)
        view->activeList()->actions().PlaySelectedIn(target);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Events

bool ThumbnailView::eventFilter(QObject* watched, QEvent* event)
{
    if (closing_)
        return false;
    // The first taker wins: the web list's events, then drags over the thumbnail lists, then keys,
    // then context menus. Returning true keeps the event from the watched widget.
    if (keys_->filterWebListEvent(watched, event))
        return true;
    if (listViewport(watched) && drag_->filterEvent(event))
        return true;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int vk = ThumbnailKeys::virtualKey(key->key());
        // A key without a virtual code, or one that preTranslate declines, goes on to the widget
        // and keeps its usual effect there.
        if (vk != 0 && keys().preTranslate(vk, key->modifiers()))
            return true;
    } else if (watched == tabs_ && event->type() == QEvent::ContextMenu) {
        ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos(), true);
        return true;
    } else if (event->type() == QEvent::ContextMenu && watched != tabs_) {
        // The event ends here; left unhandled, it could travel up to contextMenuEvent and open a
        // second menu.
        ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Serves clicks on the view's own surface and those that children without the event filter leave
// unaccepted.
void ThumbnailView::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(event->globalPos());
}

void ThumbnailView::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls the lists, never the view itself.
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// Layout

void ThumbnailView::firstLayout()
{
    filters_->firstLayout();
    if (services_.hooks.setupNewsList)
        services_.hooks.setupNewsList(*news_);
    ApplyThumbnailGeometry();
}

void ThumbnailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!laidOut_) {
        // Set before firstLayout, so that a resize arising inside it does not run the first layout
        // twice.
        laidOut_ = true;
        firstLayout();
    }
    layoutControls();
}

void ThumbnailView::layoutControls()
{
    if (width() < 1 || height() < 1)
        return;
    // In a view of 800 by 600 this runs from 5 to 794 across and 5 to 594 down. With a combo
    // height of 22 and workspace tabs, the lists take rows 37 to 551, the tabs 557 to 574 and the
    // page strip 577 to 594.
    const QRect r = rect().adjusted(5, 5, -5, -5);
    const int comboHeight = filters().folderFilter()->sizeHint().height();
    news_->setGeometry(r);
    transfers_->setGeometry(r);
    // The combo-box row at the top.
    filters().folderFilter()->setGeometry(r.left(), r.top(), std::min(160, r.width() / 2), comboHeight);
    // Half the width limits both boxes in a narrow view: at a width of 300 the filter takes 150
    // and this box starts 160 from the left, which keeps the gap of 10.
    filters().showHiddenBox()->setGeometry(
        r.left() + std::min(170, r.width() / 2 + 10), r.top(), 160, comboHeight);
    // The match-mode box, the folder filter and the web choice share this corner; SetListMode
    // shows each in a different mode.
    filters().matchMode()->setGeometry(r.left(), r.top(), std::min(160, r.width()), comboHeight);
    webChoice_->setGeometry(r.left(), r.top(), std::min(200, r.width()), comboHeight);
    web_->setGeometry(r.left(), r.top() + comboHeight + 5, r.width(), r.height() - comboHeight - 5);
    // The page strip along the bottom, the workspace tabs above it, the lists above those.
    const int strip = 20;
    const QRect tabArea(r.left(), r.top(), r.width(), r.height() - strip);
    const int tabHeight = 18;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 here and in the sums
    // below.
    tabs_->setGeometry(tabArea.left(), tabArea.bottom() - tabHeight + 1, tabArea.width(), tabHeight);
    const int listTop = r.top() + comboHeight + 10;
    // Without tabs the lists reach 20 pixels further down, into the space the tabs would take.
    const int listBottom = tabArea.bottom() - (workspaces_ >= 1 ? 23 : 3);
    // In a very low view the bottom can lie above the top; the height is then 0, not negative.
    const QRect lists(tabArea.left(), listTop, tabArea.width(), std::max(0, listBottom - listTop + 1));
    folders_->setGeometry(lists);
    files_->setGeometry(lists);
    paging_->emptyText()->setGeometry(QRect(QPoint(0, 0), lists.size()).adjusted(12, 24, -12, -12));
    const int y = r.bottom() - 18 + 1;
    paging().prevButton()->setGeometry(r.left() + 5, y, 18, 18);
    paging().nextButton()->setGeometry(r.right() - 5 - 18 + 1, y, 18, 18);
    // Leaves 26 pixels on each side for the buttons: their margin of 5, their width of 18 and a
    // gap of 3.
    paging().pageLabel()->setGeometry(r.left() + 26, y, std::max(0, r.width() - 52), 18);
}

// ---------------------------------------------------------------------------------------------
// The parts' work as the view's callers know it

void ThumbnailView::UpdatePageLabel(ThumbnailListCtrl* list)
{
    paging_->updateLabel(list);
}
void ThumbnailView::Reset()
{
    paging_->reset();
}

int ThumbnailView::MoveSelection(int key, bool exclusive, int index)
{
    return selection_->move(key, exclusive, index);
}
int ThumbnailView::PickRandomItem(ThumbnailListCtrl* list)
{
    return selection_->pickRandom(list);
}

// The source goes to the selection part of the existing view; without a view it is dropped, not
// kept for a later one.
void ThumbnailView::setRandomSource(std::function<unsigned()> source)
{
    if (current_ != nullptr)
        current_->selection_->setRandomSource(std::move(source));
}

std::array<int, 4> ThumbnailView::recentPicks()
{
    return current_ != nullptr ? current_->selection_->recentPicks() : std::array<int, 4> { -1, -1, -1, -1 };
}

void ThumbnailView::clearRecentPicks()
{
    if (current_ != nullptr)
        current_->selection_->clearRecentPicks();
}

Qt::DropAction ThumbnailView::OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers modifiers)
{
    return drag_->enter(data, modifiers);
}
Qt::DropAction ThumbnailView::OnDragOver(const QMimeData* data, Qt::KeyboardModifiers modifiers)
{
    return drag_->over(data, modifiers);
}
void ThumbnailView::OnDragLeave()
{
    drag_->leave();
}
bool ThumbnailView::OnDrop(const QMimeData* data)
{
    return drag_->drop(data);
}

// Answers false while no view exists, so hidden files then count as not shown.
bool ThumbnailView::showHiddenFiles()
{
    return current_ != nullptr && current_->filters_->showHidden();
}

int ThumbnailView::ShowContextMenu(const QPoint& globalPoint, bool onTabs)
{
    return menu_->show(globalPoint, onTabs);
}

bool ThumbnailView::PasteFiles()
{
    return commands_->pasteFiles();
}
bool ThumbnailView::AddSelectedToVolume()
{
    return commands_->addSelectedToVolume();
}
bool ThumbnailView::ColourAdjust()
{
    return commands_->colourAdjust();
}

int ThumbnailView::ItemCount() const
{
    ThumbnailListCtrl* list = activeList();
    return list != nullptr ? list->entryCount() : 0;
}

void ThumbnailView::DefineCollection()
{
    commands_->defineCollection();
}

// Commands with a handler here act on the list they name, not on the active one: the display
// commands, for example, pass files_ or folders_ whatever the mode.
void ThumbnailView::RunCommand(int id)
{
    switch (id) {
    case 0:
        break; // "Save Here": workspaces hold nothing yet
    case kSelectAllFiles:
        selection().selectAll();
        break;
    case kUnselectAllFiles:
        selection().selectNone();
        break;
    case kDisplayVolumeFiles:
    case kDisplaySelected:
        commands().DisplaySelected(files_);
        break;
    case kDisplayFolderFiles:
        commands().DisplaySelected(folders_);
        break;
    case kDeleteFromVolume:
        commands().deleteFromVolume();
        break;
    case kRenameVolumeFile:
        commands().renameVolumeFile();
        break;
    case kAddToVolume:
        AddSelectedToVolume();
        break;
    case kUpdateStoredThumbnails:
    case kRecalculateThumbnails:
        // Both commands remake the selection; the flag tells whether the new thumbnails are also
        // to be stored.
        commands().remakeSelection(id == kUpdateStoredThumbnails);
        break;
    case kColourAdjust:
        ColourAdjust();
        break;
    default:
        // Other ids are offered to the sort commands first, and sort() tells whether it took the
        // id. What it declines goes to the hook, and without a hook the command does nothing.
        if (commands().sort(id))
            break;
        if (services_.hooks.command)
            services_.hooks.command(id);
        break;
    }
}

} // namespace quarn
