/*
 * Checks names by plain ASCII ranges, independent of the locale, and builds folder and file names
 * only from what passes. The validators answer false and the builders an empty string for a
 * refused name, so callers must test for empty before joining a path. isValidCacheFolderName
 * relies on cacheFolderName, which in turn relies on the host and port checks.
 */
#include "news/news_names.h"

#include <cstring>

namespace quarn::NewsNames {
namespace {

bool isComponentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
        || c == '_';
}

bool hasControl(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 32 || c == 127)
            return true;
    return false;
}

} // namespace

bool isValidGroupName(const char* name)
{
    if (!name || !*name)
        return false;
    size_t length = std::strlen(name);
    if (length > kMaxGroupName)
        return false;
    bool componentStart = true;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c == '.') {
            if (componentStart)
                return false; // leading dot or two dots in a row
            componentStart = true;
            continue;
        }
        if (!isComponentChar(c))
            return false;
        componentStart = false;
    }
    return !componentStart; // no trailing dot
}

bool isValidGroupName(const std::string& name)
{
    // The lengths differ when the string holds a NUL: "alt\0x" has size 5 but strlen 3, and would
    // otherwise pass as "alt".
    return name.size() == std::strlen(name.c_str()) && isValidGroupName(name.c_str());
}

bool isValidHostName(const char* host)
{
    if (!host || !*host)
        return false;
    size_t length = std::strlen(host);
    if (length > 199)
        return false;
    if (std::strcmp(host, ".") == 0 || std::strcmp(host, "..") == 0)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = host[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_' || c == ':';
        if (!ok)
            return false;
    }
    return true;
}

std::string cacheFolderName(const std::string& host, int port)
{
    if (!isValidHostName(host.c_str()) || !isValidPort(port))
        return {};
    return port == kStandardPort ? host : host + "@" + std::to_string(port);
}

bool isValidCacheFolderName(const std::string& name)
{
    const size_t at = name.find('@');
    if (at == std::string::npos)
        return isValidHostName(name.c_str());
    const std::string port = name.substr(at + 1);
    // At most five digits reach std::stoi, so it can neither throw nor overflow; the range itself
    // is checked by cacheFolderName.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Building the name again refuses every second spelling: "host@119" and "host@0119" both
    // rebuild as "host", and "host@70000" as "".
    return cacheFolderName(name.substr(0, at), std::stoi(port)) == name;
}

bool isSafeComponent(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    return !hasControl(name);
}

std::string attachmentName(const char* requested)
{
    if (!requested)
        return {};
    std::string name(requested);
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    // Leading dots would hide the file (and "." and ".." are no names at all).
    name.erase(0, name.find_first_not_of('.'));
    // Empty by now when the name ended in a separator or held dots only: with no other character
    // found, the erase above takes the whole string.
    if (name.empty() || hasControl(name))
        return {};
    return name;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace quarn::NewsNames
