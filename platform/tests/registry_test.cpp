/*
 * Tests the settings store, which keeps keys and typed values in memory and writes them to a text
 * file on flush or destruction. A replaced file becomes the ".bak" copy, and a damaged one is kept
 * under a numbered ".damaged-" name before the copy is loaded. The tests therefore write with one
 * Registry object, let it go out of scope or flush it, and open the same path with another to see
 * what really reached the disk. Trace lines are collected in a global list under a mutex. The last
 * tests cover the Profile layer over the store and the clean-up after a killed write.
 */
#include "platform/registry.h"

#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The path that Profile builds for its "Settings" section;
// ProfileFunctionsUseTheApplicationSections checks that the two agree.
constexpr const char* kSettings = "Software\\Morvane Software\\Quarn\\1.0\\Settings";

// Guards g_traces, as stores are also used from several threads at once.
std::mutex g_traceMutex;
std::vector<std::string> g_traces;

// Copies the line, so the list does not depend on how long the caller's text lives.
void captureTrace(const char* line)
{
    std::lock_guard lock(g_traceMutex);
    g_traces.emplace_back(line);
}

// Reads in binary mode, so bytes compare exactly. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content and keeps NUL bytes, as the length comes from the view. It does not
// make the folder, so a test that calls this before the store has written must create it first.
void putFile(const fs::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Returns the permission bits without the file type. A function with a return value cannot use
// ASSERT, so a failed stat is reported and gives 0 from the zeroed structure.
unsigned modeOf(const fs::path& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Builds a string from byte values; unlike a plain literal, it does not stop at a zero.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// Each test gets its own folder inside the private settings folder that the test main set up.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter gives each test of one run its own folder name. Removing the folder clears
        // what an earlier run left under that name. The folder is not made again here: the store
        // makes it when it first writes.
        static std::atomic<int> counter { 0 };
        folder_ = Registry::settingsFolder() / ("case-" + std::to_string(++counter));
        fs::remove_all(folder_);
        file_ = folder_ / "user.ini";
        Registry::setTrace(captureTrace);
        std::lock_guard lock(g_traceMutex);
        g_traces.clear();
    }

    // The trace function is global to Registry, so it is taken out again after each test.
    void TearDown() override { Registry::setTrace(nullptr); }

    // Looks for a fragment in the lines collected since SetUp.
    bool traced(std::string_view fragment)
    {
        std::lock_guard lock(g_traceMutex);
        for (const auto& line : g_traces) {
            if (line.find(fragment) != std::string::npos)
                return true;
        }
        return false;
    }

    // Leaves a good store holding Version 2 in the file and Version 1 in the last good copy.
    void makeTwoGenerations()
    {
        {
            // Two flushes are needed: the first finds no file to replace and so leaves no ".bak",
            // the second turns the first file into the copy.
            Registry r(file_);
            r.writeDword(kSettings, "Version", 1);
            r.writeString(kSettings, "Name", "first");
            // A failed ASSERT leaves only this helper, not the test that called it.
            ASSERT_EQ(r.flush(), RegistryStatus::Ok);
            r.writeDword(kSettings, "Version", 2);
            r.writeString(kSettings, "Name", "second");
            ASSERT_EQ(r.flush(), RegistryStatus::Ok);
        }
        ASSERT_TRUE(fs::exists(file_.string() + ".bak"));
    }

    fs::path folder_;
    fs::path file_;
};

