#include "web/scan_media_types.h"

#include "catalogue/media_type.h"

#include <atomic>
#include <cassert>

namespace quarn {
namespace {

std::atomic<ScanMediaTypes::DetectFunction> gDetect { nullptr };
std::atomic<ScanMediaTypes::KindFunction> gKind { nullptr };
// Set by the first Detect or KindOf: from then on the rules may not change (see Set).
std::atomic<bool> gRead { false };

void noteRead()
{
    // Read first, so that the many readers of a scan do not all write the flag's line.
    if (!gRead.load(std::memory_order_relaxed))
        gRead.store(true, std::memory_order_relaxed);
}

} // namespace

int ScanMediaTypes::DetectByExtension(const char* name)
{
    // Addresses carry no secured names worth resolving: no lookup is passed.
    return fileTypeFromExtension(name);
}

int ScanMediaTypes::ClassOfType(int type)
{
    return fileTypeClass(type);
}

int ScanMediaTypes::Detect(const char* name)
{
    noteRead();
    DetectFunction f = gDetect.load();
    return f ? f(name) : DetectByExtension(name);
}

int ScanMediaTypes::KindOf(int type)
{
    noteRead();
    KindFunction f = gKind.load();
    return f ? f(type) : ClassOfType(type);
}

void ScanMediaTypes::Set(DetectFunction detect, KindFunction kind)
{
    // Once a reader has read, other rules would give a scan under way two answers for one name;
    // setting the rules in place again (the catalogue's are those of an empty slot) changes
    // nothing and passes.
    const auto detectOf = [](DetectFunction f) { return f != nullptr ? f : &DetectByExtension; };
    const auto kindOf = [](KindFunction f) { return f != nullptr ? f : &ClassOfType; };
    [[maybe_unused]] const bool unchanged
        = detectOf(detect) == detectOf(gDetect.load()) && kindOf(kind) == kindOf(gKind.load());
    assert((!gRead.load() || unchanged) && "ScanMediaTypes::Set after a reader read");
    gDetect.store(detect);
    gKind.store(kind);
}

} // namespace quarn
