// How a file's category list (its ShortList) is compared with a set of wanted categories, as
// queries and selections compare them. With a category table, a category counts for every
// category above it: a file listed under "Beach" is also found when "Photos", the parent of
// "Beach", is wanted. Without a table only equal ids count.
//
// Pure functions over values the caller holds; the table (when given) must not change during
// the call. Same thread rules as the table.
#pragma once

#include "catalogue/id_set.h"
#include "core/short_list.h"

namespace quarn {

class CategoryTable;

// True when an entry of the list equals the id or (with a table) lies below it.
bool containsUnder(const ShortList& list, int id, const CategoryTable* table);
// Every wanted id is in the list, or (with a table) has a listed category below it. An empty
// wanted set matches every list.
bool matchesAll(const ShortList& list, const IdSet& wanted, const CategoryTable* table);
// Some wanted id is in the list, or (with a table) lies above a listed category. An empty
// wanted set matches nothing.
bool matchesAny(const ShortList& list, const IdSet& wanted, const CategoryTable* table);
// The list holds as many ids as the set and every wanted id is found in it (with a table, a
// listed category below a wanted one counts as found).
bool matchesExactly(const ShortList& list, const IdSet& wanted, const CategoryTable* table);

} // namespace quarn
