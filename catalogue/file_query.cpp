/*
 * Steps a cursor over the used slots of a volume's file table and stops at each record that passes
 * the filter. The setters turn wanted ids and a pattern text into two id sets, folded keywords and
 * flag bits; next() hands each used record to matches(), which joins the category check and the
 * pattern check as the match mode says. The constructors already rewind, so a new query stands on
 * its first match and a caller uses that record before calling next(). Setting a filter does not
 * move the cursor: the current record was chosen by the earlier filter until rewind() starts the
 * walk again.
 */
#include "catalogue/file_query.h"

#include "catalogue/catman.h"
#include "catalogue/file_item.h"
#include "catalogue/file_name_folds.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_record.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"

#include <array>
#include <cctype>
#include <optional>

namespace quarn {

namespace {

char folded(char c)
{
    return FileNameFolds::foldTable()[static_cast<unsigned char>(c)];
}

// Whether the folded pattern (without wildcards) stands anywhere in the text, case ignored.
bool containsFolded(std::string_view pattern, std::string_view text)
{
    // This test lets pattern[0] be read below, and the length test after it keeps the unsigned
    // subtraction from wrapping.
    if (pattern.empty())
        return true;
    if (pattern.size() > text.size())
        return false;
    const std::array<char, 256>& fold = FileNameFolds::foldTable();
    const char first = pattern[0];
    // The last start at which the pattern still fits: a text of 5 and a pattern of 3 give starts 0
    // to 2.
    const size_t last = text.size() - pattern.size();
    for (size_t i = 0; i <= last; ++i) {
        // The pattern comes in folded, so only the text goes through the table here.
        if (fold[static_cast<unsigned char>(text[i])] != first)
            continue;
        size_t k = 1;
        while (k < pattern.size() && fold[static_cast<unsigned char>(text[i + k])] == pattern[k])
            ++k;
        if (k == pattern.size())
            return true;
    }
    return false;
}

// Whether the whole of text matches the wildcard pattern ('*' any run of characters, '?' any
// one character), case ignored. Greedy with one point of return: linear in practice, never
// exponential.
bool wildcardMatch(std::string_view pattern, std::string_view text)
{
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // A '*' in the pattern is kept out of the literal comparison, so that it acts as a
        // wildcard even when the text holds a '*' at this place.
        if (p < pattern.size()
            && (pattern[p] == '?' || (pattern[p] != '*' && folded(pattern[p]) == folded(text[t])))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first takes no characters; star and resume record where to come back to if
            // the rest does not fit.
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // The last star takes one character more and the rest is tried again. With "a*c" on
            // "abcbc" the star first stops before the c at index 2, text is left over, and it
            // grows until the c at index 4 ends both. Earlier stars need no second try, since the
            // last one can take whatever they would have taken.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which may stand for nothing, can remain: "a*" matches
    // "a", "a?" does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool FileQuery::keywordIn(const Keyword& keyword, std::string_view text)
{
    return keyword.wildcards ? wildcardMatch(keyword.folded, text) : containsFolded(keyword.folded, text);
}

bool FileQuery::patternOccursIn(std::string_view pattern, std::string_view text)
{
    if (pattern.empty())
        return true;
    // A pattern stands anywhere in the text: it is matched as "*pattern*".
    std::string whole;
    whole.reserve(pattern.size() + 2);
    whole += '*';
    whole += pattern;
    whole += '*';
    // wildcardMatch folds both sides, so the pattern can be passed as the caller wrote it.
    return wildcardMatch(whole, text);
}

// A category manager that is not a CATMAN casts to null and counts as none; fill() then puts every
// wanted id in the user set.
FileQuery::FileQuery(Volume& volume)
    : FileQuery(storeOf(volume), dynamic_cast<CATMAN*>(volume.categoryManager()))
{ }

FileQuery::FileQuery(Volume& volume, const IdSet& selection, int mode)
    : FileQuery(storeOf(volume), dynamic_cast<CATMAN*>(volume.categoryManager()), selection, mode)
{ }

FileQuery::FileQuery(VolumeStore& volume, CATMAN* categories)
    : volume_(volume)
    , lock_(volume.lock())
    , catalogue_(volumeOf(volume))
    , categories_(categories)
    , user_(this)
    , automatic_(this)
{
    rewind();
}

FileQuery::FileQuery(VolumeStore& volume, CATMAN* categories, const IdSet& selection, int mode)
    : volume_(volume)
    , lock_(volume.lock())
    , catalogue_(volumeOf(volume))
    , categories_(categories)
    , user_(this)
    , automatic_(this)
    , mode_(mode)
{
    // The selection must be in place before the rewind, which already looks for the first match.
    // The null text leaves the query without keywords.
    setSelection(selection, nullptr, 0);
    rewind();
}

void FileQuery::setProgress(MessageTarget* target, uint32_t message, WParam wParam, int finalValue, int step)
{
    target_ = target;
    message_ = message;
    wParam_ = wParam;
    finalValue_ = finalValue;
    step_ = step;
}

void FileQuery::reportProgress(int position, bool forced)
{
    // The step is compared with 1 before the division, so a step of 0 never reaches the remainder.
    // A step of 10 posts at 10, 20 and so on.
    if (target_ && (forced || step_ <= 1 || position % step_ == 0))
        target_->post(message_, wParam_, position);
}

void FileQuery::rewind()
{
    lock_.AssertHeld();
    page_ = 0;
    slot_ = 0;
    position_ = 0;
    // Posted before next(), which may itself post several positions, or the final value when
    // nothing matches.
    reportProgress(0, true);
    next();
}

FileItem FileQuery::item() const
{
    lock_.AssertHeld();
    return current_ ? FileItem(catalogue_, current_) : FileItem();
}

int FileQuery::fileId() const
{
    lock_.AssertHeld();
    return current_ ? current_->id() : -1;
}

bool FileQuery::next()
{
    lock_.AssertHeld();
    current_ = nullptr;
    FileTable* table = volume_.fileTable();
    // page_ and slot_ are left just past the match, so the following call resumes behind it. Once
    // the pages are used up, a further call finds no record and posts the final value again.
    while (!current_ && table && page_ < table->pageCount()) {
        if (slot_ >= RecordPage::kRecords) {
            ++page_;
            slot_ = 0;
            // Back to the loop condition, so the new page number is checked against the page count
            // before pageAt is called with it.
            continue;
        }
        RecordPage& page = table->pageAt(page_);
        if (page.inUse(slot_)) {
            FileRecord& record = page.record(slot_);
            if (matches(record))
                current_ = &record;
            // Counted after the check and for rejected records too: while matches() runs,
            // position_ is the record's number from 0 among the used ones, and heldBy() passes
            // that number to the category manager.
            ++position_;
            reportProgress(position_, false);
        }
        ++slot_;
    }
    if (!current_)
        reportProgress(finalValue_, true);
    return current_ != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Filter

void FileQuery::fill(const uint16_t* ids, int count)
{
    user_.clear();
    automatic_.clear();
    // The cached lists belong to the previously wanted ids, so they go with them.
    indexBelow_.clear();
    // "Index" and "Directories" themselves are automatic too: no file is listed under them, they
    // hold files only through the categories below them.
    const int index = categories_ ? categories_->kindRoot(CategoryKind::kIndex) : -1;
    const int folders = categories_ ? categories_->kindRoot(CategoryKind::kDirectories) : -1;
    for (int i = 0; i < count; ++i) {
        const int id = ids[i];
        if (categories_ && (categories_->isAutomatic(id) || (id >= 0 && (id == index || id == folders))))
            automatic_.add(ids[i]);
        else
            user_.add(ids[i]);
    }
    // Set even when no id is given. Without keywords an empty selection matches no file in mode 1,
    // every file in mode 2 and just the files with an empty category list in mode 3.
    flags_ |= kCategoryFilter;
    // Wanting "Uncategorized" means: files without categories match as well. The id itself is
    // no category a file is listed under, so it leaves whichever set holds it.
    uncategorised_ = false;
    const int uncategorised = categories_ ? categories_->kindRoot(CategoryKind::kUncategorised) : -1;
    if (uncategorised >= 0 && (user_.contains(uncategorised) || automatic_.contains(uncategorised))) {
        uncategorised_ = true;
        user_.remove(uncategorised);
        automatic_.remove(uncategorised);
    }
}

void FileQuery::setCategories(const ShortList& wanted, const char* patterns, int fields)
{
    lock_.AssertHeld();
    setPatterns(patterns, fields);
    uint16_t ids[ShortList::kMax];
    for (int i = 0; i < wanted.count(); ++i)
        ids[i] = static_cast<uint16_t>(wanted.getAt(i));
    fill(ids, wanted.count());
}

void FileQuery::setSelection(const IdSet& selection, const char* patterns, int fields)
{
    lock_.AssertHeld();
    setPatterns(patterns, fields);
    std::vector<uint16_t> ids;
    ids.reserve(static_cast<size_t>(selection.count()));
    for (int i = 0; i < selection.count(); ++i)
        ids.push_back(static_cast<uint16_t>(selection.at(i)));
    fill(ids.data(), static_cast<int>(ids.size()));
}

void FileQuery::setPatterns(const char* text, int fields)
{
    patterns_.clear();
    keywords_.clear();
    // Only the pattern bits are cleared. The category filter bit and the wanted ids stay, so the
    // patterns can be changed on their own.
    flags_ &= ~(kPatternName | kPatternFirstText | kPatternSecondText);
    if (!text || !*text)
        return;
    std::string_view rest(text);
    while (true) {
        const size_t bar = rest.find('|');
        // Without a further bar the length is npos and the piece is all that remains. The text "
        // Cat || *.JPG " gives the patterns "Cat" and "*.JPG", with the keywords "cat" and
        // "**.jpg*".
        std::string_view piece = rest.substr(0, bar);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())))
            piece.remove_prefix(1);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back())))
            piece.remove_suffix(1);
        if (!piece.empty()) {
            patterns_.emplace_back(piece);
            Keyword keyword;
            keyword.wildcards = piece.find_first_of("*?") != std::string_view::npos;
            // The outer stars let a wildcard pattern stand anywhere in the text, because
            // wildcardMatch compares the whole of it. A plain pattern needs none, as
            // containsFolded tries each start.
            if (keyword.wildcards)
                keyword.folded += '*';
            for (char c : piece)
                keyword.folded += keyword.wildcards && (c == '*' || c == '?') ? c : folded(c);
            if (keyword.wildcards)
                keyword.folded += '*';
            keywords_.push_back(std::move(keyword));
        }
        if (bar == std::string_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    // The field values 1, 2 and 4 become the flag bits 2, 4 and 8, leaving bit 1 to the category
    // filter: fields 5 is stored as 10. matches() shifts them back.
    flags_ |= static_cast<uint32_t>(fields & 7) << 1;
}

void FileQuery::clearPatterns()
{
    setPatterns(nullptr, 0);
}

std::string_view FileQuery::fileNameOf(TextTable& paths, int pathIndex)
{
    if (pathIndex < 0)
        return {};
    // A volume keeps the names it read, folded, for the searches after this one.
    if (catalogue_ != nullptr)
        return fileNameFoldsOf(*catalogue_).name(paths, pathIndex).value_or(std::string_view());
    const std::optional<std::string_view> path = paths.viewAt(pathIndex);
    return path ? FileNameFolds::lastPart(*path) : std::string_view();
}

bool FileQuery::patternCheck(FileRecord& record, int fields)
{
    if (fields == 0 || patterns_.empty())
        return true;
    // Looked up once for all keywords, and only when one of the annotation texts is asked for.
    const FileAttribute* annotation = nullptr;
    if ((fields & (kFieldFirstText | kFieldSecondText)) != 0)
        if (FileAttributeTable* attributes = volume_.attributes())
            annotation = attributes->annotation(record.id());
    // The name as the disk has it: kept folded by the volume, or read in place (the view lasts
    // while the table is not used).
    TextTable* paths = volume_.textTable(VolumeStore::kPathTexts);
    std::string_view fileName;
    bool fileNameRead = false;
    for (const Keyword& keyword : keywords_) {
        if ((fields & kFieldName) != 0) {
            // The name as the list shows it (the title) and as the disk has it, extension and
            // all, so that "Elephants.jpg" finds the file it names.
            if (keywordIn(keyword, record.title()))
                return true;
            // The path is read only after the title has failed, and once per record however many
            // keywords there are. A flag is needed because a missing name is an empty view as
            // well.
            if (!fileNameRead) {
                fileName = paths != nullptr ? fileNameOf(*paths, record.pathIndex()) : std::string_view();
                fileNameRead = true;
            }
            if (keywordIn(keyword, fileName))
                return true;
        }
        if (annotation != nullptr) {
            if ((fields & kFieldFirstText) != 0 && annotation->first
                && keywordIn(keyword, *annotation->first))
                return true;
            if ((fields & kFieldSecondText) != 0 && annotation->second
                && keywordIn(keyword, *annotation->second))
                return true;
        }
    }
    return false;
}

bool FileQuery::categoryCheck(FileRecord& record)
{
    const CategoryTable* table = includeSubcategories_ && categories_ ? categories_->categories() : nullptr;
    const ShortList& list = record.categories();
    bool listed = false;
    if (!user_.empty()) {
        switch (mode_) {
        case kAny:
            listed = list.matchesAny(user_, table);
            break;
        case kExactly:
            // No category table is passed here, so including subcategories does not widen the user
            // categories in this mode.
            listed = list.matchesExactly(user_);
            break;
        default:
            listed = list.matchesAll(user_, table);
            break;
        }
    }
    const int wanted = automatic_.count();
    int held = 0;
    for (int i = 0; i < wanted && categories_; ++i) {
        if (heldBy(automatic_.at(i), record)) {
            ++held;
            // One hit settles mode 1; the other modes need the full count.
            if (mode_ == kAny)
                break;
        }
    }
    bool match = false;
    switch (mode_) {
    case kAny:
        match = listed || held >= 1;
        break;
    case kAll:
        // With no user category wanted, listed stays false and must not count against the file.
        // With one user category and two automatic ones wanted, the file must pass the list check
        // and held must reach 2.
        match = (listed || user_.empty()) && held >= wanted;
        break;
    case kExactly:
        // When only automatic categories are wanted, the file's own list has to be empty. held
        // counts wanted categories alone, so being held by further automatic ones does not rule a
        // file out.
        match = (listed || (user_.empty() && list.count() == 0)) && held == wanted;
        break;
    default:
        break;
    }
    // An alternative to the mode's own result: with "Uncategorized" and one user category wanted
    // in mode 2, a file with an empty list passes although it is not listed under that category.
    return match || (uncategorised_ && list.count() == 0);
}

bool FileQuery::heldBy(int id, FileRecord& record)
{
    // Needs a category manager; the loop in categoryCheck() does not call this without one.
    if (categories_->fileInIndexCategory(id, record, position_, includeSubfolders_ || includeSubcategories_))
        return true;
    if (!includeSubcategories_)
        return false;
    auto below = indexBelow_.find(id);
    // The categories below are gathered once per wanted id, not once per file, and an empty result
    // is kept as well.
    if (below == indexBelow_.end())
        below = indexBelow_.emplace(id, categories_->indexCategoriesBelow(id)).first;
    for (int each : below->second)
        if (categories_->fileInIndexCategory(each, record, position_))
            return true;
    return false;
}

bool FileQuery::wantsCategories() const
{
    // uncategorised_ is tested apart because fill() takes that id out of both sets, which may
    // leave them empty although something is wanted.
    return (flags_ & kCategoryFilter) != 0 && (!user_.empty() || !automatic_.empty() || uncategorised_);
}

bool FileQuery::matches(FileRecord& record)
{
    // Comes before the mode is looked at, so a query without any filter passes every file in
    // whatever mode.
    if (flags_ == 0)
        return true;
    const int fields = static_cast<int>((flags_ >> 1) & 7);
    const bool categoryFilter = (flags_ & kCategoryFilter) != 0;
    const bool keyword = fields != 0 && !patterns_.empty();
    switch (mode_) {
    case kAny:
        // A keyword narrows the files of the wanted categories; with no category wanted it
        // searches the whole volume.
        if (keyword)
            return (!wantsCategories() || categoryCheck(record)) && patternCheck(record, fields);
        // No keyword is in force here, so the categories alone decide.
        return categoryFilter && categoryCheck(record);
    case kAll:
    case kExactly:
        if (fields == 0)
            return categoryFilter && categoryCheck(record);
        return (!categoryFilter || categoryCheck(record)) && patternCheck(record, fields);
    default:
        return false;
    }
}

} // namespace quarn
