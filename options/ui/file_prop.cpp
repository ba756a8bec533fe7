#include "options/ui/file_prop.h"

#include "catalogue/category_kind.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/category_table.h"
#include "core/date_time.h"
#include "core/recursive_lock.h"
#include "core/short_list.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/pane_prompts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace quarn {

namespace {

constexpr int kDateStyle = 201;
constexpr int kMaxHostName = 200;
constexpr int kIdRole = Qt::UserRole;

std::string format(const char* form, auto... values)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, form, values...);
    return buffer;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string dateText(uint32_t seconds)
{
    return DateTime(static_cast<int32_t>(seconds)).Format(kDateStyle);
}

std::string orNone(const std::string& text, const char* none)
{
    return text.empty() ? none : text;
}

// The category's path of ancestor names from the root, joined by "/"; "unknown" when missing.
std::string categoryPath(const CategoryTable* table, int id)
{
    const CategoryRecord* record = table != nullptr ? table->get(id) : nullptr;
    if (record == nullptr)
        return "unknown";
    std::string path = record->name;
    for (int guard = 0; record->parent >= 0 && guard < table->slotCount(); ++guard) {
        record = table->get(record->parent);
        if (record == nullptr)
            break;
        path = std::string(record->name) + "/" + path;
    }
    return path;
}

// The name, type and author lines every page starts with.
void addTopLines(QFormLayout* form, FileItem& file)
{
    for (const auto& [label, value] : { std::pair { "Name:", file.name() },
             std::pair { "Type:", std::string(fileTypeName(file.fileType())) },
             std::pair { "Author:", orNone(file.author(), "unknown") } }) {
        auto* edit = new QLineEdit(qs(value));
        edit->setReadOnly(true);
        form->addRow(QString::fromLatin1(label), edit);
    }
}

} // namespace

FilePropPage::FilePropPage(FileProp& sheet)
    : sheet_(sheet)
{ }

void FilePropPage::ensureFilled()
{
    if (filled_)
        return;
    filled_ = true;
    fill();
}

// ---- General ----

void CFilePropGeneral::fill()
{
    FileItem& file = sheet_.file();
    const bool hasRecord = file.record() != nullptr;
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    static const char* const kLabels[kFieldCount]
        = { "Name:", "Type:", "Author:", "Creation:", "Modify:", "Import:", "Path:", "Disk:", "File URL:",
              "Page URL:", "Source Group:", "Source Host:", "File Size:", "Media Size:" };
    std::vector<std::string> values(kFieldCount);
    const int type = file.fileType();
    values[kName] = file.name();
    values[kType] = file.isBookmark() ? format("Bookmark (%s)", fileTypeName(type)) : fileTypeName(type);
    values[kAuthor] = orNone(file.author(), "unknown");
    values[kCreation] = dateText(file.createdTime());
    values[kModify] = dateText(file.modifiedTime());
    values[kImport] = file.importedTime() == 0 ? "N/A" : dateText(file.importedTime());
    values[kPath] = file.recordText();
    values[kDisk] = file.diskLabel();
    if (hasRecord) {
        values[kFileUrl] = orNone(file.sourceUrl(), "none");
        values[kPageUrl] = orNone(file.pageUrl(), "none");
        values[kSourceGroup] = orNone(file.group(), "none");
        values[kSourceHost] = file.host();
    } else {
        values[kFileUrl] = values[kPageUrl] = values[kSourceGroup] = "N/A";
        values[kSourceHost] = Volume::computerName().substr(0, kMaxHostName);
    }
    const uint32_t bytes = file.fileSize();
    values[kFileSize] = format("%.1f KBytes (%d bytes)", bytes / 1024.0, static_cast<int>(bytes));
    if (fileTypeClass(type) == 1 || fileTypeClass(type) == 3)
        values[kMediaSize]
            = format("%d x %d pixels (%d BPP)", file.pixelWidth(), file.pixelHeight(), file.bitsPerPixel());
    for (int i = 0; i < kFieldCount; ++i) {
        auto* edit = new QLineEdit(qs(values[static_cast<size_t>(i)]), this);
        edit->setReadOnly(true);
        edit->setMinimumWidth(360);
        fields_.push_back(edit);
        form->addRow(QString::fromLatin1(kLabels[i]), edit);
    }
    auto* boxes = new QHBoxLayout;
    linked_ = new QCheckBox(QStringLiteral("Linked File"), this);
    inVolume_ = new QCheckBox(QStringLiteral("Volume File"), this);
    encrypted_ = new QCheckBox(QStringLiteral("Encrypted"), this);
    mangled_ = new QCheckBox(QStringLiteral("Mangled"), this);
    linked_->setChecked(hasRecord && file.isLinked());
    inVolume_->setChecked(hasRecord);
    encrypted_->setChecked(file.isEncrypted());
    const int hidden = hiddenStateOfPath(file.recordText().c_str());
    mangled_->setChecked(hidden == 2 || hidden == 3);
    for (QCheckBox* box : { linked_, inVolume_, encrypted_, mangled_ }) {
        box->setEnabled(false);
        boxes->addWidget(box);
    }
    layout->addLayout(boxes);
    layout->addStretch();
}

