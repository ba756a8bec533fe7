/*
 * Builds the settings dialog as a sheet of tabs and carries what is entered there back into the
 * shared settings. A page is built when its tab is first shown: it loads the present settings into
 * its fields and then reports edits to the sheet, which switches the Apply button. OK and Apply
 * both ask the pages built so far to store their values in the shared settings and the profile,
 * after which the volume is re-categorised or its index rebuilt where needed. Two pages edit parts
 * of one index record, so they copy it afresh when applying.
 */
#include "options/ui/vol_opt_sheet.h"

#include "catalogue/category_kind.h"
#include "catalogue/category_settings.h"
#include "catalogue/catman.h"
#include "catalogue/file_action_settings.h"
#include "catalogue/volume.h"
#include "platform/registry.h"
#include "shell/controls/folder_browser.h"
#include "shell/controls/num_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>

namespace quarn {

namespace {

// A number field of the pages: digits only, refused with a beep outside its limits.
NumEdit* numberField(int minimum, int maximum, QWidget* parent)
{
    auto* field = new NumEdit(parent);
    // Sets the limits, not a number: the caller puts the number in with SetInt. numberIn reads the
    // same limits back through minimum and maximum.
    field->SetValue(minimum, maximum);
    // As wide as its longest number, and a little more.
    const int digits = static_cast<int>(std::to_string(maximum).size()) + 1;
    // For a maximum of 10000 that is five digits and one spare: the width of six zeros plus 14
    // pixels.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QString(digits, QLatin1Char('0'))) + 14);
    return field;
}

// The number the field holds: the last one within its limits; what was there before when the
// field was left empty.
int numberIn(const NumEdit* field, int before)
{
    // With limits of 1 to 10000, an empty field or a value of 0 gives back the number passed as
    // before, so neither reaches a setting.
    const double value = field->value();
    if (field->text().isEmpty() || value < field->minimum() || value > field->maximum())
        return before;
    return static_cast<int>(value);
}

// Gives the volume's category manager new index settings (the index categories are rebuilt).
void rebuildIndex(VolOptContext& context, const IndexSettings& settings)
{
    // Without a volume the caller has still stored the new settings; there is just no index to
    // rebuild.
    if (context.volume == nullptr)
        return;
    // Called ahead of the rebuild, with the ids the index categories have now, so a listener can
    // drop what it holds on them. treeChanged follows after the rebuild.
    if (context.indexRebuilding)
        context.indexRebuilding(context.volume->idArrayAt(CategoryKind::kIndex));
    // A volume without a category manager has no index categories to rebuild.
    (void)ApplyIndexSettings(*context.volume, settings);
    if (context.treeChanged)
        context.treeChanged();
}

Profile& profileOf(VolOptContext& context)
{
    return context.profile != nullptr ? *context.profile : Profile::application();
}

// New index settings from the Cat Index or Series Index page: stored and the index categories
// rebuilt only when they differ from the present ones (a rebuild touches every file). Whether
// they differed.
bool commitIndexSettings(VolOptContext& context, const IndexSettings& settings)
{
    // The records are compared as a whole, so a box ticked and unticked again costs no rebuild.
    if (settings == IndexSettings::get())
        return false;
    // The shared record is replaced first, so code that reads IndexSettings::get() during the save
    // or the rebuild sees the new values.
    IndexSettings::get() = settings;
    // Into the settings held in memory: the settings save after the sheet writes them and tells a
    // failure.
    (void)settings.save(profileOf(context));
    rebuildIndex(context, settings);
    return true;
}

// An edit whose text went past what its record holds (bytes of UTF-8) shows what the record
// kept, cut before the character that would not fit whole: the box never shows more than is
// stored.
void keepWithin(QLineEdit* edit, const QString& typed, std::size_t maxBytes, const std::string& kept)
{
    // Bytes are compared, not characters: an accented letter such as é takes two, so a text can
    // pass the limit while its length in characters is still below it.
    if (static_cast<std::size_t>(typed.toUtf8().size()) <= maxBytes)
        return;
    const QString shown = QString::fromStdString(kept);
    // setText does not emit textEdited, so the edit handler that called this is not run again.
    if (shown != typed)
        edit->setText(shown);
}

} // namespace

// Builds the page on the first call and does nothing on later ones, so the sheet can call it at
// each change of tab. filled_ is set before fill, which keeps a call made during the build from
// starting a second one. Clearing the mark at the end drops whatever loading the fields may have
// set.
void VolOptPage::ensureFilled()
{
    if (filled_)
        return;
    filled_ = true;
    fill();
    setModified(false);
}

// Calls onModified even when the flag keeps its value; the sheet then works out the Apply button
// afresh from the flags of its pages.
void VolOptPage::setModified(bool on)
{
    modified_ = on;
    if (onModified)
        onModified();
}

// ---- Directories ----

void VolOptDownloadDir::fill()
{
    auto* layout = new QVBoxLayout(this);
    // The position of an entry is the index of its record in working_, so the order must follow
    // the kinds of DownloadDirs.
    sources_ = new QComboBox(this);
    for (const char* text : { "Web Dowload Directories", "News Download Directories", "News Cache Directory",
             "Bookmark Directories", "Screen Dump Directories", "Drag & Drop Directories",
             "Target Directories" })
        sources_->addItem(QString::fromLatin1(text));
    layout->addWidget(sources_);
    auto* baseGroup = new QGroupBox(QStringLiteral(" Base Directory "), this);
    auto* baseRow = new QHBoxLayout(baseGroup);
    baseRow->addWidget(new QLabel(QStringLiteral("Directory:"), baseGroup));
    base_ = new QLineEdit(baseGroup);
    browse_ = new QPushButton(QStringLiteral("Browse"), baseGroup);
    baseRow->addWidget(base_, 1);
    baseRow->addWidget(browse_);
    layout->addWidget(baseGroup);
    auto* grid = new QGridLayout;
    static const char* const kRowTexts[5] = { "Sort on Group Name", "Sort on File Type",
        "Sort on Download Date", "Sort on First Letter", "Number of Files / Dir." };
    // A row is known by its number from here on: showSource and rowClicked look up its level in
    // kRowLevels, and enableRows ties the date format to row 2, the suffix to row 3 and the limit
    // to row 4. Both boxes use clicked, which setChecked does not emit, so loading a record is not
    // taken for an edit.
    for (int row = 0; row < 5; ++row) {
        sort_[static_cast<size_t>(row)] = new QCheckBox(QString::fromLatin1(kRowTexts[row]), this);
        dir_[static_cast<size_t>(row)] = new QCheckBox(QStringLiteral("Dir."), this);
        grid->addWidget(sort_[static_cast<size_t>(row)], row, 0);
        grid->addWidget(dir_[static_cast<size_t>(row)], row, 1);
        connect(sort_[static_cast<size_t>(row)], &QCheckBox::clicked, this, [this, row] { rowClicked(row); });
        connect(dir_[static_cast<size_t>(row)], &QCheckBox::clicked, this, [this, row] { rowClicked(row); });
    }
    // The last row offers no directory choice. Its box is hidden but kept, as showSource and
    // rowClicked go through it like the others, and so the stored flag passes through unchanged.
    dir_[4]->hide();
    dateFormat_ = new QComboBox(this);
    dateFormat_->addItems(
        { QStringLiteral("Day-Month-Year"), QStringLiteral("Month-Year"), QStringLiteral("Year") });
    grid->addWidget(dateFormat_, 2, 2);
    suffix_ = new QLineEdit(this);
    grid->addWidget(new QLabel(QStringLiteral("Suffix"), this), 3, 2);
    grid->addWidget(suffix_, 3, 3);
    limit_ = numberField(1, 10000, this);
    limit_->setMaxLength(5);
    grid->addWidget(new QLabel(QStringLiteral("Max Files"), this), 4, 2);
    grid->addWidget(limit_, 4, 3);
    layout->addLayout(grid);
    auto* exampleGroup = new QGroupBox(QStringLiteral(" Example Paths "), this);
    examples_ = new QLabel(exampleGroup);
    examples_->setContentsMargins(4, 0, 4, 0);
    QFont bold = examples_->font();
    bold.setWeight(QFont::DemiBold);
    examples_->setFont(bold);
    examples_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (new QVBoxLayout(exampleGroup))->addWidget(examples_);
    layout->addWidget(exampleGroup);
    layout->addStretch();

    // Edits go to copies, so the user can move from source to source without losing them, and the
    // live records stay as they are until apply. A kind without a record keeps a default copy.
    for (int i = 0; i < DownloadDirs::kKinds; ++i) {
        if (const DownloadDirs* record = DownloadDirs::get(i))
            working_[static_cast<size_t>(i)] = *record;
        changed_[static_cast<size_t>(i)] = false;
    }
    // Loaded before the signals below are connected, so the first display runs none of their
    // handlers.
    showSource(0);
    connect(sources_, &QComboBox::currentIndexChanged, this, [this](int index) { showSource(index); });
    // textEdited comes from typing and not from setText, so showSource can fill the box without
    // causing an edit. The record may cut the text, and keepWithin then shows what was kept.
    connect(base_, &QLineEdit::textEdited, this, [this](const QString& text) {
        DownloadDirs& record = working_[static_cast<size_t>(shown_)];
        record.setBase(text.toStdString().c_str());
        keepWithin(base_, text, DownloadDirs::kMaxBase, record.base());
        edited();
    });
    connect(suffix_, &QLineEdit::textEdited, this, [this](const QString& text) {
        DownloadDirs& record = working_[static_cast<size_t>(shown_)];
        record.setSuffix(text.toStdString().c_str());
        keepWithin(suffix_, text, DownloadDirs::kMaxSuffix, record.suffix());
        edited();
    });
    // textChanged also fires when SetInt loads a number, hence the test of loading_. An emptied
    // box leaves the record's limit as it was.
    connect(limit_, &QLineEdit::textChanged, this, [this] {
        if (loading_)
            return;
        DownloadDirs& record = working_[static_cast<size_t>(shown_)];
        record.setFileLimit(numberIn(limit_, record.fileLimit()));
        edited();
    });
    connect(dateFormat_, &QComboBox::activated, this, [this](int index) {
        working_[static_cast<size_t>(shown_)].setDateFormat(index);
        edited();
    });
    connect(browse_, &QPushButton::clicked, this, [this] {
        CFolderDialog chooser(this, base_->text());
        if (chooser.DoModal() != QDialog::Accepted)
            return;
        // cleanPath drops doubled and trailing slashes, so a//b/ becomes a/b. As setText does not
        // raise textEdited, the record and the edit mark are set here by hand.
        const QString folder = QDir::cleanPath(chooser.GetFolderPath());
        base_->setText(folder);
        working_[static_cast<size_t>(shown_)].setBase(folder.toStdString().c_str());
        edited();
    });
    changed_.fill(false);
}

// Fills the fields from the working copy of one source. An index outside the shown ones is
// ignored, which covers the -1 a combo box reports when it has no current entry. shown_ moves
// first, so loading_ has to be on meanwhile: otherwise the limit's change signal would be taken
// for an edit of the new source.
void VolOptDownloadDir::showSource(int source)
{
    if (source < 0 || source >= kShownSources)
        return;
    shown_ = source;
    loading_ = true;
    const DownloadDirs& record = working_[static_cast<size_t>(source)];
    const std::string base = record.base();
    // The text for an empty base is for display; loading it does not write it to the record, which
    // stays empty until the user types or browses.
    base_->setText(QString::fromStdString(base.empty() ? kEmptyBase : base));
    for (size_t row = 0; row < kRowLevels.size(); ++row) {
        // Flag 2 belongs to the Sort box and flag 1 to the Dir. box; rowClicked hands them back
        // with flag 1 first.
        sort_[row]->setChecked(record.kindFlag2(kRowLevels[row]));
        dir_[row]->setChecked(record.kindFlag1(kRowLevels[row]));
    }
    if (record.dateFormat() >= 0 && record.dateFormat() <= 2)
        dateFormat_->setCurrentIndex(record.dateFormat());
    limit_->SetInt(record.fileLimit());
    suffix_->setText(QString::fromStdString(record.suffix()));
    enableRows();
    loading_ = false;
    drawExamples();
}

// Both flags of the row are written together, whichever box was clicked. The rows are greyed anew
// because the Dir. box and the extra field depend on the Sort box.
void VolOptDownloadDir::rowClicked(int row)
{
    const size_t r = static_cast<size_t>(row);
    working_[static_cast<size_t>(shown_)].setKindFlags(
        kRowLevels[r], dir_[r]->isChecked(), sort_[r]->isChecked());
    enableRows();
    if (!loading_)
        edited();
}

// The news cache offers no sorting, so its rows are greyed and the base directory is what remains
// to be set. Elsewhere a Dir. box, and the field beside rows 2 to 4, follow that row's Sort box.
// Greying changes no value: a suffix is still there when its row is ticked again.
void VolOptDownloadDir::enableRows()
{
    const bool cache = shown_ == DownloadDirs::kNewsCache;
    for (size_t row = 0; row < sort_.size(); ++row) {
        sort_[row]->setEnabled(!cache);
        dir_[row]->setEnabled(!cache && sort_[row]->isChecked());
    }
    dateFormat_->setEnabled(!cache && sort_[2]->isChecked());
    suffix_->setEnabled(!cache && sort_[3]->isChecked());
    limit_->setEnabled(!cache && sort_[4]->isChecked());
}

// The common end of the edit handlers. It marks just the shown record, so apply leaves the others
// alone, and redraws the examples from the new values.
void VolOptDownloadDir::edited()
{
    if (loading_)
        return;
    changed_[static_cast<size_t>(shown_)] = true;
    setModified(true);
    drawExamples();
}

// Shows where two sample files would go according to the working copy, so the effect of an edit is
// seen before it is applied. The names suit the kind: news gets a newsgroup, bookmarks a domain
// with two hosts in place of files. A kind without a case of its own keeps the defaults.
void VolOptDownloadDir::drawExamples()
{
    const char* group = "group";
    const char* first = "file1.jpg";
    const char* second = "file2.mpg";
    switch (shown_) {
    case DownloadDirs::kWeb:
        group = "www.example.com";
        break;
    case DownloadDirs::kNews:
    case DownloadDirs::kNewsCache:
        group = "alt.fractals.pictures";
        break;
    case DownloadDirs::kBookmarks:
        group = "com";
        first = "www.example.com";
        second = "www.example.org";
        break;
    case DownloadDirs::kDragDrop:
    case DownloadDirs::kTarget:
        group = "category";
        break;
    default:
        break;
    }
    const DownloadDirs& record = working_[static_cast<size_t>(shown_)];
    std::string a, b;
    // Only an example: a name that cannot be made shows empty.
    (void)record.targetFolder(group, first, a);
    (void)record.targetFolder(group, second, b);
    examples_->setText(QString::fromStdString(a + "\n" + b));
}

// Goes by the marks in changed_, so a record the user did not touch is neither overwritten nor
// saved. The copy is assigned into the live record, so pointers from DownloadDirs::get stay good.
// The callback comes once, after the loop, when the changed records are in place.
void VolOptDownloadDir::apply()
{
    Profile& profile = profileOf(context_);
    bool anyChanged = false;
    for (int i = 0; i < DownloadDirs::kKinds; ++i) {
        if (!changed_[static_cast<size_t>(i)])
            continue;
        if (DownloadDirs* record = DownloadDirs::get(i)) {
            *record = working_[static_cast<size_t>(i)];
            // Into the settings held in memory: the settings save after the sheet writes them and
            // tells a failure.
            (void)record->save(profile, DownloadDirs::kindPrefix(i));
            anyChanged = true;
        }
        changed_[static_cast<size_t>(i)] = false;
    }
    // Those that copied a record (the site scanner) take it again: downloads go where the page
    // now says from the next file on.
    if (anyChanged && context_.downloadFoldersChanged)
        context_.downloadFoldersChanged();
}

// ---- Auto-Categorise ----

QString VolOptAutoCat::PathExample(bool pathOn, int ignore, int levels)
{
    static const char* const kFolders[] = { "root", "path2", "path3", "path4", "path5", "path6", "path7" };
    constexpr int kFolderCount = 7;
    // The fields allow up to 20, but the sample path has seven folders. The caps keep both numbers
    // within it, so 7 - levels does not fall below zero.
    ignore = std::min(ignore, 7);
    levels = std::min(levels, 7);
    // With ignore 1 and levels 2 this is max(5, 1) = 5, so path6 and path7 are marked. With ignore
    // 6 and levels 3 it is max(4, 6) = 6 and path7 alone is left: an ignored folder is not marked
    // even when the levels reach it.
    const int first = std::max(kFolderCount - levels, ignore);
    const bool mark = pathOn && (ignore >= 1 || levels >= 1) && levels >= 1;
    QString text;
    for (int i = 0; i < kFolderCount; ++i) {
        const QString folder = QString::fromLatin1(kFolders[i]);
        text += QStringLiteral("/")
            + (mark && i >= first ? QStringLiteral("<b><u>%1</u></b>").arg(folder) : folder);
    }
    return text + QStringLiteral("/file.jpg");
}

void VolOptAutoCat::fill()
{
    const AutoCatSettings& settings = AutoCatSettings::get();
    auto* layout = new QVBoxLayout(this);
    path_ = new QCheckBox(QStringLiteral("Create Categories From Path"), this);
    layout->addWidget(path_);
    auto* numbers = new QFormLayout;
    ignore_ = numberField(0, 20, this);
    levels_ = numberField(0, 20, this);
    numberLabels_[0] = new QLabel(QStringLiteral("number of root directories to ignore"), this);
    numberLabels_[1]
        = new QLabel(QStringLiteral("levels of parent directories to create categories from"), this);
    numbers->addRow(ignore_, numberLabels_[0]);
    numbers->addRow(levels_, numberLabels_[1]);
    layout->addLayout(numbers);
    pathExample_ = new QLabel(this);
    pathExample_->setFrameShape(QFrame::Panel);
    pathExample_->setFrameShadow(QFrame::Sunken);
    pathExample_->setTextFormat(Qt::RichText);
    layout->addWidget(pathExample_);
    sequence_ = new QCheckBox(QStringLiteral("Enable Category Creation from File Sequences"), this);
    layout->addWidget(sequence_);
    sequenceExample_ = new QLabel(this);
    layout->addWidget(sequenceExample_);
    alias_ = new QCheckBox(QStringLiteral("Enable Category Aliases"), this);
    aliasFileName_ = new QCheckBox(QStringLiteral("Match File Name in Alias List"), this);
    aliasDirName_ = new QCheckBox(QStringLiteral("Match Parent Directory Name in Alias List"), this);
    aliasButton_ = new QPushButton(QStringLiteral("Edit Category Aliases"), this);
    for (QWidget* widget :
        std::initializer_list<QWidget*> { alias_, aliasFileName_, aliasDirName_, aliasButton_ })
        layout->addWidget(widget);
    layout->addStretch();

    // The fields are loaded before their signals are connected, as textChanged would otherwise run
    // for SetInt too. enable is then called once by hand to grey the fields and draw the examples.
    path_->setChecked(settings.path != 0);
    ignore_->SetInt(settings.dirPrefixIgn);
    levels_->SetInt(settings.dirSuffixUse);
    sequence_->setChecked(settings.seq != 0);
    alias_->setChecked(settings.alias != 0);
    aliasFileName_->setChecked(settings.aliasFileName != 0);
    aliasDirName_->setChecked(settings.aliasDirName != 0);
    enable();
    for (QCheckBox* box : { path_, sequence_, alias_, aliasFileName_, aliasDirName_ })
        connect(box, &QCheckBox::clicked, this, [this] {
            enable();
            setModified(true);
        });
    for (NumEdit* field : { ignore_, levels_ })
        connect(field, &QLineEdit::textChanged, this, [this] {
            enable();
            setModified(true);
        });
    // Without a callback the button is greyed. A click on it does not mark the page as modified:
    // editing the aliases is left to the callback.
    aliasButton_->setEnabled(static_cast<bool>(context_.editAliases));
    connect(aliasButton_, &QPushButton::clicked, this, [this] {
        if (context_.editAliases)
            context_.editAliases(this);
    });
}

// Greys the fields by their check boxes and redraws both examples, after loading and at each edit.
// An empty number counts as 0 in the example, whereas apply keeps the stored number for it.
void VolOptAutoCat::enable()
{
    const bool pathOn = path_->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*> {
             ignore_, levels_, numberLabels_[0], numberLabels_[1], pathExample_ })
        widget->setEnabled(pathOn);
    aliasFileName_->setEnabled(alias_->isChecked());
    aliasDirName_->setEnabled(alias_->isChecked());
    pathExample_->setText(PathExample(pathOn, numberIn(ignore_, 0), numberIn(levels_, 0)));
    QString sequence;
    for (const char* number : { "0010", "0011", "0012" }) {
        sequence += QStringLiteral("/root/path2/path3/path4/path5/file%1.jpg<br>")
                        .arg(QString::fromLatin1(number));
        if (sequence_->isChecked())
            sequence += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<i>file%1.jpg</i><br>")
                            .arg(QString::fromLatin1(number));
    }
    sequenceExample_->setText(sequence);
}

