// Texts the exchange with other programs writes and reads: markup escaping for the bookmark
// file, the album pages and the XML file list, field quoting for the separated file lists,
// web addresses given a scheme only where they have none, and the names of exported files.
//
// Outside text (page titles, bookmark names, file names that came from the web or from news)
// never reaches a file name as it stands: exportName() makes it one plain name (no "/", no "\",
// no control characters, never "." or ".."), and uniqueFilePath() keeps it inside the chosen
// folder and adds a counter when the name is taken.
//
// Stateless; any thread may call.
#pragma once

#include "platform/atomic_file.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace quarn {

class FileItem;

// The text with "&", "<", ">", the double quote and the apostrophe written as entities, and
// control characters (tab, line feed and carriage return included) as blanks. With asciiOnly,
// every character past "~" is written as a decimal character reference ("&#233;"), so the text
// reads the same whatever character set the page declares; a byte that is no part of a UTF-8
// character stands for U+FFFD there. Without it, UTF-8 is written as it is.
std::string htmlEscape(std::string_view text, bool asciiOnly = false);

// Reads the entities of an HTML text back: the five named ones above, "&nbsp;" and numeric
// references (decimal and hexadecimal) become their characters (UTF-8); anything else stays.
std::string htmlUnescape(std::string_view text);

// Element content for an XML file declared UTF-8, read back as the very text: "&", the double
// quote, the apostrophe, "<" and ">" as entities; tab, line feed and carriage return (which XML
// readers would otherwise fold), DEL and the C1 controls as character references ("&#9;",
// "&#10;", "&#13;", "&#127;", "&#133;"); every other character as it is. What no XML 1.0 file can
// hold (the other control characters, bytes that are no part of a UTF-8 character, U+FFFE and
// U+FFFF) becomes a blank: callers that must keep such a text check xmlCarries first.
std::string xmlEscape(std::string_view text);

// Whether an XML 1.0 file can hold every character of the text (see xmlEscape).
bool xmlCarries(std::string_view text);

// The text with "%" and every byte that an XML file cannot hold (see xmlCarries) written as
// "%XX" (two upper-case hexadecimal digits), everything else as it is: a form that keeps any
// text, byte for byte, in XML.
std::string percentEncodeForXml(std::string_view text);

// One field of a separated file list: written as it is unless it holds the separator, a double
// quote, a carriage return or a line feed, in which case it is enclosed in double quotes with
// each double quote inside doubled.
std::string separatedField(std::string_view text, char separator);

// True when the address starts with a scheme ("http:", "https:", "ftp:", "mailto:" ...): a letter,
// then letters, digits, "+", "-" or ".", then ":". A host followed by a port ("example.org:8080/")
// has no scheme.
bool hasScheme(std::string_view address);
// The address with "http://" put in front when it has no scheme.
std::string withScheme(std::string_view address);
// True for an address whose scheme is http or https (case ignored) and that names a host.
bool isWebAddress(std::string_view address);

// Percent-encodes a file name for a relative link in a page: everything but letters, digits and
// "-._~" becomes "%XX".
std::string linkTarget(std::string_view fileName);

// One plain file name made from outside text: the text's first line, blanks at both ends
// removed, "/", "\" and control characters made "_", "." and ".." made "_" and "__", cut so
// that with the extension it fits in maxBytes (at a character boundary). An empty result
// becomes the fallback.
std::string exportName(std::string_view text, std::string_view fallback, std::size_t maxBytes = 200);

// folder + "/" + name + extension when no such file or folder exists, else the same with the
// first free counter from 2 put before the extension. Empty when every counter is taken.
std::string uniqueFilePath(const std::string& folder, const std::string& name, std::string_view extension);

// Copies a catalogued file's bytes (stored in the volume or on disk) to a new file at path,
// written whole or not at all; false when the file has no data or it could not be written.
bool copyItemData(const FileItem& item, const std::string& path);

// How an export is written: whole or not at all and still whole after a power cut (the
// program's atomic writer), readable as any file the user makes. Its folder must exist.
inline constexpr AtomicFile::Options kExportFile { AtomicFile::Access::Shared, false, false };

} // namespace quarn
