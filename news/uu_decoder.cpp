#include "news/uu_decoder.h"

#include "core/debug_printf.h"
#include "news/news_names.h"

#include <cctype>
#include <cstring>
#include <unistd.h>

namespace quarn {
namespace {

bool isBlankStart(std::string_view line)
{
    return !line.empty() && (line[0] == '\r' || line[0] == '\n');
}

bool startsWith(std::string_view line, std::string_view prefix)
{
    return line.size() >= prefix.size() && line.compare(0, prefix.size(), prefix) == 0;
}

// The first line of a chunk, with its line feed when it has one.
std::string_view firstLine(std::string_view chunk)
{
    const void* nl = std::memchr(chunk.data(), '\n', chunk.size());
    return nl ? chunk.substr(0, static_cast<size_t>(static_cast<const char*>(nl) - chunk.data()) + 1) : chunk;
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

// Whether p (62 characters or more) starts with a line of exactly 61 characters and its line
// feed: the whole line of 45 bytes.
inline bool isFullLine(const char* p)
{
    return p[61] == '\n' && !std::memchr(p, '\n', 61) && !std::memchr(p, '\r', 61);
}

// The length character of a data line: the bytes it announces (0 or less ends the data).
inline int announcedBytes(unsigned char c)
{
    if (c == '`')
        c = ' ';
    return static_cast<int>(c) - 32;
}

// The parts of a multipart post read as one text, as if joined: the first from its "begin"
// line on, every later one from its first non-blank line after its header block (nothing of
// a part without one), and a line feed after each part.
class JoinedParts : public LineInput {
public:
    JoinedParts(const std::string& folder, const std::vector<std::string>& files)
        : folder_(folder)
        , files_(files)
    { }

    // Opens the first part at its "begin" line; false when it cannot be read or has none.
    bool start() { return openPart(0); }

    std::string_view lines() override
    {
        for (;;) {
            if (done_)
                return {};
            if (newlinePending_)
                return std::string_view("\n", 1);
            const std::string_view chunk = reader_.lines();
            if (!chunk.empty())
                return chunk;
            if (reader_.failed()) {
                failed_ = true;
                done_ = true;
                return {};
            }
            newlinePending_ = true;
        }
    }

    void consume(size_t n) override
    {
        if (!newlinePending_) {
            reader_.consume(n);
            return;
        }
        if (n == 0)
            return;
        newlinePending_ = false;
        if (++index_ >= files_.size() || !openPart(index_))
            done_ = true;
    }

    bool failed() const override { return failed_; }

private:
    bool openPart(size_t index)
    {
        index_ = index;
        if (!reader_.open(NewsNames::joinPath(folder_, files_[index]))) {
            failed_ = true;
            return false;
        }
        bool pastHeader = false;
        for (;;) {
            const std::string_view chunk = reader_.lines();
            if (chunk.empty())
                return index > 0 && !reader_.failed(); // a later part with no data adds nothing
            const std::string_view line = firstLine(chunk);
            if (index == 0) {
                if (UUDecoder::scanBeginLine(line.substr(0, kLineChars), nullptr))
                    return true;
            } else if (!pastHeader) {
                pastHeader = isBlankStart(line);
            } else if (!isBlankStart(line)) {
                return true;
            }
            reader_.consume(line.size());
        }
    }

    static constexpr size_t kLineChars = UUDecoder::kLineChars;
    std::string folder_;
    const std::vector<std::string>& files_;
    BlockReader reader_;
    size_t index_ = 0;
    bool newlinePending_ = false;
    bool done_ = false;
    bool failed_ = false;
};

} // namespace

int UUDecoder::decodeLine(const char* line, size_t length, uint8_t* out)
{
    if (!line || length == 0)
        return 0;
    const int n = announcedBytes(static_cast<unsigned char>(line[0]));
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

namespace {

// Decodes data lines of text into out until a zero-length line (*ended set), the end of the
// text, or a line whose bytes would not fit; *used receives the characters read.
size_t decodeSome(const char* text, size_t length, uint8_t* out, size_t capacity, bool* ended, size_t* used)
{
    *ended = false;
    size_t written = 0;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        // The common line: "M", 60 characters, a line feed.
        if (p[0] == 'M' && end - p >= 62 && isFullLine(p) && capacity - written >= 45) {
            written += static_cast<size_t>(
                decodeChars(reinterpret_cast<const unsigned char*>(p + 1), 60, out + written));
            p += 62;
            continue;
        }
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* next = eol ? eol + 1 : end;
        size_t lineLength = static_cast<size_t>((eol ? eol : end) - p);
        if (lineLength > 0 && p[lineLength - 1] == '\r')
            --lineLength;
        if (lineLength > 0) {
            const int n = announcedBytes(static_cast<unsigned char>(p[0]));
            if (n <= 0) {
                *ended = true;
                p = next;
                break;
            }
            if (capacity - written < static_cast<size_t>(n))
                break;
            written += static_cast<size_t>(UUDecoder::decodeLine(p, lineLength, out + written));
        }
        p = next;
    }
    *used = static_cast<size_t>(p - text);
    return written;
}

} // namespace

size_t UUDecoder::decodeData(const char* text, size_t length, uint8_t* out, size_t capacity, bool* ended)
{
    bool end = false;
    size_t used = 0;
    const size_t written = text && out ? decodeSome(text, length, out, capacity, &end, &used) : 0;
    if (ended)
        *ended = end;
    return written;
}

bool UUDecoder::decodeData(const char* text, size_t length, std::vector<uint8_t>* out)
{
    if (!text || !out)
        return false;
    bool ended = false;
    size_t done = 0;
    while (done < length && !ended) {
        // Room for well-formed lines; short lines that announce more than they hold take
        // further rounds.
        const size_t room = (length - done) / 4 * 3 + kMaxLineBytes;
        const size_t start = out->size();
        out->resize(start + room);
        size_t used = 0;
        const size_t n = decodeSome(text + done, length - done, out->data() + start, room, &ended, &used);
        out->resize(start + n);
        done += used;
        if (used == 0 && n == 0)
            break;
    }
    return ended;
}

bool UUDecoder::scanBeginLine(std::string_view line, std::string* name)
{
    if (!startsWith(line, "begin"))
        return false;
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t i = 5;
    while (i < line.size() && space(line[i]))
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
    while (i < line.size() && space(line[i]))
        ++i;
    size_t first = i;
    while (i < line.size() && !space(line[i]))
        ++i;
    if (i == first)
        return false;
    if (name)
        name->assign(line.substr(first, i - first));
    return true;
}

int UUDecoder::extract(const std::string& group, const std::string& cacheFolder,
    const std::vector<std::string>& bodyFiles, std::string* preamblePath, std::string* decodedPath)
{
    group_ = group;
    sawYenc_ = false;
    failure_ = kNoFailure;
    if (bodyFiles.empty() || cacheFolder.empty())
        return fail(kCannotWrite, kFileError);
    BlockReader first;
    if (!first.open(NewsNames::joinPath(cacheFolder, bodyFiles[0])))
        return fail(kCannotWrite, kFileError);
    std::string_view line;
    bool found = false;
    while (first.readLine(&line, 999)) {
        if (scanBeginLine(line, &beginName_)) {
            found = true;
            break;
        }
        if (startsWith(line, "=ybegin "))
            sawYenc_ = true;
    }
    first.close();
    if (!found)
        return fail(kNoBegin, kNotEncoded);
    if (bodyFiles.size() == 1)
        return decodeFile(group, cacheFolder, bodyFiles[0], preamblePath, decodedPath);
    for (const auto& name : bodyFiles)
        if (::access(NewsNames::joinPath(cacheFolder, name).c_str(), R_OK) != 0)
            return fail(kCannotWrite, kNotEncoded);
    JoinedParts joined(cacheFolder, bodyFiles);
    if (!joined.start())
        return fail(kNoBegin, kNotEncoded);
    inputName_ = bodyFiles[0];
    const int result = run(joined, preamblePath, decodedPath);
    inputName_.clear();
    beginName_.clear();
    return result;
}

int UUDecoder::decodeFile(const std::string& group, const std::string& cacheFolder,
    const std::string& inputName, std::string* preamblePath, std::string* decodedPath)
{
    failure_ = kNoFailure;
    if (cacheFolder.empty() || inputName.empty())
        return fail(kCannotWrite, kFileError);
    BlockReader input;
    if (!input.open(NewsNames::joinPath(cacheFolder, inputName)))
        return fail(kCannotWrite, kFileError);
    group_ = group;
    inputName_ = inputName;
    const int result = run(input, preamblePath, decodedPath);
    inputName_.clear();
    beginName_.clear();
    return result;
}

int UUDecoder::decodeStream(const std::string& group, LineInput& input, const std::string& inputName,
    std::string* preamblePath, std::string* decodedPath)
{
    failure_ = kNoFailure;
    group_ = group;
    inputName_ = inputName;
    const int result = run(input, preamblePath, decodedPath);
    inputName_.clear();
    beginName_.clear();
    return result;
}

namespace {

// The body text between the header block and the "begin" line, kept in a file of the group's
// download folder made only once there is text for it.
class Preamble {
public:
    Preamble(const DownloadPlace& place, const std::string& group, std::string name)
        : place_(place)
        , group_(group)
        , name_(std::move(name))
    { }
    Preamble(const Preamble&) = delete;
    Preamble& operator=(const Preamble&) = delete;
    ~Preamble()
    {
        if (file_)
            std::fclose(file_);
    }