// An unmodified page returns at once, so OK on an untouched page does not have the settings
// applied to the volume again. The shared record is changed and saved before the volume is given
// it.
void VolOptAutoCat::apply()
{
    if (!modified_)
        return;
    AutoCatSettings& settings = AutoCatSettings::get();
    settings.path = path_->isChecked() ? 1 : 0;
    settings.dirPrefixIgn = numberIn(ignore_, settings.dirPrefixIgn);
    settings.dirSuffixUse = numberIn(levels_, settings.dirSuffixUse);
    settings.seq = sequence_->isChecked() ? 1 : 0;
    settings.alias = alias_->isChecked() ? 1 : 0;
    settings.aliasFileName = aliasFileName_->isChecked() ? 1 : 0;
    settings.aliasDirName = aliasDirName_->isChecked() ? 1 : 0;
    // Into the settings held in memory: the settings save after the sheet writes them and tells a
    // failure.
    (void)settings.save(profileOf(context_));
    // A volume without a category manager has nothing to categorise.
    if (context_.volume != nullptr)
        (void)ApplyAutoCatSettings(*context_.volume, settings);
    setModified(false);
}

// ---- Cat Index ----

const std::array<VolOptIndex::Row, 17> VolOptIndex::kRows = { {
    { "First Letter", &IndexSettings::letter, nullptr, nullptr, nullptr, 0 },
    { "File Type", &IndexSettings::type, nullptr, nullptr, nullptr, 0 },
    { "File Group", &IndexSettings::fileGroup, nullptr, nullptr, nullptr, 0 },
    { "File Count", &IndexSettings::count, &IndexSettings::binCount,
        "File Count Bin:", "access files in import order", 1000000 },
    { "File Sequences", &IndexSettings::sequence, &IndexSettings::binSequence,
        "File Sequence Bin:", "file names containing sequence numbers", 1000000 },
    { "Source - Author", &IndexSettings::author, nullptr, nullptr, nullptr, 0 },
    { "Source - Disk", &IndexSettings::disk, nullptr, nullptr, nullptr, 0 },
    { "Source - Host", &IndexSettings::host, nullptr, nullptr, nullptr, 0 },
    { "Source - Group", &IndexSettings::group, nullptr, nullptr, nullptr, 0 },
    { "Size - Pixel Width", &IndexSettings::pixWidth, &IndexSettings::binPixWidth,
        "Pixel Width Bin:", "access files on image width (Pixels)", 1000000 },
    { "Size - Pixel Height", &IndexSettings::pixHeight, &IndexSettings::binPixHeight,
        "Pixel Height Bin:", "access files on image height (Pixels)", 1000000 },
    { "Size - Pixel Depth", &IndexSettings::pixDepth, nullptr, nullptr, nullptr, 0 },
    { "Size - Pixel Area", &IndexSettings::pixArea, &IndexSettings::binPixArea,
        "Pixel Area Bin:", "access files on image area (KPixels)", 1000000 },
    { "Size - File KBytes", &IndexSettings::fileSize, &IndexSettings::binSize,
        "File Size Bin:", "access files based on size (KBytes)", 1000 },
    { "Date - Create", &IndexSettings::createDate, nullptr, nullptr, nullptr, 0 },
    { "Date - Import", &IndexSettings::importDate, nullptr, nullptr, nullptr, 0 },
    { "Date - Modify", &IndexSettings::modifyDate, nullptr, nullptr, nullptr, 0 },
} };

