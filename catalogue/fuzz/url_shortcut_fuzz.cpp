// Internet-shortcut files from any bytes: read, every value picked out, edited in place with a
// value taken from the input, and read again; an edit must never add a section or a line that
// its value did not ask for.
#include "catalogue/url_shortcut_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    quarn::UrlShortcutFile file;
    file.loadBytes(bytes);
    (void)file.url();
    (void)file.title();
    (void)file.description();
    (void)file.keywords();
    (void)file.imagePath();
    (void)file.created();
    const int sections = file.sectionCount();
    // The last 64 bytes (or fewer) as a value.
    const std::string value = bytes.substr(bytes.size() > 64 ? bytes.size() - 64 : 0);
    file.setUrl(value.c_str(), static_cast<int>(value.size()));
    file.setTitle(value.c_str(), static_cast<int>(value.size()));
    file.setImagePath(value.c_str(), static_cast<int>(value.size()));
    file.setValue("Fuzz", "Key", value.c_str(), static_cast<int>(value.size()));
    // At most the three sections those setters name can have been added.
    if (file.sectionCount() > sections + 3)
        std::abort();
    const auto url = file.url();
    if (url && url->find_first_of("\r\n") != std::string::npos)
        std::abort();
    (void)quarn::UrlShortcutFile::parseTime(bytes);
    return 0;
}
