// The volume store: creating, checking, loading, flushing and closing a volume; files with
// stored and linked contents, annotations and thumbnails surviving a reopen; bad and damaged
// files; the password and its re-enciphering of everything stored.
#include "core/containers/ptr_array.h"
#include "core/crypto/security_key.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_key.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/record_tables.h"
#include "core/store/rekey_progress.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_sentences.h"
#include "core/tests/volume_test_support.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace quarn {
namespace {

using testing_support::fileBytes;
using testing_support::freshPath;
using testing_support::headerOf;
using testing_support::patchWord;
using testing_support::wordAt;

using test::testName;

// A folder of disk files for a test.
std::string diskFolder()
{
    // The folder is named after the running test, so two tests don't share disk files. HOME must
    // be set, because std::getenv gives null otherwise and a path can't be built from null.
    std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "disk" / testName();
    // Whatever an earlier run left here is removed first, so the folder starts empty. A test that
    // calls this twice loses the files it wrote after the first call.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Byte i of the file is the low byte of i * 31 + seed. With seed 9 a file begins 9, 40, 71. As 31
// is odd, the values run through all 256 bytes before they repeat, and another seed only shifts
// the place in the cycle where the file starts. A size of 0 gives an empty file. The stream is
// closed when the function returns, so the bytes are on disk before the caller imports the path.
std::string writeDiskFile(const std::string& folder, const std::string& name, size_t bytes, uint8_t seed)
{
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < bytes; ++i)
        out.put(static_cast<char>((i * 31 + seed) & 0xFF));
    return path;
}

// Reads the whole contents of a record through a cursor. A cursor that can't be placed gives an
// empty vector, which is also the result for an empty file, so callers who must tell the two apart
// compare the record's size as well.
std::vector<uint8_t> storedBytes(VolumeStore& store, FileRecord& record)
{
    // Several callers hold this lock already; that works because the lock can be taken again by
    // the thread that has it.
    RecursiveLockGuard hold(store.lock());
    RecordCursor cursor;
    cursor.Init(&store, &record);
    if (!cursor.SetIndex(-1))
        return {};
    // The cursor has to use the record's own key before the read, or the bytes of a protected
    // volume would not come back in plain.
    cursor.useRecordKey();
    std::vector<uint8_t> bytes(cursor.size());
    // The vector is cut to the count actually read, so a short read shows up as a shorter result
    // and not as trailing zeros.
    bytes.resize(cursor.read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

// ---------------------------------------------------------------------------------------------

TEST(VolumeStoreOpenTest, AMissingFileBecomesANewLoadedVolume)
{
    const std::string path = freshPath(testName() + ".vol");
    {
        // The store lives in its own scope because the last two checks are about what its
        // destruction leaves: no registration for the path, and a file of exactly the size of a
        // new volume.
        VolumeStore store(path);
        EXPECT_EQ(store.openStatus(), VolumeCheck::Ok);
        EXPECT_TRUE(store.loaded());
        EXPECT_FALSE(store.password().HasPassword());
        EXPECT_EQ(store.fileCount(), 0);
        EXPECT_EQ(store.versionNumber(), 100);
        EXPECT_EQ(store.thumbWidth(), 64);
        EXPECT_EQ(registeredStoreForTests(path), &store);
    }
    EXPECT_EQ(registeredStoreForTests(path), nullptr);
    EXPECT_EQ(std::filesystem::file_size(path), kNewVolumeSize);
}

// Bad files are reported to the caller, never fatal, and never changed.
TEST(VolumeStoreOpenTest, BadFilesAreReportedAndLeftAlone)
{
    struct Case {
        const char* name;
        size_t size;
        bool wrongMagic;
        VolumeCheck expect;
    };
    // Every file is filled with the byte 7, so none has a valid start. The expected result depends
    // on the size: one byte below kMinVolumeSize is refused as NotVolume, while exactly
    // kMinVolumeSize gets as far as the check of the contents and is refused as NotValid.
    const Case cases[] = {
        { "one byte", 1, false, VolumeCheck::NotVolume },
        { "one byte short", kMinVolumeSize - 1, false, VolumeCheck::NotVolume },
        { "wrong magic", kMinVolumeSize, true, VolumeCheck::NotValid },
        { "wrong magic, large", kNewVolumeSize + 5000, true, VolumeCheck::NotValid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = freshPath(testName() + ".vol");
        {
            std::ofstream out(path, std::ios::binary);
            std::vector<char> bytes(c.size, 7);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        const std::vector<uint8_t> before = fileBytes(path);
        VolumeStore store(path);
        EXPECT_EQ(store.openStatus(), c.expect);
        EXPECT_FALSE(store.isOpen());
        EXPECT_FALSE(store.loaded());
        // A store that failed to open must still answer its callers: flush fails, lookups give -1
        // or null, a pass phrase is refused, and close succeeds because there is nothing to write.
        EXPECT_FALSE(store.flush(-1));
        EXPECT_EQ(store.files().fileIdForPath(path, 0), -1);
        EXPECT_EQ(store.fileTable(), nullptr);
        EXPECT_FALSE(store.password().CheckPassword("x"));
        EXPECT_TRUE(store.close());
        // The comparison comes after close, so a write made by any of the calls above, or by the
        // close itself, would be noticed.
        EXPECT_EQ(fileBytes(path), before);
    }
}

TEST(VolumeStoreOpenTest, AnUnreadableOrUnopenablePathIsReported)
{
    // The folder itself serves as a path that exists but can't be opened as a volume file, which
    // gives EISDIR. A path below folders that don't exist gives ENOENT.
    const std::string folder = diskFolder();
    // The message names the volume and the real cause.
    VolumeStore onFolder(folder);
    EXPECT_EQ(onFolder.openStatus(), VolumeCheck::CannotOpen);
    EXPECT_NE(onFolder.sentences().openProblem().find(std::strerror(EISDIR)), std::string::npos)
        << onFolder.sentences().openProblem();
    EXPECT_NE(onFolder.sentences().openProblem().find(folder), std::string::npos);
    VolumeStore inMissingFolder(folder + "/no/such/folder/x.vol");
    EXPECT_EQ(inMissingFolder.openStatus(), VolumeCheck::CannotOpen);
    EXPECT_NE(inMissingFolder.sentences().openProblem().find(std::strerror(ENOENT)), std::string::npos);
    // Root may open a file whatever its mode, so the EACCES case can only be provoked as another
    // user.
    if (geteuid() != 0) {
        const std::string path = freshPath(testName() + ".vol");
        {
            VolumeStore create(path);
        }
        chmod(path.c_str(), 0);
        VolumeStore locked(path);
        EXPECT_EQ(locked.openStatus(), VolumeCheck::CannotOpen);
        EXPECT_NE(locked.sentences().openProblem().find(std::strerror(EACCES)), std::string::npos);
        chmod(path.c_str(), 0600);
    }
}

TEST(VolumeStoreOpenTest, FlushesWriteEveryNthTimeAndNeverWhileSuspended)
{
    const std::string path = freshPath(testName() + ".vol");
    VolumeStore store(path);
    ASSERT_TRUE(store.loaded());
    // Marks the header changed, flushes, and reports whether the mark was cleared, which happens
    // only when the flush really wrote. The lock is given back before the flush, so flush is
    // called the way an ordinary caller would call it.
    auto writesSeen = [&](int n) {
        {
            RecursiveLockGuard hold(store.lock());
            store.header().markChanged();
        }
        store.flush(n);
        return headerOf(store).changed == 0;
    };
    EXPECT_TRUE(writesSeen(10)); // counter 0
    for (int i = 1; i < 10; ++i)
        EXPECT_FALSE(writesSeen(10)) << i;
    EXPECT_TRUE(writesSeen(10)); // counter 10
    EXPECT_TRUE(writesSeen(-1));
    // Every flush so far was counted, written or not: one at counter 0, nine skipped, one at
    // counter 10 and one forced with -1, which makes 12. A flush while suspended is neither
    // written nor counted, so the counter is still 12 below, even though -1 otherwise forces a
    // write.
    EXPECT_EQ(store.flags().changeCounter(), 12);
    store.flags().setSuspended(true);
    EXPECT_FALSE(writesSeen(-1));
    EXPECT_EQ(store.flags().changeCounter(), 12);
    store.flags().setSuspended(false);
    EXPECT_TRUE(writesSeen(-1));
}

TEST(VolumeStoreOpenTest, TreeChangedIsKeptWhileBusy)
{
    VolumeStore store(freshPath(testName() + ".vol"));
    // Of 0x105 only the 5 comes back, so the bit at 0x100 is not part of the value handed out.
    // While the flag is 1, taking gives 0 but leaves the value where it is; once the flag is 0
    // again the first take gives 5 and clears it, and the next gives 0.
    store.flags().setTreeChanged(0x105);
    EXPECT_EQ(store.flags().exchangeFlag(1), 0);
    EXPECT_EQ(store.flags().takeTreeChanged(), 0);
    EXPECT_EQ(store.flags().exchangeFlag(0), 1);
    EXPECT_EQ(store.flags().takeTreeChanged(), 5);
    EXPECT_EQ(store.flags().takeTreeChanged(), 0);
}

TEST(VolumeStoreOpenTest, RegisteringAPathAgainPointsAtTheLaterStore)
{
    const std::string path = freshPath(testName() + ".vol");
    // The first store stays alive for the whole test. When the second goes, the path has no
    // registered store at all: the registration doesn't fall back to the first one.
    VolumeStore first(path);
    {
        VolumeStore second(path);
        EXPECT_EQ(registeredStoreForTests(path), &second);
    }
    EXPECT_EQ(registeredStoreForTests(path), nullptr);
}

// ---------------------------------------------------------------------------------------------
// A volume with files

struct Catalogue {
    std::map<std::string, std::vector<uint8_t>> stored; // path -> bytes kept in the volume
    std::vector<std::string> linked;
    // Keyed by file id; the pair is the title and the description, in the order setAnnotation
    // takes them.
    std::map<int, std::pair<std::string, std::string>> annotations;
    std::map<int, std::vector<uint8_t>> thumbnails;
    // A category at the root has an empty parent name, so its key begins with the slash, as in
    // "/Pictures".
    std::map<std::string, int> categories; // "parent/name" -> id
    std::map<std::string, std::string> aliasOf; // alias -> "parent/name"
    std::map<std::string, ShortList> filed; // path -> its categories
};

// Fills a store with stored and linked files, annotations and thumbnails.
Catalogue fillVolume(VolumeStore& store, const std::string& folder)
{
    // The lock is held for the whole fill, since the table pointers used below belong to the
    // store. The checks here are EXPECT and not ASSERT, because a fatal assertion can only be used
    // in a function that returns void.
    RecursiveLockGuard hold(store.lock());
    Catalogue c;
    // Categories and aliases first, so that files added later are categorised by name.
    CategoryTable& categories = *store.categories();
    int created = 0;
    const int pictures = categories.findOrAdd("Pictures", -1, created);
    const int holidays = categories.findOrAdd("Holidays", pictures, created);
    const int stored = categories.findOrAdd("Stored", -1, created);
    EXPECT_GE(holidays, 0);
    c.categories = { { "/Pictures", pictures }, { "Pictures/Holidays", holidays }, { "/Stored", stored } };
    EXPECT_GE(store.files().addAlias(CategoryAlias("photo_", holidays)), 0);
    EXPECT_GE(store.files().addAlias(CategoryAlias("stored file", stored)), 0);
    c.aliasOf = { { "photo_", "Pictures/Holidays" }, { "stored file", "/Stored" } };
    // Names are matched against the pattern set, so it is built from the two aliases before the
    // first file comes in. The aliases are in lower case and the file names are not, so the match
    // has to ignore case.
    store.files().rebuildPatternSet();
    for (int i = 0; i < 12; ++i) {
        const std::string name = "Stored File " + std::to_string(i) + ".dat";
        // The sizes cover the extremes: file 0 is empty, files 1 to 10 grow by 3001 bytes each,
        // and file 11 has 33,011 + 1,000,000 = 1,033,011 bytes, so that it can't fit in a small
        // block.
        const size_t size = static_cast<size_t>(i) * 3001 + (i == 11 ? 1000000 : 0);
        const std::string path = writeDiskFile(folder, name, size, static_cast<uint8_t>(i));
        const int id = store.files().fileIdForPath(path, VolumeStore::kImportStore);
        EXPECT_GE(id, 0) << path;
        std::ifstream in(path, std::ios::binary);
        // The expected bytes are read back from the disk file, so they don't depend on the import
        // that is being tested.
        c.stored[path] = { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        ShortList expect;
        expect.add(static_cast<uint16_t>(stored));
        c.filed[path] = expect;
    }
    // These paths don't exist on disk: a linked record is made from its path alone. Their number
    // makes the file records spill over into a second page, which the test of the broken chain
    // depends on.
    for (int i = 0; i < 250; ++i) {
        const std::string path
            = folder + "/linked/sub" + std::to_string(i % 7) + "/Photo_" + std::to_string(i) + ".JPG";
        FileRecord* r = store.files().addPathRecord(path);
        EXPECT_NE(r, nullptr);
        c.linked.push_back(path);
        // Records 0, 3, 6 and so on, 84 of the 250, get both the parent category and its child.
        // The later comparison is with the whole list, so the two ids must be stored exactly as
        // given here.
        if (i % 3 == 0) {
            ShortList list;
            list.add(static_cast<uint16_t>(pictures));
            list.add(static_cast<uint16_t>(holidays));
            r->setCategories(store, list);
            c.filed[path] = list;
        }
    }
    FileTable& table = *store.fileTable();
    // In a fresh store the ids follow the order of adding: 0 to 11 are the stored files and 12 to
    // 261 the linked ones. The ids here and for the thumbnails are chosen to hit both kinds, so
    // adding files earlier in this function would change which records they mean.
    for (int id : { 0, 5, 40, 200 }) {
        const std::string title = "Title " + std::to_string(id);
        const std::string text = "Description of " + std::to_string(id);
        EXPECT_TRUE(store.attributes()->setAnnotation(id, title.c_str(), text.c_str()));
        c.annotations[id] = { title, text };
    }
    for (int id : { 1, 3, 100 }) {
        // The sizes are 577, 1577 and 50,077 bytes for ids 1, 3 and 100, and the bytes differ from
        // one id to the next, so a thumbnail returned for the wrong record would be noticed.
        std::vector<uint8_t> thumb(id * 500 + 77);
        for (size_t k = 0; k < thumb.size(); ++k)
            thumb[k] = static_cast<uint8_t>(k ^ id);
        // storeThumbnail has no length argument; the byte count travels in the upper 24 bits of
        // the second word. For id 1 that is 577 << 8 | 0x24 = 0x24124. A count that didn't match
        // the vector would make the store read too little or run past its end.
        const uint32_t info[2] = { 0x11223344u, static_cast<uint32_t>(thumb.size()) << 8 | 0x24 };
        EXPECT_TRUE(FileRecordThumbnail(*table.usedRecord(id)).storeThumbnail(store, info, thumb.data()));
        c.thumbnails[id] = thumb;
    }
    return c;
}

// Compares a loaded store with what fillVolume recorded, and is used after a fill, a reopen and
// each password change. A failed ASSERT ends only this function, not the test that called it, so
// the test's later steps still run.
void expectCatalogue(VolumeStore& store, const Catalogue& c)
{
    RecursiveLockGuard hold(store.lock());
    ASSERT_TRUE(store.loaded());
    FileTable& table = *store.fileTable();
    // 12 stored and 250 linked files make 262. The count would also expose a record that was added
    // twice, which the lookups by path below can't show.
    EXPECT_EQ(store.fileCount(), static_cast<int>(c.stored.size() + c.linked.size()));
    for (const auto& [path, bytes] : c.stored) {
        FileRecord* r = table.findByPath(path);
        ASSERT_NE(r, nullptr) << path;
        EXPECT_EQ(r->storedPath(store), path);
        EXPECT_EQ(r->size(), bytes.size());
        EXPECT_EQ(r->fileSize(store), bytes.size());
        EXPECT_EQ(storedBytes(store, *r), bytes) << path;
        // The lookup by name must lead to this very record, not just to one with an equal name. It
        // holds because every file that fillVolume adds has a name of its own.
        EXPECT_EQ(table.findByName(r->name(store)), r);
    }
    for (const std::string& path : c.linked) {
        FileRecord* r = table.findByPath(path);
        ASSERT_NE(r, nullptr) << path;
        int dataIndex;
        // A linked file must not own a data record; this is what tells it from a stored file, even
        // an empty one.
        EXPECT_FALSE(FileRecordLinks(*r).dataRecord(store, dataIndex));
        EXPECT_EQ(table.findByName(r->name(store)), r) << r->name(store);
    }
    CategoryTable& categories = *store.categories();
    EXPECT_EQ(categories.usedCount(), static_cast<int>(c.categories.size()));
    for (const auto& [key, id] : c.categories) {
        // "/Pictures" splits into an empty parent, which means -1, and "Pictures/Holidays" into
        // the parent "Pictures", whose id is looked up under "/Pictures". So only two levels can
        // be described: a deeper parent would not be found and at() would throw.
        const std::string parentName = key.substr(0, key.find('/'));
        const std::string name = key.substr(key.find('/') + 1);
        const int parent = parentName.empty() ? -1 : c.categories.at("/" + parentName);
        EXPECT_EQ(categories.find(name.c_str(), parent), id) << key;
    }
    for (const auto& [alias, key] : c.aliasOf)
        EXPECT_GE(store.aliases()->find(CategoryAlias(alias.c_str(), c.categories.at(key))), 0) << alias;
    for (const auto& [path, list] : c.filed) {
        FileRecord* r = table.findByPath(path);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->categories() == list) << path;
    }
    // The pattern set was built from the aliases again: a new name is categorised by it.
    ASSERT_NE(store.patternSet(), nullptr);
    // A loose record that is in no table, so the trial leaves the volume's file count alone.
    // autoCategorise returns how many categories it gave; here one, through the "photo_" alias.
    FileRecord probe;
    EXPECT_EQ(probe.autoCategorise(store, "photo_new.jpg"), 1);
    EXPECT_EQ(probe.categories().getAt(0), c.categories.at("Pictures/Holidays"));
    for (const auto& [id, texts] : c.annotations) {
        const FileAttribute* a = store.attributes()->annotation(id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->first.value_or(""), texts.first);
        EXPECT_EQ(a->second.value_or(""), texts.second);
    }
    for (const auto& [id, thumb] : c.thumbnails) {
        FileRecord* r = table.usedRecord(id);
        ASSERT_NE(r, nullptr);
        std::optional<SecurityKey> key = fileKey(*r, store);
        // Where the record has no key the cipher is null and the thumbnail is read as plain bytes,
        // so the same check serves volumes with and without a password.
        auto cipher = key ? key->CreateCipher() : nullptr;
        std::vector<uint8_t> back(thumb.size());
        uint32_t info[2] = {};
        EXPECT_TRUE(FileRecordThumbnail(*r).readThumbnail(
            store, info, back.data(), static_cast<uint32_t>(back.size()), cipher.get()));
        EXPECT_EQ(info[0], 0x11223344u);
        EXPECT_EQ(back, thumb);
    }
}

TEST(VolumeStoreFilesTest, FilesAnnotationsAndThumbnailsSurviveAReopen)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    Catalogue c;
    {
        VolumeStore store(path);
        c = fillVolume(store, folder);
        // The catalogue is checked once before closing as well, so that a failure of the fill can
        // be told from a loss during closing or reopening.
        expectCatalogue(store, c);
        EXPECT_TRUE(store.close());
    }
    VolumeStore again(path);
    expectCatalogue(again, c);
    EXPECT_FALSE(again.damaged());
}

TEST(VolumeStoreFilesTest, PathsAreFoundCaseBlindNamesExactly)
{
    VolumeStore store(freshPath(testName() + ".vol"));
    // Declared after the store, so it is destroyed first: the lock has to be given back while the
    // store that owns it still exists.
    RecursiveLockGuard hold(store.lock());
    FileRecord* r = store.files().addPathRecord("D:/Pics/A.JPG");
    ASSERT_NE(r, nullptr);
    FileTable& table = *store.fileTable();
    // Both spellings must fall into the same bucket, since a lookup searches one bucket; if case
    // or the kind of slash changed it, the record would not be found. The name index differs: it
    // keeps case and leaves out the extension, so "A" is found and "a" is not.
    EXPECT_EQ(PathIndex::bucketOf("D:/Pics/A.JPG", PathIndex::kPaths),
        PathIndex::bucketOf("d:\\pics\\a.jpg", PathIndex::kPaths));
    EXPECT_EQ(table.findByPath("d:\\pics\\a.jpg"), r);
    EXPECT_EQ(table.findByName("A"), r);
    EXPECT_EQ(table.findByName("a"), nullptr);
    EXPECT_EQ(table.findByPath(""), nullptr);
    // A second add of the same path gives the same record.
    EXPECT_EQ(store.files().addPathRecord("d:/PICS/a.jpg"), r);
}

TEST(VolumeStoreFilesTest, RemovedFilesLeaveTheIndexesAndFreeTheirSlot)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    VolumeStore store(path);
    RecursiveLockGuard hold(store.lock());
    const std::string disk = writeDiskFile(folder, "gone.bin", 5000, 9);
    const int id = store.files().fileIdForPath(disk, VolumeStore::kImportStore);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(store.attributes()->setAnnotation(id, "t", "d"));
    // The stamp is how a holder of older results learns that the table has changed, so a removal
    // must alter it. Only the change is checked, not the new value.
    const uint32_t stamp = store.files().fileTableStamp();
    EXPECT_TRUE(store.files().removeFile(id));
    EXPECT_NE(store.files().fileTableStamp(), stamp);
    EXPECT_EQ(store.fileCount(), 0);
    EXPECT_EQ(store.fileTable()->findByPath(disk), nullptr);
    EXPECT_EQ(store.fileTable()->findByName("gone"), nullptr);
    // Removing the same id again is refused, which shows that the slot is marked free and that its
    // contents can't be given back twice.
    EXPECT_FALSE(store.files().removeFile(id));
    EXPECT_TRUE(std::filesystem::exists(disk)); // removing from the volume keeps the disk file
    // The stored bytes went back to the free lists, and the slot is used again.
    EXPECT_NE(headerOf(store).freeData[chooseClass(5000) - 1], 0u);
    FileRecord* again = store.files().addPathRecord(folder + "/new.bin");
    ASSERT_NE(again, nullptr);
    // The new record takes over the id of the removed one, so the old annotation must have gone
    // with the file. Otherwise it would now show up on an unrelated file, which the next check
    // rules out.
    EXPECT_EQ(again->id(), id);
    EXPECT_EQ(store.attributes()->annotationLength(id), 0);
}

TEST(VolumeStoreFilesTest, ErasingACategoryTakesItsSubtreeOutOfFilesAliasesAndPatterns)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    Catalogue c;
    {
        VolumeStore store(path);
        c = fillVolume(store, folder);
        const int pictures = c.categories.at("/Pictures");
        const int holidays = c.categories.at("Pictures/Holidays");
        // Only the parent is erased here, yet its child "Holidays" must vanish too, with the alias
        // that leads to it. The first call gives 1; the second gives 0, as the id is no longer in
        // use.
        EXPECT_EQ(store.files().eraseCategory(pictures), 1);
        EXPECT_EQ(store.files().eraseCategory(pictures), 0);
        RecursiveLockGuard hold(store.lock());
        EXPECT_EQ(store.categories()->get(holidays), nullptr);
        EXPECT_EQ(store.aliases()->find(CategoryAlias("photo_", holidays)), -1);
        FileRecord probe;
        EXPECT_EQ(probe.autoCategorise(store, "photo_new.jpg"), 0);
    }
    VolumeStore store(path);
    ASSERT_TRUE(store.loaded());
    RecursiveLockGuard hold(store.lock());
    EXPECT_EQ(store.categories()->usedCount(), 1);
    int listed = 0;
    store.fileTable()->forEachRecord([&](FileRecord& r) {
        listed += r.categories().count();
        return true;
    });
    // Each of the 12 stored files is in one category. Linked files were only in "Pictures" or
    // "Holidays", so any reference left behind would push the sum above 12.
    EXPECT_EQ(listed, static_cast<int>(c.stored.size())); // only "Stored" is left
}

// ---------------------------------------------------------------------------------------------
// The password

bool fileHolds(const std::string& path, const std::string& text)
{
    // Searches the raw bytes of the file on disk, not what the store has in memory, so changes
    // must have been flushed or the store closed before the question is asked.
    const std::vector<uint8_t> bytes = fileBytes(path);
    const std::vector<uint8_t> wanted(text.begin(), text.end());
    return std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()) != bytes.end();
}

// Whether this thread could take the store's volume lock now (given back at once when it could).
bool lockIsFree(VolumeStore& store)
{
    // The argument false means not to wait. Because the lock can be taken again by its own holder,
    // the answer is only of use when another thread may be holding it.
    if (!store.lock().lock(false))
        return false;
    store.lock().unlock();
    return true;
}

// Counts the steps of a password change and asks for a cancel once the given number is reached.
// With 3, the answer is no after 0, 1 and 2 steps and yes from the third on. A negative number
// never cancels, and 0 cancels at the first question.
class CancellingProgress : public RekeyProgress {
public:
    explicit CancellingProgress(int cancelAfter)
        : cancelAfter_(cancelAfter)
    { }
    void setRange(int steps) override { range = steps; }
    void step() override { ++steps; }
    bool cancelled() override { return cancelAfter_ >= 0 && steps >= cancelAfter_; }
    int range = 0;
    int steps = 0;

private:
    int cancelAfter_;
};

TEST(VolumePasswordTest, ScramblingDependsOnThePassPhraseOnly)
{
    uint8_t a[81], b[81], none[81];
    VolumeStorePassword::scramblePassword(a, "secret", 81);
    VolumeStorePassword::scramblePassword(b, "secret", 81);
    EXPECT_EQ(0, std::memcmp(a, b, 81));
    VolumeStorePassword::scramblePassword(b, "secreT", 81);
    EXPECT_NE(0, std::memcmp(a, b, 81));
    // The buffer is filled with another value first, so the zeros found afterwards must have been
    // written by the call for the null pass phrase.
    std::memset(none, 0xEE, sizeof none);
    VolumeStorePassword::scramblePassword(none, nullptr, 81);
    EXPECT_TRUE(std::all_of(none, none + 81, [](uint8_t x) { return x == 0; }));
    // 300 characters are far more than the 81 bytes of the field; the surplus must neither be
    // written past it nor leave it all zero, which would look like no password.
    const std::string longPhrase(300, 'q');
    VolumeStorePassword::scramblePassword(a, longPhrase.c_str(), 81);
    EXPECT_FALSE(std::all_of(a, a + 81, [](uint8_t x) { return x == 0; }));
}

// Whether a volume could tell the two pass phrases apart: by the field or by the master key.
bool toldApart(const std::string& a, const std::string& b)
{
    uint8_t fieldA[VolumeStore::kPasswordBytes], fieldB[VolumeStore::kPasswordBytes];
    VolumeStorePassword::scramblePassword(fieldA, a.c_str(), VolumeStore::kPasswordBytes);
    VolumeStorePassword::scramblePassword(fieldB, b.c_str(), VolumeStore::kPasswordBytes);
    SecurityKey keyA, keyB;
    (void)keyA.Derive(a, VolumeStore::kMasterKeySlot);
    (void)keyB.Derive(b, VolumeStore::kMasterKeySlot);
    // One difference is enough. A character may be lost in the field and still change the master
    // key, or the other way round; only when both agree can the volume not tell the phrases apart.
    return std::memcmp(fieldA, fieldB, sizeof fieldA) != 0 || !(keyA == keyB);
}

// The first character of the phrase that no longer counts, or -1 when every one does.
int firstIgnoredCharacter(const std::string& phrase)
{
    for (size_t i = 0; i < phrase.size(); ++i) {
        std::string changed = phrase;
        // The replacement must differ from what was there, so an 'x' becomes 'y' and anything else
        // becomes 'x'. In the phrases from phraseOf the case arises at index 23, the first 'x'.
        // Without it the phrase would be compared with itself and the character reported as
        // ignored.
        changed[i] = changed[i] == 'x' ? 'y' : 'x';
        if (!toldApart(phrase, changed))
            return static_cast<int>(i);
    }
    return -1;
}

// Runs through the alphabet again and again: 28 characters give a to z followed by "ab".
// Neighbouring characters differ, so a shift by one place is visible too.
std::string phraseOf(size_t length)
{
    std::string phrase;
    for (size_t i = 0; i < length; ++i)
        phrase += static_cast<char>('a' + i % 26);
    return phrase;
}

TEST(VolumePasswordTest, EveryCharacterCountsUpToTheLongestPassPhraseAndNotBeyond)
{
    const size_t longest = VolumeStorePassword::kLongestPassPhrase;
    for (size_t length : { size_t(1), size_t(5), size_t(12), size_t(21), size_t(22), longest }) {
        EXPECT_EQ(firstIgnoredCharacter(phraseOf(length)), -1) << length << " characters";
    }
    // One more, and a character is lost; of a 124-character phrase, the 61st.
    EXPECT_NE(firstIgnoredCharacter(phraseOf(longest + 1)), -1);
    const std::string phrase = phraseOf(124);
    std::string changed = phrase;
    // Index 60 is the 61st character, an 'i' here since 60 % 26 is 8. Replacing it changes neither
    // the field nor the master key.
    changed[60] = '#';
    EXPECT_FALSE(toldApart(phrase, changed));
}

TEST(VolumePasswordTest, AVolumeWhosePassPhraseWasSetLongerStillOpensWithIt)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string phrase = phraseOf(124);
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        ASSERT_TRUE(store.password().SetPassword(phrase.c_str(), 0, nullptr));
    }
    VolumeStore store(path);
    // The phrase one character shorter must be refused, although a phrase of this length has
    // characters that don't count. The refusal also must not spoil the correct attempt that
    // follows.
    EXPECT_FALSE(store.password().CheckPassword(phraseOf(123).c_str()));
    EXPECT_TRUE(store.password().CheckPassword(phrase.c_str()));
    EXPECT_FALSE(store.damaged());
}