QString CFilePropGeneral::fieldText(Field field) const
{
    return static_cast<size_t>(field) < fields_.size() ? fields_[static_cast<size_t>(field)]->text()
                                                       : QString();
}

// ---- Description ----

void CFilePropText::fill()
{
    FileItem& file = sheet_.file();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    addTopLines(top, file);
    layout->addLayout(top);
    auto* titleGroup = new QGroupBox(QStringLiteral(" Subject / Title "), this);
    title_ = new QLineEdit(qs(file.annotationTitle()), titleGroup);
    (new QVBoxLayout(titleGroup))->addWidget(title_);
    auto* descriptionGroup = new QGroupBox(QStringLiteral(" Description "), this);
    description_ = new QPlainTextEdit(qs(file.annotationDescription()), descriptionGroup);
    description_->setContentsMargins(4, 0, 4, 0);
    (new QVBoxLayout(descriptionGroup))->addWidget(description_);
    layout->addWidget(titleGroup);
    layout->addWidget(descriptionGroup, 1);
    const bool editable = file.record() != nullptr;
    title_->setEnabled(editable);
    description_->setEnabled(editable);
    connect(title_, &QLineEdit::textEdited, this, [this] { changed_ = true; });
    connect(description_, &QPlainTextEdit::textChanged, this, [this] { changed_ = true; });
}

bool CFilePropText::apply()
{
    if (!changed_ || !sheet_.fileStillThere())
        return !changed_;
    const std::string title = title_->text().toStdString();
    const std::string description = description_->toPlainText().toStdString();
    std::string text;
    if (!title.empty() || !description.empty())
        text = title + static_cast<char>(FileItem::kAnnotationSeparator) + description;
    if (!sheet_.file().setAnnotation(text.c_str())) {
        GetPanePrompts().Message(FileProp::kCaption,
            "The title and description could not be stored: they may be too long or hold control characters.",
            PanePrompts::Icon::Exclamation);
        return false;
    }
    (void)sheet_.volume().flush(0);
    changed_ = false;
    return true;
}

// ---- Categories ----

void CFilePropCat::fill()
{
    FileItem& file = sheet_.file();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    addTopLines(top, file);
    layout->addLayout(top);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({ QStringLiteral("Category"), QStringLiteral("Category Path") });
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_, 1);
    welcome_ = new QCheckBox(QStringLiteral("Thumbnail on Startup (Welcome)"), this);
    display_ = new QCheckBox(QStringLiteral("Display on Startup"), this);
    layout->addWidget(welcome_);
    layout->addWidget(display_);
    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(QStringLiteral("Add File to Volume Category"), this);
    delete_ = new QPushButton(QStringLiteral("Delete File from Volume Category"), this);
    deleteAll_ = new QPushButton(QStringLiteral("D&elete All"), this);
    for (QPushButton* button : { add_, delete_, deleteAll_ })
        buttons->addWidget(button);
    layout->addLayout(buttons);

    ShortList categories;
    file.categories(categories);
    for (int i = 0; i < categories.count(); ++i)
        addRow(categories.getAt(i));
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    updateChecks();
    const bool editable = file.record() != nullptr;
    for (QWidget* control : std::initializer_list<QWidget*> { list_, welcome_, display_, add_, deleteAll_ })
        control->setEnabled(editable);
    delete_->setEnabled(false);
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
        [this] { delete_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(add_, &QPushButton::clicked, this, [this] { chooseCategories(); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(deleteAll_, &QPushButton::clicked, this, [this] { DeleteAll(); });
    auto toggle = [this](QCheckBox* box, int kind) {
        connect(box, &QCheckBox::clicked, this, [this, box, kind] {
            const int id = sheet_.volume().idArrayAt(kind);
            if (id < 0)
                return;
            if (box->isChecked()) {
                addRow(id);
            } else {
                for (int i = list_->topLevelItemCount() - 1; i >= 0; --i)
                    if (list_->topLevelItem(i)->data(0, kIdRole).toInt() == id)
                        delete list_->takeTopLevelItem(i);
            }
            changed_ = true;
        });
    };
    toggle(welcome_, CategoryKind::kWelcome);
    toggle(display_, CategoryKind::kDisplay);
}

void CFilePropCat::addRow(int id)
{
    if (id < 0)
        return;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->data(0, kIdRole).toInt() == id)
            return;
    Volume& volume = sheet_.volume();
    RecursiveLockGuard guard(volume.lock());
    const CategoryTable* table = volume.categoryTable();
    const CategoryRecord* record = table != nullptr ? table->get(id) : nullptr;
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, record != nullptr ? QString::fromUtf8(record->name) : QStringLiteral("unknown"));
    item->setText(1, qs(categoryPath(table, id)));
    item->setData(0, kIdRole, id);
}

