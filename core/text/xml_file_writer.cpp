/*
 * Composes markup in a TagLine and passes each finished piece to a stdio stream. XmlFileWriter
 * keeps one line buffer, emptied before composing and again after writing, and a stack of copied
 * names whose count sets the indentation. startElement pushes a name, as does writeElement when it
 * leaves its element open, and endElement pops one. When composing fails the operation returns
 * false, but what was composed so far is still written.
 */
#include "core/text/xml_file_writer.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace quarn {

namespace {

constexpr int kInitialLineSize = 128;
constexpr int kIndentWidth = 4;
// closeTag recognises this by its address, so no element name, whatever its text, can be taken for
// it.
const char kCloseJustWrittenMarker = 0;

} // namespace

const char* const TagLine::kCloseJustWritten = &kCloseJustWrittenMarker;

// ---------------------------------------------------------------- TagLine

TagLine::TagLine(uint32_t flags, char** handOver)
    : handOver_(handOver)
    , flags_(flags)
{
    line_.makeOwned(kInitialLineSize);
}

TagLine::TagLine(char* buffer, int capacity, uint32_t flags)
    : flags_(flags)
{
    if (buffer && capacity > 0) {
        buffer[0] = 0;
        line_ = StrSpan(buffer, 0, capacity);
    }
}

TagLine::~TagLine()
{
    if (handOver_)
        *handOver_ = line_.release();
}

bool TagLine::ensureRoom(int n)
{
    if (line_.isNull() || n < 0)
        return false;
    int64_t needed = static_cast<int64_t>(line_.length()) + n;
    // Strictly less keeps a byte for the NUL: at length 120 of 128, seven more characters fit,
    // while eight make 128 and lead to a reserve of 178.
    if (needed < line_.capacity())
        return true;
    if (!line_.ownsBuffer() || needed + 50 > INT32_MAX)
        return false;
    return line_.reserve(static_cast<int>(needed + 50));
}

bool TagLine::appendText(const char* text, int n)
{
    // Null counts as empty text, which lets closeTag take a null name.
    if (!text)
        return true;
    size_t count = n < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(n));
    if (count == 0)
        return true;
    if (count > INT32_MAX - 64 || !ensureRoom(static_cast<int>(count)))
        return false;
    return line_.edit().appendBounded(text, static_cast<int>(count));
}

bool TagLine::appendChar(char c)
{
    if (!ensureRoom(1))
        return false;
    return line_.edit().appendRepeated(c, 1);
}

bool TagLine::openTag(const char* name)
{
    return appendChar('<') && appendText(name) && appendChar('>');
}

bool TagLine::openTagWithAttribute(
    const char* name, const char* attribute, const char* value, bool selfClosing)
{
    return appendChar('<') && appendText(name) && appendChar(' ') && appendText(attribute)
        && appendText("=\"") && appendText(value) && appendChar('"') && appendText(selfClosing ? "/>" : ">");
}

bool TagLine::closeTag(const char* name)
{
    if (name == kCloseJustWritten) {
        // The slash overwrites the final bracket and a new bracket follows, so the line grows by
        // one character; a line with another ending is refused unchanged.
        if (line_.charAt(-1) != '>')
            return false;
        *line_.at(-1) = '/';
        return appendChar('>');
    }
    return appendText("</") && appendText(name) && appendChar('>');
}

bool TagLine::element(const char* name, const char* text, bool close)
{
    if (!openTag(name) || !appendText(text))
        return false;
    if (!close)
        return true;
    return closeTag((flags_ & kFullCloseTags) ? name : nullptr);
}

bool TagLine::appendNumber(int64_t n)
{
    // The longest value, -9223372036854775808, takes 20 characters and a NUL.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRId64, n);
    return appendText(digits);
}

StrSpan TagLine::view() const
{
    return StrSpan(line_.data(), line_.length(), line_.capacity());
}

