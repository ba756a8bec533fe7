// The catalogued file handle: copies, annotations, source addresses and the address index,
// host/group/author texts, attachments, the filling of bookmark entries, series titles and
// author names, and the data view over stored data, linked files and secured disk files.
#include "catalogue/file_item.h"
#include "catalogue/file_item_security.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/file_item_thumbnail.h"
#include "catalogue/file_removal.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/crypto/security_key.h"
#include "core/files/file_util.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store_password.h"
#include "security/secured_contents.h"
#include "security/security_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

// Checks FileItem, the handle through which a catalogued file is read and changed, against real
// volumes and files in fresh folders. The fixture opens one volume for each test, and its helpers
// supply a file stored by copy or an unfilled bookmark entry; a derived fixture adds a volume
// password and enciphered disk files. Tests change something through one handle and read it back
// another way: through a second handle, the address index, the disk or the volume opened again.
// The new-path tests manage their own volumes, which they close and reopen within each case.
struct FileItemTest : ::testing::Test {
    void SetUp() override
    {
        // The running test's name goes into the folder and the volume file, so tests of this
        // fixture do not meet each other's files.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = freshFolder("item-" + name);
        volume = std::make_unique<Volume>(freshVolumePath("item-" + name + ".vol"));
        // A fatal failure in SetUp keeps the test body from running, so tests need not check the
        // volume again.
        ASSERT_TRUE(volume->loaded());
    }

    // A file of the folder, catalogued by copy.
    FileItem stored(const std::string& name, const Bytes& bytes)
    {
        const std::string path = folder + "/" + name;
        writeFile(path, bytes);
        FileItem item;
        EXPECT_EQ(volume->addFileByPath(item, path.c_str()), 1);
        return item;
    }

    // A bookmark entry of the volume for a file of the folder, not filled yet.
    FileItem bookmark(const std::string& name)
    {
        const std::string path = folder + "/" + name;
        writeFile(path, withHeader(kJpegHeader, 500, 1));
        RecordPage* page = nullptr;
        // The record and page pointers lead into the store, so the lock is held from before they
        // are obtained until the handle built on them has been marked as a bookmark.
        RecursiveLockGuard hold(storeOf(*volume).lock());
        // The path goes straight into the file table instead of through addFileByPath, which
        // leaves the host, group and author for loadEntry to fill in.
        FileRecord* record = storeOf(*volume).fileTable()->addPath(path, &page);
        EXPECT_NE(record, nullptr);
        FileItem item(volume.get(), record, page);
        item.values().setBookmark(true);
        return item;
    }

    std::string folder;
    // Held by pointer so that a test can close the volume and open the same file again.
    std::unique_ptr<Volume> volume;
};

TEST_F(FileItemTest, ACopyOfAHandleByPathKeepsItsOwnPathText)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s", "/nowhere/first.jpg");
    auto original = std::make_unique<FileItem>(volume.get(), path);
    FileItem copy(*original);
    FileItem assigned;
    assigned = *original;
    // The original goes away and the caller's buffer is overwritten before anything is checked. A
    // copy that had kept a pointer to either would now show the other path or freed memory.
    original.reset();
    std::snprintf(path, sizeof path, "%s", "/elsewhere/other.png");
    EXPECT_EQ(copy.recordText(), "/nowhere/first.jpg");
    EXPECT_EQ(assigned.recordText(), "/nowhere/first.jpg");
    EXPECT_EQ(copy.name(), "first.jpg");
    // Without a record the number is -1, and resolve gives 0 because the volume has no entry for
    // this path.
    EXPECT_EQ(copy.fileId(), -1);
    EXPECT_EQ(copy.resolve(), 0);
    // No file stands behind this path, so the type has to come from the extension.
    EXPECT_EQ(copy.fileType(), MediaType::kJpeg);
}

TEST_F(FileItemTest, ThePartsOfACopiedOrAssignedHandleWorkOnTheRecordItIsBoundTo)
{
    FileItem first = stored("first.txt", textBytes(10, 1));
    FileItem second = stored("second.txt", textBytes(10, 2));
    ASSERT_TRUE(first.properties().setHost("first.example.org"));
    ASSERT_TRUE(second.properties().setHost("second.example.org"));
    auto original = std::make_unique<FileItem>(first);
    FileItem copy(*original);
    // This handle starts out bound to the second file, so the assignment has to rebind its
    // properties and values as well as the handle itself.
    FileItem assigned(second);
    assigned = *original;
    original.reset();
    EXPECT_EQ(copy.properties().host(), "first.example.org");
    EXPECT_EQ(assigned.properties().host(), "first.example.org");
    // assigned, first and copy now share one record, so the change shows through all three. The
    // second file stays untouched, which proves that the old binding is gone.
    assigned.values().setBookmark(true);
    EXPECT_TRUE(first.values().isBookmark());
    EXPECT_TRUE(copy.values().isBookmark());
    EXPECT_FALSE(second.values().isBookmark());
    ASSERT_TRUE(copy.properties().setHost("changed.example.org"));
    EXPECT_EQ(first.properties().host(), "changed.example.org");
    EXPECT_EQ(second.properties().host(), "second.example.org");
}

TEST_F(FileItemTest, AnHandleWithoutRecordAnswersFromItsDiskFileAndChangesNothing)
{
    const std::string path = folder + "/loose.gif";
    writeFile(path, withHeader(kGifHeader, 777, 2));
    FileItem item(volume.get(), path.c_str());
    // There is no record to hold a size, so 777 can only come from the file on disk.
    EXPECT_EQ(item.fileSize(), 777u);
    EXPECT_EQ(item.values().importedTime(), 0u);
    EXPECT_TRUE(item.isLinked());
    // Setters that need a record refuse with false, or with -1 where an index would be returned,
    // instead of creating a record on the way.
    EXPECT_FALSE(item.properties().setAnnotation("x"));
    EXPECT_FALSE(item.properties().setSourceUrl("http://a/"));
    EXPECT_EQ(item.properties().addProperty(FileItem::kHost, 1), -1);
    ShortList list;
    EXPECT_EQ(item.categories(list), 0);
    // The image data are the exception: the handle keeps them itself, so they can be set and read
    // without a record.
    item.values().setImageInfo(640, 480, 24);
    EXPECT_EQ(item.values().pixelWidth(), 640);
    EXPECT_EQ(item.values().pixelHeight(), 480);
    EXPECT_EQ(item.values().bitsPerPixel(), 24);
    EXPECT_EQ(readThroughStream(item).size(), 777u);
}