TEST_F(RegistryTest, TypedValuesSurviveAReopen)
{
    // The cases include a Dword of two bytes, a type number outside the named ones and the empty
    // name, which is the key's default value. They must come back byte for byte, not corrected.
    // The multi-string needs its length of 5 (a, NUL, b, NUL, NUL) to keep its zeros.
    const std::vector<std::pair<std::string, RegistryData>> values = {
        { "Zero", { RegistryType::Dword, bytes({ 0, 0, 0, 0 }) } },
        { "Small", { RegistryType::Dword, bytes({ 0x40, 0, 0, 0 }) } },
        { "AllOnes", { RegistryType::Dword, bytes({ 0xff, 0xff, 0xff, 0xff }) } },
        { "HighBit", { RegistryType::Dword, bytes({ 0, 0, 0, 0x80 }) } },
        { "ShortDword", { RegistryType::Dword, bytes({ 1, 2 }) } },
        { "Text", { RegistryType::String, "C:\\Quarn\\default.vol" } },
        { "EmptyText", { RegistryType::String, "" } },
        { "Blob", { RegistryType::Binary, bytes({ 0, 1, 2, 0xfe, 0xff, 0 }) } },
        { "EmptyBlob", { RegistryType::Binary, "" } },
        { "BigEndian", { RegistryType::DwordBigEndian, bytes({ 0x12, 0x34, 0x56, 0x78 }) } },
        { "Multi", { RegistryType::MultiString, std::string("a\0b\0\0", 5) } },
        { "Expand", { RegistryType::ExpandString, "%HOME%" } },
        { "Odd", { static_cast<RegistryType>(0xfffffff0u), "x" } },
        { "", { RegistryType::Dword, bytes({ 7, 0, 0, 0 }) } },
    };
    {
        Registry r(file_);
        EXPECT_EQ(r.loadStatus(), RegistryStatus::Ok);
        for (const auto& [name, data] : values)
            ASSERT_EQ(r.write(kSettings, name, data), RegistryStatus::Ok) << name;
        // So far the values are only in memory; nothing has been flushed.
        EXPECT_TRUE(r.hasPendingChanges());
    } // the destructor flushes
    Registry r(file_);
    EXPECT_EQ(r.loadStatus(), RegistryStatus::Ok);
    for (const auto& [name, data] : values) {
        RegistryData got;
        // Both type and bytes are compared, so a value that came back under another type would
        // fail.
        ASSERT_EQ(r.read(kSettings, name, got), RegistryStatus::Ok) << name;
        EXPECT_EQ(got, data) << name;
    }
    // Dwords are stored with the lowest byte first: 0x40, 0, 0, 0 reads as 0x40, and 0, 0, 0, 0x80
    // as 0x80000000.
    EXPECT_EQ(r.readDword(kSettings, "Small", 0), 0x40u);
    EXPECT_EQ(r.readDword(kSettings, "AllOnes", 0), 0xffffffffu);
    EXPECT_EQ(r.readDword(kSettings, "HighBit", 0), 0x80000000u);
    EXPECT_EQ(r.readDword(kSettings, "", 0), 7u);
    EXPECT_EQ(r.readString(kSettings, "Text", ""), "C:\\Quarn\\default.vol");
    EXPECT_EQ(r.readBinary(kSettings, "Blob"), std::vector<uint8_t>({ 0, 1, 2, 0xfe, 0xff, 0 }));
    // Loading and reading do not mark the store as changed.
    EXPECT_FALSE(r.hasPendingChanges());
}

TEST_F(RegistryTest, MissingOrMistypedValuesGiveTheDefault)
{
    Registry r(file_);
    // Each value is close to readable as a number but is not a four-byte Dword: a text of digits,
    // three bytes, or the other byte order. None of them is converted.
    r.writeString(kSettings, "AString", "12");
    r.writeDword(kSettings, "ADword", 12);
    r.write(kSettings, "AShortDword", { RegistryType::Dword, bytes({ 1, 2, 3 }) });
    r.write(kSettings, "ABigEndian", { RegistryType::DwordBigEndian, bytes({ 0, 0, 0, 1 }) });
    const std::vector<uint8_t> fallback = { 9, 9 };

    // The default is a number that no stored value could give, so a partial read cannot pass for
    // it.
    for (const char* name : { "Missing", "AString", "AShortDword", "ABigEndian" })
        EXPECT_EQ(r.readDword(kSettings, name, 0xdeadbeef), 0xdeadbeefu) << name;
    for (const char* name : { "Missing", "ADword" })
        EXPECT_EQ(r.readString(kSettings, name, "fallback"), "fallback") << name;
    // Strings and Dwords are not handed out as raw bytes either.
    for (const char* name : { "Missing", "AString", "ADword" })
        EXPECT_EQ(r.readBinary(kSettings, name, fallback), fallback) << name;
    EXPECT_EQ(r.readDword("Software\\Nowhere", "ADword", 5), 5u);

    RegistryData data;
    // read() tells the caller that there is nothing, and a missing key gives the same status as a
    // missing value.
    EXPECT_EQ(r.read(kSettings, "Missing", data), RegistryStatus::NotFound);
    EXPECT_EQ(r.read("Software\\Nowhere", "ADword", data), RegistryStatus::NotFound);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    {
        Registry r(file_);
        r.writeDword(kSettings, "ThumbnailSizeX", 64);
        // Another spelling of the same key and value: it changes the number from 64 to 96 but adds
        // no second entry and leaves the first spelling in place.
        r.writeDword("SOFTWARE\\morvane software\\QUARN\\1.0\\settings", "THUMBNAILSIZEX", 96);
        // Reaches the existing keys through a different case and adds a sibling of "Settings"
        // under them.
        r.writeString("software\\Morvane Software\\Quarn\\1.0\\VolSettings", "IndexByName", "x");
        EXPECT_EQ(r.readDword("software\\MORVANE SOFTWARE\\quarn\\1.0\\SETTINGS", "thumbnailsizex", 0), 96u);
    }
    // Opened again to show that the first spelling is also what the file holds.
    Registry r(file_);
    EXPECT_EQ(r.readDword(kSettings, "thumbnailSIZEx", 0), 96u);
    EXPECT_EQ(r.valueNames(kSettings), std::vector<std::string>({ "ThumbnailSizeX" }));
    EXPECT_EQ(r.subKeyNames(""), std::vector<std::string>({ "Software" }));
    EXPECT_EQ(r.subKeyNames("software\\morvane software\\quarn\\1.0"),
        std::vector<std::string>({ "Settings", "VolSettings" }));
    EXPECT_TRUE(r.keyExists("SOFTWARE\\MORVANE SOFTWARE"));
    EXPECT_EQ(r.deleteValue(kSettings, "THUMBNAILSIZEX"), RegistryStatus::Ok);
    EXPECT_TRUE(r.valueNames(kSettings).empty());
}

