/*
 * Disk files, whether opened by mode, by target or as a linked catalogued file, all go through
 * openWithShell, which asks mayOpenFile first; addresses go through openAddress and
 * mayOpenAddress. A request that fails its check is traced and dropped, so the caller gets no sign
 * of it.
 */
#include "shell/thumbnails/file_opener.h"

#include "catalogue/file_item.h"
#include "core/debug_printf.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

bool DesktopFileOpener::mayOpenFile(const std::string& path)
{
    // stat follows symbolic links, so a link is judged by the file it leads to. A missing file and
    // a folder both fail here.
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // One execute bit is enough to refuse: mode 0644 passes, 0744 does not.
    return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

bool DesktopFileOpener::mayOpenAddress(const std::string& address)
{
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // An address without a scheme gives an empty one here and is refused.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

void DesktopFileOpener::playByMode(const std::string& path, int)
{
    openWithShell(path);
}

void DesktopFileOpener::playRefByMode(const FileItem& file, int)
{
    // A catalogued file's own bytes are shown by the program's viewers; a linked file can be
    // handed to the desktop meanwhile.
    if (file.isLinked() && !file.isEncrypted())
        openWithShell(file.recordText());
    else
        DebugPrintf("file view: no viewer to show catalogued file %d\n", file.fileId());
}

void DesktopFileOpener::playInTarget(int, const std::string& path)
{
    openWithShell(path);
}

void DesktopFileOpener::playRefInTarget(int target, const FileItem& file)
{
    // The target travels as the record number, which playRefByMode ignores.
    playRefByMode(file, target);
}

void DesktopFileOpener::openWithShell(const std::string& path)
{
    if (!mayOpenFile(path)) {
        DebugPrintf("file view: not handed to the desktop: %s\n", path.c_str());
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void DesktopFileOpener::openAddress(const std::string& address)
{
    if (!mayOpenAddress(address)) {
        DebugPrintf("file view: address not opened (only http and https)\n");
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

} // namespace quarn