TEST(VolumePasswordTest, SettingChangingAndRemovingKeepEverythingReadable)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    // This is the linked file with number 10: 10 % 7 = 3 gives the folder sub3. It must match the
    // way fillVolume builds its paths, or the first search for it fails.
    const std::string probe = "linked/sub3/Photo_10.JPG";
    std::string slice;
    Catalogue c;
    {
        VolumeStore store(path);
        c = fillVolume(store, folder);
        // The texts are looked for in the file before any password is set. Unless they are found
        // in plain now, not finding them later would prove nothing.
        store.flush(-1);
        EXPECT_TRUE(fileHolds(path, probe));
        EXPECT_TRUE(fileHolds(path, "Holidays"));
        const std::vector<uint8_t>* big = &c.stored.begin()->second;
        for (const auto& entry : c.stored)
            if (entry.second.size() > big->size())
                big = &entry.second;
        // Takes 300 bytes of the largest file. The contents of all files follow one cycle of 256
        // bytes, whatever their seed, so the same 300 bytes occur in each of the files 1 to 11. A
        // single one left in plain would be likely to turn up in the search below.
        slice.assign(big->begin() + 100, big->begin() + 400); // inside its first block
        EXPECT_TRUE(fileHolds(path, slice));
        CancellingProgress progress(-1);
        EXPECT_TRUE(store.password().SetPassword("first pass", 0, &progress));
        EXPECT_GT(progress.steps, 0);
        EXPECT_TRUE(store.password().HasPassword());
        // Checked while the store is still open, so the tables and keys in memory must agree with
        // the data that has just been enciphered, not only those of a fresh open.
        expectCatalogue(store, c);
    }
    EXPECT_FALSE(fileHolds(path, probe));
    EXPECT_FALSE(fileHolds(path, slice));
    EXPECT_FALSE(fileHolds(path, "Holidays"));
    EXPECT_FALSE(fileHolds(path, "stored file"));
    {
        VolumeStore store(path);
        // A protected volume is open but not loaded until its pass phrase is given: there is no
        // file table and the count is 0, and wrong or null phrases must leave it that way.
        EXPECT_TRUE(store.isOpen());
        EXPECT_FALSE(store.loaded());
        EXPECT_EQ(store.fileTable(), nullptr);
        EXPECT_FALSE(store.password().CheckPassword("wrong pass"));
        EXPECT_FALSE(store.password().CheckPassword(nullptr));
        EXPECT_FALSE(store.loaded());
        EXPECT_EQ(store.fileCount(), 0);
        // Proving a pass phrase alone loads nothing.
        EXPECT_FALSE(store.password().VerifyPassword("wrong pass"));
        EXPECT_TRUE(store.password().VerifyPassword("first pass"));
        EXPECT_FALSE(store.loaded());
        ASSERT_TRUE(store.password().CheckPassword("first pass"));
        expectCatalogue(store, c);
        EXPECT_FALSE(store.damaged());
        EXPECT_TRUE(store.password().VerifyPassword("first pass")); // also once loaded
        EXPECT_FALSE(store.password().VerifyPassword("second pass"));
        EXPECT_TRUE(store.password().SetPassword("second pass", 0, nullptr));
        expectCatalogue(store, c);
    }
    {
        VolumeStore store(path);
        // The first phrase must stop working once the second is set. It is tried before the right
        // one, while the volume is still locked.
        EXPECT_FALSE(store.password().CheckPassword("first pass"));
        ASSERT_TRUE(store.password().CheckPassword("second pass"));
        expectCatalogue(store, c);
        EXPECT_FALSE(store.damaged());
        // An empty phrase removes the password, as a null one does in the cancel test. Everything
        // is written back in plain, so the searches after this scope must find the texts again.
        EXPECT_TRUE(store.password().SetPassword("", 0, nullptr));
        EXPECT_FALSE(store.password().HasPassword());
        expectCatalogue(store, c);
    }
    EXPECT_TRUE(fileHolds(path, probe));
    EXPECT_TRUE(fileHolds(path, slice));
    VolumeStore store(path);
    ASSERT_TRUE(store.loaded());
    expectCatalogue(store, c);
    EXPECT_FALSE(store.damaged());
    // Stored data and key slots are all gone back to plain.
    for (int k = 0; k < VolumeStore::kKeySlots; ++k)
        EXPECT_EQ(headerOf(store).keyRecord[k], -1) << k;
}

