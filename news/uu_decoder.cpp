#include "news/uu_decoder.h"

#include "core/debug_printf.h"
#include "core/file_util.h"
#include "news/line_reader.h"
#include "news/news_names.h"

#include <cctype>
#include <cstring>

namespace quarn {
namespace {

constexpr const char* kJoinName = "uu!temp!combine";

bool isBlankLine(const std::string& line)
{
    return !line.empty() && (line[0] == '\r' || line[0] == '\n');
}

inline unsigned sixBits(unsigned char c)
{
    return (static_cast<unsigned>(c) - 32u) & 63u;
}

// Decodes k characters (k counted from the length character) into bytes.
inline int decodeChars(const unsigned char* p, int k, uint8_t* out)
{
    int written = 0;
    int i = 0;
    for (; k - i >= 4; i += 4) {
        const unsigned v
            = sixBits(p[i]) << 18 | sixBits(p[i + 1]) << 12 | sixBits(p[i + 2]) << 6 | sixBits(p[i + 3]);
        out[written] = static_cast<uint8_t>(v >> 16);
        out[written + 1] = static_cast<uint8_t>(v >> 8);
        out[written + 2] = static_cast<uint8_t>(v);
        written += 3;
    }
    const int r = k - i;
    if (r >= 2) {
        unsigned d0 = sixBits(p[i]), d1 = sixBits(p[i + 1]);
        out[written++] = static_cast<uint8_t>(d0 << 2 | d1 >> 4);
        if (r >= 3) {
            unsigned d2 = sixBits(p[i + 2]);
            out[written++] = static_cast<uint8_t>(d1 << 4 | d2 >> 2);
        }
    }
    return written;
}

// Writes through a buffer; remembers a failed write.
class OutputBuffer {
public:
    explicit OutputBuffer(std::FILE* f)
        : file_(f)
    { }
    void put(const uint8_t* bytes, int n)
    {
        if (used_ + static_cast<size_t>(n) > sizeof buffer_)
            flush();
        std::memcpy(buffer_ + used_, bytes, static_cast<size_t>(n));
        used_ += static_cast<size_t>(n);
    }
    void flush()
    {
        if (used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_)
            failed_ = true;
        used_ = 0;
    }
    // Flushes and closes; false when any write failed.
    bool close()
    {
        flush();
        if (std::fclose(file_) != 0)
            failed_ = true;
        return !failed_;
    }

private:
    std::FILE* file_;
    uint8_t buffer_[65536];
    size_t used_ = 0;
    bool failed_ = false;
};

} // namespace

int UUDecoder::decodeLine(const char* line, size_t length, uint8_t* out)
{
    if (!line || length == 0)
        return 0;
    unsigned char c = static_cast<unsigned char>(line[0]);
    if (c == '`')
        c = ' ';
    const int n = static_cast<int>(c) - 32;
    if (n <= 0)
        return 0;
    const int k = (n * 4 + 2) / 3;
    const auto* chars = reinterpret_cast<const unsigned char*>(line + 1);
    if (length - 1 >= static_cast<size_t>(k))
        return decodeChars(chars, k, out);
    unsigned char padded[300];
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, chars, length - 1);
    return decodeChars(padded, k, out);
}

size_t UUDecoder::decodeData(const char* text, size_t length, uint8_t* out, bool* ended)
{
    if (ended)
        *ended = false;
    if (!text || !out)
        return 0;
    size_t written = 0;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        // The common line: "M", 60 characters, a line feed.
        if (p[0] == 'M' && end - p >= 62 && p[61] == '\n') {
            written += static_cast<size_t>(
                decodeChars(reinterpret_cast<const unsigned char*>(p + 1), 60, out + written));
            p += 62;
            continue;
        }
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = eol ? eol : end;
        size_t lineLength = static_cast<size_t>(lineEnd - p);
        if (lineLength > 0 && p[lineLength - 1] == '\r')
            --lineLength;
        if (lineLength > 0) {
            unsigned char c = static_cast<unsigned char>(p[0]);
            if (c == '`' || c <= ' ') {
                if (ended)
                    *ended = true;
                break;
            }
            written += static_cast<size_t>(decodeLine(p, lineLength, out + written));
        }
        p = eol ? eol + 1 : end;
    }
    return written;
}

