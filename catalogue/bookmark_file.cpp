#include "catalogue/bookmark_file.h"

#include "catalogue/exchange_text.h"
#include "core/text/tag_scanner.h"

#include <pwd.h>
#include <sys/types.h>

#include <cctype>
#include <climits>
#include <strings.h>
#include <unistd.h>

namespace quarn {

namespace {

bool nameIs(const StrSpan& name, const char* wanted)
{
    const size_t n = std::char_traits<char>::length(wanted);
    return !name.isNull() && name.length() == static_cast<int>(n) && strncasecmp(name.data(), wanted, n) == 0;
}

std::string trimmed(std::string_view text)
{
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return std::string(text.substr(a, b - a));
}

// The text right after the current tag (up to the next tag), entities read back, blanks at both
// ends removed.
std::string itemText(const TagScanner& scanner)
{
    const StrSpan span = scanner.currentSpan();
    if (span.isNull() || span.length() <= 0 || scanner.textStart() < 0)
        return std::string();
    return trimmed(htmlUnescape(std::string_view(span.data(), static_cast<size_t>(span.length()))));
}

std::string attributeText(const TagScanner& scanner, const char* name)
{
    const StrSpan value = scanner.attribute(name);
    if (value.isNull() || value.length() <= 0)
        return std::string();
    return trimmed(htmlUnescape(std::string_view(value.data(), static_cast<size_t>(value.length()))));
}

bool usableLength(std::string_view text)
{
    return text.size() < static_cast<size_t>(INT_MAX);
}

} // namespace

int countBookmarkLinks(std::string_view text)
{
    if (text.empty() || !usableLength(text))
        return 0;
    TagScanner scanner;
    int count = 0;
    for (bool more = scanner.setSource(text.data(), static_cast<int>(text.size())); more;
         more = scanner.nextTag())
        if (nameIs(scanner.tagName(), "A"))
            ++count;
    return count;
}

bool readNetscapeBookmarks(std::string_view text, const std::function<bool(const BookmarkLink&)>& visit)
{
    if (text.empty() || !usableLength(text))
        return true;
    TagScanner scanner;
    scanner.setFlags(TagScanner::kReportClosingTags | TagScanner::kTextMode);
    std::vector<std::string> folders;
    for (bool more = scanner.setSource(text.data(), static_cast<int>(text.size())); more;
         more = scanner.nextTag()) {
        const StrSpan name = scanner.tagName();
        if (nameIs(name, "A")) {
            BookmarkLink link;
            link.name = itemText(scanner);
            if (link.name.empty())
                link.name = "Unknown";
            link.address = attributeText(scanner, "HREF");
            if (link.address.empty())
                link.address = attributeText(scanner, "href");
            if (link.address.empty())
                continue;
            const size_t depth = std::min(folders.size(), kMaxBookmarkFolderDepth);
            link.folders.assign(folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(depth));
            if (!visit(link))
                return false;
        } else if (nameIs(name, "H3")) {
            folders.push_back(itemText(scanner));
        } else if (nameIs(name, "/DL")) {
            if (!folders.empty())
                folders.pop_back();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writer

void NetscapeBookmarkWriter::begin(std::string_view userName)
{
    if (userName.size() > kMaxUserName)
        userName = userName.substr(0, kMaxUserName);
    const std::string user = htmlEscape(userName);
    text_ += "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";
    text_ += "<!-- This is an automatically generated file.\n";
    text_ += "It will be read and overwritten.\n";
    text_ += "Do Not Edit! -->\n";
    text_ += "<TITLE>Bookmars for " + user + "</TITLE>\n";
    text_ += "<H1>Bookmarks for " + user + "</H1>\n\n";
    text_ += "<DL><p>\n";
}

void NetscapeBookmarkWriter::indent(int depth)
{
    for (int i = 0; i < depth; ++i)
        text_ += kIndent;
}

void NetscapeBookmarkWriter::folderStart(int depth, std::string_view name)
{
    indent(depth);
    text_ += "<DT><H3>" + htmlEscape(name) + "</H3>\n";
    indent(depth);
    text_ += "<DL><p>\n";
}

void NetscapeBookmarkWriter::link(int depth, std::string_view address, std::string_view name)
{
    indent(depth);
    text_ += "<DT><A HREF=\"" + htmlEscape(withScheme(address)) + "\">" + htmlEscape(name) + "</A>\n";
}

void NetscapeBookmarkWriter::folderEnd(int depth)
{
    indent(depth);
    text_ += "</DL><p>\n";
}

void NetscapeBookmarkWriter::end()
{
    text_ += "</DL><p>\n";
}

std::string NetscapeBookmarkWriter::diskBytes() const
{
    std::string bytes;
    bytes.reserve(text_.size() + text_.size() / 16);
    for (const char c : text_) {
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
}

std::string NetscapeBookmarkWriter::currentUserName()
{
    std::string name;
    struct passwd entry { };
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        name = found->pw_name;
    if (name.empty())
        return "Quarn";
    if (name.size() > kMaxUserName)
        name.resize(kMaxUserName);
    return name;
}

} // namespace quarn
