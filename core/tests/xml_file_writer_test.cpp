/*
 * Pins down the exact characters that TagLine composes in memory and that XmlFileWriter sends to a
 * C stream. Writer output is read back through MemoryFile or, in the last test, from a disk file
 * that is closed and reopened. Expected strings are spelled out whole, so a change in blanks, line
 * breaks or the form of a closing tag fails a comparison.
 */
#include "core/text/xml_file_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace quarn {
namespace {

// A stream that writes into memory, read back after a flush.
class MemoryFile {
public:
    // The stream keeps the addresses of buffer_ and size_ and updates both on a flush or close, so
    // this object must stay where it was built and must not be copied.
    MemoryFile() { file_ = open_memstream(&buffer_, &size_); }
    ~MemoryFile()
    {
        if (file_)
            std::fclose(file_);
        // The memory is the caller's to free, but only after fclose, which may still write to it.
        std::free(buffer_);
    }
    std::FILE* file() const { return file_; }
    std::string text()
    {
        // Before a flush the pointer and size may be out of date; later writes may move the
        // buffer, hence the returned copy.
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_ = nullptr;
};

// ---------------------------------------------------------------- TagLine

TEST(TagLine, ComposesTagsAndElements)
{
    TagLine line;
    EXPECT_TRUE(line.openTag("item"));
    EXPECT_TRUE(line.closeTag(TagLine::kCloseJustWritten));
    EXPECT_STREQ(line.text(), "<item/>");

    line.clear();
    EXPECT_EQ(line.length(), 0);
    EXPECT_STREQ(line.text(), "");
    EXPECT_FALSE(line.closeTag(TagLine::kCloseJustWritten)) << "only a tag just written can close itself";
    line.appendText("text");
    EXPECT_FALSE(line.closeTag(TagLine::kCloseJustWritten));
    line.clear();
    EXPECT_TRUE(line.openTagWithAttribute("img", "src", "a.png", true));
    EXPECT_TRUE(line.openTagWithAttribute("a", "href", "x", false));
    EXPECT_TRUE(line.closeTag("a"));
    // A null name gives the short "</>", while a given name is written out even without
    // kFullCloseTags.
    EXPECT_TRUE(line.closeTag(nullptr));
    EXPECT_STREQ(line.text(), "<img src=\"a.png\"/><a href=\"x\"></a></>");

    line.clear();
    EXPECT_TRUE(line.element("b", "bold", true));
    EXPECT_STREQ(line.text(), "<b>bold</>") << "short closing tags without the full-close flag";

    TagLine full(TagLine::kFullCloseTags);
    EXPECT_TRUE(full.element("b", "bold", true));
    EXPECT_TRUE(full.element("i", "open", false));
    EXPECT_STREQ(full.text(), "<b>bold</b><i>open");
    EXPECT_TRUE(full.view() == "<b>bold</b><i>open");
}

TEST(TagLine, AppendsNumbersAndBoundedText)
{
    TagLine line;
    EXPECT_TRUE(line.appendNumber(-42));
    EXPECT_TRUE(line.appendChar(' '));
    // The lowest value has no positive counterpart in 64 bits, so code that negates first and then
    // prints digits would fail here.
    EXPECT_TRUE(line.appendNumber(INT64_MIN));
    EXPECT_TRUE(line.appendChar(' '));
    EXPECT_TRUE(line.appendText("abcdef", 3));
    // The count is an upper limit: the text still ends at its NUL, after two characters.
    EXPECT_TRUE(line.appendText("xy", 10));
    EXPECT_TRUE(line.appendText(nullptr));
    EXPECT_STREQ(line.text(), "-42 -9223372036854775808 abcxy");
}

TEST(TagLine, OwnedLineGrowsWhileAForeignBufferFillsUp)
{
    TagLine line;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(line.appendText("<x>"));
        expected += "<x>";
    }
    EXPECT_EQ(line.text(), expected);
    EXPECT_TRUE(line.ensureRoom(5000));
    EXPECT_TRUE(line.ensureRoom(10)) << "room that is there already";

