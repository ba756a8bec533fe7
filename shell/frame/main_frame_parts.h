// What the files of the main window (main_frame*.cpp) share among themselves and with no one else:
// the toolbar buttons of each kind as the four pane toolbars number them, the commands that change
// the open volume, and small helpers. The frame's own header says what the frame offers; this one
// is included only by the files that build it.
//
// Threads: availableScreen() reads the screen: user-interface thread only (checked on entry:
// AssertOnUiThread). The other helpers are pure functions and constants, for any thread.
#pragma once

#include "resources/resource_ids.h"

#include <QGuiApplication>
#include <QLatin1String>
#include <QRect>
#include <QScreen>
#include <QString>

#include <algorithm>
#include <array>
#include <string_view>

namespace quarn::main_frame_parts {

inline QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Whether id is one of ids.
template <size_t N> bool isOneOf(int id, const std::array<int, N>& ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The buttons of each kind, on pane toolbars 1..4.
// The web toolbar's Volume button also runs a command of its own (the web page installs it); the
// others only drop their menu.
inline constexpr std::array<int, 4> kVolumeButtons
    = { res::kButtonVolume, res::kButtonFolderVolume, res::kButtonNewsVolume, res::kButtonWebVolume };
inline constexpr std::array<int, 4> kViewsButtons = { 17104, 17126, 17147, 17164 };
inline constexpr std::array<int, 4> kLayoutButtons = { 17105, 17127, 17148, 17165 };
inline constexpr std::array<int, 4> kTileButtons = { 17106, 17128, 17149, 17166 };
inline constexpr std::array<int, 4> kMagnifyButtons
    = { res::kButtonMagnify, res::kButtonMagnify + 22, res::kButtonMagnify + 43, res::kButtonMagnify + 60 };
inline constexpr int kCategoryRefreshButton = res::kButtonRefresh;
inline constexpr std::array<int, 2> kSlideshowButtons = { res::kButtonSlideshow, res::kSlideShowFiles };
// The display-mode record whose arrangement and display target the Tile commands use: the
// single click's, with which the file view shows its pictures.
inline constexpr int kArrangedRecord = 0;

// The Tile buttons' drop-down entries (the arrangements 0..4).
inline bool isTileEntry(int id)
{
    return id >= res::kTileSingleImage && id <= res::kTileDynamic;
}

// Commands that change the open volume: grey while it can only be read (its file, folder or
// medium cannot be written, or it is damaged), so that no change is shown that is not kept.
inline constexpr std::array<int, 13> kVolumeChangingCommands = { res::kImportFiles, res::kButtonAddToVolume,
    res::kSecuritySettings, res::kSecureVolume, res::kUnsecureVolume, res::kSecurityToolVolume,
    res::kCategoryAliases, res::kRecategorize, res::kImportNetscapeBookmarks, res::kImportExplorerFavorites,
    res::kCaptureScreenDump, res::kBookmarkFromClipboard, res::kUpdateThumbnails };

// The message line while a slide show plays.
inline constexpr QLatin1String kSlideShowPlaying("Slide Show Playing");

// The primary screen's room for windows.
QRect availableScreen();

} // namespace quarn::main_frame_parts
