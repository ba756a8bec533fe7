/*
 * Reads a stream character by character into the caller's string, which is emptied first even for
 * a null stream, and trims line ends.
 */
#include "news/line_reader.h"

namespace quarn::LineReader {

bool readPiece(std::FILE* stream, std::string& line, size_t max)
{
    line.clear();
    if (!stream)
        return false;
    int c = 0;
    while (line.size() < max && (c = getc_unlocked(stream)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return !line.empty();
}

bool readLine(std::FILE* stream, std::string& line, size_t max)
{
    line.clear();
    if (!stream)
        return false;
    int c = 0;
    bool any = false;
    while ((c = getc_unlocked(stream)) != EOF) {
        // Set before the line feed is tested, so that an empty line still gives true, unlike the
        // end of the stream.
        any = true;
        if (c == '\n')
            break;
        if (line.size() < max)
            line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

void chomp(std::string& line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

} // namespace quarn::LineReader