TEST_F(FileItemTest, AnAnnotationReadsAsATitleAndADescription)
{
    struct Case {
        const char* text;
        const char* title;
        const char* description;
    };
    // The byte 0x01 divides title from description. Without it the whole text is the title, and
    // with it in first place the title is empty.
    const Case cases[] = {
        { "Sunset\x01On the beach at Sylt", "Sunset", "On the beach at Sylt" },
        { "Only a title", "Only a title", "" },
        { "\x01Only a description", "", "Only a description" },
        { "", "", "" },
    };
    FileItem item = stored("annotated.txt", textBytes(100, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(item.properties().setAnnotation(c.text));
        EXPECT_EQ(item.properties().annotationTitle(), c.title);
        EXPECT_EQ(item.properties().annotationDescription(), c.description);
        // Five bytes hold four characters and the closing NUL: "Sunset" comes back as "Suns" with
        // the result 4, and an empty title gives 0.
        char buffer[5];
        const int n = item.properties().annotationText(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), std::string(c.title).substr(0, 4));
        EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)));
    }
    // The literal is split because the D of "Description" would otherwise be read as a further hex
    // digit of the escape.
    ASSERT_TRUE(item.properties().setAnnotation("Title\x01"
                                                "Description"));
    char raw[32] = {};
    // Here 5 is the number of bytes and 6 the offset. "Title" and the separator fill bytes 0 to 5,
    // so reading starts at the D and gives "Descr".
    EXPECT_EQ(item.properties().readAnnotation(raw, 5, 6), 5);
    EXPECT_EQ(std::string(raw, 5), "Descr");
    EXPECT_GT(item.properties().annotationLength(), 0);
    ASSERT_TRUE(item.properties().setAnnotationFromFile((folder + "/annotated.txt").c_str()));
    const Bytes text = textBytes(100, 1);
    // The file held no separator, so its whole text became the title and replaced the earlier
    // annotation.
    EXPECT_EQ(item.properties().annotationTitle(), std::string(text.begin(), text.end()));
}

TEST_F(FileItemTest, AnnotationFilesThatAreTooLongOrNoTextAreRefusedAndChangeNothing)
{
    FileItem item = stored("note.txt", textBytes(100, 1));
    ASSERT_TRUE(item.properties().setAnnotation("Kept\x01Kept description"));
    const std::string name = folder + "/annotation.txt";
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // Being valid UTF-8 is not enough: the NUL and the escape character are refused too, although
    // they are well formed. The size limit is inclusive, as the same text one byte shorter is
    // accepted further down.
    const std::vector<Bytes> refused {
        textBytes(FileItem::kAnnotationFileBytes + 1, 3), // one byte too long
        text("caf\xC3"), // a sequence cut short
        text("bad \xFF byte"),
        text("over\xC0\xAFlong"), // an overlong "/"
        text("\xED\xA0\x80 surrogate"),
        text(std::string("nul\0inside", 10)),
        text("escape \x1B[31m red"),
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        catalogue_testing::writeFile(name, refused[i]);
        EXPECT_FALSE(item.properties().setAnnotationFromFile(name.c_str()));
        // Checked after each refusal, so a file that fails partway through may not have replaced
        // any part of the old annotation.
        EXPECT_EQ(item.properties().annotationTitle(), "Kept");
        EXPECT_EQ(item.properties().annotationDescription(), "Kept description");
    }
    // The longest text, UTF-8 and the separator, tabs and line ends are taken.
    for (const Bytes& good :
        { textBytes(FileItem::kAnnotationFileBytes, 3), text("Caf\xC3\xA9\x01Line one\r\n\tline two") }) {
        catalogue_testing::writeFile(name, good);
        EXPECT_TRUE(item.properties().setAnnotationFromFile(name.c_str()));
    }
    // The short text was loaded last, so it is the one that remains; its line ends and tab are
    // kept as they were.
    EXPECT_EQ(item.properties().annotationTitle(), "Caf\xC3\xA9");
    EXPECT_EQ(item.properties().annotationDescription(), "Line one\r\n\tline two");
}

TEST_F(FileItemTest, TheSourceAddressKeepsTheVolumesAddressIndex)
{
    FileItem item = stored("page.html", textBytes(300, 2));
    EXPECT_EQ(volume->links().fileIdForAddress("http://example.org/a.jpg"), -1);
    ASSERT_TRUE(item.properties().setSourceUrl("http://example.org/a.jpg"));
    EXPECT_EQ(item.properties().sourceUrl(), "http://example.org/a.jpg");
    EXPECT_EQ(volume->links().fileIdForAddress("http://example.org/a.jpg"), item.fileId());
    ASSERT_TRUE(item.properties().setSourceUrl("http://example.org/b.jpg"));
    // Changing the address has to take the old one out of the index, or the volume would still
    // lead from it to this file.
    EXPECT_EQ(volume->links().fileIdForAddress("http://example.org/a.jpg"), -1);
    EXPECT_EQ(volume->links().fileIdForAddress("http://example.org/b.jpg"), item.fileId());
    ASSERT_TRUE(item.properties().setSourceUrl(""));
    EXPECT_EQ(item.properties().sourceUrl(), "");
    // An empty address removes the property altogether instead of storing an empty text.
    EXPECT_FALSE(item.properties().property(FileItem::kSourceAddress, 0));
    EXPECT_EQ(volume->links().fileIdForAddress("http://example.org/b.jpg"), -1);

    ASSERT_TRUE(item.properties().setPageUrl("http://example.org/"));
    EXPECT_EQ(item.properties().pageUrl(), "http://example.org/");
    // The page address is kept with the file, but only the source address enters the index.
    EXPECT_EQ(volume->links().fileIdForAddress("http://example.org/"), -1);

    // The index is rebuilt from the stored addresses after a reopen.
    ASSERT_TRUE(item.properties().setSourceUrl("http://example.org/c.jpg"));
    const int id = item.fileId();
    const std::string path = volume->path();
    // The handle is bound to a record of this volume, so it is cleared before the volume goes. The
    // identifier and the path were copied out first for use after the reopen.
    item.clear();
    volume.reset();
    volume = std::make_unique<Volume>(path);
    EXPECT_EQ(volume->links().fileIdForAddress("http://example.org/c.jpg"), id);
}

