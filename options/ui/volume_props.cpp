/*
 * Builds two read-only property dialogs, one for a volume and one for a category, and the texts
 * they show. Each constructor first has buildForm create the labelled value fields, then takes one
 * set of figures from FiguresOfVolume or FiguresOfCategory and writes it out as formatted text.
 * The figures are read once during construction, so an open dialog does not follow later changes.
 * Category kinds become words through a table indexed by the kind number, and byte counts go
 * through SizeText.
 */
#include "options/ui/volume_props.h"

#include "catalogue/category_kind.h"
#include "catalogue/catman.h"
#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quarn {

namespace {

// One table row; both members point to string literals, so the pointers stay valid for the whole
// run.
struct KindText {
    const char* type;
    const char* description;
};

// The position in this table is the kind number: kind 1 gives "Root Category" and kind 46 "User
// Category". Inserting, removing or moving a row shifts the meaning of the rows after it, which is
// why kinds 0 and 41 keep empty rows as placeholders.
constexpr KindText kKindTexts[] = {
    { "", "" },
    { "Root Category", "The parent of all file categories" },
    { "Not Categorised Category", "All Files which have no categories implicitly belong to this category" },
    { "Bookmark Category", "Parent Category of all Bookmarks" },
    { "Directory Category", "Directories of all Volume files" },
    { "Screen Dump Category", "Parent Category of all Screen Dumps" },
    { "Index Parent Category",
        "Parent category of Index Categories which group all files by different criteria" },
    { "Index: File Letter", "Groups files by the first letter of their name" },
    { "Index: File Type", "Identifies files by their file type" },
    { "Index: File Type Group", "Identifies files by their file group" },
    { "Index: File Count", "Groups files into bins by volume import order" },
    { "Index: File Sequence Number", "Identifies files by sequence numbers embedded in their name" },
    { "Index: Sizes", "Parent Category of indexes which group files by their size" },
    { "Index: Pixel Width", "Identifies files by their pixel width" },
    { "Index: Pixel Height", "Identifies files by their pixel height" },
    { "Index: Pixel Width x Height (Area)", "Identifies files by the pixel area (expressed in Kilo-Pixels)" },
    { "Index: Pixel Depth", "Identifies files by the pixel depth" },
    { "Index: File Size", "Identifies files by their size (expressed in Kilo-Bytes)" },
    { "Index: Creation Date", "Parent Category of indexes which group files by their creation date" },
    { "Index: Creation Year", "Identifies files by the year when they were created" },
    { "Index: Creation Month", "Identifies files by the month when they were created" },
    { "Index: Creation Week", "Identifies files by the week when they were created" },
    { "Index: Creation Day", "Identifies files by the day when they were created" },
    { "Index: Import Date", "Parent Category of indexes which group files by volume import date" },
    { "Index: Import Year", "Identifies files by the year in which they were imported into the volume" },
    { "Index: Import Month", "Identifies files by the month in which they were imported into the volume" },
    { "Index: Import Week", "Identifies files by the week in which they were imported into the volume" },
    { "Index: Import Day", "Identifies files by the day in which they were imported into the volume" },
    { "Index: Modification Date", "Parent Category of indexes which group files by modification date" },
    { "Index: Modification Year", "Identifies files by the year in which they are modified" },
    { "Index: Modification Month", "Identifies files by the month on which they were modified" },
    { "Index: Modification Week", "Identifies files by the week on which they were modified" },
    { "Index: Modification Day", "Identifies files by the day on which they were modified" },
    { "Bookmark Index Category", "Identifies bookmark files by type" },
    { "Screen Dump Index Category", "Identifies Screen Dump files" },
    { "Index: Source Category", "Parent of Index Source categories" },
    { "Index: Author Source Category", "Identifies files by author name" },
    { "Index: Device Source Category", "Identifies files by the device from which they were sourced" },
    { "Index: Disk Source Category", "Identifies files by the disk on which they are located" },
    { "Index: Host Source Category", "Identifies files by source host machine name" },
    { "Index: Group Source Category", "Identifies files by group name" },
    { "", "" },
    { "Download Category", "Parent category of all download categories" },
    { "Welcome Category", "Thumbnails automatically displayed on startup" },
    { "Welcome Display Category", "Files automatically displayed on startup" },
    { "New Files Category", "New files belong to this category" },
    { "User Category", "User defined category" },
    { "Index: File Series", "Groups files by their series name" },
    { "Index: File Series from File Name", "Groups files by their series name" },
    { "Index: File Series from File Title", "Groups files by their series name" },
};
// Catches a row added or lost, which would shift later kinds. It can't notice two rows being
// swapped, since the count stays at 50.
static_assert(std::size(kKindTexts) == 50);

// Compared with red + green + blue, whose sum runs from 0 to 765, so the switch lies close to the
// middle.
constexpr int kWorkspaceTextThreshold = 388;

// The values pass through C variable arguments, so each must match its conversion in the form
// exactly, and a std::string must not be passed. The form is a run-time parameter here, so a
// mismatch may go unnoticed when compiling.
std::string format(const char* form, auto... values)
{
    // Holds 255 characters and the terminator; snprintf cuts longer text instead of overrunning.
    // Texts of open length, such as the volume path and the category name, are therefore set
    // directly and don't pass through here.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, form, values...);
    return buffer;
}

// The value fields: italic, on the workspace colour with white or black text by its brightness.
QLineEdit* valueField(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    QFont font = edit->font();
    font.setItalic(true);
    font.setWeight(QFont::Normal);
    edit->setFont(font);
    QPalette palette = edit->palette();
    // Read before Base and Text are changed, because the text colour below is chosen from this
    // same colour.
    const QColor workspace = palette.color(QPalette::Dark);
    palette.setColor(QPalette::Base, workspace);
    // A grey of 128, 128, 128 sums to 384 and gets white text; 130, 130, 130 sums to 390 and gets
    // black.
    palette.setColor(QPalette::Text,
        workspace.red() + workspace.green() + workspace.blue() < kWorkspaceTextThreshold ? Qt::white
                                                                                         : Qt::black);
    edit->setPalette(palette);
    edit->setMinimumWidth(420);
    return edit;
}

// N is deduced from both the field array and the label array, so a dialog whose two counts differ
// does not compile. The dialog owns the widgets through Qt's parent link; the pointers put into
// the fields array are only for access and must not be deleted.
template <size_t N>
void buildForm(QDialog& dialog, std::array<QLineEdit*, N>& fields, const char* const (&labels)[N])
{
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    // Label i and field i form one row, so the order of the labels must match the order of the
    // Field values used later as indexes.
    for (size_t i = 0; i < N; ++i) {
        fields[i] = valueField(&dialog);
        auto* label = new QLabel(QString::fromLatin1(labels[i]), &dialog);
        QFont bold = label->font();
        bold.setWeight(QFont::DemiBold);
        label->setFont(bold);
        form->addRow(label, fields[i]);
    }
    // The form layout was made without a parent; adding it here hands it to the outer layout,
    // which the dialog owns.
    layout->addLayout(form);
    // OK is the sole button because nothing can be edited, so there is nothing to cancel.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
}

// fromStdString reads the bytes as UTF-8, so names and paths must arrive in that encoding to show
// correctly.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// Units are decimal, not powers of 1024: 999 gives "999 Bytes", 1500 gives "1.5 KBytes" and
// 2500000 gives "2.50 MBytes". The before and after texts are joined on without added spaces, so
// the caller supplies any that are needed.
std::string SizeText(const char* before, double bytes, const char* after)
{
    // The largest unit is tested first; with the order reversed, sizes in the millions would stop
    // at the KBytes branch.
    if (bytes >= 1000000.0)
        return format("%s%.2lf MBytes%s", before, bytes * 0.000001, after);
    if (bytes >= 1000.0)
        return format("%s%.1lf KBytes%s", before, bytes * 0.001, after);
    return format("%s%.0lf Bytes%s", before, bytes, after);
}

// Fills the fields completely before the dialog is shown; the volume reference is used only during
// construction and is not kept in this body.
VolumePropertiesDlg::VolumePropertiesDlg(Volume& volume, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Volume Properties"));
    static const char* const kLabels[kFieldCount] = { "Name:", "Num. Files:", "Num. File Types:",
        "Num. Categories:", "Volume Size:", "File Sizes:", "Volume Version:" };
    // Assigns the pointers in fields_, so it has to run before the first setText.
    buildForm(*this, fields_, kLabels);

    // The figures of the volume as it is on disk: everything written out first.
    const VolumeFigures figures = FiguresOfVolume(volume);
    // Refers into figures, which lives until the constructor ends, so no copy is needed.
    const FileFigures& files = figures.files;
    const double volumeBytes = figures.volumeBytes;
    const int version = figures.version;
    fields_[kName]->setText(qs(volume.path()));
    fields_[kFiles]->setText(qs(format("%d total files", files.total)));
    fields_[kTypes]->setText(qs(format("%d Images;   %d Movie;   %d Audio;   %d Other files", files.images(),
        files.movies(), files.audio(), files.others())));
    fields_[kCategories]->setText(qs(format("%d Total Categories (%d User, %d Download, %d Index, %d Other)",
        figures.categories, figures.user, figures.download, figures.index, figures.other)));
    fields_[kVolumeSize]->setText(qs(SizeText("Volume size is ", volumeBytes, "")));
    fields_[kFileSizes]->setText(qs(SizeText("Total file size is ", files.bytes, "")));
    // The version is one integer with the minor part in its last two digits: 312 shows as 3.12.
    // The minor part is not padded, so 305 shows as 3.5.
    fields_[kVersion]->setText(qs(format("Volume version %d.%d", version / 100, version % 100)));
}

// Gives the text as displayed. The index is not checked, so the field must be one of the real
// rows, not kFieldCount.
QString VolumePropertiesDlg::fieldText(Field field) const
{
    return fields_[field]->text();
}

// Kind 0, negative kinds and kinds past the table's end give an empty string, never null, so
// callers can convert the result without a test.
const char* CategoryPropsDlg::KindType(int kind)
{
    return kind > 0 && kind < static_cast<int>(std::size(kKindTexts)) ? kKindTexts[kind].type : "";
}

// Uses the same bounds as KindType, so the type and description of an unknown kind are both empty.
const char* CategoryPropsDlg::KindDescription(int kind)
{
    return kind > 0 && kind < static_cast<int>(std::size(kKindTexts)) ? kKindTexts[kind].description : "";
}

// Shows two sets of figures side by side, own for the category's files and all for the descendant
// files, so that each can be compared in one row.
CategoryPropsDlg::CategoryPropsDlg(Volume& volume, int categoryId, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Category Properties"));
    static const char* const kLabels[kFieldCount] = {
        "Name:", "Type:", "Description:", "Num. Files:", "Size of Files:", "File Types:", "Num. Sub-Cats:"
    };
    buildForm(*this, fields_, kLabels);

    const CategoryFigures figures = FiguresOfCategory(volume, categoryId);
    const FileFigures& own = figures.own;
    const FileFigures& all = figures.all;
    fields_[kName]->setText(qs(figures.name));
    fields_[kType]->setText(QString::fromLatin1(KindType(figures.kind)));
    fields_[kDescription]->setText(QString::fromLatin1(KindDescription(figures.kind)));
    fields_[kFiles]->setText(
        qs(format("%d category files (%d total descendant files)", own.total, all.total)));
    // Two SizeText results make one sentence, each choosing its own unit. With 1500 and 2500000
    // bytes it reads "1.5 KBytes for category files (2.50 MBytes for all descendant files)"; the
    // opening bracket comes from the second call's before text and the closing one from its after
    // text.
    fields_[kSizes]->setText(qs(SizeText("", own.bytes, " for category files ")
        + SizeText("(", all.bytes, " for all descendant files)")));
    // The arguments go in pairs, own count and then the bracketed descendant count, for each media
    // group. All eight conversions are alike, so a swapped pair would compile and show wrong
    // numbers.
    fields_[kTypes]->setText(
        qs(format("%d (%d) Images;   %d (%d) Movie;   %d (%d) Audio;   %d (%d) Other files", own.images(),
            all.images(), own.movies(), all.movies(), own.audio(), all.audio(), own.others(), all.others())));
    fields_[kSubCategories]->setText(qs(format("%d descendant categories", figures.descendants)));
}

QString CategoryPropsDlg::fieldText(Field field) const
{
    return fields_[field]->text();
}

} // namespace quarn
