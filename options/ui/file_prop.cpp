/*
 * Shows one file's properties on four tabbed pages and writes the edits back to its volume.
 * SetFile copies the file, makes the preview the pages share and creates the pages, but a page
 * builds its controls only when its tab is first shown. An edit stays in the page's controls, sets
 * its changed_ flag and turns the Apply button on through SetModified. Apply and OK both run
 * applyAll, which lets each filled page check that the file is still in the volume, store its part
 * and flush the volume. The General page also has a clip's length probed on a worker thread, and
 * its destructor waits for that probe.
 */
#include "options/ui/file_prop.h"

#include "catalogue/category_kind.h"
#include "catalogue/category_lookup.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/date_time.h"
#include "core/debug_printf.h"
#include "core/store/short_list.h"
#include "media/playback/media_play_object.h"
#include "media/ui/media_file_player.h"
#include "media/ui/picture_player.h"
#include "options/ui/selection_dlg.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/pane_prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace quarn {

namespace {

constexpr int kDateStyle = 201;
// Longest part of the computer's name shown as the source host of a file without a record.
constexpr int kMaxHostName = 200;
// The item data slot of both lists. A category row keeps its category id in column 0; an
// annotation row keeps the property kind in column 0 and its place among that kind in column 1.
constexpr int kIdRole = Qt::UserRole;
// The display target the annotations play on: the main window.
constexpr int kPlayTarget = 1;
// The preview's box: the largest picture with its raised edge around it.
const QSize kPreviewBox(FileProp::kPreviewWidth + 2 * FilePreviewBox::kEdge + 4,
    FileProp::kPreviewHeight + 2 * FilePreviewBox::kEdge + 4);

// Holds the player set by SetPlayer. As a function's static it is built on first use, so SetPlayer
// may run at any time; while it is empty, Play falls back to PlayMediaFile.
FileProp::Player& player()
{
    static FileProp::Player installed;
    return installed;
}

// The result is cut at 255 characters, so it suits numbers and short fixed names. The values go
// through C varargs: pass C strings, not std::string, and types that match the form.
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

// The name, type and author lines every page starts with.
void addTopLines(QFormLayout* form, FileItem& file)
{
    // The object name lets the form be found among the page's children.
    form->setObjectName(QStringLiteral("TopLines"));
    for (const auto& [label, value] : { std::pair { "Name:", file.name() },
             std::pair { "Type:", std::string(fileTypeName(file.fileType())) },
             std::pair { "Author:", orNone(file.properties().author(), "unknown") } }) {
        // Made without a parent: once the form is placed under the page's layout, Qt makes the
        // page the owner of the edits.
        auto* edit = new QLineEdit(qs(value));
        edit->setReadOnly(true);
        form->addRow(QString::fromLatin1(label), edit);
    }
}

// The page's top: the form on the left, the sheet's preview picture on the right.
QHBoxLayout* topRow(FileProp& sheet, QWidget* page, QFormLayout* form)
{
    // The returned row has no parent yet; the caller has to add it to the page's layout, which
    // then owns it together with the form.
    auto* row = new QHBoxLayout;
    row->addLayout(form, 1);
    auto* box = new FilePreviewBox(kPreviewBox, page);
    box->setObjectName(QStringLiteral("FilePreview"));
    // Copies the sheet's preview as it is now, which is why SetFile makes the preview before any
    // page is filled.
    box->setPreview(sheet.preview());
    row->addWidget(box, 0, Qt::AlignTop);
    return row;
}

} // namespace

FilePropPage::FilePropPage(FileProp& sheet)
    : sheet_(sheet)
{ }

