// Clipboard and drag data: what a copy, a cut and a drag offer, the private block of catalogued
// files and the checks a received block must pass (size, every record, the open volume), path
// lists as file managers write and read them, and the drag-and-drop working folder.
#include "shell/engine/drag_drop_folder.h"
#include "shell/engine/drop_data.h"
#include "shell/engine/tests/engine_test_support.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/little_endian.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

using namespace engine_testing;

// Turns sets of catalogued files and plain paths into payloads of named formats and reads them
// back. A sender collects items and paths, Render writes them out, and Attach on another object
// judges the block, after which NextItem and NextFile hand the contents out one by one until none
// are left. Tests built on this fixture need real catalogued pictures, because a block is checked
// against an open volume. The format tests work on plain strings with no volume, and the last test
// runs on real folders, links and a pipe.
class DropDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name goes into both the folder and the volume file, so tests of this
        // fixture do not share state on disk.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = freshFolder(name);
        paths = writePictures(folder, 4);
        volume = std::make_unique<Volume>(freshVolumePath(name + ".vol"));
        ASSERT_TRUE(volume->loaded());
        for (const std::string& p : paths) {
            FileItem item;
            // Exactly 1 is expected for a newly added file. A failed ASSERT leaves SetUp at once,
            // and GoogleTest then skips the test body, so no test runs with a short items list.
            ASSERT_EQ(volume->addFileByPath(item, p.c_str()), 1);
            items.push_back(item);
        }
    }

    std::string folder;
    std::vector<std::string> paths;
    std::unique_ptr<Volume> volume;
    // Parallel to paths: items[i] is the catalogued form of paths[i]. Declared after volume, so
    // the items are destroyed before it.
    std::vector<FileItem> items;
};

TEST_F(DropDataTest, CopyCutAndDragOfferTheirFormats)
{
    struct Case {
        uint32_t effect;
        bool withPaths;
        bool effectOffered;
        bool copiedFiles;
        const char* verb;
    };
    // The drop effect is offered for copy and move even when there are no paths. The copied-files
    // list needs both a path and an effect that has a verb, so kEffectNone with paths offers
    // neither.
    const Case cases[] = {
        { DropData::kEffectCopy, false, true, false, "" },
        { DropData::kEffectMove, false, true, false, "" },
        { DropData::kEffectNone, false, false, false, "" },
        { DropData::kEffectCopy, true, true, true, "copy\n" },
        { DropData::kEffectMove, true, true, true, "cut\n" },
        { DropData::kEffectNone, true, false, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.effect) + (c.withPaths ? " with paths" : ""));
        DropData data;
        for (int i = 0; i < 3; ++i)
            data.AddItem(items[static_cast<size_t>(i)]);
        // The fourth picture travels only as a path and the first three only as items, so a file
        // that turned up in the wrong list would be noticed.
        if (c.withPaths)
            data.AddPath(paths[3]);
        const DropPayload payload = data.Render(c.effect);

        const std::string* block = payload.find("QUARN");
        ASSERT_NE(block, nullptr);
        // A 4-byte count, 88 bytes for each record and one spare zero byte: three items make 4 +
        // 264 + 1 = 269 bytes.
        EXPECT_EQ(block->size(), 4u + 3u * 88u + 1u);
        EXPECT_EQ(getU32(reinterpret_cast<const uint8_t*>(block->data())), 3u);
        EXPECT_EQ(block->back(), '\0');

        EXPECT_EQ(payload.has("text/uri-list"), c.withPaths); // no empty list
        const std::string* effect = payload.find("Preferred DropEffect");
        ASSERT_EQ(effect != nullptr, c.effectOffered);
        if (effect != nullptr) {
            ASSERT_EQ(effect->size(), 4u);
            EXPECT_EQ(getU32(reinterpret_cast<const uint8_t*>(effect->data())), c.effect);
        }
        const std::string* copied = payload.find("x-special/gnome-copied-files");
        ASSERT_EQ(copied != nullptr, c.copiedFiles);
        if (copied != nullptr) {
            // The list is the verb's line followed by the address, with no line end after the last
            // address; one more character would fail the comparison.
            EXPECT_EQ(*copied, std::string(c.verb) + DropData::FileAddress(paths[3]));
        }

        // Rendering empties the items: a second render offers no block.
        EXPECT_FALSE(data.Render(c.effect).has("QUARN"));

        // The program's own panes read back the same files and the sender's wish.
        DropData received;
        // The payload was rendered before the sender was emptied and holds its own bytes, so the
        // second render above does not affect it.
        received.Attach(payload, volume.get());
        EXPECT_TRUE(received.HasItemBlock());
        ASSERT_TRUE(received.HasItems());
        EXPECT_EQ(received.IsMovePreferred(), c.effect == DropData::kEffectMove);
        // Items come back in the order they were added, and reading uses them up: after the third,
        // NextItem gives null and HasItems turns false.
        for (int i = 0; i < 3; ++i) {
            const FileItem* item = received.NextItem();
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->fileId(), items[static_cast<size_t>(i)].fileId());
            EXPECT_EQ(item->recordText(), paths[static_cast<size_t>(i)]);
        }
        EXPECT_EQ(received.NextItem(), nullptr);
        EXPECT_FALSE(received.HasItems());
        EXPECT_EQ(received.HasFiles(), c.withPaths);
        if (c.withPaths) {
            EXPECT_EQ(received.NextFile(), paths[3]);
            EXPECT_EQ(received.NextFile(), std::nullopt);
        }
        // With paths this is a second call past the end, which must answer the same as the first;
        // without paths it is the first call.
        EXPECT_EQ(received.NextFile(), std::nullopt);
        EXPECT_FALSE(received.HasFiles());
    }
}

