// The rules of the volume's parts that work without a lock of their own: a call made without the
// volume lock its caller must hold stops the program, and so does a change of the file-access
// callback from another thread than the one it belongs to (builds with assertions on).
#include "catalogue/file_item.h"
#include "catalogue/file_item_data.h"
#include "catalogue/file_query.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catman_test_support.h"
#include "catalogue/volume_links.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace quarn {
namespace {

using testing_support::CatalogueVolume;

// Each case opens a volume of its own inside the statement that must stop the program, so that
// the test's own process holds no volume while its copies run.
struct Case {
    const char* call;
    std::function<void()> make;
};

TEST(VolumeLockRules, ACallMadeWithoutTheVolumeLockStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    const Case cases[] = {
        { "the folded names kept",
            [] {
                CatalogueVolume volume("lock_rules_folds");
                (void)fileNameFoldsOf(*volume.store).kept();
            } },
        { "a file query's walk",
            [] {
                CatalogueVolume volume("lock_rules_query");
                FileQuery query(*volume.store);
            } },
        { "the address index's upkeep",
            [] {
                CatalogueVolume volume("lock_rules_links");
                volume.store->links().addressIndexAdd("http://example.org/a", 1);
            } },
        { "opening a file's stored data",
            [] {
                CatalogueVolume volume("lock_rules_data");
                FileRecord* record = volume.add({ .path = "/d/a.jpg" });
                FileItemData data;
                data.bind(volume.store.get(), record);
                (void)data.openStored(0, "r");
            } },
        { "the index categories' tables",
            [] {
                CatalogueVolume volume("lock_rules_index");
                (void)volume.manager->index().fileCounter();
            } },
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.make(), "heldByCurrentThread") << c.call;
}

TEST(VolumeLockRules, TheFileAccessCallbackChangedOffItsThreadStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    const auto ask
        = [](FileItem&, const std::string&, int) -> std::optional<std::string> { return std::nullopt; };
    const Case cases[] = {
        { "set again",
            [ask] {
                CatalogueVolume volume("lock_rules_set");
                volume.store->links().setFileAccessCallback(ask);
                std::thread other([&] { volume.store->links().setFileAccessCallback(ask); });
                other.join();
            } },
        { "cleared",
            [ask] {
                CatalogueVolume volume("lock_rules_clear");
                volume.store->links().setFileAccessCallback(ask);
                std::thread other([&] { volume.store->links().setFileAccessCallback(nullptr); });
                other.join();
            } },
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.make(), "holder == ") << c.call;
}

// The callback's own thread may change it, and another thread may set one once it is cleared.
TEST(VolumeLockRules, TheFileAccessCallbackPassesToAnotherThreadOnceCleared)
{
    CatalogueVolume volume("lock_rules_pass");
    int asked = 0;
    const auto ask = [&](FileItem&, const std::string&, int) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    FileItem item;
    volume.store->links().setFileAccessCallback(ask);
    (void)volume.store->links().askFileAccess(item, "/nowhere", 0);
    EXPECT_EQ(asked, 1);
    volume.store->links().setFileAccessCallback(nullptr);
    std::thread other([&] {
        volume.store->links().setFileAccessCallback(ask);
        (void)volume.store->links().askFileAccess(item, "/nowhere", 0);
        volume.store->links().setFileAccessCallback(nullptr);
    });
    other.join();
    EXPECT_EQ(asked, 2);
    // Asked on a thread it does not belong to, it says nothing.
    volume.store->links().setFileAccessCallback(ask);
    std::thread([&] {
        EXPECT_EQ(volume.store->links().askFileAccess(item, "/nowhere", 0), std::nullopt);
    }).join();
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace quarn