// Builds the controls once, on first showing. Until then the page's control pointers are not set,
// so applyAll asks filled() before it calls apply().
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
    // Everything but a clip's length is known at once and put into the fields here; for a sound or
    // a movie the length follows later from a worker.
    FileItem& file = sheet_.file();
    const bool hasRecord = file.hasRecord();
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(topRow(sheet_, this, form));
    // The labels stand in the order of the Field values, because a value, its label and its edit
    // all share one index.
    static const char* const kLabels[kFieldCount]
        = { "Name:", "Type:", "Author:", "Creation:", "Modify:", "Import:", "Path:", "Disk:", "File URL:",
              "Page URL:", "Source Group:", "Source Host:", "File Size:", "Media Size:" };
    std::vector<std::string> values(kFieldCount);
    const int type = file.fileType();
    values[kName] = file.name();
    values[kType]
        = file.values().isBookmark() ? format("Bookmark (%s)", fileTypeName(type)) : fileTypeName(type);
    values[kAuthor] = orNone(file.properties().author(), "unknown");
    values[kCreation] = dateText(file.values().createdTime());
    values[kModify] = dateText(file.values().modifiedTime());
    values[kImport] = file.values().importedTime() == 0 ? "N/A" : dateText(file.values().importedTime());
    values[kPath] = file.recordText();
    values[kDisk] = file.diskLabel();
    if (hasRecord) {
        values[kFileUrl] = orNone(file.properties().sourceUrl(), "none");
        values[kPageUrl] = orNone(file.properties().pageUrl(), "none");
        values[kSourceGroup] = orNone(file.properties().group(), "none");
        values[kSourceHost] = file.properties().host();
    } else {
        // A file without a record has no stored source, so this computer's name stands in for the
        // host.
        values[kFileUrl] = values[kPageUrl] = values[kSourceGroup] = "N/A";
        values[kSourceHost] = Volume::computerName().substr(0, kMaxHostName);
    }
    const uint32_t bytes = file.fileSize();
    // For example, 1536 bytes read "1.5 KBytes (1536 bytes)".
    values[kFileSize] = format("%.1f KBytes (%d bytes)", bytes / 1024.0, static_cast<int>(bytes));
    const int typeClass = fileTypeClass(type);
    // Other kinds leave the field empty here; for a sound the probe fills it, for a movie it adds
    // to this text.
    if (typeClass == MediaType::kClassImage || typeClass == MediaType::kClassMovie)
        values[kMediaSize] = format("%d x %d pixels (%d BPP)", file.values().pixelWidth(),
            file.values().pixelHeight(), file.values().bitsPerPixel());
    const bool timed = typeClass == MediaType::kClassAudio || typeClass == MediaType::kClassMovie;
    // False while a length is still awaited; the reply sets it to true even when no length was
    // found.
    mediaSizeKnown_ = !timed;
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
    // The boxes only show state, so they are disabled and have no handlers.
    for (QCheckBox* box : { linked_, inVolume_, encrypted_, mangled_ }) {
        box->setEnabled(false);
        boxes->addWidget(box);
    }
    layout->addLayout(boxes);
    layout->addStretch();
    if (!timed)
        return;
    // The clip's length: opened (not played) on a shared worker, from the volume or from disk,
    // and posted to the page when known. The page cancels the probe and waits for it when it
    // goes, so the file is not read after; an answer posted meanwhile finds the page gone.
    QPointer<CFilePropGeneral> self(this);
    // The worker gets its own copy of the file, so it does not share the sheet's FileItem with the
    // user-interface thread.
    const bool posted = TaskWorkers::Shared().Post(
        probe_, [file = FileItem(file)](const TaskStop&) { return MediaPlayObject::ProbeSeconds(file); },
        [self, typeClass](double seconds) {
            // Queued to the page, because widgets may be touched only on the user-interface thread
            // and the reply does not have to arrive there.
            QMetaObject::invokeMethod(
                self.data(),
                [self, seconds, typeClass] {
                    AssertOnUiThread();
                    if (!self)
                        return;
                    QLineEdit* edit = self->fields_[static_cast<size_t>(kMediaSize)];
                    // A negative length means that none was found: the text stays as it is and the
                    // wait still ends.
                    if (seconds >= 0) {
                        const std::string length = DurationText(seconds);
                        // A sound shows the whole text, "Duration: 0 hr, 1 min, 5.0 sec". A movie
                        // adds it to its size without the leading word: "640 x 480 pixels (24
                        // BPP); 0 hr, 1 min, 5.0 sec".
                        edit->setText(typeClass == MediaType::kClassAudio
                                ? qs(length)
                                : edit->text() + QStringLiteral("; ")
                                    + qs(length.substr(std::string("Duration: ").size())));
                    }
                    self->mediaSizeKnown_ = true;
                },
                Qt::QueuedConnection);
        });
    if (!posted)
        DebugPrintf(
            "FileProp: the length of %s is not probed (the workers have stopped)\n", file.name().c_str());
}