    char buffer[8];
    TagLine fixed(buffer, sizeof buffer);
    EXPECT_TRUE(fixed.appendText("<abc>"));
    // Five characters plus two make seven, and the NUL takes the eighth byte, so the buffer is now
    // full.
    EXPECT_TRUE(fixed.appendText("zz"));
    EXPECT_FALSE(fixed.appendChar('z')) << "the NUL needs the last byte";
    EXPECT_FALSE(fixed.appendText("more"));
    EXPECT_FALSE(fixed.ensureRoom(1));
    EXPECT_STREQ(buffer, "<abc>zz");
}

TEST(TagLine, HandsItsBufferOverWhenAsked)
{
    char* handed = nullptr;
    {
        // The inner scope destroys the line before the pointer is checked; from then on the caller
        // owns the buffer and releases it with std::free.
        TagLine line(0, &handed);
        line.openTag("kept");
    }
    ASSERT_NE(handed, nullptr);
    EXPECT_STREQ(handed, "<kept>");
    std::free(handed);
}

// ---------------------------------------------------------------- XmlFileWriter

TEST(XmlFileWriter, IndentsFourBlanksPerOpenElement)
{
    MemoryFile out;
    {
        XmlFileWriter xml(out.file());
        EXPECT_TRUE(xml.startElement("a"));
        EXPECT_TRUE(xml.startElement("b"));
        EXPECT_TRUE(xml.startElement("c"));
        EXPECT_EQ(xml.depth(), 3);
        // Three open elements give 12 blanks. The element closes itself, so the depth stays 3 for
        // the endElement calls below.
        EXPECT_TRUE(xml.writeElement("d", "text", true, true));
        EXPECT_TRUE(xml.endElement());
        EXPECT_TRUE(xml.endElement());
        EXPECT_TRUE(xml.endElement());
        EXPECT_FALSE(xml.endElement()) << "no element left open";
        EXPECT_EQ(xml.depth(), 0);
    }
    EXPECT_EQ(out.text(),
        "<a>\n"
        "    <b>\n"
        "        <c>\n"
        "            <d>text</d>\n"
        "        </c>\n"
        "    </b>\n"
        "</a>\n");
}

TEST(XmlFileWriter, InlineElementsCloseAtTheirOwnIndentation)
{
    // Declared before the writer and so destroyed after it: the writer's destructor still finds an
    // open stream.
    MemoryFile out;
    XmlFileWriter xml(out.file());
    // The declaration is passed as an ordinary element and never ended, so it counts as a level:
    // the root element is indented by 4 blanks and "file" by 8.
    xml.startElement("?xml version=\"1.0\" encoding=\"UTF-8\"?");
    xml.startElement("quarn:files", "xmlns:quarn", "example.org/files");
    xml.startElement("file");
    // The last argument suppresses the line break, so the number follows the tag directly.
    // endElement(true) then writes the 12 blanks of this level before the closing tag, which puts
    // them after "1234".
    EXPECT_TRUE(xml.startElement("filesize", "unit", "bytes", false));
    EXPECT_TRUE(xml.writeNumber(1234));
    EXPECT_TRUE(xml.endElement(true));
    // With both flags false the element gets no indentation and stays open, so the next text still
    // lands inside it.
    EXPECT_TRUE(xml.writeElement("note", "a < b & c", false, false)) << "text is written as given";
    EXPECT_TRUE(xml.writeText(" more"));
    EXPECT_TRUE(xml.endElement(false));
    // A null value drops the whole attribute, leaving "<tag>".
    EXPECT_TRUE(xml.startElement("tag", "attribute", nullptr));
    EXPECT_TRUE(xml.endElement());
    EXPECT_TRUE(xml.flushFile());
    EXPECT_EQ(out.text(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "    <quarn:files xmlns:quarn=\"example.org/files\">\n"
        "        <file>\n"
        "            <filesize unit=\"bytes\">1234            </filesize>\n"
        "<note>a < b & c more</note>\n"
        "            <tag>\n"
        "            </tag>\n");
}

TEST(XmlFileWriter, RefusesWithoutStreamNameOrOpenElement)
{
    XmlFileWriter none(nullptr);
    EXPECT_FALSE(none.startElement("a"));
    EXPECT_FALSE(none.writeElement("a", "b"));
    EXPECT_FALSE(none.flushFile());
    EXPECT_FALSE(none.closeFile());

    MemoryFile out;
    XmlFileWriter xml(out.file(), 7);
    EXPECT_EQ(xml.flag(), 7);
    EXPECT_FALSE(xml.startElement(nullptr));
    EXPECT_FALSE(xml.writeElement(nullptr, "x"));
    EXPECT_FALSE(xml.writeNumber(1)) << "numbers go inside an element";
    EXPECT_FALSE(xml.writeText("x"));
    ASSERT_TRUE(xml.startElement("a", nullptr, nullptr, false));
    // Null text is refused but empty text is accepted; neither adds to the output.
    EXPECT_FALSE(xml.writeText(nullptr));
    EXPECT_TRUE(xml.writeText(""));
    EXPECT_EQ(out.text(), "<a>");
}

TEST(XmlFileWriter, LeavesTheStreamOpenButClosesItWhenAsked)
{
    const char* home = std::getenv("HOME"); // a private folder of this test run
    ASSERT_NE(home, nullptr);
    const std::string path = std::string(home) + "/writer.xml";
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    {
        XmlFileWriter xml(file);
        xml.startElement("open");
        xml.startElement("inner");
    } // destroyed with elements still open: flushed, names freed, stream kept
    EXPECT_GE(std::fputs("tail\n", file), 0) << "the stream is still open";
    {
        // Depth belongs to the writer, not the stream: this one starts at 0, so "<last>" is not
        // indented although "open" and "inner" were never closed.
        XmlFileWriter xml(file);
        EXPECT_TRUE(xml.writeElement("last", "x"));
        EXPECT_TRUE(xml.closeFile());
        EXPECT_FALSE(xml.closeFile()) << "closing forgets the stream";
        EXPECT_FALSE(xml.startElement("after"));
    }
    std::FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char text[128] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, in);
    std::fclose(in);
    std::remove(path.c_str());
    // The first writer's destructor adds no closing tags; "tail" directly follows "<inner>".
    EXPECT_EQ(std::string(text, n), "<open>\n    <inner>\ntail\n<last>x</last>\n");
}

} // namespace
} // namespace quarn
