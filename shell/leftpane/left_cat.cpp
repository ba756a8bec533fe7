#include "shell/leftpane/left_cat.h"

#include "catalogue/category_kind.h"
#include "catalogue/catman.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/category_table.h"
#include "core/debug_printf.h"
#include "core/stop_watch.h"
#include "platform/qt/qt_message_target.h"
#include "platform/registry.h"
#include "resources/resource_ids.h"
#include "shell/controls/add_files_queue.h"
#include "shell/controls/bitmap_button.h"
#include "shell/controls/category_pictures.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/colour_ref.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/controls/pane_prompts.h"
#include "shell/engine/shell_messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <set>

namespace quarn {

namespace {

LeftCat* gPage = nullptr;
bool gLayoutReady = false;

constexpr int kNodeRole = Qt::UserRole + 1;

// The twelve date index parents: import, creation and modification by year, month, week, day.
constexpr int kDateKinds[] = { 27, 26, 25, 24, 22, 21, 20, 19, 32, 31, 30, 29 };

std::string stdtext(const QString& s)
{
    return s.toStdString();
}

// The tree of the page: drops are handed to the page.
class LeftCatTree : public CheckTreeWidget {
public:
    LeftCatTree(LeftCat& page, QWidget* parent)
        : CheckTreeWidget(parent)
        , page_(page)
    {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
        setExpandsOnDoubleClick(false);
        setEditTriggers(QAbstractItemView::EditKeyPressed);
        setSelectionMode(QAbstractItemView::SingleSelection);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        const Qt::DropAction action = page_.OnDragOver(
            event->mimeData(), event->position().toPoint(), (event->modifiers() & Qt::ControlModifier) != 0);
        event->setDropAction(action == Qt::IgnoreAction ? Qt::CopyAction : action);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        const Qt::DropAction action = page_.OnDragOver(
            event->mimeData(), event->position().toPoint(), (event->modifiers() & Qt::ControlModifier) != 0);
        if (action == Qt::IgnoreAction) {
            event->ignore();
            return;
        }
        event->setDropAction(action);
        event->accept();
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        page_.ClearDropTarget();
        event->accept();
    }
    void dropEvent(QDropEvent* event) override
    {
        // As the drag over said: a copy with Ctrl held, else a move (the action the drag
        // proposes is the source's default, not what this tree offered).
        const Qt::DropAction action
            = (event->modifiers() & Qt::ControlModifier) != 0 ? Qt::CopyAction : Qt::MoveAction;
        page_.OnDragOver(event->mimeData(), event->position().toPoint(), action == Qt::CopyAction);
        if (page_.OnDrop(event->mimeData(), action)) {
            event->setDropAction(action);
            event->accept();
        } else {
            event->ignore();
        }
        page_.ClearDropTarget();
    }

private:
    LeftCat& page_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

LeftCat::LeftCat(LeftCatServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("LeftCat"));
    worker_ = services_.worker != nullptr ? services_.worker : &CategoryQueryWorker::instance();
    nodes_ = services_.nodes != nullptr ? services_.nodes : &NodeTable::instance();
    target_ = std::make_unique<QtMessageTarget>([this](const Message& m) { return OnMessage(m); });

