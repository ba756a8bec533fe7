// File lists written as comma- and tab-separated text and as XML: their exact bytes, read back
// unchanged by Python's csv module and XML parser however the names are made, and the export
// stopped midway.
#include "catalogue/file_list_export.h"
#include "catalogue/tests/exchange_test_support.h"
#include "catalogue/volume.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/time.h>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

// Returns the whole file byte for byte, so that carriage returns and quotes in an export are
// compared as written and not as a text stream might change them.
std::string fileText(const std::string& path)
{
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

// Gives the file the same access and modification time, on a whole second, so that the stamps an
// export prints can be written out in the expected text.
void setTimes(const std::string& path, time_t when)
{
    const struct timeval times[2] = { { when, 0 }, { when, 0 } };
    utimes(path.c_str(), times);
}

// Gives each test its own folder. The utc_ member is built before SetUp() and lives as long as the
// test, so stamps are printed in UTC: 975159930 reads 2000-11-25 13:45:30 there and would read
// otherwise in another zone.
class FileListExportTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = freshFolder("file_list"); }
    const test::ScopedUtc utc_;
    std::string folder_;
};

TEST_F(FileListExportTest, EachFormatIsExact)
{
    // Files on disk without a record: every value comes from the file itself.
    const std::string picture = folder_ + "/Tom & Jerry.png";
    // The comma and the quotes force the separated formats to quote this field and double its
    // inner quotes, while XML has to write the quotes as &quot;. The & in the other name matters
    // to XML alone.
    const std::string text = folder_ + "/notes, \"draft\".txt";
    writeFile(picture, withHeader(kPngHeader, 120, 1));
    writeFile(text, textBytes(33, 2));
    // The times are set after both files are written, because writing a file renews its
    // modification time.
    setTimes(picture, 975159930); // 2000-11-25 13:45:30
    setTimes(text, 1000000000); // 2001-09-09 01:46:40
    struct Case {
        int format;
        std::string golden;
    };
    // Rows follow the order of the addFile() calls, and every line ends in CR LF. folder_ goes
    // into the expected text unescaped, so its path must hold no comma, tab, quote or &. In XML
    // the picture gets a size element, here all zeros, while the text file gets none.
    const Case cases[] = {
        { FileListExport::kCommaSeparated,
            "Name,Path,Type,Size (bytes)\r\n"
            "Tom & Jerry.png,"
                + folder_
                + "/Tom & Jerry.png,PNG,120\r\n"
                  "\"notes, \"\"draft\"\".txt\",\""
                + folder_ + "/notes, \"\"draft\"\".txt\",text,33\r\n" },
        { FileListExport::kTabSeparated,
            "Name\tPath\tType\tSize (bytes)\r\nTom & Jerry.png\t" + folder_
                + "/Tom & Jerry.png\tPNG\t120\r\n\"notes, \"\"draft\"\".txt\"\t\"" + folder_
                + "/notes, \"\"draft\"\".txt\"\ttext\t33\r\n" },
        { FileListExport::kXml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "    <quarn:files xmlns:quarn=\"quarn.schemas/files/1.0\">\r\n"
            "        <file>\r\n"
            "            <name>Tom &amp; Jerry.png</name>\r\n"
            "            <path>"
                + folder_
                + "/Tom &amp; Jerry.png</path>\r\n"
                  "            <type>PNG</type>\r\n"
                  "            <filesize unit=\"bytes\">120</filesize>\r\n"
                  "            <size>\r\n"
                  "                <width unit=\"pixel\">0</width>\r\n"
                  "                <height unit=\"pixel\">0</height>\r\n"
                  "                <depth unit=\"bitsperpixel\">0</depth>\r\n"
                  "            </size>\r\n"
                  "            <filestamp type=\"created\">2000-11-25 13:45:30</filestamp>\r\n"
                  "            <filestamp type=\"modified\">2000-11-25 13:45:30</filestamp>\r\n"
                  "        </file>\r\n"
                  "        <file>\r\n"
                  "            <name>notes, &quot;draft&quot;.txt</name>\r\n"
                  "            <path>"
                + folder_
                + "/notes, &quot;draft&quot;.txt</path>\r\n"
                  "            <type>text</type>\r\n"
                  "            <filesize unit=\"bytes\">33</filesize>\r\n"
                  "            <filestamp type=\"created\">2001-09-09 01:46:40</filestamp>\r\n"
                  "            <filestamp type=\"modified\">2001-09-09 01:46:40</filestamp>\r\n"
                  "        </file>\r\n"
                  "    </quarn:files>\r\n" },
    };
    // Each format writes to a file of its own, so no round can pass on the output of the one
    // before. The null first argument makes an item without a volume, known by its path.
    for (const Case& c : cases) {
        const std::string path = folder_ + "/list" + std::to_string(c.format);
        FileListExport list(path);
        list.setFormat(c.format);
        list.addFile(FileItem(nullptr, picture.c_str()));
        list.addFile(FileItem(nullptr, text.c_str()));
        ASSERT_TRUE(list.write()) << c.format;
        EXPECT_EQ(fileText(path), c.golden) << c.format;
    }
}