CFilePropGeneral::~CFilePropGeneral()
{
    // Waits here, in the page's own destructor, while its members and its widget base are still
    // whole. The QPointer held by the probe's reply is cleared only by the base class destructor,
    // which runs after this.
    probe_.Cancel();
    probe_.Wait();
}

std::string CFilePropGeneral::DurationText(double seconds)
{
    // Written as a negation so that a NaN, for which every comparison is false, becomes 0 just as
    // a negative length does.
    if (!(seconds >= 0))
        seconds = 0;
    // 3725.5 seconds give 1 hour, then 2 minutes of the remaining 125.5 seconds, and 5.5 seconds
    // as the rest: "Duration: 1 hr, 2 min, 5.5 sec".
    const int hours = static_cast<int>(seconds / 3600);
    const int minutes = static_cast<int>((seconds - hours * 3600.0) / 60);
    const double rest = seconds - hours * 3600.0 - minutes * 60.0;
    return format("Duration: %d hr, %d min, %.1f sec", hours, minutes, rest);
}

QString CFilePropGeneral::fieldText(Field field) const
{
    // Before the page is filled there are no edits, and the answer is an empty string.
    return static_cast<size_t>(field) < fields_.size() ? fields_[static_cast<size_t>(field)]->text()
                                                       : QString();
}

// ---- Description ----

void CFilePropText::fill()
{
    // The texts are set before the signals are connected, so filling the page does not mark it
    // changed.
    FileItem& file = sheet_.file();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    addTopLines(top, file);
    layout->addLayout(topRow(sheet_, this, top));
    auto* titleGroup = new QGroupBox(QStringLiteral(" Subject / Title "), this);
    title_ = new QLineEdit(qs(file.properties().annotationTitle()), titleGroup);
    (new QVBoxLayout(titleGroup))->addWidget(title_);
    auto* descriptionGroup = new QGroupBox(QStringLiteral(" Description "), this);
    description_ = new QPlainTextEdit(qs(file.properties().annotationDescription()), descriptionGroup);
    description_->setContentsMargins(4, 0, 4, 0);
    (new QVBoxLayout(descriptionGroup))->addWidget(description_);
    layout->addWidget(titleGroup);
    layout->addWidget(descriptionGroup, 1);
    const bool editable = file.hasRecord();
    // Title and description are stored with the file's record, so without one they can be read but
    // not edited.
    title_->setEnabled(editable);
    description_->setEnabled(editable);
    connect(title_, &QLineEdit::textEdited, this, [this] {
        changed_ = true;
        sheet_.SetModified();
    });
    // QPlainTextEdit has no signal for user edits alone: this one also fires when code sets the
    // text, unlike the title's textEdited.
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        changed_ = true;
        sheet_.SetModified();
    });
}

bool CFilePropText::apply()
{
    // An unchanged page has succeeded with nothing to do; a changed one whose file is gone has
    // failed. The flag is tested first, so an unchanged page does not bring up the message of
    // fileStillThere().
    if (!changed_ || !sheet_.fileStillThere())
        return !changed_;
    const std::string title = title_->text().toStdString();
    const std::string description = description_->toPlainText().toStdString();
    // With either part filled the separator is always written, so "Sea" without a description
    // becomes "Sea" plus the separator. With both empty the annotation is an empty text, without a
    // separator.
    std::string text;
    if (!title.empty() || !description.empty())
        text = title + static_cast<char>(FileItem::kAnnotationSeparator) + description;
    if (!sheet_.file().properties().setAnnotation(text.c_str())) {
        GetPanePrompts().Message(FileProp::kCaption,
            "The title and description could not be stored: they may be too long or hold control characters.",
            PanePrompts::Icon::Exclamation);
        // changed_ stays true, so applyAll reports failure and a later Apply tries this page
        // again.
        return false;
    }
    // A save that fails is told by the volume's own notice, once per cause.
    (void)sheet_.volume().flush(0);
    changed_ = false;
    return true;
}

// ---- Categories ----

