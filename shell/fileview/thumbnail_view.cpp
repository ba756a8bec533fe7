#include "shell/fileview/thumbnail_view.h"

#include "catalogue/file_deletion.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/app_settings.h"
#include "core/debug_printf.h"
#include "media/catalogue_viewer_file.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_host.h"
#include "platform/qt/qt_message_target.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/controls/pane_prompts.h"
#include "shell/engine/download_review.h"
#include "shell/engine/node_table.h"
#include "shell/engine/progress_state.h"
#include "shell/engine/shell_messages.h"
#include "shell/fileview/picture_collection.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/thumbnails/file_opener.h"
#include "shell/thumbnails/thumb_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <random>
#include <tuple>

namespace quarn {

namespace {

ThumbnailView* gView = nullptr;
bool gShowHidden = false;
bool gFirstLayoutInProcess = true;
std::function<bool(const QUrl&)> gDesktopOpener;

// The ring of the last four random picks.
std::array<int, 4> gPicks = { -1, -1, -1, -1 };
int gNextPick = 0;
std::function<unsigned()> gRandom;

unsigned drawRandom()
{
    if (gRandom)
        return gRandom();
    // Seeded from the clock once per process.
    static std::mt19937 engine(
        static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    return static_cast<unsigned>(engine());
}

constexpr int kVkReturn = 13;
constexpr int kVkF10 = 121;

int virtualKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Space:
        return ThumbnailView::kSpace;
    case Qt::Key_PageUp:
        return ThumbnailView::kPageUp;
    case Qt::Key_PageDown:
        return ThumbnailView::kPageDown;
    case Qt::Key_End:
        return ThumbnailView::kEnd;
    case Qt::Key_Home:
        return ThumbnailView::kHome;
    case Qt::Key_Left:
        return ThumbnailView::kLeft;
    case Qt::Key_Up:
        return ThumbnailView::kUp;
    case Qt::Key_Right:
        return ThumbnailView::kRight;
    case Qt::Key_Down:
        return ThumbnailView::kDown;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kVkReturn;
    case Qt::Key_F10:
        return kVkF10;
    default:
        return 0;
    }
}

} // namespace

ThumbnailView::ThumbnailView(ThumbnailViewServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("ThumbnailView"));
    gView = this;
    if (services_.opener != nullptr) {
        opener_ = services_.opener;
    } else {
        ownOpener_ = std::make_unique<DesktopFileOpener>();
        opener_ = ownOpener_.get();
    }
    target_ = std::make_unique<QtMessageTarget>([this](const Message& m) { return OnMessage(m); });

    folders_ = new ThumbnailListCtrl(this);
    folders_->setObjectName(QStringLiteral("List3"));
    files_ = new ThumbnailListCtrl(this);
    files_->setObjectName(QStringLiteral("List1"));
    wireList(folders_);
    wireList(files_);
    // Over the empty volume list: how to see files. The list's clicks and menus go through it.
    emptyText_ = new QLabel(files_);
    emptyText_->setObjectName(QStringLiteral("EmptyListText"));
    emptyText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    emptyText_->setWordWrap(true);
    emptyText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyText_->hide();
    news_ = new ListCtrlEx(this);
    transfers_ = new ListCtrlEx(this);
    web_ = new WebListCtrl(this);
    // Clicks, double clicks and keys of the web list go to the web scan page.
    web_->reportView()->installEventFilter(this);
    web_->reportView()->viewport()->installEventFilter(this);

    webChoice_ = new QComboBox(this);
    for (const char* text : { "All Files", "Selected Files Only", "Image Files", "Audio Files", "Movie Files",
             "Data Files", "Executable Files", "HTML / Other Files" })
        webChoice_->addItem(QString::fromLatin1(text));
    // 18-pixel buttons: their "<<<" and ">>>" are shown as arrows, kept as their names.
    prev_ = new QPushButton(this);
    prev_->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    prev_->setAccessibleName(QStringLiteral("<<<"));
    prev_->setToolTip(QStringLiteral("<<<"));
    next_ = new QPushButton(this);
    next_->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    next_->setAccessibleName(QStringLiteral(">>>"));
    next_->setToolTip(QStringLiteral(">>>"));
    for (QPushButton* button : { prev_, next_ })
        button->setIconSize(QSize(16, 16));
    pageLabel_ = new QLabel(QStringLiteral("Page 1 of 1"), this);
    pageLabel_->setAlignment(Qt::AlignCenter);
    tabs_ = new QTabBar(this);
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->installEventFilter(this);
    folderFilter_ = new QComboBox(this);
    for (const char* text : { "All Files", "Graphics", "Sound", "Movie", "Documents" })
        folderFilter_->addItem(QString::fromLatin1(text));
    showHidden_ = new QCheckBox(QStringLiteral("Show hidden files"), this);
    matchMode_ = new QComboBox(this);
    // A sorted list: the entries in alphabetical order.
    for (const char* text : { "Exact Match", "Including All", "Including Any" })
        matchMode_->addItem(QString::fromLatin1(text));
    menu_ = new QMenu(this);

    connect(prev_, &QPushButton::clicked, this, [this] { OnPrevPage(); });
    connect(next_, &QPushButton::clicked, this, [this] { OnNextPage(); });
    connect(tabs_, &QTabBar::currentChanged, this, [this](int) { UpdatePageLabel(activeList()); });
    connect(folderFilter_, &QComboBox::activated, this, [this](int index) {
        // Entries 1 images, 2 audio, 3 movies; "All Files" and "Documents" filter nothing.
        const int mode = index >= 1 && index <= 3 ? index : 0;
        if (services_.hooks.setFolderFilter)
            services_.hooks.setFolderFilter(mode);
    });
    connect(showHidden_, &QCheckBox::toggled, this, [this](bool on) {
        gShowHidden = on;
        if (services_.hooks.showHiddenChanged)
            services_.hooks.showHiddenChanged(on);
    });
    connect(webChoice_, &QComboBox::activated, this, [this](int index) {
        if (services_.hooks.setWebListMode)
            services_.hooks.setWebListMode(index);
    });
    connect(matchMode_, &QComboBox::activated, this, [this](int index) {
        if (services_.hooks.setMatchMode)
            services_.hooks.setMatchMode(matchMode_->itemText(index).toStdString());
    });

    const ThumbnailDisplaySettings defaults;
    const ThumbnailDisplaySettings& s = services_.settings ? *services_.settings : defaults;
    setWorkspaceCount(s.numWorkspaces);
    for (QWidget* w : std::initializer_list<QWidget*> { folders_, files_, news_, transfers_, web_, webChoice_,
             prev_, next_, pageLabel_, tabs_, folderFilter_, showHidden_, matchMode_ })
        w->hide();
    SetListMode(kNoMode);
}

ThumbnailView::~ThumbnailView()
{
    if (gView == this)
        gView = nullptr;
    target_->close();
}

ThumbnailView* ThumbnailView::instance()
{
    return gView;
}

MessageTarget& ThumbnailView::messageTarget()
{
    return *target_;
}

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
        [this] { selectionChangedSoon(); });
    connect(list->model(), &QAbstractItemModel::modelReset, this, [this] { selectionChangedSoon(); });
    for (QAbstractItemView* w : { static_cast<QAbstractItemView*>(list->iconView()),
             static_cast<QAbstractItemView*>(list->reportView()) }) {
        w->installEventFilter(this);
        // The view answers drags over its lists itself (the lists' own handling stays out).
        w->viewport()->installEventFilter(this);
        w->viewport()->setAcceptDrops(true);
    }
}

