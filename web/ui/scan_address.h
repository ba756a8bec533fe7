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
// pageTypes). An address with a query or a fragment keeps them as typed and gets no '/' after
// them (a bare host gets its root '/' before them). Blanks and characters beyond ASCII come back
// percent-encoded (UTF-8), as the address goes on the wire. Empty when the text holds control characters, a
// blank in its host, or names no host.
std::string completeScanAddress(const std::string& text, const std::vector<std::string>& pageTypes);

// The site of an address: its scheme, host and port with the '/' that ends them. Empty when the
// address has no "//".
std::string siteOfAddress(const std::string& address);

// Whether an entry of the address history (read as http when it names no scheme) is of the
// host that the address names.
bool historyEntryOfHost(const std::string& entry, const std::string& address);

// An address as a person reads it: percent escapes decoded (the name a file list shows).
std::string readableAddress(const std::string& address);

// The text with every line longer than width characters (UTF-8 characters, not bytes) broken
// into lines of at most width: after the last '/' or blank of the piece when one lies in its
// second half, else at width. Nothing is dropped; a character is never split.
std::string brokenIntoLines(const std::string& text, size_t width);

// How wide the web page's message boxes are broken (brokenIntoLines), so a long address has
// no line the box cuts off.
constexpr size_t kBoxLineWidth = 100;

} // namespace quarn