void VolOptIndex::fill()
{
    const IndexSettings& settings = IndexSettings::get();
    auto* layout = new QHBoxLayout(this);
    auto* on = new QGroupBox(QStringLiteral(" Index Files On "), this);
    auto* onLayout = new QVBoxLayout(on);
    auto* bins = new QGroupBox(QStringLiteral(" Index Bin Sizes "), this);
    // Each bin size: its label, its field and what the bins sort by, a row of three.
    auto* binLayout = new QGridLayout(bins);
    int binRow = 0;
    layout->addWidget(on);
    layout->addWidget(bins, 1);
    // A row's flag and bin are pointers to members of IndexSettings, so one loop serves the whole
    // table. A row without a bin gets no field, and enableBin and apply tell it by the null in
    // bins_. binRow counts just the rows with a bin: Size - Pixel Width is entry 9 of kRows but
    // lands in grid row 2.
    for (size_t i = 0; i < kRows.size(); ++i) {
        const Row& row = kRows[i];
        boxes_[i] = new QCheckBox(QString::fromLatin1(row.label), on);
        boxes_[i]->setChecked(settings.*row.flag != 0);
        onLayout->addWidget(boxes_[i]);
        if (row.bin != nullptr) {
            // The lower limit is 10 for each bin. The upper one comes from the row: 1000 for the
            // file size, 1000000 for the others.
            bins_[i] = numberField(10, row.maximum, bins);
            bins_[i]->SetInt(settings.*row.bin);
            binLabels_[i] = new QLabel(QString::fromLatin1(row.binLabel), bins);
            hints_[i] = new QLabel(QString::fromLatin1(row.hint), bins);
            binLayout->addWidget(binLabels_[i], binRow, 0);
            binLayout->addWidget(bins_[i], binRow, 1);
            binLayout->addWidget(hints_[i], binRow, 2);
            ++binRow;
            connect(bins_[i], &QLineEdit::textEdited, this, [this] { setModified(true); });
        }
        // Called by hand once the box and its field exist, because setChecked raises no clicked.
        enableBin(i);
        connect(boxes_[i], &QCheckBox::clicked, this, [this, i] {
            enableBin(i);
            setModified(true);
        });
    }
    binLayout->setColumnStretch(2, 1);
    // The spare height goes to the empty row after the last bin, which keeps the bins together at
    // the top.
    binLayout->setRowStretch(binRow, 1);
}