    // Created in this order so that the group box lies behind what it frames.
    keywordGroup_ = new QGroupBox(QStringLiteral("Keyword search"), this);
    keywordGroup_->setObjectName(QString::number(kKeywordGroup));
    tree_ = new LeftCatTree(*this, this);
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
    keywords_->setInsertPolicy(QComboBox::NoInsert);
    keywords_->setMaxVisibleItems(kKeywordHistory);
    keywords_->lineEdit()->setMaxLength(kMaxKeyword);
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
    connect(
        tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { OnItemChanged(item); });
    connect(
        tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnExpansion(item, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this,
        [this](QTreeWidgetItem* item) { OnExpansion(item, false); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
        if (!programmatic_)
            storeTreeState();
    });

    if (!worker_->running()) {
        worker_->Start();
        startedWorker_ = true;
    }
    gPage = this;
    Layout();
}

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

CATMAN* LeftCat::manager() const
{
    Volume* v = volume();
    return v != nullptr ? dynamic_cast<CATMAN*>(v->categoryManager()) : nullptr;
}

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

int LeftCat::kindOf(int categoryId) const
{
    CATMAN* m = manager();
    return m != nullptr ? m->categoryKind(categoryId) : 0;
}

bool LeftCat::liesBelowKind(int categoryId, int kind) const
{
    Volume* v = volume();
    if (v == nullptr || v->categoryTable() == nullptr)
        return false;
    const int root = v->idArrayAt(kind);
    RecursiveLockGuard guard(v->lock());
    return root >= 0 && v->categoryTable()->isDescendant(categoryId, root);
}

// ---------------------------------------------------------------------------------------------
// Layout

void LeftCat::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (gLayoutReady)
        Layout();
}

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
    if (services_.tabActivated)
        services_.tabActivated();
    Layout();
    Volume* v = volume();
    QWidget* top = window();
    if (v != nullptr && v->takeTreeChanged() != 0 && top != nullptr && top->isVisible())
        RebuildTree(true);
}

// ---------------------------------------------------------------------------------------------
// Items, pictures and checks

QTreeWidgetItem* LeftCat::insertCategory(int id, int parentId, const char* name, uint32_t flags, bool sorted)
{
    auto* node = new CatTreeNode(name, id, parentId, nodes_);
    QTreeWidgetItem* parentItem
        = node->parent() != nullptr ? static_cast<QTreeWidgetItem*>(node->parent()->item()) : nullptr;
    auto* item = new QTreeWidgetItem(QStringList { QString::fromUtf8(node->name()) });
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
    node->setItem(item);
    CheckTreeWidget::setChecked(item, node->mark() != 0, true);
    if (sorted) {
        InsertSorted(tree_, parentItem, item);
    } else if (parentItem != nullptr) {
        parentItem->addChild(item);
    } else {
        tree_->addTopLevelItem(item);
    }
    if ((flags & CategoryRecord::kExpandedFlag) != 0)
        expandLater_.push_back(item); // once its children are in
    refreshPicture(item);
    if (parentItem != nullptr)
        refreshPicture(parentItem);
    return item;
}

void LeftCat::expandProgrammatically(QTreeWidgetItem* item, bool expand)
{
    const bool was = programmatic_;
    programmatic_ = true;
    item->setExpanded(expand);
    programmatic_ = was;
}

void LeftCat::refreshPicture(QTreeWidgetItem* item)
{
    CatTreeNode* node = nodeOf(item);
    if (node == nullptr) {
        item->setIcon(0, CategoryPictures::picture(CategoryPictures::kCategory));
        return;
    }
    const QIcon* icon = nullptr;
    CATMAN* m = manager();
    const int id = node->categoryId();
    if (m != nullptr) {
        const int kind = m->categoryKind(id);
        if (kind == CategoryKind::kRoot)
            icon = &CategoryPictures::picture(CategoryPictures::kRoot);
        else if (CategoryPictures::hasKindPicture(kind))
            icon = &CategoryPictures::kindPicture(kind);
    }
    if (icon == nullptr && (id == 0 || m == nullptr))
        icon = &CategoryPictures::picture(CategoryPictures::kRoot);
    if (icon == nullptr && node->parent() != nullptr) {
        const int parentKind = kindOf(node->parent()->categoryId());
        if (parentKind != CategoryKind::kDownloads && parentKind == CategoryKind::kDirectories) {
            icon = &CategoryPictures::picture(CategoryPictures::kDisk);
        } else if (parentKind == CategoryKind::kDownloads) {
            const QString name = QString::fromUtf8(node->name());
            if (name.compare(QLatin1String("web"), Qt::CaseInsensitive) == 0)
                icon = &CategoryPictures::picture(CategoryPictures::kWeb);
            else if (name.compare(QLatin1String("news"), Qt::CaseInsensitive) == 0)
                icon = &CategoryPictures::picture(CategoryPictures::kNews);
            else if (name.compare(QLatin1String("FTP"), Qt::CaseInsensitive) == 0)
                icon = &CategoryPictures::picture(CategoryPictures::kFtp);
            else if (name.compare(QLatin1String("Disk"), Qt::CaseInsensitive) == 0)
                icon = &CategoryPictures::picture(CategoryPictures::kDisk);
        }
    }
    if (icon == nullptr && node->hasChildren())
        icon = &CategoryPictures::picture(
            item->isExpanded() ? CategoryPictures::kOpenFolder : CategoryPictures::kClosedFolder);
    if (icon == nullptr) {
        if (liesBelowKind(id, CategoryKind::kDirectories))
            icon = &CategoryPictures::picture(CheckTreeWidget::isChecked(item)
                    ? CategoryPictures::kOpenFolder
                    : CategoryPictures::kClosedFolder);
        else
            icon = &CategoryPictures::picture(CategoryPictures::kCategory);
    }
    item->setIcon(0, *icon);
}

void LeftCat::refreshAllPictures()
{
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item))
        refreshPicture(item);
}

void LeftCat::setItemChecked(QTreeWidgetItem* item, bool checked)
{
    if (CatTreeNode* node = nodeOf(item))
        node->setMark(checked ? 1 : 0);
    CheckTreeWidget::setChecked(item, checked, true);
    refreshPicture(item);
}

std::vector<QTreeWidgetItem*> LeftCat::descendants(QTreeWidgetItem* item) const
{
    std::vector<QTreeWidgetItem*> out;
    std::vector<QTreeWidgetItem*> stack { item };
    while (!stack.empty()) {
        QTreeWidgetItem* at = stack.back();
        stack.pop_back();
        for (int i = at->childCount() - 1; i >= 0; --i) {
            out.push_back(at->child(i));
            stack.push_back(at->child(i));
        }
    }
    return out;
}

void LeftCat::setSubtreeChecked(QTreeWidgetItem* item, bool checked)
{
    setItemChecked(item, checked);
    for (QTreeWidgetItem* child : descendants(item))
        setItemChecked(child, checked);
}

void LeftCat::setAllChecked(bool checked)
{
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item))
        setItemChecked(item, checked);
}

bool LeftCat::isUserCategory(const QTreeWidgetItem* item) const
{
    if (item == nullptr || rootItem_ == nullptr || item == rootItem_)
        return false;
    // The chain up to the root item: at least two levels, and the item directly below the root
    // is "Subject" or "Bookmarks".
    const QTreeWidgetItem* belowRoot = nullptr;
    int depth = 0;
    for (const QTreeWidgetItem* at = item; at != nullptr; at = at->parent()) {
        if (at->parent() == rootItem_) {
            belowRoot = at;
            depth += 1;
            break;
        }
        ++depth;
    }
    if (belowRoot == nullptr || belowRoot == item || depth < 2)
        return false;
    const QString name = belowRoot->text(0);
    return name == QLatin1String("Subject") || name == QLatin1String("Bookmarks");
}

