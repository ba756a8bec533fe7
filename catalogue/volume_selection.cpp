// The volume's categories and selection: categories added and erased and the categories given to
// added files (Volume), the marked set, name patterns and mode, and the walk through the selected
// files (VolumeSelection).
#include "catalogue/volume_selection.h"
#include "catalogue/store_access/volume_store_access.h"

#include "catalogue/volume.h"

#include "catalogue/file_item.h"
#include "catalogue/volume_categories.h"
#include "core/store/category_table.h"
#include "core/store/file_table.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"

#include <algorithm>
#include <cctype>

namespace quarn {

namespace {

// Folds both sides one byte at a time, so a letter stored as several bytes matches only in the
// same case. An empty part is found in every text.
bool containsNoCase(const std::string& text, const std::string& part)
{
    if (part.empty())
        return true;
    // tolower is defined only for unsigned char values and EOF, so a negative char must be cast
    // first.
    auto fold = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [&](char a, char b) {
        return fold(a) == fold(b);
    }) != text.end();
}
// The selection walk the volume uses while no category manager gives it a better one: the
// marked categories checked against each file's own list by the mode, and the name patterns
// against its name.
class BasicSelectionQuery : public SelectionQuery {
public:
    // Copies the marked ids and splits the patterns here, so marks or patterns changed later do
    // not reach a walk already under way; they count once a new query is made.
    BasicSelectionQuery(Volume& volume, const IdSet& marked, int mode, const char* patterns, int fields)
        : volume_(volume)
        , mode_(mode)
        , fields_(fields)
    {
        for (int i = 0; i < marked.count(); ++i)
            wanted_.add(static_cast<uint16_t>(marked.at(i)));
        std::string text = patterns ? patterns : "";
        size_t start = 0;
        // The bound includes text.size() so that the piece after the last bar is read too. For "a|
        // b", the first pass takes "a" and sets start to 2; the second finds no bar, takes " b",
        // trims it to "b" and sets start to 5, which ends the loop.
        while (start <= text.size()) {
            const size_t bar = std::min(text.find('|', start), text.size());
            std::string piece = text.substr(start, bar - start);
            const size_t first = piece.find_first_not_of(" \t\r\n\f\v");
            const size_t last = piece.find_last_not_of(" \t\r\n\f\v");
            // Blank pieces, as in "a||b", are dropped: an empty pattern would match every name.
            if (first != std::string::npos)
                patterns_.push_back(piece.substr(first, last - first + 1));
            start = bar + 1;
        }
        // Must come last, as the search for the first match already reads wanted_ and patterns_.
        rewind();
    }

    void rewind() override
    {
        page_ = 0;
        slot_ = -1;
        next();
    }

    // Goes on from the slot after the last match, since page_ and slot_ keep their place between
    // calls. Once the pages run out, current_ stays null.
    bool next() override
    {
        current_ = nullptr;
        FileTable* files = storeOf(volume_).fileTable();
        if (!files)
            return false;
        while (page_ < files->pageCount()) {
            RecordPage& page = files->pageAt(page_);
            // slot_ is raised before it is used, so it rests at -1 before a page's first record.
            if (++slot_ >= RecordPage::kRecords) {
                ++page_;
                slot_ = -1;
                continue;
            }
            if (page.inUse(slot_) && matches(page.record(slot_))) {
                current_ = &page.record(slot_);
                return true;
            }
        }
        return false;
    }

    FileRecord* record() const override { return current_; }

private:
    // An empty wanted_ never reaches the list comparisons; the switch decides instead. With
    // nothing marked, mode 1 accepts no file, mode 2 accepts all of them and mode 3 only files
    // without categories.
    bool categoryCheck(const FileRecord& record) const
    {
        const ShortList& list = record.categories();
        const bool a = wanted_.count() > 0
            && (mode_ == 1       ? list.matchesAny(wanted_)
                    : mode_ == 3 ? list.matchesExactly(wanted_)
                                 : list.matchesAll(wanted_));
        switch (mode_) {
        case 1:
            return a;
        case 2:
            return a || wanted_.count() == 0;
        case 3:
            return a || (wanted_.count() == 0 && list.count() == 0);
        default:
            return false;
        }
    }

    bool patternCheck(const FileRecord& record) const
    {
        if ((fields_ & 1) == 0 || patterns_.empty())
            return true;
        const std::string name = record.name(storeOf(volume_));
        for (const std::string& p : patterns_)
            if (containsNoCase(name, p))
                return true;
        return false;
    }