bool UUDecoder::decodeData(const char* text, size_t length, std::vector<uint8_t>* out)
{
    if (!text || !out)
        return false;
    const size_t start = out->size();
    out->resize(start + maxDecodedSize(length));
    bool ended = false;
    const size_t written = decodeData(text, length, out->data() + start, &ended);
    out->resize(start + written);
    return ended;
}

bool UUDecoder::scanBeginLine(const std::string& line, std::string* name)
{
    if (line.compare(0, 5, "begin") != 0)
        return false;
    size_t i = 5;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '7') {
        ++i;
        ++digits;
    }
    if (digits == 0)
        return false;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    size_t first = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == first)
        return false;
    if (name)
        *name = line.substr(first, i - first);
    return true;
}

bool UUDecoder::combineParts(
    const std::string& cacheFolder, const std::vector<std::string>& bodyFiles, std::string* joinedName)
{
    if (bodyFiles.empty())
        return false;
    if (bodyFiles.size() == 1) {
        *joinedName = bodyFiles[0];
        return true;
    }
    std::FILE* joined = OpenDataFile(NewsNames::joinPath(cacheFolder, kJoinName).c_str(), "w", true);
    if (!joined)
        return false;
    std::string line;
    bool ok = true;
    for (size_t index = 0; index < bodyFiles.size() && ok; ++index) {
        std::FILE* part = std::fopen(NewsNames::joinPath(cacheFolder, bodyFiles[index]).c_str(), "r");
        if (!part) {
            ok = false;
            break;
        }
        bool copying = false;
        bool lineStart = true;
        if (index == 0) {
            while (LineReader::readPiece(part, line, kLineChars)) {
                const bool starts = lineStart;
                lineStart = line.back() == '\n';
                if (starts && scanBeginLine(line, nullptr)) {
                    std::fwrite(line.data(), 1, line.size(), joined);
                    copying = true;
                    break;
                }
            }
            if (!copying)
                ok = false;
        } else {
            bool pastHeader = false;
            while (LineReader::readPiece(part, line, kLineChars)) {
                const bool starts = lineStart;
                lineStart = line.back() == '\n';
                const bool blank = starts && isBlankLine(line);
                if (!pastHeader) {
                    if (blank)
                        pastHeader = true;
                    continue;
                }
                if (blank)
                    continue;
                std::fwrite(line.data(), 1, line.size(), joined);
                copying = true;
                break;
            }
        }
        if (copying) {
            while (LineReader::readPiece(part, line, kLineChars))
                std::fwrite(line.data(), 1, line.size(), joined);
        }
        std::fputc('\n', joined);
        std::fclose(part);
    }
    if (!CloseDataFile(joined))
        ok = false;
    if (ok)
        *joinedName = kJoinName;
    return ok;
}

int UUDecoder::extract(const std::string& group, const std::string& cacheFolder,
    const std::vector<std::string>& bodyFiles, std::string* preamblePath, std::string* decodedPath)
{
    group_ = group;
    if (bodyFiles.empty() || cacheFolder.empty())
        return kFileError;
    std::FILE* first = std::fopen(NewsNames::joinPath(cacheFolder, bodyFiles[0]).c_str(), "r");
    if (!first)
        return kFileError;
    std::string line;
    bool found = false;
    while (LineReader::readLine(first, line, 999)) {
        if (scanBeginLine(line, &beginName_)) {
            found = true;
            break;
        }
    }
    std::fclose(first);
    if (!found)
        return kNotEncoded;
    std::string joined;
    if (!combineParts(cacheFolder, bodyFiles, &joined))
        return kNotEncoded;
    return decodeFile(group, cacheFolder, joined, preamblePath, decodedPath);
}

int UUDecoder::decodeFile(const std::string& group, const std::string& cacheFolder,
    const std::string& inputName, std::string* preamblePath, std::string* decodedPath)
{
    if (cacheFolder.empty() || inputName.empty())
        return kFileError;
    std::FILE* input = std::fopen(NewsNames::joinPath(cacheFolder, inputName).c_str(), "r");
    if (!input)
        return kFileError;
    group_ = group;
    inputName_ = inputName;
    int result = run(input, preamblePath, decodedPath);
    std::fclose(input);
    inputName_.clear();
    beginName_.clear();
    return result;
}

int UUDecoder::decodeStream(const std::string& group, std::FILE* stream, const std::string& inputName,
    std::string* preamblePath, std::string* decodedPath)
{
    if (!stream)
        return kFileError;
    group_ = group;
    inputName_ = inputName;
    int result = run(stream, preamblePath, decodedPath);
    inputName_.clear();
    beginName_.clear();
    return result;
}