TEST_F(FileItemTest, HostGroupAndAuthorHoldOneTextEach)
{
    FileItem a = stored("a.txt", textBytes(10, 1));
    FileItem b = stored("b.txt", textBytes(10, 2));
    ASSERT_TRUE(a.properties().setHost("news.example.org"));
    ASSERT_TRUE(b.properties().setHost("news.example.org"));
    ASSERT_TRUE(a.properties().setGroup("alt.binaries.pictures"));
    ASSERT_TRUE(a.properties().setAuthor("Ann"));
    ASSERT_TRUE(a.properties().setAuthor("Bob"));
    EXPECT_EQ(a.properties().host(), "news.example.org");
    EXPECT_EQ(b.properties().host(), "news.example.org");
    EXPECT_EQ(a.properties().group(), "alt.binaries.pictures");
    EXPECT_EQ(a.properties().author(), "Bob");
    // The second author replaced the first; had it been added beside it, there would be an entry
    // at position 1.
    EXPECT_FALSE(a.properties().property(FileItem::kAuthor, 1));
    // A null text removes the host. The other file was given the same text and must keep it, so
    // removing one use may not remove the text for both.
    ASSERT_TRUE(b.properties().setHost(nullptr));
    EXPECT_EQ(b.properties().host(), "");
    EXPECT_EQ(a.properties().host(), "news.example.org");
}

TEST_F(FileItemTest, ABookmarkEntryIsFilledWithItsHostByKindGroupAnnotationAndAuthor)
{
    struct Case {
        int kind;
        const char* host;
        std::string expected;
    };
    const Case cases[] = {
        { FileItem::kSourceFile, "box", "file://box/" },
        { FileItem::kSourceHttp, "www.example.org", "http://www.example.org/" },
        { FileItem::kSourceNews, "news.example.org", "news://news.example.org/" },
        { FileItem::kSourceFtp, "ftp.example.org", "ftp://ftp.example.org/" },
        { 7, "other", "other/" },
        { FileItem::kSourceNews, "", Volume::computerName() },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The counter gives every case a path of its own, and with it an entry that no earlier
        // case has filled.
        FileItem item = bookmark("mark" + std::to_string(n++) + ".jpg");
        ASSERT_EQ(item.loadEntry(item.recordText().c_str(), FileItem::kImportLink, c.host, "Photos",
                      "A title", "\"Ann Smith\" <ann@example.org>", c.kind, false),
            1);
        EXPECT_EQ(item.properties().host(), c.expected);
        EXPECT_EQ(item.properties().group(), "Photos");
        EXPECT_EQ(item.properties().annotationTitle(), "A title");
        EXPECT_EQ(item.properties().annotationDescription(), "");
        // The author passes through the same normalising that normaliseAuthor is tested for below:
        // the quotes go and the address moves into parentheses.
        EXPECT_EQ(item.properties().author(), "Ann Smith (ann@example.org)");
        EXPECT_TRUE(item.values().isBookmark());
        EXPECT_EQ(item.fileType(), MediaType::kJpeg);
    }
    FileItem plain = bookmark("noauthor.jpg");
    // With null texts the author becomes "unknown", while the group stays empty.
    ASSERT_EQ(plain.loadEntry(plain.recordText().c_str(), 0, "h", nullptr, nullptr, nullptr, 1, false), 1);
    EXPECT_EQ(plain.properties().author(), "unknown");
    EXPECT_EQ(plain.properties().group(), "");
}

