/*
 * Checks the column arithmetic of TextBuilder: where lines break, when the margin is applied, and
 * how far tabs and padding go. Most cases go through written(), which gives a builder of a chosen
 * width to a small function and returns the text that reached the stream. The builder ends an
 * unfinished line when it goes away, which is why the expected texts close with a line feed.
 */
#include "core/text/text_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace quarn {
namespace {

// Runs the writer against a builder of the given width over a memory stream and returns
// everything written once the builder is gone.
std::string written(int width, const std::function<void(TextBuilder&)>& write)
{
    char* data = nullptr;
    size_t size = 0;
    // open_memstream sets data and size reliably only on a flush or close, and the caller has to
    // free the buffer. So the builder goes first, writing its last line feed, then the stream is
    // closed, and only then is the text read.
    std::FILE* stream = open_memstream(&data, &size);
    {
        TextBuilder builder(stream, width);
        write(builder);
    }
    std::fclose(stream);
    std::string text(data, size);
    std::free(data);
    return text;
}

TEST(TextBuilder, FullLineContinuesAfterTheMargin)
{
    EXPECT_EQ(written(10,
                  [](TextBuilder& b) {
                      b.setMargin(2);
                      b.append("abcdefghijkl");
                  }),
        "abcdefghij\n  kl\n");
    EXPECT_EQ(written(4, [](TextBuilder& b) { b.append("abcdefghij"); }), "abcd\nefgh\nij\n");
}

TEST(TextBuilder, LineFeedEndsTheLineWithoutMargin)
{
    auto write = [](const char* text) {
        return written(10, [text](TextBuilder& b) {
            b.setMargin(3);
            b.append(text);
        });
    };
    EXPECT_EQ(write("ab\ncd"), "ab\ncd\n");
    // The break after a full line waits for the next character, so a line feed arriving there
    // gives one break and not two.
    EXPECT_EQ(write("abcdefghij\nk"), "abcdefghij\nk\n") << "a full line ended by a line feed";
    EXPECT_EQ(write("\n\n"), "\n\n");
    EXPECT_EQ(write(""), "");
}

TEST(TextBuilder, TextThatDoesNotFitStartsANewLine)
{
    // 5 and 6 characters make 11, one more than the width, so the second text moves down whole.
    // After the margin of 1 it ends at column 7, which leaves room for two more.
    EXPECT_EQ(written(10,
                  [](TextBuilder& b) {
                      b.setMargin(1);
                      b.append("hello");
                      b.append("world!");
                      b.append("ok");
                  }),
        "hello\n world!ok\n");
    EXPECT_EQ(written(10,
                  [](TextBuilder& b) {
                      b.append("hello");
                      b.append("there");
                  }),
        "hellothere\n")
        << "an exact fit stays on the line";
}

TEST(TextBuilder, TabsAndPaddingGoToColumns)
{
    // Tab stops are 8 columns apart: from column 1 the tab adds 7 blanks, from column 8 a full 8.
    EXPECT_EQ(written(40, [](TextBuilder& b) { b.append("a\tb"); }), "a       b\n");
    EXPECT_EQ(written(40, [](TextBuilder& b) { b.append("12345678\tb"); }), "12345678        b\n");
    EXPECT_EQ(written(7, [](TextBuilder& b) { b.append("abcdef\tx"); }), "abcdef \nx\n")
        << "a tab stops at the line width";
    EXPECT_EQ(written(40,
                  [](TextBuilder& b) {
                      b.append("ab");
                      b.padTo(5);
                      b << 'x';
                      // The line is already at column 6, so padding to 2 adds nothing.
                      b.padTo(2);
                      b << 'y';
                  }),
        "ab   xy\n");
    EXPECT_EQ(written(4,
                  [](TextBuilder& b) {
                      b.padTo(10);
                      b << 'z';
                  }),
        "    \nz\n");
}

TEST(TextBuilder, FormatsAndClampsTheMargin)
{
    EXPECT_EQ(written(80, [](TextBuilder& b) { b.appendFormat("%d-%s-%.1f", 7, "x", 2.5); }), "7-x-2.5\n");
    const std::string longText(300, 'q');
    EXPECT_EQ(written(1000, [&](TextBuilder& b) { b.appendFormat("<%s>", longText.c_str()); }),
        "<" + longText + ">\n");

    char* data = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    {
        TextBuilder builder(stream, 5);
        builder.setMargin(9);
        // The margin stays below the width, 4 of 5 here, so that a continued line has room for at
        // least one character.
        EXPECT_EQ(builder.margin(), 4);
        builder.setMargin(-3);
        EXPECT_EQ(builder.margin(), 0);
    }
    std::fclose(stream);
    std::free(data);
}

TEST(TextBuilder, NullStreamSwallowsOutput)
{
    TextBuilder builder(nullptr, 3);
    builder.append("abcdefgh\n");
    builder.appendFormat("%s", "more");
    // Columns are counted even without a stream: at width 3, "more" fills one line and leaves its
    // last letter on the next.
    EXPECT_EQ(builder.lineLength(), 1);
}

TEST(DigitSearch, FindsTheFirstDigit)
{
    const std::pair<const char*, int> cases[]
        = { { nullptr, -1 }, { "", -1 }, { "abc", -1 }, { "ab3", 2 }, { "9x1", 0 } };
    for (auto [text, index] : cases) {
        EXPECT_EQ(FirstDigitIndex(text), index) << (text ? text : "(null)");
        EXPECT_EQ(HasDigit(text), index >= 0);
    }
}

} // namespace
} // namespace quarn