TEST_F(DropDataTest, AReceivedBlockIsTakenOnlyWhenItsSizeAndEveryRecordMatchTheOpenVolume)
{
    DropData sender;
    sender.AddItem(items[0]);
    sender.AddItem(items[1]);
    // The string is copied out within this statement, because the payload that find points into is
    // a temporary. Two records make it 4 + 176 + 1 = 181 bytes.
    const std::string good = *sender.Render(DropData::kEffectCopy).find("QUARN");

    // Overwrites one 32-bit field in a fresh copy of the good block, so each case differs from it
    // in that field alone. Record 1 at offset 20, for instance, starts at byte 4 + 88 + 20 = 112.
    auto withRecordField = [&](int record, int offset, uint32_t value) {
        std::string block = good;
        putU32(reinterpret_cast<uint8_t*>(block.data()) + 4 + 88 * record + offset, value);
        return block;
    };
    // A second volume: its own files have their own identity.
    Volume other(freshVolumePath("other.vol"));
    ASSERT_TRUE(other.loaded());
    FileItem foreign;
    // The same picture is catalogued in both volumes, so its path cannot tell the two blocks
    // apart; the volume's identity has to.
    ASSERT_EQ(other.addFileByPath(foreign, paths[0].c_str()), 1);
    DropData otherSender;
    otherSender.AddItem(foreign);
    const std::string otherBlock = *otherSender.Render(DropData::kEffectCopy).find("QUARN");

    struct Case {
        const char* what;
        std::string block;
        DropData::BlockCheck check;
    };
    // The size must fit the count: for two records 180 and 181 bytes pass, while 151 fails, and so
    // does 269, though three records would fill it. A malformed record gives BadRecord; a
    // well-formed one that names no current file gives NotInVolume, such as index 4000 in a volume
    // of four files, or an index whose import time is one off.
    const Case cases[] = {
        { "as sent", good, DropData::BlockCheck::Ok },
        { "without its spare byte", good.substr(0, good.size() - 1), DropData::BlockCheck::Ok },
        { "empty", std::string(), DropData::BlockCheck::BadSize },
        { "cut inside the count", good.substr(0, 3), DropData::BlockCheck::BadSize },
        { "cut inside a record", good.substr(0, good.size() - 30), DropData::BlockCheck::BadSize },
        { "with bytes to spare", good + std::string(88, '\0'), DropData::BlockCheck::BadSize },
        { "a count past the records",
            [&] {
                std::string b = good;
                // Only the count changes; the block stays 181 bytes long. This count times 88 does
                // not fit in 32 bits, so a size worked out in that width would wrap round.
                putU32(reinterpret_cast<uint8_t*>(b.data()), 0xFFFFFFFFu);
                return b;
            }(),
            DropData::BlockCheck::BadSize },
        { "a record without its tag", withRecordField(1, 0, 0x12345678), DropData::BlockCheck::BadRecord },
        { "a negative index", withRecordField(1, 20, 0x80000000u), DropData::BlockCheck::BadRecord },
        { "an index not in use", withRecordField(1, 20, 4000), DropData::BlockCheck::NotInVolume },
        { "an index reused since", withRecordField(0, 24, items[0].values().importedTime() + 1),
            DropData::BlockCheck::NotInVolume },
        { "another volume's block", otherBlock, DropData::BlockCheck::OtherVolume },
        { "another device", withRecordField(0, 4, 0xDEAD), DropData::BlockCheck::OtherVolume },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DropPayload payload;
        payload.set("QUARN", c.block);
        DropData received;
        received.Attach(payload, volume.get());
        // Tells only that the format was offered, so it holds for refused blocks and even for the
        // empty one; blockCheck carries the verdict.
        EXPECT_TRUE(received.HasItemBlock());
        EXPECT_EQ(received.blockCheck(), c.check);
        const bool taken = c.check == DropData::BlockCheck::Ok;
        // A block is taken whole or not at all: where only record 1 is bad, the intact record 0 is
        // not handed out either.
        EXPECT_EQ(received.HasItems(), taken);
        EXPECT_EQ(received.LockItemBlock() != nullptr, taken);
        if (!taken) {
            EXPECT_EQ(received.NextItem(), nullptr);
        }
    }

    // Without an open volume no catalogued file can be read back.
    DropPayload payload;
    payload.set("QUARN", good);
    DropData received;
    received.Attach(payload, nullptr);
    EXPECT_EQ(received.blockCheck(), DropData::BlockCheck::NoVolume);
    EXPECT_FALSE(received.HasItems());
}