TEST(FileItemText, AuthorsAreNormalisedToNameAndAddress)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Whichever order and marks the text uses, the result is the name followed by the address in
    // parentheses. An address alone stands without them, and empty quotes and brackets leave
    // nothing.
    const Case cases[] = {
        { "John Smith <john@example.org>", "John Smith (john@example.org)" },
        { "\"John Smith\" <john@example.org>", "John Smith (john@example.org)" },
        { "john@example.org (John Smith)", "John Smith (john@example.org)" },
        { "<john@example.org>", "john@example.org" },
        { "  'john@example.org'", "john@example.org" },
        { "John Smith", "John Smith" },
        { "\"\" <>", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(normaliseAuthor(c.text), c.expected) << c.text;
    // A longer text is cut to 255 bytes.
    EXPECT_EQ(normaliseAuthor(std::string(400, 'a').c_str()).size(), 255u);
}

TEST(FileItemText, SeriesTitlesLoseReplyMarksPartNumbersSizesAndAddresses)
{
    struct Case {
        const char* title;
        const char* series;
    };
    // Leading marks are removed repeatedly, so "NEW: re: Sunsets" loses both, and "attn" goes even
    // without a colon. Part numbers go in each of the forms shown, such as "3 of 12" and
    // "(03/12)". A tab or a double dot ends the title, so "Castles\tof Wales" keeps only
    // "Castles".
    const Case cases[] = {
        { "Re: Re: Sunsets at sea", "Sunsets at sea" },
        { "NEW: re: Sunsets", "Sunsets" },
        { "ATTN: Castles of Wales", "Castles of Wales" },
        { "attn Castles", "Castles" },
        { "[ABPE] Castles of Wales", "Castles of Wales" },
        { "Castles of Wales 3 of 12", "Castles of Wales" },
        { "Castles of Wales (03/12)", "Castles of Wales" },
        { "Castles of Wales part 3", "Castles of Wales" },
        { "Castles of Wales - 123456 bytes", "Castles of Wales" },
        { "Castles of Wales www.castles.com", "Castles of Wales" },
        { "Castles of Wales.. more", "Castles of Wales" },
        { "Castles\tof Wales", "Castles" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(seriesTitleOf(c.title), c.series) << c.title;
}

TEST_F(FileItemTest, AttachmentsAreLinkedByPathOrEmbeddedWithTheirBytes)
{
    FileItem item = stored("owner.jpg", withHeader(kJpegHeader, 300, 3));
    const std::string attached = folder + "/notes.txt";
    const Bytes notes = textBytes(5000, 4);
    writeFile(attached, notes);
    // The last argument decides the kind: false records only the path, true takes the file's bytes
    // into the volume. The same file is added both ways to show that the two are kept apart.
    ASSERT_EQ(item.properties().addAttachment(attached.c_str(), false), 1);
    ASSERT_EQ(item.properties().addAttachment(attached.c_str(), true), 1);
    // A file that cannot be read cannot be embedded; the result is 0.
    EXPECT_EQ(item.properties().addAttachment((folder + "/missing.txt").c_str(), true), 0);

    std::optional<FileEntry> linked = item.properties().property(FileItem::kLinkedAttachment, 0);
    ASSERT_TRUE(linked);
    EXPECT_EQ(item.properties().propertyLabel(*linked), "notes.txt");
    // The lock is held from here to the end because the test reads the store's text table and
    // records directly. It is recursive, so calls on item in this thread may take it again.
    RecursiveLockGuard hold(storeOf(*volume).lock());
    // For a linked attachment the value is an index into the table of path texts. The table holds
    // the full path, although the label shows only the file name.
    EXPECT_EQ(*storeOf(*volume).textTable(VolumeStore::kPathTexts)->recordAt(static_cast<int>(linked->value)),
        attached);

    std::optional<FileEntry> embedded = item.properties().property(FileItem::kAttachment, 0);
    ASSERT_TRUE(embedded);
    // An embedded attachment is labelled with its full path, unlike the linked one above.
    EXPECT_EQ(item.properties().propertyLabel(*embedded), attached);
    RecordCursor cursor;
    cursor.Init(&storeOf(*volume), item.record());
    // For an embedded attachment the value is the index of the record that holds its bytes. The
    // cursor starts from the item's own record, moves there, and is given the record key before
    // anything is read.
    ASSERT_TRUE(cursor.SetIndex(static_cast<int>(embedded->value)));
    cursor.useRecordKey();
    Bytes back(cursor.size());
    EXPECT_EQ(cursor.read(back.data(), cursor.size()), notes.size());
    EXPECT_EQ(back, notes);
    // The linked attachment is of another kind and does not count here, so only one embedded entry
    // is found.
    EXPECT_FALSE(item.properties().property(FileItem::kAttachment, 1));

    EXPECT_TRUE(item.properties().removeProperty(FileItem::kAttachment, 0));
    EXPECT_FALSE(item.properties().property(FileItem::kAttachment, 0));
}

TEST_F(FileItemTest, AttachmentPathsNameTheEmbeddedFilesFirstThenTheLinkedOnes)
{
    FileItem item = stored("song.jpg", withHeader(kJpegHeader, 300, 3));
    EXPECT_TRUE(item.properties().attachmentPaths().empty());
    const std::string linked = folder + "/linked.wav";
    const std::string embedded = folder + "/embedded.wav";
    const std::string second = folder + "/second.wav";
    for (const std::string& path : { linked, embedded, second })
        writeFile(path, textBytes(100, 1));
    // The linked file is added first and still comes last in the result, since the kind decides
    // before the order of adding does.
    ASSERT_EQ(item.properties().addAttachment(linked.c_str(), false), 1);
    ASSERT_EQ(item.properties().addAttachment(embedded.c_str(), true), 1);
    ASSERT_EQ(item.properties().addAttachment(second.c_str(), true), 1);
    // Each kind in the order of the file's links, the latest first.
    EXPECT_EQ(item.properties().attachmentPaths(), (std::vector<std::string> { second, embedded, linked }));
    // A handle without a volume gives an empty list.
    EXPECT_TRUE(FileItem().properties().attachmentPaths().empty());
}

TEST_F(FileItemTest, PropertiesAreAddedFoundChangedAndRemovedByKindAndOrder)
{
    FileItem item = stored("props.png", withHeader(kPngHeader, 300, 5));
    const int first = item.properties().addProperty(16, 111, 0, "first");
    const int second = item.properties().addProperty(16, 222);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    int index = -1;
    // Properties are found newest first.
    std::optional<FileEntry> e = item.properties().property(16, 0, &index);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->value, 222u);
    EXPECT_EQ(index, second);
    // The position counts only entries of the asked kind, newest first, so 1 is the older entry.
    // The index written through the pointer identifies the entry itself, and markChanged needs it.
    e = item.properties().property(16, 1, &index);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->value, 111u);
    EXPECT_EQ(item.properties().propertyLabel(*e), "first");
    // The entry is a copy, so the new value reaches the record only through markChanged with the
    // index found above.
    e->value = 333;
    ASSERT_TRUE(item.properties().markChanged(index, *e));
    EXPECT_EQ(item.properties().property(16, 1)->value, 333u);
    EXPECT_FALSE(item.properties().property(16, 2));

    // A new key record makes the file count as enciphered.
    EXPECT_FALSE(item.isEncrypted());
    ASSERT_GE(item.properties().addProperty(FileItem::kKeyRecord, -1), 0);
    EXPECT_TRUE(item.isEncrypted());
    EXPECT_TRUE(item.properties().removeProperty(FileItem::kKeyRecord, 0));
    // The state follows the key entry in both directions: once the entry is removed, the file
    // counts as plain again.
    EXPECT_FALSE(item.isEncrypted());
}

TEST_F(FileItemTest, StoredDataIsOpenedReadWrittenSoughtAndTruncated)
{
    const Bytes bytes = withHeader(kGifHeader, 40000, 6);
    FileItem item = stored("data.gif", bytes);
    EXPECT_FALSE(item.isLinked());
    ASSERT_TRUE(item.openData("r+b"));
    EXPECT_EQ(item.dataSize(), 40000);
    EXPECT_EQ(item.seekData(30000), 30000);
    Bytes piece(100);
    EXPECT_EQ(item.readData(piece.data(), 100), 100);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), bytes.begin() + 30000));
    // The position follows what was read: 30000 and 100 bytes.
    EXPECT_EQ(item.tellData(), 30100);
    // Seeking past the end stops at the end, so 50000 gives 40000.
    EXPECT_EQ(item.seekData(50000), 40000);
    EXPECT_EQ(item.seekData(1000), 1000);
    // Truncating cuts at the current position, which the seek before it set to 1000.
    EXPECT_EQ(item.truncateData(), 0);
    EXPECT_EQ(item.dataSize(), 1000);
    EXPECT_TRUE(item.closeData());
    // Closing data that are already closed succeeds as well, so callers need not keep track.
    EXPECT_TRUE(item.closeData());
    // Once closed, the file's size in the volume is the truncated one.
    EXPECT_EQ(item.fileSize(), 1000u);

    const Bytes replaced = textBytes(20000, 7);
    {
        // The stream's scope ends before the data are read back, which closes it. Opening with
        // "wb" drops the 1000 bytes left from above, so only the 20000 new ones may remain.
        FileItemStream stream(&item);
        ASSERT_TRUE(stream.open("wb"));
        EXPECT_EQ(stream.write(replaced.data(), static_cast<int64_t>(replaced.size())),
            static_cast<int64_t>(replaced.size()));
    }
    EXPECT_EQ(readThroughStream(item), replaced);
    EXPECT_EQ(item.fileSize(), replaced.size());
}