TEST(VolumePasswordTest, ACancelDuringRemovalKeepsThePasswordAndKeys)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    Catalogue c;
    // The key records are noted before the cancelled removal, so the comparison afterwards shows
    // that no key was dropped or replaced on the way.
    int keyRecords[VolumeStore::kKeySlots];
    {
        VolumeStore store(path);
        c = fillVolume(store, folder);
        ASSERT_TRUE(store.password().SetPassword("keep me", 0, nullptr));
        const VolumeHeader header = headerOf(store);
        std::copy(std::begin(header.keyRecord), std::end(header.keyRecord), keyRecords);
        // The third step comes after some of the work has been done, so the cancel has to bring
        // those parts back under the keys. The catalogue check would fail if even one record were
        // left in plain.
        CancellingProgress progress(3);
        EXPECT_FALSE(store.password().SetPassword(nullptr, 0, &progress));
        EXPECT_TRUE(store.password().HasPassword());
        EXPECT_TRUE(std::equal(std::begin(keyRecords), std::end(keyRecords), headerOf(store).keyRecord));
        EXPECT_NE(store.keys().keySlot(15), nullptr);
        expectCatalogue(store, c);
    }
    VolumeStore store(path);
    EXPECT_FALSE(store.loaded());
    ASSERT_TRUE(store.password().CheckPassword("keep me"));
    expectCatalogue(store, c);
    EXPECT_FALSE(store.damaged());
}

