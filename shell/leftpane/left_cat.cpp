/*
 * Turns clicks in the category tree and entries in the keyword search into requests to the query
 * worker, and shows the worker's answers on the progress bar. A click first changes the ticks,
 * then ApplySelection hands over a snapshot from currentRequest. Notices come back through target_
 * to OnMessage and OnSearchNotice, which move searchState_ to 1 (running) and 2 (ended).
 * OnPlayTimer waits for state 2 before it plays a file and then sets 0. Tree items carry plain
 * pointers into the node table, so the tree has to be emptied before the nodes.
 */
#include "shell/leftpane/left_cat.h"

#include "catalogue/category_kind.h"
#include "catalogue/category_tree_changes.h"
#include "catalogue/category_tree_snapshot.h"
#include "catalogue/volume.h"
#include "core/store/volume_store_flags.h"
#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "platform/registry.h"
#include "shell/controls/add_files_queue.h"
#include "shell/controls/bitmap_button.h"
#include "shell/controls/category_pictures.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/colour_ref.h"
#include "shell/engine/shell_messages.h"
#include "shell/leftpane/left_cat_parts.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace quarn {

namespace {

// The page built last; the destructor clears it only if it still names the page being destroyed.
LeftCat* gPage = nullptr;
bool gLayoutReady = false;
// The shortest time between two steps of a search shown on the progress bar.
constexpr std::chrono::milliseconds kProgressStep { 100 };

} // namespace

using left_cat::kNodeRole;
using left_cat::stdtext;

// ---------------------------------------------------------------------------------------------
// Construction

