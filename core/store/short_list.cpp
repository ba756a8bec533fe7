#include "core/store/short_list.h"

#include "core/store/category_table.h"

namespace quarn {

bool ShortList::containsUnder(int id, const CategoryTable* table) const
{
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