// Whether the volume has a password, its security options, access value and version are asked
// by the user-interface thread (the idle access lock, the choice of a volume, the security
// dialogs) while a worker may hold the volume lock: they are answered at once, with what was
// last written, and again so after a reopen. A hang here is the fault.
TEST(VolumePasswordTest, WhatTheHeaderSaysIsAnsweredWhileAnotherThreadHoldsTheLock)
{
    struct Case {
        const char* password;
        uint32_t wipeOption; // security option word 4
        int16_t access;
    };
    const Case cases[] = { { "", 0, 0 }, { "held pass", 3, -2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const std::string path = freshPath(testName() + (*c.password ? "-protected" : "-plain") + ".vol");
        for (const bool reopened : { false, true }) {
            SCOPED_TRACE(reopened ? "reopened" : "as written");
            VolumeStore store(path);
            // On the second pass the file of the first is opened again, and a protected volume has
            // to be given its pass phrase before it counts as loaded.
            if (*c.password && reopened) {
                ASSERT_TRUE(store.password().CheckPassword(c.password));
            }
            ASSERT_TRUE(store.loaded());
            if (!reopened) {
                if (*c.password) {
                    ASSERT_TRUE(store.password().SetPassword(c.password, 0, nullptr));
                }
                store.setSecurityOption(4, c.wipeOption);
                store.setAccessValue(c.access);
                // The values are flushed here because the second pass reads them from the file; it
                // sets none itself.
                ASSERT_TRUE(store.flush(-1));
            }
            // The first latch makes sure the other thread has the lock before any question is
            // asked, the second keeps it there until all are answered. Without them the questions
            // could be answered before the lock was taken or after it was released, and the test
            // would pass for no reason.
            std::latch holding(1);
            std::latch answered(1);
            std::thread holder([&] {
                RecursiveLockGuard hold(store.lock());
                holding.count_down();
                answered.wait();
            });
            holding.wait();
            // From here to the join the checks must not be fatal. Returning early would destroy a
            // thread that is still waiting for the second latch, and destroying a joinable
            // std::thread ends the program.
            EXPECT_FALSE(lockIsFree(store));
            EXPECT_EQ(store.password().HasPassword(), *c.password != '\0');
            EXPECT_EQ(store.securityOption(4), c.wipeOption);
            EXPECT_EQ(store.accessValue(), c.access);
            EXPECT_EQ(store.versionNumber(), 100);
            answered.count_down();
            holder.join();
        }
    }
}

// The same in the middle of a password being set or removed, which holds the volume lock from
// its first step to its last: the answer is the field as the change has written it so far, and
// once the change is done, the volume's new state.
TEST(VolumePasswordTest, WhetherAVolumeHasAPasswordIsAnsweredInTheMiddleOfAPasswordChange)
{
    // Stops the change at its first step until the question was asked.
    class PausingProgress : public RekeyProgress {
    public:
        void setRange(int) override { }
        void step() override
        {
            // Only the first step stops. A latch can't be counted below zero, so a second
            // count_down on the same one would not be allowed. The flag is used by the working
            // thread alone and needs no lock.
            if (paused_)
                return;
            paused_ = true;
            inside.count_down();
            asked.wait();
        }
        bool cancelled() override { return false; }
        std::latch inside { 1 };
        std::latch asked { 1 };

    private:
        bool paused_ = false;
    };
    struct Case {
        const char* name;
        const char* before; // the password the volume has first, null for none
        const char* after; // the password set, null to remove it
        bool midway; // the answer in the middle of the change
    };
    const Case cases[] = {
        // The new field is written before the volume is re-enciphered.
        { "set", nullptr, "new pass", true },
        // The field is cleared only once everything is in plain again.
        { "removed", "old pass", nullptr, true },
    };
    const std::string folder = diskFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = freshPath(testName() + "-" + c.name + ".vol");
        {
            VolumeStore store(path);
            // The files give the change something to step through. A change that never called step
            // would leave the wait for the first latch hanging.
            fillVolume(store, folder);
            if (c.before) {
                ASSERT_TRUE(store.password().SetPassword(c.before, 0, nullptr));
            }
            PausingProgress progress;
            // Written by the working thread and read only after join, which orders the two. The
            // progress object is declared before the thread and outlives it for the same reason.
            bool changed = false;
            std::thread worker([&] { changed = store.password().SetPassword(c.after, 0, &progress); });
            progress.inside.wait();
            EXPECT_FALSE(lockIsFree(store));
            // At the first step a password being set already counts as present, and one being
            // removed still does. Both cases therefore expect true in the middle, and only the
            // answers after the join differ.
            EXPECT_EQ(store.password().HasPassword(), c.midway);
            progress.asked.count_down();
            worker.join();
            ASSERT_TRUE(changed);
            EXPECT_EQ(store.password().HasPassword(), c.after != nullptr);
        }
        VolumeStore store(path);
        EXPECT_EQ(store.password().HasPassword(), c.after != nullptr);
        EXPECT_EQ(store.loaded(), c.after == nullptr);
        if (c.after) {
            EXPECT_TRUE(store.password().CheckPassword(c.after));
        }
    }
}

