// Media types: the numeric type id (0..107) that every catalogued file carries, its display
// name and its type class, and the three ways of finding a type: from a display name, from
// a file name's extension, and from the first bytes of the file itself (for the types whose
// headers can be recognised, so that a picture with a wrong extension still gets its type).
//
// Everything here is stateless; any thread may call. Texts returned are static.
//
// Names: a path's extension is taken from its last component (the text after the last "/"),
// so a dotted folder such as "~/.local/share" never lends its dot to a file without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class DataStream;

// Gives the clear name behind a secured file name (".sm!" or ".sx!"), which only the open
// volume's secured-name table knows. The volume implements it; callers without a volume
// pass none. Called on the caller's thread; the implementation guards its own table.
class SecuredNameLookup {
public:
    virtual ~SecuredNameLookup() = default;
    // The clear path or name of a secured one; empty when unknown.
    virtual std::string clearNameOf(std::string_view securedPath) const = 0;
};

// Display text of a type id; "other" for ids outside 1..107 and ids without a name.
const char* fileTypeName(int id);
// Id of a display name: the first name in the lookup order that the text begins with
// (case-sensitive); 0 when none. A null text gives 0.
int fileTypeFromName(const char* text);
// Class 0..6 of a type id.
int fileTypeClass(int id);
// "Other", "Image", "Audio", "Movie", "Text", "Data", "Executable"; "Unknown" otherwise.
const char* fileTypeClassName(int typeClass);
// The class whose text the given text begins with (case-sensitive), 7 when none.
int fileTypeClassFromName(const char* text);
// Type id from the file name's extension (compared without regard to case): 0 without an
// extension, 1 for an extension outside the table. A secured ".sm!"/".sx!" name is looked
// up through names (0 without one); ".se!" takes the extension in front of it.
int fileTypeFromExtension(const char* path, const SecuredNameLookup* names = nullptr);
// The extensions the type table gives the type id, lower case without the dot, in the table's
// order (its first is the kind's usual one); none for ids the table does not name.
std::vector<std::string> fileExtensionsOfType(int id);
// Hidden state of a secured name: 3 for ".sm!", 2 for ".sx!", 1 for ".se!", else 0.
int hiddenStateOfPath(const char* path);

class MediaType {
public:
    // Type ids that other code names.
    static constexpr int kNone = 0;
    static constexpr int kDataFile = 1;
    static constexpr int kJpeg = 2;
    static constexpr int kDib = 3;
    static constexpr int kGif = 4;
    static constexpr int kTiff = 5;
    static constexpr int kPng = 6;
    static constexpr int kPict = 7;
    static constexpr int kPcx = 8;
    static constexpr int kTga = 11;
    static constexpr int kWav = 12;
    static constexpr int kMidi = 18;
    static constexpr int kMpeg = 23;
    static constexpr int kAvi = 25;
    static constexpr int kCollection = 27;
    static constexpr int kSequence = 28;
    static constexpr int kText = 29;
    static constexpr int kHtml = 30;
    static constexpr int kExecutable = 32;
    static constexpr int kBookmarkFile = 106;
    static constexpr int kVolume = 107;
    static constexpr int kLastId = 107;

    // Type classes.
    static constexpr int kClassOther = 0;
    static constexpr int kClassImage = 1;
    static constexpr int kClassAudio = 2;
    static constexpr int kClassMovie = 3;
    static constexpr int kClassText = 4;
    static constexpr int kClassData = 5;
    static constexpr int kClassExecutable = 6;
    static constexpr int kClassUnknown = 7; // what fileTypeClassFromName answers for an unknown text

    // Bytes of the window the sniffer looks at, and how far into a file a header is sought.
    static constexpr int kSniffWindow = 12;
    static constexpr int kScanLimit = 5000;

    // True for the ids whose header the sniffer can confirm: 2, 3, 4, 5, 6, 8, 12, 25.
    static bool isReadablePictureType(int id);
    // The type recognised in a window of up to 12 bytes (count may be smaller); 0 when none.
    static int SniffHeader(const std::uint8_t* bytes, std::size_t count);
    // Walks the first bytes of an open stream (from its position 0) one byte at a time,
    // sniffing a 12-byte window at each offset. The walk stops at a window whose type is
    // the expected one, at a window whose first byte is 0x80 or above, at the end of the
    // data, or at offset 5000. Answers the expected type when found, else the first type
    // found, else 0; offset (optional) receives where that header starts (0 when none).
    // The stream is left open; its position afterwards is not defined.
    static int scanHeader(DataStream& stream, int expected, std::int64_t* offset);
    // The same walk over bytes already in memory (the first bytes of a file).
    static int scanHeaderBytes(
        const std::uint8_t* bytes, std::size_t count, int expected, std::int64_t* offset);
    // The type of a file on disk: its extension type, confirmed or corrected by its first
    // bytes when the extension names a sniffable type and the file is not enciphered.
    // A file that cannot be opened, or that is not a regular file (a pipe, a device),
    // keeps its extension type. offset (optional) receives the start of the recognised
    // header (0 when none). A null path gives 0.
    static int detectFile(
        const char* path, const SecuredNameLookup* names = nullptr, std::int64_t* offset = nullptr);
};

} // namespace quarn