TEST_F(FileItemTest, AStreamThatWasNeverOpenedClosesNothingAndNamesItsItem)
{
    FileItem item = stored("s.txt", textBytes(50, 8));
    ASSERT_TRUE(item.openData("rb"));
    {
        // The item opened its data itself. A stream that was never opened must not close them when
        // it is destroyed, or the read that follows would fail.
        FileItemStream idle(&item);
        EXPECT_EQ(idle.item(), &item);
    }
    EXPECT_TRUE(item.dataOpen());
    Bytes b(50);
    EXPECT_EQ(item.readData(b.data(), 50), 50);
    item.closeData();
    // A stream without an item can be made; it refuses to open and reads 0 bytes.
    FileItemStream none(nullptr);
    EXPECT_FALSE(none.open());
    EXPECT_EQ(none.read(b.data(), 10), 0);
}

// Adds a volume password to the fixture, so that volume keys exist and stored data are enciphered.
// Its helper makes enciphered disk files without using FileItem, which lets the tests check
// reading on its own.
struct SecuredFileTest : FileItemTest {
    void SetUp() override
    {
        FileItemTest::SetUp();
        ASSERT_TRUE(volume->password().SetPassword("volume secret", 0, nullptr));
    }

    // Enciphers a plain file as the security engine does for an external file secured with the
    // volume password, and gives it the ".se!" mark; its new path.
    std::string secure(const std::string& path)
    {
        SecurityKey key(false, SecurityKey::kMaxLength);
        RecursiveLockGuard hold(storeOf(*volume).lock());
        EXPECT_TRUE(key.Obtain(1, &storeOf(*volume).ciphers(), nullptr));
        std::unique_ptr<Blowfish> cipher = key.CreateCipher();
        EXPECT_EQ(TransformFileContents(path, true, *cipher, WipeSettings {}).result, ContentsResult::Done);
        // The contents are transformed under the old name and the file is renamed afterwards, so
        // the mark only ever stands on a file that is already enciphered.
        const std::string marked = path + ".se!";
        fs::rename(path, marked);
        return marked;
    }
};

TEST_F(SecuredFileTest, ASecuredDiskFileIsReadDecipheredAfterItsHeaderInAnyPieces)
{
    const Bytes plain = withHeader(kPngHeader, 10000, 9);
    const std::string path = folder + "/secret.png";
    writeFile(path, plain);
    const std::string marked = secure(path);
    const Bytes onDisk = readFile(marked);
    // The 10000 plain bytes lie behind an 8-byte header, which makes 10008 on disk. The comparison
    // that follows skips the header, so it shows that the contents themselves were changed.
    ASSERT_EQ(onDisk.size(), plain.size() + 8);
    ASSERT_NE(Bytes(onDisk.begin() + 8, onDisk.end()), plain);

    FileItem item(volume.get(), marked.c_str());
    EXPECT_TRUE(item.isEncrypted());
    // The name ends in ".se!", so the type has to be found in spite of the mark.
    EXPECT_EQ(item.fileType(), MediaType::kPng);
    ASSERT_TRUE(item.openData("rb"));
    // Positions given to the item count from behind the header: seeking to 0 means byte 8 of the
    // disk file, and the header is left out of the data size.
    EXPECT_EQ(item.dataStart(), 8);
    EXPECT_EQ(item.dataSize(), 10000);
    Bytes whole(10000);
    EXPECT_EQ(item.readData(whole.data(), 10000), 10000);
    EXPECT_EQ(whole, plain);
    Bytes halves(10000);
    EXPECT_EQ(item.seekData(0), 0);
    // Blowfish works on blocks of 8 bytes, and 4321 is 540 blocks and one byte, so the second read
    // starts inside a block. The seek to 100 does the same, 4 bytes into block 12.
    EXPECT_EQ(item.readData(halves.data(), 4321), 4321);
    EXPECT_EQ(item.readData(halves.data() + 4321, 10000 - 4321), 10000 - 4321);
    EXPECT_EQ(halves, plain);
    EXPECT_EQ(item.seekData(100), 100);
    Bytes middle(50);
    EXPECT_EQ(item.readData(middle.data(), 50), 50);
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), plain.begin() + 100));
    EXPECT_TRUE(item.closeData());
    EXPECT_TRUE(item.closeData());
    // The header offset belongs to the open data and is back at 0 once they are closed.
    EXPECT_EQ(item.dataStart(), 0);
}

TEST_F(SecuredFileTest, WritingASecuredFileEnciphersTheBufferButNotAStreamCallersBytes)
{
    const Bytes plain = textBytes(3000, 10);
    const std::string path = folder + "/letter.txt";
    writeFile(path, plain);
    const std::string marked = secure(path);

    FileItem item(volume.get(), marked.c_str());
    ASSERT_TRUE(item.openData("r+b"));
    // writeData enciphers in the buffer it is given, so the patch holds enciphered bytes
    // afterwards. The plain text is copied first for the later comparison.
    Bytes patch = textBytes(64, 11);
    const Bytes original = patch;
    ASSERT_EQ(item.seekData(500), 500);
    EXPECT_EQ(item.writeData(patch.data(), 64), 64);
    EXPECT_NE(patch, original);
    item.closeData();

    FileItemStream stream(&item);
    ASSERT_TRUE(stream.open("r+b"));
    ASSERT_EQ(stream.seek(1000), 1000);
    // The stream takes constant bytes and must leave them alone: the same buffer supplies the
    // expected text further down.
    EXPECT_EQ(stream.write(original.data(), 64), 64);
    stream.close();

    Bytes expected = plain;
    // Both ways of writing must put the same plain text on disk, and the bytes around each patch
    // must still decipher as before. Offset 500 lies inside a cipher block, so its neighbours in
    // that block are tested too.
    std::copy(original.begin(), original.end(), expected.begin() + 500);
    std::copy(original.begin(), original.end(), expected.begin() + 1000);
    EXPECT_EQ(readThroughStream(item), expected);
}

