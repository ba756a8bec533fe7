// Category files: the written form of a category and its aliases, reading tokens and quoted
// paths, and a tree written by one volume read back into another.
#include "catalogue/category_file.h"
#include "catalogue/tests/catman_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace quarn {
namespace {

using testing_support::CatalogueVolume;

// Binary mode keeps each CR LF as it lies in the file, which the tests compare. A file that cannot
// be opened gives an empty string, not an error.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeAll(const std::string& path, const std::string& text)
{
    // The unnamed stream closes at the end of this statement, so the text is on the disk before
    // the importer opens the file.
    std::ofstream(path, std::ios::binary) << text;
}

class CategoryFileTest : public testing_support::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // HOME must be set, since a path cannot be made from a null pointer.
        file = (std::filesystem::path(std::getenv("HOME")) / (name + ".cat")).string();
    }

    // The names of one category's aliases, as a set, so that neither their order nor a repeated
    // name affects a comparison.
    std::set<std::string> aliasesOf(CatalogueVolume& v, int id)
    {
        std::set<std::string> names;
        // Held in a local for the whole loop, because the iterator works on what it refers to.
        const HeldAliases held = v.heldAliases();
        CategoryIterator it(*held, id);
        while (it.next())
            names.insert(it.alias()->name);
        return names;
    }

    // Every category as its path of names with its aliases.
    std::map<std::string, std::set<std::string>> tree(CatalogueVolume& v)
    {
        // Keyed by names and not by ids, so two volumes that number their categories differently
        // can still be compared. The walk goes from the category up and puts each name in front:
        // "/Beach" becomes "/Photos/Beach". A negative parent ends it.
        std::map<std::string, std::set<std::string>> all;
        const HeldCategories held = v.heldCategories();
        CategoryIdList list(*held);
        while (const CategoryRecord* r = list.next()) {
            std::string path;
            for (const CategoryRecord* up = r; up; up = up->parent >= 0 ? held->get(up->parent) : nullptr)
                path = "/" + std::string(up->name) + path;
            // A category without aliases is entered with an empty set, so it still differs from
            // one that is absent.
            all[path] = aliasesOf(v, r->id);
        }
        return all;
    }

    std::string file;
};

TEST_F(CategoryFileTest, ACategoryWithAnAliasIsOneCrLfLine)
{
    const int photos = manager().findOrAddCategory("Photos", -1);
    volume->heldAliases()->add(CategoryAlias("sun", photos));
    ASSERT_EQ(exportCategoryFile(manager(), file.c_str()), 0);
    // The fixed categories are kind roots: only Photos is written.
    EXPECT_EQ(readAll(file), ".'Photos': " + std::string(9, ' ') + "\"sun\" \r\n");
}

TEST_F(CategoryFileTest, ReadingMakesCategoriesAndAliasesLineAfterLine)
{
    // The second line names no category, so "dunes" goes to Beach from the line before. Only the
    // last name of a path gets itself as an alias; Photos, made on the way, gets none.
    writeAll(file, "Photos.Beach: sea \"sand dunes\"\r\n\tdunes\r\n\r\n");
    ASSERT_EQ(importCategoryFile(manager(), file.c_str()), 1);
    const int photos = volume->heldCategories()->findExact("Photos", -1);
    ASSERT_GE(photos, 0);
    const int beach = volume->heldCategories()->findExact("Beach", photos);
    ASSERT_GE(beach, 0);
    EXPECT_EQ(aliasesOf(*volume, beach), (std::set<std::string> { "Beach", "sea", "sand dunes", "dunes" }));
    EXPECT_TRUE(aliasesOf(*volume, photos).empty());

    // The aliases are in force at once.
    FileRecord* f = volume->add({ .path = "/x/Dunes at dawn.jpg" });
    // The alias "dunes" matches "Dunes" in the file name, without regard to case.
    EXPECT_EQ(f->categories().getAt(0), beach);
}

