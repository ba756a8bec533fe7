// The response head of an HTTP reply: status line and the header fields the program reads.
// Field names are matched without regard to case. A plain value: no lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

struct HttpResponse {
    std::string head; // status line and header lines up to and including the empty line
    bool headComplete = false;
    int status = 0;
    float version = 0;
    int64_t contentLength = -1; // -1 when absent
    bool lengthConflict = false; // two Content-Length lines with differing values
    bool chunked = false; // Transfer-Encoding names "chunked": the length does not count
    int64_t date = 0; // seconds since 1970, 0 when absent
    int64_t lastModified = 0;
    int64_t cacheLastChecked = 0;
    std::string server;
    std::string contentType;
    std::string warning;
    std::string proxyAgent;
    std::string location;
    std::string wwwAuthenticate;

    void reset() { *this = HttpResponse(); }
    // Reads the fields from a complete head text.
    void parseFields(std::string_view headText);
};

} // namespace quarn