TEST_F(SecuredFileTest, ALinkedFileSecuredByTheOptionsReadsBackPlainThroughItsKey)
{
    // The options are set before the link is added, because adding is the step that enciphers the
    // file on disk.
    volume->options().setAccessMode(kAccessInternal | kAccessLinked);
    volume->options().setLinkedFileOption(kLinkedRandomPassword);
    const Bytes plain = withHeader(kJpegHeader, 25000, 12);
    const std::string path = folder + "/linked.jpg";
    writeFile(path, plain);
    FileItem item;
    ASSERT_EQ(volume->addLinkByPath(item, path.c_str()), 1);
    EXPECT_TRUE(item.isLinked());
    EXPECT_TRUE(item.isEncrypted());
    // The record no longer names the path that was added: it names the enciphered file, which is 8
    // bytes longer, and the plain one is gone.
    const std::string onDisk = item.recordText();
    EXPECT_NE(onDisk, path);
    EXPECT_EQ(hiddenStateOfPath(onDisk.c_str()), 1);
    EXPECT_FALSE(FileUtil::exists(path.c_str()));
    EXPECT_EQ(readFile(onDisk).size(), plain.size() + 8);
    EXPECT_EQ(readThroughStream(item), plain);
    EXPECT_EQ(item.fileType(), MediaType::kJpeg);
}

// A file pointed at a new path (the file-access "Apply / Retry") is read anew into the volume:
// on a volume with a password its stored bytes take a key of their own, and the thumbnail it
// already had, enciphered with the key the file had before (or none), must read back as it was,
// at once and after the volume is opened again.
TEST(FileItemNewPath, TheStoredThumbnailReadsBackTheSameWhateverKeyTheFileHadOrTakes)
{
    struct Case {
        const char* name;
        bool password;
        bool linked;
        int linkedOption; // the linked-file option; 0 keeps linked files plain on disk
    };
    const Case cases[] = {
        { "plain volume linked", false, true, 0 },
        { "password volume linked plain", true, true, 0 },
        { "password volume linked enciphered", true, true, kLinkedRandomPassword },
        { "password volume stored", true, false, 0 },
    };
    constexpr uint32_t kSide = 8;
    constexpr uint32_t kBytes = kSide * kSide * 2;
    // The first word holds the side in its low 12 bits, the side again in the next 12 and the bit
    // depth from bit 24 up: 8, 8 and 16 give 0x10008008. The second holds the byte count shifted
    // by 8, so 128 gives 0x8000.
    const uint32_t info[2] = { kSide | (kSide << 12) | (16u << 24), kBytes << 8 };
    Bytes bits(kBytes);
    // Within these 128 bytes no value occurs twice, so a shifted or swapped piece of the thumbnail
    // would show.
    for (uint32_t i = 0; i < kBytes; ++i)
        bits[i] = static_cast<uint8_t>(i * 7 + 3);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = freshFolder(std::string("new-path-") + c.name);
        const std::string volumePath = freshVolumePath(std::string("new-path-") + c.name + ".vol");
        const Bytes picture = withHeader(kJpegHeader, 20000, 21);
        const std::string first = folder + "/photo.jpg";
        writeFile(first, picture);
        int id = -1;
        std::string moved;
        Bytes movedBytes;
        {
            Volume volume(volumePath);
            ASSERT_TRUE(volume.loaded());
            if (c.password) {
                ASSERT_TRUE(volume.password().SetPassword("volume secret", 0, nullptr));
            }
            volume.options().setAccessMode(kAccessInternal | kAccessLinked);
            volume.options().setLinkedFileOption(c.linkedOption);
            FileItem item;
            ASSERT_EQ(c.linked ? volume.addLinkByPath(item, first.c_str())
                               : volume.addFileByPath(item, first.c_str()),
                1);
            id = item.fileId();
            // The thumbnail is stored before the file moves, so it is kept under whatever key the
            // file has at this point.
            ASSERT_TRUE(item.values().storeThumbnail(info, bits.data()));

            // The file moves away on disk, under the name it has there, and is pointed at anew.
            const std::string onDisk = c.linked ? item.recordText() : first;
            fs::create_directories(folder + "/kept");
            // The file keeps its name in the new folder; an enciphered link needs this, as its
            // name carries the mark.
            moved = folder + "/kept/" + fs::path(onDisk).filename().string();
            if (c.linked) {
                fs::rename(onDisk, moved);
            } else {
                // Moved to another disk: a copy with the file's own time (another time would
                // make it another file, whose thumbnail is made anew).
                writeFile(moved, picture);
                fs::last_write_time(moved, fs::last_write_time(first));
            }
            // Taken before the handle is pointed at the file, to show later that loading changed
            // nothing on disk.
            movedBytes = readFile(moved);
            const bool keyed = FileItemSecurity::keyOf(volume, *item.record()).has_value();
            ASSERT_EQ(item.loadFromFile(moved.c_str()), 1);
            EXPECT_EQ(item.recordText(), moved);
            // A linked file stays linked with the key it had; stored data on a volume with a
            // password are always kept enciphered.
            EXPECT_EQ(item.isLinked(), c.linked);
            EXPECT_EQ(FileItemSecurity::keyOf(volume, *item.record()).has_value(), c.linked ? keyed : true);

            Bytes shown(kBytes);
            uint32_t words[2] = { 0, 0 };
            // The thumbnail must match whether the key stayed, was absent or was newly made, and
            // both information words must come back with the pixels.
            ASSERT_TRUE(StoredThumbnail::read(volume, *item.record(), shown.data(), kBytes, words));
            EXPECT_EQ(shown, bits);
            EXPECT_EQ(words[0], info[0]);
            EXPECT_EQ(words[1], info[1]);
            EXPECT_EQ(readThroughStream(item), picture);
            // Everything is written out before the block closes the volume, since the second half
            // reads the same file anew.
            volume.flush(-1);
        }
        // The disk file is left as it was.
        EXPECT_EQ(readFile(moved), movedBytes);

        Volume reopened(volumePath);
        if (c.password) {
            // The password is given before the volume is asked whether it is loaded and before any
            // record is fetched.
            ASSERT_TRUE(reopened.password().CheckPassword("volume secret"));
        }
        ASSERT_TRUE(reopened.loaded());
        FileItem again = reopened.fileItem(id);
        ASSERT_NE(again.record(), nullptr);
        EXPECT_EQ(again.recordText(), moved);
        Bytes shown(kBytes);
        // The information words are optional; a null pointer leaves them out.
        ASSERT_TRUE(StoredThumbnail::read(reopened, *again.record(), shown.data(), kBytes, nullptr));
        EXPECT_EQ(shown, bits);
        EXPECT_EQ(readThroughStream(again), picture);
    }
}

