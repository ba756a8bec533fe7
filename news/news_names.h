// Checks of the names that come from news servers, articles and the news settings before they
// become folder or file names, and the path joining of the news engine.
//
// Everything here is a pure function of its arguments; any thread may call.
#pragma once

#include "platform/atomic_file.h"

#include <string>

namespace quarn::NewsNames {

// Longest newsgroup name the group lists keep.
constexpr size_t kMaxGroupName = 99;

// A newsgroup name: components of letters, digits, "+", "-" and "_" joined by single dots,
// 1 to kMaxGroupName characters. Only such names become folder names.
bool isValidGroupName(const char* name);
bool isValidGroupName(const std::string& name);
// A server host name used as a folder name: 1 to 199 letters, digits, ".", "-", "_" or ":",
// and neither "." nor "..".
bool isValidHostName(const char* host);
// The name of a server's cache folder: the host name, followed for any port but the standard
// NNTP port by "@" and the port ("news.example.net", "127.0.0.1@1119"); "" for a host that is
// not a valid name or a port outside 1 to 65535. No host name holds an "@", so two servers
// never share one.
std::string cacheFolderName(const std::string& host, int port);
// A TCP port a session can connect to: 1 to 65535.
constexpr bool isValidPort(long long port)
{
    return port >= 1 && port <= 65535;
}
// Whether a folder name is one that cacheFolderName gives.
bool isValidCacheFolderName(const std::string& name);
constexpr int kStandardPort = 119;
// A name that may stand as one component of a file name (session names in "name_Sub.dat"):
// not empty, not "." or "..", no "/" and no control characters.
bool isSafeComponent(const std::string& name);
// The file name an article asks for, reduced to its last component (after the last "/" or
// "\") without leading dots (a name like ".profile" would be hidden); "" when nothing is left
// or it holds a control character.
std::string attachmentName(const char* requested);
// folder + "/" + name ("" + name when folder is empty; a "/" ending the folder is not doubled).
std::string joinPath(const std::string& folder, const std::string& name);

// How the news engine writes its lists (group lists, article lists, filters): whole or not at
// all, readable as any file of the user's, their folders made when missing.
inline constexpr AtomicFile::Options kListFile { AtomicFile::Access::Shared, true, false };

} // namespace quarn::NewsNames