LeftCat::LeftCat(LeftCatServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("LeftCat"));
    worker_ = services_.worker != nullptr ? services_.worker : &CategoryQueryWorker::instance();
    nodes_ = services_.nodes != nullptr ? services_.nodes : &NodeTable::instance();
    // The worker's notices arrive here; the assertion holds the target to delivering them on the
    // user-interface thread, since the handlers touch widgets.
    target_ = std::make_unique<QtMessageTarget>([this](const Message& m) {
        AssertOnUiThread();
        return OnMessage(m);
    });

    // Created in this order so that the group box lies behind what it frames.
    keywordGroup_ = new QGroupBox(QStringLiteral("Keyword search"), this);
    keywordGroup_->setObjectName(QString::number(kKeywordGroup));
    tree_ = left_cat::makeTree(*this, this);
    tree_->setObjectName(QString::number(kTree));
    tree_->setIconSize(QSize(16, 16));
    // A grey gradient bar with the search state as its only text, white over the bar and black
    // beside it.
    progress_ = new GradientProgressCtrl(this, 0);
    progress_->setObjectName(QString::number(kProgressBar));
    progress_->SetBkColour(ColorRefFromQColor(palette().color(QPalette::Button)));
    progress_->SetColours({ 0xA0A0A0, 0x3C3C3C });
    progress_->SetTextColours(0xFFFFFF, 0x000000);
    progress_->SetTextMode(QStringLiteral("Text"), GradientProgressCtrl::kTextBits);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QString::fromLatin1(kNoSelectionText));
    keywords_ = new QComboBox(this);
    keywords_->setObjectName(QString::number(kKeywordCombo));
    keywords_->setEditable(true);
    // Qt adds no entries by itself: OnSearch keeps the history, in its own order and length.
    keywords_->setInsertPolicy(QComboBox::NoInsert);
    keywords_->setMaxVisibleItems(kKeywordHistory);
    keywords_->lineEdit()->setMaxLength(kMaxKeyword);
    // No current entry means no keyword, see currentRequest.
    keywords_->setCurrentIndex(-1);
    title_ = new QCheckBox(QStringLiteral("Title"), this);
    title_->setObjectName(QString::number(kTitleCheck));
    name_ = new QCheckBox(QStringLiteral("Name"), this);
    name_->setObjectName(QString::number(kNameCheck));
    name_->setChecked(true);
    description_ = new QCheckBox(QStringLiteral("Description"), this);
    description_->setObjectName(QString::number(kDescriptionCheck));
    onlySelected_ = new QCheckBox(QStringLiteral("Only search selected"), this);
    onlySelected_->setObjectName(QString::number(kOnlySelectedCheck));
    onlySelected_->hide();
    display_ = new BitmapButton(QStringLiteral("Display Thumbnails"), this);
    display_->setObjectName(QString::number(kDisplayButton));
    display_->hide();

    playTimer_ = new QTimer(this);
    playTimer_->setInterval(kPlayTimerMs);
    connect(playTimer_, &QTimer::timeout, this, [this] { OnPlayTimer(); });

    connect(display_, &QPushButton::clicked, this, [this] { ApplySelection(); });
    // clicked, unlike toggled, is not emitted by setChecked, so setting a box from code starts no
    // search.
    for (QCheckBox* box : { title_, name_, description_ })
        connect(box, &QCheckBox::clicked, this, [this] { OnSearch(); });
    connect(keywords_, qOverload<int>(&QComboBox::activated), this, [this](int) { OnSearch(); });
    connect(keywords_->lineEdit(), &QLineEdit::returnPressed, this, [this] { OnSearch(); });
    connect(tree_, &CheckTreeWidget::stateClicked, this,
        [this](QTreeWidgetItem* item) { OnClick(item, true, QApplication::keyboardModifiers(), false); });
    connect(tree_, &CheckTreeWidget::labelClicked, this,
        [this](QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers, bool onPicture) {
            OnClick(item, false, modifiers, onPicture);
        });
    connect(
        tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { OnDblClk(item); });
    connect(tree_, &QTreeWidget::itemChanged, this,
        [this](QTreeWidgetItem* item, int) { edit_.OnItemChanged(item); });
    // A rebuild that waited for a name's edit runs once the edit has ended (and the name typed
    // has been taken in).
    connect(
        tree_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
        [this] {
            // The call is queued, so another edit may have begun by now; the flag then stays set
            // for the end of that one.
            if (!rebuildAfterEdit_ || tree_->editing())
                return;
            rebuildAfterEdit_ = false;
            // The full flag is read and cleared before the rebuild runs, so a request that
            // RebuildTree puts off again is not wiped out afterwards.
            RebuildTree(std::exchange(fullRebuildAfterEdit_, false));
        },
        Qt::QueuedConnection);
    connect(tree_, &QTreeWidget::itemExpanded, this,
        [this](QTreeWidgetItem* item) { edit_.OnExpansion(item, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this,
        [this](QTreeWidgetItem* item) { edit_.OnExpansion(item, false); });
    // While programmatic_ is set, caret moves are not stored, so moves made by code do not replace
    // what the user chose.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
        if (!programmatic_)
            treeState_.storeTreeState();
    });

    // A worker that is already running may serve others too; only one started here is stopped in
    // the destructor.
    if (!worker_->running()) {
        worker_->Start();
        startedWorker_ = true;
    }
    gPage = this;
    Layout();
}

// The order matters. The target closes first, so that no notice reaches a page half taken down
// while CancelSearch waits. The tree's signals are blocked before it is cleared, or the moving
// caret would store a tree state with items missing. The nodes go last, because the items point to
// them.
LeftCat::~LeftCat()
{
    target_->close(); // notices still on their way are dropped
    CancelSearch();
    if (startedWorker_)
        worker_->Stop();
    tree_->blockSignals(true);
    tree_->clear();
    nodes_->clear();
    if (gPage == this)
        gPage = nullptr;
}

LeftCat* LeftCat::instance()
{
    return gPage;
}

MessageTarget& LeftCat::messageTarget()
{
    return *target_;
}

Volume* LeftCat::volume() const
{
    return services_.volume ? services_.volume() : nullptr;
}

// The node's address is kept in the item as a number. An item without that data yields 0 and so
// null; the pointer holds only as long as the node stays in the table.
CatTreeNode* LeftCat::nodeOf(const QTreeWidgetItem* item) const
{
    if (item == nullptr)
        return nullptr;
    return reinterpret_cast<CatTreeNode*>(item->data(0, kNodeRole).value<quintptr>());
}

