/*
 * Reads and replaces the aliases of a volume's categories as plain strings. Reading copies the
 * names out of the alias table under the volume lock, so the results stay usable after it is
 * released. Replacing runs in a fixed order: check the aliases, swap them category by category,
 * flush the volume, rebuild the pattern set. The two helpers ending in Held take no lock
 * themselves, so their caller must hold it.
 */
#include "catalogue/category_aliases.h"

#include "catalogue/category_kind.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/volume_store_files.h"
#include "core/threads/recursive_lock.h"

#include <algorithm>
#include <cctype>

namespace quarn {

namespace {

// Names without regard to case; where one is a prefix of the other the longer comes first.
bool nameBefore(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Without the cast, a byte above 0x7F could reach std::tolower as a negative int, for
        // which its result is undefined.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    // "Cartoon" sorts before "Car": the first three letters agree and 7 > 3. Names equal but for
    // case give false both ways, as a sort order requires.
    return a.size() > b.size();
}

// The aliases of a category; the volume lock is held.
std::vector<std::string> aliasesHeld(Volume& volume, int categoryId)
{
    std::vector<std::string> out;
    if (CategoryAliasTable* table = storeOf(volume).aliases()) {
        CategoryIterator it(*table, categoryId);
        while (it.next())
            if (const CategoryAlias* alias = it.alias())
                out.emplace_back(alias->name);
    }
    return out;
}

// Puts the aliases in place of the category's; false (the old ones back, as far as the table takes
// them) when the table refused one. The volume lock is held.
bool replaceHeld(
    Volume& volume, CategoryAliasTable& table, int categoryId, const std::vector<std::string>& aliases)
{
    // The copy must be taken before the delete, since it is all there is to restore from.
    const std::vector<std::string> before = aliasesHeld(volume, categoryId);
    (void)table.deleteCategory(categoryId);
    // With old aliases {a, b} and new {c, d}, a refusal of d removes c again and puts a and b
    // back.
    for (const std::string& alias : aliases)
        if (!alias.empty()
            && storeOf(volume).files().addAlias(CategoryAlias(alias.c_str(), categoryId)) < 0) {
            (void)table.deleteCategory(categoryId);
            for (const std::string& old : before)
                (void)storeOf(volume).files().addAlias(CategoryAlias(old.c_str(), categoryId));
            return false;
        }
    return true;
}

} // namespace

std::vector<std::string> SplitAliases(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    // In "a, b, " the last separator sets start to the text's length; substr then yields an empty
    // piece, which is dropped, and the loop ends.
    while (start <= text.size()) {
        const size_t at = text.find(", ", start);
        std::string piece = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!piece.empty())
            out.push_back(std::move(piece));
        if (at == std::string::npos)
            break;
        start = at + 2;
    }
    return out;
}

std::string JoinAliases(const std::vector<std::string>& aliases)
{
    std::string out;
    for (const std::string& alias : aliases) {
        // Skipped before the separator is added, so {"a", "", "b"} gives "a, b".
        if (alias.empty())
            continue;
        if (!out.empty())
            out += ", ";
        out += alias;
    }
    return out;
}

std::string CategoryAliasFault(const std::string& alias)
{
    if (alias.size() > static_cast<size_t>(CategoryAlias::kMaxName))
        return "The alias \"" + alias.substr(0, 20) + "...\" is longer than 50 characters.";
    // The unsigned type lets bytes from 0x80 up pass; as negative chars they would count as below
    // 0x20.
    for (unsigned char c : alias)
        if (c < 0x20 || c == 0x7F)
            return "An alias cannot hold control characters.";
    return {};
}

std::vector<CategoryAliasRow> UserCategoryAliases(Volume& volume)
{
    std::vector<CategoryAliasRow> rows;
    {
        RecursiveLockGuard guard(storeOf(volume).lock());
        const int userRoot = volume.idArrayAt(CategoryKind::kUser);
        CategoryTable* table = categoryTableOf(volume);
        if (table == nullptr || userRoot < 0)
            return rows;
        for (int i = 0; i < table->slotCount(); ++i) {
            const CategoryRecord* record = table->slotRecord(i);
            if (record != nullptr && record->inUse() && table->hasAncestor(record, userRoot))
                rows.push_back({ record->id, record->name, aliasesHeld(volume, record->id) });
        }
    }
    // The rows are copies, so sorting needs no lock. Names equal but for case keep their slot
    // order.
    std::stable_sort(rows.begin(), rows.end(),
        [](const CategoryAliasRow& a, const CategoryAliasRow& b) { return nameBefore(a.name, b.name); });
    return rows;
}

std::vector<std::string> CategoryAliases(Volume& volume, int categoryId)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    return aliasesHeld(volume, categoryId);
}

AliasSaveResult ReplaceCategoryAliases(Volume& volume, const std::vector<AliasReplacement>& rows)
{
    // Runs before anything is touched, so a refusal leaves table, file and pattern set as they
    // were.
    for (const AliasReplacement& row : rows)
        for (const std::string& alias : row.aliases)
            if (std::string fault = CategoryAliasFault(alias); !fault.empty())
                return { AliasSaveResult::kRefused, std::move(fault) };
    AliasSaveResult result;
    {
        RecursiveLockGuard guard(storeOf(volume).lock());
        CategoryAliasTable* table = storeOf(volume).aliases();
        CategoryTable* categories = categoryTableOf(volume);
        // When a category is given twice, the later row replaces what the earlier one stored.
        for (const AliasReplacement& row : rows) {
            const CategoryRecord* record = categories != nullptr ? categories->get(row.categoryId) : nullptr;
            if (table == nullptr || record == nullptr)
                continue;
            // The replacement stands first in the condition so that it runs for each row even
            // after a failure; ok() only keeps the first failure's message from being overwritten.
            if (!replaceHeld(volume, *table, row.categoryId, row.aliases) && result.ok())
                result = { AliasSaveResult::kNotKept,
                    "The aliases of \"" + std::string(record->name)
                        + "\" could not be kept: the volume takes no more aliases." };
        }
    }
    // The outcome is held back so that the pattern set is rebuilt from the table in memory even
    // when writing failed.
    const bool written = volume.flush(0);
    {
        RecursiveLockGuard guard(storeOf(volume).lock());
        storeOf(volume).files().rebuildPatternSet();
    }
    // An earlier kNotKept outranks a failed write; kNotWritten leaves fault empty.
    if (!written && result.ok())
        result.outcome = AliasSaveResult::kNotWritten;
    return result;
}

} // namespace quarn
