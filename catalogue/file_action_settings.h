// FileActionSettings: the program-wide choice of what happens when a stored or downloaded
// file meets an existing file of the same name ("FileClashAction"), and a word of action
// flags ("FileActions"), both in the profile section "Settings".
//
// One shared instance (shared()); the program loads it at start. Any thread may read or set
// the values (each is one atomic word); load and save are called by the settings code.
#pragma once

#include <atomic>
#include <cstdint>

namespace quarn {

class Profile;

class FileActionSettings {
public:
    // Clash actions.
    static constexpr int kReplace = 0; // the existing file is deleted and the new one stored
    static constexpr int kKeepExisting = 1; // any value other than 0 and 2: nothing is stored
    static constexpr int kNewName = 2; // stored under a new numbered name

    // Action flags.
    static constexpr std::uint32_t kUpdateThumbnails
        = 1; // check thumbnails against the disk file before display

    static constexpr const char* kSection = "Settings";
    static constexpr const char* kClashKey = "FileClashAction";
    static constexpr const char* kActionsKey = "FileActions";

    FileActionSettings() = default;
    static FileActionSettings& shared();

    int clashAction() const { return clashAction_.load(); }
    void setClashAction(int action) { clashAction_.store(action); }
    std::uint32_t actions() const { return actions_.load(); }
    void setActions(std::uint32_t actions) { actions_.store(actions); }
    // True when any of the given bits is set.
    bool hasAction(std::uint32_t bits) const { return (actions_.load() & bits) != 0; }

    // Reads both values (defaults 2 and 0 when missing).
    void load(const Profile& profile);
    // Writes both values back; false when the store refused one.
    bool save(Profile& profile) const;

private:
    std::atomic<int> clashAction_ { kNewName };
    std::atomic<std::uint32_t> actions_ { 0 };
};

} // namespace quarn