bool ThumbnailView::listViewport(QObject* watched) const
{
    for (ThumbnailListCtrl* list : { folders_, files_ })
        if (watched == list->iconView()->viewport() || watched == list->reportView()->viewport())
            return true;
    return false;
}

void ThumbnailView::setVolume(Volume* volume)
{
    services_.volume = volume;
    folders_->setVolume(volume);
    files_->setVolume(volume);
}

void ThumbnailView::setWorkspaceCount(int n)
{
    workspaces_ = std::clamp(n, 0, 32);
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
    case kMsgVolumeListFilled:
        // A first page shown while the files came in stays (with its cells and the user's page).
        if (!volumePageShown_)
            files_->ShowPage(1);
        volumePageShown_ = false;
        volumeSearching_ = false;
        UpdatePageLabel(files_);
        return 0;
    case kMsgFolderListFilled:
        folders_->ShowPage(1);
        UpdatePageLabel(folders_);
        return 0;
    case kMsgAddFolderFile:
        if (message.wParam != 0)
            folders_->AddPath(fromParam<const char*>(message.wParam));
        return 0;
    case kMsgAddVolumeFile:
        if (message.wParam != 0) {
            files_->AddFile(*fromParam<const FileItem*>(message.wParam));
            VolumeFilesAdded();
        }
        return 0;
    case kMsgAddVolumeFiles:
        if (message.wParam != 0) {
            files_->AddFiles(*fromParam<const std::vector<FileItem>*>(message.wParam));
            VolumeFilesAdded();
        }
        return 0;
    case kMsgEmptyVolumeList:
        files_->Clear();
        volumePageShown_ = false;
        volumeSearching_ = true;
        UpdatePageLabel(files_);
        return 0;
    case kMsgEmptyFolderList:
        folders_->Clear();
        UpdatePageLabel(folders_);
        return 0;
    default:
        return 0;
    }
}

void ThumbnailView::VolumeFilesAdded()
{
    if (!volumePageShown_) {
        if (files_->entryCount() < files_->pageSize())
            return;
        volumePageShown_ = true;
        volumePagesLabelled_ = 0;
        files_->ShowPage(1);
    }
    // The label follows the pages as they come (written only when their number changed).
    if (files_->PageCount() != volumePagesLabelled_) {
        volumePagesLabelled_ = files_->PageCount();
        UpdatePageLabel(files_);
    }
}

void ThumbnailView::VolumeFilesRemoved()
{
    UpdatePageLabel(files_);
    if (!volumeSearching_ && services_.hooks.volumeListShrank)
        services_.hooks.volumeListShrank(files_->entryCount());
}

QString ThumbnailView::emptyListText() const
{
    return emptyText_->isVisibleTo(this) ? emptyText_->text() : QString();
}

void ThumbnailView::UpdateEmptyListText()
{
    const bool empty = mode_ == kVolumeMode && files_->entryCount() == 0 && !volumeSearching_;
    if (empty) {
        // Nothing ticked lists nothing: the user is told where files are chosen.
        const bool ticked = !NodeTable::instance().markedIds().empty();
        emptyText_->setText(QString::fromLatin1(ticked ? kNothingMatchesText : kTickCategoryText));
        emptyText_->raise();
    }
    emptyText_->setVisible(empty);
}

void ThumbnailView::selectionChangedSoon()
{
    if (selectionNoticePending_ || !services_.hooks.selectionChanged)
        return;
    selectionNoticePending_ = true;
    QTimer::singleShot(0, this, [this] {
        selectionNoticePending_ = false;
        if (services_.hooks.selectionChanged)
            services_.hooks.selectionChanged();
    });
}

void ThumbnailView::OnItemEvent(ThumbnailListCtrl* list)
{
    ThumbnailNotify record;
    while (list->takeNotify(record)) {
        switch (record.action) {
        case ThumbnailListCtrl::kClick:
            if (!record.path.empty()) {
                opener_->playByMode(record.path, 0);
            } else {
                const std::string address
                    = record.file.isBookmark() ? record.file.sourceUrl() : std::string();
                if (!address.empty() && opener_->bookmarkAction() == 0)
                    opener_->openAddress(address);
                else
                    opener_->playRefByMode(record.file, 0);
            }
            break;
        case ThumbnailListCtrl::kDoubleClick:
            OpenItems(list, list->selectedItems());
            break;
        case ThumbnailListCtrl::kBeginDrag:
            BeginDrag(list);
            break;
        default:
            break;
        }
    }
}

void ThumbnailView::OpenItems(ThumbnailListCtrl* list, const std::vector<int>& items)
{
    for (int item : items) {
        const ThumbnailListEntry* e = list->GetEntry(item);
        if (e == nullptr)
            continue;
        if (e->path.empty()) {
            const std::string address = e->file().isBookmark() ? e->file().sourceUrl() : std::string();
            if (!address.empty() && opener_->bookmarkAction() == 1)
                opener_->openAddress(address);
            else
                opener_->playRefByMode(e->file(), 1);
            continue;
        }
        const int type = e->typeId != 0 ? e->typeId : fileTypeFromExtension(e->path.c_str());
        const int typeClass = fileTypeClass(type);
        if (typeClass >= MediaType::kClassImage && typeClass <= MediaType::kClassMovie)
            opener_->playByMode(e->path, 1);
        else
            opener_->openWithShell(e->path);
    }
}

// ---------------------------------------------------------------------------------------------
// Modes

ThumbnailListCtrl* ThumbnailView::activeList() const
{
    return mode_ == kFolderMode ? folders_ : mode_ == kVolumeMode ? files_ : nullptr;
}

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
    prev_->setVisible(thumbnails);
    next_->setVisible(thumbnails);
    pageLabel_->setVisible(thumbnails);
    tabs_->setVisible(thumbnails && workspaces_ >= 1);
    folderFilter_->setVisible(mode == kFolderMode);
    showHidden_->setVisible(mode == kFolderMode);
    matchMode_->setVisible(mode == kVolumeMode);
    if (thumbnails) {
        ThumbnailListCtrl* list = activeList();
        if (changed && list->entryCount() > 0)
            list->ShowPage(list->CurrentPage());
        UpdatePageLabel(list);
    }
    if (enteringVolume && services_.hooks.runPendingQuery)
        services_.hooks.runPendingQuery();
    UpdateEmptyListText();
    layoutControls();
}

void ThumbnailView::SetViewStyle(int style)
{
    ThumbnailListCtrl* list = activeList();
    if (list == nullptr)
        return;
    const int listStyle = style == 1 ? ListCtrlEx::kReport
        : style == 3                 ? ListCtrlEx::kList
                                     : ListCtrlEx::kIcon;
    if (list == files_)
        volumeViewStyle_ = style == 1 || style == 3 ? style : 0;
    list->setViewStyle(listStyle);
    if (listStyle == ListCtrlEx::kIcon)
        ApplyThumbnailGeometry();
}

void ThumbnailView::ApplyThumbnailGeometry()
{
    const ThumbnailDisplaySettings defaults;
    const ThumbnailDisplaySettings& s = services_.settings ? *services_.settings : defaults;
    ThumbPainter::setDefaultStyle(s.thumbnailStyle);
    ThumbPainter::setDefaultEdge(s.thumbnailEdge);
    ThumbPainter::setDefaultColourScheme(s.painterPreset());
    for (ThumbnailListCtrl* list : { folders_, files_ })
        list->SetThumbnailLayout(s.thumbnailSizeX, s.thumbnailSizeY, s.thumbnailBorder, s.thumbnailBorder,
            s.thumbnailSpacing, s.thumbnailSpacing);
    if (ThumbnailListCtrl* list = activeList(); list != nullptr && list->entryCount() > 0)
        list->ShowPage(list->CurrentPage());
}

