/*
 * Supplies the texts, small icons and tool tips of a thumbnail list's rows and puts its entries in
 * order. Details are filled late: displayInfo fills the one entry a view asks about, while a sort
 * first fills the whole list, because its comparisons read those details directly. A small icon
 * below 0 marks an entry as not filled yet. Sorting moves the pointers in the list's entry vector,
 * sets the header's arrow and then shows page 1, which requests new cells. Items passed in count
 * from the start of the shown page, so first_ is added to reach the list.
 */
#include "shell/thumbnails/thumbnail_list_columns.h"

#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "shell/thumbnails/small_type_icons.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QFileIconProvider>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <strings.h>
#include <sys/stat.h>

namespace quarn {

namespace {

// A file name that stands for a type when asking for its small icon.
const char* representativeName(int type)
{
    // The suffix of the name returned here goes into smallIconFor's key, so types with the same
    // name and class share one icon.
    switch (type) {
    case 2:
    case 16:
        return "file.jpg";
    case 3:
        return "file.bmp";
    case 4:
        return "file.gif";
    case 5:
        return "file.tif";
    case 6:
        return "file.png";
    case 7:
        return "file.pct";
    case 8:
        return "file.pcx";
    case 9:
        return "file.fpx";
    case 10:
        return "file.pcd";
    case 11:
        return "file.tga";
    case 12:
    case 78:
        return "file.wav";
    case 24:
        return "file.mov";
    case 25:
        return "file.avi";
    case 29:
        return "file.doc";
    case 30:
        return "file.htm";
    case 13:
        return "file.ra";
    case 14:
    case 79:
        return "file.au";
    case 15:
        return "file.voc";
    case 17:
        return "file.iff";
    case 18:
        return "file.mid";
    case 19:
        return "file.mod";
    default:
        if ((type >= 20 && type <= 23) || (type >= 35 && type <= 77) || (type >= 80 && type <= 105))
            return "file.mpg";
        return "file";
    }
}

std::string cut128(const std::string& text)
{
    return text.size() > 128 ? text.substr(0, 128) : text;
}

std::string lastPart(const std::string& path)
{
    // Both separators count, so a\b/c gives c; a path that ends in a separator gives an empty
    // string.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int ThumbnailListColumns::sortedColumn() const
{
    return list_.sortedColumn_;
}

bool ThumbnailListColumns::detailsFilled() const
{
    return list_.detailsFilled_;
}

QString ThumbnailListColumns::toolTipText(int item, int column) const
{
    const int at = list_.first_ + item;
    // The item is tested as well as the sum: on page 2 of 50-item pages, item -1 would give 49, an
    // existing entry of page 1.
    if (item < 0 || at >= list_.entryCount())
        return {};
    const ThumbnailListEntry& e = *list_.entries_[static_cast<size_t>(at)];
    std::string text;
    const FileItem file = e.file();
    if (e.path.empty() && file.values().isBookmark()) {
        text = file.properties().annotationTitle();
        const std::string description = file.properties().annotationDescription();
        if (!description.empty())
            text += ": " + description;
        if (text.size() > 397)
            text.resize(397);
    }
    // Nothing is filled in here, so an entry no view has asked about may still have an empty name;
    // the next step then takes it straight from the file or the path.
    if (text.empty())
        text = column == 0 ? e.name : columnText(e, column);
    if (text.empty())
        text = e.path.empty() ? file.name() : lastPart(e.path);
    if (text.size() > 80)
        text.resize(80);
    return QString::fromStdString(text);
}

int ThumbnailListColumns::direction(int column) const
{
    return column >= 0 && static_cast<size_t>(column) < directions_.size()
        ? directions_[static_cast<size_t>(column)]
        : 0;
}

void ThumbnailListColumns::sortByColumn(int column)
{
    if (column < 0 || column >= ThumbnailListCtrl::kColumns - 1) // the Description column does not sort
        return;
    // The column's own last direction decides: 0 or -1 turns to 1, and 1 turns to -1. It is kept
    // while other columns are sorted, so coming back to a column last sorted ascending sorts it
    // descending.
    const int d = directions_[static_cast<size_t>(column)];
    sortEntries(column, d >= 1 ? -1 : 1);
}

void ThumbnailListColumns::SortItems(int key, bool descending)
{
    // Resolution, column 4, lies past kSortDate and is refused here; a header click reaches it
    // through sortByColumn.
    if (key < ThumbnailListCtrl::kSortName || key > ThumbnailListCtrl::kSortDate)
        return;
    sortEntries(key, descending ? -1 : 1);
}

void ThumbnailListColumns::sortEntries(int column, int direction)
{
    list_.cells_.postEngine(TNM_CANCEL, 0);
    list_.cells_.postEngine(TNM_CANCEL, 0);
    if (list_.sortedColumn_ >= 0)
        list_.header_->SetArrow(list_.sortedColumn_, 0);
    directions_[static_cast<size_t>(column)] = direction;
    list_.header_->ClearArrows();
    list_.header_->SetArrow(column, direction);
    list_.sortedColumn_ = column;
    // The comparisons below read the details from the entries themselves, so missing ones are
    // filled before the sort; for path entries this means a stat of the file.
    if (!list_.detailsFilled_)
        fillDetails();
    const bool ascending = direction >= 1;
    auto key = [column](const ThumbnailListEntry& a, const ThumbnailListEntry& b) -> int {
        switch (column) {
        case ThumbnailListCtrl::kSortName:
            return strcasecmp(a.name.c_str(), b.name.c_str());
        case ThumbnailListCtrl::kSortSize:
            return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
        case ThumbnailListCtrl::kSortType:
            return a.typeId - b.typeId;
        case ThumbnailListCtrl::kSortDate:
            return a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
        default: {
            // Resolution compares by pixel count, multiplied in 64 bits so that large pictures do
            // not overflow an int: 640 x 480 gives 307200 and sorts below 800 x 600 with 480000.
            const long long x = static_cast<long long>(a.width) * a.height,
                            y = static_cast<long long>(b.width) * b.height;
            return x < y ? -1 : x > y ? 1 : 0;
        }
        }
    };
    // Descending tests c > 0 instead of reversing an ascending result, so entries with equal keys
    // keep their former order both ways: sort by name, then by size, and files of one size stay in
    // name order.
    std::stable_sort(list_.entries_.begin(), list_.entries_.end(), [&](const auto& a, const auto& b) {
        const int c = key(*a, *b);
        return ascending ? c < 0 : c > 0;
    });
    // The entries now stand at other indexes, so the page is set up and requested again under a
    // new request id.
    list_.ShowPage(1);
}

int ThumbnailListColumns::smallIconFor(const std::string& name, int typeClass)
{
    // The key joins the lower-case suffix and the type class: A.JPG of class 1 gives jpg/1. The
    // class is part of it because the fallback icon below is drawn from the class.
    const std::string suffix = QFileInfo(QString::fromStdString(name)).suffix().toLower().toStdString() + "/"
        + std::to_string(typeClass);
    for (size_t i = 0; i < list_.smallIconNames_.size(); ++i)
        if (list_.smallIconNames_[i] == suffix)
            return static_cast<int>(i);
    static QFileIconProvider provider;
    QIcon icon = provider.icon(QFileInfo(QString::fromStdString(name)));
    // A desktop without an icon theme has nothing to show: the kind's own drawn icon then.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        icon = SmallTypeIcon(typeClass);
    // The two vectors grow together, since an index found among the names is used as the icon's
    // index and stored in entries. Whoever empties them must set the entries' small icons back to
    // -1.
    list_.smallIcons_.push_back(icon);
    list_.smallIconNames_.push_back(suffix);
    return static_cast<int>(list_.smallIcons_.size()) - 1;
}

void ThumbnailListColumns::fillEntryDetails(ThumbnailListEntry& e)
{
    // An empty path marks a catalogued entry, whose details come from its FileItem; otherwise they
    // come from the path and the file on disk.
    if (e.path.empty()) {
        const FileItem file = e.file();
        e.typeId = file.fileType();
        e.smallIcon = smallIconFor(representativeName(e.typeId), fileTypeClass(e.typeId));
        e.name = cut128(file.name());
        e.size = file.fileSize();
        e.time = file.values().createdTime();
        if (fileTypeClass(e.typeId) == MediaType::kClassImage) {
            e.width = file.values().pixelWidth();
            e.height = file.values().pixelHeight();
            e.depth = file.values().bitsPerPixel();
        } else {
            e.width = e.height = e.depth = 0;
        }
        return;
    }
    if (e.name.empty()) {
        const int hidden = hiddenStateOfPath(e.path.c_str());
        std::string name;
        // For hidden states 1 and 2 the name comes from the volume's clearNameOf; without a
        // volume, or when that gives nothing, the path's own last part is used.
        if ((hidden == 2 || hidden == 1) && list_.volume_ != nullptr)
            name = lastPart(list_.volume_->clearNameOf(e.path));
        if (name.empty())
            name = lastPart(e.path);
        e.name = cut128(name);
    }
    if (e.typeId == 0)
        e.typeId = fileTypeFromExtension(e.path.c_str(), list_.volume_);
    e.smallIcon = smallIconFor(e.path, fileTypeClass(e.typeId));
    struct stat st { };
    // When stat fails, size and time stay as they were. The size stops at the largest 32-bit
    // value, so a 5 GB file shows as 4,194,303 KB instead of wrapping round to a small number.
    if (::stat(e.path.c_str(), &st) == 0) {
        e.size = static_cast<std::uint32_t>(std::min<long long>(st.st_size, 0xFFFFFFFFll));
        e.time = static_cast<std::uint32_t>(st.st_mtime);
    }
}

void ThumbnailListColumns::fillDetails()
{
    for (auto& e : list_.entries_)
        if (e->smallIcon < 0)
            fillEntryDetails(*e);
    list_.detailsFilled_ = true;
}

std::string ThumbnailListColumns::sizeText(std::uint32_t bytes)
{
    // Whole kilobytes, cut down; a file of fewer than 1024 bytes that is not empty shows 1, so
    // no file with contents reads as empty.
    const std::uint32_t kilobytes = bytes > 0 && bytes < 1024 ? 1 : bytes / 1024;
    std::string digits = std::to_string(kilobytes);
    std::string out;
    const int n = static_cast<int>(digits.size());
    // A comma goes in where the digits left are a multiple of three: for 1205, at i = 1 three are
    // left, giving 1,205. The test i > 0 keeps 512 from starting with a comma.
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[static_cast<size_t>(i)];
    }
    return out + " KB";
}

std::string ThumbnailListColumns::columnText(const ThumbnailListEntry& e, int column) const
{
    switch (column) {
    case 0:
        return e.name;
    case 1:
        return sizeText(e.size);
    case 2:
        return fileTypeName(e.typeId);
    case 3: {
        const std::time_t t = static_cast<std::time_t>(e.time);
        std::tm local {};
        localtime_r(&t, &local);
        char text[64];
        std::strftime(text, sizeof text, "%b %d, %Y", &local);
        return text;
    }
    case 4: {
        if (!e.path.empty() || fileTypeClass(e.typeId) != MediaType::kClassImage)
            return "-";
        char text[96];
        std::snprintf(text, sizeof text, "%d x %d pixels (%d bits)", e.width, e.height, e.depth);
        return text;
    }
    case 5: {
        if (!e.path.empty())
            return "-";
        char buffer[65] = {};
        e.file().properties().annotationText(buffer, sizeof buffer);
        std::string text(buffer);
        // The cast matters: where char is signed, the bytes of non-ASCII UTF-8 letters are
        // negative and would pass as below 32, turning into spaces.
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 32 || c == 127)
                c = ' ';
        return text.empty() ? "-" : text;
    }
    default:
        return {};
    }
}

QVariant ThumbnailListColumns::displayInfo(int item, int column, int role)
{
    ThumbnailListEntry* e = list_.GetEntry(item);
    if (e == nullptr)
        return {};
    // Only the entry asked for: a page shows a few of a list that may hold 100,000.
    if (e->smallIcon < 0)
        fillEntryDetails(*e);
    switch (role) {
    case Qt::DecorationRole:
        // In the icon view the delegate draws picture and caption as one cell, so decoration and
        // name stay empty there; the name still goes out through the accessible text role.
        if (list_.viewStyle() == ListCtrlEx::kIcon || column != 0)
            return {};
        if (e->smallIcon >= 0 && e->smallIcon < static_cast<int>(list_.smallIcons_.size()))
            return list_.smallIcons_[static_cast<size_t>(e->smallIcon)];
        return {};
    case Qt::DisplayRole:
        if (list_.viewStyle() == ListCtrlEx::kIcon && column == 0)
            return {};
        return QString::fromStdString(columnText(*e, column));
    case Qt::AccessibleTextRole:
        // What the cell captions (the icon view draws the name into the cell picture).
        return column == 0 ? QString::fromStdString(e->name) : QVariant();
    case Qt::TextAlignmentRole:
        return column == 1 ? QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::SizeHintRole:
        if (list_.viewStyle() == ListCtrlEx::kIcon)
            return list_.cellSize_;
        return {};
    default:
        return {};
    }
}

} // namespace quarn