    // Mode 1 joins the two checks with "or", modes 2 and 3 with "and". patternCheck answers true
    // when there are no patterns, so mode 1 must test patterned first, or every file would match.
    bool matches(const FileRecord& record) const
    {
        const bool patterned = (fields_ & 1) != 0 && !patterns_.empty();
        if (mode_ == 1)
            return categoryCheck(record) || (patterned && patternCheck(record));
        if (mode_ == 2 || mode_ == 3)
            return categoryCheck(record) && (!patterned || patternCheck(record));
        return false;
    }

    Volume& volume_;
    ShortList wanted_;
    std::vector<std::string> patterns_;
    int mode_;
    int fields_;
    int page_ = 0;
    int slot_ = -1;
    FileRecord* current_ = nullptr;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Categories and selection

VolumeSelection::VolumeSelection(Volume& volume)
    : volume_(volume)
    , marked_(&volume)
{ }

// Defined here because the header only declares the types held by the unique_ptr members, and
// destroying them needs the full types.
VolumeSelection::~VolumeSelection() = default;

void VolumeSelection::dropCategoryIds()
{
    categoryIds_.reset();
}

void VolumeSelection::dropQuery()
{
    query_.reset();
    categoryIds_.reset();
}

// Marks, patterns and mode hold no record pointers and are kept, so the next walk can build its
// query from them again.
void VolumeSelection::dropFiles()
{
    current_.reset();
    visited_.clear();
    query_.reset();
    categoryIds_.reset();
}

// Returns the category's id, or -1 for a missing name. Without a category manager, any negative
// parent is stored as -1.
int Volume::addCategory(const char* name, int parent)
{
    RecursiveLockGuard guard(store_.lock());
    if (!name || !*name)
        return -1;
    // A volume that cannot be written finds its categories but makes none.
    if (!canWrite())
        return store_.categories() ? store_.categories()->findExact(name, parent < 0 ? -1 : parent) : -1;
    int id;
    if (categories_) {
        id = categories_->findOrAddCategory(name, parent);
    } else {
        CategoryRecord record;
        record.setName(name);
        record.parent = static_cast<int16_t>(parent < 0 ? -1 : parent);
        id = store_.files().categoryIdByName(record);
    }
    if (id >= 0)
        flags().setTreeChanged(1);
    return id;
}

bool Volume::deleteCategory(int id)
{
    RecursiveLockGuard guard(store_.lock());
    if (id < 0 || !store_.categories())
        return false;
    // The category and everything below it leave the selection; the store takes them off
    // every file (the counts follow) and erases them with their aliases.
    std::vector<int> ids { id };
    {
        // The ids below are gathered before the erase, while the table can still be walked. The
        // block ends the list's life before the table changes.
        CategoryIdList below(*store_.categories(), id);
        while (CategoryRecord* r = below.next())
            if (r->id != id)
                ids.push_back(r->id);
    }
    // The selections are touched only after the store has erased the category, so a failed erase
    // leaves them as they were.
    const bool erased = store_.files().eraseCategory(id) != 0;
    if (!erased)
        return false;
    for (int each : ids) {
        selection_.markedCategories().remove(each);
        selected_.remove(static_cast<uint16_t>(each));
    }
    if (categories_)
        categories_->categoryErased(id);
    selection_.dropCategoryIds();
    return true;
}

void Volume::selectCategory(int id)
{
    RecursiveLockGuard guard(store_.lock());
    // Ids are kept in 16 bits; without the range check 65536 would be added as 0 and -1 as 65535.
    if (id >= 0 && id <= 0xFFFF)
        selected_.add(static_cast<uint16_t>(id));
}

void Volume::clearSelectedCategories()
{
    RecursiveLockGuard guard(store_.lock());
    selected_.clear();
}

ShortList Volume::selectedCategories() const
{
    RecursiveLockGuard guard(const_cast<Volume*>(this)->store_.lock());
    return selected_;
}

void VolumeSelection::markCategory(int id)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    if (id >= 0 && id <= 0xFFFF)
        marked_.add(static_cast<uint16_t>(id));
}

void VolumeSelection::setSelectionPatterns(const char* text, int fields)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    if (text && *text) {
        patternText_ = text;
        hasPatterns_ = true;
        patternFields_ = fields;
    } else {
        patternText_.clear();
        hasPatterns_ = false;
        patternFields_ = 0;
    }
}

std::string VolumeSelection::selectionPatterns() const
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    return patternText_;
}

int VolumeSelection::selectionPatternFields() const
{
    return patternFields_;
}

