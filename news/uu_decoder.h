// uudecoding of news posts: finds the "begin" line in an article's body file (or in the parts
// of a multipart post joined into "uu!temp!combine"), writes the body text before it into a
// preamble text file, and decodes the data lines into the file the "begin" line names. Both
// files are created through the DownloadPlace (new files only, clash renaming).
//
// A UUDecoder lives for one decode call on the caller's thread; it keeps nothing between runs.
// The DownloadPlace must outlive it.
#pragma once

#include "news/download_place.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quarn {

class UUDecoder {
public:
    enum Result {
        kDecoded = 0,
        kNotEncoded = 1, // no "begin" line, or broken after the data
        kFileError = 4, // a file could not be opened, created or written, or an argument is missing
    };
    // Characters of a line the decoder reads at once (the rest of a longer line is read next).
    static constexpr size_t kLineChars = 1023;

    explicit UUDecoder(const DownloadPlace& place)
        : place_(place)
    { }

    // With this set, data that ends without its zero-length line and "end" does not count as
    // decoded, and the files written for it are removed (a lone part of a multipart post).
    void setRequireEnd(bool on) { requireEnd_ = on; }

    // The uuencode road for the body files of one post (in order) in the cache folder: finds
    // the "begin" line in the first, joins the parts when there are several, decodes. On
    // kDecoded, decodedPath and preamblePath receive the full paths of the files written.
    int extract(const std::string& group, const std::string& cacheFolder,
        const std::vector<std::string>& bodyFiles, std::string* preamblePath, std::string* decodedPath);
    // Decodes from a stream the caller owns and keeps open (a MIME "x-uuencode" part);
    // inputName names the preamble ("<inputName>_article_preamble.txt").
    int decodeStream(const std::string& group, std::FILE* stream, const std::string& inputName,
        std::string* preamblePath, std::string* decodedPath);
    // Decodes cacheFolder/inputName.
    int decodeFile(const std::string& group, const std::string& cacheFolder, const std::string& inputName,
        std::string* preamblePath, std::string* decodedPath);
    // Joins the parts into cacheFolder/"uu!temp!combine" (one part: its own name, nothing
    // joined). False when a part cannot be read or the first has no "begin" line.
    static bool combineParts(
        const std::string& cacheFolder, const std::vector<std::string>& bodyFiles, std::string* joinedName);

    // Most bytes one data line can announce (length character 255).
    static constexpr int kMaxLineBytes = 223;
    // Decodes one data line (its length character first, no line end) into out, which must
    // have room for kMaxLineBytes bytes; characters the length announces but the line lacks
    // count as blanks. Returns the bytes written (0 for a length of 0 or less).
    static int decodeLine(const char* line, size_t length, uint8_t* out);
    // Decodes data lines from memory until a zero-length line or the end; appends the bytes
    // to out. True when a zero-length line ended the data.
    static bool decodeData(const char* text, size_t length, std::vector<uint8_t>* out);
    // The same into a caller's buffer of at least maxDecodedSize(length) bytes; the bytes
    // written. ended (when given) tells whether a zero-length line ended the data.
    static size_t decodeData(const char* text, size_t length, uint8_t* out, bool* ended);
    static size_t maxDecodedSize(size_t length) { return length / 4 * 3 + kMaxLineBytes + 1; }
    // Reads "begin <octal mode> <name>" as the pattern "begin%o%s" would; the name read.
    static bool scanBeginLine(const std::string& line, std::string* name);

private:
    int run(std::FILE* input, std::string* preamblePath, std::string* decodedPath);

    const DownloadPlace& place_;
    std::string group_;
    std::string inputName_;
    std::string beginName_; // the name "begin%o%s" read while extracting
    bool requireEnd_ = false;
};

} // namespace quarn