// This greys and nothing more: apply still reads the number in a greyed field, so a bin size is
// kept while its index is off.
void VolOptIndex::enableBin(size_t row)
{
    // A bin size, its label and its hint count while the kind is indexed.
    if (bins_[row] == nullptr)
        return;
    const bool on = boxes_[row]->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*> { bins_[row], binLabels_[row], hints_[row] })
        widget->setEnabled(on);
}

// Starts from the settings as they are now, not as they were when the page was filled: the Series
// Index page edits the same record, and its members must pass through unchanged. When both pages
// have changes, the index is rebuilt twice, the second time with both sets of values.
void VolOptIndex::apply()
{
    IndexSettings settings = IndexSettings::get();
    for (size_t i = 0; i < kRows.size(); ++i) {
        settings.*kRows[i].flag = boxes_[i]->isChecked() ? 1 : 0;
        if (bins_[i] != nullptr)
            settings.*kRows[i].bin = numberIn(bins_[i], settings.*kRows[i].bin);
    }
    if (!commitIndexSettings(context_, settings))
        return;
    ++rebuilds_;
    setModified(false);
}

// ---- Series Index ----

void VolOptSeries::fill()
{
    const IndexSettings& settings = IndexSettings::get();
    auto* layout = new QVBoxLayout(this);
    // Builds the frame for one kind of series and hands its box and two fields back through
    // references to the page's members. The two calls below differ in their texts, members and
    // starting values.
    auto group = [&](const char* check, const char* explanation, QCheckBox*& box, NumEdit*& chars,
                     NumEdit*& files, bool on, int minChars, int minFiles) {
        auto* frame = new QGroupBox(this);
        auto* inner = new QFormLayout(frame);
        box = new QCheckBox(QString::fromLatin1(check), frame);
        box->setChecked(on);
        chars = numberField(1, 100, frame);
        chars->SetInt(minChars);
        files = numberField(1, 10000, frame);
        files->SetInt(minFiles);
        auto* charsLabel
            = new QLabel(QStringLiteral("Series Name must contain at least this number of letters"), frame);
        auto* filesLabel = new QLabel(QStringLiteral("Series must contain at least this many files"), frame);
        inner->addRow(box);
        inner->addRow(charsLabel, chars);
        inner->addRow(filesLabel, files);
        auto* text = new QLabel(QString::fromLatin1(explanation), frame);
        text->setWordWrap(true);
        inner->addRow(text);
        layout->addWidget(frame);
        // The box enables its two fields and their labels.
        auto enable = [box, chars, files, charsLabel, filesLabel] {
            for (QWidget* widget : std::initializer_list<QWidget*> { chars, files, charsLabel, filesLabel })
                widget->setEnabled(box->isChecked());
        };
        enable();
        // The slot holds its own copies of the widget pointers through enable, so it goes on
        // working after group and fill have returned.
        connect(box, &QCheckBox::clicked, this, [this, enable] {
            enable();
            setModified(true);
        });
        for (NumEdit* field : { chars, files })
            connect(field, &QLineEdit::textEdited, this, [this] { setModified(true); });
    };
    group("Enable File Name Series Detection",
        "If enabled, Quarn will autmatically detect Series of Files from File Names and list each series "
        "name "
        "under the [Index / File Series / Series - File Name] category, based on the above parameters.",
        nameOn_, nameChars_, nameFiles_, settings.nameSeries != 0, settings.nameSeriesMinChars,
        settings.nameSeriesMinFiles);
    group("Enable File Title Series Detection",
        "If enabled, Quarn will autmatically detect Series of Files from File Title strings and list each "
        "series "
        "name under the [Index / File Series / Series - File Title] category, based on the above parameters.",
        titleOn_, titleChars_, titleFiles_, settings.titleSeries != 0, settings.titleSeriesMinChars,
        settings.titleSeriesMinFiles);
    layout->addStretch();
}