// ---------------------------------------------------------------------------------------------
// Rebuilding

void LeftCat::RebuildTree(bool full)
{
    StopWatch watch;
    Volume* v = volume();
    CATMAN* m = manager();
    std::set<int> dateParents;
    int rootId = -1, indexId = -1, userId = -1;
    if (v != nullptr) {
        for (int kind : kDateKinds)
            if (int id = v->idArrayAt(kind); id >= 0)
                dateParents.insert(id);
        rootId = v->idArrayAt(CategoryKind::kRoot);
        indexId = v->idArrayAt(CategoryKind::kIndex);
        userId = v->idArrayAt(CategoryKind::kUser);
    }
    std::set<QTreeWidgetItem*> dateItems;
    int count = 0;
    bool anyExpandedFlag = false;
    // What the user chose in this volume's tree survives a rebuild: the ticked categories (whose
    // files the list shows) and the item with the caret. A tree of another volume leaves
    // nothing behind; the first tree of a volume takes what was kept for it last time.
    const bool sameVolume = v != nullptr && v == builtFor_ && v->path() == builtForPath_;
    const TreeState kept = sameVolume ? currentTreeState()
        : v != nullptr                ? storedTreeState(v->path())
                                      : TreeState();
    bool ticked = false;
    const bool wasProgrammatic = programmatic_;
    programmatic_ = true;
    tree_->blockSignals(true);

    bool doFull = full;
    if (!doFull && m != nullptr) {
        std::vector<int> added;
        for (const CATMAN::Change* change = m->changeLogHead(); change != nullptr; change = m->popChange()) {
            if (change->code == CATMAN::kCategoryDeleted || change->code == CATMAN::kRebuildAll) {
                doFull = true;
                break;
            }
            if (change->code == CATMAN::kCategoryAdded)
                added.push_back(change->categoryId);
        }
        if (!doFull && v != nullptr) {
            RecursiveLockGuard guard(v->lock());
            CategoryTable* table = v->categoryTable();
            for (int id : added) {
                const CategoryRecord* record = table != nullptr ? table->get(id) : nullptr;
                // A category the page made itself already has its item.
                if (record == nullptr || nodes_->findById(id) != nullptr)
                    continue;
                QTreeWidgetItem* item = insertCategory(id, record->parent, record->name, record->flags, true);
                if (dateParents.count(id) != 0)
                    dateItems.insert(item);
                if (id == rootId)
                    rootItem_ = item;
                ++count;
            }
        }
    }
    if (doFull) {
        dropTarget_ = nullptr;
        contextItem_ = nullptr;
        rootItem_ = nullptr;
        tree_->clear();
        nodes_->clear();
        if (v != nullptr) {
            RecursiveLockGuard guard(v->lock());
            v->categoryIdList(true);
            if (CategoryIdList* list = v->categoryIds()) {
                list->reset();
                while (CategoryRecord* record = list->next()) {
                    QTreeWidgetItem* item
                        = insertCategory(record->id, record->parent, record->name, record->flags, true);
                    if ((record->flags & CategoryRecord::kExpandedFlag) != 0)
                        anyExpandedFlag = true;
                    if (record->id == rootId)
                        rootItem_ = item;
                    if (dateParents.count(record->id) != 0)
                        dateItems.insert(item);
                    ++count;
                }
            }
        }
        ++fullRebuilds_;
        DebugPrintf("\tafter create = %f\n", watch.Elapsed());
    } else {
        for (int id : dateParents)
            if (QTreeWidgetItem* item = itemForCategory(id))
                dateItems.insert(item);
        if (rootItem_ == nullptr && rootId >= 0)
            rootItem_ = itemForCategory(rootId);
    }

    for (QTreeWidgetItem* item : dateItems)
        sortChildren(item, true);
    if (rootItem_ != nullptr)
        sortChildren(rootItem_, false);
    for (QTreeWidgetItem* item : expandLater_)
        expandProgrammatically(item, true);
    expandLater_.clear();

    if (doFull) {
        if (rootItem_ != nullptr)
            expandProgrammatically(rootItem_, true);
        if (!anyExpandedFlag) {
            for (int id : { indexId, userId })
                if (QTreeWidgetItem* item = itemForCategory(id))
                    expandProgrammatically(item, true);
        }
        // A rebuild of changes that had to start afresh (the idle refresh after an import)
        // also keeps the open branches; one asked for in full opens the tree as above.
        ticked = restoreTreeState(kept, !full);
    }
    refreshAllPictures();
    tree_->blockSignals(false);
    programmatic_ = wasProgrammatic;
    builtFor_ = v;
    builtForPath_ = v != nullptr ? v->path() : std::string();

    // The text describes the list: it stays while the list shows a search of this volume.
    if (!sameVolume)
        searchShown_ = false;
    if (!searchShown_)
        progress_->setFormat(QString::fromLatin1(kNoSelectionText));
    progress_->update();
    tree_->viewport()->update();
    update();
    if (m != nullptr)
        while (m->popChange() != nullptr) { }
    DebugPrintf("\telapsed = %f\n", watch.Elapsed());
    DebugPrintf("\tVOLUME CHANGE: time=%f seconds, ncat=%d\n\n", watch.Elapsed(), count);
    if (!sameVolume && ticked) {
        // The categories ticked last time: the list shows their files again.
        ApplySelection();
    }
    // Ticked categories that went with the rebuild are no longer kept either.
    storeTreeState();
}

