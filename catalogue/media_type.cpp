/*
 * Maps between file type ids, display names, extensions and broad classes by walking constant
 * tables, and recognises some types by their first bytes. detectFile joins the two ways: it takes
 * the type from the name, reads the file only when that type is one whose header can be checked,
 * and lets a header it finds overrule the name. scanHeaderBytes does the search for both files and
 * streams, trying SniffHeader at successive offsets. A type id of 0 stands for no type found, and
 * no state is kept between calls.
 */
#include "catalogue/media_type.h"

#include "core/files/data_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

struct NamedType {
    int id;
    const char* name;
};

// Display names by id; ids missing here show "other".
constexpr NamedType kTypeNames[] = {
    { 1, "Data File" },
    { 2, "JPEG" },
    { 3, "DIB" },
    { 4, "GIF" },
    { 5, "TIFF" },
    { 6, "PNG" },
    { 8, "PCX" },
    { 11, "TGA" },
    { 12, "WAV" },
    { 13, "Real Audio" },
    { 14, "Sun AU" },
    { 15, "VOC" },
    { 16, "AIFF" },
    { 17, "IFF" },
    { 18, "MIDI" },
    { 19, "ProTracker MOD" },
    { 20, "MPEG-1 Level 1 Audio" },
    { 21, "MPEG-1 Level 2 Audio" },
    { 22, "MPEG-1 Level 3 Audio" },
    { 27, "Collection" },
    { 28, "Sequence" },
    { 29, "text" },
    { 30, "HTML" },
    { 31, "CGI Script" },
    { 32, "Executable" },
    { 33, "TAR Archive" },
    { 34, "ZIP Archive" },
    { 35, "YVU9 Media" },
    { 36, "Y411 Media" },
    { 37, "Y41P Media" },
    { 38, "YUY2 Media" },
    { 39, "YVYU Media" },
    { 40, "UYVY Media" },
    { 41, "Y211 Media" },
    { 42, "YV12 Media" },
    { 43, "CLJR Media" },
    { 44, "IF09 Media" },
    { 45, "CPLA Media" },
    { 46, "MJPG Media" },
    { 47, "TVMJ Media" },
    { 48, "WAKE Media" },
    { 49, "CFCC Media" },
    { 50, "IJPG Media" },
    { 51, "PLUM Media" },
    { 52, "DVCS Media" },
    { 53, "DVSD Media" },
    { 54, "MDVF Media" },
    { 55, "RGB1 Media" },
    { 56, "RGB4 Media" },
    { 57, "RGB8 Media" },
    { 58, "RGB565 Media" },
    { 59, "RGB555 Media" },
    { 60, "RGB24 Media" },
    { 61, "RGB32 Media" },
    { 62, "Overlay Media" },
    { 63, "MPEG1 Packet" },
    { 64, "MPEG1 Payload" },
    { 65, "MPEG1 Audio Payload" },
    { 66, "MPEG1 Audio/Video" },
    { 67, "MPEG1 Video CD" },
    { 68, "MPEG1 Video" },
    { 69, "MPEG1 Audio" },
    { 70, "AVI Media" },
    { 71, "Quicktime Movie Media" },
    { 72, "Quicktime RPZA Media" },
    { 73, "Quicktime SMC Media" },
    { 74, "Quicktime RLE Media" },
    { 75, "Quicktime JPEG Media" },
    { 76, "PCM Media" },
    { 77, "PCM" },
    { 78, "WAVE" },
    { 79, "AU" },
    { 80, "AIFF" },
    { 81, "ADVSD Media" },
    { 82, "ADVHD Media" },
    { 83, "ADVSL Media" },
    { 84, "Line21 Byte Pair" },
    { 85, "Line21 GOP Packet" },
    { 86, "Line21 VBIR AW Data" },
    { 87, "DSS Video" },
    { 88, "DSS Audio" },
    { 89, "VP Video" },
    { 90, "VP VBI" },
    { 91, "NTSC Analog Video" },
    { 92, "PAL B Analog Video" },
    { 93, "PAL D Analog Video" },
    { 94, "PAL G Analog Video" },
    { 95, "PAL H Analog Video" },
    { 96, "PAL I Analog Video" },
    { 97, "PAL M Analog Video" },
    { 98, "PAL N Analog Video" },
    { 99, "SECAM B Analog Video" },
    { 100, "SECAM D Analog Video" },
    { 101, "SECAM G Analog Video" },
    { 102, "SECAM H Analog Video" },
    { 103, "SECAM K Analog Video" },
    { 104, "SECAM K1 Analog Video" },
    { 105, "SECAM L Analog Video" },
    { 106, "Bookmark File" },
    { 107, "Quarn Volume" },
};

