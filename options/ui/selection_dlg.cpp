/*
 * The dialog gathers a choice of files from two pages into two queues it owns, one of disk paths
 * and one of catalogue items. exec clears the source and activates the page in front; a tab change
 * activates the page it leads to, so a page is filled only when first shown. On OK both pages add
 * their selected rows to the sheet's queues and set its source, which the caller reads before
 * popping entries. Along the way, a file selected in a page's list goes to the preview, if there
 * is one.
 */
#include "options/ui/selection_dlg.h"

#include "catalogue/media_type.h"
#include "options/ui/file_preview.h"
#include "platform/message_target.h"
#include "shell/controls/category_tree_ctrl.h"
#include "shell/controls/shell_list_ctrl.h"
#include "shell/engine/shell_messages.h"
#include "shell/leftpane/shell_folder_tree.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quarn {

namespace {

constexpr int kDescriptionHeight = 65;

} // namespace

// ---- preview ----

SelectionPreview::SelectionPreview(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    box_ = new FilePreviewBox(QSize(kSide, kSide), this);
    box_->setObjectName(QStringLiteral("SelectionPreview"));
    description_ = new QLabel(this);
    description_->setObjectName(QStringLiteral("SelectionPreviewDescription"));
    description_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description_->setWordWrap(true);
    // The size is fixed, so a long or empty description never shifts the layout.
    description_->setFixedSize(kSide, kDescriptionHeight);
    layout->addWidget(box_);
    layout->addWidget(description_);
    layout->addStretch();
}

void SelectionPreview::ShowItem(const FileItem& file)
{
    // The caller's item may be a local that is gone right after the call, as on the Filesystem
    // page, so the widget works on its own copy.
    item_ = file;
    description_->setText(QString::fromStdString(item_.properties().annotationDescription()));
    box_->setPreview(MakeFilePreview(item_, kPicture, kPicture, false));
    // Closing a read handle has nothing to tell.
    (void)item_.closeData();
}

// ---- Filesystem page ----

// Where the folder tree lists the files of a chosen folder: the page's list.
class SelectionDlgFilePg::ListTarget : public MessageTarget {
public:
    ListTarget(ShellListCtrl& list, Volume* volume)
        : list_(list)
        , volume_(volume)
    { }
    // The message is handled before this returns rather than queued, so rows are cleared, added
    // and sorted in the order the messages are posted.
    bool post(uint32_t id, WParam wParam, LParam lParam) override
    {
        // What the message answers is not the post's concern: it was taken.
        (void)send(id, wParam, lParam);
        return true;
    }
    LParam send(uint32_t id, WParam wParam, LParam) override
    {
        // A fill is a clear, then one message per file with its path in wParam, then a single sort
        // once the rows are in. A null path and other messages are ignored.
        if (id == kMsgEmptyFolderList)
            list_.DeleteAllItemsData();
        else if (id == kMsgAddFolderFile && wParam != 0)
            list_.AddFile(FileItem(volume_, fromParam<const char*>(wParam)));
        else if (id == kMsgFolderListFilled)
            list_.sortItems();
        return 0;
    }

private:
    ShellListCtrl& list_;
    Volume* volume_;
};

SelectionDlgFilePg::SelectionDlgFilePg(SelectionDlg& sheet, QWidget* parent)
    : QWidget(parent)
    , sheet_(sheet)
{
    auto* layout = new QVBoxLayout(this);
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("KindCombo"));
    for (const char* text : SelectionDlg::kKindTexts)
        kind_->addItem(QString::fromLatin1(text));
    layout->addWidget(kind_);
    auto* split = new QSplitter(Qt::Horizontal, this);
    tree_ = new ShellFolderTree(split);
    list_ = new ShellListCtrl(split);
    list_->setObjectName(QStringLiteral("FileList"));
    layout->addWidget(split, 1);
    target_ = std::make_unique<ListTarget>(*list_, sheet.volume());
    tree_->setView(target_.get());
    // Which side was clicked last decides in OnOK whether the list's selection counts.
    connect(tree_, &QTreeWidget::itemClicked, this, [this] { lastClicked_ = kTree; });
    connect(list_, &QListWidget::itemClicked, this, [this] { lastClicked_ = kList; });
    // activated comes only from the user's choice, so the setCurrentIndex calls elsewhere in this
    // class do not list the files a second time.
    connect(kind_, &QComboBox::activated, this, [this](int index) {
        kindMode_ = index;
        tree_->setKindFilter(index);
        tree_->RelistFiles();
    });
    connect(list_, &ShellListCtrl::fileSelected, this, [this](FileItem* file) {
        // A file on disk, looked up in the volume (it may be catalogued there).
        FileItem item(sheet_.volume(), file->recordText().c_str());
        // A file not catalogued stays a file on disk.
        (void)item.resolve();
        if (sheet_.preview_ != nullptr)
            sheet_.preview_->ShowItem(item);
    });
}

SelectionDlgFilePg::~SelectionDlgFilePg()
{
    // target_ is destroyed with the page's members, before the QWidget base deletes the child
    // tree; detaching it here keeps the tree from holding a dangling pointer in between.
    tree_->setView(nullptr);
}

void SelectionDlgFilePg::Activate()
{
    // A mode outside the box falls back to the first entry: with four entries, 7 or -1 gives 0.
    // The filter then follows the box, not the stored mode.
    kind_->setCurrentIndex(kindMode_ >= 0 && kindMode_ < kind_->count() ? kindMode_ : 0);
    tree_->setKindFilter(kind_->currentIndex());
    if (!activated_) {
        activated_ = true;
        tree_->FillInitial();
    } else {
        // On a return to the page the tree stays as it was and only the files are listed again.
        tree_->RelistFiles();
    }
}