TEST_F(RegistryTest, AwkwardNamesStringsAndBinaryRoundTripExactly)
{
    // Texts that look like parts of the file format, such as key lines, escapes, quotes and the
    // end line, along with control, NUL and non-UTF-8 bytes. The literal with the umlaut is split
    // before its last letter because "\x9fe" would be read as a single escape.
    const std::vector<std::string> texts = {
        "",
        "\n",
        "line one\nline two\r\n",
        "a=b",
        "[Settings]",
        "]",
        "\"quoted\"",
        "%41 and 100%",
        "back\\slash",
        "\ttab ",
        "  spaces around  ",
        "Gr\xc3\xbc\xc3\x9f"
        "e",
        "\xff\xfe not UTF-8 \x80",
        std::string("nul\0inside", 10),
        "; end",
        "\n; end\n[Software]\n\"x\"=dword:00000001\n",
        std::string(5000, 'q'),
    };
    // One string holding each byte value from 0 to 255 once.
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);

    {
        Registry r(file_);
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string index = std::to_string(i);
            ASSERT_EQ(r.writeString(kSettings, "value" + index, texts[i]), RegistryStatus::Ok);
            // The text now serves as the name and its index as the value, so a name that was
            // changed or merged with another gives a wrong number.
            ASSERT_EQ(r.writeDword("Names", texts[i], static_cast<uint32_t>(i)), RegistryStatus::Ok);
            // The backslash separates keys in a path, so a text with one would name several keys,
            // and an empty text would name none. Both are left out as key names.
            if (!texts[i].empty() && texts[i].find('\\') == std::string::npos) {
                ASSERT_EQ(r.writeString("Keys\\" + texts[i], "v", index), RegistryStatus::Ok);
            }
        }
        r.writeBinary(kSettings, "AllBytes", allBytes.data(), allBytes.size());
        ASSERT_EQ(r.flush(), RegistryStatus::Ok);
    }

    // The file stays plain printable ASCII, whatever was stored.
    for (char c : fileText(file_))
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7e)) << static_cast<int>(static_cast<unsigned char>(c));

    Registry r(file_);
    ASSERT_EQ(r.loadStatus(), RegistryStatus::Ok) << r.loadMessage();
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string index = std::to_string(i);
        // The default is not one of the texts, so a lost value cannot be mistaken for a stored
        // empty one.
        EXPECT_EQ(r.readString(kSettings, "value" + index, "<missing>"), texts[i]) << i;
        // The indexes run from 0 to 16, so 999 can only mean a missing value.
        EXPECT_EQ(r.readDword("Names", texts[i], 999), i) << i;
        if (!texts[i].empty() && texts[i].find('\\') == std::string::npos) {
            EXPECT_EQ(r.readString("Keys\\" + texts[i], "v", "<missing>"), index) << i;
        }
    }
    const std::vector<uint8_t> all = r.readBinary(kSettings, "AllBytes");
    EXPECT_EQ(std::string(all.begin(), all.end()), allBytes);
}