// A file pointed at ANOTHER disk file (another picture, another size and time): the thumbnail
// made from the old file goes, to be made again from the new one; a key made for the old
// enciphered file does not carry over to a file in the clear; and on a volume that secures its
// linked files the new file is secured as the securing pass would secure it (enciphered beside,
// the record naming the enciphered file with its new key in a save, the plain file gone). The
// volume read again from its file says the same.
TEST(FileItemNewPath, AnotherFileLosesTheOldThumbnailAndKeyAndIsSecuredAsTheVolumeAsks)
{
    struct Case {
        const char* name;
        bool password;
        bool linked;
        int optionBefore; // the linked-file option while the old file is linked
        int optionAfter; // and when it is pointed at the new one
        bool sharedNewFile; // the new file has a second name (it cannot be enciphered beside)
        // 1 means the new file was taken as the options ask. 2 means it was taken but could not be
        // secured, so the record names the plain file and the volume keeps an error text.
        int result;
        bool enciphered; // the new file is enciphered on disk afterwards
    };
    const Case cases[] = {
        { "plain volume linked", false, true, 0, 0, false, 1, false },
        { "secured link to a plain file", true, true, kLinkedRandomPassword, kLinkedRandomPassword, false, 1,
            true },
        { "plain link secured now", true, true, 0, kLinkedRandomPassword, false, 1, true },
        { "secured link, securing off since", true, true, kLinkedRandomPassword, 0, false, 1, false },
        { "secured link to a file that cannot be secured", true, true, kLinkedRandomPassword,
            kLinkedRandomPassword, true, 2, false },
        { "password volume stored", true, false, 0, 0, false, 1, false },
    };
    constexpr uint32_t kSide = 8;
    constexpr uint32_t kBytes = kSide * kSide * 2;
    const uint32_t info[2] = { kSide | (kSide << 12) | (16u << 24), kBytes << 8 };
    // One value for all bytes is enough here, because the thumbnail only has to disappear.
    const Bytes bits(kBytes, 0x5A);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = freshFolder(std::string("other-file-") + c.name);
        const std::string volumePath = freshVolumePath(std::string("other-file-") + c.name + ".vol");
        const std::string first = folder + "/meadow.jpg";
        writeFile(first, withHeader(kJpegHeader, 20000, 21));
        const std::string other = folder + "/elsewhere/field.jpg";
        fs::create_directories(folder + "/elsewhere");
        // The size and the contents both differ from the first file's 20000 bytes, so this cannot
        // pass for the same picture moved elsewhere.
        const Bytes otherBytes = withHeader(kJpegHeader, 13000, 77);
        writeFile(other, otherBytes);
        // Replacing this name by an enciphered file would leave the plain bytes readable under the
        // second one, so securing has to give up.
        if (c.sharedNewFile)
            fs::create_hard_link(other, folder + "/elsewhere/second name.jpg");
        int id = -1;
        std::string named;
        // Declared outside the block so that the reopened volume can be compared with it.
        std::optional<SecurityKey> keyAfter;
        {
            Volume volume(volumePath);
            ASSERT_TRUE(volume.loaded());
            if (c.password) {
                ASSERT_TRUE(volume.password().SetPassword("volume secret", 0, nullptr));
            }
            volume.options().setAccessMode(kAccessInternal | kAccessLinked);
            volume.options().setLinkedFileOption(c.optionBefore);
            FileItem item;
            ASSERT_EQ(c.linked ? volume.addLinkByPath(item, first.c_str())
                               : volume.addFileByPath(item, first.c_str()),
                1);
            id = item.fileId();
            ASSERT_TRUE(item.values().storeThumbnail(info, bits.data()));
            const std::optional<SecurityKey> keyBefore = FileItemSecurity::keyOf(volume, *item.record());
            // A key exists beforehand in two cases: the link was added while the option secured
            // linked files, or the file is stored in a volume with a password. The row "plain link
            // secured now" has neither and starts without one.
            ASSERT_EQ(keyBefore.has_value(), c.optionBefore != 0 || (!c.linked && c.password));

            // The option changes only after the first file was linked, so what counts is the
            // setting at the time the handle is pointed at the new file.
            volume.options().setLinkedFileOption(c.optionAfter);
            ASSERT_EQ(item.loadFromFile(other.c_str()), c.result);
            EXPECT_EQ(item.isLinked(), c.linked);
            EXPECT_EQ(volume.lastAddError().empty(), c.result == 1);
            named = item.recordText();
            // An enciphered link is recorded as field.jpg.se! and a plain one as field.jpg; for
            // the stored file the name is left open.
            EXPECT_EQ(named, c.enciphered ? other + ".se!" : (c.linked ? other : named));
            // The old thumbnail is gone; nothing of the old file shows for the new one.
            EXPECT_EQ(item.record()->thumbSize(), 0u);
            EXPECT_FALSE(StoredThumbnail::read(volume, *item.record(), nullptr, 0, nullptr));
            keyAfter = FileItemSecurity::keyOf(volume, *item.record());
            EXPECT_EQ(keyAfter.has_value(), c.enciphered || (!c.linked && c.password));
            // Where the file had a key before and has one now, the two must differ.
            if (keyBefore && keyAfter) {
                EXPECT_FALSE(*keyBefore == *keyAfter) << "the old file's key was kept";
            }
            EXPECT_EQ(readThroughStream(item), otherBytes);
            ASSERT_TRUE(volume.flush(-1));
        }
        // The disk file: enciphered beside under its marked name (8 bytes longer, not the plain
        // bytes) with the plain one gone, or left in the clear as it was.
        if (c.linked && c.enciphered) {
            EXPECT_FALSE(fs::exists(other));
            const Bytes onDisk = readFile(named);
            ASSERT_EQ(onDisk.size(), otherBytes.size() + 8);
            EXPECT_NE(Bytes(onDisk.begin() + 8, onDisk.end()), otherBytes);
        } else {
            // This also covers the stored file, whose bytes were read into the volume while the
            // disk file stayed as it was.
            EXPECT_EQ(readFile(other), otherBytes);
        }

        Volume reopened(volumePath);
        if (c.password) {
            ASSERT_TRUE(reopened.password().CheckPassword("volume secret"));
        }
        ASSERT_TRUE(reopened.loaded());
        FileItem again = reopened.fileItem(id);
        ASSERT_NE(again.record(), nullptr);
        EXPECT_EQ(again.recordText(), named);
        EXPECT_EQ(again.record()->thumbSize(), 0u);
        // The key's presence is compared with the state before closing, so a key made or dropped
        // only in memory would show here.
        EXPECT_EQ(FileItemSecurity::keyOf(reopened, *again.record()).has_value(), keyAfter.has_value());
        EXPECT_EQ(readThroughStream(again), otherBytes);
    }
}