// Changes just the six series members in a copy of the present settings, so the flags and bins of
// the Cat Index page, perhaps stored a moment earlier in the same applyAll, are kept.
void VolOptSeries::apply()
{
    IndexSettings settings = IndexSettings::get();
    settings.nameSeries = nameOn_->isChecked() ? 1 : 0;
    settings.nameSeriesMinChars = numberIn(nameChars_, settings.nameSeriesMinChars);
    settings.nameSeriesMinFiles = numberIn(nameFiles_, settings.nameSeriesMinFiles);
    settings.titleSeries = titleOn_->isChecked() ? 1 : 0;
    settings.titleSeriesMinChars = numberIn(titleChars_, settings.titleSeriesMinChars);
    settings.titleSeriesMinFiles = numberIn(titleFiles_, settings.titleSeriesMinFiles);
    if (!commitIndexSettings(context_, settings))
        return;
    ++rebuilds_;
    setModified(false);
}

// ---- Files ----

void GenOptDirectories::fill()
{
    FileActionSettings& settings = FileActionSettings::shared();
    auto* layout = new QVBoxLayout(this);
    auto* clash = new QGroupBox(QStringLiteral(" On Duplicate File Names "), this);
    auto* clashLayout = new QVBoxLayout(clash);
    static const char* const kTexts[3] = { "Replace File", "Skip File", "Rename File" };
    // A button's number is the stored action, so the order of the texts matters. The buttons
    // exclude one another because they share the group box as parent.
    for (int i = 0; i < 3; ++i) {
        clash_[static_cast<size_t>(i)] = new QRadioButton(QString::fromLatin1(kTexts[i]), clash);
        clashLayout->addWidget(clash_[static_cast<size_t>(i)]);
        connect(clash_[static_cast<size_t>(i)], &QRadioButton::clicked, this, [this] { setModified(true); });
    }
    const int action = settings.clashAction();
    // An action outside 0 to 2 ticks no button; unless the user picks one, apply then finds none
    // ticked and leaves the stored action alone.
    if (action >= 0 && action <= 2)
        clash_[static_cast<size_t>(action)]->setChecked(true);
    auto* thumbnails = new QGroupBox(QStringLiteral(" Thumbnails "), this);
    update_ = new QCheckBox(QStringLiteral("Automatically Update Thumbnails before displaying"), thumbnails);
    update_->setChecked(settings.hasAction(FileActionSettings::kUpdateThumbnails));
    (new QVBoxLayout(thumbnails))->addWidget(update_);
    connect(update_, &QCheckBox::clicked, this, [this] { setModified(true); });
    layout->addWidget(clash);
    layout->addWidget(thumbnails);
    layout->addStretch();
}