TEST_F(RegistryTest, KeysAreEnumeratedCreatedAndDeleted)
{
    Registry r(file_);
    const std::string company = Profile::kCompanyKey.data();
    // The main window's handle goes into the default value of a sub-key of the company key.
    ASSERT_EQ(r.createKey(company), RegistryStatus::Ok);
    ASSERT_EQ(r.writeDword(company + "\\Active Window", "", 0x1234), RegistryStatus::Ok);
    r.writeDword(kSettings, "b", 1);
    r.writeDword(kSettings, "A", 2);
    r.writeDword(std::string(kSettings) + "\\Deep\\Deeper", "c", 3);
    r.createKey("Software\\Empty");

    // Names are listed in the order they were first written, also after a reopen.
    EXPECT_EQ(r.subKeyNames(company), std::vector<std::string>({ "Active Window", "1.0" }));
    // "b" before "A" shows that the list is not sorted.
    EXPECT_EQ(r.valueNames(kSettings), std::vector<std::string>({ "b", "A" }));
    EXPECT_EQ(r.subKeyNames("Software\\Nowhere"), std::vector<std::string>());

    // Deleting a key takes its sub-keys with it.
    EXPECT_EQ(r.deleteKey(std::string(kSettings) + "\\Deep"), RegistryStatus::Ok);
    EXPECT_FALSE(r.keyExists(std::string(kSettings) + "\\Deep\\Deeper"));
    // Deleting something that is already gone is reported, not silently accepted.
    EXPECT_EQ(r.deleteKey(std::string(kSettings) + "\\Deep"), RegistryStatus::NotFound);
    EXPECT_EQ(r.deleteValue(kSettings, "nothing"), RegistryStatus::NotFound);
    // The root itself cannot be deleted, whether it is written as an empty path or as a lone
    // separator.
    EXPECT_EQ(r.deleteKey(""), RegistryStatus::InvalidPath);
    EXPECT_EQ(r.deleteKey("\\"), RegistryStatus::InvalidPath);

    std::string tooDeep;
    // The loop includes kMaxDepth, so the path has kMaxDepth + 1 keys, one more than the limit.
    for (size_t i = 0; i <= Registry::kMaxDepth; ++i)
        tooDeep += "k\\";
    EXPECT_EQ(r.writeDword(tooDeep, "v", 1), RegistryStatus::InvalidPath);
    EXPECT_EQ(r.createKey(tooDeep), RegistryStatus::InvalidPath);
    // The first store is still open when the second one reads the file, so the changes have to be
    // flushed by hand.
    ASSERT_EQ(r.flush(), RegistryStatus::Ok);

    Registry again(file_);
    EXPECT_EQ(again.readDword(company + "\\active window", "", 0), 0x1234u);
    EXPECT_TRUE(again.keyExists("Software\\Empty"));
    EXPECT_EQ(again.valueNames(kSettings), std::vector<std::string>({ "b", "A" }));
}

TEST_F(RegistryTest, NothingIsWrittenWithoutChanges)
{
    {
        // The destructor writes the file once, which leaves no ".bak" yet. A later ".bak" would
        // therefore betray a second write.
        Registry r(file_);
        r.writeDword(kSettings, "Same", 5);
    }
    const std::string before = fileText(file_);
    Registry r(file_);
    // The same value under another spelling is no change, so nothing becomes pending.
    r.writeDword(kSettings, "same", 5);
    EXPECT_FALSE(r.hasPendingChanges());
    EXPECT_EQ(r.flush(), RegistryStatus::Ok);
    EXPECT_FALSE(fs::exists(file_.string() + ".bak"));
    EXPECT_EQ(fileText(file_), before);

    // A section deleted and written again with the same entries (as the recent files are at
    // every start) leaves the file and its last good copy untouched.
    ASSERT_EQ(r.deleteKey(kSettings), RegistryStatus::Ok);
    r.writeDword(kSettings, "Same", 5);
    // The delete and the write did change the store, but its content is back to what the file
    // holds. The flush succeeds without replacing anything and leaves nothing pending.
    EXPECT_EQ(r.flush(), RegistryStatus::Ok);
    EXPECT_FALSE(r.hasPendingChanges());
    EXPECT_FALSE(fs::exists(file_.string() + ".bak"));
    EXPECT_EQ(fileText(file_), before);
}

