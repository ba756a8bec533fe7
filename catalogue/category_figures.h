// The figures the properties dialogs show of a category or of the whole volume: how many files it
// holds, by type class, and their sizes; for a category also its name, its kind and how many
// categories lie below it. "Below" is the same for every kind of category: a user category's
// subcategories, the index categories below an index parent, the folders below a folder.
//
// Threads: any thread; each call takes the volume lock itself. The volume must stay open during a
// call; nothing returned refers into it.
#pragma once

#include <array>
#include <string>

namespace quarn {

class Volume;

// Counts of one walk over files: total, by type class (0..6) and the summed file sizes.
struct FileFigures {
    int total = 0;
    std::array<int, 7> byClass {};
    double bytes = 0;
    int images() const { return byClass[1]; }
    int movies() const { return byClass[3]; }
    int audio() const { return byClass[2]; }
    int others() const { return total - images() - movies() - audio(); }
};

// Walks the files of a category (with those of the categories below it when asked), or every
// file of the volume (id < 0).
FileFigures CountFiles(Volume& volume, int categoryId, bool withSubcategories);

struct CategoryFigures {
    std::string name;
    int kind = 0; // the category manager's kind (1..49), 0 when unknown
    FileFigures own; // the category's own files
    FileFigures all; // with every category below it
    int descendants = 0; // categories that have it as an ancestor
};

CategoryFigures FiguresOfCategory(Volume& volume, int categoryId);

// The figures of the whole volume as it is on disk: the volume is written out first (a save that
// fails is told by the volume's own notice), then its file measured.
struct VolumeFigures {
    double volumeBytes = 0; // the file's size; the size the store keeps when the file cannot be read
    FileFigures files;
    int categories = 0; // every category in use, split into:
    int user = 0; // below the user root
    int download = 0; // below the download root
    int index = 0; // below the index root
    int other = 0; // anywhere else
    int version = 0; // the volume's version number (major * 100 + minor)
};

[[nodiscard]] VolumeFigures FiguresOfVolume(Volume& volume);

} // namespace quarn
