// The files a news session keeps in its session folder: the three group lists ("All.dat",
// "New.dat" and "<name>_Sub.dat", one line per group) and the article filter
// ("<name>_Filter.dat"); adding and removing the groups of a list goes with them, since a
// removed group may take its cached bodies along.
//
// Ownership: owned by its NNTPSession (NNTPSession::files()) and lives exactly as long; it
// works on the session's lists and filter through the session.
// Threads: the lists: any thread (the user-interface thread and the list thread call in); a list
// is read and changed under its own lock (NNTPGroupList::mutex), which every call takes itself.
// removeGroup stops the group's worker: the group's controlling thread's (checked by
// NNTPGroup::stop). saveFilters and loadFilters work on the session's filter: the configuration's
// owner thread (checked by NNTPSession::filters).
#pragma once

#include <memory>
#include <string>

namespace quarn {

class NNTPGroup;
class NNTPGroupList;
class NNTPSession;

class SessionFiles {
public:
    explicit SessionFiles(NNTPSession& session)
        : session_(session)
    { }
    SessionFiles(const SessionFiles&) = delete;
    SessionFiles& operator=(const SessionFiles&) = delete;

    // "All.dat", "New.dat" or "<name>_Sub.dat"; "" for a subscribed list when the name cannot
    // stand in a file name.
    std::string groupListFileName(int kind) const;
    bool loadGroupList(NNTPGroupList& list, bool replace);
    bool saveGroupList(NNTPGroupList& list, bool append, bool allGroups);
    NNTPGroup* findGroup(NNTPGroupList& list, const std::string& name) const;
    bool removeGroup(NNTPGroupList& list, const std::string& name, bool deleteFiles);
    NNTPGroup* addGroup(NNTPGroupList& list, std::unique_ptr<NNTPGroup> group);

    // Gives the session the new name, its subscribed list and filter files in its folder taking
    // it too. The subscribed list's lock is held throughout, so that no worker writes the list
    // under the old name meanwhile. False, with nothing renamed, when a file of the new name is
    // there or a file cannot be renamed. The caller checked the name (a plain file name, free).
    [[nodiscard]] bool renameTo(const std::string& newName);

    bool saveFilters();
    bool loadFilters();
    std::string filterFilePath();

private:
    NNTPSession& session_;
};

} // namespace quarn