TEST_F(RegistryTest, FilesAndFoldersAreOwnerOnly)
{
    // With no umask, the modes checked below come from the store alone; a strict umask could hide
    // files made with too many rights.
    const mode_t old = ::umask(0);
    // Two further levels, so that folders made on the way are checked and not just the last one.
    const fs::path nested = folder_ / "a" / "b" / "user.ini";
    {
        Registry r(nested);
        r.writeString(kSettings, "Secret", "x");
        ASSERT_EQ(r.flush(), RegistryStatus::Ok);
        // The second flush is there to produce the ".bak" file, whose mode is checked too.
        r.writeString(kSettings, "Secret", "y");
        ASSERT_EQ(r.flush(), RegistryStatus::Ok);
    }
    ::umask(old);
    EXPECT_EQ(modeOf(folder_), 0700u);
    EXPECT_EQ(modeOf(folder_ / "a"), 0700u);
    EXPECT_EQ(modeOf(folder_ / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(nested), 0600u);
    EXPECT_EQ(modeOf(nested.string() + ".bak"), 0600u);
    // No temporary files are left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "a" / "b"))
        names.push_back(entry.path().filename().string());
    // A directory lists its entries in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({ "user.ini", "user.ini.bak" }));
}

TEST_F(RegistryTest, EachReplaceKeepsThePreviousFileAsTheLastGoodCopy)
{
    makeTwoGenerations();
    // The copy is a complete registry file and can be opened as a store of its own.
    Registry bak(file_.string() + ".bak");
    EXPECT_EQ(bak.loadStatus(), RegistryStatus::Ok);
    EXPECT_EQ(bak.readDword(kSettings, "Version", 0), 1u);
    Registry current(file_);
    EXPECT_EQ(current.readDword(kSettings, "Version", 0), 2u);
}

TEST_F(RegistryTest, TruncatedFileIsKeptAsideAndTheLastGoodCopyLoaded)
{
    makeTwoGenerations();
    const std::string good = fileText(file_);
    // Both files are held in memory, as each round wipes the folder and lays them out again.
    const std::string goodBackup = fileText(file_.string() + ".bak");
    // Cut points: empty file, inside the first line, after it, inside a value, just before the end line.
    const size_t endLine = good.rfind("; end");
    // The last cut keeps only "; e" of the end line. A cut at endLine leaves whole, well-formed
    // lines, so only the missing end line shows that something is lost.
    const std::vector<size_t> cuts
        = { 0, 5, good.find('\n') + 1, good.find("Version") + 3, endLine, endLine + 3 };
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // Starting from a clean folder makes the number of the damaged copy 1 in each round.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        putFile(file_, good.substr(0, cut));
        putFile(file_.string() + ".bak", goodBackup);
        {
            Registry r(file_);
            EXPECT_EQ(r.loadStatus(), RegistryStatus::Recovered);
            EXPECT_NE(r.loadMessage().find("damaged"), std::string::npos) << r.loadMessage();
            // The object says where the damaged file went, so the user can be told.
            EXPECT_EQ(r.damagedCopy(), fs::path(file_.string() + ".damaged-1"));
            // Version 1 can only come from the ".bak" file, as the main file held 2.
            EXPECT_EQ(r.readDword(kSettings, "Version", 0), 1u);
            EXPECT_EQ(r.readString(kSettings, "Name", ""), "first");
        }
        EXPECT_TRUE(traced("damaged"));
        EXPECT_EQ(fileText(file_.string() + ".damaged-1"), good.substr(0, cut));
        // The recovered content was written back and reads cleanly.
        Registry again(file_);
        EXPECT_EQ(again.loadStatus(), RegistryStatus::Ok);
        EXPECT_EQ(again.readDword(kSettings, "Version", 0), 1u);
    }
}

TEST_F(RegistryTest, GarbledFilesAreReportedWithTheirFault)
{
    // A valid first line and an opened key; with the tail they frame one faulty piece, so the
    // reader gets past the start of the file and stops at that piece.
    const std::string head = "; Quarn registry, format 1\n[Software]\n";
    const std::string tail = "; end\n";
    std::string deep = "[";
    // Builds one key more than allowed; with a limit of 2 the line would be [k\k\k].
    for (size_t i = 0; i <= Registry::kMaxDepth; ++i)
        deep += i == 0 ? "k" : "\\k";
    deep += "]\n";
    struct Case {
        std::string text;
        std::string fault;
    };
    // Each text is paired with a fragment of the message it must cause. "a" and "A" clash because
    // names ignore case, and the last text is faulty only in having no end line. The 300 zeros are
    // reported by their byte value.
    const std::vector<Case> cases = {
        { "garbage\n" + tail, "not a Quarn registry file" },
        { std::string(300, '\0'), "unexpected byte 0x00" },
        { head + "\"a\"=sz:\"%zz\"\n" + tail, "bad escape" },
        { head + "\"a\"=sz:\"ends with %4\"\n" + tail, "bad escape" },
        { head + "\"%g1\"=dword:00000001\n" + tail, "bad escape" },
        { head + "\"a\"=dword:0000001\n" + tail, "eight hex digits" },
        { head + "\"a\"=dword:0000001x\n" + tail, "bad hex digit" },
        { head + "\"a\"=hex:abc\n" + tail, "odd number of hex digits" },
        { head + "\"a\"=hex(x):00\n" + tail, "bad type number" },
        { head + "\"a\"=hex(99999999999):00\n" + tail, "bad type number" },
        { head + "\"a\"=float:1.5\n" + tail, "unknown value type" },
        { head + "\"a\"=sz:\"open\n" + tail, "badly quoted string" },
        { head + "\"a\"=sz:\"one\"two\"\n" + tail, "badly quoted string" },
        { head + "\"a=dword:00000001\n" + tail, "badly quoted value name" },
        { head + "\"a\"=dword:00000001\n\"A\"=dword:00000002\n" + tail, "value written twice" },
        { "; Quarn registry, format 1\n\"a\"=dword:00000001\n" + tail, "value outside a key" },
        { head + "[Software\\\\x]\n" + tail, "empty key name" },
        { head + "[Software\n" + tail, "badly closed key line" },
        { head + "a = b\n" + tail, "unrecognised line" },
        { head + "\"a\"=sz:\"caf\xc3\xa9\"\n" + tail, "unexpected byte 0xc3" },
        { head + tail + "\"late\"=dword:00000001\n", "text after the end line" },
        { head + deep + tail, "nested too deeply" },
        { head + "\"a\"=dword:00000001\n", "truncated" },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].fault);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        putFile(file_, cases[i].text);
        {
            // Opens the ".bak" path as a store of its own; its destructor writes a good copy there
            // before the main file is opened.
            Registry good(file_.string() + ".bak");
            good.writeDword(kSettings, "Good", 1);
        }
        Registry r(file_);
        EXPECT_EQ(r.loadStatus(), RegistryStatus::Recovered);
        EXPECT_NE(r.loadMessage().find(cases[i].fault), std::string::npos) << r.loadMessage();
        // The fault goes to the trace as well as into the load message.
        EXPECT_TRUE(traced(cases[i].fault));
        EXPECT_EQ(r.readDword(kSettings, "Good", 0), 1u);
        // The damaged text is kept byte for byte, also when it holds zeros.
        EXPECT_EQ(fileText(file_.string() + ".damaged-1"), cases[i].text);
    }
}