TEST(DropDataFormats, PathListsTravelBothWaysWithAnyCharacterInTheirNames)
{
    // The second name holds characters that have a meaning of their own in an address. The third
    // holds UTF-8 bytes and a line break, which would split its entry in two if written unescaped.
    const std::vector<std::string> paths = {
        "/home/user/Pictures/plain.jpg",
        "/home/user/with space/and%percent#hash?.png",
        "/tmp/\xc3\xa9t\xc3\xa9/line\nbreak.gif",
    };
    const std::string list = DropData::EncodeUriList(paths);
    // The address is 7 + 29 = 36 characters, so the 37th shows that the line ends with a carriage
    // return.
    EXPECT_EQ(list.substr(0, 37), "file:///home/user/Pictures/plain.jpg\r");
    EXPECT_EQ(list.find(' '), std::string::npos);
    EXPECT_EQ(DropData::DecodeUriList(list), paths);

    uint32_t effect = 0;
    EXPECT_EQ(DropData::DecodeCopiedFiles(DropData::EncodeCopiedFiles(paths, true), effect), paths);
    EXPECT_EQ(effect, DropData::kEffectMove);
    EXPECT_EQ(DropData::DecodeCopiedFiles(DropData::EncodeCopiedFiles(paths, false), effect), paths);
    EXPECT_EQ(effect, DropData::kEffectCopy);
    // An unknown verb voids the whole list, although its address is well formed, and sets effect
    // back from the copy left by the call before.
    EXPECT_TRUE(DropData::DecodeCopiedFiles("open\nfile:///a", effect).empty());
    EXPECT_EQ(effect, DropData::kEffectNone);
}

TEST(DropDataFormats, OnlyLocalFileAddressesBecomePaths)
{
    std::vector<std::string> web;
    const std::string list = "# a comment\r\n"
                             "file:///ok/one\r\n"
                             "file://localhost/ok/two\r\n"
                             "file://otherhost/not/local\r\n"
                             "file:relative/path\r\n"
                             "file:///with/%00/zero\r\n"
                             "file:///bad/%zz\r\n"
                             "https://example.org/page.html\r\n"
                             "ftp://example.org/file\r\n"
                             "\r\n"
                             "file:///ok/three";
    // Accepted paths keep their order, and the last line counts without a line end. The localhost
    // name is dropped, while another host, a relative path, an escaped zero byte and a malformed
    // escape each lose only their own line. The https address goes to web; the ftp one goes to
    // neither list.
    EXPECT_EQ(DropData::DecodeUriList(list, &web),
        (std::vector<std::string> { "/ok/one", "/ok/two", "/ok/three" }));
    EXPECT_EQ(web, std::vector<std::string> { "https://example.org/page.html" });
    const std::string tooLong = "file:///" + std::string(5000, 'a');
    // The path would be 5001 characters long; it is left out rather than cut, since a cut path
    // would name a different file.
    EXPECT_TRUE(DropData::DecodeUriList(tooLong).empty());
}