void CFilePropCat::fill()
{
    // The list holds the categories the file is to have. All edits work on its rows alone, and
    // apply() hands the resulting list to the volume.
    FileItem& file = sheet_.file();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    addTopLines(top, file);
    layout->addLayout(topRow(sheet_, this, top));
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
    const bool editable = file.hasRecord();
    // The delete button is left out because it depends on the selection, not on the record alone.
    for (QWidget* control : std::initializer_list<QWidget*> { list_, welcome_, display_, add_, deleteAll_ })
        control->setEnabled(editable);
    delete_->setEnabled(false);
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
        [this] { delete_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(add_, &QPushButton::clicked, this, [this] { chooseCategories(); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(deleteAll_, &QPushButton::clicked, this, [this] { DeleteAll(); });
    // Each startup box stands for membership in one special category of the volume: ticking it
    // adds that category's row, clearing it removes the row.
    auto toggle = [this](QCheckBox* box, int kind) {
        // Connected to clicked, which setChecked() does not emit, so updateChecks() can set the
        // boxes without coming back here.
        connect(box, &QCheckBox::clicked, this, [this, box, kind] {
            const int id = sheet_.volume().idArrayAt(kind);
            // The volume has no category of this kind, so there is no row to add or remove.
            if (id < 0)
                return;
            if (box->isChecked()) {
                addRow(id);
            } else {
                // Runs from the last row up, so that taking a row out does not shift the ones
                // still to be looked at.
                for (int i = list_->topLevelItemCount() - 1; i >= 0; --i)
                    if (list_->topLevelItem(i)->data(0, kIdRole).toInt() == id)
                        delete list_->takeTopLevelItem(i);
            }
            changed_ = true;
            sheet_.SetModified();
        });
    };
    toggle(welcome_, CategoryKind::kWelcome);
    toggle(display_, CategoryKind::kDisplay);
}

// Keeps each category in the list at most once: a negative id or one already listed is ignored, so
// callers need not check.
void CFilePropCat::addRow(int id)
{
    if (id < 0)
        return;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->data(0, kIdRole).toInt() == id)
            return;
    const CategoryLabel label = LabelOfCategory(sheet_.volume(), id);
    auto* item = new QTreeWidgetItem(list_);
    // A category whose label is not found still gets a row with its id, so apply() passes it on
    // instead of dropping it from the file.
    item->setText(0, label.found ? QString::fromStdString(label.name) : QStringLiteral("unknown"));
    item->setText(1, label.found ? qs(label.path) : QStringLiteral("unknown"));
    item->setData(0, kIdRole, id);
}

// Brings the startup boxes in line with the rows. Call it after rows were added or deleted by
// anything but the boxes themselves.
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

// The ids in row order; the rows are the only place where the page keeps them.
std::vector<int> CFilePropCat::listedCategories() const
{
    std::vector<int> ids;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        ids.push_back(list_->topLevelItem(i)->data(0, kIdRole).toInt());
    return ids;
}

// Adds to the listed categories and replaces none. Nothing is stored before apply().
void CFilePropCat::AddCategories(const std::vector<int>& ids)
{
    for (int id : ids)
        addRow(id);
    list_->resizeColumnToContents(0);
    list_->resizeColumnToContents(1);
    updateChecks();
    changed_ = true;
    sheet_.SetModified();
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
    // Passing true starts the walk over the selected categories, false continues it, and a
    // negative id ends it. The tree belongs to the picker, so it is read before this function
    // returns.
    for (int id = tree->GetNextSelected(true); id >= 0; id = tree->GetNextSelected(false))
        chosen.push_back(id);
    if (!chosen.empty())
        AddCategories(chosen);
}

// The text that tells why a file may not be taken out of this category; an empty text means that
// it may.
std::string CFilePropCat::RemovalFault(int id) const
{
    switch (RemovalFromCategory(sheet_.volume(), id)) {
    case CategoryRemoval::kAllowed:
        return {};
    case CategoryRemoval::kDownload:
        return kCannotDeleteDownload;
    case CategoryRemoval::kKept:
        break;
    }
    return kCannotDelete;
}

void CFilePropCat::DeleteSelected()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* row = selected.front();
    // The refusal comes before the question, so the user is not asked to confirm something that
    // will not be done.
    const std::string fault = RemovalFault(row->data(0, kIdRole).toInt());
    if (!fault.empty()) {
        GetPanePrompts().Message(FileProp::kCaption, fault, PanePrompts::Icon::Information);
        return;
    }
    if (!GetPanePrompts().AskYesNo(FileProp::kCaption, kConfirmRemove))
        return;
    // Deleting a QTreeWidgetItem also takes it out of its tree. The volume keeps the category
    // until apply().
    delete row;
    changed_ = true;
    sheet_.SetModified();
    updateChecks();
    // The list may have selected another row after the deletion, so the button follows the
    // selection as it is now.
    delete_->setEnabled(!list_->selectedItems().isEmpty());
}

// Removes the rows that may go and leaves the others. However many stay, one message at the end
// tells of them.
void CFilePropCat::DeleteAll()
{
    if (list_->topLevelItemCount() == 0) {
        GetPanePrompts().Message(FileProp::kCaption, kNoCategories, PanePrompts::Icon::Information);
        return;
    }
    if (!GetPanePrompts().AskYesNo(FileProp::kCaption, kConfirmRemoveAll))
        return;
    bool kept = false;
    // Backwards, because each row taken out moves the rows below it up by one.
    for (int i = list_->topLevelItemCount() - 1; i >= 0; --i) {
        if (RemovalFault(list_->topLevelItem(i)->data(0, kIdRole).toInt()).empty()) {
            delete list_->takeTopLevelItem(i);
            changed_ = true;
            sheet_.SetModified();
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
    // Ids are stored in 16 bits, and one that reads as negative there is left out: 40000 would
    // read as -25536. The whole list is passed, not just the changes.
    for (int id : listedCategories())
        if (static_cast<int16_t>(id) >= 0)
            list.add(static_cast<uint16_t>(id));
    // Refused only by a volume that cannot be written or is damaged, which the volume tells itself.
    (void)sheet_.file().recategorize(list);
    // A save that fails is told by the volume's own notice, once per cause.
    (void)sheet_.volume().flush(0);
    changed_ = false;
    return true;
}

// ---- Annotations ----

void CFilePropAnno::fill()
{
    // Rows come in two sorts: stored ones, known by property kind and place, and new ones, which
    // are keys in added_. Deletions of stored rows gather in removed_, and apply() carries out
    // both.
    FileItem& file = sheet_.file();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    addTopLines(top, file);
    layout->addLayout(topRow(sheet_, this, top));
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({ QStringLiteral("File"), QStringLiteral("Type"), QStringLiteral("Path") });
    list_->setColumnWidth(0, 90);
    list_->setColumnWidth(1, 50);
    list_->setColumnWidth(2, 165);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(QStringLiteral("Add Annotation"), this);
    delete_ = new QPushButton(QStringLiteral("Delete Annotation"), this);
    buttons->addWidget(add_);
    buttons->addWidget(delete_);
    buttons->addStretch();
    layout->addLayout(buttons);
    listAttachments();
    const bool editable = file.hasRecord();
    list_->setEnabled(editable);
    add_->setEnabled(editable);
    // Called here directly, since the selection signal is connected only afterwards.
    updateButtons();
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(add_, &QPushButton::clicked, this, [this] { AddAnnotation(); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu is built anew each time, so its commands match the selection of the moment; the
        // unique_ptr frees it once it closes.
        std::unique_ptr<QMenu> menu(buildMenu());
        // An item view reports this position relative to its viewport, not to the whole widget,
        // whose header would shift it.
        menu->exec(list_->viewport()->mapToGlobal(at));
    });
}

// The file's attachments, those stored in the volume first, then the linked ones.
void CFilePropAnno::listAttachments()
{
    // Clearing deletes the items, so added_, which is keyed by their addresses, has to be emptied
    // with them: a new item could get an old address and pass for an unsaved row.
    list_->clear();
    added_.clear();
    removed_.clear();
    FileItem& file = sheet_.file();
    // A stored one is named by the path it came from (its label); a linked one's label is only
    // the file's name, its path is among the file's attachment paths, after the stored ones.
    const std::vector<std::string> paths = file.properties().attachmentPaths();
    // Counts only the stored attachments that have a label, since the others take no place in the
    // path list.
    size_t storedNamed = 0;
    for (int n = 0;
         const std::optional<FileEntry> entry = file.properties().property(FileItem::kAttachment, n); ++n)
        storedNamed += !file.properties().propertyLabel(*entry).empty();
    for (int kind : { FileItem::kAttachment, FileItem::kLinkedAttachment })
        for (int n = 0;; ++n) {
            const std::optional<FileEntry> entry = file.properties().property(kind, n);
            // The places of a kind run from 0 without a gap, so the first one not found ends it.
            if (!entry)
                break;
            std::string path = file.properties().propertyLabel(*entry);
            // With three stored attachments of which two have a label, linked attachment 0 is
            // paths[2]. If the list is too short, the label stays as the path.
            if (kind == FileItem::kLinkedAttachment && storedNamed + static_cast<size_t>(n) < paths.size())
                path = paths[storedNamed + static_cast<size_t>(n)];
            std::string name
                = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
            // Drops the extension, so "hello.wav" shows as "hello"; a name that begins with its
            // only dot, such as ".wav", is kept whole.
            if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
                name.resize(dot);
            auto* item = new QTreeWidgetItem(list_);
            item->setText(0, name.empty() ? QStringLiteral("none") : qs(name));
            item->setText(1, QString::fromLatin1(fileTypeName(fileTypeFromExtension(path.c_str()))));
            item->setTextAlignment(1, Qt::AlignCenter);
            item->setText(2, qs(path));
            // Kind and place together are what removeProperty needs. They hold only until
            // properties are removed, so apply() lists everything again afterwards.
            item->setData(0, kIdRole, kind);
            item->setData(1, kIdRole, n);
        }
    for (int c = 0; c < 3; ++c)
        list_->resizeColumnToContents(c);
}

void CFilePropAnno::updateButtons()
{
    // A list that is disabled for want of a record offers no deletion, whatever is selected.
    delete_->setEnabled(list_->isEnabled() && !list_->selectedItems().isEmpty());
}

// The caller has to delete the menu. Being a child of the page, it would otherwise stay in memory
// until the page goes.
QMenu* CFilePropAnno::buildMenu()
{
    auto* menu = new QMenu(this);
    const bool selected = list_->isEnabled() && !list_->selectedItems().isEmpty();
    QAction* add = menu->addAction(QStringLiteral("&Add"), this, [this] { AddAnnotation(); });
    add->setEnabled(list_->isEnabled());
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Delete"), this, [this] { DeleteSelected(); })->setEnabled(selected);
    menu->addAction(QStringLiteral("D&elete All"), this, [this] { DeleteAll(); })->setEnabled(selected);
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Play"), this, [this] { PlaySelected(); })->setEnabled(selected);
    return menu;
}

void CFilePropAnno::AddAnnotation()
{
    if (!list_->isEnabled())
        return;
    SelectionDlg dialog(&sheet_.volume(), true, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog gives out its choices one at a time, volume files and disk paths separately, and
    // no item or an empty path ends each series.
    std::vector<FileItem> files;
    for (std::optional<FileItem> item = dialog.PopSelectedItem(); item; item = dialog.PopSelectedItem())
        files.push_back(std::move(*item));
    std::vector<std::string> paths;
    for (std::string path = dialog.PopSelectedPath(); !path.empty(); path = dialog.PopSelectedPath())
        paths.push_back(std::move(path));
    AddPicked(files, paths);
}

// Adds a row that exists only in the list so far. picked is the volume file chosen, or null for a
// path on disk, whose name and type are then taken from the path.
void CFilePropAnno::addNewRow(const std::string& path, const FileItem* picked)
{
    // Without a slash, find_last_of gives npos, and adding 1 wraps it to 0, so the whole path is
    // the name.
    std::string name = picked != nullptr ? picked->name() : path.substr(path.find_last_of('/') + 1);
    if (picked == nullptr)
        if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
            name.resize(dot);
    const int type = picked != nullptr ? picked->fileType() : fileTypeFromExtension(path.c_str());
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, name.empty() ? QStringLiteral("none") : qs(name));
    item->setText(1, QString::fromLatin1(fileTypeName(type)));
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setText(2, qs(path));
    item->setData(0, kIdRole, 0);
    // A new row has no place in the file's properties yet; its entry in added_, not this -1, is
    // what marks it as new.
    item->setData(1, kIdRole, -1);
    // The picked file is copied, so the row can be played without looking its path up again.
    added_[item] = picked != nullptr ? std::optional<FileItem>(*picked) : std::nullopt;
}

void CFilePropAnno::AddPicked(const std::vector<FileItem>& volumeFiles, const std::vector<std::string>& paths)
{
    bool skipped = false;
    bool taken = false;
    for (const FileItem& file : volumeFiles) {
        // Annotations are sounds: other volume files are passed over, the rest are still added,
        // and one message follows at the end.
        if (fileTypeClass(file.fileType()) != MediaType::kClassAudio) {
            skipped = true;
            continue;
        }
        addNewRow(file.recordText(), &file);
        taken = true;
    }
    for (const std::string& path : paths) {
        if (path.empty())
            continue;
        addNewRow(path, nullptr);
        taken = true;
    }
    // The page counts as changed only when at least one row was really added.
    if (taken) {
        for (int c = 0; c < 3; ++c)
            list_->resizeColumnToContents(c);
        changed_ = true;
        sheet_.SetModified();
    }
    if (skipped)
        GetPanePrompts().Message(FileProp::kCaption, kOnlyAudio, PanePrompts::Icon::Exclamation);
}

// A new row is simply forgotten, as the volume knows nothing of it; a stored one is noted for
// apply(). Both steps use the item and therefore come before it is deleted.
void CFilePropAnno::removeRow(QTreeWidgetItem* row)
{
    if (auto at = added_.find(row); at != added_.end())
        added_.erase(at);
    else
        removed_.push_back({ row->data(0, kIdRole).toInt(), row->data(1, kIdRole).toInt() });
    delete row;
    changed_ = true;
    sheet_.SetModified();
}

void CFilePropAnno::DeleteSelected()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty() || !GetPanePrompts().AskYesNo(FileProp::kCaption, kConfirmDelete))
        return;
    removeRow(selected.front());
    updateButtons();
}

void CFilePropAnno::DeleteAll()
{
    if (list_->topLevelItemCount() == 0) {
        GetPanePrompts().Message(FileProp::kCaption, kNoAnnotations, PanePrompts::Icon::Information);
        return;
    }
    if (!GetPanePrompts().AskYesNo(FileProp::kCaption, kConfirmDeleteAll))
        return;
    while (list_->topLevelItemCount() > 0)
        removeRow(list_->topLevelItem(list_->topLevelItemCount() - 1));
    updateButtons();
}

// A new row picked from the volume gives back the copy it was made with. Any other row has only
// its path, which is looked up in the catalogue.
FileItem CFilePropAnno::rowFile(QTreeWidgetItem* row) const
{
    if (auto at = added_.find(row); at != added_.end() && at->second)
        return *at->second;
    FileItem file(&sheet_.volume(), row->text(2).toStdString().c_str());
    // A file not catalogued stays a file on disk.
    (void)file.resolve();
    return file;
}

void CFilePropAnno::PlaySelected()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (!selected.isEmpty())
        FileProp::Play(rowFile(selected.front()));
}

