// VolumeCommands: replacing the open volume by a new or an existing one. The File menu's "New
// Volume" and "Open Volume", the recent volumes, "Repair Volume ..." for a volume open damaged,
// and saving the changes of a volume whose file was replaced by another; each ends in one
// switch: the panes let go of the old volume, the new one is opened or created (the old one stays
// on a refusal), then it becomes the volume location and the first recent volume, the settings
// are saved and the title follows.
//
// Ownership: the application object owns its volume commands and hands them out by reference
// (app.volumeCommands()); the part works on the application's volume, settings, prompts and frame
// and must not outlive it. Threads: user-interface thread.
#pragma once

#include <functional>
#include <string>

namespace quarn {

class CQelApp;
struct VolumeOpenResult;

class VolumeCommands {
public:
    explicit VolumeCommands(CQelApp& app)
        : app_(app)
    { }
    VolumeCommands(const VolumeCommands&) = delete;
    VolumeCommands& operator=(const VolumeCommands&) = delete;

    // File menu: "New Volume" and "Open Volume" ask for a file and make it the open volume; the
    // recent volumes reopen one by its path (asking its password when it has one).
    void OnNewVolume();
    void OnOpenVolume();
    void OnOpenRecentVolume(int index);
    // The Volume menu's "Repair Volume ...": for a volume open damaged, asks, then repairs it
    // (keeping a copy of the damaged file beside it) and opens it again; the user is told what
    // was kept and what was lost.
    void OnRepairVolume();
    // The volume's file was replaced by another: the user saves the changes to a new volume
    // (asked again until that succeeds) or closes the volume, and the file now at its name is
    // opened in its place.
    void OnSaveReplacedVolume();
    // Creates a new volume at path (".vol" appended when the name does not end in it) and makes
    // it current. Refuses the open volume's own file; asks before creating, and before replacing
    // any other existing file. False when nothing changed.
    [[nodiscard]] bool CreateVolumeAt(std::string path);
    // Opens the existing volume at path (".vol" appended when the named file is missing and its
    // name does not end in it), asking its password, and makes it current. False when nothing
    // changed: the volume open before stays open.
    [[nodiscard]] bool OpenVolumeAt(std::string path);
    // Puts path first among the recent volumes (moving it up when it is there already).
    void RememberRecentVolume(const std::string& path);

private:
    // The common end of the volume commands: the panes let go of the old volume, `make` opens
    // or creates the new one (the old stays on a refusal, which is told unless the user
    // cancelled), then the new volume gets its thumbnail size and root categories, becomes the
    // volume location and the first recent volume, the settings are saved and the title set.
    bool SwitchVolume(const std::function<VolumeOpenResult()>& make);

    CQelApp& app_;
};

} // namespace quarn