QTreeWidgetItem* LeftCat::itemForCategory(int categoryId) const
{
    CatTreeNode* node = nodes_->findById(categoryId);
    return node != nullptr ? static_cast<QTreeWidgetItem*>(node->item()) : nullptr;
}

// 0 stands both for no open volume and for a category whose kind is not found.
int LeftCat::kindOf(int categoryId) const
{
    Volume* v = volume();
    return v != nullptr ? CategoryKindOf(*v, categoryId).value_or(0) : 0;
}

bool LeftCat::liesBelowKind(int categoryId, int kind) const
{
    Volume* v = volume();
    return v != nullptr && CategoryLiesBelowKind(*v, categoryId, kind);
}

// ---------------------------------------------------------------------------------------------
// Layout

void LeftCat::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (gLayoutReady)
        Layout();
}

// Builds the layouts on the first call only; later calls just activate them, so it may be called
// as often as needed. display_ is put in no layout.
void LeftCat::Layout()
{
    gLayoutReady = true;
    if (layout() == nullptr) {
        // From the top: the tree, the progress bar, and the keyword search framed in its group
        // box: the combo box above the "Name", "Title" and "Description" boxes ("Only search
        // selected" hidden in the place of "Description"). Qt's layouts give each control the
        // room its text needs in this font; the tree takes what is left.
        auto* boxes = new QHBoxLayout;
        boxes->addWidget(name_);
        boxes->addWidget(title_);
        boxes->addWidget(description_);
        boxes->addWidget(onlySelected_);
        boxes->addStretch(1);
        auto* search = new QVBoxLayout(keywordGroup_);
        search->setContentsMargins(5, 2, 5, 2);
        search->addWidget(keywords_);
        search->addLayout(boxes);
        auto* page = new QVBoxLayout(this);
        page->setContentsMargins(0, 5, 0, 0);
        page->setSpacing(2);
        auto* inset = new QVBoxLayout;
        inset->setContentsMargins(5, 0, 5, 0);
        inset->addWidget(tree_, 1);
        inset->addWidget(progress_);
        page->addLayout(inset, 1);
        page->addWidget(keywordGroup_);
    }
    layout()->activate();
}

void LeftCat::wheelEvent(QWheelEvent* event)
{
    event->accept(); // the page itself never scrolls
}

void LeftCat::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Called at each show, before the check for a rebuild, and whether or not a volume is open.
    if (services_.tabActivated)
        services_.tabActivated();
    Layout();
    Volume* v = volume();
    QWidget* top = window();
    if (v != nullptr && v->flags().takeTreeChanged() != 0 && top != nullptr && top->isVisible())
        RebuildTree(true);
}

// ---------------------------------------------------------------------------------------------
// Selection and the query

CategoryQueryRequest LeftCat::currentRequest() const
{
    CategoryQueryRequest request;
    request.volume = volume();
    request.page = target_.get();
    request.view = services_.view;
    request.markedIds = nodes_->markedIds();
    // The pattern is the current history entry, not the text in the edit field: words typed but
    // not yet searched for do not slip into a request made by a click in the tree.
    if (keywords_->currentIndex() >= 0)
        request.pattern = stdtext(keywords_->itemText(keywords_->currentIndex()));
    // One bit for each field: Name 1, Title 2, Description 4. Name and Description ticked give 1 |
    // 4 = 5; no box ticked gives 0.
    request.fields
        = (name_->isChecked() ? 1 : 0) | (title_->isChecked() ? 2 : 0) | (description_->isChecked() ? 4 : 0);
    request.onlySelected = onlySelected_->isChecked();
    return request;
}

// The ticks must be final before this call, because the request takes the marked ids as they
// stand. The same ticks are then stored for the volume.
void LeftCat::ApplySelection()
{
    onlySelectedFlag_ = onlySelected_->isChecked() ? 1 : 0;
    worker_->Request(currentRequest());
    treeState_.storeTreeState();
}

