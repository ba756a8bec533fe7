#include "core/store/structure_places.h"

#include <algorithm>

namespace quarn {

void StructurePlaces::clear()
{
    places_.clear();
    runningEnd_.clear();
    owners_.clear();
}

uint16_t StructurePlaces::owner(const std::string& name)
{
    const auto known = std::find(owners_.begin(), owners_.end(), name);
    if (known != owners_.end())
        return static_cast<uint16_t>(known - owners_.begin());
    owners_.push_back(name);
    return static_cast<uint16_t>(owners_.size() - 1);
}

void StructurePlaces::sort()
{
    std::sort(places_.begin(), places_.end(),
        [](const StructurePlace& a, const StructurePlace& b) { return a.from < b.from; });
    runningEnd_.resize(places_.size());
    uint32_t end = 0;
    for (size_t i = 0; i < places_.size(); ++i) {
        end = std::max(end, places_[i].to);
        runningEnd_[i] = end;
    }
}

void StructurePlaces::insert(uint32_t from, uint32_t bytes, uint16_t owner, int32_t number)
{
    const auto at = std::upper_bound(places_.begin(), places_.end(), from,
        [](uint32_t value, const StructurePlace& p) { return value < p.from; });
    const auto i = static_cast<size_t>(at - places_.begin());
    places_.insert(at, { from, from + bytes, owner, number });
    runningEnd_.insert(runningEnd_.begin() + static_cast<std::ptrdiff_t>(i), 0);
    // Pages are mostly taken at the end of the file: only the ends from the new place on change.
    uint32_t end = i > 0 ? runningEnd_[i - 1] : 0;
    for (size_t k = i; k < places_.size(); ++k) {
        end = std::max(end, places_[k].to);
        if (k > i && runningEnd_[k] == end)
            break; // the ends further on are as they were
        runningEnd_[k] = end;
    }
}

const StructurePlace* StructurePlaces::meets(uint32_t from, uint32_t bytes) const
{
    const uint64_t to = static_cast<uint64_t>(from) + bytes;
    // The places that start before the stretch ends; the one reaching furthest decides.
    const auto after = std::lower_bound(places_.begin(), places_.end(), to,
        [](const StructurePlace& p, uint64_t end) { return p.from < end; });
    auto n = static_cast<size_t>(after - places_.begin());
    if (n == 0 || runningEnd_[n - 1] <= from)
        return nullptr;
    // Walk back to a place that reaches into the stretch (the nearest one almost always does).
    while (n > 0 && places_[n - 1].to <= from)
        --n;
    return n > 0 ? &places_[n - 1] : nullptr;
}

std::string StructurePlaces::describe(const StructurePlace& place) const
{
    std::string text = ownerName(place.owner);
    if (const size_t at = text.find('%'); at != std::string::npos)
        text.replace(at, 1, std::to_string(place.number));
    return text;
}

} // namespace quarn
