#include "shell/controls/import_files.h"

#include "catalogue/category_tree_changes.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/settings/app_settings.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/add_files_queue.h"
#include "shell/controls/adding_files_dlg.h"
#include "shell/controls/category_tree.h"
#include "shell/engine/add_files_job.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include <sys/stat.h>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// ImportFiles

ImportFiles& ImportFiles::instance()
{
    AssertOnUiThread();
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
    return AddFilesJob::ExtensionList(fileType);
}

QString NameFilterForFileType(int fileType)
{
    // The label names the usual extension of every kind; the kinds the label was first drawn
    // up with come first, in their order.
    struct Label {
        const char* name;
        std::vector<std::string> first;
    };
    static const Label kLabels[] = {
        { "Picture Files", { "jpg", "gif", "tif", "bmp" } },
        { "Sound Files", { "wav", "ra", "mp3" } },
        { "Movie Files", { "mpg", "avi", "mov" } },
    };
    if (fileType < AddFilesJob::kPictures || fileType > AddFilesJob::kMovies)
        return QStringLiteral("All Files (*)");
    const Label& label = kLabels[fileType - 1];
    std::vector<std::string> named = label.first;
    QStringList patterns;
    for (int id : AddFilesJob::TypesOf(fileType)) {
        const std::vector<std::string> extensions = fileExtensionsOfType(id);
        if (extensions.empty())
            continue;
        bool shown = false;
        for (const std::string& extension : extensions) {
            patterns << QStringLiteral("*.") + QString::fromStdString(extension);
            shown = shown || std::find(named.begin(), named.end(), extension) != named.end();
        }
        if (!shown)
            named.push_back(extensions.front());
    }
    QStringList shownNames;
    for (const std::string& extension : named)
        shownNames << QStringLiteral("*.") + QString::fromStdString(extension);
    return QString::fromLatin1(label.name) + QLatin1Char(' ') + shownNames.join(QLatin1Char(','))
        + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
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
    // The filters show their labels only; the patterns behind them name every extension of
    // every kind (matched without regard to case).
    setOption(QFileDialog::HideNameFilterDetails, true);
    setNameFilters({
        NameFilterForFileType(AddFilesJob::kPictures),
        NameFilterForFileType(AddFilesJob::kSounds),
        NameFilterForFileType(AddFilesJob::kMovies),
        NameFilterForFileType(AddFilesJob::kAllFiles),
    });
    connect(this, &QFileDialog::filterSelected, this, [this] {
        const qsizetype index = nameFilters().indexOf(selectedNameFilter());
        ImportFiles::instance().fileType_ = index < 0 ? AddFilesJob::kAllFiles : static_cast<int>(index) + 1;
    });

    // The name field holds as much as the name buffer (more is refused when imported). Enter
    // there is the dialog's own: a folder's name opens the folder, anything else imports.
    if (QLineEdit* edit = nameEdit()) {
        edit->setMaxLength(kNameBufferBytes);
        edit->installEventFilter(this);
    }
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

    // The box is what the import goes by: the command hands its state to the category manager
    // for the import's own run (a box left as it started makes path categories too, and a
    // cancelled dialog changes nothing).
    connect(automatic_, &QCheckBox::clicked, this, [this] {
        const bool on = automatic_->isChecked();
        tree_->setEnabled(!on);
        ImportFiles::instance().automatic_ = on;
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

QStringList SplitQuotedNames(const QString& text)
{
    // Each name runs from a quotation mark at the start or after a blank to the next quotation
    // mark followed by a blank or the end, so a name may hold quotation marks of its own.
    QStringList names;
    qsizetype at = 0;
    const qsizetype end = text.size();
    while (at < end) {
        while (at < end && text[at].isSpace())
            ++at;
        if (at == end)
            break;
        if (text[at] != QLatin1Char('"'))
            return {};
        qsizetype close = -1;
        for (qsizetype i = at + 1; i < end; ++i)
            if (text[i] == QLatin1Char('"') && (i + 1 == end || text[i + 1].isSpace())) {
                close = i;
                break;
            }
        if (close < 0)
            return {};
        names << text.mid(at + 1, close - at - 1);
        at = close + 1;
    }
    return names;
}

std::vector<std::string> AddFilesOpenDlg::namesChosen() const
{
    const QDir folder = directory();
    auto exists = [&](const QString& name) {
        struct stat st { };
        return !name.isEmpty()
            && stat(QFile::encodeName(folder.absoluteFilePath(name)).constData(), &st) == 0;
    };
    auto toNames = [](const QStringList& list) {
        std::vector<std::string> names;
        for (const QString& name : list)
            names.push_back(QFile::encodeName(name).toStdString());
        return names;
    };

    // The entries chosen in the list, whole names as the folder holds them; and what the dialog
    // writes into the name field for them (the files' names, several each in quotation marks).
    QStringList selected, selectedFiles;
    for (const char* viewName : { "listView", "treeView" }) {
        auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(viewName));
        if (view == nullptr || !view->isVisible() || view->selectionModel() == nullptr)
            continue;
        for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
            const QString name = index.data(Qt::DisplayRole).toString();
            selected << name;
            if (!QFileInfo(folder.absoluteFilePath(name)).isDir())
                selectedFiles << name;
        }
    }
    QString written;
    if (selectedFiles.size() == 1)
        written = selectedFiles.front();
    else if (selectedFiles.size() > 1)
        written = QLatin1Char('"') + selectedFiles.join(QStringLiteral("\" \"")) + QLatin1Char('"');

    // What the field holds: the list's choice as the dialog wrote it; else a name typed whole (a
    // name may hold blanks and quotation marks), several names each in quotation marks, or a
    // path. A text that names nothing gives way to the list's choice when there is one.
    const QString text = nameEdit() != nullptr ? nameEdit()->text() : QString();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || text == written || trimmed == written)
        return toNames(selected);
    if (exists(text))
        return toNames({ text });
    if (exists(trimmed))
        return toNames({ trimmed });
    const QStringList quoted = SplitQuotedNames(trimmed);
    bool allExist = !quoted.isEmpty();
    for (const QString& name : quoted)
        allExist = allExist && exists(name);
    if (allExist)
        return toNames(quoted);
    if (!selected.isEmpty())
        return toNames(selected);
    // Nothing of that name: the adding asks about it.
    return toNames(quoted.isEmpty() ? QStringList { trimmed } : quoted);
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

bool AddFilesOpenDlg::OpenTypedFolder()
{
    QLineEdit* edit = nameEdit();
    if (edit == nullptr)
        return false;
    const QString text = edit->text();
    if (text.trimmed().isEmpty())
        return false;
    for (const QString& typed : { text, text.trimmed() }) {
        const QString path = QDir(directory()).absoluteFilePath(typed);
        struct stat st { };
        if (stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // The folder is shown through the filter chosen; the field is emptied, and the names it
        // offered to complete the typed path go with it.
        setDirectory(QDir::cleanPath(path));
        edit->clear();
        if (QCompleter* completer = edit->completer(); completer != nullptr && completer->popup() != nullptr)
            completer->popup()->hide();
        return true;
    }
    return false;
}

void AddFilesOpenDlg::accept()
{
    // Enter on a folder's name opens the folder; on files it imports them.
    if (!OpenTypedFolder())
        OnImport();
}

bool AddFilesOpenDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == nameEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QFileDialog::eventFilter(watched, event);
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
    AssertOnUiThread();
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
    const Volume::AddMethod method = env.settings != nullptr
        ? Volume::addMethodOfSetting(env.settings->volume.copyFiles)
        : Volume::kAddLink;
    const int sizeX = env.settings != nullptr ? env.settings->thumbnails.thumbnailSizeX : 64;
    const int sizeY = env.settings != nullptr ? env.settings->thumbnails.thumbnailSizeY : 64;
    // Path and sequence categories are made for this import exactly when "Automatic
    // Categorisation" was ticked as the dialog ended; the manager's flag is put back afterwards,
    // unless the volume was let go of meanwhile (a new volume starts with it clear).
    const bool wasImporting = ExchangeCategoryImportFlag(*volume, ImportFiles::instance().automatic());
    struct RestoreImportFlag {
        const AddFilesEnvironment& env;
        Volume* volume;
        bool was;
        ~RestoreImportFlag()
        {
            if (env.volume && env.volume() == volume)
                SetCategoryImportFlag(*volume, was);
        }
    } restore { env, volume, wasImporting };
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