void LeftCat::sortChildren(QTreeWidgetItem* parent, bool dates)
{
    // Taking the children out and putting them back loses which branches are open and where
    // the caret is (an item out of the tree is not open and cannot be current): both are read
    // while the children are still in and restored after.
    QTreeWidgetItem* current = tree_->currentItem();
    std::vector<std::pair<QTreeWidgetItem*, bool>> expanded;
    for (QTreeWidgetItem* each : descendants(parent))
        expanded.emplace_back(each, each->isExpanded());
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    const int version = volume() != nullptr ? volume()->versionNumber() : 0;
    auto orderOf = [version](const QTreeWidgetItem* item) {
        const std::string name = stdtext(item->text(0));
        switch (indexKindFromName(name.c_str(), version)) {
        case CategoryKind::kDownloads:
            return 1;
        case CategoryKind::kBookmarks:
            return 2;
        case CategoryKind::kUncategorised:
            return 3;
        case CategoryKind::kIndex:
            return 4;
        case CategoryKind::kUser:
            return 5;
        case CategoryKind::kWelcome:
            return 6;
        default:
            return 0;
        }
    };
    auto dateOf = [this](const QTreeWidgetItem* item) {
        DateCategoryKey key;
        if (nodeOf(item) != nullptr)
            key = DateCategoryKey::parse(nodeOf(item)->name());
        return key.value;
    };
    if (dates)
        std::stable_sort(children.begin(), children.end(),
            [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return dateOf(a) < dateOf(b); });
    else
        std::stable_sort(children.begin(), children.end(),
            [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return orderOf(a) < orderOf(b); });
    parent->addChildren(children);
    for (auto& [item, open] : expanded)
        expandProgrammatically(item, open);
    if (current != nullptr && tree_->currentItem() != current) {
        const QSignalBlocker block(tree_);
        tree_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
}

LeftCat::TreeState LeftCat::currentTreeState() const
{
    TreeState state;
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item)) {
        CatTreeNode* node = nodeOf(item);
        if (node == nullptr)
            continue;
        if (node->mark() != 0)
            state.checked.push_back({ node->categoryId(), node->name() });
        if (item->isExpanded() && state.expanded.size() < static_cast<size_t>(kMaxRemembered))
            state.expanded.push_back(node->categoryId());
    }
    if (CatTreeNode* node = nodeOf(tree_->currentItem()))
        state.current = { node->categoryId(), node->name() };
    return state;
}

QTreeWidgetItem* LeftCat::keptItem(const KeptCategory& kept) const
{
    if (kept.id < 0)
        return nullptr;
    QTreeWidgetItem* item = itemForCategory(kept.id);
    CatTreeNode* node = nodeOf(item);
    if (node == nullptr || (!kept.name.empty() && kept.name != node->name()))
        return nullptr;
    return item;
}

bool LeftCat::restoreTreeState(const TreeState& state, bool expansion)
{
    bool ticked = false;
    for (const KeptCategory& kept : state.checked)
        if (QTreeWidgetItem* item = keptItem(kept)) {
            setItemChecked(item, true);
            ticked = true;
        }
    if (expansion)
        for (int id : state.expanded)
            if (QTreeWidgetItem* item = itemForCategory(id))
                expandProgrammatically(item, true);
    if (QTreeWidgetItem* item = keptItem(state.current)) {
        const QSignalBlocker block(tree_);
        tree_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    return ticked;
}

LeftCat::TreeState LeftCat::storedTreeState(const std::string& volumePath) const
{
    TreeState state;
    if (services_.profile == nullptr || volumePath.empty())
        return state;
    const std::string ids = services_.profile->GetProfileString(kCheckedSection, volumePath);
    for (size_t at = 0; at < ids.size();) {
        size_t end = ids.find(',', at);
        if (end == std::string::npos)
            end = ids.size();
        int id = -1;
        const auto [stop, error] = std::from_chars(ids.data() + at, ids.data() + end, id);
        if (error == std::errc() && stop == ids.data() + end && id >= 0 && id <= UINT16_MAX)
            state.checked.push_back({ id, {} });
        else
            DebugPrintf("category tree: kept tick \"%s\" of %s ignored\n", ids.substr(at, end - at).c_str(),
                volumePath.c_str());
        at = end + 1;
    }
    state.current.id = services_.profile->GetProfileInt(kCaretSection, volumePath, -1);
    return state;
}

void LeftCat::storeTreeState()
{
    if (services_.profile == nullptr || builtFor_ == nullptr || builtForPath_.empty())
        return;
    std::vector<int32_t> marked = nodes_->markedIds();
    std::sort(marked.begin(), marked.end());
    std::string ids;
    for (int32_t id : marked) {
        if (!ids.empty())
            ids += ',';
        ids += std::to_string(id);
    }
    CatTreeNode* node = nodeOf(tree_->currentItem());
    const int caret = node != nullptr ? node->categoryId() : -1;
    if (ids == storedChecked_ && caret == storedCaret_ && builtForPath_ == storedFor_)
        return;
    if (!services_.profile->WriteProfileString(kCheckedSection, builtForPath_, ids)
        || !services_.profile->WriteProfileInt(kCaretSection, builtForPath_, caret)) {
        DebugPrintf("category tree: the ticks of %s were not kept\n", builtForPath_.c_str());
        return;
    }
    storedChecked_ = ids;
    storedCaret_ = caret;
    storedFor_ = builtForPath_;
}

void LeftCat::RefreshKeepingExpansion(bool apply)
{
    std::vector<int> open;
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr && open.size() < kMaxRemembered;
         item = tree_->NextItem(item))
        if (item->isExpanded())
            if (CatTreeNode* node = nodeOf(item))
                open.push_back(node->categoryId());
    RebuildTree(true);
    for (int id : open)
        if (QTreeWidgetItem* item = itemForCategory(id))
            expandProgrammatically(item, true);
    refreshAllPictures();
    if (apply)
        ApplySelection();
}