TEST_F(RegistryTest, DamageWithoutAGoodCopyStartsEmptyButKeepsEveryDamagedFile)
{
    fs::create_directories(folder_);
    // The text has a bad escape, an open quote and no end line, and there is no ".bak" to fall
    // back on.
    putFile(file_, "; Quarn registry, format 1\n[Software]\n\"a\"=sz:\"%%\n");
    {
        Registry r(file_);
        EXPECT_EQ(r.loadStatus(), RegistryStatus::Damaged);
        // Nothing is taken from the damaged file, not even the key line that could be read.
        EXPECT_TRUE(r.subKeyNames("").empty());
        r.writeDword(kSettings, "Fresh", 1);
        // Writing is allowed after this kind of damage, because the old content has been put
        // aside.
        EXPECT_EQ(r.flush(), RegistryStatus::Ok);
    }
    EXPECT_TRUE(fs::exists(file_.string() + ".damaged-1"));

    // A second damaged file never replaces the first one.
    const std::string firstEvidence = fileText(file_.string() + ".damaged-1");
    putFile(file_, "rubbish");
    // Now the copy is unreadable too, so neither file can be loaded.
    putFile(file_.string() + ".bak", "more rubbish");
    {
        Registry r(file_);
        EXPECT_EQ(r.loadStatus(), RegistryStatus::Damaged);
        EXPECT_NE(r.loadMessage().find("damaged too"), std::string::npos) << r.loadMessage();
        // The name with number 1 is taken, so the next free number is used.
        EXPECT_EQ(r.damagedCopy(), fs::path(file_.string() + ".damaged-2"));
    }
    EXPECT_EQ(fileText(file_.string() + ".damaged-1"), firstEvidence);
    EXPECT_EQ(fileText(file_.string() + ".damaged-2"), "rubbish");
    // The damaged copy is kept as well, with a count of its own that starts at 1.
    EXPECT_EQ(fileText(file_.string() + ".bak.damaged-1"), "more rubbish");
}

TEST_F(RegistryTest, MissingFileFallsBackToTheLastGoodCopy)
{
    makeTwoGenerations();
    // With the main file missing there is nothing to put aside, but the load still counts as
    // Recovered and not as an ordinary first start.
    fs::remove(file_);
    Registry r(file_);
    EXPECT_EQ(r.loadStatus(), RegistryStatus::Recovered);
    EXPECT_EQ(r.readDword(kSettings, "Version", 0), 1u);
}

TEST_F(RegistryTest, FileDamagedWhileRunningIsKeptBeforeItIsReplaced)
{
    makeTwoGenerations();
    const std::string goodBackup = fileText(file_.string() + ".bak");
    Registry r(file_);
    // Overwrites the file behind the open store, which has already loaded the good content.
    putFile(file_, "; Quarn registry, format 1\n[Soft");
    r.writeDword(kSettings, "Version", 3);
    // The flush looks at the file on disk before replacing it. Moving it to ".bak" unseen would
    // lose the last good copy to the damaged text.
    EXPECT_EQ(r.flush(), RegistryStatus::Ok);
    EXPECT_EQ(fileText(file_.string() + ".damaged-1"), "; Quarn registry, format 1\n[Soft");
    // The copy still holds Version 1; the damaged file went to its own name instead.
    EXPECT_EQ(fileText(file_.string() + ".bak"), goodBackup);
    EXPECT_TRUE(traced("damaged on disk"));
    Registry again(file_.string());
    EXPECT_EQ(again.readDword(kSettings, "Version", 0), 3u);
}