// ---------------------------------------------------------------------------------------------
// Pages

void ThumbnailView::UpdatePageLabel(ThumbnailListCtrl* list)
{
    UpdateEmptyListText();
    if (list == nullptr)
        return;
    QString text = QStringLiteral("Page 1 of 1");
    if (list->entryCount() > list->pageSize())
        text = QString::asprintf("Page %d of %d", list->CurrentPage(), list->PageCount());
    pageLabel_->setText(text);
}

QString ThumbnailView::pageLabelText() const
{
    return pageLabel_->text();
}

void ThumbnailView::showMessage(const std::string& text)
{
    if (services_.hooks.message)
        services_.hooks.message(text);
    else
        QMessageBox::information(this, QStringLiteral("Quarn Professional"), QString::fromStdString(text));
}

void ThumbnailView::OnPrevPage()
{
    ThumbnailListCtrl* list = activeList();
    if (list == nullptr) {
        showMessage("Error in left btn");
        return;
    }
    list->PrevPage();
    UpdatePageLabel(list);
}

void ThumbnailView::OnNextPage()
{
    ThumbnailListCtrl* list = activeList();
    if (list == nullptr) {
        showMessage("Error in right btn");
        return;
    }
    list->NextPage();
    UpdatePageLabel(list);
}

// ---------------------------------------------------------------------------------------------
// Selection and stepping

int ThumbnailView::MoveSelection(int key, bool exclusive, int index)
{
    ThumbnailListCtrl* list = activeList();
    if (list == nullptr)
        return -1;
    const int count = list->pageItemCount();
    if (count == 0)
        return -1;
    const std::vector<int> selected = list->selectedItems();
    const int current = selected.empty() ? 0 : selected.front();
    int columns = 1;
    const int top = list->itemRect(0).top();
    while (columns < count && list->itemRect(columns).top() == top)
        ++columns;
    const bool rows = count > columns;
    // The bottom item of a column.
    auto bottomOf = [&](int column) {
        int i = column;
        while (i + columns < count)
            i += columns;
        return i;
    };
    int n = current;
    switch (key) {
    case kEnd:
        n = count - 1;
        break;
    case kHome:
        n = 0;
        break;
    case kLeft:
        n = current == 0 ? count - 1 : current - 1;
        break;
    case kRight:
        n = current + 1 >= count ? 0 : current + 1;
        break;
    case kUp:
        if (rows) {
            n = current - columns;
            if (n < 0) {
                const int column = current % columns;
                n = bottomOf(column == 0 ? columns - 1 : column - 1);
            }
        }
        break;
    case kDown:
        if (rows) {
            n = current + columns;
            if (n >= count) {
                const int column = current % columns;
                n = column == columns - 1 ? 0 : column + 1;
            }
        }
        break;
    default:
        n = index;
        break;
    }
    if (n < 0 || n >= count)
        return -1;
    if (n == current && key != kEnd && key != kHome && !selected.empty())
        return -1;
    if (exclusive) {
        list->SelectNone();
        list->setSelectionMark(n);
    }
    list->setSelected(n, true);
    list->ensureVisible(n);
    return n;
}

int ThumbnailView::PickRandomItem(ThumbnailListCtrl* list)
{
    if (list == nullptr || list != activeList())
        return -1;
    const int count = list->pageItemCount();
    if (count == 0)
        return -1;
    auto recent = [](int v) { return std::find(gPicks.begin(), gPicks.end(), v) != gPicks.end(); };
    int pick = static_cast<int>(drawRandom() % static_cast<unsigned>(count));
    for (int draws = 1; draws < 8 && recent(pick); ++draws)
        pick = static_cast<int>(drawRandom() % static_cast<unsigned>(count));
    gPicks[static_cast<size_t>(gNextPick)] = pick;
    gNextPick = (gNextPick + 1) % 4;
    list->SelectNone();
    list->setSelectionMark(pick);
    list->setSelected(pick, true);
    list->ensureVisible(pick);
    return pick;
}

int ThumbnailView::Notify(int key, int target)
{
    ThumbnailView* view = instance();
    if (view == nullptr)
        return -1;
    const int n = key == kSpace ? view->PickRandomItem(view->activeList()) : view->MoveSelection(key, true);
    if (n >= 0 && target != 0 && target != 4 && view->activeList() != nullptr)
        view->activeList()->PlaySelectedIn(target);
    return n;
}

void ThumbnailView::SelectAllFiles()
{
    if (ThumbnailListCtrl* list = activeList())
        list->SelectAll();
}

namespace {

struct SortCommand {
    int id;
    int key;
    bool descending;
};

constexpr SortCommand kSortCommands[] = {
    { res::kSortNameAscending, ThumbnailListCtrl::kSortName, false },
    { res::kSortDateAscending, ThumbnailListCtrl::kSortDate, false },
    { res::kSortSizeAscending, ThumbnailListCtrl::kSortSize, false },
    { res::kSortTypeAscending, ThumbnailListCtrl::kSortType, false },
    { res::kSortNameDescending, ThumbnailListCtrl::kSortName, true },
    { res::kSortSizeDescending, ThumbnailListCtrl::kSortSize, true },
    { res::kSortTypeDescending, ThumbnailListCtrl::kSortType, true },
    { res::kSortDateDescending, ThumbnailListCtrl::kSortDate, true },
};

// The entries of the sort menus, in menu order.
struct SortMenuEntry {
    const char* text;
    int ascending;
    int descending;
};

constexpr SortMenuEntry kSortMenu[] = {
    { "&Name", res::kSortNameAscending, res::kSortNameDescending },
    { "&Date", res::kSortDateAscending, res::kSortDateDescending },
    { "&Size", res::kSortSizeAscending, res::kSortSizeDescending },
    { "&Type", res::kSortTypeAscending, res::kSortTypeDescending },
};

const SortCommand* findSortCommand(int id)
{
    for (const SortCommand& command : kSortCommands)
        if (command.id == id)
            return &command;
    return nullptr;
}

} // namespace

bool ThumbnailView::CanSort() const
{
    return folders_->entryCount() > 0 || files_->entryCount() > 0;
}

bool ThumbnailView::SortFiles(int id)
{
    const SortCommand* command = findSortCommand(id);
    if (command == nullptr)
        return false;
    for (ThumbnailListCtrl* list : { folders_, files_ })
        if (list->entryCount() > 0)
            list->SortItems(command->key, command->descending);
    UpdatePageLabel(activeList());
    return true;
}

void ThumbnailView::UnselectAllFiles()
{
    folders_->SelectNone();
    files_->SelectNone();
}

void ThumbnailView::Reset()
{
    folders_->Clear();
    files_->Clear();
    volumePageShown_ = false;
    volumeSearching_ = false;
    UpdatePageLabel(activeList());
}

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
    options_[0] = first != 0 ? 1 : 0;
    options_[1] = second != 0 ? 1 : 0;
}

bool ThumbnailView::showHiddenFiles()
{
    return gShowHidden;
}

void ThumbnailView::setRandomSource(std::function<unsigned()> source)
{
    gRandom = std::move(source);
}

