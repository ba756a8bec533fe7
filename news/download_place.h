// Where decoded news attachments and their text files go: a base folder (the news download
// folder) with one subfolder per newsgroup, or, once the owner gives it the news record of the
// shared download folders (setLevels), that record's base and levels below it: the group name,
// the file's type class, the date, the first letter and numbered folders, as
// DownloadDirs::targetFolder builds them. Every folder below the base is reached one component
// at a time, never through a link.
//
// Every file is created new: the name asked for is cut to its last component and refused when
// empty, ".", ".." or holding control characters; neither the group folder nor the file is
// reached through a symbolic link (a link in the way is itself replaced or passed by). When the
// name is taken, the clash action decides, by default the program-wide one the user chose for
// duplicate file names (FileActionSettings): replace the existing file, store under the first
// free name with a number from 2 to 10000 put before the extension ("pic.jpg" gives "pic2.jpg"),
// or keep the existing file and store nothing. A folder of that name is never replaced.
// A file already there under the name (or under one of its numbered names) that holds the very
// same bytes is the same file saved before: it is taken as the result, whatever the clash action,
// and no copy is stored.
//
// Decoding goes through a staging place first (staging()): a private folder below the base
// where every file gets a subfolder of its own, so nothing clashes there; publish() then moves
// a finished file into the real place under the clash rule. So the download folder only ever
// receives whole files that a decode reported as its result.
//
// A DownloadPlace is a plain value; open and publish may be called from any thread (the file
// system decides between two threads asking for the same name at once: one of them gets the
// renamed file). A staging place belongs to one decode on one thread.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace quarn {

class DownloadDirs;

class DownloadPlace {
public:
    // kFollowSettings reads FileActionSettings::shared() at each clash; the others are fixed.
    enum ClashAction { kFollowSettings = -1, kReplace = 0, kSkip = 1, kRename = 2 };
    // What publish did.
    enum class Published {
        kMoved, // the file is in place (finalPath says where)
        kKept, // the name was taken and the clash action keeps the existing file
        kFailed, // refused name, or the file could not be moved
        kSame, // the name holds a file with the very same bytes: that file is the result (finalPath
               // says where), the staged file is gone, and the file is not the caller's to remove
    };

    DownloadPlace() = default;
    explicit DownloadPlace(std::string base, bool groupFolders = true)
        : base_(std::move(base))
        , groupFolders_(groupFolders)
    { }

    // A fixed base (the levels given by setLevels, if any, are dropped).
    void setBase(const std::string& base)
    {
        base_ = base;
        levels_.reset();
    }
    // Takes a copy of the record: its base becomes the base, and the folder of a file is the one
    // its target path names (the group as the source). Later changes of the record reach the
    // place only through another call.
    void setLevels(const DownloadDirs& record);
    bool hasLevels() const { return levels_ != nullptr; }
    const std::string& base() const { return base_; }
    void setGroupFolders(bool on) { groupFolders_ = on; }
    bool groupFolders() const { return groupFolders_; }
    void setClashAction(ClashAction action) { clashAction_ = action; }
    ClashAction clashAction() const { return clashAction_; }
    // The action a clash takes now: the fixed one, or the program-wide one (0 replace, 2 new
    // name, any other value keep the existing file).
    ClashAction effectiveClashAction() const;
    // The name asked for with the number put before its extension ("a.tar.gz", 2: "a.tar2.gz";
    // "noext", 3: "noext3").
    static std::string numberedName(const std::string& name, int number);

    // The folder files of the group go to: base, or base/group with group folders on.
    // "" when there is no base, or the group is needed and is not a valid newsgroup name.
    // With levels: the group's own folder (base/group when the record's group level is on with
    // its separator, else the base); the levels that depend on the file are left out.
    std::string folderFor(const char* group) const;
    // The folder a file of that name from the group goes to now ("" when none can be built).
    std::string folderFor(const char* group, const std::string& fileName) const;
    // Creates a new file for the group named after fileName and opens it with the mode ("w",
    // "wb"). Null when refused or when it cannot be created; otherwise the caller owns the
    // stream (fclose) and finalPath, when given, receives the full path of the created file.
    std::FILE* open(const char* group, const char* fileName, const char* mode, std::string* finalPath) const;

    static constexpr int kMaxClashNumber = 10000;

    // A place that puts each file into its own numbered subfolder of folder (which must be a
    // private folder, see makeStagingFolder); the group is not used.
    static DownloadPlace staging(const std::string& folder);
    bool isStaging() const { return staging_; }
    // Makes a new private folder for a staging place below the base, named after this process
    // (".quarn-decoding-<pid>-XXXXXX"); "" when it cannot be made. The first one a run makes
    // below a base first clears the base of staging folders left by runs that are gone.
    std::string makeStagingFolder() const;
    // Removes from the base folder the staging folders of processes that no longer exist, with
    // everything in them: only real folders (never a link) named exactly
    // ".quarn-decoding-<pid>-XXXXXX", or ".quarn-decoding-XXXXXX" (the form without the pid)
    // unchanged for an hour. A folder of a running process (this one, or a second copy of the
    // program decoding now) is left alone; so is one whose pid another process has taken since.
    // Nothing below is reached through a link. Returns how many folders were removed.
    static int removeStaleStagingFolders(const std::string& base);
    // True for a name of the staging folder form; *pid receives the pid (0 for the form
    // without one).
    static bool isStagingFolderName(const std::string& name, int* pid);
    // Moves a file made in a staging place into this place for the group, under its own name
    // and the clash rule; finalPath receives the new full path. A file replaced is replaced in
    // one step (never missing in between). Unless moved, the file stays where it was.
    [[nodiscard]] Published publish(
        const char* group, const std::string& stagedPath, std::string* finalPath) const;

private:
    // The folder of a file of the group, opened (made when missing) without following links;
    // -1 when refused or missing. folderPath receives its path.
    int openGroupFolder(const char* group, const std::string& fileName, std::string* folderPath) const;

    std::string base_;
    bool groupFolders_ = true;
    ClashAction clashAction_ = kFollowSettings;
    bool staging_ = false;
    std::shared_ptr<const DownloadDirs> levels_; // shared by copies; never changed once made
    mutable int stagedCount_ = 0;
};

} // namespace quarn