void LeftCat::CancelSearch()
{
    // The search may be waiting for this thread to take a file: let messages through meanwhile.
    worker_->CancelAndWait([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}

void LeftCat::VolumeClosing()
{
    CancelSearch();
    playTimer_->stop();
    dropTarget_ = nullptr;
    contextItem_ = nullptr;
    rootItem_ = nullptr;
    tree_->blockSignals(true);
    tree_->clear();
    tree_->blockSignals(false);
    nodes_->clear();
    queue_.reset();
    searchState_ = 0;
    searchShown_ = false;
    builtFor_ = nullptr;
    builtForPath_.clear();
    storedFor_.clear();
    progress_->setFormat(QString::fromLatin1(kNoSelectionText));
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
    if (keywords_->currentIndex() >= 0)
        request.pattern = stdtext(keywords_->itemText(keywords_->currentIndex()));
    request.fields
        = (name_->isChecked() ? 1 : 0) | (title_->isChecked() ? 2 : 0) | (description_->isChecked() ? 4 : 0);
    request.onlySelected = onlySelected_->isChecked();
    return request;
}

void LeftCat::ApplySelection()
{
    onlySelectedFlag_ = onlySelected_->isChecked() ? 1 : 0;
    worker_->Request(currentRequest());
    storeTreeState();
}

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
    return node != nullptr ? static_cast<int>(static_cast<uint16_t>(node->categoryId())) : -1;
}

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
    if (checkedOut != nullptr && CheckTreeWidget::isChecked(*item))
        *checkedOut = 1;
    CatTreeNode* node = nodeOf(*item);
    return node != nullptr ? node->categoryId() : -1;
}

void LeftCat::ClearAll()
{
    setAllChecked(false);
    ApplySelection();
}

void LeftCat::SelectAll()
{
    setAllChecked(true);
    ApplySelection();
}

void LeftCat::CollapseAll()
{
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item))
        if (CatTreeNode* node = nodeOf(item); node != nullptr && node->hasChildren())
            expandProgrammatically(item, false);
    refreshAllPictures();
}

void LeftCat::OpenAll()
{
    if (rootItem_ == nullptr)
        return;
    expandProgrammatically(rootItem_, true);
    QTreeWidgetItem* subject = nullptr;
    for (int i = 0; i < rootItem_->childCount(); ++i)
        if (rootItem_->child(i)->text(0) == QLatin1String("Subject"))
            subject = rootItem_->child(i);
    if (subject == nullptr)
        return;
    for (QTreeWidgetItem* item = subject; item != nullptr; item = tree_->NextItem(item))
        if (CatTreeNode* node = nodeOf(item); node != nullptr && node->hasChildren())
            expandProgrammatically(item, true);
    refreshAllPictures();
}

// ---------------------------------------------------------------------------------------------
// Clicks

void LeftCat::OnClick(QTreeWidgetItem* item, bool onState, Qt::KeyboardModifiers modifiers, bool onPicture)
{
    playTimer_->stop();
    if (services_.paneActivated)
        services_.paneActivated();
    if (item == nullptr)
        return;
    CatTreeNode* node = nodeOf(item);
    if (onState) {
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
        if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) != 0) {
            if (node != nullptr && services_.startSlideShow)
                services_.startSlideShow(node->categoryId());
        } else if (onPicture) {
            playTimer_->start();
        }
    }
    tree_->viewport()->update();
}

void LeftCat::OnDblClk(QTreeWidgetItem* item)
{
    if (services_.paneActivated)
        services_.paneActivated();
    if (item != nullptr)
        playTimer_->start();
}

void LeftCat::OnPlayTimer()
{
    if (searchState_ != 2)
        return;
    if (!services_.playCurrentFile) {
        playTimer_->stop();
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    if (!services_.playCurrentFile())
        return; // the view has no current file yet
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
        Volume* v = volume();
        const uint32_t total = v != nullptr ? static_cast<uint32_t>(std::max(0, v->fileCount())) : 0;
        progress_->setFormat(QString::fromLatin1(kSearchingText));
        progress_->setRange(0, static_cast<int>(std::clamp<uint32_t>(total, 1, INT32_MAX)));
        progress_->setValue(0);
        searchState_ = 1;
        searchShown_ = true;
        break;
    }
    case CategoryQueryWorker::kSearchFinished:
        progress_->setFormat(totalText(value));
        if (services_.view != nullptr)
            services_.view->post(kMsgVolumeListFilled, 0, 0);
        progress_->setValue(0);
        searchState_ = 2;
        break;
    case CategoryQueryWorker::kSearchFound:
        progress_->setFormat(
            value == 1 ? QStringLiteral("Found 1 file") : QStringLiteral("Found %1 files").arg(value));
        break;
    case CategoryQueryWorker::kQueryProgress:
        progress_->setValue(static_cast<int>(std::clamp<LParam>(value, 0, progress_->maximum())));
        break;
    default:
        break;
    }
    progress_->update();
}

void LeftCat::ShowListCount(int count)
{
    if (!searchShown_ || searchState_ == 1)
        return;
    progress_->setFormat(totalText(count));
    progress_->update();
}