std::array<int, 4> ThumbnailView::recentPicks()
{
    return gPicks;
}

void ThumbnailView::clearRecentPicks()
{
    gPicks = { -1, -1, -1, -1 };
    gNextPick = 0;
}

void ThumbnailView::playSelection(int record)
{
    if (ThumbnailListCtrl* list = activeList())
        list->PlaySelected(record);
}

bool ThumbnailView::selectionOnShow() const
{
    ThumbnailListCtrl* list = activeList();
    const std::vector<int> selected = list != nullptr ? list->selectedItems() : std::vector<int> {};
    const ThumbnailListEntry* entry = selected.empty() ? nullptr : list->GetEntry(selected.front());
    if (entry == nullptr)
        return false;
    const std::int32_t id = entry->path.empty() ? entry->file().fileId() : -1;
    for (ShowPicObject* viewer : ShowPicObject::All()) {
        const ViewerFile* file = viewer->file();
        if (viewer->closed() || file == nullptr)
            continue;
        if ((!entry->path.empty() && SamePathLoosely(file->fullPath(), entry->path))
            || (id >= 0 && file->recordId() == id))
            return true;
    }
    return false;
}

void ThumbnailView::previewSelectionSoon()
{
    if (previewPending_)
        return;
    previewPending_ = true;
    QTimer::singleShot(0, this, [this] {
        previewPending_ = false;
        // A key that left the selection where it was (the end of the list) shows nothing anew:
        // the photo is on show already.
        if (selectionOnShow())
            return;
        if (ThumbnailListCtrl* list = activeList())
            list->PreviewSelected(0);
    });
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

Qt::DropAction ThumbnailView::BeginDrag(ThumbnailListCtrl* list)
{
    if (list != folders_ && list != files_)
        return Qt::IgnoreAction;
    const std::vector<int> selected = list->selectedItems();
    DropData data;
    int offered = 0;
    for (int item : selected) {
        const ThumbnailListEntry* e = list->GetEntry(item);
        if (e == nullptr)
            continue;
        if (list == files_ && e->path.empty()) {
            data.AddItem(e->file());
            ++offered;
        } else if (!e->path.empty()) {
            data.AddPath(e->path);
            ++offered;
        }
    }
    if (offered == 0)
        return Qt::IgnoreAction;
    dragLeft_ = false;
    dragInProgress_ = true;
    // The category tree notes a drop onto a category this list shows.
    DropData::SetDroppedOnShownCategory(false);
    const int changes = list->changeCounter();
    const Qt::DropAction result = StartDrag(data, list->activeView()->viewport());
    dragInProgress_ = false;
    dragLeft_ = false;
    if (result != Qt::MoveAction) {
        DebugPrintf("TNDD - not copy\n");
        return result;
    }
    // Moved out of the categories the list shows: the files leave the list. The list may have
    // been filled afresh meanwhile (the drop target asks for the selection again); then it
    // already shows what it should.
    if (!DropData::DroppedOnShownCategory() && list->changeCounter() == changes) {
        list->RemoveItems(selected);
        if (list == files_)
            VolumeFilesRemoved();
        else
            UpdatePageLabel(list);
    }
    return result;
}

Qt::DropAction ThumbnailView::OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers modifiers)
{
    // A drag of ours that comes back still cannot be dropped onto its own view.
    if (dragLeft_) {
        dragLeft_ = false;
        dragInProgress_ = true;
    }
    return OnDragOver(data, modifiers);
}

Qt::DropAction ThumbnailView::OnDragOver(const QMimeData* data, Qt::KeyboardModifiers modifiers)
{
    if (dragInProgress_ || data == nullptr)
        return Qt::IgnoreAction;
    copyFlag_ = (modifiers & Qt::ControlModifier) != 0;
    // Files go into the folder page's folder; the volume list and the other lists take no drop.
    if (mode_ == kFolderMode && services_.hooks.dropIntoFolder) {
        DropData received;
        AttachMimeData(received, data, services_.volume);
        if (received.HasFiles())
            return copyFlag_ ? Qt::CopyAction : Qt::MoveAction;
    }
    return Qt::IgnoreAction;
}

void ThumbnailView::OnDragLeave()
{
    if (dragInProgress_) {
        dragInProgress_ = false;
        dragLeft_ = true;
    }
}