bool CFilePropAnno::apply()
{
    if (!changed_ || !sheet_.fileStillThere())
        return !changed_;
    FileItem& file = sheet_.file();
    // Removed from the highest place down, so that the places of the others stay as listed.
    std::sort(removed_.begin(), removed_.end(),
        [](const Row& a, const Row& b) { return a.kind != b.kind ? a.kind < b.kind : a.n > b.n; });
    // If places 1 and 3 of one kind go, 3 goes first; after removing 1 first, the old 3 would be
    // found at 2.
    for (const Row& row : removed_)
        // Refused only by a volume that cannot be written or is damaged, which the volume tells
        // itself.
        (void)file.properties().removeProperty(row.kind, row.n);
    removed_.clear();
    // New rows are linked to their file's path (a volume file by the path it is catalogued
    // under), in the order they are listed.
    std::vector<std::string> failed;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        // Stored rows are skipped, since attaching their paths again would double them.
        if (added_.count(row) == 0)
            continue;
        const std::string path = row->text(2).toStdString();
        if (file.properties().addAttachment(path.c_str(), false) != 1)
            failed.push_back(path);
    }
    // A save that fails is told by the volume's own notice, once per cause.
    (void)sheet_.volume().flush(0);
    changed_ = false;
    // Listed afresh from the volume: the removals have moved places, and the new rows now have a
    // kind and place of their own. This deletes all items, which is why the failed paths were
    // copied out before.
    listAttachments();
    updateButtons();
    if (!failed.empty()) {
        std::string text = "These annotations could not be attached:";
        for (const std::string& path : failed)
            text += "\n" + path;
        GetPanePrompts().Message(FileProp::kCaption, text, PanePrompts::Icon::Exclamation);
        return false;
    }
    return true;
}

