// CategoryManagerSettings: the category manager's settings: the index settings (which index
// kinds are built and their bins) and the auto-category settings (aliases, path and sequence
// categories), and the import flag under which path and sequence categories are made.
//
// Ownership: a part of its CATMAN, made and destroyed with it and handed out by reference
// (manager.settings()); the settings are kept in the manager and it must not outlive it.
//
// Threads: every call takes the manager's lock (the index builders, which hold it already, take
// it again: it is re-entrant). A reference handed out reads the manager's copy: keep the lock
// while it is used on another thread.
#pragma once

#include "core/settings/index_settings.h"

namespace quarn {

class CATMAN;

class CategoryManagerSettings {
public:
    explicit CategoryManagerSettings(CATMAN& manager)
        : manager_(manager)
    { }
    CategoryManagerSettings(const CategoryManagerSettings&) = delete;
    CategoryManagerSettings& operator=(const CategoryManagerSettings&) = delete;

    // Takes new index settings: the whole "Index" subtree is deleted and rebuilt from the files.
    void applyIndexSettings(const IndexSettings& settings);
    // Takes new auto-category settings; nothing is rebuilt.
    void applyAutoCatSettings(const AutoCatSettings& settings);
    const IndexSettings& indexSettings() const;
    const AutoCatSettings& autoCatSettings() const;
    // Whether the index builder of a kind runs (from the index settings; kinds 18 to 22 follow
    // createDate, 33 and 34 follow fileGroup, ...).
    bool kindEnabled(int kind) const;
    // Sets the import flag (path and sequence categories are made only while it is set);
    // returns the old one.
    int exchangeImportFlag(int on);

    // The settings taken as they are (bins kept above 0), nothing rebuilt: for the manager's
    // construction and applyIndexSettings.
    void applyIndexSettingsRecord(const IndexSettings& settings);
    void applyAutoCatSettingsRecord(const AutoCatSettings& settings);

private:
    CATMAN& manager_;
};

} // namespace quarn
