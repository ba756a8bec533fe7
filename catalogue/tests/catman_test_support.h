// A new volume with its category manager, for the category tests; files are catalogued from a
// description instead of a disk file.
#pragma once

#include "catalogue/catman.h"
#include "catalogue/media_type.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/settings/index_settings.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace quarn::testing_support {

// What a test file is catalogued with.
struct FileSpec {
    std::string path {};
    int type = MediaType::kJpeg;
    int width = 0;
    int height = 0;
    int depth = 0;
    uint32_t size = 1000;
    uint32_t created = 0;
    uint32_t modified = 0;
    uint32_t imported = 0;
    std::string author {};
    std::string device {};
    std::string disk {}; // disk label
    std::string host {};
    std::string group {};
    std::string source {}; // source address
    std::string title {}; // annotation title
    bool bookmark = false;
    bool screenDump = false;
};

// The time of a day at noon, UTC.
inline uint32_t utcNoon(int year, int month, int day)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    return static_cast<uint32_t>(timegm(&tm));
}

class CatalogueVolume {
public:
    explicit CatalogueVolume(const std::string& name)
    {
        const std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "volumes";
        std::filesystem::create_directories(dir);
        path_ = (dir / (name + ".vol")).string();
        std::filesystem::remove(path_);
        open();
    }
    ~CatalogueVolume() { close(); }

    // Flushes and closes the volume.
    void close()
    {
        manager = nullptr;
        categories = nullptr;
        aliases = nullptr;
        store.reset();
    }

    // Opens the volume file again; the volume makes its category manager, which sets up. With
    // `settled`, the manager also finishes the scan of the files it leaves for later, as the
    // program's idle time does.
    void open(bool settled = true)
    {
        store = std::make_unique<Volume>(path_);
        ASSERT_TRUE(store->loaded());
        categories = storeOf(*store).categories();
        aliases = storeOf(*store).aliases();
        manager = dynamic_cast<CATMAN*>(store->categoryManager());
        ASSERT_NE(manager, nullptr);
        if (settled)
            manager->finishScan();
    }

    void reopen(bool settled = true)
    {
        close();
        open(settled);
    }

    // Catalogues a file as the volume does: a record with the described values, then the
    // manager files it (with the volume lock held, as the volume holds it).
    FileRecord* add(const FileSpec& spec, bool announce = true)
    {
        RecursiveLockGuard hold(storeOf(*store).lock());
        FileRecord* r = storeOf(*store).files().addPathRecord(spec.path);
        EXPECT_NE(r, nullptr) << spec.path;
        if (!r)
            return nullptr;
        r->setTypeByte(spec.type);
        r->setImageInfo(spec.width, spec.height, spec.depth);
        r->setSize(spec.size);
        const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
        r->setCreated(spec.created ? spec.created : now);
        r->setModified(spec.modified ? spec.modified : now);
        r->setImported(spec.imported ? spec.imported : now);
        r->setFlagBit24(spec.bookmark);
        r->setFlagBit25(spec.screenDump);
        link(*r, VolumeStore::kNameTexts, kEntryAuthor, spec.author);
        link(*r, VolumeStore::kFolderTexts, 11, spec.device);
        link(*r, VolumeStore::kFolderTexts, 10, spec.disk);
        link(*r, VolumeStore::kFolderTexts, kEntryHost, spec.host);
        link(*r, VolumeStore::kFolderTexts, kEntryGroup, spec.group);
        link(*r, VolumeStore::kAddressTexts, kEntrySourceAddress, spec.source);
        if (!spec.title.empty())
            storeOf(*store).attributes()->setAnnotation(r->id(), spec.title.c_str(), "");
        if (announce)
            manager->fileAdded(*r, spec.path.c_str());
        return r;
    }

    // The id of a category by the names on its path from the top level, -1 when a level is
    // missing.
    int idOf(std::initializer_list<std::string> names) const
    {
        RecursiveLockGuard hold(lock());
        int parent = -1;
        for (const std::string& name : names) {
            parent = categories->findExact(name.c_str(), parent);
            if (parent < 0)
                return -1;
        }
        return parent;
    }

    // The id of a category below "Index", by the names below it.
    int indexCategory(std::initializer_list<std::string> names) const
    {
        RecursiveLockGuard hold(lock());
        int parent = manager->kindRoot(CategoryKind::kIndex);
        for (const std::string& name : names) {
            parent = parent < 0 ? -1 : categories->findExact(name.c_str(), parent);
            if (parent < 0)
                return -1;
        }
        return parent;
    }

    // Sets a file's own category list through the volume (the manager counts the change).
    void setCategories(FileRecord& record, std::initializer_list<int> ids)
    {
        ShortList list;
        for (int id : ids)
            list.add(static_cast<uint16_t>(id));
        RecursiveLockGuard hold(storeOf(*store).lock());
        record.setCategories(storeOf(*store), list);
    }

    // The volume lock, which a test holds while it reads the category tables itself.
    RecursiveLock& lock() const { return storeOf(*store).lock(); }
    HeldCategories heldCategories() const { return HeldCategories(lock(), *categories); }
    HeldAliases heldAliases() const { return HeldAliases(lock(), *aliases); }

    std::unique_ptr<Volume> store;
    CategoryTable* categories = nullptr;
    CategoryAliasTable* aliases = nullptr;
    CATMAN* manager = nullptr;

private:
    void link(FileRecord& r, int table, int type, const std::string& text)
    {
        if (text.empty())
            return;
        const int index = storeOf(*store).textTable(table)->add(text);
        ASSERT_GE(index, 0);
        FileRecordLinks(r).addLink(storeOf(*store), FileEntry(static_cast<uint32_t>(index), type));
    }

    // The tests' dates are UTC ones, until the volume goes.
    const quarn::test::ScopedUtc utc_;
    std::string path_;
};

// Index settings back to their defaults in the profile, so each test starts alike.
inline void resetVolumeSettings()
{
    IndexSettings::get() = IndexSettings();
    IndexSettings::get().save();
    AutoCatSettings::get() = AutoCatSettings();
    AutoCatSettings::get().save();
}

// A test over a new volume named after the test, with the volume settings at their defaults.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetVolumeSettings();
        name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        volume = std::make_unique<CatalogueVolume>(name);
    }

    CATMAN& manager() { return *volume->manager; }

    std::string name;
    std::unique_ptr<CatalogueVolume> volume;
};

} // namespace quarn::testing_support
