// How the site scanner names the media type of an address and the kind of a type.
//
// Type codes are the catalogue's (0 unknown, 1 data file, 2 JPEG ... 30 HTML page, 31 CGI
// script ... 107 volume); kinds are its type classes: 0 other, 1 image, 2 sound, 3 movie,
// 4 text, 5 data, 6 executable. By default both come from the catalogue's media-type table
// (fileTypeFromExtension, fileTypeClass), read from the name alone; Set() lets a caller put
// other rules in their place. Addresses are never opened: a detector only looks at the text.
//
// Threads: any thread may call; both rules are atomic. Set() belongs to start-up, before anything
// reads a type: once Detect or KindOf has been called, Set may only put the rules in place again
// (checked: Set asserts it, where assertions are on).
#pragma once

namespace quarn {

class ScanMediaTypes {
public:
    // Media-type code of a name or address, from the extension of its last path component
    // (the text after its last '/'); 0 without one.
    using DetectFunction = int (*)(const char* name);
    // Kind (type class) of a type code.
    using KindFunction = int (*)(int type);

    static constexpr int kPageType = 30;
    static constexpr int kScriptType = 31;
    static constexpr int kTypeCount = 320; // codes the scanner's type sets can hold

    static int Detect(const char* name);
    static int KindOf(int type);
    // nullptr restores the catalogue's rule of that slot.
    static void Set(DetectFunction detect, KindFunction kind);

    // The catalogue's rules.
    static int DetectByExtension(const char* name);
    static int ClassOfType(int type);
};

} // namespace quarn
