// Web addresses over any bytes: parsing, resolving a link against a base, removing segments,
// decoding and the file name taken from an address. The input is a base address, a line feed
// and a link.
//
// What must hold: an address's text is in the form it goes on the wire (no control character,
// blank, byte outside ASCII, '"', '<' or '>'), and setting it again changes nothing; the request
// target never holds a line break; a file name taken from an address is a plain name of valid
// UTF-8 inside its folder.
#include "web/download_file.h"
#include "web/url.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkWireForm(const quarn::Url& url)
{
    const char* text = url.getText();
    if (!text)
        return;
    for (const char* p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        check(c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>');
    }
    // Setting the text again changes nothing (but the final '/' an address of a host alone
    // is given).
    std::string expected = text;
    if (const size_t root = quarn::Url::rootSlashPlace(expected); root != std::string::npos)
        expected.insert(root, 1, '/');
    quarn::Url again(text);
    check(again.getText() && again.getText() == expected);
    std::string target = url.requestTarget();
    check(target.find_first_of("\r\n") == std::string::npos);
    check(url.equals(again) == (expected == text));
}

bool validUtf8(std::string_view s)
{
    return quarn::DownloadFile::ValidUtf8(s) == s;
}

void checkName(const quarn::Url& url)
{
    if (!url.getText())
        return;
    std::string name = quarn::DownloadFile::NameFromAddress(url.getText());
    check(name.size() <= quarn::DownloadFile::kMaxNameBytes);
    check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
    check(name.empty() || name[0] != '.');
    check(validUtf8(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\n');
    std::string_view base = input.substr(0, split);
    std::string_view link = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    quarn::Url url;
    url.setSpan(base);
    checkWireForm(url);
    checkName(url);
    (void)url.hostName();
    (void)url.scheme();
    (void)quarn::Url::looksLikeAddress(base);
    char host[40];
    (void)url.copyHostName(host, sizeof host);

    quarn::Url resolved = url;
    resolved.resolve(link);
    checkWireForm(resolved);
    checkName(resolved);

    quarn::Url appended = url;
    appended.append(link);
    checkWireForm(appended);

    for (int i = 0; i < 50 && resolved.up(i % 2 == 0); ++i)
        checkWireForm(resolved);

    std::string decoded = quarn::Url::decode(link);
    check(decoded.size() <= link.size());
    std::string plain = quarn::DownloadFile::PlainName(input);
    check(validUtf8(plain) && plain.find('/') == std::string::npos);
    return 0;
}
