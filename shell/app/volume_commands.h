// VolumeCommands: replacing the open volume by a new or an existing one. The File menu's "New
// Volume" and "Open Volume", the recent volumes, "Repair Volume ..." for a volume open damaged,
// and saving the changes of a volume whose file was replaced by another; each ends in one
// switch: the panes let go of the old volume, the new one is opened or created (the old one stays
// on a refusal), then it becomes the volume location and the first recent volume, the settings
// are saved and the title follows.
//
// Ownership: the application object owns its volume commands and hands them out by reference
// (app.volumeCommands()); the part works on the application's volume, settings, prompts and frame
// and must not outlive it. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "catalogue/kept_volume.h"
#include "platform/qt/ui_thread.h"

#include <functional>
#include <string>

namespace quarn {

class CQelApp;
struct VolumeOpenResult;

class VolumeCommands {
    UiThreadOnly uiThread_;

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
    // What closing a volume whose file was replaced leads to.
    enum class ClosingReplaced {
        OpenWhatIsThere, // the file now at its name is opened in its place
        Exit, // the program ends
        OpenAnother, // another volume is about to be opened
    };
    // The volume's file was replaced by another. What only this program holds of it (changes
    // not saved, files moved in) is saved at once beside it ("<name> (kept).vol", the next free
    // name), before anything is asked; the volume goes on there, and the question says where
    // (the file now at the old name may be opened instead). Only when that cannot be done (a
    // full disk: told at once, in the question) does the user save the changes to a new volume
    // (asked again until that succeeds; the default) or close the volume; files moved in whose
    // copies are in the replaced file stay on the disk then, and a close gives that file a kept
    // name (told). The question names
    // the files moved in that exist only in memory now; closing without them asks once more,
    // naming them. When nothing waits to be saved, the question says so and closing is its
    // default (saving a copy is offered only while the file last saved into is gone from the
    // disk). A file written over in place cannot be saved elsewhere: the user is told, and
    // it is closed. Before the program ends or another volume opens (`closing`), the close button
    // says so and a question closed otherwise keeps things as they are (false: the caller does
    // not go on). Whether the caller may go on (true for OpenWhatIsThere). Asked once at a time:
    // a call while the question is up (or the volume is being kept) returns at once, true but for
    // Exit, which waits for that question's answer. The hidden names that lead to a kept volume
    // go only once the question that says where it is was answered.
    bool OnSaveReplacedVolume(ClosingReplaced closing = ClosingReplaced::OpenWhatIsThere);
    // Whether the question about a replaced volume is being handled (the volume being kept, the
    // question up): Exit then waits for its answer.
    bool AskingAboutReplaced() const { return askingReplaced_; }
    // The program ends with the volume's file replaced and no one to ask (the X server gone):
    // the volume is saved to a new file beside its old name ("<name> (kept).vol", numbered when
    // that is taken), when it holds anything that exists nowhere else. What the user is told of
    // it (the next start tells it again: see catalogue/kept_volume.h).
    std::string KeepReplacedVolumeUnasked();
    // Whether the user has already agreed to replace an existing file at the path given.
    enum class Replacing { Ask, Agreed };
    // Creates a new volume at path (".vol" appended when the name does not end in it) and makes
    // it current. Refuses the open volume's own file; asks before creating, and before replacing
    // any other existing file. With Replacing::Agreed the path is the file itself, chosen through
    // VolumeFileFor, and an existing file there is replaced unasked. False when nothing changed.
    [[nodiscard]] bool CreateVolumeAt(std::string path, Replacing replacing = Replacing::Ask);
    // The file a volume name typed by the user stands for: the name itself when such a file
    // exists, else the name with ".vol" added when it does not end in it.
    [[nodiscard]] static std::string VolumeFileFor(std::string typed);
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

    // The file now at the volume's name takes its place (the changes kept in memory go), once
    // an add still running on the volume held has stopped (WhenAddsHaveEnded).
    void ReopenReplacedVolume();
    // Runs `then` once no add works on the volume held: adds still running are stopped first (as
    // their close box stops them), and `then` runs later, from the event loop, when they have.
    void WhenAddsHaveEnded(std::function<void()> then);
    // Keeps the replaced volume beside its old name (VolumeHolder::keepReplaced) on a worker,
    // with the progress window up.
    KeptCopy KeepReplacedAtOnce();
    // The volume was kept: it is the volume open from now on; the user is told where, and may
    // open the file now at its old name instead (OpenWhatIsThere). True: the caller goes on.
    bool TellKeptVolume(const KeptCopy& kept, ClosingReplaced closing);

    CQelApp& app_;
    // The replaced volume's question is up.
    bool askingReplaced_ = false;
};

} // namespace quarn
