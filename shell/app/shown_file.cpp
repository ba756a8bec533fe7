/*
 * Judges whether a path can be shown, opens it on the desktop target, and later tells whether a
 * viewer, control or sound is left. Showing does not repeat the check, so a caller that wants a
 * refusal in words asks for the problem first. Nothing here records what was opened: the later
 * functions read the viewer list, the playback controls and the player tables afresh on each call.
 */
#include "shell/app/shown_file.h"

#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "media/playback/media_play_object.h"
#include "media/playback/video_registry.h"
#include "media/settings/display_mode.h"
#include "media/ui/media_file_player.h"
#include "media/ui/playback_control_dlg.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_list.h"
#include "platform/qt/ui_thread.h"
#include "resources/string_table.h"
#include "shell/frame/frame_file_opener.h"

#include <QApplication>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarn {

std::string ShownFileProblem(const std::string& path)
{
    const std::string quoted = "\"" + path + "\"";
    struct stat st { };
    if (path.empty())
        return "No file was named.";
    // stat follows links, so a link is judged by its target and a dangling one ends as ENOENT.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return "The file " + quoted + " does not exist.";
        return "The file " + quoted + " cannot be opened: " + std::strerror(errno) + ".";
    }
    if (S_ISDIR(st.st_mode))
        return quoted + " is a folder, not a file.";
    // Pipes, sockets and devices stop here, before anything opens them: opening a pipe without a
    // writer could block.
    if (!S_ISREG(st.st_mode))
        return quoted + " is not a file that can be shown.";
    if (::access(path.c_str(), R_OK) != 0)
        return "The file " + quoted + " cannot be read: you have no permission to read it.";
    // The type comes from the extension alone; the file's contents are not looked at.
    const int typeClass = fileTypeClass(fileTypeFromExtension(path.c_str()));
    const bool media = typeClass == MediaType::kClassImage || typeClass == MediaType::kClassAudio
        || typeClass == MediaType::kClassMovie;
    // One execute bit of the three is enough: mode 0744 leaves 0100 and is refused, 0644 leaves 0
    // and passes. Media files are exempt, since some mounts mark every file executable.
    if (!media && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        return "The file " + quoted + " is a program: Quarn does not start programs.";
    return {};
}

void ShowFileOnDesktop(const std::string& path)
{
    AssertOnUiThread();
    // The main window is not there yet: the players tell their failures in boxes of their own.
    InstallPlayerUi(
        nullptr, QString::fromUtf8(kApplicationName.data(), static_cast<qsizetype>(kApplicationName.size())));
    FrameFileOpener opener;
    opener.playInTarget(kWhereDesktop, path);
}

void PlayShownSoundsOnce()
{
    AssertOnUiThread();
    // Walks tables 0 and 1; an entry that comes back null is passed over.
    for (int kind = 0; kind < 2; ++kind)
        for (int n = 0; n < MediaPlayObject::GetQueueCount(kind); ++n)
            if (MediaPlayObject* player = MediaPlayObject::GetFromTable(kind, n))
                player->SetRepeat(false);
}

bool DesktopViewersOpen()
{
    AssertOnUiThread();
    // A player's failure, told in a box of its own, is still being read.
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String(kPlayerFailureName) && window->isVisible())
            return true;
    // A viewer whose window the window manager closed is gone for the user.
    for (const ShowPicObject* viewer : ViewerList::All())
        if (!viewer->closed() && viewer->window() != nullptr && viewer->window()->isVisible())
            return true;
    for (const PlaybackControlDlg* control : PlaybackControlDlg::All())
        if (control->isVisible())
            return true;
    // These count without a look at any window, so a sound with no visible control still gives
    // true.
    return VideoRegistry::GetCount() > 0 || MediaPlayObject::GetAllTablesCount() > 0;
}

} // namespace quarn