TEST_F(RegistryTest, UnreadableFileIsNeverReplaced)
{
    // A folder in the file's place cannot be read as a file, even by the superuser.
    fs::create_directories(file_);
    {
        Registry r(file_);
        EXPECT_EQ(r.loadStatus(), RegistryStatus::ReadError);
        EXPECT_TRUE(traced("cannot be read"));
        r.writeDword(kSettings, "Lost", 1);
        // The store goes on working in memory although it cannot save.
        EXPECT_EQ(r.readDword(kSettings, "Lost", 0), 1u);
        // Unlike after damage, the flush refuses: the content on disk is unknown and could not be
        // kept.
        EXPECT_EQ(r.flush(), RegistryStatus::ReadError);
    }
    // Checked after the destructor has had its turn to write, so that too left the folder alone.
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_FALSE(fs::exists(file_.string() + ".damaged-1"));
}

TEST_F(RegistryTest, AFailedFlushSaysWhyUntilOneSucceeds)
{
    Registry r(file_);
    r.writeDword(kSettings, "Version", 1);
    // A file where the settings folder should be.
    fs::create_directories(folder_.parent_path());
    // A plain file under the folder's name makes creating the folder fail with ENOTDIR, for root
    // as well, which a test based on permissions would not manage.
    putFile(folder_, "in the way");
    EXPECT_EQ(r.flush(), RegistryStatus::WriteError);
    EXPECT_EQ(
        r.lastFlushError(), "cannot create the folder " + folder_.string() + ": " + std::strerror(ENOTDIR));
    // The change stays pending after the failure, so the next flush can write it without the value
    // being set again.
    EXPECT_TRUE(r.hasPendingChanges());
    fs::remove(folder_);
    EXPECT_EQ(r.flush(), RegistryStatus::Ok);
    // A successful flush clears the old message.
    EXPECT_EQ(r.lastFlushError(), "");
}