void LeftCat::OnSearch()
{
    const QString typed = keywords_->currentText().left(kMaxKeyword);
    const int current = keywords_->currentIndex();
    const bool chosen = current >= 0 && keywords_->itemText(current) == typed;
    if (!chosen) {
        if (typed.isEmpty()) {
            keywords_->setCurrentIndex(-1);
        } else {
            keywords_->insertItem(0, typed);
            keywords_->setCurrentIndex(0);
            while (keywords_->count() > kKeywordHistory)
                keywords_->removeItem(kKeywordHistory);
        }
    }
    ApplySelection();
}

// ---------------------------------------------------------------------------------------------
// Editing categories

void LeftCat::setContextItem(QTreeWidgetItem* item)
{
    contextItem_ = item;
    if (item != nullptr)
        tree_->setCurrentItem(item);
}

bool LeftCat::CanEditContextItem() const
{
    return isUserCategory(contextItem_) && VolumeWritable();
}

bool LeftCat::VolumeWritable() const
{
    Volume* v = volume();
    return v != nullptr && v->canWrite();
}

bool LeftCat::RefusedAsReadOnly()
{
    Volume* v = volume();
    if (v == nullptr || v->canWrite())
        return false;
    GetPanePrompts().Message("", v->writeRefusal(), PanePrompts::Icon::Exclamation);
    return true;
}

bool LeftCat::CanAddUnderContextItem() const
{
    if (contextItem_ == nullptr)
        return false;
    const QString name = contextItem_->text(0);
    return isUserCategory(contextItem_) || name == QLatin1String("Subject")
        || name == QLatin1String("Bookmarks");
}

void LeftCat::NewCategory()
{
    PanePrompts& prompts = GetPanePrompts();
    Volume* v = volume();
    CatTreeNode* parentNode = nodeOf(contextItem_);
    if (RefusedAsReadOnly())
        return;
    if (!CanAddUnderContextItem() || v == nullptr || parentNode == nullptr) {
        prompts.Message(
            "", "Can only add categories under the `Subject` branch", PanePrompts::Icon::Exclamation);
        return;
    }
    auto taken = [&](const QString& text) {
        for (int i = 0; i < contextItem_->childCount(); ++i)
            if (contextItem_->child(i)->text(0) == text)
                return true;
        return false;
    };
    QString name = QString::fromLatin1(kNewCategoryName);
    for (int n = 2; taken(name) && n <= kMaxNewCategoryNumber; ++n)
        name = QStringLiteral("%1 (%2)").arg(QString::fromLatin1(kNewCategoryName)).arg(n);
    const std::string text = stdtext(name);
    const int id = v->addCategory(text.c_str(), parentNode->categoryId());
    if (id < 0) {
        prompts.Message("Error", "Unable to process.", PanePrompts::Icon::Stop);
        return;
    }
    tree_->blockSignals(true);
    QTreeWidgetItem* item = insertCategory(id, parentNode->categoryId(), text.c_str(), 0, false);
    expandLater_.clear();
    nodeOf(item)->setHasChildren(false);
    parentNode->setHasChildren(true);
    expandProgrammatically(contextItem_, true);
    refreshPicture(contextItem_);
    tree_->blockSignals(false);
    // The tree already shows the new category: no rebuild is needed for it.
    v->setTreeChanged(0);
    tree_->setCurrentItem(item);
    tree_->editItem(item, 0);
}

void LeftCat::BeginRename()
{
    if (Volume* v = volume())
        v->setTreeChanged(0);
    QTreeWidgetItem* item = contextItem_ != nullptr ? contextItem_ : tree_->currentItem();
    const bool user = isUserCategory(item);
    DebugPrintf("BEGIN LABEL EDIT: usercat=%d\n", user ? 1 : 0);
    if (item == nullptr || !user || RefusedAsReadOnly())
        return;
    tree_->setCurrentItem(item);
    tree_->editItem(item, 0);
}

void LeftCat::OnItemChanged(QTreeWidgetItem* item)
{
    CatTreeNode* node = nodeOf(item);
    if (node == nullptr)
        return;
    const QString text = item->text(0);
    if (text == QString::fromUtf8(node->name()))
        return; // a check, font or picture change
    Volume* v = volume();
    const bool readOnly = v != nullptr && !v->canWrite();
    if (!isUserCategory(item) || v == nullptr || text.trimmed().isEmpty() || readOnly) {
        // Not a category the user may rename, no text, or a volume that cannot keep the new
        // name: the old name stays.
        {
            const QSignalBlocker block(tree_);
            item->setText(0, QString::fromUtf8(node->name()));
        }
        if (readOnly)
            RefusedAsReadOnly();
        return;
    }
    const std::string name = stdtext(text);
    node->setName(name.c_str());
    {
        const QSignalBlocker block(tree_);
        item->setText(0, QString::fromUtf8(node->name()));
    }
    {
        RecursiveLockGuard guard(v->lock());
        if (CategoryTable* table = v->categoryTable())
            if (CategoryRecord* record = table->get(node->categoryId())) {
                record->setName(node->name());
                table->markDirty(record);
                if (table->hasNameIndex())
                    table->buildNameIndex(true);
            }
    }
    v->flush(-1);
}

void LeftCat::removeSubtreeNodes(QTreeWidgetItem* item)
{
    for (QTreeWidgetItem* child : descendants(item))
        if (CatTreeNode* node = nodeOf(child))
            nodes_->removeById(node->categoryId());
}

