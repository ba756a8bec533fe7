// The aliases of user categories as the alias dialogs read and replace them: the text form,
// the rows of the user's categories, and a replacement that is written out at once, matched by the
// volume's pattern set and refused whole when one alias cannot be stored.
#include "catalogue/category_aliases.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catman_test_support.h"

#include "core/text/pattern_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

using Aliases = std::vector<std::string>;

TEST(CategoryAliasText, SplitsAtCommaAndBlankOnlyAndJoinsBack)
{
    struct Case {
        std::string text;
        Aliases aliases;
        std::string joined;
    };
    const Case cases[] = {
        { "", {}, "" },
        { "cat", { "cat" }, "cat" },
        { "cat, kitten", { "cat", "kitten" }, "cat, kitten" },
        // A bare comma is part of an alias.
        { "cat, kitten,tabby", { "cat", "kitten,tabby" }, "cat, kitten,tabby" },
        // Empty pieces are dropped.
        { ", cat, , kitten, ", { "cat", "kitten" }, "cat, kitten" },
        { "a,  b", { "a", " b" }, "a,  b" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitAliases(c.text), c.aliases) << c.text;
        EXPECT_EQ(JoinAliases(c.aliases), c.joined) << c.text;
    }
    EXPECT_EQ(JoinAliases({ "", "cat", "" }), "cat");
}

class CategoryAliasesTest : public testing_support::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        const int subject = manager().kindRoot(CategoryKind::kUser);
        dogs = manager().findOrAddCategory("Dogs", subject);
        dogshow = manager().findOrAddCategory("Dogshow", subject);
        cats = manager().findOrAddCategory("cats", subject);
        kittens = manager().findOrAddCategory("Kittens", cats);
        ASSERT_TRUE(dogs >= 0 && dogshow >= 0 && cats >= 0 && kittens >= 0);
        ASSERT_TRUE(
            ReplaceCategoryAliases(v(), { { cats, { "cat", "tabby" } }, { dogs, { "puppy" } } }).ok());
    }

    Volume& v() { return *volume->store; }
    // The category the volume's patterns put a file of this name into; -1 for none.
    int matched(const std::string& name)
    {
        PatternSet* patterns = storeOf(v()).patternSet();
        if (patterns == nullptr || patterns->search(name.c_str()) <= 0)
            return -1;
        GrowArray<PatternMatch> matches;
        return patterns->match(matches) > 0 ? matches.at(0).id : -1;
    }

    int dogs = -1, dogshow = -1, cats = -1, kittens = -1;
};

TEST_F(CategoryAliasesTest, EveryUserCategoryIsARowByNameWithItsAliasesAndNoOtherCategoryIs)
{
    const std::vector<CategoryAliasRow> rows = UserCategoryAliases(v());
    std::vector<std::string> names;
    for (const CategoryAliasRow& row : rows)
        names.push_back(row.name);
    // Without regard to case; "Dogshow" before "Dogs", of which it is the longer.
    EXPECT_EQ(names, (std::vector<std::string> { "cats", "Dogshow", "Dogs", "Kittens" }));
    EXPECT_EQ(rows[0].categoryId, cats);
    EXPECT_EQ(rows[0].aliases, (Aliases { "cat", "tabby" }));
    EXPECT_EQ(rows[2].aliases, (Aliases { "puppy" }));
    EXPECT_TRUE(rows[1].aliases.empty());
}

TEST_F(CategoryAliasesTest, AReplacementIsWrittenOutAndMatchedAtOnce)
{
    EXPECT_EQ(matched("tabby.jpg"), cats);
    const AliasSaveResult saved = ReplaceCategoryAliases(
        v(), { { cats, { "kitten" } }, { dogs, {} }, { dogshow, { "show", "ring" } } });
    ASSERT_TRUE(saved.ok()) << saved.fault;
    EXPECT_EQ(CategoryAliases(v(), cats), Aliases { "kitten" });
    EXPECT_TRUE(CategoryAliases(v(), dogs).empty());
    EXPECT_EQ(matched("tabby.jpg"), -1);
    EXPECT_EQ(matched("kitten.jpg"), cats);
    EXPECT_EQ(matched("ring.jpg"), dogshow);

    // Kept in the file: a volume opened again has them.
    volume->reopen();
    EXPECT_EQ(CategoryAliases(v(), cats), Aliases { "kitten" });
    EXPECT_TRUE(CategoryAliases(v(), dogs).empty());
    EXPECT_EQ(CategoryAliases(v(), dogshow), (Aliases { "show", "ring" }));
}

TEST_F(CategoryAliasesTest, AnAliasThatCannotBeStoredRefusesTheWholeReplacement)
{
    const struct {
        std::string alias;
        std::string fault;
    } cases[] = {
        { std::string(51, 'a'), "The alias \"aaaaaaaaaaaaaaaaaaaa...\" is longer than 50 characters." },
        { "tab\tby", "An alias cannot hold control characters." },
    };
    for (const auto& c : cases) {
        const AliasSaveResult result
            = ReplaceCategoryAliases(v(), { { dogs, { "hound" } }, { cats, { c.alias } } });
        EXPECT_EQ(result.outcome, AliasSaveResult::kRefused);
        EXPECT_EQ(result.fault, c.fault);
        EXPECT_EQ(CategoryAliases(v(), dogs), Aliases { "puppy" });
        EXPECT_EQ(CategoryAliases(v(), cats), (Aliases { "cat", "tabby" }));
    }
    EXPECT_EQ(CategoryAliasFault(std::string(50, 'a')), "");
}

TEST_F(CategoryAliasesTest, ACategoryThatIsGoneIsPassedOver)
{
    ASSERT_TRUE(v().deleteCategory(kittens));
    const AliasSaveResult result
        = ReplaceCategoryAliases(v(), { { kittens, { "kit" } }, { dogs, { "hound" } } });
    EXPECT_TRUE(result.ok()) << result.fault;
    EXPECT_TRUE(CategoryAliases(v(), kittens).empty());
    EXPECT_EQ(CategoryAliases(v(), dogs), Aliases { "hound" });
    EXPECT_EQ(matched("kit.jpg"), -1);
}

} // namespace
} // namespace quarn
