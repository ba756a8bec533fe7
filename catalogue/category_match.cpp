/*
 * Compares a file's category ids with a wanted set by plain search: containsUnder settles one
 * wanted id, and the three set comparisons are built on it.
 */
#include "catalogue/category_match.h"

#include "core/category_table.h"

namespace quarn {

bool containsUnder(const ShortList& list, int id, const CategoryTable* table)
{
    for (int i = 0; i < list.count(); ++i) {
        const int listed = list.getAt(i);
        if (listed == id || (table && table->isDescendant(listed, id)))
            return true;
    }
    return false;
}

bool matchesAll(const ShortList& list, const IdSet& wanted, const CategoryTable* table)
{
    for (int i = 0; i < wanted.count(); ++i)
        if (!containsUnder(list, wanted.at(i), table))
            return false;
    return true;
}

bool matchesAny(const ShortList& list, const IdSet& wanted, const CategoryTable* table)
{
    for (int i = 0; i < wanted.count(); ++i)
        if (containsUnder(list, wanted.at(i), table))
            return true;
    return false;
}

bool matchesExactly(const ShortList& list, const IdSet& wanted, const CategoryTable* table)
{
    // The equal count rules out extra entries: a list of 3 and 5 against a wanted 3 fails here,
    // before an id is searched.
    return list.count() == wanted.count() && matchesAll(list, wanted, table);
}

} // namespace quarn
