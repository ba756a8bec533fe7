#include "catalogue/download_catalogue.h"

#include "core/store/store_security.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace quarn {
namespace {

namespace fs = std::filesystem;

std::string cut(const std::string& text, size_t width)
{
    return text.substr(0, width);
}

// Null for an empty text, as the volume leaves absent texts out.
const char* orNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

// The text beside the download becomes the annotation's description under the title the add
// gave it, and is then wiped.
DownloadText takeText(Volume& volume, FileItem& file, const std::string& textPath, const std::string& path)
{
    std::error_code ec;
    if (textPath.empty() || textPath == path || !fs::is_regular_file(fs::symlink_status(textPath, ec)))
        return DownloadText::kNone;
    const std::string title = file.properties().annotationTitle();
    if (!file.properties().setAnnotationFromFile(textPath.c_str()))
        return DownloadText::kKept;
    std::string body(static_cast<size_t>(std::max(file.properties().annotationLength(), 0)), '\0');
    body.resize(static_cast<size_t>(
        std::max(file.properties().readAnnotation(body.data(), static_cast<int>(body.size()), 0), 0)));
    if (!title.empty())
        // Refused only by a volume that cannot be written or is damaged, which the volume tells
        // itself.
        (void)file.properties().setAnnotation(
            (title + static_cast<char>(FileItem::kAnnotationSeparator) + body).c_str());
    CurrentStoreSecurity().wipeFile(textPath, static_cast<uint32_t>(volume.options().wipeLevel()),
        static_cast<uint32_t>(volume.options().wipePattern()));
    return DownloadText::kAnnotated;
}

} // namespace

DownloadCatalogueResult catalogueDownload(Volume& volume, const DownloadedFile& download)
{
    DownloadCatalogueResult result;
    std::error_code ec;
    if (!fs::is_regular_file(download.path, ec)) {
        result.outcome = DownloadCatalogued::kNoFile;
        return result;
    }
    if (!download.address.empty() && volume.links().fileIdForAddress(download.address) >= 0) {
        result.outcome = DownloadCatalogued::kAlreadyCatalogued;
        return result;
    }
    const std::string host = cut(download.host, kDownloadHostWidth);
    const std::string group = cut(download.group, kDownloadGroupWidth);
    const std::string subject = cut(download.subject, kDownloadSubjectWidth);
    const std::string sender = cut(download.sender, kDownloadSenderWidth);
    if (volume.addDownloadedFile(result.file, download.path.c_str(), orNull(host), orNull(group),
            orNull(subject), orNull(sender), download.kind)
        != 1) {
        result.outcome = DownloadCatalogued::kNotAdded;
        result.error = volume.lastAddError();
        return result;
    }
    result.outcome = DownloadCatalogued::kAdded;
    if (!download.address.empty())
        // Refused only by a volume that cannot be written or is damaged, which the volume tells
        // itself.
        (void)result.file.properties().setSourceUrl(download.address.c_str());
    if (!download.page.empty())
        (void)result.file.properties().setPageUrl(download.page.c_str());
    result.text = takeText(volume, result.file, download.textPath, download.path);
    return result;
}

} // namespace quarn
