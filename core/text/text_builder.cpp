/*
 * Collects characters in a line buffer and writes the line out once it is ended or full. Text
 * passes through put, which keeps lines within width_; append breaks early to keep a text whole,
 * and the destructor writes what is left. Without a stream the lines are dropped.
 */
#include "core/text/text_builder.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace quarn {

TextBuilder::TextBuilder(std::FILE* stream, int width)
    : stream_(stream)
    , width_(std::max(width, 1))
{
    line_.reserve(static_cast<size_t>(width_) + 1);
}

TextBuilder::~TextBuilder()
{
    endLine();
}

void TextBuilder::writeLine()
{
    if (stream_)
        std::fprintf(stream_, "%s", line_.c_str());
    line_.clear();
}

void TextBuilder::put(char c)
{
    if (lineLength() < width_) {
        line_.push_back(c);
        if (c == '\n')
            writeLine();
        return;
    }
    // The line is full: end it here, and a line feed that arrives now is that end.
    line_.push_back('\n');
    writeLine();
    if (c == '\n')
        return;
    // A break forced by the width indents the next line by the margin; a line feed in the text
    // does not.
    line_.assign(static_cast<size_t>(margin_), ' ');
    line_.push_back(c);
}

void TextBuilder::append(const char* text)
{
    if (!text)
        return;
    const size_t length = std::strlen(text);
    // At width 20 with 15 in the line, a text of 6 moves whole to a new line.
    if (!line_.empty() && length > static_cast<size_t>(width_ - lineLength())) {
        line_.push_back('\n');
        writeLine();
        line_.assign(static_cast<size_t>(margin_), ' ');
    }
    for (const char* p = text; *p; ++p) {
        if (*p != '\t') {
            put(*p);
            continue;
        }
        // With a tab width of 8, column 10 goes to 16. Without the cap at width_, put would wrap
        // before stop is reached and the loop would not end.
        const int stop = std::min((lineLength() / tabWidth_ + 1) * tabWidth_, width_);
        while (lineLength() < stop)
            put(' ');
    }
}

void TextBuilder::appendFormat(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the second call needs its own copy.
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed >= 0) {
        std::string text(static_cast<size_t>(needed) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(needed));
        append(text.c_str());
    }
    va_end(again);
}

void TextBuilder::setMargin(int margin)
{
    margin_ = std::clamp(margin, 0, width_ - 1);
}

void TextBuilder::padTo(int column)
{
    const int stop = std::min(column, width_);
    while (lineLength() < stop)
        put(' ');
}

void TextBuilder::endLine()
{
    // A line already at full width is still ended just once, since put takes this line feed as its
    // end.
    if (!line_.empty())
        put('\n');
}

int FirstDigitIndex(const char* text)
{
    if (!text)
        return -1;
    for (int i = 0; text[i]; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            return i;
    return -1;
}

bool HasDigit(const char* text)
{
    return FirstDigitIndex(text) >= 0;
}

} // namespace quarn
