/*
 * Decides whether a path passes the current file-kind mode. Accepts reads the mode, classifies the
 * path with the installed classifier or, when none is set, with the extension table here, and
 * compares the two. The mode and the classifier are separate atomics, so another thread may change
 * either one between the two loads.
 */
#include "web/file_kind_filter.h"

#include <atomic>
#include <cstring>
#include <strings.h>

namespace quarn {
namespace {

std::atomic<int> gMode { 0 };
std::atomic<FileKindFilter::Classifier> gClassifier { nullptr };

struct ExtensionClass {
    const char* extension;
    int typeClass;
};

constexpr ExtensionClass kExtensions[] = {
    { "jpg", 1 },
    { "jpeg", 1 },
    { "jpe", 1 },
    { "jfif", 1 },
    { "png", 1 },
    { "gif", 1 },
    { "bmp", 1 },
    { "dib", 1 },
    { "tif", 1 },
    { "tiff", 1 },
    { "pcx", 1 },
    { "tga", 1 },
    { "ico", 1 },
    { "webp", 1 },
    { "pbm", 1 },
    { "pgm", 1 },
    { "ppm", 1 },
    { "wav", 2 },
    { "mp3", 2 },
    { "mid", 2 },
    { "midi", 2 },
    { "rmi", 2 },
    { "au", 2 },
    { "aif", 2 },
    { "aiff", 2 },
    { "snd", 2 },
    { "ogg", 2 },
    { "flac", 2 },
    { "wma", 2 },
    { "m4a", 2 },
    { "avi", 3 },
    { "mpg", 3 },
    { "mpeg", 3 },
    { "mpe", 3 },
    { "mov", 3 },
    { "qt", 3 },
    { "mp4", 3 },
    { "m4v", 3 },
    { "wmv", 3 },
    { "asf", 3 },
    { "mkv", 3 },
    { "webm", 3 },
    { "flv", 3 },
    { "txt", 4 },
    { "htm", 4 },
    { "html", 4 },
    { "nfo", 4 },
    { "zip", 5 },
    { "dat", 5 },
    { "exe", 6 },
    { "com", 6 },
    { "bat", 6 },
};

} // namespace

void FileKindFilter::SetMode(int kind)
{
    gMode.store(kind >= 1 && kind <= 3 ? kind : 0);
}

int FileKindFilter::Mode()
{
    return gMode.load();
}

int FileKindFilter::ClassByExtension(const char* path)
{
    if (!path)
        return 0;
    // The dot is sought only after the last slash, so a dotted folder name is not taken for an
    // extension: "a.jpg/readme" gives 0, "a.b/X.JPG" gives 1.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    if (!dot || !dot[1])
        return 0;
    for (const ExtensionClass& e : kExtensions)
        if (strcasecmp(dot + 1, e.extension) == 0)
            return e.typeClass;
    return 0;
}

void FileKindFilter::SetClassifier(Classifier classifier)
{
    gClassifier.store(classifier);
}

bool FileKindFilter::Accepts(const char* path)
{
    int mode = gMode.load();
    // Mode 0 passes every path, null included, without calling the classifier.
    if (mode == kAll)
        return true;
    Classifier c = gClassifier.load();
    int typeClass = c ? c(path) : ClassByExtension(path);
    // Classes 0, 4, 5 and 6 match no mode here, so such files pass only in mode 0.
    return (typeClass == 1 && mode == kImages) || (typeClass == 2 && mode == kAudio)
        || (typeClass == 3 && mode == kMovies);
}

int CategoryMenuIdToIndex(int commandId)
{
    // Command 1124 gives 0; the range is not checked, so a lower id gives a negative number.
    return commandId - 1124;
}

} // namespace quarn
