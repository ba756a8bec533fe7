#include "web/scan_media_types.h"

#include "catalogue/media_type.h"

#include <atomic>

namespace quarn {
namespace {

std::atomic<ScanMediaTypes::DetectFunction> gDetect { nullptr };
std::atomic<ScanMediaTypes::KindFunction> gKind { nullptr };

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
    DetectFunction f = gDetect.load();
    return f ? f(name) : DetectByExtension(name);
}

int ScanMediaTypes::KindOf(int type)
{
    KindFunction f = gKind.load();
    return f ? f(type) : ClassOfType(type);
}

void ScanMediaTypes::Set(DetectFunction detect, KindFunction kind)
{
    gDetect.store(detect);
    gKind.store(kind);
}

} // namespace quarn