void SelectionDlgFilePg::SetFileKindMode(int mode)
{
    // Before the first activation the mode is only stored; Activate applies it later.
    kindMode_ = mode;
    if (activated_ && mode >= 0 && mode < kind_->count()) {
        kind_->setCurrentIndex(mode);
        tree_->setKindFilter(mode);
        tree_->RelistFiles();
    }
}

void SelectionDlgFilePg::OnOK()
{
    // Example: three files selected, then a click on a folder in the tree, adds no paths.
    if (lastClicked_ != kList)
        return;
    FileItem* file = nullptr;
    bool any = false;
    for (int row = list_->GetNextSelected(&file); row >= 0; row = list_->GetNextSelected(&file)) {
        sheet_.paths_.push_back(file->recordText());
        any = true;
    }
    if (any)
        sheet_.source_ = SelectionDlg::kFilesystem;
}

// ---- Volume page ----

SelectionDlgVolPg::SelectionDlgVolPg(SelectionDlg& sheet, QWidget* parent)
    : QWidget(parent)
    , sheet_(sheet)
{
    auto* layout = new QVBoxLayout(this);
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("ModeCombo"));
    layout->addWidget(mode_);
    auto* split = new QSplitter(Qt::Horizontal, this);
    tree_ = new CategoryTreeCtrl(split);
    list_ = new ShellListCtrl(split);
    list_->setObjectName(QStringLiteral("VolumeList"));
    layout->addWidget(split, 1);
    connect(mode_, &QComboBox::activated, this, [this] { tree_->OnSelectionMode(); });
    connect(list_, &ShellListCtrl::fileSelected, this, [this](FileItem* file) { ShowPreview(*file); });
}

void SelectionDlgVolPg::Activate()
{
    // Unlike the Filesystem page, a return to this page refreshes nothing.
    if (activated_)
        return;
    activated_ = true;
    // The tree is given its list and mode box before it is filled from the volume.
    tree_->SetBuddyList(list_);
    tree_->SetModeBox(mode_);
    tree_->CreateImageLists();
    tree_->FillTree(sheet_.volume());
    mode_->setCurrentIndex(2);
}

void SelectionDlgVolPg::ShowPreview(FileItem file)
{
    if (sheet_.preview_ != nullptr)
        sheet_.preview_->ShowItem(file);
}

void SelectionDlgVolPg::OnOK()
{
    FileItem* file = nullptr;
    bool any = false;
    for (int row = list_->GetNextSelected(&file); row >= 0; row = list_->GetNextSelected(&file)) {
        // The item is copied because the list's own data is deleted at the end of this method.
        sheet_.items_.push_back(*file);
        any = true;
    }
    if (any)
        sheet_.source_ = SelectionDlg::kVolume;
    list_->DeleteAllItemsData();
}

// ---- the sheet ----

SelectionDlg::SelectionDlg(Volume* volume, bool withPreview, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    tabs_ = new QTabWidget(this);
    // Every page's tab shows whole: the sheet is as wide as its tabs need, never scrolled.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    // The pages are made without a parent; addTab hands them to the tab widget, which then owns
    // them.
    filePage_ = new SelectionDlgFilePg(*this);
    volumePage_ = new SelectionDlgVolPg(*this);
    tabs_->addTab(filePage_, QStringLiteral("Filesystem"));
    tabs_->addTab(volumePage_, QStringLiteral("Volume"));
    row->addWidget(tabs_, 1);
    if (withPreview) {
        preview_ = new SelectionPreview(this);
        row->addWidget(preview_, 0, Qt::AlignTop);
    }
    layout->addLayout(row, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SelectionDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(withPreview ? 690 : 540, 420);
    // Connected only after the tabs are added: the first addTab already changes the current tab,
    // and would otherwise fill a page during construction.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { activate(index); });
}

SelectionDlg::~SelectionDlg() = default;

void SelectionDlg::SetCaption(const QString& caption)
{
    if (!caption.isEmpty())
        setWindowTitle(caption);
}

void SelectionDlg::SetTabTexts(const QString& filesystem, const QString& volume)
{
    // Indexes 0 and 1 follow the order of the addTab calls in the constructor.
    if (!filesystem.isEmpty())
        tabs_->setTabText(0, filesystem);
    if (!volume.isEmpty())
        tabs_->setTabText(1, volume);
}

void SelectionDlg::SetFileKindMode(int mode)
{
    filePage_->SetFileKindMode(mode);
}

void SelectionDlg::activate(int index)
{
    // Filling a page may take a while. Override cursors stack, so each set needs its restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (tabs_->widget(index) == filePage_)
        filePage_->Activate();
    else if (tabs_->widget(index) == volumePage_)
        volumePage_->Activate();
    QApplication::restoreOverrideCursor();
}

int SelectionDlg::exec()
{
    source_ = kNone;
    // The page in front gets no currentChanged when the dialog opens, so it is activated by hand.
    activate(tabs_->currentIndex());
    return QDialog::exec();
}

void SelectionDlg::accept()
{
    // The order matters: if both pages have a choice, the source ends as kVolume, while the chosen
    // paths stay queued. Cancel skips this, leaving kNone.
    filePage_->OnOK();
    volumePage_->OnOK();
    QDialog::accept();
}

std::optional<FileItem> SelectionDlg::PopSelectedItem()
{
    if (items_.empty())
        return std::nullopt;
    // Copied before pop_front destroys the entry.
    FileItem first = items_.front();
    items_.pop_front();
    return first;
}

std::string SelectionDlg::PopSelectedPath()
{
    if (paths_.empty())
        return {};
    std::string first = std::move(paths_.front());
    paths_.pop_front();
    return first;
}

} // namespace quarn
