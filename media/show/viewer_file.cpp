/*
 * Supplies the do-nothing defaults of a viewer's file, the plain disk file, and the record through
 * which a viewer reaches either kind. PictureInfo forwards geometry calls to its file and copes
 * with having none, so callers need not test for one first.
 */
#include "media/show/viewer_file.h"

#include "core/files/file_data_stream.h"

#include <cctype>

namespace quarn {

ViewerFile::~ViewerFile() = default;

bool ViewerFile::recordedRect(int, int, WinRect&) const
{
    return false;
}

void ViewerFile::recordGeometry(int, int, const WinRect&, const Rect16&) { }

bool ViewerFile::recordedPictureRect(Rect16&) const
{
    return false;
}

bool ViewerFile::relatedForClosing(const ViewerFile&) const
{
    return false;
}

DiskViewerFile::DiskViewerFile(std::string path)
    : path_(std::move(path))
{ }

std::string DiskViewerFile::name() const
{
    // Either separator counts, whichever comes last; a path that ends in one gives an empty name.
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
    noStore = false;
    file.reset();
    details.reset();
}

std::string PictureInfo::fileName() const
{
    return file ? file->name() : std::string();
}

bool PictureInfo::recordedRect(int areaWidth, int areaHeight, WinRect& out) const
{
    return file && file->recordedRect(areaWidth, areaHeight, out);
}

Rect16 PictureInfo::PictureRect() const
{
    Rect16 r;
    if (file && file->recordedPictureRect(r))
        return r;
    // A fresh rectangle is returned because a failed call may have written to r.
    return Rect16();
}

void PictureInfo::StoreGeometry(const ViewerGeometry& g) const
{
    if (!file)
        return;
    // The no-store flag holds back only a file shown by itself; a collection member is recorded
    // regardless.
    if (file->collectionId() < 0 && noStore)
        return;
    file->recordGeometry(g.areaWidth, g.areaHeight, g.window, g.picture);
}

bool PictureInfo::SameCollection(const PictureInfo& other) const
{
    if (!file || !other.file)
        return false;
    const std::int32_t mine = file->collectionId(), theirs = other.file->collectionId();
    // Two files outside any collection both give -1, and must not match on that.
    return mine >= 0 && theirs >= 0 && noStore == other.noStore && mine == theirs;
}

bool SamePathLoosely(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '\\' ? '/' : a[i], y = b[i] == '\\' ? '/' : b[i];
        // The cast matters: tolower is undefined for a negative char other than EOF, which bytes
        // above 127 can be.
        if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y)))
            return false;
    }
    return true;
}

} // namespace quarn