void CFilePropCat::updateChecks()
{
    const std::vector<int> ids = listedCategories();
    auto holds = [&](int kind) {
        const int id = sheet_.volume().idArrayAt(kind);
        return id >= 0 && std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    welcome_->setChecked(holds(CategoryKind::kWelcome));
    display_->setChecked(holds(CategoryKind::kDisplay));
}

std::vector<int> CFilePropCat::listedCategories() const
{
    std::vector<int> ids;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        ids.push_back(list_->topLevelItem(i)->data(0, kIdRole).toInt());
    return ids;
}

void CFilePropCat::AddCategories(const std::vector<int>& ids)
{
    for (int id : ids)
        addRow(id);
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    updateChecks();
    changed_ = true;
}

void CFilePropCat::chooseCategories()
{
    QDialog picker(this);
    picker.setWindowTitle(QStringLiteral("Select Category"));
    auto* layout = new QVBoxLayout(&picker);
    auto* tree = new CategoryTree(&picker);
    tree->CreateImageLists();
    tree->FillTree(&sheet_.volume());
    layout->addWidget(tree);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &picker);
    connect(buttons, &QDialogButtonBox::accepted, &picker, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &picker, &QDialog::reject);
    layout->addWidget(buttons);
    if (picker.exec() != QDialog::Accepted)
        return;
    std::vector<int> chosen;
    for (int id = tree->GetNextSelected(true); id >= 0; id = tree->GetNextSelected(false))
        chosen.push_back(id);
    if (!chosen.empty())
        AddCategories(chosen);
}

std::string CFilePropCat::RemovalFault(int id) const
{
    Volume& volume = sheet_.volume();
    RecursiveLockGuard guard(volume.lock());
    const CategoryTable* table = volume.categoryTable();
    auto below = [&](int kind) {
        const int root = volume.idArrayAt(kind);
        return root >= 0 && table != nullptr && table->isDescendant(id, root);
    };
    if (below(CategoryKind::kDownloads))
        return kCannotDeleteDownload;
    const int welcome = volume.idArrayAt(CategoryKind::kWelcome);
    if (id == volume.idArrayAt(CategoryKind::kRoot) || below(CategoryKind::kUser)
        || below(CategoryKind::kBookmarks) || id == welcome || below(CategoryKind::kWelcome))
        return {};
    return kCannotDelete;
}

void CFilePropCat::DeleteSelected()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* row = selected.front();
    const std::string fault = RemovalFault(row->data(0, kIdRole).toInt());
    if (!fault.empty()) {
        GetPanePrompts().Message(FileProp::kCaption, fault, PanePrompts::Icon::Information);
        return;
    }
    if (!GetPanePrompts().AskYesNo(FileProp::kCaption, kConfirmRemove))
        return;
    delete row;
    changed_ = true;
    updateChecks();
    delete_->setEnabled(!list_->selectedItems().isEmpty());
}

void CFilePropCat::DeleteAll()
{
    if (list_->topLevelItemCount() == 0) {
        GetPanePrompts().Message(FileProp::kCaption, kNoCategories, PanePrompts::Icon::Information);
        return;
    }
    if (!GetPanePrompts().AskYesNo(FileProp::kCaption, kConfirmRemoveAll))
        return;
    bool kept = false;
    for (int i = list_->topLevelItemCount() - 1; i >= 0; --i) {
        if (RemovalFault(list_->topLevelItem(i)->data(0, kIdRole).toInt()).empty()) {
            delete list_->takeTopLevelItem(i);
            changed_ = true;
        } else {
            kept = true;
        }
    }
    updateChecks();
    if (kept)
        GetPanePrompts().Message(FileProp::kCaption, kSomeKept, PanePrompts::Icon::Information);
}

bool CFilePropCat::apply()
{
    if (!changed_ || !sheet_.fileStillThere())
        return !changed_;
    ShortList list;
    for (int id : listedCategories())
        if (static_cast<int16_t>(id) >= 0)
            list.add(static_cast<uint16_t>(id));
    (void)sheet_.file().recategorize(list);
    (void)sheet_.volume().flush(0);
    changed_ = false;
    return true;
}

