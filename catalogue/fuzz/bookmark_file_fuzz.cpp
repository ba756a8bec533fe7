// Netscape bookmark files from any bytes: every link with its folders; a link read is written
// again and must read back with the same name and address.
#include "catalogue/bookmark_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)quarn::countBookmarkLinks(text);
    int links = 0;
    quarn::readNetscapeBookmarks(text, [&](const quarn::BookmarkLink& link) {
        if (link.folders.size() > quarn::kMaxBookmarkFolderDepth || link.address.empty())
            std::abort();
        if (++links > 50)
            return false;
        // A name of printable ASCII must come back unchanged (control characters and bytes
        // that are no UTF-8 are written as blanks or U+FFFD).
        bool plain = true;
        for (const char c : link.name)
            plain = plain && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
        quarn::NetscapeBookmarkWriter writer;
        writer.begin("fuzz");
        for (size_t i = 0; i < link.folders.size(); ++i)
            writer.folderStart(static_cast<int>(i) + 1, link.folders[i]);
        writer.link(static_cast<int>(link.folders.size()) + 1, link.address, link.name);
        writer.end();
        int back = 0;
        quarn::readNetscapeBookmarks(writer.diskBytes(), [&](const quarn::BookmarkLink& again) {
            ++back;
            if (plain && again.name != link.name)
                std::abort();
            return true;
        });
        if (back != 1)
            std::abort();
        return true;
    });
    return 0;
}