// The order in which display names are tried: the picture and sound names first, the
// streaming subtypes in id order, the data kinds last.
constexpr int kNameLookupOrder[]
    = { 2, 3, 4, 5, 6, 8, 11, 27, 28, 12, 13, 29, 30, 31, 14, 15, 16, 17, 18, 19, 20, 21, 22 };
// fileTypeFromName tries these after ids 35 to 105. It uses nameOf's result for this list and the
// one above without a null test, so each id in them needs an entry in kTypeNames.
constexpr int kNameLookupTail[] = { 32, 1, 106, 33, 34, 107 };

struct ExtensionType {
    const char* extension;
    int id;
};

// Extensions are written without the dot. Ids 7, 9, 10 and 23 to 26 occur here but have no display
// name, so fileTypeName gives "other" for them. fileExtensionsOfType returns its matches in row
// order: "jpg", "jpeg", "jpe" for 2.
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

// Indexed by class number: the order must follow the kClass values, with kClassExecutable last,
// because the lookups in both directions stop at it.
constexpr const char* kClassNames[] = { "Other", "Image", "Audio", "Movie", "Text", "Data", "Executable" };

// A secured name inside a secured name is not a thing the program makes; the bound only
// keeps a hostile lookup from recursing without end.
constexpr int kMaxNameDepth = 4;

bool beginsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

const char* nameOf(int id)
{
    for (const auto& entry : kTypeNames)
        if (entry.id == id)
            return entry.name;
    return nullptr;
}

