// The Netscape bookmark file ("<!DOCTYPE NETSCAPE-Bookmark-file-1>"): one HTML file holding a
// tree of folders (a "<DT><H3>" heading followed by a "<DL><p>" list) and links
// ("<DT><A HREF=...>name</A>"), which web browsers still import and export.
//
// NetscapeBookmarkWriter makes the lines of such a file; names and addresses are written as
// HTML text (markup characters as entities, UTF-8 as it is), and an address without a scheme is
// given "http://". readNetscapeBookmarks walks a file's text and hands each link with the names
// of the folders around it to a visitor; entities are read back, so a written file reads back
// with the same names and addresses.
//
// Stateless apart from the writer's text; any thread may call, one thread per writer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct BookmarkLink {
    // The names of the folders the link lies in, outermost first.
    std::vector<std::string> folders;
    // The link's text ("Unknown" when it has none) and address.
    std::string name;
    std::string address;
};

// Links deeper than this many folders are filed in the first kMaxFolderDepth of them.
constexpr size_t kMaxBookmarkFolderDepth = 80;
// Bookmark files larger than this are refused by the import.
constexpr long long kMaxBookmarkFileBytes = 64LL << 20;

// The number of links ("A" tags with text or without) in the text.
int countBookmarkLinks(std::string_view text);
// Calls visit for each link that has an address, in file order; stops when visit returns false.
// Answers false when it was stopped.
bool readNetscapeBookmarks(std::string_view text, const std::function<bool(const BookmarkLink&)>& visit);

class NetscapeBookmarkWriter {
public:
    static constexpr const char* kIndent = "    ";
    // At most this many bytes of the user's name are written.
    static constexpr size_t kMaxUserName = 48;

    // The head, the title and heading with the user's name, and the opening of the top list.
    void begin(std::string_view userName);
    void folderStart(int depth, std::string_view name);
    void link(int depth, std::string_view address, std::string_view name);
    void folderEnd(int depth);
    // Closes the top list.
    void end();

    // The file's text; each line ends in a line feed.
    const std::string& text() const { return text_; }
    // The same with each line feed written as a carriage return and a line feed, as it goes
    // to disk.
    std::string diskBytes() const;

    // The logon name of the user running the program (at most 48 bytes), "Quarn" when it
    // cannot be had.
    static std::string currentUserName();

private:
    void indent(int depth);
    std::string text_;
};

} // namespace quarn