// An empty list is still a valid export, whereas a path that cannot be opened or a format that
// does not exist makes write() return false.
TEST_F(FileListExportTest, AnEmptyListAndUnwritablePaths)
{
    FileListExport csv(folder_ + "/empty.csv");
    csv.setFormat(FileListExport::kCommaSeparated);
    ASSERT_TRUE(csv.write());
    EXPECT_EQ(fileText(folder_ + "/empty.csv"), "Name,Path,Type,Size (bytes)\r\n");
    FileListExport xml(folder_ + "/empty.xml");
    xml.setFormat(FileListExport::kXml);
    ASSERT_TRUE(xml.write());
    // The root element is opened and closed even with no file between, so the result still parses
    // as XML.
    EXPECT_EQ(fileText(folder_ + "/empty.xml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n    <quarn:files "
        "xmlns:quarn=\"quarn.schemas/files/1.0\">\r\n"
        "    </quarn:files>\r\n");
    // Neither an empty path nor a path in a folder that does not exist can be written; the export
    // does not create the missing folders.
    FileListExport none("");
    none.setFormat(FileListExport::kCommaSeparated);
    EXPECT_FALSE(none.write());
    FileListExport missing(folder_ + "/no/such/folder/list.csv");
    missing.setFormat(FileListExport::kCommaSeparated);
    EXPECT_FALSE(missing.write());
    FileListExport unknown(folder_ + "/unknown.txt");
    // 4 is none of the formats. Besides failing, write() must not leave an empty file behind at
    // the path.
    unknown.setFormat(4);
    EXPECT_FALSE(unknown.write());
    EXPECT_FALSE(fs::exists(folder_ + "/unknown.txt"));
}

// A volume holding files whose names hold everything a separated list must quote, and letters
// beyond ASCII.
class FileListReadBackTest : public FileListExportTest {
protected:
    void SetUp() override
    {
        // The base class comes first because it sets folder_, which the paths below are built
        // from. A failed ASSERT in SetUp() makes GoogleTest skip the test body, so no test runs on
        // a half-filled volume.
        FileListExportTest::SetUp();
        volume_ = std::make_unique<Volume>(freshVolumePath("list.vol"));
        ASSERT_TRUE(volume_->loaded());
        // Each name aims at one hazard: the separators, the quote, a bare line feed, CR LF, UTF-8
        // letters and XML markup. The last pairs a control character that XML 1.0 cannot hold with
        // a percent sign, which percent-encoding must itself escape to come back unchanged.
        const char* const names[] = { "plain.jpg", "a,b,c.png", "say \"cheese\".gif", "two\nlines.txt",
            "cr\r\nlf.txt", "tab\there.txt", "Se\xC3\xB1or \xE6\x97\xA5\xE6\x9C\xAC.png", "<tag> & 'x'.txt",
            "bell\x07 100%.txt" };
        for (const char* name : names) {
            const std::string path = folder_ + "/" + name;
            writeFile(path,
                withHeader(std::string(name).find(".png") != std::string::npos ? kPngHeader : "", 50, 3));
            FileItem item;
            ASSERT_EQ(volume_->addFileByPath(item, path.c_str()), 1) << name;
            // The \x01 divides the title from the description. The literal is broken off after it
            // because the D of "Description" is a hexadecimal digit and would otherwise be read as
            // part of the escape.
            item.properties().setAnnotation(
                (std::string("Title, \"") + name + "\"\x01" + "Description <" + name + ">").c_str());
            items_.push_back(item);
        }
    }
    // Declared before items_, so the items are destroyed first, while their volume still exists.
    std::unique_ptr<Volume> volume_;
    std::vector<FileItem> items_;
};

TEST_F(FileListReadBackTest, PythonsCsvModuleReadsEveryFieldUnchanged)
{
    QUARN_REQUIRE_PYTHON();
    for (const int format : { FileListExport::kCommaSeparated, FileListExport::kTabSeparated }) {
        const std::string path = folder_ + "/list.csv";
        FileListExport list(path);
        list.setFormat(format);
        for (const FileItem& item : items_)
            list.addFile(item);
        ASSERT_TRUE(list.write());
        // Opening with newline='' leaves line breaks inside quoted fields to the csv module, which
        // would otherwise get them translated. Fields end in \x1f and rows in \x1e, which occur in
        // none of the names. The script takes format 1 as comma-separated and any other as
        // tab-separated.
        const auto output = runPython(R"(
import csv, sys
delimiter = ',' if sys.argv[2] == '1' else '\t'
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for row in csv.reader(f, delimiter=delimiter):
        sys.stdout.buffer.write('\x1f'.join(row).encode('utf-8') + b'\x1e')
)",
            { path, std::to_string(format) });
        ASSERT_TRUE(output);
        std::string expected = std::string("Name\x1f") + "Path\x1fType\x1fSize (bytes)\x1e";
        // The expected rows come from the items themselves, in the order they were added;
        // recordText() supplies the path column.
        for (const FileItem& item : items_)
            expected += item.name() + "\x1f" + item.recordText() + "\x1f" + fileTypeName(item.fileType())
                + "\x1f" + std::to_string(item.fileSize()) + "\x1e";
        EXPECT_EQ(*output, expected) << format;
    }
}

