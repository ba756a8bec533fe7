// A line-filling text writer: characters gather in a line of a fixed width that is written
// to an open stream when it is full (continuing on the next line after a margin of blanks)
// or when a line feed ends it (the next line then starts at column 0). Tabs become blanks
// up to the next multiple of the tab width. Category files are written with it.
//
// The stream stays the caller's: it must stay open while the builder lives, and the
// builder never closes it (a null stream swallows the output). One thread at a time.
#pragma once

#include <cstdio>
#include <string>

namespace quarn {

class TextBuilder {
public:
    static constexpr int kTabWidth = 8;

    // A width below 1 counts as 1.
    TextBuilder(std::FILE* stream, int width);
    // Ends a started line.
    ~TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    void put(char c);
    TextBuilder& operator<<(char c)
    {
        put(c);
        return *this;
    }
    // When the line holds something and the text does not fit in its rest, the line is
    // written first; then every character goes through put (tabs as blanks).
    void append(const char* text);
    void appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Blanks that start every continued line; at most width - 1.
    void setMargin(int margin);
    // Adds blanks until the line reaches min(column, width).
    void padTo(int column);
    // Puts a line feed when the line is not empty.
    void endLine();

    int lineLength() const { return static_cast<int>(line_.size()); }
    int width() const { return width_; }
    int margin() const { return margin_; }

private:
    void writeLine();

    std::FILE* stream_;
    int tabWidth_ = kTabWidth;
    int width_;
    int margin_ = 0;
    std::string line_;
};

// The position of the first decimal digit; -1 for a null or empty text or one without digits.
int FirstDigitIndex(const char* text);
// True when a decimal digit occurs in the text.
bool HasDigit(const char* text);

} // namespace quarn