void LeftCat::DeleteCategory()
{
    PanePrompts& prompts = GetPanePrompts();
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) {
        prompts.Message("Error", "No category selected", PanePrompts::Icon::Stop);
        return;
    }
    CatTreeNode* node = nodeOf(item);
    Volume* v = volume();
    if (node == nullptr || v == nullptr) {
        prompts.Message("Error", "Unable to process.", PanePrompts::Icon::Stop);
        return;
    }
    if (RefusedAsReadOnly())
        return;
    CATMAN* m = manager();
    if ((m != nullptr && m->isKindRoot(node->categoryId())) || item == rootItem_) {
        prompts.Message("", "Cannot delete fixed category.", PanePrompts::Icon::Exclamation);
        return;
    }
    const bool withChildren = item->childCount() > 0;
    const std::string question = withChildren
        ? std::string("Are you sure you want to remove this category and all of its child categories?")
        : "Are you sure you want to remove the category \"" + std::string(node->name()) + "\"?";
    if (!prompts.AskYesNo("Confirm Category Deletion", question))
        return;

    tree_->blockSignals(true);
    // The subtree first, deepest categories first, then the category itself.
    std::vector<QTreeWidgetItem*> below = descendants(item);
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        if (CatTreeNode* child = nodeOf(*it)) {
            v->deleteCategory(child->categoryId());
            nodes_->removeById(child->categoryId());
        }
    QTreeWidgetItem* parentItem = item->parent();
    const int id = node->categoryId();
    v->deleteCategory(id);
    if (dropTarget_ == item || std::find(below.begin(), below.end(), dropTarget_) != below.end())
        dropTarget_ = nullptr;
    if (contextItem_ == item || std::find(below.begin(), below.end(), contextItem_) != below.end())
        contextItem_ = nullptr;
    delete item;
    nodes_->removeById(id);
    if (parentItem != nullptr) {
        if (parentItem->childCount() == 0)
            if (CatTreeNode* parentNode = nodeOf(parentItem))
                parentNode->setHasChildren(false);
        refreshPicture(parentItem);
    }
    tree_->blockSignals(false);
    v->flush(-1);
    storeTreeState();
    tree_->viewport()->update();
    update();
}

void LeftCat::EditAliasList()
{
    PanePrompts& prompts = GetPanePrompts();
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) {
        prompts.Message("Error", "No category selected", PanePrompts::Icon::Stop);
        return;
    }
    CatTreeNode* node = nodeOf(item);
    if (node == nullptr) {
        prompts.Message("Error", "Unable to process.", PanePrompts::Icon::Stop);
        return;
    }
    if (node->categoryId() == 0) {
        prompts.Message("Error", "Cannot set alias for top level.", PanePrompts::Icon::Stop);
        return;
    }
    if (services_.editAliases)
        services_.editAliases(node->categoryId(), node->name());
}

void LeftCat::OnExpansion(QTreeWidgetItem* item, bool expanded)
{
    refreshPicture(item);
    if (programmatic_)
        return;
    Volume* v = volume();
    if (v == nullptr)
        return;
    RecursiveLockGuard guard(v->lock());
    CategoryTable* table = v->categoryTable();
    if (table == nullptr)
        return;
    auto remember = [&](QTreeWidgetItem* at, bool open) {
        CatTreeNode* node = nodeOf(at);
        CategoryRecord* record
            = node != nullptr && node->categoryId() >= 1 ? table->get(node->categoryId()) : nullptr;
        if (record == nullptr)
            return;
        const uint32_t flags = open ? record->flags | CategoryRecord::kExpandedFlag
                                    : record->flags & ~CategoryRecord::kExpandedFlag;
        if (flags != record->flags) {
            record->flags = flags;
            table->markDirty(record);
        }
    };
    remember(item, expanded);
    // A branch the user opened shows through the open branches above it: they are remembered
    // with it (a new tree opens only remembered branches once any is).
    if (expanded)
        for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
            remember(up, true);
}

// ---------------------------------------------------------------------------------------------
// Context menu

QMenu* LeftCat::buildContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::number(kContextMenu));
    auto add = [&](const char* text, int id, bool enabled, std::function<void()> run) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setData(id);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    auto routed = [this](int id) {
        return [this, id] {
            if (services_.command)
                services_.command(id);
        };
    };
    add("Create &New Category", kCmdNewCategory, CanAddUnderContextItem() && VolumeWritable(),
        [this] { NewCategory(); });
    add("&Delete", kCmdDelete, CanEditContextItem(), [this] { DeleteCategory(); });
    add("Rena&me", kCmdRename, CanEditContextItem(), [this] { BeginRename(); });
    menu->addSeparator();
    // The alias list editor comes with the part that provides it: until then the entry is grey.
    add("Edit &Alias List ...", kCmdEditAliases, CanEditContextItem() && services_.editAliases,
        [this] { EditAliasList(); });
    menu->addSeparator();
    add("&Clear All", kCmdClearAll, true, [this] { ClearAll(); });
    add("&Select All", kCmdSelectAll, true, [this] { SelectAll(); });
    add("&Open All", kCmdOpenAll, true, [this] { OpenAll(); });
    add("Co&llapse All", kCmdCollapseAll, true, [this] { CollapseAll(); });
    menu->addSeparator();
    const bool routedOn = static_cast<bool>(services_.command);
    auto offered
        = [&](int id) { return routedOn && (!services_.commandEnabled || services_.commandEnabled(id)); };
    add("Secure All ...", kCmdSecureAll, offered(kCmdSecureAll), routed(kCmdSecureAll));
    add("Unsecure All ...", kCmdUnsecureAll, offered(kCmdUnsecureAll), routed(kCmdUnsecureAll));
    menu->addSeparator();
    add("&Properties ...", res::kProperties, offered(res::kProperties), routed(res::kProperties));
    return menu;
}