TEST(VolumePasswordTest, NewContentsOfAProtectedVolumeAreEnciphered)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    const std::string secret = "a very recognisable annotation text";
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.password().SetPassword("pw", 0, nullptr));
        RecursiveLockGuard hold(store.lock());
        FileRecord* r = store.files().addPathRecord(folder + "/late.jpg");
        ASSERT_NE(r, nullptr);
        // The annotation is made after the password was set, so no later re-enciphering covers it:
        // it must be enciphered as it is written. The search of the closed file shows that it
        // never got there in plain.
        ASSERT_TRUE(store.attributes()->setAnnotation(r->id(), secret.c_str(), nullptr));
    }
    EXPECT_FALSE(fileHolds(path, secret));
    VolumeStore store(path);
    ASSERT_TRUE(store.password().CheckPassword("pw"));
    RecursiveLockGuard hold(store.lock());
    // The first record of a new volume has the id 0, so the annotation can be asked for without
    // looking up the path.
    const FileAttribute* a = store.attributes()->annotation(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->first.value_or(""), secret);
}

TEST(VolumePasswordTest, SelectorKeysCopyDeriveAndClear)
{
    const std::string path = freshPath(testName() + ".vol");
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.password().SetPassword("master", 0, nullptr));
        // The number of the master key's record is kept, to show below that selector 1 refers to
        // that same record and that clearing selector 1 doesn't free it.
        const int masterRecord = headerOf(store).keyRecord[12];
        ASSERT_GE(masterRecord, 0);
        // Selector 1 takes the master key itself, without a new key record.
        EXPECT_TRUE(store.password().SetPassword(SecurityKey::kUseVolumeProtection, 1, nullptr));
        EXPECT_EQ(headerOf(store).keyRecord[2], masterRecord);
        ASSERT_NE(store.keys().keyBySelector(1), nullptr);
        EXPECT_EQ(
            0, std::memcmp(store.keys().keyBySelector(1), store.keys().keyBySelector(0), sizeof(Blowfish)));
        // Clearing the copy keeps the master key's record.
        EXPECT_TRUE(store.password().SetPassword("", 1, nullptr));
        EXPECT_EQ(store.keys().keyBySelector(1), nullptr);
        EXPECT_EQ(headerOf(store).keyRecord[2], -1);
        {
            RecursiveLockGuard hold(store.lock());
            // Two entries of the header had pointed to one key record. Had the clearing freed it,
            // the master key would be lost at the next open, while the entry for it still held the
            // number.
            EXPECT_TRUE(store.keyTable()->inUse(masterRecord));
        }
        EXPECT_TRUE(store.password().SetPassword("selector two", 2, nullptr));
        EXPECT_NE(store.keys().keyBySelector(2), nullptr);
        EXPECT_EQ(store.keys().keyBySelector(3), nullptr);
        EXPECT_EQ(store.keys().keyBySelector(4), nullptr);
        RecursiveLockGuard hold(store.lock());
        // The pointers are compared, not the contents: the cipher list and the selector must lead
        // to the same object.
        EXPECT_EQ(store.ciphers().keySlot(2), store.keys().keyBySelector(2));
    }
    VolumeStore store(path);
    ASSERT_TRUE(store.password().CheckPassword("master"));
    // The master pass phrase alone brings back the key of selector 2, without its own phrase being
    // given, while the cleared selector 1 stays empty.
    EXPECT_NE(store.keys().keyBySelector(0), nullptr);
    EXPECT_EQ(store.keys().keyBySelector(1), nullptr);
    EXPECT_NE(store.keys().keyBySelector(2), nullptr);
    // The two bad indexes are treated differently: a negative one throws, one past the end gives
    // null.
    EXPECT_THROW(store.keys().keySlot(-1), ArrayIndexError);
    EXPECT_EQ(store.keys().keySlot(40), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Damaged volumes

TEST(VolumeDamageTest, ABrokenRecordChainKeepsTheGoodPagesAndWritesNothingPastThem)
{
    const std::string path = freshPath(testName() + ".vol");
    const std::string folder = diskFolder();
    uint32_t firstPage = 0;
    {
        VolumeStore store(path);
        fillVolume(store, folder);
        firstPage = headerOf(store).firstBlock(VolumeHeader::kFileRecordSlot);
    }
    // A record page is followed by 8 bytes after its body, and the word at offset 4 of these is
    // the place of the next page in the file. If it were 0 there would be only one page and no
    // link to break.
    const uint32_t secondPage = wordAt(fileBytes(path), firstPage + RecordPage::kBodyBytes + 4);
    ASSERT_NE(secondPage, 0u);
    const std::vector<uint8_t> before = fileBytes(path);
    // The link now points 100,000 bytes past the end of the file, so it can't be mistaken for a
    // page. Loading has to stop after the first page and report the damage.
    patchWord(path, firstPage + RecordPage::kBodyBytes + 4, static_cast<uint32_t>(before.size()) + 100000);
    {
        VolumeStore store(path);
        RecursiveLockGuard hold(store.lock());
        ASSERT_TRUE(store.loaded());
        EXPECT_TRUE(store.damaged());
        EXPECT_NE(store.damage().find("file records"), std::string::npos);
        // Exactly one full page of records remains. Since it is full, any new record would need a
        // further page, which is why each attempt to add one below must fail.
        EXPECT_EQ(store.fileCount(), RecordPage::kRecords);
        EXPECT_EQ(store.fileTable()->pageCount(), 1);
        // The files of the good page are all there, with their contents.
        FileRecord* r = store.fileTable()->usedRecord(11);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(storedBytes(store, *r).size(), r->size());
        EXPECT_NE(store.fileTable()->findByPath(r->storedPath(store)), nullptr);
        // The full page cannot grow the broken chain: no record past it.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(store.files().addPathRecord(folder + "/more" + std::to_string(i) + ".jpg"), nullptr);
        EXPECT_TRUE(store.close());
    }
    // The pages behind the broken link are as they were.
    const std::vector<uint8_t> after = fileBytes(path);
    // The size is checked first and fatally, because the comparison below would otherwise read
    // past the end of a file that had been cut short.
    ASSERT_GE(after.size(), secondPage + RecordPage::kBodyBytes + 8);
    EXPECT_TRUE(std::equal(before.begin() + secondPage,
        before.begin() + secondPage + RecordPage::kBodyBytes + 8, after.begin() + secondPage));
}

// Bytes changed anywhere past the header never crash the store or hang it: every table stops
// at what it cannot read.
TEST(VolumeDamageTest, CorruptedVolumesOpenAndWorkWithoutCrashing)
{
    const std::string original = freshPath(testName() + ".orig.vol");
    const std::string folder = diskFolder();
    Catalogue c;
    {
        VolumeStore store(original);
        c = fillVolume(store, folder);
    }
    const std::vector<uint8_t> clean = fileBytes(original);
    // A fixed seed gives the same damage on every run, so a round that fails can be repeated by
    // its number.
    std::mt19937 random(77);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> bytes = clean;
        const int hits = 1 + round % 6;
        for (int h = 0; h < hits; ++h) {
            // The header is left alone, which is why each round can insist on a loaded volume. The
            // 64 bytes kept free at the end are more than the longest hit of 48: the last possible
            // start is the size minus 65, and its last byte is the size minus 18.
            const size_t at = VolumeHeader::kSize + random() % (bytes.size() - VolumeHeader::kSize - 64);
            const size_t n = 1 + random() % 48;
            for (size_t k = 0; k < n; ++k)
                bytes[at + k] = static_cast<uint8_t>(random());
        }
        const std::string path = freshPath(testName() + ".vol");
        {
            std::ofstream out(path, std::ios::binary);
            out.write(
                reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        VolumeStore store(path);
        RecursiveLockGuard hold(store.lock());
        ASSERT_TRUE(store.loaded());
        FileTable& table = *store.fileTable();
        // The results are ignored on purpose, since damaged bytes may give anything. What counts
        // is that each call comes back, and a file that is no longer found is passed over.
        for (const auto& [p, data] : c.stored)
            if (FileRecord* r = table.findByPath(p))
                storedBytes(store, *r);
        for (const std::string& p : c.linked)
            table.findByPath(p);
        table.forEachRecord([&](FileRecord& r) {
            store.attributes()->annotationLength(r.id());
            r.name(store);
            // The buffer is smaller than the 50,077 bytes of thumbnail 100, so even with that
            // record intact the read has to respect the size it is given. No cipher is passed, as
            // this volume has no password.
            std::vector<uint8_t> thumb(4096);
            uint32_t info[2];
            FileRecordThumbnail(r).readThumbnail(
                store, info, thumb.data(), static_cast<uint32_t>(thumb.size()), nullptr);
            return true;
        });
        // After reading come the changes: adding, annotating and removing make the store walk and
        // alter lists that may be damaged, and close then writes the result. Whether they succeed
        // is left open.
        store.files().addPathRecord(folder + "/after damage.jpg");
        if (FileRecord* r = table.usedRecord(3))
            store.attributes()->setAnnotation(r->id(), "after", "damage");
        store.files().removeFile(7);
        store.close();
    }
}

} // namespace
} // namespace quarn