// ---- Annotations ----

void CFilePropAnno::fill()
{
    FileItem& file = sheet_.file();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    addTopLines(top, file);
    layout->addLayout(top);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({ QStringLiteral("File"), QStringLiteral("Type"), QStringLiteral("Path") });
    list_->setColumnWidth(0, 90);
    list_->setColumnWidth(1, 50);
    list_->setColumnWidth(2, 165);
    layout->addWidget(list_, 1);
    delete_ = new QPushButton(QStringLiteral("Delete Annotation"), this);
    layout->addWidget(delete_);
    for (int kind : { FileItem::kAttachment, FileItem::kLinkedAttachment })
        for (int n = 0;; ++n) {
            const std::optional<FileEntry> entry = file.property(kind, n);
            if (!entry)
                break;
            const std::string path = file.propertyLabel(*entry);
            std::string name
                = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
            if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
                name.resize(dot);
            auto* item = new QTreeWidgetItem(list_);
            item->setText(0, name.empty() ? QStringLiteral("none") : qs(name));
            item->setText(1, QString::fromLatin1(fileTypeName(fileTypeFromExtension(path.c_str()))));
            item->setTextAlignment(1, Qt::AlignCenter);
            item->setText(2, qs(path));
            item->setData(0, kIdRole, kind);
            item->setData(1, kIdRole, n);
        }
    for (int c = 0; c < 3; ++c)
        list_->resizeColumnToContents(c);
    const bool editable = file.record() != nullptr;
    list_->setEnabled(editable);
    delete_->setEnabled(false);
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
        [this] { delete_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
}

void CFilePropAnno::DeleteSelected()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()
        || !GetPanePrompts().AskYesNo(FileProp::kCaption, "Confirm deletion of annotation"))
        return;
    QTreeWidgetItem* row = selected.front();
    removed_.push_back({ row->data(0, kIdRole).toInt(), row->data(1, kIdRole).toInt() });
    delete row;
    changed_ = true;
}

bool CFilePropAnno::apply()
{
    if (!changed_ || !sheet_.fileStillThere())
        return !changed_;
    // Removed from the highest place down, so that the places of the others stay as listed.
    std::sort(removed_.begin(), removed_.end(),
        [](const Row& a, const Row& b) { return a.kind != b.kind ? a.kind < b.kind : a.n > b.n; });
    for (const Row& row : removed_)
        (void)sheet_.file().removeProperty(row.kind, row.n);
    removed_.clear();
    (void)sheet_.volume().flush(0);
    changed_ = false;
    return true;
}

// ---- the sheet ----

FileProp::FileProp(Volume& volume, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
{
    setWindowTitle(QString::fromLatin1(kCaption));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &FileProp::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(applyButton(), &QPushButton::clicked, this, [this] { (void)applyAll(); });
}

QPushButton* FileProp::applyButton() const
{
    return buttons_->button(QDialogButtonBox::Apply);
}

void FileProp::SetFile(const FileItem& file)
{
    file_ = file;
    general_ = new CFilePropGeneral(*this);
    text_ = new CFilePropText(*this);
    categories_ = new CFilePropCat(*this);
    annotations_ = new CFilePropAnno(*this);
    tabs_->addTab(general_, QStringLiteral("General"));
    tabs_->addTab(text_, QStringLiteral("Description"));
    tabs_->addTab(categories_, QStringLiteral("Categories"));
    tabs_->addTab(annotations_, QStringLiteral("Annotations"));
    general_->ensureFilled();
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (auto* page = dynamic_cast<FilePropPage*>(tabs_->widget(index)))
            page->ensureFilled();
    });
}

void FileProp::ShowForFile(Volume& volume, const FileItem& file, QWidget* parent)
{
    if (file.fileId() < 0)
        return;
    FileProp sheet(volume, parent);
    sheet.SetFile(file);
    sheet.exec();
}

bool FileProp::fileStillThere()
{
    const int id = file_.fileId();
    if (id >= 0 && volume_.findFileIndex(id) == id)
        return true;
    GetPanePrompts().Message(kCaption, kFileGone, PanePrompts::Icon::Exclamation);
    return false;
}

bool FileProp::applyAll()
{
    bool ok = true;
    for (FilePropPage* page :
        std::initializer_list<FilePropPage*> { general_, text_, categories_, annotations_ })
        if (page != nullptr && page->filled())
            ok = page->apply() && ok;
    return ok;
}

void FileProp::accept()
{
    if (applyAll())
        QDialog::accept();
}

} // namespace quarn