void LeftCat::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint at;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        at = mapToGlobal(QPoint(5, 5));
        setContextItem(tree_->currentItem());
    } else {
        const QPoint inTree = tree_->viewport()->mapFrom(this, event->pos());
        setContextItem(tree_->itemAt(inTree));
        at = event->globalPos();
    }
    QMenu* menu = buildContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

// ---------------------------------------------------------------------------------------------
// Drops

bool LeftCat::droppedOnShownCategory()
{
    return DropData::DroppedOnShownCategory();
}

void LeftCat::setDroppedOnShownCategory(bool on)
{
    DropData::SetDroppedOnShownCategory(on);
}

Qt::DropAction LeftCat::OnDragOver(const QMimeData*, const QPoint& point, bool copy)
{
    QTreeWidgetItem* item = tree_->itemAt(point);
    if (item != dropTarget_) {
        ClearDropTarget();
        if (item != nullptr) {
            item->setBackground(0, tree_->palette().brush(QPalette::Highlight));
            item->setForeground(0, tree_->palette().brush(QPalette::HighlightedText));
        }
        dropTarget_ = item;
    }
    if (item == nullptr)
        return Qt::IgnoreAction;
    copyRequested_ = copy;
    return copy ? Qt::CopyAction : Qt::MoveAction;
}

void LeftCat::ClearDropTarget()
{
    if (dropTarget_ != nullptr) {
        const QSignalBlocker block(tree_);
        dropTarget_->setData(0, Qt::BackgroundRole, QVariant());
        dropTarget_->setData(0, Qt::ForegroundRole, QVariant());
    }
    dropTarget_ = nullptr;
}

bool LeftCat::OnDrop(const QMimeData* data, Qt::DropAction effect)
{
    PanePrompts& prompts = GetPanePrompts();
    QTreeWidgetItem* target = dropTarget_;
    CatTreeNode* node = nodeOf(target);
    Volume* v = volume();
    if (target == nullptr || node == nullptr || v == nullptr) {
        prompts.Message("", "ERROR IN DROP", PanePrompts::Icon::Exclamation);
        return false;
    }
    if (CheckTreeWidget::isChecked(target))
        DropData::SetDroppedOnShownCategory(true);
    const int targetId = node->categoryId();

    DropData received;
    AttachMimeData(received, data, v);
    if (received.HasItems()) {
        // Catalogued files of this volume: a copy adds the category, a move makes it their only one.
        const bool copy = effect == Qt::CopyAction;
        while (const FileItem* file = received.NextItem()) {
            FileItem item(*file);
            ShortList list;
            if (copy)
                item.categories(list);
            list.add(static_cast<uint16_t>(targetId));
            item.recategorize(list);
        }
        v->flush(-1);
        ApplySelection();
        return true;
    }
    if (received.HasFiles()) {
        std::vector<std::string> paths;
        while (auto path = received.NextFile())
            paths.push_back(*path);
        runDroppedFiles(targetId, paths);
        ApplySelection();
        return true;
    }
    if (!received.webAddress().empty()) {
        // Storing the bookmark may change the tree (and its nodes): the name is taken first.
        const std::string targetName = node->name();
        if (services_.addBookmark && services_.addBookmark(received.webAddress(), targetId)) {
            prompts.Message("",
                "The address was stored as a bookmark in \"" + targetName
                    + "\". Please check the bookmark's title and description.",
                PanePrompts::Icon::Information);
            return true;
        }
        return false;
    }
    return false;
}

void LeftCat::runDroppedFiles(int targetId, const std::vector<std::string>& paths)
{
    Volume* v = volume();
    if (v == nullptr)
        return;
    v->clearSelectedCategories();
    v->selectCategory(targetId);
    AddFilesQueue queue;
    for (const std::string& path : paths)
        queue.AddPath(path);
    queue.Run(false);
}

void LeftCat::AddFilesToCheckedCategories(const char* path)
{
    if (path != nullptr) {
        if (!queue_)
            queue_ = std::make_unique<AddFilesQueue>();
        queue_->AddPath(path);
        return;
    }
    Volume* v = volume();
    if (v != nullptr) {
        v->clearSelectedCategories();
        for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item))
            if (CatTreeNode* node = nodeOf(item); node != nullptr && CheckTreeWidget::isChecked(item))
                v->selectCategory(node->categoryId());
        if (queue_)
            queue_->Run(false);
    }
    queue_.reset();
}

void LeftCat::ShowWelcomeFiles()
{
    Volume* v = volume();
    if (v == nullptr)
        return;
    welcomeCategory_ = v->idArrayAt(CategoryKind::kDisplay);
    CategoryQueryRequest request;
    request.volume = v;
    request.page = target_.get();
    request.view = services_.view;
    request.matchMode = CategoryQueryWorker::kIncludingAny;
    for (int kind : { CategoryKind::kWelcome, CategoryKind::kDisplay })
        if (int id = v->idArrayAt(kind); id >= 0)
            request.markedIds.push_back(id);
    worker_->Request(std::move(request));
}

int LeftCat::ReleaseWelcomeCategory()
{
    const int id = welcomeCategory_;
    welcomeCategory_ = -1;
    return id;
}

} // namespace quarn