int UUDecoder::run(std::FILE* in, std::string* preamblePath, std::string* decodedPath)
{
    if (inputName_.empty())
        return kFileError;
    std::string preambleFile;
    std::FILE* preamble
        = place_.open(group_.c_str(), (inputName_ + "_article_preamble.txt").c_str(), "w", &preambleFile);
    if (!preamble)
        return kFileError;

    // The body text between the header block and the "begin" line goes to the preamble.
    std::string line;
    bool seenText = false;
    bool inBody = false;
    bool found = false;
    bool lineStart = true;
    while (LineReader::readPiece(in, line, kLineChars)) {
        const bool starts = lineStart;
        lineStart = line.back() == '\n';
        if (starts && isBlankLine(line)) {
            if (inBody)
                std::fputc('\n', preamble);
            if (seenText)
                inBody = true;
            continue;
        }
        if (starts) {
            seenText = true;
            if (line.compare(0, 5, "begin") == 0) {
                found = true;
                break;
            }
        }
        if (inBody)
            std::fwrite(line.data(), 1, line.size(), preamble);
    }
    if (!found) {
        std::fclose(preamble);
        return kNotEncoded;
    }
    if (!lineStart) {
        // The rest of an overlong "begin" line is not data.
        int c;
        while ((c = getc_unlocked(in)) != EOF && c != '\n')
            ;
    }
    std::string name = line;
    while (!name.empty()
        && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' || name.back() == '\n'))
        name.pop_back();
    if (name.size() > 6) {
        size_t blank = name.find(' ', 6);
        name = blank == std::string::npos ? beginName_ : name.substr(blank + 1);
    } else {
        name = beginName_;
    }
    name = NewsNames::attachmentName(name.c_str());
    std::fclose(preamble);
    if (name.empty()) {
        DebugPrintf("Refused attachment name on the begin line.\n");
        return kFileError;
    }
    DebugPrintf("Extracted %s\n", name.c_str());

    std::string outputFile;
    std::FILE* output = place_.open(group_.c_str(), name.c_str(), "wb", &outputFile);
    if (!output)
        return kFileError;
    OutputBuffer sink(output);

    int result = kDecoded;
    bool ended = false; // the zero-length line and "end" were seen
    unsigned char chars[300];
    uint8_t bytes[kMaxLineBytes + 3];
    for (;;) {
        int c = getc_unlocked(in);
        if (c == EOF)
            break;
        if (c == '\r' || c == '\n')
            continue;
        const unsigned char length = c == '`' ? ' ' : static_cast<unsigned char>(c);
        const int n = static_cast<int>(length) - 32;
        const int k = n > 0 ? (n * 4 + 2) / 3 : 0;
        if (k <= 0) {
            // The data is over: the rest of this line, blank lines, then "end".
            int d;
            while ((d = getc_unlocked(in)) != EOF && d != '\n' && d != '\r')
                ;
            result = kNotEncoded;
            if (d != EOF) {
                while (LineReader::readLine(in, line, kLineChars)) {
                    if (line.empty())
                        continue;
                    ended = line.compare(0, 3, "end") == 0;
                    result = ended ? kDecoded : kNotEncoded;
                    break;
                }
            }
            break;
        }
        chars[0] = length;
        int got = 1;
        bool lineEnded = false;
        bool atEnd = false;
        while (got - 1 < k) {
            int d = getc_unlocked(in);
            if (d == EOF) {
                atEnd = true;
                break;
            }
            if (d == '\r' || d == '\n') {
                lineEnded = true;
                break;
            }
            chars[got++] = static_cast<unsigned char>(d);
        }
        const int written = decodeLine(reinterpret_cast<const char*>(chars), static_cast<size_t>(got), bytes);
        sink.put(bytes, written);
        if (atEnd)
            break;
        if (!lineEnded) {
            int d;
            while ((d = getc_unlocked(in)) != EOF && d != '\n' && d != '\r' && d != 0)
                ;
            if (d == EOF)
                break;
        }
    }
    if (!sink.close())
        return kFileError;
    if (requireEnd_ && !ended) {
        std::remove(outputFile.c_str());
        std::remove(preambleFile.c_str());
        return kNotEncoded;
    }
    if (preamblePath)
        *preamblePath = preambleFile;
    if (decodedPath)
        *decodedPath = outputFile;
    return result;
}

} // namespace quarn