void GenOptDirectories::apply()
{
    FileActionSettings& settings = FileActionSettings::shared();
    for (int i = 0; i < 3; ++i)
        if (clash_[static_cast<size_t>(i)]->isChecked())
            settings.setClashAction(i);
    // The thumbnail bit alone is taken out and set again from the box; the other action bits keep
    // their values.
    uint32_t actions = settings.actions() & ~FileActionSettings::kUpdateThumbnails;
    if (update_->isChecked())
        actions |= FileActionSettings::kUpdateThumbnails;
    settings.setActions(actions);
    // Into the settings held in memory: the settings save after the sheet writes them and tells a
    // failure.
    (void)settings.save(profileOf(context_));
    setModified(false);
}

// ---- the sheet ----

VolOptSheet::VolOptSheet(int startPage, VolOptContext context, QWidget* parent)
    : QDialog(parent)
    , context_(std::move(context))
{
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
    // The pages are made without a parent; addTab hands them to the tab widget, which then owns
    // them.
    directories_ = new VolOptDownloadDir(context_);
    autoCat_ = new VolOptAutoCat(context_);
    index_ = new VolOptIndex(context_);
    series_ = new VolOptSeries(context_);
    files_ = new GenOptDirectories(context_);
    // The position in this list is the tab index and also the number that startPage refers to.
    const std::array<std::pair<VolOptPage*, const char*>, kPageCount> pages = { {
        { directories_, "Directories" },
        { autoCat_, "Auto-Categorise" },
        { index_, "Cat Index" },
        { series_, "Series Index" },
        { files_, "Files" },
    } };
    for (const auto& [page, title] : pages) {
        tabs_->addTab(page, QString::fromLatin1(title));
        // A change on one page asks the whole set, so clearing one page does not switch Apply off
        // while another still has edits. The cast holds because the tabs are filled from this list
        // alone.
        page->onModified = [this] {
            bool any = false;
            for (int i = 0; i < tabs_->count(); ++i)
                any = any || static_cast<VolOptPage*>(tabs_->widget(i))->modified();
            applyButton()->setEnabled(any);
        };
    }
    applyButton()->setEnabled(false);
    // Connected after the tabs are added: the first tab added becomes current, and its signal
    // would build page 0 even when another page is to open first.
    connect(tabs_, &QTabWidget::currentChanged, this,
        [this](int index) { static_cast<VolOptPage*>(tabs_->widget(index))->ensureFilled(); });
    // A number outside the pages, such as -1 or 7, opens the first page.
    const int first = startPage >= 1 && startPage < kPageCount ? startPage : 0;
    // Needed when first is 0: that tab is current already, so setCurrentIndex emits nothing. For
    // another page the signal asks again, and ensureFilled returns at once.
    static_cast<VolOptPage*>(tabs_->widget(first))->ensureFilled();
    tabs_->setCurrentIndex(first);
    connect(buttons_, &QDialogButtonBox::accepted, this, &VolOptSheet::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(applyButton(), &QPushButton::clicked, this, [this] { applyAll(); });
}

QPushButton* VolOptSheet::applyButton() const
{
    return buttons_->button(QDialogButtonBox::Apply);
}

// Goes through the built pages in tab order; the others have no widgets to read and nothing to
// store. The pages' own setModified calls switch the button while the loop runs, so it is switched
// off after the loop.
void VolOptSheet::applyAll()
{
    for (int i = 0; i < tabs_->count(); ++i)
        if (auto* page = static_cast<VolOptPage*>(tabs_->widget(i)); page->filled())
            page->apply();
    applyButton()->setEnabled(false);
}

// Stores first and closes afterwards, so the settings are in place by the time exec returns
// Accepted.
void VolOptSheet::accept()
{
    applyAll();
    QDialog::accept();
}

} // namespace quarn