// ---- the sheet ----

FileProp::FileProp(Volume& volume, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
{
    // The pages are not made here: they need a file, which SetFile brings.
    setWindowTitle(QString::fromLatin1(kCaption));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // Every page's tab shows whole: the sheet is as wide as its tabs need, never scrolled.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    layout->addWidget(tabs_);
    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &FileProp::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply tells what it could not store itself; the sheet stays open.
    connect(applyButton(), &QPushButton::clicked, this, [this] { (void)applyAll(); });
    // Apply waits for a change on one of the pages.
    applyButton()->setEnabled(false);
}

// Called by a page on every edit; the button goes off again in applyAll once everything is stored.
void FileProp::SetModified()
{
    applyButton()->setEnabled(true);
}

QPushButton* FileProp::applyButton() const
{
    return buttons_->button(QDialogButtonBox::Apply);
}

// Call it once per sheet, before the sheet is shown: each call creates four pages and adds their
// tabs. The file is copied, so the caller's need not outlive the call.
void FileProp::SetFile(const FileItem& file)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    file_ = file;
    // Made before the pages, because they copy the preview while they are filled.
    preview_ = MakeFilePreview(file_, kPreviewWidth, kPreviewHeight, true);
    // Closing a read handle has nothing to tell.
    (void)file_.closeData();
    QApplication::restoreOverrideCursor();
    general_ = new CFilePropGeneral(*this);
    text_ = new CFilePropText(*this);
    categories_ = new CFilePropCat(*this);
    annotations_ = new CFilePropAnno(*this);
    tabs_->addTab(general_, QStringLiteral("General"));
    tabs_->addTab(text_, QStringLiteral("Description"));
    tabs_->addTab(categories_, QStringLiteral("Categories"));
    tabs_->addTab(annotations_, QStringLiteral("Annotations"));
    // The first tab became current when it was added, before the signal below was connected, so
    // its page has to be filled by hand.
    general_->ensureFilled();
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // The index is -1 when there is no tab; widget() then returns null, and the cast passes
        // that on.
        if (auto* page = dynamic_cast<FilePropPage*>(tabs_->widget(index)))
            page->ensureFilled();
    });
}