bool ThumbnailView::OnDrop(const QMimeData* data)
{
    dragInProgress_ = false;
    dragLeft_ = false;
    if (data == nullptr || mode_ != kFolderMode || !services_.hooks.dropIntoFolder)
        return false;
    DropData received;
    AttachMimeData(received, data, services_.volume);
    std::vector<std::string> paths;
    while (auto path = received.NextFile())
        paths.push_back(*path);
    if (paths.empty())
        return false;
    services_.hooks.dropIntoFolder(paths, copyFlag_);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Downloads and collections

bool ThumbnailView::HasSelectedDownload() const
{
    if (mode_ != kVolumeMode)
        return false;
    for (int item : files_->selectedItems())
        if (const ThumbnailListEntry* e = files_->GetEntry(item);
            e != nullptr && e->path.empty() && IsDownloadFile(e->file()))
            return true;
    return false;
}

void ThumbnailView::OnAcceptDownload()
{
    reviewDownloads(true);
}

void ThumbnailView::OnRejectDownload()
{
    reviewDownloads(false);
}

// ---------------------------------------------------------------------------------------------
// Web addresses

std::string ThumbnailView::webAddressToOpen() const
{
    if (mode_ == kWebMode)
        return services_.hooks.selectedWebAddress ? services_.hooks.selectedWebAddress() : std::string();
    if (mode_ != kVolumeMode)
        return {};
    // The first selected catalogued file that came from the web.
    for (int item : files_->selectedItems()) {
        const ThumbnailListEntry* entry = files_->GetEntry(item);
        if (entry == nullptr || !entry->path.empty() || entry->file().fileId() < 0)
            continue;
        std::string address = entry->file().sourceUrl();
        if (!address.empty())
            return address;
    }
    return {};
}

bool ThumbnailView::CanGotoWebPage() const
{
    return DesktopFileOpener::mayOpenAddress(webAddressToOpen());
}

bool ThumbnailView::GotoWebPage()
{
    return OpenWebAddress(webAddressToOpen());
}

bool ThumbnailView::OpenWebAddress(const std::string& address)
{
    // Only web pages go to the desktop: never a local file or a program.
    if (!DesktopFileOpener::mayOpenAddress(address))
        return false;
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return gDesktopOpener ? gDesktopOpener(url) : QDesktopServices::openUrl(url);
}

void ThumbnailView::SetDesktopOpener(std::function<bool(const QUrl&)> opener)
{
    gDesktopOpener = std::move(opener);
}

void ThumbnailView::reviewDownloads(bool accept)
{
    Volume* volume = services_.volume;
    if (mode_ != kVolumeMode || volume == nullptr)
        return;
    PanePrompts& prompts = GetPanePrompts();
    ThumbnailListCtrl* list = files_;
    // The volume is held for the whole run: the category tree waits with its refresh.
    const int hold = volume->exchangeFlag(1);
    const std::vector<int> selected = list->selectedItems();
    std::vector<ReviewedFile> downloads;
    for (int item : selected)
        if (const ThumbnailListEntry* e = list->GetEntry(item);
            e != nullptr && e->path.empty() && IsDownloadFile(e->file()))
            downloads.push_back({ item, e->file() });
    if (!accept && selected.empty()) {
        prompts.Message("", "No files selected.", PanePrompts::Icon::Information);
        volume->exchangeFlag(hold);
        return;
    }
    if (downloads.empty()) {
        prompts.Message("", "No download files selected.",
            accept ? PanePrompts::Icon::Information : PanePrompts::Icon::Stop);
        volume->exchangeFlag(hold);
        return;
    }
    if (!accept
        && !prompts.AskYesNo("Confirm Delete",
            selected.size() == 1 ? "Are you sure you want to remove the selected file?"
                                 : "Are you sure you want to remove the selected files?")) {
        volume->exchangeFlag(hold);
        return;
    }
    // No cell of these files may be drawn while they change or leave the volume.
    list->StopThumbnails();
    const int changes = list->changeCounter();
    std::vector<int> handled;
    {
        ProgressState progress(accept ? "Accept Downloads" : "Reject Downloads");
        progress.SetRange(static_cast<int32_t>(downloads.size()));
        progress.Start();
        handled = RunDownloadReview(
            accept ? DownloadReview::Accept : DownloadReview::Reject, downloads, progress);
        progress.Stop();
    }
    volume->flush(-1);
    // Only the files handled leave the list (unless it was filled afresh meanwhile).
    if (list->changeCounter() == changes) {
        list->RemoveItems(handled);
        VolumeFilesRemoved();
    } else {
        UpdatePageLabel(list);
    }
    volume->exchangeFlag(hold);
}

void ThumbnailView::DefineCollection()
{
    Volume* volume = services_.volume;
    if (volume == nullptr || !services_.hooks.chooseCollection)
        return;
    std::optional<CollectionChoice> choice;
    for (;;) {
        choice = services_.hooks.chooseCollection();
        if (!choice)
            return;
        if (!choice->name.empty())
            break;
        GetPanePrompts().Message("", "No name entered", PanePrompts::Icon::Exclamation);
    }
    // The pictures open in the preview pane or on the desktop, whichever shows the collection.
    QWidget* preview = ViewerHost::Get().GetPreviewCurrentItem();
    FileItem made;
    StoreOpenPicturesAsCollection(*volume, choice->name, choice->categories, preview, made);
}

// ---------------------------------------------------------------------------------------------
// File commands

std::vector<std::string> ThumbnailView::selectedPaths(ThumbnailListCtrl* list) const
{
    std::vector<std::string> paths;
    for (int item : list->selectedItems())
        if (const ThumbnailListEntry* e = list->GetEntry(item); e != nullptr && !e->path.empty())
            paths.push_back(e->path);
    return paths;
}

void ThumbnailView::DisplaySelected(ThumbnailListCtrl* list)
{
    if (list == folders_ || list == files_)
        OpenItems(list, list->selectedItems());
}

bool ThumbnailView::HasSelection() const
{
    ThumbnailListCtrl* list = activeList();
    return list != nullptr && !list->selectedItems().empty();
}

namespace {

constexpr const char* kUpdateTitle = "Update Thumbnails";
constexpr const char* kRecalculateTitle = "Recalculate Thumbnails";

// The media type of a list entry: the catalogued file's, else the folder file's by its extension.
int entryType(const ThumbnailListEntry& entry)
{
    return entry.path.empty() ? entry.file().fileType() : fileTypeFromExtension(entry.path.c_str());
}

bool isPicture(const ThumbnailListEntry& entry)
{
    return fileTypeClass(entryType(entry)) == MediaType::kClassImage;
}

} // namespace

bool ThumbnailView::CanRemakeSelection() const
{
    ThumbnailListCtrl* list = activeList();
    if (list == nullptr)
        return false;
    const std::vector<int> selected = list->selectedItems();
    if (mode_ == kVolumeMode)
        return !selected.empty();
    if (services_.volume == nullptr)
        return false;
    for (int item : selected)
        if (const ThumbnailListEntry* e = list->GetEntry(item); e != nullptr && !e->path.empty()) {
            FileItem file(services_.volume, e->path.c_str());
            if (file.resolve() == 1)
                return true;
        }
    return false;
}

bool ThumbnailView::RemakeSelection(bool store)
{
    if (!CanRemakeSelection())
        return false;
    ThumbnailListCtrl* list = activeList();
    return remakeCells(list, list->selectedItems(), store, store ? kUpdateTitle : kRecalculateTitle);
}

int ThumbnailView::ItemCount() const
{
    ThumbnailListCtrl* list = activeList();
    return list != nullptr ? list->entryCount() : 0;
}

bool ThumbnailView::RemakePage()
{
    ThumbnailListCtrl* list = activeList();
    if (list == nullptr || list->pageItemCount() == 0)
        return false;
    std::vector<int> items(static_cast<size_t>(list->pageItemCount()));
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = static_cast<int>(i);
    return remakeCells(list, items, false, kUpdateTitle);
}

bool ThumbnailView::remakeCells(
    ThumbnailListCtrl* list, const std::vector<int>& items, bool store, const char* title)
{
    std::vector<ThumbnailListCtrl::CellRemake> cells;
    for (int item : items) {
        const ThumbnailListEntry* e = list->GetEntry(item);
        if (e == nullptr)
            continue;
        ThumbnailListCtrl::CellRemake cell;
        cell.item = item;
        // Only pictures have a thumbnail made from their contents; the other cells are redrawn.
        if (isPicture(*e)) {
            cell.remake = ThumbnailRemake::kFresh;
            if (store && e->path.empty()) {
                cell.remake = ThumbnailRemake::kStore;
            } else if (store && services_.volume != nullptr) {
                // A folder file stores the thumbnail of its catalogued file, when it has one.
                FileItem file(services_.volume, e->path.c_str());
                if (file.resolve() == 1) {
                    cell.remake = ThumbnailRemake::kStore;
                    cell.catalogued = file;
                }
            }
        }
        cells.push_back(std::move(cell));
    }
    if (cells.empty())
        return false;
    // The work is the engine's: its workers decode, store and draw while this thread only keeps
    // the progress window up to date, until the last cell is back or the user cancels.
    ProgressState progress(title);
    progress.SetRange(static_cast<int32_t>(cells.size()));
    progress.Start();
    const int changes = list->changeCounter();
    bool cancelled = false;
    if (list->RemakeCells(cells) > 0) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(20);
        bool polling = false;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            // The progress window lets events through while it repaints: no second look meanwhile.
            if (polling)
                return;
            const QScopedValueRollback<bool> busy(polling, true);
            if (list->changeCounter() != changes) {
                loop.quit(); // the list was filled afresh meanwhile
                return;
            }
            int drawn = 0;
            for (const ThumbnailListCtrl::CellRemake& cell : cells)
                if (const ThumbnailListEntry* e = list->GetEntry(cell.item);
                    e != nullptr && e->imageIndex != 0)
                    ++drawn;
            progress.SetPos(drawn);
            cancelled = progress.IsCancelled();
            if (list->allDone() || cancelled)
                loop.quit();
        });
        poll.start();
        loop.exec();
    }
    progress.Stop();
    // What was not drawn when the user cancelled is drawn as usual.
    if (cancelled && list->changeCounter() == changes)
        list->Refresh(false);
    if (store && services_.volume != nullptr)
        services_.volume->flush(-1);
    std::string failed;
    for (int index : list->takeRemakeFailures())
        if (const ThumbnailListEntry* e = list->entryAt(index))
            failed += "\n" + (e->path.empty() ? e->file().recordText() : e->path);
    if (!failed.empty())
        GetPanePrompts().Message(title,
            std::string(store ? "These pictures could not be read; their stored thumbnails are kept:"
                              : "These pictures could not be read:")
                + failed,
            PanePrompts::Icon::Exclamation);
    return true;
}

