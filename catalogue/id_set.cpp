/*
 * Keeps a list of ids free of duplicates by scanning it from the start before each insertion, so
 * filling a set costs a number of comparisons that grows with the square of its size.
 */
#include "catalogue/id_set.h"

namespace quarn {

bool IdSet::add(std::uint16_t id)
{
    if (indexOf(id) >= 0)
        return false;
    ids_.append(id);
    return true;
}

void IdSet::removeAt(int index)
{
    ids_.removeAt(index);
}

int IdSet::at(int index) const
{
    if (index < 0)
        throw ArrayIndexError();
    return index < ids_.count() ? ids_.at(index) : index;
}

int IdSet::indexOf(int id) const
{
    for (int i = 0; i < ids_.count(); ++i)
        if (ids_.at(i) == id)
            return i;
    return -1;
}

bool IdSet::remove(int id)
{
    const int index = indexOf(id);
    if (index < 0)
        return false;
    ids_.removeAt(index);
    return true;
}

void IdSet::assignFrom(const std::uint16_t* ids, int count)
{
    ids_.clear();
    for (int i = 0; ids != nullptr && i < count; ++i)
        add(ids[i]);
}

void IdSet::assignFrom(const IdSet& other)
{
    // Without this check the clear below would empty the source before it is copied.
    if (&other == this)
        return;
    ids_.clear();
    for (int i = 0; i < other.count(); ++i)
        add(static_cast<std::uint16_t>(other.at(i)));
}

} // namespace quarn