// Pointing a file elsewhere replaces its bytes, key and thumbnail, so a wrong path must be noticed
// before the first of them is touched. Each of these is read back after every attempt.
TEST_F(SecuredFileTest, PointingAFileAtAPathThatNamesNoReadableFileChangesNothing)
{
    const Bytes bytes = withHeader(kJpegHeader, 3000, 5);
    FileItem item = stored("kept.jpg", bytes);
    // A 4 by 4 picture of 16 bits takes 4 * 4 * 2 = 32 bytes, the count in the second word.
    const uint32_t info[2] = { 4 | (4u << 12) | (16u << 24), 32u << 8 };
    const Bytes bits = textBytes(32, 6);
    ASSERT_TRUE(item.values().storeThumbnail(info, bits.data()));
    const std::string path = item.recordText();
    fs::create_directories(folder + "/a folder.jpg");
    // A folder is among the paths because it exists and even ends in .jpg; existing is not enough,
    // it has to be a readable file.
    for (const std::string& wrong : { folder + "/missing.jpg", folder + "/a folder.jpg", std::string() }) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(item.loadFromFile(wrong.c_str()), 0);
        EXPECT_EQ(item.recordText(), path);
        EXPECT_FALSE(item.isLinked());
        EXPECT_EQ(readThroughStream(item), bytes);
        Bytes shown(bits.size());
        ASSERT_TRUE(StoredThumbnail::read(*volume, *item.record(), shown.data(), 32, nullptr));
        EXPECT_EQ(shown, bits);
    }
}

TEST_F(FileItemTest, ALinkedFileIsRenamedAndRelocatedOnDiskWithItsRecord)
{
    const std::string path = folder + "/before.txt";
    const Bytes bytes = textBytes(200, 13);
    writeFile(path, bytes);
    FileItem item;
    ASSERT_EQ(volume->addLinkByPath(item, path.c_str()), 1);
    writeFile(folder + "/taken.txt", textBytes(5, 1));
    // An existing file is not overwritten; its 5 bytes are checked again after the rename that
    // succeeds.
    EXPECT_FALSE(item.rename("taken.txt"));
    // The new name must be a plain name, since a rename may not move the file out of its folder.
    EXPECT_FALSE(item.rename("../escape.txt"));
    ASSERT_TRUE(item.rename("after.txt"));
    EXPECT_EQ(item.recordText(), folder + "/after.txt");
    // With a record the name comes without its extension, while the handle without one in the
    // first test gave "first.jpg".
    EXPECT_EQ(item.name(), "after");
    EXPECT_EQ(readFile(folder + "/after.txt"), bytes);
    EXPECT_EQ(readFile(folder + "/taken.txt"), textBytes(5, 1));
    // The test does not create the folder sub, so relocating has to make it.
    ASSERT_TRUE(item.relocate((folder + "/sub/moved.txt").c_str()));
    EXPECT_EQ(readFile(folder + "/sub/moved.txt"), bytes);
    FileItem again(volume.get(), (folder + "/sub/moved.txt").c_str());
    // A new handle finds the record under the new path with the old number, so the record was
    // moved along and not added a second time.
    EXPECT_EQ(again.resolve(), 1);
    EXPECT_EQ(again.fileId(), item.fileId());
    EXPECT_EQ(readThroughStream(again), bytes);
}

TEST_F(FileItemTest, RemovingAFileEmptiesTheHandleAndTheVolumeForgetsIt)
{
    FileItem item = stored("gone.txt", textBytes(10, 1));
    item.properties().setSourceUrl("http://example.org/gone");
    // Copied before the removal, because the handle is empty afterwards and could no longer give
    // it.
    const std::string path = item.recordText();
    ASSERT_TRUE(item.removeFromVolume());
    EXPECT_EQ(item.fileId(), -1);
    EXPECT_EQ(volume->findFileIndex(), 0);
    // The address index must drop the file together with its record, or the address would lead to
    // a number no longer in use.
    EXPECT_EQ(volume->links().fileIdForAddress("http://example.org/gone"), -1);
    FileItem again(volume.get(), path.c_str());
    EXPECT_EQ(again.resolve(), 0);
}

TEST_F(FileItemTest, TheWindowsOfARemovedFileHearOfItWhileItsRecordStillAnswers)
{
    // Everything is noted during the call itself, because the handle that is passed may be empty
    // once the removal has finished.
    struct Heard : FileRemovalObserver {
        void fileRemoving(const FileItem& file) override
        {
            ids.push_back(file.fileId());
            paths.push_back(file.recordText());
            // Asks the volume for the record by its number in the middle of the removal, which
            // must still find it.
            stillThere.push_back(file.volume()->fileItem(file.fileId()).fileId() == file.fileId());
        }
        std::vector<int> ids;
        std::vector<std::string> paths;
        std::vector<bool> stillThere;
    } heard;
    FileItem kept = stored("kept.txt", textBytes(10, 1));
    FileItem item = stored("gone.txt", textBytes(10, 2));
    const int id = item.fileId();
    const std::string path = item.recordText();
    AddFileRemovalObserver(&heard);
    ASSERT_TRUE(item.removeFromVolume());
    // The observer is a local object known to the notice by its address, so it has to be taken out
    // before the test ends.
    RemoveFileRemovalObserver(&heard);
    EXPECT_EQ(heard.ids, std::vector<int> { id });
    EXPECT_EQ(heard.paths, std::vector<std::string> { path });
    EXPECT_EQ(heard.stillThere, std::vector<bool> { true });
    // Once removed from the notice, an observer hears nothing more.
    ASSERT_TRUE(kept.removeFromVolume());
    EXPECT_EQ(heard.ids.size(), 1U);
}

} // namespace
} // namespace quarn