bool ThumbnailView::CopySelection(bool cut)
{
    ThumbnailListCtrl* list = activeList();
    if (list == nullptr)
        return false;
    DropData data;
    int offered = 0;
    for (int item : list->selectedItems()) {
        const ThumbnailListEntry* e = list->GetEntry(item);
        if (e == nullptr)
            continue;
        if (!e->path.empty())
            data.AddPath(e->path);
        else
            data.AddItem(e->file());
        ++offered;
    }
    if (offered == 0)
        return false;
    if (cut)
        CutToClipboard(data);
    else
        CopyToClipboard(data);
    return true;
}

bool ThumbnailView::CanPaste() const
{
    if (mode_ == kFolderMode
            ? !services_.hooks.dropIntoFolder
            : mode_ != kVolumeMode || !services_.hooks.addToVolume || services_.volume == nullptr)
        return false;
    DropData received;
    AttachClipboard(received, services_.volume);
    return received.HasFiles();
}

bool ThumbnailView::PasteFiles()
{
    if (!CanPaste())
        return false;
    DropData received;
    AttachClipboard(received, services_.volume);
    std::vector<std::string> paths;
    while (auto path = received.NextFile())
        paths.push_back(*path);
    if (mode_ == kFolderMode)
        services_.hooks.dropIntoFolder(paths, !received.IsMovePreferred());
    else
        services_.hooks.addToVolume(paths, false);
    return true;
}

bool ThumbnailView::DeleteSelection()
{
    if (!HasSelection()) {
        GetPanePrompts().Message("", "No files selected for deletion.", PanePrompts::Icon::Exclamation);
        return false;
    }
    if (mode_ == kVolumeMode)
        return DeleteFromVolume();
    if (!services_.hooks.command)
        return false;
    services_.hooks.command(kDeleteFromDisk);
    return true;
}

bool ThumbnailView::DeleteFromVolume()
{
    Volume* volume = services_.volume;
    ThumbnailListCtrl* list = files_;
    const std::vector<int> selected = list->selectedItems();
    if (mode_ != kVolumeMode || volume == nullptr || selected.empty())
        return false;
    const ThumbnailListEntry* first = list->GetEntry(selected.front());
    const bool one = selected.size() == 1;
    const std::string question = one
        ? "Are you sure you want to delete '" + (first != nullptr ? first->file().name() : std::string())
            + "'?"
        : "Are you sure you want to delete these " + std::to_string(selected.size()) + " items?";
    if (!GetPanePrompts().AskYesNo(one ? "Confirm File Delete" : "Confirm Multiple File Delete", question))
        return false;
    std::vector<FileItem> files;
    std::vector<int> catalogued;
    for (int item : selected)
        if (const ThumbnailListEntry* e = list->GetEntry(item); e != nullptr && e->path.empty()) {
            files.push_back(e->file());
            catalogued.push_back(item);
        }
    list->StopThumbnails();
    // Linked files whose disk files are to go are wiped first, while they are still listed: a
    // disk file that cannot be wiped keeps its entry in the list and in the volume.
    std::string failed;
    std::vector<bool> keep(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i) {
        if (!DeletesDiskFile(files[i]))
            continue;
        const std::string why = WipeDiskFileOf(files[i]);
        if (!why.empty()) {
            keep[i] = true;
            failed += "\n" + why;
        }
    }
    // The files leave the list before the rest leave the volume: the engine lets go of their
    // cells first.
    std::vector<int> leaving;
    for (size_t i = 0; i < files.size(); ++i)
        if (!keep[i])
            leaving.push_back(catalogued[i]);
    list->RemoveItems(leaving);
    for (size_t i = 0; i < files.size(); ++i)
        if (!keep[i] && !files[i].removeFromVolume())
            failed += "\n" + std::string(files[i].name());
    volume->flush(-1);
    list->SelectNone();
    VolumeFilesRemoved();
    if (!failed.empty())
        GetPanePrompts().Message("Confirm File Delete",
            "These files could not be deleted and stay in the volume:" + failed,
            PanePrompts::Icon::Exclamation);
    return true;
}

bool ThumbnailView::RenameVolumeFile()
{
    ThumbnailListCtrl* list = files_;
    const std::vector<int> selected = list->selectedItems();
    if (mode_ != kVolumeMode || services_.volume == nullptr)
        return false;
    if (selected.size() != 1) {
        GetPanePrompts().Message(
            "Rename File", "Error: You may only rename a single file.", PanePrompts::Icon::Exclamation);
        return false;
    }
    ThumbnailListEntry* e = list->GetEntry(selected.front());
    if (e == nullptr || !e->path.empty())
        return false;
    const std::string current = e->file().name();
    std::optional<std::string> name;
    if (services_.hooks.askText) {
        name = services_.hooks.askText("Rename File", "Name", current);
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Rename File"),
            QStringLiteral("Name"), QLineEdit::Normal, QString::fromStdString(current), &ok);
        if (ok)
            name = text.toStdString();
    }
    if (!name || name->empty())
        return false;
    if (name->size() > kMaxFileName)
        name->resize(kMaxFileName);
    if (!e->file().rename(name->c_str())) {
        GetPanePrompts().Message(
            "Rename File", "The file could not be renamed.", PanePrompts::Icon::Exclamation);
        return false;
    }
    services_.volume->flush(-1);
    list->SelectNone();
    list->activeView()->viewport()->update();
    return true;
}

void ThumbnailView::RunCommand(int id)
{
    switch (id) {
    case 0:
        break; // "Save Here": workspaces hold nothing yet
    case kSelectAllFiles:
        SelectAllFiles();
        break;
    case kUnselectAllFiles:
        UnselectAllFiles();
        break;
    case kDisplayVolumeFiles:
    case kDisplaySelected:
        DisplaySelected(files_);
        break;
    case kDisplayFolderFiles:
        DisplaySelected(folders_);
        break;
    case kDeleteFromVolume:
        DeleteFromVolume();
        break;
    case kRenameVolumeFile:
        RenameVolumeFile();
        break;
    case kAddToVolume:
        AddSelectedToVolume();
        break;
    case kUpdateStoredThumbnails:
    case kRecalculateThumbnails:
        RemakeSelection(id == kUpdateStoredThumbnails);
        break;
    case kColourAdjust:
        ColourAdjust();
        break;
    default:
        if (SortFiles(id))
            break;
        if (services_.hooks.command)
            services_.hooks.command(id);
        break;
    }
}

bool ThumbnailView::AddSelectedToVolume()
{
    const std::vector<std::string> paths = selectedPaths(folders_);
    if (mode_ != kFolderMode || paths.empty()) {
        GetPanePrompts().Message(
            "", "No files selected - cannot add to volume.", PanePrompts::Icon::Exclamation);
        return false;
    }
    if (!services_.hooks.addToVolume)
        return false;
    services_.hooks.addToVolume(paths, true);
    return true;
}

