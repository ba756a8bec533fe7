#include "core/store/short_list.h"

#include "core/store/category_table.h"
#include "core/threads/recursive_lock.h"

namespace quarn {

namespace {

// A check against a table reads its records, which belong to the holder of the store's volume
// lock: a caller without it stops the program (builds with assertions on), whether or not the
// walk would reach the table. A table made alone has no lock to check.
void holdsVolumeLock(const CategoryTable* table)
{
    if (table)
        assertHeldIfGiven(table->volumeLock());
}

} // namespace

bool ShortList::containsUnder(int id, const CategoryTable* table) const
{
    holdsVolumeLock(table);
    if (id < 0 || id > 0xFFFF)
        return false;
    for (int i = 0; i < count_; ++i) {
        if (ids_[i] == id)
            return true;
        if (table && table->isDescendant(ids_[i], id))
            return true;
    }
    return false;
}

} // namespace quarn
