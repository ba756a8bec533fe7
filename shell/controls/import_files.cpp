#include "shell/controls/import_files.h"

#include "catalogue/catman.h"
#include "catalogue/volume.h"
#include "core/app_settings.h"
#include "shell/controls/add_files_queue.h"
#include "shell/controls/adding_files_dlg.h"
#include "shell/controls/category_tree.h"
#include "shell/engine/add_files_job.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// ImportFiles

ImportFiles& ImportFiles::instance()
{
    static ImportFiles state;
    return state;
}

void ImportFiles::Reset()
{
    automatic_ = true;
    subdirectories_ = false;
    fileType_ = 1;
    targets_.clear();
    next_ = 0;
}

int ImportFiles::GetNextTargetCategory()
{
    if (next_ >= targets_.size()) {
        next_ = 0;
        return -1;
    }
    return targets_[next_++];
}

std::string ExtensionListForFileType(int fileType)
{
    switch (fileType) {
    case 1:
        return AddFilesJob::kPictureFilter;
    case 2:
        return AddFilesJob::kSoundFilter;
    case 3:
        return AddFilesJob::kMovieFilter;
    default:
        return AddFilesJob::kAllFilter;
    }
}

// ---------------------------------------------------------------------------------------------
// AddFilesOpenDlg

AddFilesOpenDlg::AddFilesOpenDlg(Volume* volume, AppSettings* settings, QWidget* owner)
    : QFileDialog(owner)
    , volume_(volume)
    , settings_(settings)
{
    ImportFiles& state = ImportFiles::instance();
    state.Reset();
    setObjectName(QStringLiteral("AddFilesOpenDlg"));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters({
        QStringLiteral("Picture Files *.jpg,*.gif,*.tif,*.bmp (*.TIF *.TIFF *.JPG *.JPEG *.JPE *.GIF *.BMP)"),
        QStringLiteral("Sound Files *.wav,*.ra,*.mp3 (*.WAV *.RA *.MP3)"),
        QStringLiteral("Movie Files *.mpg,*.avi,*.mov (*.MPG *.AVI *.MOV)"),
        QStringLiteral("All Files (*)"),
    });
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        ImportFiles::instance().fileType_ = static_cast<int>(nameFilters().indexOf(filter)) + 1;
    });

    // The name field holds as much as the name buffer (more is refused when imported).
    if (QLineEdit* edit = nameEdit())
        edit->setMaxLength(kNameBufferBytes);
    // The system dialog's own buttons give way to the program's.
    if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        box->hide();

    auto* panel = new QWidget(this);
    panel->setObjectName(QString::number(kTemplatePlaceholder));
    auto* methodGroup = new QGroupBox(QStringLiteral("Choose Import Method"), panel);
    method_ = new QComboBox(methodGroup);
    method_->setObjectName(QString::number(kMethodCombo));
    subdirectories_ = new QCheckBox(QStringLiteral("Include Subdirectories"), methodGroup);
    subdirectories_->setObjectName(QString::number(kSubdirectories));
    auto* methodLayout = new QVBoxLayout(methodGroup);
    methodLayout->addWidget(method_);
    methodLayout->addWidget(subdirectories_);
    methodLayout->addStretch(1);
    auto* treeGroup = new QGroupBox(QStringLiteral("Choose target categories"), panel);
    tree_ = new CategoryTree(treeGroup);
    tree_->setObjectName(QString::number(kTree));
    tree_->setMinimumHeight(120);
    automatic_ = new QCheckBox(QStringLiteral("Automatic Categorisation"), treeGroup);
    automatic_->setObjectName(QString::number(kAutomatic));
    auto* treeLayout = new QVBoxLayout(treeGroup);
    treeLayout->addWidget(tree_);
    treeLayout->addWidget(automatic_);
    import_ = new QPushButton(QStringLiteral("Import"), panel);
    import_->setObjectName(QString::number(kImportButton));
    import_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), panel);
    cancel_->setObjectName(QString::number(kCancelButton));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(import_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(methodGroup, 1);
    panelLayout->addWidget(treeGroup, 2);
    panelLayout->addLayout(buttons);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());

    // What the dialog's start does.
    subdirectories_->hide();
    method_->clear();
    state.keepIndex_ = method_->count();
    method_->addItem(QStringLiteral("Keep original"));
    state.deleteIndex_ = method_->count();
    method_->addItem(QStringLiteral("Delete original"));
    state.linkIndex_ = method_->count();
    method_->addItem(QStringLiteral("Link to original"));
    setWindowTitle(QString::fromLatin1(kCaption));
    const int copyFiles = settings_ != nullptr ? settings_->volume.copyFiles : 3;
    method_->setCurrentIndex(copyFiles == 1 ? state.keepIndex_
            : copyFiles == 2                ? state.deleteIndex_
                                            : state.linkIndex_);
    state.automatic_ = true;
    state.subdirectories_ = false;
    automatic_->setChecked(true);
    tree_->setEnabled(false);
    tree_->CreateImageLists();
    tree_->SetMode(1);
    tree_->FillTree(volume_);

    connect(automatic_, &QCheckBox::clicked, this, [this] {
        const bool on = automatic_->isChecked();
        tree_->setEnabled(!on);
        ImportFiles::instance().automatic_ = on;
        if (volume_ != nullptr)
            if (auto* manager = dynamic_cast<CATMAN*>(volume_->categoryManager()))
                manager->exchangeImportFlag(on ? 1 : 0);
    });
    connect(subdirectories_, &QCheckBox::clicked, this,
        [this] { ImportFiles::instance().subdirectories_ = subdirectories_->isChecked(); });
    connect(import_, &QPushButton::clicked, this, [this] { OnImport(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

    // The list's size, type and date columns as wide as their headings and entries; the name
    // column keeps its width, and the dialog is wide enough for all of them.
    int columns = 0;
    if (auto* view = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        for (int i = 0; i < header->count(); ++i) {
            if (i > 0) {
                header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
                header->resizeSection(i, std::max(header->sectionSize(i), header->sectionSizeHint(i)));
            }
            columns += header->sectionSize(i);
        }
    }
    resize(QSize(std::max(760, columns + 200), 560).expandedTo(sizeHint()));
    if (owner != nullptr)
        move(owner->geometry().center() - rect().center());
}

AddFilesOpenDlg::~AddFilesOpenDlg() = default;

QLineEdit* AddFilesOpenDlg::nameEdit() const
{
    return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

std::vector<std::string> AddFilesOpenDlg::namesChosen() const
{
    std::vector<std::string> names;
    // The typed or selected names: one name, or several each in quotation marks.
    const QString text = nameEdit() != nullptr ? nameEdit()->text().trimmed() : QString();
    if (text.contains(QLatin1Char('"'))) {
        for (const QString& part : text.split(QLatin1Char('"'), Qt::SkipEmptyParts))
            if (!part.trimmed().isEmpty())
                names.push_back(part.toStdString());
    } else if (!text.isEmpty()) {
        names.push_back(text.toStdString());
    }
    if (names.empty()) {
        // Nothing typed (a folder chosen in the list leaves the field empty): the entries
        // selected in the list.
        for (const char* viewName : { "listView", "treeView" }) {
            auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(viewName));
            if (view == nullptr || !view->isVisible() || view->selectionModel() == nullptr)
                continue;
            for (const QModelIndex& index : view->selectionModel()->selectedRows())
                names.push_back(index.data(Qt::DisplayRole).toString().toStdString());
        }
    }
    return names;
}

void AddFilesOpenDlg::OnImport()
{
    const std::vector<std::string> names = namesChosen();
    if (names.empty())
        return;
    // The names must fit the dialog's name buffer: the folder, then each name, each ending in a
    // zero, and one more zero.
    const std::string folder = directory().absolutePath().toStdString();
    size_t bytes = folder.size() + 2;
    for (const std::string& name : names)
        bytes += name.size() + 1;
    chosen_.clear();
    next_ = 0;
    // A full name field was cut where the buffer ends: the names do not fit either.
    const bool fieldFull = nameEdit() != nullptr && nameEdit()->text().size() >= kNameBufferBytes;
    if (bytes > static_cast<size_t>(kNameBufferBytes) || fieldFull) {
        reject();
        return;
    }
    for (const std::string& name : names)
        chosen_.push_back(!name.empty() && name.front() == '/' ? name : folder + "/" + name);

    ImportFiles& state = ImportFiles::instance();
    const int index = method_->currentIndex();
    if (settings_ != nullptr)
        settings_->volume.copyFiles = index == state.keepIndex_ ? 1 : index == state.deleteIndex_ ? 2 : 3;
    for (int id = tree_->GetNextSelected(true); id != -1; id = tree_->GetNextSelected(false))
        state.targets_.push_back(id);
    QFileDialog::done(QDialog::Accepted);
}

void AddFilesOpenDlg::accept()
{
    // Enter on a folder's name opens the folder; on files it imports them.
    const QString text = nameEdit() != nullptr ? nameEdit()->text().trimmed() : QString();
    if (!text.isEmpty() && !text.contains(QLatin1Char('"'))) {
        const QString path = QDir(directory()).absoluteFilePath(text);
        struct stat st { };
        if (stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            QFileDialog::accept();
            return;
        }
    }
    OnImport();
}

int AddFilesOpenDlg::DoModal()
{
    chosen_.clear();
    next_ = 0;
    return exec() == QDialog::Accepted && !chosen_.empty() ? 1 : 0;
}

std::string AddFilesOpenDlg::GetNextFileName()
{
    if (next_ >= chosen_.size())
        return {};
    return chosen_[next_++];
}

// ---------------------------------------------------------------------------------------------
// The command

bool ImportFilesCommand(const AddFilesEnvironment& env)
{
    Volume* volume = env.volume ? env.volume() : nullptr;
    if (volume == nullptr)
        return false;
    QWidget* owner = env.parent != nullptr ? env.parent : QApplication::activeWindow();
    AddFilesOpenDlg open(volume, env.settings, owner);
    if (open.DoModal() == 0)
        return false;
    const std::string filter = ExtensionListForFileType(ImportFiles::instance().fileType());

    volume->clearSelectedCategories();
    for (int id = ImportFiles::instance().GetNextTargetCategory(); id != -1;
         id = ImportFiles::instance().GetNextTargetCategory())
        if (id != 0)
            volume->selectCategory(id);

    // The method chosen above is the setting the adding dialog goes by.
    const int method = env.settings != nullptr ? env.settings->volume.copyFiles : Volume::kAddLink;
    const int sizeX = env.settings != nullptr ? env.settings->thumbnails.thumbnailSizeX : 64;
    const int sizeY = env.settings != nullptr ? env.settings->thumbnails.thumbnailSizeY : 64;
    AddingFilesDlg adding(volume, method, sizeX, sizeY, owner);
    adding.SetNameFilter(filter);
    for (std::string path = open.GetNextFileName(); !path.empty(); path = open.GetNextFileName())
        if (adding.AddPath(path))
            return false;
    adding.DoModal();
    if (env.refreshView)
        env.refreshView();
    return true;
}

} // namespace quarn
