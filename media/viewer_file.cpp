/*
 * Supplies the defaults for files that record no rectangle, reads files from disk, and lets a
 * picture's record answer through the file it holds, if any.
 */
#include "media/viewer_file.h"

#include "core/file_data_stream.h"

#include <cctype>

namespace quarn {

ViewerFile::~ViewerFile() = default;

bool ViewerFile::recordedRect(int, int, WinRect&) const
{
    return false;
}

void ViewerFile::recordRect(int, int, const WinRect&) { }

bool ViewerFile::relatedForClosing(const ViewerFile&) const
{
    return false;
}

DiskViewerFile::DiskViewerFile(std::string path)
    : path_(std::move(path))
{ }

std::string DiskViewerFile::name() const
{
    // Either separator counts, so a/b\c.png gives c.png; a path ending in a separator gives an
    // empty name.
    size_t slash = path_.find_last_of("/\\");
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::unique_ptr<DataStream> DiskViewerFile::openStream() const
{
    return std::make_unique<FileDataStream>(path_);
}

void PictureInfo::reset()
{
    kind = 1;
    flags = 1;
    sizeWord = 0;
    nativeAnimations = false;
    file.reset();
    details.reset();
}

std::string PictureInfo::fileName() const
{
    return file ? file->name() : std::string();
}

bool PictureInfo::recordedRect(int areaWidth, int areaHeight, WinRect& out) const
{
    // Without a file the answer is false and out is left unwritten.
    return file && file->recordedRect(areaWidth, areaHeight, out);
}

bool SamePathLoosely(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // Only single bytes are matched, so A\b equals a/B; the casts keep negative char values from
    // tolower.
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '\\' ? '/' : a[i], y = b[i] == '\\' ? '/' : b[i];
        if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y)))
            return false;
    }
    return true;
}

} // namespace quarn