// Takes effect with the next query made. BasicSelectionQuery matches no file for a mode other than
// 1, 2 or 3.
void VolumeSelection::setSelectionMode(int mode)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    selectionMode_ = mode;
}

int VolumeSelection::selectionMode() const
{
    return selectionMode_;
}

// The mode is kept. With the default mode 3 and nothing marked, the next basic walk finds the
// files that have no categories.
void VolumeSelection::resetSelection()
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    marked_.clear();
    patternText_.clear();
    hasPatterns_ = false;
    patternFields_ = 0;
    visited_.clear();
    query_.reset();
    current_.reset();
}

// The category manager is asked first, and the basic query steps in when there is no manager or it
// returns null. Callers hold the volume lock.
void VolumeSelection::makeSelectionQuery()
{
    const char* patterns = hasPatterns_ ? patternText_.c_str() : nullptr;
    query_.reset();
    if (VolumeCategories* categories = volume_.categoryManager())
        query_ = categories->makeSelectionQuery(marked_, selectionMode_, patterns, patternFields_);
    if (!query_)
        query_ = std::make_unique<BasicSelectionQuery>(
            volume_, marked_, selectionMode_, patterns, patternFields_);
}

// The query is the same one nextSelectedFile steps through, so moving it moves that walk. The
// pointer ends when the query is remade or dropped.
SelectionQuery* VolumeSelection::selectionQuery()
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    if (!query_)
        makeSelectionQuery();
    return query_.get();
}

FileItem* VolumeSelection::nextSelectedFile(bool restart)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    // A fresh query already stands on its first match, so calling next() on it as well would skip
    // that file.
    if (!query_ || restart)
        makeSelectionQuery();
    else
        query_->next();
    FileRecord* record = query_ ? query_->record() : nullptr;
    if (!record) {
        current_.reset();
        return nullptr;
    }
    current_ = std::make_unique<FileItem>(&volume_, record);
    // A restart does not empty visited_, so the limit counts across walks until the list is
    // cleared.
    if (static_cast<int>(visited_.size()) < visitedLimit_)
        visited_.push_back(*current_);
    return current_.get();
}

int VolumeSelection::nextSelectedFiles(std::vector<FileItem>& out, int max, bool restart)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    int added = 0;
    for (; added < max; ++added) {
        // restart counts only on the first pass; otherwise each round would rebuild the query and
        // append the first match again.
        if (!query_ || (restart && added == 0))
            makeSelectionQuery();
        else
            query_->next();
        FileRecord* record = query_ ? query_->record() : nullptr;
        if (!record)
            break;
        out.emplace_back(&volume_, record);
        if (static_cast<int>(visited_.size()) < visitedLimit_)
            visited_.push_back(out.back());
    }
    // Falling short of max means the walk has ended, so there is no current file. With 5 matches
    // and max 3, the first call appends 3 and makes the third current; the second appends 2 and
    // leaves none.
    if (added < max)
        current_.reset();
    else
        current_ = std::make_unique<FileItem>(out.back());
    return added;
}

void VolumeSelection::forgetFile(int fileId, const FileItem* caller)
{
    // A file met in several walks can be in visited_ more than once; all its copies go.
    visited_.erase(std::remove_if(visited_.begin(), visited_.end(),
                       [fileId](const FileItem& item) { return item.fileId() == fileId; }),
        visited_.end());
    // The current file may be the very handle being removed: it is emptied by its caller.
    if (current_ && current_.get() != caller && current_->fileId() == fileId)
        current_.reset();
}

int VolumeSelection::visitedCount() const
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    return static_cast<int>(visited_.size());
}

// Returns a copy, so it outlives later changes to the list; an index out of range gives a default
// FileItem.
FileItem VolumeSelection::visitedAt(int i) const
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    if (i < 0 || i >= static_cast<int>(visited_.size()))
        return FileItem();
    return visited_[static_cast<size_t>(i)];
}

// Builds the list anew on each call. A negative root id means no root is set, and all categories
// are listed even when all is false.
int VolumeSelection::categoryIdList(bool all)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    CategoryTable* table = categoryTableOf(volume_);
    if (!table) {
        categoryIds_.reset();
        return 0;
    }
    const int root = volume_.idArrayAt(VolumeCategories::kRootKind);
    if (all || root < 0)
        categoryIds_ = std::make_unique<CategoryIdList>(*table);
    else
        categoryIds_ = std::make_unique<CategoryIdList>(*table, root);
    return categoryIds_->count();
}
} // namespace quarn
