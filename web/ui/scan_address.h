// The web scan page's reading of addresses: what the user typed completed into an address a
// scan can start from, the site an address belongs to (the key a login is asked for once), and
// whether an entry of the address history names a host. Plain functions of their arguments.
// Threads: any.
#pragma once

#include <string>
#include <vector>

namespace quarn {

// The address the text stands for, "http://" put before it when it names no scheme; a folder's
// address ends in '/' (an address whose last part has no extension of up to five letters, or one
// that is not a page's: "htm", "html", "asp", "shtml", "cgi", "jsp" or, in any case, one of
// pageTypes). Empty when the text holds spaces or control characters or names no host.
std::string completeScanAddress(const std::string& text, const std::vector<std::string>& pageTypes);

// The site of an address: its scheme, host and port with the '/' that ends them. Empty when the
// address has no "//".
std::string siteOfAddress(const std::string& address);

// Whether an entry of the address history (read as http when it names no scheme) is of the
// host that the address names.
bool historyEntryOfHost(const std::string& entry, const std::string& address);

} // namespace quarn