void TagLine::clear()
{
    if (line_.isNull())
        return;
    line_.setLength(0);
    line_.edit().truncateAt(0);
}

// ---------------------------------------------------------------- XmlFileWriter

XmlFileWriter::XmlFileWriter(std::FILE* file, int flag)
    : file_(file)
    , line_(TagLine::kFullCloseTags)
    , names_(5)
    , flag_(flag)
{ }

XmlFileWriter::~XmlFileWriter()
{
    if (file_)
        std::fflush(file_);
    // Elements still open get no closing tag here; only their name copies are freed.
    for (int i = 0; i < names_.count(); ++i)
        std::free(names_.at(i));
}

bool XmlFileWriter::writeIndent(int level)
{
    for (int i = 0; i < level * kIndentWidth; ++i) {
        if (!line_.appendChar(' '))
            return false;
    }
    return true;
}

bool XmlFileWriter::writeLine()
{
    size_t n = static_cast<size_t>(line_.length());
    bool written = n == 0 || std::fwrite(line_.text(), 1, n, file_) == n;
    // Cleared even after a failed write, so the same text is not sent again with the next line.
    line_.clear();
    return written;
}

void XmlFileWriter::pushName(const char* name)
{
    // The caller's name may be gone by the time endElement needs it; the copy is freed there or in
    // the destructor.
    char* copy = strdup(name);
    if (copy)
        names_.append(copy);
}

bool XmlFileWriter::startElement(const char* name, const char* attribute, const char* value, bool newline)
{
    if (!file_ || !name)
        return false;
    line_.clear();
    // The depth before the push: a root element starts at column 0, its child at 4.
    bool composed = writeIndent(depth());
    if (attribute && value)
        composed = composed && line_.openTagWithAttribute(name, attribute, value, false);
    else
        composed = composed && line_.openTag(name);
    if (newline)
        composed = composed && line_.appendChar('\n');
    pushName(name);
    // writeLine comes first so that it runs, and empties the line, even when composing failed.
    return writeLine() && composed;
}

bool XmlFileWriter::endElement(bool indent)
{
    if (!file_ || depth() == 0)
        return false;
    int last = depth() - 1;
    char* name = names_.at(last);
    line_.clear();
    bool composed = true;
    if (indent)
        composed = writeIndent(last);
    composed = composed && line_.closeTag(name) && line_.appendChar('\n');
    names_.removeAt(last);
    std::free(name);
    return writeLine() && composed;
}

bool XmlFileWriter::writeElement(const char* name, const char* text, bool close, bool indent)
{
    if (!file_ || !name)
        return false;
    line_.clear();
    bool composed = true;
    if (indent)
        composed = writeIndent(depth());
    composed = composed && line_.element(name, text, close);
    // With close and indent both off, a following endElement(false) puts the closing tag on the
    // same line as the text.
    if (!close)
        pushName(name);
    if (indent)
        composed = composed && line_.appendChar('\n');
    return writeLine() && composed;
}

bool XmlFileWriter::writeNumber(int64_t n)
{
    if (!file_ || depth() == 0)
        return false;
    line_.clear();
    bool composed = line_.appendNumber(n);
    return writeLine() && composed;
}

bool XmlFileWriter::writeText(const char* text)
{
    if (!file_ || !text || depth() == 0)
        return false;
    // Goes past line_ straight to the stream; the order holds because the other operations leave
    // line_ empty.
    size_t n = std::strlen(text);
    return n == 0 || std::fwrite(text, 1, n, file_) == n;
}

bool XmlFileWriter::flushFile()
{
    if (!file_)
        return false;
    return std::fflush(file_) == 0;
}

bool XmlFileWriter::closeFile()
{
    if (!file_)
        return false;
    int result = std::fclose(file_);
    // fclose ends the stream even when it fails, so the pointer is dropped either way and later
    // operations return false.
    file_ = nullptr;
    return result == 0;
}

} // namespace quarn