TEST_F(CategoryFileTest, KindRootsGetNoAliasesAndNamesCompareWithoutCase)
{
    const char* root = indexKindName(CategoryKind::kRoot, volume->store->versionNumber());
    std::string lower = root;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The first line tries to give the root an alias. The second spells both roots in another case
    // and must find the existing ones, or Work would not lie under the user root. Both lines end
    // in a bare LF.
    writeAll(file, std::string(".'") + root + "': stray\n.'" + lower + "'.'SUBJECT'.'Work': office\n");
    ASSERT_EQ(importCategoryFile(manager(), file.c_str()), 1);
    EXPECT_TRUE(aliasesOf(*volume, manager().kindRoot(CategoryKind::kRoot)).empty());
    const int work = volume->heldCategories()->findExact("Work", manager().kindRoot(CategoryKind::kUser));
    ASSERT_GE(work, 0);
    EXPECT_EQ(aliasesOf(*volume, work), (std::set<std::string> { "Work", "office" }));
}

TEST_F(CategoryFileTest, AWrittenTreeReadsBackTheSame)
{
    // Reading gives every category its own name as an alias: the source has them too.
    auto make = [&](const std::string& text, int parent) {
        const int id = manager().findOrAddCategory(text.c_str(), parent);
        volume->heldAliases()->add(CategoryAlias(text.c_str(), id));
        return id;
    };
    const int photos = make("Photos", -1);
    const int beach = make("Beach", photos);
    const int mine = make("My Photos", -1);
    // This name holds the dot that separates the names of a path, and "Bob's trip" the quote that
    // encloses them, so both must survive writing and reading.
    const int dotted = make("2004.summer", mine);
    const int quoted = make("Bob's trip", dotted);
    const int work = make("Work", manager().kindRoot(CategoryKind::kUser));
    // A path far longer than a line, and more aliases than fit on one.
    int deep = photos;
    // Six nested names of 46 characters each make 276 before any quotes or dots.
    for (char c = 'a'; c <= 'f'; ++c)
        deep = make(std::string(40, c) + " level", deep);
    // The first element spells out std::pair, which fixes the type of the bare braces after it.
    for (auto [id, text] : { std::pair { beach, "sea" }, { beach, "sand dunes" }, { quoted, "bob" },
             { work, "office" }, { work, "desk" }, { deep, "deep" } })
        volume->heldAliases()->add(CategoryAlias(text, id));
    // With its own name, "office" and "desk", Work now has 15 aliases.
    for (int i = 0; i < 12; ++i)
        volume->heldAliases()->add(CategoryAlias(("alias number " + std::to_string(i)).c_str(), work));

    ASSERT_EQ(exportCategoryFile(manager(), file.c_str()), 0);
    const std::string written = readAll(file);
    ASSERT_FALSE(written.empty());
    for (size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1))
        EXPECT_EQ(written[at - 1], '\r');

    CatalogueVolume other(name + "_other");
    ASSERT_EQ(importCategoryFile(*other.manager, file.c_str()), 1);
    EXPECT_EQ(tree(other), tree(*volume));

    // Written by the second volume, the file is the same.
    const std::string again = file + ".again";
    ASSERT_EQ(exportCategoryFile(*other.manager, again.c_str()), 0);
    // Stricter than comparing the trees, which ignores order: here the order of categories and
    // aliases and the line breaks must agree too.
    EXPECT_EQ(readAll(again), written);
}

TEST_F(CategoryFileTest, FilesThatCannotBeUsedChangeNothing)
{
    // Taken before the failing calls and compared before the junk is read, since that import
    // succeeds and may add categories.
    const int used = volume->heldCategories()->usedCount();
    EXPECT_EQ(importCategoryFile(manager(), (file + ".missing").c_str()), -1);
    EXPECT_EQ(importCategoryFile(manager(), nullptr), -1);
    EXPECT_EQ(exportCategoryFile(manager(), "/nonexistent-folder/out.cat"), -1);
    EXPECT_EQ(volume->heldCategories()->usedCount(), used);

    // Junk and overlong lines are read without harm.
    std::string junk(200000, 'x');
    // After 200000 characters without a break come control bytes, an unclosed quote holding an
    // escaped one, a broken path and bare separators. The import must still return 1; what it
    // makes of them is not checked.
    junk += "\n\x01\x02\"unclosed \\\" quote:\n.'broken path\n:\n...:\n";
    writeAll(file, junk);
    EXPECT_EQ(importCategoryFile(manager(), file.c_str()), 1);
}

} // namespace
} // namespace quarn
