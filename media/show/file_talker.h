// FileTalker: the speech front end that speaks a file's details before it is shown. The
// options subsystem installs the real one (over the speech engine) at start-up; until then,
// and when no speech engine exists, the silent default does nothing.
//
// Ownership: Install does not take ownership; the installed talker must outlive every call
// (uninstall with Install(nullptr) before destroying it). User-interface thread only (checked:
// OwnerThread): the thread that first reaches Get or Install owns the installation, and both
// assert so.
#pragma once

namespace quarn {

class ViewerFile;

class FileTalker {
public:
    virtual ~FileTalker();

    // Stops speaking when the speech engine exists.
    virtual void Stop() { }
    // Builds the phrase for a file from the spoken template of its kind (flag 0: the display
    // template, 1: the thumbnail-tip template), fills in its values and speaks it.
    virtual void ComposeFilePhrase(const ViewerFile& file, int flag)
    {
        (void)file;
        (void)flag;
    }
    // Returns once the engine is quiet.
    virtual void WaitUntilDone() { }
    // Whether the engine is speaking now (speech plays as the sounds do).
    virtual bool IsSpeaking() const { return false; }

    // The installed talker, or the silent default; never none.
    static FileTalker& Get();
    static void Install(FileTalker* talker);
};

} // namespace quarn