// Replaces the way annotations are played for every sheet, not just for one; an empty player
// brings PlayMediaFile back.
void FileProp::SetPlayer(Player play)
{
    player() = std::move(play);
}

void FileProp::Play(const FileItem& file)
{
    // An installed player takes over entirely, including telling the user when the file cannot be
    // played.
    if (player()) {
        player()(file);
        return;
    }
    if (!PlayMediaFile(file, PlayTarget::ForWhere(kPlayTarget)))
        GetPanePrompts().Message(
            kCaption, "'" + file.name() + "' cannot be played.", PanePrompts::Icon::Exclamation);
}

// Returns when the sheet has been closed. A file with a negative id gets no sheet at all.
void FileProp::ShowForFile(Volume& volume, const FileItem& file, QWidget* parent)
{
    if (file.fileId() < 0)
        return;
    FileProp sheet(volume, parent);
    sheet.SetFile(file);
    sheet.exec();
}

// The catalogue may have changed while the sheet was open, so pages ask this before they write. It
// shows the message itself, and callers just report failure.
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
    // Pages never shown have no controls and nothing to store, and before SetFile the pointers are
    // null.
    for (FilePropPage* page :
        std::initializer_list<FilePropPage*> { general_, text_, categories_, annotations_ })
        if (page != nullptr && page->filled())
            ok = page->apply() && ok;
    // What could not be stored stays changed: Apply stays on to try again.
    applyButton()->setEnabled(!ok);
    return ok;
}

// OK closes the sheet only when every page was stored; otherwise it stays open with the edits in
// place.
void FileProp::accept()
{
    if (applyAll())
        QDialog::accept();
}

} // namespace quarn