// Walks the tree in order and changes the first item with this id; an unknown id changes nothing.
// A check of 1 ticks, any other value clears. No search is requested here: a caller that wants the
// list to follow calls ApplySelection afterwards.
void LeftCat::SelectCategoryById(int check, int categoryId, bool subtree)
{
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item)) {
        CatTreeNode* node = nodeOf(item);
        if (node == nullptr || node->categoryId() != categoryId)
            continue;
        if (subtree)
            setSubtreeChecked(item, check == 1);
        else
            setItemChecked(item, check == 1);
        break;
    }
    tree_->viewport()->update();
    update();
}

int LeftCat::GetSelectedCategoryId() const
{
    CatTreeNode* node = nodeOf(tree_->currentItem());
    // The id is cut to its low 16 bits, so a node's id comes back as 0 to 65535 and cannot be
    // mistaken for the -1 that means no current item or no node.
    return node != nullptr ? static_cast<int>(static_cast<uint16_t>(node->categoryId())) : -1;
}

// The result is the current item's own label, without its ancestors, and empty when there is no
// current item.
std::string LeftCat::GetSelectedCategoryPath() const
{
    QTreeWidgetItem* item = tree_->currentItem();
    return item != nullptr ? stdtext(item->text(0)) : std::string();
}

int LeftCat::NextTreeCategory(int* checkedOut, QTreeWidgetItem** item) const
{
    if (item == nullptr)
        return -1;
    *item = tree_->NextItem(*item);
    if (*item == nullptr)
        return -1;
    // Only ever set to 1, never cleared: a caller that passes the same variable for several items
    // must reset it to 0 before each call.
    if (checkedOut != nullptr && CheckTreeWidget::isChecked(*item))
        *checkedOut = 1;
    CatTreeNode* node = nodeOf(*item);
    // An item without a node gives -1 as well, so a loop over the tree should end on a null *item
    // and not on the returned id.
    return node != nullptr ? node->categoryId() : -1;
}

// ---------------------------------------------------------------------------------------------
// Clicks

void LeftCat::OnClick(QTreeWidgetItem* item, bool onState, Qt::KeyboardModifiers modifiers, bool onPicture)
{
    // A new click drops a play still waiting from an earlier one; the picture branch below may
    // start it again.
    playTimer_->stop();
    if (services_.paneActivated)
        services_.paneActivated();
    if (item == nullptr)
        return;
    CatTreeNode* node = nodeOf(item);
    if (onState) {
        // The click turns the state around: a ticked item is cleared, together with its subtree
        // unless it lies below the directory category.
        const bool check = !CheckTreeWidget::isChecked(item);
        // Below the directory category each folder stands for itself.
        if (node != nullptr && liesBelowKind(node->categoryId(), CategoryKind::kDirectories))
            setItemChecked(item, check);
        else
            setSubtreeChecked(item, check);
        ApplySelection();
    } else {
        // The clicked category alone; one request for the new selection.
        setAllChecked(false);
        setItemChecked(item, true);
        ApplySelection();
        // A slide show takes precedence: a Shift- or Ctrl-click on the picture does not also start
        // the play timer.
        if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) != 0) {
            if (node != nullptr && services_.startSlideShow)
                services_.startSlideShow(node->categoryId());
        } else if (onPicture) {
            // The search just requested has yet to fill the list, so the file is not played here
            // but from OnPlayTimer once the search has ended.
            playTimer_->start();
        }
    }
    tree_->viewport()->update();
}

// Requests no search itself; it only starts the wait, which runs until a search stands at its end.
void LeftCat::OnDblClk(QTreeWidgetItem* item)
{
    if (services_.paneActivated)
        services_.paneActivated();
    if (item != nullptr)
        playTimer_->start();
}

// The timer repeats every kPlayTimerMs, so each early return without a stop means another try at
// the next tick: while the search is not at its end, or while the view has no current file.
void LeftCat::OnPlayTimer()
{
    if (searchState_ != 2)
        return;
    if (!services_.playCurrentFile) {
        playTimer_->stop();
        return;
    }
    // Lets events already queued be handled for up to 100 ms before the view is asked for its
    // file. Other handlers, this page's included, can run inside this call.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    if (!services_.playCurrentFile())
        return; // the view has no current file yet
    // One ended search starts at most one play: later ticks find no state 2 until another search
    // finishes.
    searchState_ = 0;
    playTimer_->stop();
}