    void add(std::string_view text)
    {
        if (!file_ && !failed_) {
            file_ = place_.open(group_.c_str(), name_.c_str(), "w", &path_);
            failed_ = file_ == nullptr;
        }
        if (file_ && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
            failed_ = true;
    }
    // Closes the file once the text is whole; false when a write or the close failed.
    [[nodiscard]] bool close()
    {
        if (file_ && std::fclose(file_) != 0)
            failed_ = true;
        file_ = nullptr;
        return !failed_;
    }
    // Removes the file (the article was not decoded).
    void drop()
    {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
        if (!path_.empty())
            std::remove(path_.c_str());
        path_.clear();
    }
    bool failed() const { return failed_; }
    // The file's path; empty when the article had no such text.
    const std::string& path() const { return path_; }

private:
    const DownloadPlace& place_;
    const std::string& group_;
    const std::string name_;
    std::string path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// Reads lines up to the "begin" line (put in beginLine, cut to kLineChars), giving the body text
// before it to the preamble; false when no line begins so.
bool findBegin(LineInput& in, Preamble& preamble, std::string* beginLine)
{
    bool seenText = false;
    bool inBody = false;
    for (;;) {
        const std::string_view chunk = in.lines();
        if (chunk.empty())
            return false;
        size_t used = 0;
        while (used < chunk.size()) {
            const std::string_view line = firstLine(chunk.substr(used));
            used += line.size();
            if (isBlankStart(line)) {
                if (inBody)
                    preamble.add("\n");
                if (seenText)
                    inBody = true;
                continue;
            }
            seenText = true;
            if (startsWith(line, "begin")) {
                beginLine->assign(line.substr(0, UUDecoder::kLineChars));
                in.consume(used);
                return true;
            }
            if (inBody)
                preamble.add(line);
        }
        in.consume(used);
    }
}

// The file name a "begin <mode> <name>" line asks for (trailing blanks dropped); the name the
// caller gave when the line names none.
std::string nameOnBeginLine(std::string name, const std::string& given)
{
    while (!name.empty()
        && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' || name.back() == '\n'))
        name.pop_back();
    if (name.size() <= 6)
        return given;
    const size_t blank = name.find(' ', 6);
    return blank == std::string::npos ? given : name.substr(blank + 1);
}

// After the zero-length line: blank lines, then "end"; whether the "end" line came.
bool endLineFollows(LineInput& in)
{
    std::string_view line;
    while (in.readLine(&line, UUDecoder::kLineChars)) {
        if (line.empty() || line[0] == '\r')
            continue;
        return startsWith(line, "end");
    }
    return false;
}

} // namespace

// Data lines are taken from the buffered input without copying; blank lines are passed over.
bool UUDecoder::decodeBody(LineInput& in, BlockWriter& sink)
{
    bool terminated = false; // a zero-length line was seen
    while (!terminated) {
        const std::string_view chunk = in.lines();
        if (chunk.empty())
            break;
        const char* const start = chunk.data();
        const char* p = start;
        const char* const end = start + chunk.size();
        while (p < end) {
            // The common lines: "M", 60 characters and a line feed (or CR LF).
            if (p[0] == 'M' && end - p >= 62) {
                if (isFullLine(p)) {
                    decodeChars(reinterpret_cast<const unsigned char*>(p + 1), 60, sink.room(45));
                    sink.commit(45);
                    p += 62;
                    continue;
                }
                if (p[61] == '\r' && end - p >= 63 && p[62] == '\n' && !std::memchr(p, '\r', 61)
                    && !std::memchr(p, '\n', 61)) {
                    decodeChars(reinterpret_cast<const unsigned char*>(p + 1), 60, sink.room(45));
                    sink.commit(45);
                    p += 63;
                    continue;
                }
            }
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* next = eol ? eol + 1 : end;
            size_t length = static_cast<size_t>((eol ? eol : end) - p);
            // A carriage return ends the line's data.
            if (const void* cr = std::memchr(p, '\r', length))
                length = static_cast<size_t>(static_cast<const char*>(cr) - p);
            if (length == 0) {
                p = next;
                continue;
            }
            if (announcedBytes(static_cast<unsigned char>(p[0])) <= 0) {
                terminated = true;
                p = next;
                break;
            }
            sink.commit(static_cast<size_t>(decodeLine(p, length, sink.room(kMaxLineBytes))));
            p = next;
        }
        in.consume(static_cast<size_t>(p - start));
    }
    return terminated;
}

int UUDecoder::run(LineInput& in, std::string* preamblePath, std::string* decodedPath)
{
    refusedName_.clear();
    if (inputName_.empty())
        return fail(kCannotWrite, kFileError);

    Preamble preamble(place_, group_, inputName_ + "_article_preamble.txt");
    std::string beginLine;
    const bool found = findBegin(in, preamble, &beginLine);
    if (!found || preamble.failed()) {
        preamble.drop();
        return found ? fail(kCannotWrite, kFileError) : fail(kNoBegin, kNotEncoded);
    }

    const std::string requested = nameOnBeginLine(beginLine, beginName_);
    const std::string name = NewsNames::attachmentName(requested.c_str());
    if (name.empty()) {
        DebugPrintf("Refused attachment name on the begin line.\n");
        preamble.drop();
        refusedName_ = requested;
        return fail(kNameRefused, kFileError);
    }
    DebugPrintf("Extracted %s\n", name.c_str());
    if (!preamble.close()) {
        preamble.drop();
        return fail(kCannotWrite, kFileError);
    }

    std::string outputFile;
    std::FILE* output = place_.open(group_.c_str(), name.c_str(), "wb", &outputFile);
    if (!output) {
        preamble.drop();
        return fail(kCannotWrite, kFileError);
    }
    BlockWriter sink(output);
    const bool terminated = decodeBody(in, sink);
    const bool ended = terminated && endLineFollows(in);
    const bool flushed = sink.flush();
    const bool written = std::fclose(output) == 0 && flushed;
    if (!written || !ended || in.failed()) {
        std::remove(outputFile.c_str());
        preamble.drop();
        if (!written)
            return fail(kCannotWrite, kFileError);
        if (in.failed())
            return fail(kCannotWrite, kFileError);
        return fail(terminated ? kBrokenEnd : kNoEnd, kNotEncoded);
    }
    if (preamblePath)
        *preamblePath = preamble.path();
    if (decodedPath)
        *decodedPath = outputFile;
    return kDecoded;
}

} // namespace quarn
