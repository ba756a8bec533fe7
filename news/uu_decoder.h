// uudecoding of news posts: finds the "begin" line in an article's body file (for a multipart
// post, in the parts read one after the other as one text: the first from its "begin" line on,
// every later one without its header block), writes the body text before it into a preamble
// text file, and decodes the data lines into the file the "begin" line names. Both files are
// created through the DownloadPlace (new files only, clash renaming); a preamble is written
// only when there is text for it.
//
// Data counts as decoded only when it ends as uuencoding ends: a zero-length line, then "end".
// Data that stops before (a cut-off article, a missing part) is incomplete: the run fails and
// removes what it wrote, and failure() says why.
//
// Input is read in large blocks and decoded line by line without copying (see BlockReader).
// A UUDecoder lives for one decode call on the caller's thread; it keeps nothing between runs.
// The DownloadPlace must outlive it.
#pragma once

#include "news/block_reader.h"
#include "news/download_place.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

class UUDecoder {
public:
    enum Result {
        kDecoded = 0,
        kNotEncoded = 1, // no "begin" line, or broken or cut off after it
        kFileError = 4, // a file could not be opened, created or written, the name was refused,
                        // or an argument is missing
    };
    // Why the last run gave no file.
    enum Failure {
        kNoFailure = 0,
        kNoBegin, // no "begin" line
        kNoEnd, // the data stops without its zero-length line and "end": cut off
        kBrokenEnd, // a zero-length line not followed by "end"
        kNameRefused, // the "begin" line names no file that may be made (refusedName())
        kCannotWrite, // a file could not be read, created or written
    };
    // Characters of a line the decoder looks at for "begin" lines and names.
    static constexpr size_t kLineChars = 1023;

    explicit UUDecoder(const DownloadPlace& place)
        : place_(place)
    { }

    // The uuencode road for the body files of one post (in order) in the cache folder: finds
    // the "begin" line in the first, reads the parts as one text when there are several,
    // decodes. On kDecoded, decodedPath and preamblePath receive the full paths of the files
    // written (preamblePath "" when there was no text before the data). The preamble is named
    // after the first body file ("<name>_article_preamble.txt").
    int extract(const std::string& group, const std::string& cacheFolder,
        const std::vector<std::string>& bodyFiles, std::string* preamblePath, std::string* decodedPath);
    // Decodes from an input the caller owns (a MIME "x-uuencode" part), reading no further
    // than the "end" line; inputName names the preamble ("<inputName>_article_preamble.txt").
    int decodeStream(const std::string& group, LineInput& input, const std::string& inputName,
        std::string* preamblePath, std::string* decodedPath);
    // Decodes cacheFolder/inputName.
    int decodeFile(const std::string& group, const std::string& cacheFolder, const std::string& inputName,
        std::string* preamblePath, std::string* decodedPath);

    Failure failure() const { return failure_; }
    // The name a "begin" line asked for when it was refused.
    const std::string& refusedName() const { return refusedName_; }
    // Whether extract, finding no "begin" line, found a yEnc "=ybegin" line (an encoding this
    // program does not decode).
    bool sawYenc() const { return sawYenc_; }

    // Most bytes one data line can announce (length character 255).
    static constexpr int kMaxLineBytes = 223;
    // Decodes one data line (its length character first, no line end) into out, which must
    // have room for kMaxLineBytes bytes; characters the length announces but the line lacks
    // count as blanks. Returns the bytes written (0 for a length of 0 or less).
    static int decodeLine(const char* line, size_t length, uint8_t* out);
    // Decodes data lines from memory until a zero-length line or the end; appends the bytes
    // to out. True when a zero-length line ended the data.
    static bool decodeData(const char* text, size_t length, std::vector<uint8_t>* out);
    // The same into a caller's buffer of capacity bytes, stopping before a line whose bytes
    // would not fit (a short line still gives every byte its length announces, so the bytes
    // can outnumber the characters); the bytes written. ended (when given) tells whether a
    // zero-length line ended the data.
    static size_t decodeData(const char* text, size_t length, uint8_t* out, size_t capacity, bool* ended);
    // Reads "begin <octal mode> <name>" as the pattern "begin%o%s" would; the name read.
    static bool scanBeginLine(std::string_view line, std::string* name);

private:
    int run(LineInput& input, std::string* preamblePath, std::string* decodedPath);
    // Decodes the data lines after the "begin" line into the sink; true when the zero-length
    // line that ends the data was seen.
    static bool decodeBody(LineInput& in, BlockWriter& sink);
    int fail(Failure failure, int result)
    {
        failure_ = failure;
        return result;
    }

    const DownloadPlace& place_;
    std::string group_;
    std::string inputName_;
    std::string beginName_; // the name "begin%o%s" read while extracting
    Failure failure_ = kNoFailure;
    std::string refusedName_;
    bool sawYenc_ = false;
};

} // namespace quarn