// ---------------------------------------------------------------------------------------------
// Search notices

namespace {

// The text of a search's end: the number of files listed.
QString totalText(LParam files)
{
    return files == 1 ? QStringLiteral("Total: 1 file") : QStringLiteral("Total: %1 files").arg(files);
}

} // namespace

LParam LeftCat::OnMessage(const Message& message)
{
    if (message.id == kMsgSearchNotice)
        OnSearchNotice(message.wParam, message.lParam);
    return 0;
}

void LeftCat::OnSearchNotice(WParam code, LParam value)
{
    switch (code) {
    case CategoryQueryWorker::kSearchStarted: {
        // The worker counted the files as it began (the page never waits on the volume's lock).
        const uint32_t total = static_cast<uint32_t>(std::max<LParam>(0, value));
        progress_->setFormat(QString::fromLatin1(kSearchingText));
        // The maximum is at least 1, because a range of 0 to 0 would turn the bar into a busy
        // indicator. A total of 0 gives 0 to 1, and one above INT32_MAX is held there to fit Qt's
        // int.
        progress_->setRange(0, static_cast<int>(std::clamp<uint32_t>(total, 1, INT32_MAX)));
        progress_->setValue(0);
        searchState_ = 1;
        searchShown_ = true;
        break;
    }
    case CategoryQueryWorker::kSearchFinished:
        progress_->setFormat(totalText(value));
        // The view hears of the filled list from here, on the worker's end notice; without a view
        // only the bar changes.
        if (services_.view != nullptr)
            services_.view->post(kMsgVolumeListFilled, 0, 0);
        progress_->setValue(0);
        searchState_ = 2;
        break;
    case CategoryQueryWorker::kSearchFound:
        progress_->setFormat(
            value == 1 ? QStringLiteral("Found 1 file") : QStringLiteral("Found %1 files").arg(value));
        break;
    case CategoryQueryWorker::kQueryProgress: {
        // The bar follows the walk a few times a second, painted with the window's next paint
        // (a progress bar paints itself at once when its value moves far enough): the steps of
        // a search never hold up the list's page.
        const auto now = std::chrono::steady_clock::now();
        // A step that comes too early is dropped, not put off. With steps at 0, 40 and 120 ms
        // after a long pause, the first and third are shown. The end of the search resets the bar,
        // so a dropped last step leaves nothing behind.
        if (now - progressShown_ < kProgressStep)
            break;
        progressShown_ = now;
        progress_->setUpdatesEnabled(false);
        // Qt's progress bar ignores values outside its range, so a count that outgrows the total
        // taken at the start is held at the maximum and shows as a full bar.
        progress_->setValue(static_cast<int>(std::clamp<LParam>(value, 0, progress_->maximum())));
        progress_->setUpdatesEnabled(true);
        break;
    }
    default:
        break;
    }
    progress_->update();
}

void LeftCat::ShowListCount(int count)
{
    // State 0, left behind by a play, counts as ended too; only state 1 keeps the text for the
    // running search.
    if (!searchShown_ || searchState_ == 1)
        return;
    progress_->setFormat(totalText(count));
    progress_->update();
}

void LeftCat::OnSearch()
{
    const QString typed = keywords_->currentText().left(kMaxKeyword);
    const int current = keywords_->currentIndex();
    // Text equal to the current entry leaves the history as it is, so repeating a search or
    // clicking a field box adds no entry.
    const bool chosen = current >= 0 && keywords_->itemText(current) == typed;
    if (!chosen) {
        if (typed.isEmpty()) {
            // An emptied field clears the keyword, and the request below then goes by the ticks
            // without a pattern.
            keywords_->setCurrentIndex(-1);
        } else {
            keywords_->insertItem(0, typed);
            keywords_->setCurrentIndex(0);
            // New text goes in front and the oldest entries drop off the end: with 7 entries the
            // insertion makes 8, and the one at index 7 is removed. The current index 0 is not
            // touched.
            while (keywords_->count() > kKeywordHistory)
                keywords_->removeItem(kKeywordHistory);
        }
    }
    ApplySelection();
}

} // namespace quarn
