/*
 * Parses cached body files into a tree of entities and writes out the parts it decodes on the way.
 * MimeMessage::parse opens each file; MimeEntity finds Mime-Version, MimeHeader reads the fields
 * up to the blank line, and MimeBody then splits a multipart into child entities or decodes a
 * single part. They all read one stream in turn, so each has to leave it where the next one
 * starts, and a part's result code tells whether it met a delimiter. Fragments of a
 * message/partial are joined into one file, which is then parsed as a message.
 */
#include "news/mime_message.h"

#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "news/news_names.h"
#include "news/uu_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace quarn {
namespace {

bool startsNoCase(std::string_view line, const char* prefix)
{
    size_t n = std::char_traits<char>::length(prefix);
    return line.size() >= n && strncasecmp(line.data(), prefix, n) == 0;
}

bool equalsNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

void trimTrailing(std::string& s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
}

// The value of a header field: the text after the colon, blanks before it skipped.
std::string fieldValue(const std::string& line, size_t colon)
{
    size_t i = colon + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    std::string value = line.substr(std::min(i, line.size()));
    trimTrailing(value);
    return value;
}

// A delimiter ("--" and the boundary) anywhere in the line before its end, the boundary
// compared without regard to case; a line that begins with a line feed never matches.
bool containsDelimiter(std::string_view line, const std::string& delimiter)
{
    if (line.empty() || line[0] == '\n' || delimiter.size() < 2)
        return false;
    const size_t n = delimiter.size();
    for (size_t p = 0; p < line.size() && line[p] != '\r' && line[p] != '\n'; ++p) {
        if (line[p] == delimiter[0] && p + 1 < line.size() && line[p + 1] == delimiter[1]
            && p + n <= line.size() && strncasecmp(line.data() + p, delimiter.c_str(), n) == 0)
            return true;
    }
    return false;
}

constexpr size_t kDecodePiece = 256 * 1024;

// The first line of a chunk of whole lines, with its line feed when it has one.
std::string_view firstLine(std::string_view chunk)
{
    const void* nl = std::memchr(chunk.data(), '\n', chunk.size());
    return nl ? chunk.substr(0, static_cast<size_t>(static_cast<const char*>(nl) - chunk.data()) + 1) : chunk;
}

std::string leafName(const std::string& path)
{
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool isBlank(const std::string& line)
{
    return line.empty();
}

} // namespace

// --- MimeHeader ---------------------------------------------------------------------------

const char* MimeHeader::getParam(const char* name) const
{
    if (!name)
        return nullptr;
    // The first parameter of that name wins. The pointer leads into params_, whose entries
    // addParam can move, so a caller copies the value before adding another.
    for (const auto& p : params_)
        if (strcasecmp(p.name.c_str(), name) == 0)
            return p.value.c_str();
    return nullptr;
}

void MimeHeader::addParam(const std::string& name, const std::string& value)
{
    if (params_.size() < kMaxParams)
        params_.push_back({ name, value });
}

int MimeHeader::parseParam(const std::string& text)
{
    // Only the first "=" splits: boundary="a=b" gives the name boundary and the value a=b, its
    // quotes removed.
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return kMimeBadParameter;
    std::string value = text.substr(eq + 1);
    if (!value.empty() && value[0] == '"') {
        value.erase(0, 1);
        if (!value.empty() && value.back() == '"')
            value.pop_back();
    }
    addParam(text.substr(0, eq), value);
    return kMimeParsed;
}

// Reads fields until a blank line, which it consumes, so the stream then stands at the first line
// of the body; the end of the stream ends the header too. pending marks a line that
// parseContentType read ahead but did not use, so that it is handled as a field and not lost.
int MimeHeader::parse(LineInput& stream)
{
    std::string line;
    bool pending = false;
    for (;;) {
        if (!pending && !stream.readLine(&line, kLineChars))
            return kMimeParsed;
        pending = false;
        if (isBlank(line))
            return kMimeParsed;
        if (line[0] == ' ' || line[0] == '\t')
            continue; // a folded continuation of a field passed over
        if (startsNoCase(line, "Content-Type:")) {
            int r = parseContentType(stream, line, 12);
            if (r == 2) {
                pending = true; // the list ended at a line that is a header of its own
                continue;
            }
            if (r == 3)
                return kMimeParsed; // the header block ended right after the list
            if (r != kMimeParsed)
                return r;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return kMimeBadHeader;
        if (startsNoCase(line, "Content-Transfer-Encoding:"))
            encoding_ = fieldValue(line, colon);
        else if (startsNoCase(line, "Content-ID:"))
            contentId_ = fieldValue(line, colon);
        else if (startsNoCase(line, "X-")) {
            if (extensions_.size() < kMaxExtensionFields)
                extensions_.push_back({ line.substr(0, colon), fieldValue(line, colon) });
        } else if (startsNoCase(line, "Content-Description"))
            description_ = fieldValue(line, colon);
    }
}

// Reads type, subtype and the parameter list. Returns a MimeResult, or 2 when the list ended
// at a following line that is a header field of its own (left in `line` for the caller), or
// 3 when a blank line ended the header block while the list waited for its continuation.
int MimeHeader::parseContentType(LineInput& stream, std::string& line, size_t colon)
{
    size_t i = colon + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ';' && line[end] != '\r' && line[end] != '\n')
        ++end;
    std::string typeText = line.substr(i, end - i);
    size_t slash = typeText.find('/');
    if (slash == std::string::npos)
        return kMimeBadHeader;
    type_ = typeText.substr(0, slash);
    subtype_ = typeText.substr(slash + 1);
    trimTrailing(type_);
    trimTrailing(subtype_);
    if (end >= line.size() || line[end] != ';')
        return kMimeParsed;

    // One "name=value" is collected at a time. Its quotes stay in current for parseParam to
    // remove, and a ";" between them does not end the parameter: name="a;b" gives a;b.
    std::string current;
    bool inQuote = false;
    i = end + 1;
    for (;;) {
        if (i >= line.size()) {
            // A line that ends within a parameter ends the list. Only after a ";" is another line
            // read: "multipart/mixed;" followed by " boundary=x" gives boundary the value x.
            if (!current.empty())
                return parseParam(current);
            // The line ended right after a ";": the list goes on in the next line.
            if (!stream.readLine(&line, kLineChars))
                return kMimeBadHeader;
            if (line.empty())
                return 3;
            if (line[0] != ' ' && line[0] != '\t')
                return 2;
            i = 0;
            inQuote = false;
            continue;
        }
        const char c = line[i++];
        if ((c == ' ' || c == '\t') && !inQuote) {
            current.clear();
            continue;
        }
        if (c == '"') {
            inQuote = !inQuote;
            current += c;
            continue;
        }
        if (c == ';' && !inQuote) {
            if (!current.empty()) {
                int r = parseParam(current);
                if (r != kMimeParsed)
                    return r;
            }
            current.clear();
            continue;
        }
        current += c;
    }
}

// --- MimeEntity ---------------------------------------------------------------------------

int MimeEntity::parse()
{
    std::string line;
    for (;;) {
        if (!stream_->readLine(&line, MimeHeader::kLineChars))
            return kMimeNotMimeEnd;
        if (line.empty())
            return kMimeNotMimeBlank;
        if (startsNoCase(line, "Mime-Version:"))
            break;
    }
    // The version is the second piece of the line cut at ": \n\t\r".
    size_t i = 13;
    // Index 13 is just past the colon; in "Mime-Version: 1.0" the version is cut from 14 up to 17.
    while (i < line.size() && std::strchr(": \n\t\r", line[i]))
        ++i;
    size_t end = i;
    while (end < line.size() && !std::strchr(": \n\t\r", line[end]))
        ++end;
    if (end == i)
        return kMimeBadHeader;
    version_ = line.substr(i, end - i);
    versionRead_ = true;
    int r = header_.parse(*stream_);
    if (r != kMimeParsed)
        return r;
    body_ = std::make_unique<MimeBody>(this, stream_, &header_, depth_);
    // The outermost body has no delimiter around it; with an empty boundary a base64 or 7bit body
    // runs to the end of the stream.
    return body_->parse(std::string());
}

// Parses one part of a multipart. The stream stands right after a delimiter line, so the header is
// read at once, without looking for Mime-Version; the boundary goes on to the body so that it can
// see where the part ends.
int MimeEntity::parsePart(const std::string& boundary)
{
    int r = header_.parse(*stream_);
    if (r != kMimeParsed)
        return r;
    body_ = std::make_unique<MimeBody>(this, stream_, &header_, depth_);
    return body_->parse(boundary);
}

// --- MimeBody -----------------------------------------------------------------------------

int MimeBody::parse(const std::string& boundary)
{
    // A multipart ends at its own closing delimiter, so the outer boundary is not passed down. The
    // depth limit bounds the recursion through splitMultipart and parsePart.
    if (equalsNoCase(header_->type(), "multipart")) {
        if (depth_ >= MimeEntity::kMaxDepth)
            return kMimeTooComplex;
        return splitMultipart();
    }
    // Returned before any of the body is read, since MimeMessage::parse copies the fragment from
    // this point of the stream.
    if (equalsNoCase(header_->type(), "message") && equalsNoCase(header_->subtype(), "partial"))
        return kMimePartial;
    return decodePart(boundary);
}

// Scans for a delimiter, then makes a child for the part after it. A child that met the next
// delimiter has consumed that line, so another child starts at once; one that gives kMimeParsed
// stopped without a delimiter, and the outer loop scans on. Two 7bit parts under boundary b,
// closed by "--b--", give kMimePartDelimiter and then kMimePartClosing. Other results end the
// whole split.
int MimeBody::splitMultipart()
{
    const char* boundary = header_->getParam("boundary");
    if (!boundary || !*boundary)
        return kMimeNoBoundary;
    const std::string delimiter = std::string("--") + boundary;
    const std::string closing = delimiter + "--";
    std::string_view line;
    for (;;) {
        do {
            if (!stream_->readPiece(&line, kLineChars))
                return kMimeUnterminated;
        } while (!containsDelimiter(line, delimiter));
        // The closing delimiter begins with the plain one, so "--b--" matches both and has to be
        // told apart here.
        if (containsDelimiter(line, closing))
            return kMimeParsed;
        for (;;) {
            if (children_.size() >= kMaxChildren)
                return kMimeTooComplex;
            auto child = std::make_unique<MimeEntity>(entity_->message(), stream_, depth_ + 1);
            MimeEntity* part = child.get();
            children_.push_back(std::move(child));
            int r = part->parsePart(boundary);
            if (r == kMimeParsed)
                break;
            if (r == kMimePartDelimiter)
                continue;
            if (r == kMimePartClosing)
                return kMimeParsed;
            return r;
        }
    }
}

// Decodes one part by its transfer encoding. Base64 and 7bit read up to and including the
// delimiter line and, unless an error comes first, return which kind it was; the other encodings
// give kMimeParsed and leave the search for the delimiter to splitMultipart. Reaching the end of
// the stream also gives kMimeParsed, and within a multipart the scan that follows then returns
// kMimeUnterminated.
int MimeBody::decodePart(const std::string& boundary)
{
    MimeMessage* message = entity_->message();
    const std::string delimiter = boundary.empty() ? std::string() : "--" + boundary;
    // Without a boundary this is just "--", but it is not compared then, because atDelimiter stays
    // false.
    const std::string closing = delimiter + "--";
    // Whether a line ends the part; only a line holding a "-" can.
    auto atDelimiter = [&](std::string_view line) {
        return !delimiter.empty() && std::memchr(line.data(), '-', line.size())
            && containsDelimiter(line, delimiter);
    };
    auto delimiterResult = [&](std::string_view line) {
        return containsDelimiter(line, closing) ? kMimePartClosing : kMimePartDelimiter;
    };
    const std::string& encoding = header_->encoding();

    if (equalsNoCase(encoding, "base64")) {
        std::string name;
        if (const char* given = header_->getParam("name"))
            name = given;
        else {
            // An image/jpeg part without a name becomes "unknown_image_jpeg.dat".
            if (header_->type().empty() || header_->subtype().empty())
                name = "unknown_attachment.dat";
            else
                name = "unknown_" + header_->type() + "_" + header_->subtype() + ".dat";
            header_->addParam("name", name);
        }
        std::string path;
        std::FILE* out = message->place().open(message->group().c_str(), name.c_str(), "wb", &path);
        if (!out) {
            // The name is kept as refused only when attachmentName gives nothing for it; another
            // failed open returns the same kMimeFileError without a refused name.
            if (NewsNames::attachmentName(name.c_str()).empty())
                message->setRefusedName(name);
            return kMimeFileError;
        }
        // Set before decoding, so the path is known even when the data turns out to be cut or a
        // write fails.
        header_->setWrittenPath(path);
        // Whole lines straight from the read buffer into the write buffer.
        Base64Writer writer;
        BlockWriter sink(out);
        int result = kMimeParsed;
        bool atEnd = false;
        while (!atEnd) {
            const std::string_view chunk = stream_->lines();
            if (chunk.empty())
                break;
            // Counts the characters taken from this chunk, the delimiter line included; consuming
            // just that many leaves the next part's header in the stream.
            size_t used = 0;
            while (used < chunk.size()) {
                const std::string_view line = firstLine(chunk.substr(used));
                used += line.size();
                if (atDelimiter(line)) {
                    result = delimiterResult(line);
                    atEnd = true;
                    break;
                }
                // In pieces that fit the write buffer (a line can be as long as the read buffer).
                for (size_t at = 0; at < line.size(); at += kDecodePiece) {
                    const size_t piece = std::min(kDecodePiece, line.size() - at);
                    // The 3 added bytes cover a group completed by characters carried over from an
                    // earlier piece: 5 characters after 3 carried make two groups, 6 bytes, and 5
                    // / 4 * 3 + 3 is 6.
                    sink.commit(writer.decode(line.data() + at, piece, sink.room(piece / 4 * 3 + 3)));
                }
            }
            stream_->consume(used);
        }
        const bool flushed = sink.flush();
        // fclose stands first in the test so that the file is closed even when the flush failed.
        if (std::fclose(out) != 0 || !flushed || stream_->failed())
            return kMimeFileError;
        // Characters left over that make no whole group: the data was cut off.
        if (writer.pending() != 0)
            return kMimeCutPart;
        return result;
    }

    if (equalsNoCase(encoding, "7bit")) {
        // The text goes to "article_preamble.txt", made when the first line of text comes.
        std::string path;
        std::FILE* out = nullptr;
        bool refused = false;
        bool failed = false;
        int result = kMimeParsed;
        std::string_view line;
        while (stream_->readPiece(&line, kLineChars)) {
            if (atDelimiter(line)) {
                result = delimiterResult(line);
                break;
            }
            if (!out && !refused) {
                out = message->place().open(message->group().c_str(), "article_preamble.txt", "w", &path);
                refused = out == nullptr; // its lines are then read and dropped
            }
            if (out && std::fwrite(line.data(), 1, line.size(), out) != line.size())
                failed = true;
        }
        // Without a file the name added is empty. It is appended, so a name the header already
        // gave is still the one getParam returns.
        header_->addParam("name", out ? leafName(path) : std::string());
        if (out) {
            header_->setWrittenPath(path);
            if (std::fclose(out) != 0)
                failed = true;
        }
        return failed ? kMimeFileError : result;
    }

    if (equalsNoCase(encoding, "x-uuencode")) {
        DebugPrintf("Parse x-uuencoded mime part\n");
        std::string inputName;
        if (const char* given = header_->getParam("name"))
            inputName = given;
        else {
            inputName = "temp_x_uuenc.dat";
            header_->addParam("name", inputName);
        }
        if (message->downloadFolder().empty())
            return kMimeParsed;
        DebugPrintf("outputFullPath=%s\n", message->downloadFolder().c_str());
        UUDecoder decoder(message->place());
        std::string preamble, decoded;
        if (decoder.decodeStream(message->group(), *stream_, inputName, &preamble, &decoded)
            != UUDecoder::kDecoded) {
            if (decoder.failure() == UUDecoder::kNameRefused)
                message->setRefusedName(decoder.refusedName());
            return kMimeUudecodeFailed;
        }
        DebugPrintf("decodedFilename=%s\n", decoded.c_str());
        header_->setWrittenPath(decoded);
        // The decoder was not given the boundary, so no delimiter is reported; splitMultipart
        // scans on from where the decoder stopped.
        return kMimeParsed;
    }
    // Eight-bit, binary, quoted-printable and the rest: nothing is written or read here.
    return kMimeParsed;
}

// --- MimePartIterator ---------------------------------------------------------------------

const MimeEntity* MimePartIterator::next()
{
    if (!body_ || position_ >= body_->children().size())
        return nullptr;
    return body_->children()[position_++].get();
}

// --- MimeMessage --------------------------------------------------------------------------

int MimeMessage::parse(const std::string& group, const std::string& cacheFolder,
    const std::vector<std::string>& bodyFiles, const std::string& downloadFolder)
{
    // Both limits are tested before any member changes, so a call turned away here leaves the
    // former result in place.
    if (bodyFiles.empty())
        return kMimeFileError;
    if (bodyFiles.size() > kMaxBodyFiles)
        return kMimeTooComplex;
    bodyFiles_ = bodyFiles;
    cacheFolder_ = cacheFolder;
    downloadFolder_ = downloadFolder;
    group_ = group;
    refusedName_.clear();
    roots_.clear();
    root_.reset();

    const std::string joinedPath = NewsNames::joinPath(cacheFolder_, "mime!temp!combine");
    std::FILE* joined = nullptr;
    auto dropJoined = [&]() {
        if (joined)
            std::fclose(joined);
        joined = nullptr;
    };
    int fragments = 0;
    int fragmentTotal = 0;
    for (const auto& name : bodyFiles_) {
        if (!current_.open(NewsNames::joinPath(cacheFolder_, name))) {
            dropJoined();
            return kMimeFileError;
        }
        auto entity = std::make_unique<MimeEntity>(this, &current_);
        const int r = entity->parse();
        if (r == kMimeParsed) {
            // The entity still points at current_, which the next file reuses: what it has parsed
            // can be read later, but it cannot read on.
            current_.close();
            roots_.push_back(std::move(entity));
            continue;
        }
        if (r == kMimePartial) {
            // Fragments join only as "number" 1, 2, ... of one "total" in the order given.
            const char* number = entity->header().getParam("number");
            const char* total = entity->header().getParam("total");
            const int n = number ? std::atoi(number) : 0;
            const int t = total ? std::atoi(total) : 0;
            if (fragments == 0)
                fragmentTotal = t;
            // With a total of 3 the fragments must come as 1, 2, 3. A first one numbered 2 differs
            // from fragments + 1, and a number or total that is absent or not numeric counts as 0
            // and fails too.
            if (n != fragments + 1 || t != fragmentTotal || t < 1 || n > t) {
                current_.close();
                dropJoined();
                return kMimeIncomplete;
            }
            ++fragments;
            if (!joined) {
                joined = OpenDataFile(joinedPath.c_str(), "w", true);
                if (!joined) {
                    current_.close();
                    return kMimeFileError;
                }
                // MimeEntity::parse passes over lines until it finds this field, so the joined
                // file has to begin with it; the first fragment's body then supplies the header
                // fields and the blank line.
                std::fputs("Mime-Version: 1.0\n", joined);
            }
            // The fragment's own header block is dropped; its body is the next piece.
            for (std::string_view chunk = current_.lines(); !chunk.empty(); chunk = current_.lines()) {
                std::fwrite(chunk.data(), 1, chunk.size(), joined);
                current_.consume(chunk.size());
            }
            current_.close();
            continue;
        }
        // Other results stop the whole message: root_ stays null, while the files parsed before
        // this one remain in roots_.
        current_.close();
        dropJoined();
        return r;
    }
    // Fragments 1 and 2 of 3 pass the checks in the loop; this count catches the missing last one.
    if (joined && fragments != fragmentTotal) {
        dropJoined();
        return kMimeIncomplete;
    }
    if (!joined) {
        // The last file becomes root_ and the earlier ones stay in roots_: of A, B and C, root_
        // holds C.
        if (!roots_.empty())
            root_ = std::move(roots_.back()), roots_.pop_back();
        return kMimeParsed;
    }
    if (!CloseDataFile(joined))
        return kMimeFileError;
    if (!current_.open(joinedPath))
        return kMimeFileError;
    root_ = std::make_unique<MimeEntity>(this, &current_);
    // A joined message that is itself a fragment returns kMimePartial to the caller; it is not
    // joined a second time.
    const int r = root_->parse();
    current_.close();
    return r;
}

} // namespace quarn
