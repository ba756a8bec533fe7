// What the journeys through the main window's file list share: volumes made with the engine
// library before the program starts, and the volume list, its page label and the category
// page's total as the screen shows them.
//
// Threads: no lock of its own; a test drives it from its own thread.
#pragma once

#include "app/tests/user/user_session.h"

#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace quarn::user {

// One user category (under "Subject") and the pictures written for it, copied into the volume.
struct CategoryPictures {
    std::string category;
    std::vector<std::string> names; // file names ending in ".bmp"
};

// Makes the volume at the path with the categories and their pictures (written in a folder of
// the user's home first); false (and failed) when the engine refused anything.
inline bool makeVolume(
    UserSession& user, const fs::path& path, const std::vector<CategoryPictures>& categories)
{
    Volume volume(path.string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    if (!volume.loaded() || subject < 0) {
        ADD_FAILURE() << "the volume " << path << " could not be made";
        return false;
    }
    uint32_t seed = 1;
    for (const CategoryPictures& c : categories) {
        const int id = volume.addCategory(c.category.c_str(), subject);
        if (id < 0) {
            ADD_FAILURE() << "the category " << c.category << " could not be made";
            return false;
        }
        volume.clearSelectedCategories();
        volume.selectCategory(id);
        for (const std::string& name : c.names) {
            const fs::path file = user.home() / "Pictures" / c.category / name;
            writeBmp(file, 48 + static_cast<int>(seed % 5) * 8, 32, seed);
            ++seed;
            FileItem added;
            if (volume.addFileByPath(added, file.c_str()) != 1) {
                ADD_FAILURE() << file << " could not be added: " << volume.lastAddError();
                return false;
            }
        }
    }
    volume.clearSelectedCategories();
    return volume.flush(-1);
}

// The names of the files in a folder, sorted.
inline std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The volume list ("List1") as the screen shows it.
inline const Element* volumeList(const Screen& s)
{
    return s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("List1");
    });
}

// The files the volume list shows on its page, in their order.
inline std::vector<const Element*> listedFiles(const Screen& s)
{
    const Element* list = volumeList(s);
    if (list == nullptr)
        return {};
    return s.all([&](const Element& e) {
        if (e.kind != QLatin1String("item"))
            return false;
        const Element* view = s.byId(e.parent);
        return view != nullptr && view->parent == list->id;
    });
}

// The names of the files the volume list shows (what their cells caption).
inline QStringList listedNames(const Screen& s)
{
    QStringList names;
    for (const Element* e : listedFiles(s))
        names << e->accessible;
    return names;
}

// The listed file captioned with the name; null when the page does not show it.
inline const Element* listedFile(const Screen& s, const QString& name)
{
    for (const Element* e : listedFiles(s))
        if (e->accessible == name)
            return e;
    return nullptr;
}

// The category page's progress text ("Total: 3 files" once a search has ended).
inline QString categoryTotal(const Screen& s)
{
    const Element* bar = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QProgressBar"))
            && (e.text.startsWith(QLatin1String("Total")) || e.text.startsWith(QLatin1String("Searching"))
                || e.text.startsWith(QLatin1String("Found")) || e.text.startsWith(QLatin1String("(no")));
    });
    return bar != nullptr ? bar->text : QString();
}

inline QString totalText(int files)
{
    return files == 1 ? QStringLiteral("Total: 1 file") : QStringLiteral("Total: %1 files").arg(files);
}

// The page label under the list ("Page 1 of 1").
inline QString pageLabel(const Screen& s)
{
    const Element* label = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
            && e.text.startsWith(QLatin1String("Page "));
    });
    return label != nullptr ? label->text : QString();
}

// The left pane's "Volume" tab, by its text or, where the tab shows only its picture, its tip.
inline bool isVolumeTab(const Element& tab)
{
    return tab.text.trimmed() == QLatin1String("Volume") || tab.tip.trimmed() == QLatin1String("Volume");
}

// Brings the "Volume" tab of the left pane to the front (the category tree).
inline bool showVolumeTab(UserSession& user)
{
    const std::optional<Element> tab = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && isVolumeTab(e); }, "the Volume tab");
    if (!tab)
        return false;
    if (!tab->current)
        user.click(*tab);
    return user
        .waitUntil(
            [](const Screen& s) {
                return s.find([](const Element& e) {
                    return e.kind == QLatin1String("tab") && isVolumeTab(e) && e.current;
                }) != nullptr;
            },
            "the Volume tab in front")
        .has_value();
}

// Brings the "Files " tab of the left pane to the front (the folder tree, home at its top).
inline bool showFilesTab(UserSession& user)
{
    const auto isFilesTab = [](const Element& e) {
        return e.kind == QLatin1String("tab")
            && (e.text.trimmed() == QLatin1String("Files") || e.tip.trimmed() == QLatin1String("Files"));
    };
    const std::optional<Element> tab = user.waitFor(isFilesTab, "the Files tab");
    if (!tab)
        return false;
    if (!tab->current)
        user.click(*tab);
    return user
        .waitUntil(
            [&](const Screen& s) {
                return s.find([&](const Element& e) { return isFilesTab(e) && e.current; }) != nullptr;
            },
            "the Files tab in front")
        .has_value();
}

// Ticks the box of the category in the category tree (on the Volume tab), as a user clicks it
// once the row stands still.
inline bool tickCategory(UserSession& user, const QString& name)
{
    if (!showVolumeTab(user))
        return false;
    const std::optional<Element> item = user.waitForSteady(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == name && !e.box.isEmpty();
        },
        "the category \"" + name.toStdString() + "\" in the tree");
    if (!item)
        return false;
    user.click(item->box.center());
    return true;
}

// The category page's keyword box (its object name is its control id).
inline const QString kKeywordBoxName = QStringLiteral("1526");

// Types the keyword (none: the box emptied) into the category page's keyword search box and
// presses Return, as a user does; false when the box is not on the screen.
inline bool searchKeyword(UserSession& user, const QString& keyword)
{
    const Screen s = user.look();
    const Element* combo = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QComboBox"))
            && e.name == kKeywordBoxName;
    });
    if (combo == nullptr)
        return false;
    const Element* box = s.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
            && e.parent == combo->id;
    });
    if (box == nullptr)
        return false;
    user.click(*box);
    user.press(QStringLiteral("ctrl+a BackSpace"));
    if (!keyword.isEmpty())
        user.type(keyword);
    user.press(QStringLiteral("Return"));
    return true;
}

// Waits until the category page says the search has ended with this many files and the list
// shows them (a few files; of more, at least the first).
inline std::optional<Screen> waitForTotal(
    UserSession& user, int files, std::chrono::milliseconds timeout = 30s)
{
    return user.waitUntil(
        [files](const Screen& s) {
            const int shown = static_cast<int>(listedFiles(s).size());
            return categoryTotal(s) == totalText(files) && (files <= 10 ? shown == files : shown > 0);
        },
        "\"" + totalText(files).toStdString() + "\" and the list showing them", timeout);
}

} // namespace quarn::user
