#include "web/scan_media_types.h"

#include <atomic>
#include <cstring>
#include <strings.h>

namespace quarn {
namespace {

std::atomic<ScanMediaTypes::DetectFunction> gDetect { nullptr };
std::atomic<ScanMediaTypes::KindFunction> gKind { nullptr };

struct ExtensionType {
    const char* extension;
    int type;
};

// The catalogue's extension table; any other extension is a data file (1).
constexpr ExtensionType kExtensions[] = {
    { "jpg", 2 },
    { "jpeg", 2 },
    { "jpe", 2 },
    { "bmp", 3 },
    { "dib", 3 },
    { "gif", 4 },
    { "tiff", 5 },
    { "tif", 5 },
    { "png", 6 },
    { "pict", 7 },
    { "pct", 7 },
    { "pcx", 8 },
    { "tga", 11 },
    { "fpx", 9 },
    { "pcd", 10 },
    { "wav", 12 },
    { "wave", 12 },
    { "ra", 13 },
    { "au", 14 },
    { "snd", 14 },
    { "voc", 15 },
    { "aif", 16 },
    { "aiff", 16 },
    { "aifc", 16 },
    { "iff", 17 },
    { "midi", 18 },
    { "mid", 18 },
    { "mod", 19 },
    { "mp1", 20 },
    { "mpeg1", 20 },
    { "mp2", 21 },
    { "mpeg2", 21 },
    { "mp3", 22 },
    { "mpeg3", 22 },
    { "mpeg", 23 },
    { "mpg", 23 },
    { "mpv", 23 },
    { "mpe", 23 },
    { "mpa", 23 },
    { "mov", 24 },
    { "qt", 24 },
    { "avi", 25 },
    { "rv", 26 },
    { "rm", 26 },
    { "html", 30 },
    { "htm", 30 },
    { "asp", 30 },
    { "cgi", 31 },
    { "exe", 32 },
    { "bat", 32 },
    { "sh", 32 },
    { "tar", 33 },
    { "tgz", 33 },
    { "zip", 34 },
    { "txt", 29 },
    { "vol", 107 },
};

bool inRange(int type, int low, int high)
{
    return type >= low && type <= high;
}

} // namespace

int ScanMediaTypes::DetectByExtension(const char* name)
{
    if (!name)
        return 0;
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return 0;
    for (const ExtensionType& e : kExtensions)
        if (strcasecmp(dot + 1, e.extension) == 0)
            return e.type;
    return 1;
}

int ScanMediaTypes::ClassOfType(int type)
{
    if (inRange(type, 2, 11) || type == 27 || type == 28)
        return 1;
    if (inRange(type, 12, 22) || type == 64 || type == 65 || type == 69 || inRange(type, 76, 80)
        || type == 88)
        return 2;
    if (inRange(type, 23, 26) || inRange(type, 35, 63) || inRange(type, 66, 68) || inRange(type, 70, 75)
        || inRange(type, 81, 87) || inRange(type, 89, 105))
        return 3;
    if (inRange(type, 29, 31))
        return 4;
    if (type == 1 || type == 33 || type == 34 || type == 106 || type == 107)
        return 5;
    if (type == 32)
        return 6;
    return 0;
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