// The last component of a path.
std::string_view lastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool equalsNoCase(std::string_view a, const char* b)
{
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Gives 0 for a name without an extension and kDataFile for an extension not in the table:
// "README" is 0, "notes.xyz" a data file. Depth starts at 0, so "a.jpg" followed by four ".se!"
// endings still resolves to 2 at depth 4, while a fifth makes the result 0.
int typeOfName(std::string_view path, const SecuredNameLookup* names, int depth)
{
    if (depth > kMaxNameDepth)
        return 0;
    const std::string_view name = lastComponent(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    const std::string_view extension = name.substr(dot + 1);
    // The visible name does not show the type here, so the lookup is asked with the whole path.
    // The clear name is then resolved with no lookup, so one that itself ends in "sm!" or "sx!"
    // gives 0.
    if (equalsNoCase(extension, "sm!") || equalsNoCase(extension, "sx!")) {
        if (names == nullptr)
            return 0;
        const std::string clear = names->clearNameOf(path);
        return clear.empty() ? 0 : typeOfName(clear, nullptr, depth + 1);
    }
    // Here the real name is still in front, so the ending is cut off and the rest tried again:
    // "photo.jpg.se!" becomes "photo.jpg", type 2.
    if (equalsNoCase(extension, "se!"))
        return typeOfName(name.substr(0, dot), names, depth + 1);
    for (const auto& entry : kExtensions)
        if (equalsNoCase(extension, entry.extension))
            return entry.id;
    return MediaType::kDataFile;
}

} // namespace

const char* fileTypeName(int id)
{
    const char* name = id >= 1 && id <= MediaType::kLastId ? nameOf(id) : nullptr;
    return name != nullptr ? name : "other";
}

// The first name that text begins with wins, so the order settles overlaps. "WAVE" begins with
// "WAV" and gives 12, not 78, and "AIFF" gives 16, not 80: a name from fileTypeName does not
// always lead back to the same id.
int fileTypeFromName(const char* text)
{
    if (text == nullptr)
        return 0;
    for (int id : kNameLookupOrder)
        if (beginsWith(text, nameOf(id)))
            return id;
    // Id order also puts longer names before their own beginnings: "MPEG1 Audio/Video" (66) before
    // "MPEG1 Audio" (69), "PCM Media" (76) before "PCM" (77).
    for (int id = 35; id <= 105; ++id)
        if (const char* name = nameOf(id); name != nullptr && beginsWith(text, name))
            return id;
    for (int id : kNameLookupTail)
        if (beginsWith(text, nameOf(id)))
            return id;
    return 0;
}

// The audio ids 64, 65, 69, 76 to 80 and 88 are gaps in the movie ranges, which otherwise run from
// 35 to 105. Ids outside the tables, such as 0 or 108, come out as kClassOther.
int fileTypeClass(int id)
{
    if ((id >= 2 && id <= 11) || id == 27 || id == 28)
        return MediaType::kClassImage;
    if ((id >= 12 && id <= 22) || id == 64 || id == 65 || id == 69 || (id >= 76 && id <= 80) || id == 88)
        return MediaType::kClassAudio;
    if ((id >= 23 && id <= 26) || (id >= 35 && id <= 63) || (id >= 66 && id <= 68) || (id >= 70 && id <= 75)
        || (id >= 81 && id <= 87) || (id >= 89 && id <= 105))
        return MediaType::kClassMovie;
    if (id >= 29 && id <= 31)
        return MediaType::kClassText;
    if (id == 1 || id == 33 || id == 34 || id == 106 || id == 107)
        return MediaType::kClassData;
    if (id == 32)
        return MediaType::kClassExecutable;
    return MediaType::kClassOther;
}

const char* fileTypeClassName(int typeClass)
{
    if (typeClass < 0 || typeClass > MediaType::kClassExecutable)
        return "Unknown";
    return kClassNames[typeClass];
}

int fileTypeClassFromName(const char* text)
{
    if (text == nullptr)
        return MediaType::kClassUnknown;
    for (int i = 0; i <= MediaType::kClassExecutable; ++i)
        if (beginsWith(text, kClassNames[i]))
            return i;
    return MediaType::kClassUnknown;
}

std::vector<std::string> fileExtensionsOfType(int id)
{
    std::vector<std::string> extensions;
    for (const auto& entry : kExtensions)
        if (entry.id == id)
            extensions.emplace_back(entry.extension);
    return extensions;
}

int fileTypeFromExtension(const char* path, const SecuredNameLookup* names)
{
    return path == nullptr ? 0 : typeOfName(path, names, 0);
}

// Looks at the last extension alone, so "a.sm!.se!" is 1.
int hiddenStateOfPath(const char* path)
{
    if (path == nullptr)
        return 0;
    const std::string_view name = lastComponent(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    const std::string_view extension = name.substr(dot + 1);
    if (equalsNoCase(extension, "sm!"))
        return 3;
    if (equalsNoCase(extension, "sx!"))
        return 2;
    if (equalsNoCase(extension, "se!"))
        return 1;
    return 0;
}

// These are the kinds SniffHeader has a test for, so WAV (12) and AVI (25) are among them.
// detectFile opens a file only for these.
bool MediaType::isReadablePictureType(int id)
{
    switch (id) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 12:
    case 25:
        return true;
    default:
        return false;
    }
}

// Tests for a signature at the very start of bytes; moving along is left to scanHeaderBytes. `at`
// checks count before it compares, so a short buffer fails the test instead of being read past its
// end.
int MediaType::SniffHeader(const std::uint8_t* bytes, std::size_t count)
{
    if (bytes == nullptr)
        return 0;
    count = std::min<std::size_t>(count, kSniffWindow);
    auto at = [&](std::size_t offset, const char* text) {
        const std::size_t n = std::strlen(text);
        return count >= offset + n && std::memcmp(bytes + offset, text, n) == 0;
    };
    if (count >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return MediaType::kJpeg;
    if (at(0, "GIF87a") || at(0, "GIF89a"))
        return MediaType::kGif;
    if (at(0, "II") || at(0, "MM"))
        return MediaType::kTiff;
    if (at(0, "\x89PNG\r\n\x1a\n"))
        return MediaType::kPng;
    if (at(0, "BM"))
        return MediaType::kDib;
    // 0x0A alone is a line feed, common in text, so the second byte is tested too: 0 or 2 to 5,
    // with 1 not accepted.
    if (count >= 2 && bytes[0] == 0x0A && (bytes[1] == 0 || (bytes[1] >= 2 && bytes[1] <= 5)))
        return MediaType::kPcx;
    if (count >= 12 && at(0, "RIFF") && at(8, "WAVE"))
        return MediaType::kWav;
    if (count >= 11 && at(0, "RIFF") && at(8, "AVI"))
        return MediaType::kAvi;
    return 0;
}

// A header of the expected type ends the walk at once; the first of another type is held in case
// none follows. With JPEG expected and the bytes "II", 00, FF D8 FF E0, offset 0 gives TIFF,
// offset 3 gives JPEG, and the result is JPEG at 3. With GIF expected the walk ends after offset 3
// and the result is TIFF at 0.
int MediaType::scanHeaderBytes(
    const std::uint8_t* bytes, std::size_t count, int expected, std::int64_t* offset)
{
    int found = 0;
    std::int64_t foundAt = 0;
    if (bytes == nullptr)
        count = 0;
    for (std::size_t at = 0; at < count && at < static_cast<std::size_t>(kScanLimit); ++at) {
        const int type = SniffHeader(bytes + at, std::min<std::size_t>(kSniffWindow, count - at));
        if (type != 0 && type == expected) {
            found = type;
            foundAt = static_cast<std::int64_t>(at);
            break;
        }
        if (type != 0 && found == 0) {
            found = type;
            foundAt = static_cast<std::int64_t>(at);
        }
        // Tested after the sniff, not before it, because JPEG and PNG headers start with such a
        // byte themselves. The walk passes over leading bytes below 0x80 and ends at the first
        // other one.
        if (bytes[at] >= 0x80)
            break;
    }
    if (offset != nullptr)
        *offset = found != 0 ? foundAt : 0;
    return found;
}

// Reads from the start of the stream and does not put its position back. A failed seek or an empty
// stream gives 0, with offset 0.
int MediaType::scanHeader(DataStream& stream, int expected, std::int64_t* offset)
{
    // Every window the walk can look at lies in the first kScanLimit + 11 bytes.
    std::vector<std::uint8_t> bytes(kScanLimit + kSniffWindow - 1);
    std::size_t have = 0;
    if (stream.seek(0) == 0) {
        while (have < bytes.size()) {
            const std::int64_t got
                = stream.read(bytes.data() + have, static_cast<std::int64_t>(bytes.size() - have));
            if (got <= 0)
                break;
            have += static_cast<std::size_t>(got);
        }
    }
    return scanHeaderBytes(bytes.data(), have, expected, offset);
}

int MediaType::detectFile(const char* path, const SecuredNameLookup* names, std::int64_t* offset)
{
    if (offset != nullptr)
        *offset = 0;
    if (path == nullptr)
        return 0;
    const int byName = fileTypeFromExtension(path, names);
    const int hidden = hiddenStateOfPath(path);
    // A type with no header test is judged by name alone, and so is a file in hidden state 1 or 2;
    // none of these is opened. State 3 goes on to be read.
    if (!isReadablePictureType(byName) || hidden == 1 || hidden == 2)
        return byName;
    // Non-blocking open so that a pipe that happens to carry a picture's name cannot stall
    // the caller; only regular files are read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return byName;
    struct stat st { };
    std::vector<std::uint8_t> bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(kScanLimit + kSniffWindow - 1);
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t got
                = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            have += static_cast<std::size_t>(got);
        }
        // Cuts off the unread zero bytes, so the scan sees only what was read. After a failed
        // read, what came before it is still used.
        bytes.resize(have);
    }
    ::close(fd);
    if (bytes.empty())
        return byName;
    // A file "x.png" with a JPEG header at its start gives kJpeg; one with no known header stays
    // type 6, with offset 0.
    const int sniffed = scanHeaderBytes(bytes.data(), bytes.size(), byName, offset);
    return sniffed != 0 ? sniffed : byName;
}

} // namespace quarn