TEST(DropDataFormats, WhatOtherProgramsOfferIsReadAsFilesOrNothing)
{
    // A file manager's cut: the copied-files list alone says move.
    DropPayload cut;
    cut.set("x-special/gnome-copied-files", "cut\nfile:///a/b.jpg\nfile:///a/c.jpg");
    DropData fromFiles;
    // No volume is needed here: plain paths are read without looking anything up in a catalogue.
    fromFiles.Attach(cut, nullptr);
    EXPECT_TRUE(fromFiles.IsMovePreferred());
    EXPECT_FALSE(fromFiles.HasItemBlock());
    EXPECT_EQ(fromFiles.NextFile(), "/a/b.jpg");
    EXPECT_EQ(fromFiles.NextFile(), "/a/c.jpg");
    EXPECT_EQ(fromFiles.NextFile(), std::nullopt);

    // Text pasted from another program: no files, no items; a web address is kept apart.
    DropPayload text;
    text.set("text/plain", "some words, not files");
    DropData fromText;
    fromText.Attach(text, nullptr);
    EXPECT_FALSE(fromText.HasFiles());
    EXPECT_FALSE(fromText.HasItems());
    EXPECT_FALSE(fromText.HasItemBlock());
    EXPECT_EQ(fromText.preferredEffect(), 0u);
    EXPECT_EQ(fromText.webAddress(), "");

    DropPayload address;
    address.set("text/plain", "  http://example.org/a?b=c \n");
    DropData fromAddress;
    fromAddress.Attach(address, nullptr);
    // The blanks and the line end around the address are trimmed, and its query part is kept.
    EXPECT_EQ(fromAddress.webAddress(), "http://example.org/a?b=c");
    EXPECT_FALSE(fromAddress.HasFiles());
}

TEST(DragDropFolder, EmptyingDeletesOnlyTheRegularFilesInsideIt)
{
    const std::string program = freshFolder("program");
    const std::string outside = freshFolder("outside");
    const std::string dragdrop = DragDropFolder(program);
    EXPECT_EQ(dragdrop, program + "/dragdrop");
    fs::create_directories(dragdrop + "/sub");
    writeBytes(dragdrop + "/a.jpg", { 1, 2, 3 });
    writeBytes(dragdrop + "/b.png", { 4 });
    writeBytes(dragdrop + "/sub/kept.txt", { 5 });
    writeBytes(outside + "/precious.txt", { 6 });
    fs::create_symlink(outside + "/precious.txt", dragdrop + "/link-to-file");
    fs::create_directory_symlink(outside, dragdrop + "/link-to-folder");
    // A pipe is neither a folder nor a link, yet it must stay: only regular files may go.
    ASSERT_EQ(mkfifo((dragdrop + "/pipe").c_str(), 0600), 0);

    // The answer is the number of files deleted, here a.jpg and b.png; the file in the subfolder
    // is neither counted nor touched.
    EXPECT_EQ(EmptyDragDropFolder(program), 2);
    EXPECT_FALSE(fs::exists(dragdrop + "/a.jpg"));
    EXPECT_FALSE(fs::exists(dragdrop + "/b.png"));
    EXPECT_TRUE(fs::exists(dragdrop + "/sub/kept.txt"));
    // is_symlink looks at the link itself, whereas exists would follow it and answer for the
    // target.
    EXPECT_TRUE(fs::is_symlink(dragdrop + "/link-to-file"));
    EXPECT_TRUE(fs::is_symlink(dragdrop + "/link-to-folder"));
    EXPECT_TRUE(fs::exists(dragdrop + "/pipe"));
    // Reading the content back shows that neither link was followed to delete or empty the file
    // outside.
    EXPECT_EQ(readBytes(outside + "/precious.txt"), std::vector<uint8_t> { 6 });

    // A working folder that is itself a link leads nowhere.
    const std::string tricked = freshFolder("tricked");
    fs::create_directory_symlink(outside, tricked + "/dragdrop");
    EXPECT_EQ(EmptyDragDropFolder(tricked), 0);
    EXPECT_TRUE(fs::exists(outside + "/precious.txt"));
    // Nothing there at all, or no program folder: nothing to do.
    EXPECT_EQ(EmptyDragDropFolder(freshFolder("bare")), 0);
    // Joined as above, an empty program folder would name /dragdrop at the root of the file
    // system, so the answer must be 0.
    EXPECT_EQ(EmptyDragDropFolder(""), 0);
}

} // namespace
} // namespace quarn