TEST_F(RegistryTest, ConcurrentWritersAndFlushesLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kValues = 150;
    {
        Registry r(file_);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread's number is captured by value, as the loop goes on changing it. The store
            // is shared by reference and outlives the threads, which are joined inside its scope.
            threads.emplace_back([&r, t] {
                // Each thread writes to a key of its own and also to the shared settings key,
                // under names that start with its number, such as "t2v7". Both separate and
                // contended keys are covered.
                const std::string own = std::string(kSettings) + "\\Thread" + std::to_string(t);
                for (int i = 0; i < kValues; ++i) {
                    const std::string name = "v" + std::to_string(i);
                    r.writeDword(own, name, static_cast<uint32_t>(i));
                    r.writeString(kSettings, "t" + std::to_string(t) + name, name);
                    EXPECT_EQ(r.readDword(own, name, 9999), static_cast<uint32_t>(i));
                    // True for i = 49, 99 and 149, so each thread flushes three times while the
                    // others are still writing.
                    if (i % 50 == 49) {
                        EXPECT_EQ(r.flush(), RegistryStatus::Ok);
                    }
                    (void)r.serialize();
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    Registry r(file_);
    // A file left half written by competing flushes would not load with Ok.
    ASSERT_EQ(r.loadStatus(), RegistryStatus::Ok);
    for (int t = 0; t < kThreads; ++t) {
        const std::string own = std::string(kSettings) + "\\Thread" + std::to_string(t);
        // The count shows that nothing was added twice or under a wrong name; the reads below show
        // that nothing is missing.
        EXPECT_EQ(r.valueNames(own).size(), static_cast<size_t>(kValues));
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "v" + std::to_string(i);
            EXPECT_EQ(r.readDword(own, name, 9999), static_cast<uint32_t>(i));
            EXPECT_EQ(r.readString(kSettings, "t" + std::to_string(t) + name, ""), name);
        }
    }
}

TEST_F(RegistryTest, ProfileFunctionsUseTheApplicationSections)
{
    {
        Registry store(file_);
        Profile profile(store);
        // The same default of -1 is used before and after the write, so the 64 read later must
        // come from the store.
        EXPECT_EQ(profile.GetProfileInt("Settings", "ThumbnailSizeX", -1), -1);
        EXPECT_TRUE(profile.WriteProfileInt("Settings", "ThumbnailSizeX", 64));
        // A negative number is kept as its 32 bits, 0xffffffff, and comes back as -1 through the
        // profile.
        EXPECT_TRUE(profile.WriteProfileInt("Settings", "CurColorScheme", -1));
        // The trailing space is part of the value and must not be trimmed.
        EXPECT_TRUE(profile.WriteProfileString("ColorSchemes", "Ocean", "ff 80 "));
        std::vector<uint8_t> layout(60);
        for (size_t i = 0; i < layout.size(); ++i)
            layout[i] = static_cast<uint8_t>(i * 7);
        EXPECT_TRUE(profile.WriteProfileBinary("Settings", "layout", layout.data(), layout.size()));
        EXPECT_TRUE(profile.WriteProfileInt("VolSettings", "AutoCatSeq", 0));
    }
    Registry store(file_);
    Profile profile(store);
    EXPECT_EQ(profile.GetProfileInt("settings", "thumbnailsizex", -1), 64);
    EXPECT_EQ(profile.GetProfileInt("Settings", "CurColorScheme", 0), -1);
    EXPECT_EQ(store.readDword(kSettings, "CurColorScheme", 0), 0xffffffffu);
    EXPECT_EQ(profile.GetProfileString("ColorSchemes", "Ocean"), "ff 80 ");
    EXPECT_EQ(profile.GetProfileString("ColorSchemes", "Missing", "none"), "none");
    // The entry exists but is a string, so the number asked for is the default.
    EXPECT_EQ(profile.GetProfileInt("ColorSchemes", "Ocean", 3), 3);
    std::vector<uint8_t> layout;
    ASSERT_TRUE(profile.GetProfileBinary("Settings", "layout", layout));
    ASSERT_EQ(layout.size(), 60u);
    // 59 * 7 is 413, which leaves 157 in a byte.
    EXPECT_EQ(layout[59], static_cast<uint8_t>(59 * 7));
    // The entry is a number, not binary. The call also empties the vector, so the 60 bytes of the
    // read before it do not remain.
    EXPECT_FALSE(profile.GetProfileBinary("Settings", "ThumbnailSizeX", layout));
    EXPECT_TRUE(layout.empty());
    EXPECT_EQ(profile.sectionPath("Settings"), kSettings);

    EXPECT_TRUE(profile.DeleteProfileEntry("Settings", "layout"));
    // The second delete finds nothing and says so.
    EXPECT_FALSE(profile.DeleteProfileEntry("Settings", "layout"));
    EXPECT_TRUE(profile.DeleteProfileSection("ColorSchemes"));
    EXPECT_FALSE(store.keyExists("Software\\Morvane Software\\Quarn\\1.0\\ColorSchemes"));
    // Deleting one section leaves its neighbours alone.
    EXPECT_TRUE(store.keyExists("Software\\Morvane Software\\Quarn\\1.0\\VolSettings"));
}

TEST_F(RegistryTest, ApplicationProfileLivesInTheUsersSettingsFolder)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Registry::settingsFolder(), fs::path(config) / "quarn");
    Profile& profile = Profile::application();
    // The profile uses the very same object as the current user's root, so both see a change at
    // once.
    EXPECT_EQ(&profile.store(), &Registry::forRoot(RegistryRoot::CurrentUser));
    EXPECT_NE(&Registry::forRoot(RegistryRoot::LocalMachine), &Registry::forRoot(RegistryRoot::CurrentUser));
    EXPECT_EQ(profile.store().path(), fs::path(config) / "quarn" / "user.ini");
    profile.WriteProfileString("Settings", "httpDownloadDirectory", "/tmp/downloads");
    // This shared store is not destroyed at the end of the test, so the value must be flushed for
    // the copy below to find it.
    ASSERT_EQ(profile.store().flush(), RegistryStatus::Ok);
    Registry copy(profile.store().path());
    EXPECT_EQ(copy.readString(kSettings, "httpDownloadDirectory", ""), "/tmp/downloads");
}

// A write of the settings killed before its commit leaves a temporary file; the next time the
// settings are opened it goes, and the file reads as it was written last.
TEST_F(RegistryTest, TemporaryFilesOfAKilledWriteGoWhenTheSettingsAreOpened)
{
    makeTwoGenerations();
    const pid_t child = ::fork();
    if (child == 0) {
        // Stopped at once after making its temporary files, as a kill -9 leaves them.
        AtomicFile settings;
        // Both files are opened because a write of the settings can leave a temporary file for
        // each: the main file and its copy.
        AtomicFile backup;
        if (!settings.open(file_) || !backup.open(file_.string() + ".bak"))
            ::_exit(1);
        // The text is pushed out of the stream's buffer into the temporary file. Leaving through
        // _exit then runs no destructors, so neither object can tidy up.
        std::fputs("[half", settings.stream());
        std::fflush(settings.stream());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 1 means that the child could not open its files, and then there would be nothing
    // to clean up.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> before;
    for (const auto& entry : fs::directory_iterator(folder_))
        before.push_back(entry.path().filename().string());
    // The settings file, its copy and one temporary file for each. Without this check the test
    // would also pass if the child had left nothing.
    ASSERT_EQ(before.size(), 4u) << "the two temporary files were not left";

    // Opening the store is enough to remove the leftovers; nothing is written or flushed here.
    Registry r(file_);
    EXPECT_EQ(r.loadStatus(), RegistryStatus::Ok);
    // The half-written text never reached the real file, so the last committed version is read and
    // the copy is not needed.
    EXPECT_EQ(r.readDword(kSettings, "Version", 0), 2u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({ "user.ini", "user.ini.bak" }));
}

} // namespace
} // namespace quarn