TEST_F(FileListReadBackTest, PythonsXmlParserReadsEveryTextUnchanged)
{
    QUARN_REQUIRE_PYTHON();
    const std::string path = folder_ + "/list.xml";
    FileListExport list(path);
    list.setFormat(FileListExport::kXml);
    for (const FileItem& item : items_)
        list.addFile(item);
    ASSERT_TRUE(list.write());
    // A missing element counts as empty text, and one marked as percent-encoded is decoded to raw
    // bytes. Category paths are appended after the four fixed fields, so a file listed with a
    // category would no longer match the expected text.
    const auto output = runPython(R"(
import sys
import xml.etree.ElementTree as ET
from urllib.parse import unquote_to_bytes
root = ET.parse(sys.argv[1]).getroot()
def text(e):
    if e is None:
        return b''
    if e.get('encoding') == 'percent':
        return unquote_to_bytes(e.text)
    return e.text.encode('utf-8')
for f in root.findall('file'):
    values = [text(f.find('name')), text(f.find('path')), text(f.find('title')), text(f.find('description'))]
    values += [text(c.find('path')) for c in f.findall('categories/category')]
    sys.stdout.buffer.write(b'\x1f'.join(values) + b'\x1e')
)",
        { path });
    ASSERT_TRUE(output);
    // Tabs and line breaks (carriage returns too) come back as they were, and a control
    // character XML cannot hold comes back from its percent-encoded form.
    std::string expected;
    for (const FileItem& item : items_)
        expected += item.name() + "\x1f" + item.recordText() + "\x1f" + item.properties().annotationTitle()
            + "\x1f" + item.properties().annotationDescription() + "\x1e";
    EXPECT_EQ(*output, expected);
    // The comparison above would also hold if the item's name and the export were damaged alike,
    // so the UTF-8 letters are looked for literally too.
    EXPECT_NE(output->find("Se\xC3\xB1or \xE6\x97\xA5\xE6\x9C\xAC"), std::string::npos);
}

TEST_F(FileListReadBackTest, AStoppedExportLeavesNoFile)
{
    FileListExport list(folder_ + "/stopped.xml");
    list.setFormat(FileListExport::kXml);
    for (const FileItem& item : items_)
        list.addFile(item);
    int calls = 0;
    // The callback gets the number of files done, counted from 1, and the total. Returning false
    // stops the export: calls 1 and 2 return true, the third makes calls 3 and returns false, and
    // no fourth may follow.
    list.setProgress([&](int done, int total) {
        EXPECT_EQ(total, static_cast<int>(items_.size()));
        EXPECT_EQ(done, calls + 1);
        return ++calls < 3;
    });
    EXPECT_FALSE(list.write());
    EXPECT_TRUE(list.cancelled());
    EXPECT_EQ(calls, 3);
    // What was written before the stop must be gone, so that nobody takes a partial list for a
    // complete one.
    EXPECT_FALSE(fs::exists(folder_ + "/stopped.xml"));
}

TEST_F(FileListReadBackTest, DurationsOfSoundsComeFromTheProbe)
{
    const std::string path = folder_ + "/sound.wav";
    writeFile(path, withHeader(kWavHeader, 200, 5));
    FileItem sound;
    ASSERT_EQ(volume_->addFileByPath(sound, path.c_str()), 1);
    FileListExport list(folder_ + "/sounds.xml");
    list.setFormat(FileListExport::kXml);
    list.addFile(sound);
    // The probe supplies the length in seconds, so the test needs no playable sound. 3725.5 is 1
    // hour, 2 minutes and 5.5 seconds; the fraction is dropped, giving 01:02:05 and not 01:02:06.
    list.setLengthProbe([](FileItem&) { return 3725.5; });
    const std::string xml = list.render();
    EXPECT_NE(xml.find("            <duration unit=\"time\">01:02:05</duration>\r\n"), std::string::npos)
        << xml;
    // A negative length means it is unknown, and the duration element is then left out altogether.
    // The same list can be rendered again with another probe.
    list.setLengthProbe([](FileItem&) { return -1.0; });
    EXPECT_EQ(list.render().find("<duration"), std::string::npos);
}

} // namespace
} // namespace quarn
