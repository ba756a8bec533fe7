// Bounded line reading over stdio streams for the news files and decoders.
//
// Free functions over a stream the caller owns; they keep nothing and lock nothing (the stream
// has no lock of its own).
#pragma once

#include <cstdio>
#include <string>

namespace quarn::LineReader {

// As fgets: reads up to and including the next line feed, but at most `max` characters; the
// rest of a longer line comes with the next call. False at the end of the stream when nothing
// was read.
bool readPiece(std::FILE* stream, std::string& line, size_t max);
// Reads a whole line, keeps at most `max` characters of it (the rest is dropped) and removes
// the line feed and a carriage return before it. False at the end of the stream when nothing
// was read.
bool readLine(std::FILE* stream, std::string& line, size_t max);
// Removes one line feed, and then one carriage return, from the end.
void chomp(std::string& line);

} // namespace quarn::LineReader