bool ThumbnailView::ColourAdjust()
{
    if (mode_ != kVolumeMode) {
        GetPanePrompts().Message(
            "", "Color Editing restricted to Volume files only.", PanePrompts::Icon::Exclamation);
        return false;
    }
    const std::vector<int> selected = files_->selectedItems();
    ThumbnailListEntry* e = selected.empty() ? nullptr : files_->GetEntry(selected.front());
    if (e == nullptr || !e->path.empty()) {
        GetPanePrompts().Message("", "Internal error.", PanePrompts::Icon::Exclamation);
        return false;
    }
    if (fileTypeClass(e->file().fileType()) != MediaType::kClassImage) {
        GetPanePrompts().Message(
            "", "Colour Editing restricted to Image Files only.", PanePrompts::Icon::Exclamation);
        return false;
    }
    CatalogueViewerFile file(e->file());
    ViewerHost::Get().OpenColourAdjust(&file, nullptr);
    return true;
}

bool ThumbnailView::HasSelectedImage() const
{
    for (int item : files_->selectedItems()) {
        const ThumbnailListEntry* e = files_->GetEntry(item);
        if (e != nullptr && e->path.empty() && fileTypeClass(e->file().fileType()) == MediaType::kClassImage)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Keys and menus

bool ThumbnailView::PreTranslateKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == kVkF10 && (modifiers & Qt::ShiftModifier)) {
        ShowContextMenu(mapToGlobal(QPoint(5, 5)));
        return true;
    }
    if (mode_ != kFolderMode && mode_ != kVolumeMode) {
        if (key == kVkReturn && mode_ == kWebMode && services_.hooks.webListEnter) {
            services_.hooks.webListEnter();
            return true;
        }
        return false;
    }
    const bool modifier = (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
    ThumbnailListCtrl* list = activeList();
    if (!modifier
        && (key == kEnd || key == kHome || key == kLeft || key == kUp || key == kRight || key == kDown)) {
        if (MoveSelection(key, true) >= 0)
            playSelection(0);
        return true;
    }
    if (modifier) {
        switch (key) {
        case kPageUp:
            list->PrevPage();
            break;
        case kPageDown:
            list->NextPage();
            break;
        // The last and the first page at once, whatever their number (a page shown on the
        // way would only be asked for and dropped).
        case kEnd:
            if (list->CurrentPage() < list->PageCount())
                list->ShowPage(list->PageCount());
            break;
        case kHome:
            if (list->CurrentPage() > 1)
                list->ShowPage(1);
            break;
        default:
            return false;
        }
        UpdatePageLabel(list);
        return true;
    }
    switch (key) {
    case kVkReturn:
        playSelection(1);
        return true;
    case kSpace:
        if (PickRandomItem(list) >= 0)
            playSelection(0);
        return true;
    case kPageUp:
    case kPageDown:
        // The list moves its selection first; the new selection is shown after.
        previewSelectionSoon();
        return false;
    default:
        return false;
    }
}

int ThumbnailView::ShowContextMenu(const QPoint& globalPoint, bool onTabs)
{
    int id = 0;
    switch (mode_) {
    case kFolderMode:
        id = kFolderMenu;
        break;
    case kVolumeMode:
        id = onTabs ? kWorkspaceMenu : kVolumeMenu;
        break;
    case kTransferMode:
        id = kTransferMenu;
        break;
    case kWebMode:
        id = kWebMenu;
        break;
    default:
        return 0; // the news list brings its own menu
    }
    // The sort submenus of the last menu go with it.
    qDeleteAll(menu_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    menu_->clear();
    auto add = [this](const char* text, int command) {
        QAction* action = menu_->addAction(QString::fromLatin1(text));
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
        return action;
    };
    if (id == kWebMenu) {
        // The web scan page's commands on the listed files, through the command hook.
        if (services_.hooks.command) {
            add("&Display File", kWebDisplayFile);
            menu_->addSeparator();
            add("&Mark", kWebMarkFiles);
            add("&Unmark", kWebUnmarkFiles);
            add("Ma&rk All", kWebMarkAllFiles);
            add("U&nmark All", kWebUnmarkAllFiles);
            menu_->addSeparator();
            add("D&ownload Marked", kWebDownloadMarked);
            add("Download &All", kWebDownloadAll);
            add("&Reset Download", kWebResetDownload);
            add("R&eset All Downloads", kWebResetAllDownloads);
            menu_->addSeparator();
            add("Web &Downloader", kWebDownloader);
            add("&Properties", kWebFileProperties);
        }
    } else if (id == kWorkspaceMenu) {
        add("Save Here", 0);
    } else if (id == kFolderMenu || id == kVolumeMenu) {
        add("Select all files", kSelectAllFiles);
        add("Unselect all files", kUnselectAllFiles);
        const size_t selected = activeList()->selectedItems().size();
        add("Display", id == kFolderMenu ? kDisplayFolderFiles : kDisplayVolumeFiles)
            ->setEnabled(selected > 0);
        menu_->addSeparator();
        const bool volume = id == kVolumeMenu;
        add("Secure", volume ? kSecureVolumeFiles : kSecureBrowsedFiles);
        add("Unsecure", volume ? kUnsecureVolumeFiles : kUnsecureBrowsedFiles);
        add("Security Tool ...", volume ? kSecurityToolVolumeFiles : kSecurityToolBrowsedFiles);
        menu_->addSeparator();
        if (id == kFolderMenu) {
            // The folder list's files on disk: to the volume, delete (to the trash) and rename.
            if (services_.hooks.addToVolume && services_.volume != nullptr)
                add("Add File(s) to volume...", kAddToVolume)->setEnabled(selected > 0);
            if (services_.hooks.command) {
                add("&Delete", kDeleteFromDisk)->setEnabled(selected > 0);
                add("Rena&me", kRenameFolderFile)->setEnabled(selected == 1);
            }
        } else {
            add("&Delete", kDeleteFromVolume)->setEnabled(selected > 0);
            add("Rena&me", kRenameVolumeFile)->setEnabled(selected == 1);
        }
    }
    // The selection's thumbnails made afresh: stored and redrawn, or redrawn.
    if (id == kFolderMenu || id == kVolumeMenu) {
        const bool remake = CanRemakeSelection();
        for (const auto& [text, prompt, command] :
            { std::tuple { "Update", "Update Stored Volume Thumbnail(s)", kUpdateStoredThumbnails },
                std::tuple { "Recalculate", kRecalculateTitle, kRecalculateThumbnails } }) {
            QAction* action = add(text, command);
            action->setStatusTip(QString::fromLatin1(prompt));
            action->setEnabled(remake);
        }
    }
    // The list's sort menus: by name, date, size or type, either way.
    if ((id == kFolderMenu || id == kVolumeMenu) && activeList()->entryCount() > 0) {
        menu_->addSeparator();
        QMenu* sort = menu_->addMenu(QStringLiteral("&Sort"));
        for (const bool descending : { false, true }) {
            QMenu* by = sort->addMenu(QString::fromLatin1(descending ? "D&escending By" : "&Ascending By"));
            for (const SortMenuEntry& entry : kSortMenu) {
                const int command = descending ? entry.descending : entry.ascending;
                QAction* action = by->addAction(QString::fromLatin1(entry.text));
                action->setData(command);
                const std::string_view prompt = ResourceStringPart(command, 0);
                action->setStatusTip(QString::fromUtf8(prompt.data(), static_cast<int>(prompt.size())));
                connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
            }
        }
    }
    // The thumbnails' look: the display options at their thumbnail page.
    if ((id == kFolderMenu || id == kVolumeMenu) && services_.hooks.command) {
        menu_->addSeparator();
        QAction* settings = add("S&ettings ...", res::kThumbnailSettings);
        settings->setData(res::kThumbnailSettings);
        settings->setStatusTip(QString::fromUtf8(ResourceStringPart(res::kThumbnailSettings, 0).data(),
            static_cast<int>(ResourceStringPart(res::kThumbnailSettings, 0).size())));
    }
    if (id == kVolumeMenu) {
        menu_->addSeparator();
        const bool downloads = HasSelectedDownload();
        for (const auto& [text, prompt, command] :
            { std::tuple { "Accept Download",
                  "Accepts selected download file(s) (moves them to the `Accepted' directories)",
                  kAcceptDownload },
                std::tuple { "Reject Download", "Deletes selected download file(s)", kRejectDownload } }) {
            QAction* action = menu_->addAction(QString::fromLatin1(text));
            action->setData(command);
            action->setStatusTip(QString::fromLatin1(prompt));
            action->setEnabled(downloads);
            const bool accept = command == kAcceptDownload;
            connect(action, &QAction::triggered, this, [this, accept] { reviewDownloads(accept); });
        }
        // The first selected file's properties, through the command hook.
        if (services_.hooks.command) {
            menu_->addSeparator();
            add("&Properties ...", res::kFileProperties)->setEnabled(!files_->selectedItems().empty());
        }
        QAction* colour = add("Colour Adjust...", kColourAdjust);
        colour->setStatusTip(QStringLiteral("Adjusts viewing color mappings"));
        colour->setEnabled(HasSelectedImage());
    }
    lastMenu_ = id;
    if (!menu_->isEmpty())
        menu_->popup(globalPoint);
    return id;
}

bool ThumbnailView::eventFilter(QObject* watched, QEvent* event)
{
    // (The other lists are watched before the web list exists.)
    if (web_ == nullptr) {
        // Nothing of the web list yet.
    } else if (watched == web_->reportView()->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton
            && services_.hooks.webListClick) {
            bool onCheckBox = false;
            const int row = web_->HitTest(mouse->position().toPoint(), &onCheckBox);
            const Qt::KeyboardModifiers modifiers = mouse->modifiers();
            // After the list has taken the click (its selection).
            QTimer::singleShot(0, this, [this, row, onCheckBox, modifiers] {
                if (services_.hooks.webListClick)
                    services_.hooks.webListClick(row, onCheckBox, modifiers);
            });
        } else if (event->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton
            && services_.hooks.webListDblClick) {
            bool onCheckBox = false;
            const int row = web_->HitTest(mouse->position().toPoint(), &onCheckBox);
            if (!onCheckBox) {
                const Qt::KeyboardModifiers modifiers = mouse->modifiers();
                QTimer::singleShot(0, this, [this, row, modifiers] {
                    if (services_.hooks.webListDblClick)
                        services_.hooks.webListDblClick(row, modifiers);
                });
            }
            // A double click on a check box counts as a second click on it.
            else if (services_.hooks.webListClick) {
                const Qt::KeyboardModifiers modifiers = mouse->modifiers();
                QTimer::singleShot(0, this, [this, row, modifiers] {
                    if (services_.hooks.webListClick)
                        services_.hooks.webListClick(row, true, modifiers);
                });
            }
            return true;
        }
    } else if (watched == web_->reportView() && event->type() == QEvent::KeyRelease) {
        // The keys that move the selection: the page acts on the new selection.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (services_.hooks.webListKey)
                services_.hooks.webListKey();
            break;
        default:
            break;
        }
    }
    if (listViewport(watched)) {
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto* enter = static_cast<QDragEnterEvent*>(event);
            const Qt::DropAction action = OnDragEnter(enter->mimeData(), enter->modifiers());
            // Taken even when refused, so that the moves keep coming and get their answer.
            enter->setDropAction(action);
            enter->accept();
            return true;
        }
        case QEvent::DragMove: {
            auto* move = static_cast<QDragMoveEvent*>(event);
            const Qt::DropAction action = OnDragOver(move->mimeData(), move->modifiers());
            if (action == Qt::IgnoreAction) {
                move->ignore();
            } else {
                move->setDropAction(action);
                move->accept();
            }
            return true;
        }
        case QEvent::DragLeave:
            OnDragLeave();
            event->accept();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const Qt::DropAction action = OnDragOver(drop->mimeData(), drop->modifiers());
            if (action != Qt::IgnoreAction && OnDrop(drop->mimeData())) {
                drop->setDropAction(action);
                drop->accept();
            } else {
                OnDrop(nullptr);
                drop->ignore();
            }
            return true;
        }
        default:
            break;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int vk = virtualKey(key->key());
        if (vk != 0 && PreTranslateKey(vk, key->modifiers()))
            return true;
    } else if (watched == tabs_ && event->type() == QEvent::ContextMenu) {
        ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos(), true);
        return true;
    } else if (event->type() == QEvent::ContextMenu && watched != tabs_) {
        ShowContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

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
    if (gFirstLayoutInProcess) {
        gFirstLayoutInProcess = false;
        folderFilter_->setCurrentIndex(0);
        matchMode_->setCurrentIndex(2); // "Including Any"
    }
    folderFilter_->setCurrentIndex(0);
    if (services_.hooks.setFolderFilter)
        services_.hooks.setFolderFilter(0);
    gShowHidden = showHidden_->isChecked();
    if (services_.hooks.setupNewsList)
        services_.hooks.setupNewsList(*news_);
    ApplyThumbnailGeometry();
}

void ThumbnailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!laidOut_) {
        laidOut_ = true;
        firstLayout();
    }
    layoutControls();
}

void ThumbnailView::layoutControls()
{
    if (width() < 1 || height() < 1)
        return;
    const QRect r = rect().adjusted(5, 5, -5, -5);
    const int comboHeight = folderFilter_->sizeHint().height();
    news_->setGeometry(r);
    transfers_->setGeometry(r);
    // The combo-box row at the top.
    folderFilter_->setGeometry(r.left(), r.top(), std::min(160, r.width() / 2), comboHeight);
    showHidden_->setGeometry(r.left() + std::min(170, r.width() / 2 + 10), r.top(), 160, comboHeight);
    matchMode_->setGeometry(r.left(), r.top(), std::min(160, r.width()), comboHeight);
    webChoice_->setGeometry(r.left(), r.top(), std::min(200, r.width()), comboHeight);
    web_->setGeometry(r.left(), r.top() + comboHeight + 5, r.width(), r.height() - comboHeight - 5);
    // The page strip along the bottom, the workspace tabs above it, the lists above those.
    const int strip = 20;
    const QRect tabArea(r.left(), r.top(), r.width(), r.height() - strip);
    const int tabHeight = 18;
    tabs_->setGeometry(tabArea.left(), tabArea.bottom() - tabHeight + 1, tabArea.width(), tabHeight);
    const int listTop = r.top() + comboHeight + 10;
    const int listBottom = tabArea.bottom() - (workspaces_ >= 1 ? 23 : 3);
    const QRect lists(tabArea.left(), listTop, tabArea.width(), std::max(0, listBottom - listTop + 1));
    folders_->setGeometry(lists);
    files_->setGeometry(lists);
    emptyText_->setGeometry(QRect(QPoint(0, 0), lists.size()).adjusted(12, 24, -12, -12));
    const int y = r.bottom() - 18 + 1;
    prev_->setGeometry(r.left() + 5, y, 18, 18);
    next_->setGeometry(r.right() - 5 - 18 + 1, y, 18, 18);
    pageLabel_->setGeometry(r.left() + 26, y, std::max(0, r.width() - 52), 18);
}

} // namespace quarn
