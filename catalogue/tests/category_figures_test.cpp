// The figures of a category as its properties show them, for every kind of category: a folder
// (its own files and those of the folders below), "Directories" itself, an index parent, a user
// category with a subcategory; the files counted by type class with their sizes on the disk.
#include "catalogue/category_figures.h"
#include "catalogue/tests/catman_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quarn {
namespace {

class CategoryFiguresTest : public testing_support::CatalogueTest {
protected:
    Volume& v() { return *volume->store; }
    // A file of that many bytes below the test's folder, catalogued where it lies (its size is
    // read from the disk); the record.
    FileRecord* file(const std::string& path, uint32_t size, int type = MediaType::kJpeg)
    {
        const std::filesystem::path at = base() / path;
        std::filesystem::create_directories(at.parent_path());
        std::ofstream(at, std::ios::binary) << std::string(size, 'x');
        return volume->add({ .path = at.string(), .type = type, .size = size });
    }
    int folder(const std::string& path) { return manager().folders().addDirectory((base() / path).c_str()); }
    static std::filesystem::path base() { return std::filesystem::path(std::getenv("HOME")) / "figures"; }
};

struct Expected {
    const char* what;
    int category;
    int own;
    int all;
    double ownBytes;
    double allBytes;
    int descendants;
};

void expectFigures(Volume& volume, const Expected& e)
{
    SCOPED_TRACE(e.what);
    const CategoryFigures figures = FiguresOfCategory(volume, e.category);
    EXPECT_EQ(figures.own.total, e.own);
    EXPECT_EQ(figures.all.total, e.all);
    EXPECT_EQ(figures.own.bytes, e.ownBytes);
    EXPECT_EQ(figures.all.bytes, e.allBytes);
    if (e.descendants >= 0) {
        EXPECT_EQ(figures.descendants, e.descendants);
    }
}

TEST_F(CategoryFiguresTest, EveryKindCountsItsOwnFilesAndThoseOfEverythingBelowIt)
{
    for (int i = 0; i < 7; ++i)
        file("photos/trip/t" + std::to_string(i) + ".jpg", 3654);
    file("photos/cover.jpg", 1000);
    file("music/song.wav", 500000, MediaType::kWav);
    const int subject = manager().kindRoot(CategoryKind::kUser);
    const int holiday = manager().findOrAddCategory("Holiday", subject);
    const int beach = manager().findOrAddCategory("Beach", holiday);
    volume->setCategories(*file("beach/sand.jpg", 2000), { holiday });
    volume->setCategories(*file("beach/sea.jpg", 3000), { beach });

    const int photos = folder("photos");
    const int trip = folder("photos/trip");
    const int letters = volume->indexCategory({ "First Letter" });
    ASSERT_TRUE(photos >= 0 && trip >= 0 && letters >= 0 && holiday >= 0 && beach >= 0);
    const int lettersBelow = static_cast<int>(manager().indexCategoriesBelow(letters).size());
    const Expected cases[] = {
        { "a folder whose sub-folder holds the pictures", photos, 1, 8, 1000, 26578, 1 },
        { "the sub-folder", trip, 7, 7, 25578, 25578, 0 },
        { "Directories", manager().kindRoot(CategoryKind::kDirectories), 0, 11, 0, 531578, -1 },
        { "an index parent", letters, 0, 11, 0, 531578, lettersBelow },
        { "a user category", holiday, 1, 2, 2000, 5000, 1 },
        { "a user category without subcategories", beach, 1, 1, 3000, 3000, 0 },
    };
    for (const Expected& e : cases)
        expectFigures(v(), e);

    const CategoryFigures music = FiguresOfCategory(v(), folder("music"));
    EXPECT_EQ(music.name, "music");
    EXPECT_EQ(music.kind, CategoryKind::kDirectories);
    EXPECT_EQ(music.all.audio(), 1);
    EXPECT_EQ(music.all.images(), 0);
    const CategoryFigures tripFigures = FiguresOfCategory(v(), trip);
    EXPECT_EQ(tripFigures.all.images(), 7);
    EXPECT_EQ(tripFigures.all.others(), 0);
    EXPECT_EQ(FiguresOfCategory(v(), holiday).kind, CategoryKind::kUser);
}

TEST_F(CategoryFiguresTest, TheWholeVolumeIsEveryFile)
{
    file("a/one.jpg", 10);
    file("b/two.jpg", 20);
    const FileFigures all = CountFiles(v(), -1, false);
    EXPECT_EQ(all.total, 2);
    EXPECT_EQ(all.bytes, 30);
    EXPECT_EQ(all.images(), 2);
}

} // namespace
} // namespace quarn
