// Markup writing: TagLine composes one tag or element in a growable text buffer, and
// XmlFileWriter writes an indented XML file line by line (four blanks per open element).
//
// Texts, names and attribute values are written exactly as given: nothing replaces markup
// characters, so callers escape what needs escaping first.
//
// Not synchronised: each object belongs to one thread at a time.
#pragma once

#include "core/containers/ptr_array.h"
#include "core/text/str_span.h"

#include <cstdint>
#include <cstdio>

namespace quarn {

// One line of markup under construction. It owns a heap buffer that grows as text is appended,
// or, built over a caller's buffer, fills that buffer and fails when it is full.
class TagLine {
public:
    // Flag: closing tags written by `element` carry the element name ("</name>"); without it
    // they are written as "</>".
    static constexpr uint32_t kFullCloseTags = 1;
    // Pass as the name to `closeTag` to close the tag just written ("<item>" becomes "<item/>").
    static const char* const kCloseJustWritten;

    // An owned, growable line. When handOver is given, the destructor stores the buffer there
    // instead of freeing it; the receiver then owns it and frees it with std::free.
    explicit TagLine(uint32_t flags = 0, char** handOver = nullptr);
    // A line that fills the caller's buffer of capacity bytes (which must outlive the line).
    TagLine(char* buffer, int capacity, uint32_t flags = 0);
    ~TagLine();
    TagLine(const TagLine&) = delete;
    TagLine& operator=(const TagLine&) = delete;

    // True when n more characters fit (with the ending NUL); otherwise grows an owned buffer
    // to length + n + 50 bytes.
    bool ensureRoom(int n);
    // Appends n characters of text (all of it when n is negative, never past its NUL).
    bool appendText(const char* text, int n = -1);
    bool appendChar(char c);
    // "<name>"
    bool openTag(const char* name);
    // "<name attribute=\"value\">"; ends in "/>" instead of ">" when selfClosing.
    bool openTagWithAttribute(const char* name, const char* attribute, const char* value, bool selfClosing);
    // "</name>"; "</>" for a null name; kCloseJustWritten turns a final ">" into "/>".
    bool closeTag(const char* name);
    // The opening tag and the text, and the closing tag when close is set.
    bool element(const char* name, const char* text, bool close);
    bool appendNumber(int64_t n);
    // A view of the line (valid until the line changes or is destroyed).
    StrSpan view() const;
    void clear();
    const char* text() const { return line_.data(); }
    int length() const { return line_.length(); }

private:
    StrSpan line_;
    char** handOver_ = nullptr;
    uint32_t flags_ = 0;
};

// Writes an XML file through a stdio stream that the caller opened. The writer does not own
// the stream: it never closes it except through closeFile, after which it forgets it.
class XmlFileWriter {
public:
    // flag is kept for the caller; none of the operations reads it.
    explicit XmlFileWriter(std::FILE* file, int flag = 0);
    // Flushes the stream (without closing it) and frees the names still open.
    ~XmlFileWriter();
    XmlFileWriter(const XmlFileWriter&) = delete;
    XmlFileWriter& operator=(const XmlFileWriter&) = delete;

    // Indentation, "<name>" (with attribute="value" when both are given), a line feed when
    // newline is set; name becomes the innermost open element.
    bool startElement(
        const char* name, const char* attribute = nullptr, const char* value = nullptr, bool newline = true);
    // With indent, the indentation of the parent level; then "</name>" of the innermost open
    // element and a line feed. False when no element is open.
    bool endElement(bool indent = true);
    // With indent, the indentation; "<name>" and text; with close "</name>", otherwise the
    // element stays open; with indent a line feed.
    bool writeElement(const char* name, const char* text, bool close = true, bool indent = true);
    // Writes n in decimal where the writer stands; false without an open element.
    bool writeNumber(int64_t n);
    // Writes text where the writer stands; false without text or an open element.
    bool writeText(const char* text);
    // Each operation above also returns false when the stream reports a write error.
    bool flushFile();
    bool closeFile();

    int depth() const { return names_.count(); }
    int flag() const { return flag_; }

private:
    bool writeIndent(int level);
    bool writeLine();
    void pushName(const char* name);

    std::FILE* file_;
    TagLine line_;
    PtrArray<char> names_;
    int flag_;
};

} // namespace quarn
