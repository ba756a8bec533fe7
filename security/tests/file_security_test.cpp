/*
 * Drives FileSecurity on real files in a folder of its own per test, with an item, a volume, key
 * slots and a password prompt that live in memory. A typical test sets the volume's option words,
 * makes a file, secures it, looks at its name, bytes, attributes and times, then unsecures it and
 * expects the start to be back. The fakes record what they were asked, so tests can also check
 * which calls were made. Further tests cover wrong or missing keys, refused files, external files
 * that enter the volume, and the separate steps the security tool uses.
 */
#include "core/crypto/blowfish.h"
#include "core/crypto/password_prompt.h"
#include "core/crypto/secured_name.h"
#include "core/store/volume_ciphers.h"
#include "security/file_attributes.h"
#include "security/file_security.h"
#include "security/secured_contents.h"
#include "security/secured_item.h"
#include "security/secured_volume.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

constexpr size_t kLargeSize = 200003;
// Chosen around the edges: nothing, less than one eight-byte cipher block, exactly the 1024 bytes
// the check record sums, one byte and one block beyond them, and a long file whose size is no
// multiple of 8.
constexpr size_t kSizes[] = { 0, 1, 1024, 1025, 1032, kLargeSize };

// The same size and seed give the same bytes, so a failure can be repeated. The + 1 keeps seed 0
// from starting the shift generator at 0, where it would produce nothing but zeros.
std::vector<uint8_t> contentsOf(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

// A file that cannot be opened also reads as empty, so an empty result alone does not prove that
// the file exists.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Key slots that a test can fill and empty. A cleared slot answers null, as does a number outside
// 0 to 3, and that is how a volume without the key is played.
class TestCiphers : public VolumeCiphers {
public:
    void set(int slot, const char* key)
    {
        // The length leaves out the closing zero byte, which is not part of the key.
        slots_[slot].SetKey(int(std::char_traits<char>::length(key)), reinterpret_cast<const uint8_t*>(key));
        present_[slot] = true;
    }
    void clear(int slot) { present_[slot] = false; }
    const Blowfish* keySlot(int slot) const override
    {
        return slot >= 0 && slot < 4 && present_[slot] ? &slots_[slot] : nullptr;
    }

private:
    Blowfish slots_[4];
    bool present_[4] = {};
};

// An item held in memory: its path is a plain string, its key record an optional value, and an
// internal file's contents a byte vector. Tests read these directly to see what FileSecurity
// stored, removed or renamed.
class FakeItem : public SecuredItem {
public:
    FakeItem(FileKind kind, std::string path)
        : kind_(kind)
        , path_(std::move(path))
    { }

    FileKind kind() const override { return kind_; }
    int fileType() const override { return type; }
    std::string path() const override { return path_; }
    void setPath(const std::string& path) override { path_ = path; }
    void closeData() override { ++closeCalls; }
    bool keyRecord(SecurityKey& key) const override
    {
        // Without a record the caller's key is left as it was.
        if (!key_)
            return false;
        key = *key_;
        return true;
    }
    void storeKeyRecord(const SecurityKey& key) override { key_ = key; }
    void removeKeyRecord() override { key_.reset(); }
    bool recipherStoredData(bool, const Blowfish& cipher) override
    {
        // The direction flag is ignored because the same pass serves both ways: each call starts
        // the stream at position 0, so a second pass with the same key restores the bytes. It
        // works in place and leaves the length as it is.
        cryptStreamAt(data.data(), data.data(), int64_t(data.size()), &cipher, 0);
        return true;
    }

    bool hasKey() const { return key_.has_value(); }

    // An ordinary type; tests set kNeverSecuredType to see the item refused.
    int type = 1;
    int closeCalls = 0;
    std::vector<uint8_t> data; // internal files' data

private:
    FileKind kind_;
    std::string path_;
    std::optional<SecurityKey> key_;
};

// A volume with four filled key slots that allows internal, linked and external files to be
// secured, so a test has to change just the words it is about. The members are public for that
// purpose.
class FakeVolume : public SecuredVolume {
public:
    FakeVolume()
    {
        ciphers.set(0, "volume password key");
        ciphers.set(1, "file name key");
        ciphers.set(2, "linked file key");
        ciphers.set(3, "fourth key");
        options[kAccessMode] = kAccessInternal | kAccessLinked | kAccessExternal;
        // One overwrite pass with zero bytes; the wiping test below reads those zeros back.
        options[kWipeLevel] = 1;
        options[kFillPattern] = 0;
    }

    // Word numbers outside the array read as 0.
    int securityOption(int word) const override { return word >= 0 && word < 8 ? options[word] : 0; }
    const VolumeCiphers* keyCiphers() const override { return &ciphers; }
    bool internalSecurityOn() const override { return internalOn; }
    bool linkedKeysApply() const override { return linkedKeys; }
    std::unique_ptr<SecuredItem> addFileByPath(const std::string& path) override
    {
        // Noted before the refusal, so the list counts attempts and not files taken in.
        addedPaths.push_back(path);
        if (!acceptAdd)
            return nullptr;
        auto item = std::make_unique<FakeItem>(FileKind::Internal, path);
        return item;
    }
    std::unique_ptr<SecuredItem> linkFileByPath(const std::string& path) override
    {
        linkedPaths.push_back(path);
        auto item = std::make_unique<FakeItem>(FileKind::Linked, path);
        // The caller owns the item from here on. The plain pointer just shows that a link was
        // made; compare it with null and do not follow it later.
        lastLinked = item.get();
        return item;
    }

    int options[8] = {};
    TestCiphers ciphers;
    bool internalOn = true;
    bool linkedKeys = true;
    bool acceptAdd = true;
    std::vector<std::string> addedPaths;
    std::vector<std::string> linkedPaths;
    FakeItem* lastLinked = nullptr;
};

// Answers at once with the outcome and phrase the test has set, and keeps the count and purpose of
// the questions. The phrase is handed over even with a Cancel outcome.
class TestPrompt : public PasswordPrompt {
public:
    PasswordAnswer ask(PassPhraseUse use) override
    {
        ++asked;
        uses.push_back(use);
        return PasswordAnswer(outcome, phrase);
    }
    std::vector<PassPhraseUse> uses;
    PasswordAnswer::Outcome outcome = PasswordAnswer::Outcome::PassPhrase;
    std::string phrase = "prompted phrase";
    int asked = 0;
};

// Gives each test an empty folder under HOME, which must be set, and installs the prompt for the
// length of the test.
class FileSecurityTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // Names of parameterized tests contain a slash, which would make a nested folder.
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        dir_ = fs::path(std::getenv("HOME")) / name;
        // Cleared at the start and not in TearDown, so the files of a failed test can still be
        // looked at, and leftovers of an earlier run do not upset entries().
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetPasswordPrompt(&prompt_);
    }

    // The installed pointer refers to a member of this fixture, so it has to be withdrawn before
    // the fixture is destroyed.
    void TearDown() override { SetPasswordPrompt(nullptr); }

    // A file with fixed times, so that their restoring shows.
    std::string make(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (dir_ / name).string();
        writeFile(path, bytes);
        // Access time first, then modification time: the 1100000000 that the tests look for.
        const timespec times[2] = { { 1000000000, 0 }, { 1100000000, 0 } };
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }

    // A missing file gives 0, which cannot be mistaken for the fixed time set by make.
    static time_t mtimeOf(const std::string& path)
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
    }

    // Counts the folder's direct entries. One entry after an operation means that neither a
    // temporary file nor the old form was left beside the result.
    size_t entries() const
    {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
    FakeVolume volume_;
    TestPrompt prompt_;
};

// ---- Round trips under the option combinations ----

struct Combo {
    FileKind kind;
    int fileOption; // linked or external file option
    bool mangle;
    // Asks for both hidden and read-only, with the bits of the file's own kind.
    bool attributes;
    const char* pass; // nullptr, a phrase, or "@" for the volume-password marker
};

// Builds a test name such as "ExternalOption5MangledPassPhrase". The names must differ from one
// another and hold no punctuation, so "@" is spelled out as a word.
std::string describe(const Combo& c)
{
    std::string name = c.kind == FileKind::Linked ? "Linked"
        : c.kind == FileKind::External            ? "External"
                                                  : "Internal";
    name += "Option" + std::to_string(c.fileOption);
    name += c.mangle ? "Mangled" : "Plain";
    name += c.attributes ? "WithAttributes" : "";
    if (c.pass != nullptr)
        name += std::string(c.pass) == "@" ? "VolumeMarker" : "PassPhrase";
    return name;
}

std::string comboName(const testing::TestParamInfo<Combo>& info)
{
    return describe(info.param);
}

// The test library finds this by the argument's type and prints the description on a failure;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const Combo& c, std::ostream* out)
{
    *out << describe(c);
}

// Ten cases for each of the four mangle and attribute pairs, 40 in all. External options 1 and 2
// are left out because they bring the file into the volume; they have their own tests below.
std::vector<Combo> allCombos()
{
    std::vector<Combo> combos;
    for (bool mangle : { false, true }) {
        for (bool attributes : { false, true }) {
            for (int option : { 0, 3, 4 })
                combos.push_back({ FileKind::External, option, mangle, attributes, nullptr });
            combos.push_back({ FileKind::External, 5, mangle, attributes, "external phrase" });
            combos.push_back({ FileKind::External, 5, mangle, attributes, "@" });
            for (int option : { 0, 1, 2, 3 })
                combos.push_back({ FileKind::Linked, option, mangle, attributes, nullptr });
            combos.push_back({ FileKind::Linked, 4, mangle, attributes, "linked phrase" });
        }
    }
    return combos;
}

class FileSecurityRoundTrip : public FileSecurityTest, public testing::WithParamInterface<Combo> { };

TEST_P(FileSecurityRoundTrip, EverySizeComesBackByteForByte)
{
    const Combo& c = GetParam();
    // The table's "@" is replaced by the marker the engine knows; other phrases pass through as
    // they are.
    const char* pass
        = c.pass != nullptr && std::string(c.pass) == "@" ? SecurityKey::kUseVolumeProtection : c.pass;
    const bool linked = c.kind == FileKind::Linked;
    volume_.options[linked ? kLinkedFileOption : kExternalFileOption] = c.fileOption;
    volume_.options[kSecuredFilesMode] = c.mangle ? (kMangleLinked | kMangleExternal) : 0;
    volume_.options[kAttributeOptions]
        = c.attributes ? (linked ? kHideLinked | kReadOnlyLinked : kHideExternal | kReadOnlyExternal) : 0;
    // The options that encipher: 1 to 4 for a linked file, 3 to 5 for an external one. The
    // expectations on name, size and key record follow from this.
    const bool encrypts
        = linked ? c.fileOption >= 1 && c.fileOption <= 4 : c.fileOption >= 3 && c.fileOption <= 5;

    for (size_t size : kSizes) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const std::vector<uint8_t> original = contentsOf(size, uint32_t(size) + 7);
        const std::string path = make("photo " + std::to_string(size) + ".jpg", original);
        FakeItem item(c.kind, path);
        FileSecurity security(item, &volume_);

        ASSERT_TRUE(security.SecureLinkedFile(true, pass));
        const std::string secured = item.path();
        const int state = hiddenStateOfPath(secured);
        // The states are 0 for a plain name, 1 for one with the ".se!" ending, 2 for a packed name
        // with enciphered contents and 3 for a packed name alone. Mangling with linked option 0
        // therefore gives 3, with option 1 it gives 2.
        EXPECT_EQ(state, c.mangle ? (encrypts ? 2 : 3) : (encrypts ? 1 : 0));
        if (!c.mangle) {
            EXPECT_EQ(secured, encrypts ? path + ".se!" : path);
        }
        EXPECT_EQ(fs::path(secured).parent_path(), dir_);
        // An enciphered linked file leaves its key with the item; an external one keeps no record.
        EXPECT_EQ(linked && encrypts, item.hasKey());
        const std::vector<uint8_t> stored = readFile(secured);
        if (encrypts) {
            // The eight bytes are the check record in front. The cipher adds no padding: 1025
            // bytes become 1033.
            ASSERT_EQ(stored.size(), size + 8);
            // A very short file can encipher to its own bytes by chance, and an empty one always
            // compares equal, so the difference is asked for from 8 bytes on.
            if (size >= 8) {
                EXPECT_NE(std::vector<uint8_t>(stored.begin() + 8, stored.end()), original);
            }
        } else {
            EXPECT_EQ(stored, original);
        }
        EXPECT_EQ(IsFileHidden(secured), c.attributes);
        EXPECT_EQ(IsFileReadOnly(secured), c.attributes);
        // The fixed time must survive although the contents were replaced and the file may have
        // been renamed.
        EXPECT_EQ(mtimeOf(secured), 1100000000);
        EXPECT_EQ(entries(), 1u);

        // The same item and the same phrase undo it; name, bytes, attributes, key record and time
        // must all be back.
        ASSERT_TRUE(security.SecureLinkedFile(false, pass));
        EXPECT_EQ(item.path(), path);
        EXPECT_EQ(readFile(path), original);
        EXPECT_FALSE(item.hasKey());
        EXPECT_FALSE(IsFileHidden(path));
        EXPECT_FALSE(IsFileReadOnly(path));
        EXPECT_EQ(mtimeOf(path), 1100000000);
        EXPECT_EQ(entries(), 1u);
        // The next size counts entries again and needs an empty folder.
        fs::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, FileSecurityRoundTrip, testing::ValuesIn(allCombos()), comboName);

TEST_F(FileSecurityTest, InternalDataRoundTripsThroughTheVolume)
{
    for (size_t size : kSizes) {
        // This path names nothing on disk; the data lives in the item and the path must stay the
        // same throughout.
        FakeItem item(FileKind::Internal, "stored/photo.jpg");
        item.data = contentsOf(size, 3);
        const std::vector<uint8_t> original = item.data;
        FileSecurity security(item, &volume_);
        ASSERT_TRUE(security.SecureLinkedFile(true, nullptr));
        EXPECT_TRUE(item.hasKey());
        if (size >= 8) {
            EXPECT_NE(item.data, original);
        }
        ASSERT_TRUE(security.SecureLinkedFile(false, nullptr));
        EXPECT_FALSE(item.hasKey());
        EXPECT_EQ(item.data, original);
        EXPECT_EQ(item.path(), "stored/photo.jpg");
    }
}

// ---- Wrong keys ----

TEST_F(FileSecurityTest, AWrongKeyIsDetectedAndChangesNothing)
{
    // An external file keeps no key, so the phrase given at unsecuring is the one that gets
    // tested.
    volume_.options[kExternalFileOption] = kExternalPromptedPassword;
    // Size 0 is left out: the sum of no bytes is 0 under any key, so the check record cannot tell
    // a wrong one there.
    for (size_t size : { size_t(1), size_t(1024), size_t(1025), size_t(1032), kLargeSize }) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> original = contentsOf(size, 11);
        const std::string path = make("letter.txt", original);
        FakeItem item(FileKind::External, path);
        FileSecurity security(item, &volume_);
        ASSERT_TRUE(security.SecureLinkedFile(true, "right phrase"));
        const std::string secured = item.path();
        ASSERT_EQ(secured, path + ".se!");
        const std::vector<uint8_t> enciphered = readFile(secured);

        EXPECT_FALSE(security.SecureLinkedFile(false, "wrong phrase"));
        EXPECT_EQ(security.lastContents().result, ContentsResult::WrongKey);
        EXPECT_EQ(item.path(), secured);
        // The failed attempt must leave the enciphered file byte for byte, or the right phrase
        // could not open it afterwards.
        EXPECT_EQ(readFile(secured), enciphered);
        EXPECT_EQ(mtimeOf(secured), 1100000000);
        EXPECT_EQ(entries(), 1u); // no new file left behind

        // The right key still opens it.
        ASSERT_TRUE(security.SecureLinkedFile(false, "right phrase"));
        EXPECT_EQ(readFile(path), original);
        fs::remove(path);
    }
}

TEST_F(FileSecurityTest, CryptFileAloneKeepsTheCheckRecordLayout)
{
    const std::string path = make("empty.dat", {});
    FakeItem item(FileKind::External, path);
    FileSecurity security(item, &volume_);
    SecurityKey key;
    ASSERT_TRUE(key.Obtain(3, nullptr, "some phrase"));
    // CryptFile works on the contents alone, so the file keeps its name and is read again under
    // the same path.
    ASSERT_TRUE(security.CryptFile(true, key));
    const std::vector<uint8_t> record = readFile(path);
    ASSERT_EQ(record.size(), 8u);
    EXPECT_EQ(record[4] | record[5] | record[6] | record[7], 0); // checksum of nothing, high byte 0
    // The item is told to close its data so that no open handle stays on the file being replaced.
    EXPECT_EQ(item.closeCalls, 1);

    ASSERT_TRUE(security.CryptFile(false, key));
    EXPECT_TRUE(readFile(path).empty());

    // The check record covers at most the first 1024 plain bytes.
    const std::vector<uint8_t> bytes = contentsOf(3000, 5);
    writeFile(path, bytes);
    ASSERT_TRUE(security.CryptFile(true, key));
    const std::vector<uint8_t> enciphered = readFile(path);
    // Of 3000 bytes the first 1024 are summed. Their sum is at most 1024 * 255 = 261120, so it
    // fits the record's 24 bits and leaves byte 7 at 0.
    uint32_t sum = 0;
    for (size_t i = 0; i < 1024; ++i)
        sum += bytes[i];
    EXPECT_EQ(uint32_t(enciphered[4]) | uint32_t(enciphered[5]) << 8 | uint32_t(enciphered[6]) << 16,
        sum & 0xFFFFFF);
    EXPECT_EQ(enciphered[7], 0);

    // Too short to be enciphered at all.
    writeFile(path, { 1, 2, 3 });
    // Three bytes cannot hold the eight-byte record, so the answer is NotEnciphered and not
    // WrongKey, and the file is left as it was.
    EXPECT_FALSE(security.CryptFile(false, key));
    EXPECT_EQ(security.lastContents().result, ContentsResult::NotEnciphered);
    EXPECT_EQ(readFile(path), std::vector<uint8_t>({ 1, 2, 3 }));
}

// ---- Safe replacement ----

TEST_F(FileSecurityTest, TheNewFormReplacesTheOldFileWhoseContentsAreWiped)
{
    volume_.options[kExternalFileOption] = kExternalVolumePassword;
    const std::vector<uint8_t> original = contentsOf(10000, 9);
    const std::string path = make("report.pdf", original);
    // Needs a file system under HOME that supports user attributes; the new file must carry this
    // one over.
    ASSERT_EQ(::setxattr(path.c_str(), "user.comment", "kept", 4, 0), 0);
    // No write bit at all: the replacement and the wipe have to work in spite of it, and the new
    // file must have the same mode.
    ASSERT_EQ(::chmod(path.c_str(), 0440), 0);
    // Opened before securing: the descriptor goes on referring to the old file after another has
    // taken its name, which makes the wipe visible.
    const int oldFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(oldFd, 0);

    FakeItem item(FileKind::External, path);
    FileSecurity security(item, &volume_);
    ASSERT_TRUE(security.SecureLinkedFile(true, nullptr));
    EXPECT_TRUE(security.lastContents().oldContentsWiped);

    // The old file, reachable only through the open descriptor, holds zeros now.
    std::vector<uint8_t> old(original.size());
    ASSERT_EQ(::pread(oldFd, old.data(), old.size(), 0), ssize_t(old.size()));
    EXPECT_EQ(old, std::vector<uint8_t>(original.size(), 0));
    ::close(oldFd);

    struct stat st { };
    ASSERT_EQ(::stat(item.path().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 07777, 0440u);
    // Filled with zeros because getxattr writes the four bytes without a closing zero.
    char value[8] = {};
    EXPECT_EQ(::getxattr(item.path().c_str(), "user.comment", value, sizeof(value)), 4);
    EXPECT_EQ(std::string(value), "kept");
    EXPECT_EQ(entries(), 1u);

    ASSERT_TRUE(security.SecureLinkedFile(false, nullptr));
    EXPECT_EQ(readFile(path), original);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0440u);
}

TEST_F(FileSecurityTest, FilesWithOtherNamesAreRefused)
{
    volume_.options[kExternalFileOption] = kExternalVolumePassword;
    const std::vector<uint8_t> original = contentsOf(100, 2);
    const std::string path = make("shared.txt", original);
    const std::string other = (dir_ / "other name.txt").string();
    // A second name for the same file. Replacing and wiping it under one name would destroy what
    // the other name shows, so the engine is expected to refuse and leave both readable.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);

    FakeItem item(FileKind::External, path);
    FileSecurity security(item, &volume_);
    EXPECT_FALSE(security.SecureLinkedFile(true, nullptr));
    EXPECT_EQ(security.lastContents().result, ContentsResult::Refused);
    EXPECT_EQ(item.path(), path);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(readFile(other), original);
}

// ---- What is left alone ----

TEST_F(FileSecurityTest, NothingHappensWithoutVolumeKeyAccessOrForType107AndAPlainFileNeedsNoUnsecuring)
{
    volume_.options[kExternalFileOption] = kExternalVolumePassword;
    volume_.options[kSecuredFilesMode] = kMangleExternal;
    const std::vector<uint8_t> original = contentsOf(50, 1);
    const std::string path = make("keep.me", original);

    FakeItem item(FileKind::External, path);
    FileSecurity noVolume(item, nullptr);
    EXPECT_FALSE(noVolume.SecureLinkedFile(true, nullptr));

    // Each refusal below is tried with one condition changed, so that it has a single cause.
    item.type = SecuredItem::kNeverSecuredType;
    FileSecurity neverSecured(item, &volume_);
    EXPECT_FALSE(neverSecured.SecureLinkedFile(true, nullptr));
    item.type = 1;

    volume_.options[kAccessMode] = kAccessLinked | kAccessInternal;
    FileSecurity noAccess(item, &volume_);
    EXPECT_FALSE(noAccess.SecureLinkedFile(true, nullptr));
    // Given back, so that the next refusal can come just from the missing volume key.
    volume_.options[kAccessMode] |= kAccessExternal;

    // Slot 0 stays empty for the rest of the test, including the unsecuring cases that follow.
    volume_.ciphers.clear(0);
    FileSecurity noVolumeKey(item, &volume_);
    EXPECT_FALSE(noVolumeKey.SecureLinkedFile(true, nullptr));

    // Mangling was switched on, so an unchanged path also shows that no refused call went as far
    // as the name.
    EXPECT_EQ(item.path(), path);
    EXPECT_EQ(readFile(path), original);

    // Unsecuring without a volume key changes nothing either; it has failed only for a file that
    // is marked or keyed as secured, since a plain one has nothing to undo.
    const std::string marked = make("shut.jpg.se!", original);
    FakeItem keyed(FileKind::Linked, make("keyed.jpg", original));
    // Even an empty key record makes the item count as secured; its file is plain and its name
    // unmarked.
    keyed.storeKeyRecord(SecurityKey {});
    FakeItem plainLinked(FileKind::Linked, path);
    FakeItem markedExternal(FileKind::External, marked);
    // Each row differs in what marks the file as secured. Rows with neither mark nor record are
    // expected to succeed without doing anything, even with no volume.
    const struct {
        const char* name;
        FakeItem* item;
        SecuredVolume* volume;
        bool done;
    } unsecure[] = {
        { "plain external", &item, &volume_, true },
        { "plain linked", &plainLinked, &volume_, true },
        { "plain, no volume", &item, nullptr, true },
        { "marked name", &markedExternal, &volume_, false },
        { "key record", &keyed, &volume_, false },
    };
    for (const auto& c : unsecure) {
        SCOPED_TRACE(c.name);
        const std::string before = c.item->path();
        FileSecurity security(*c.item, c.volume);
        EXPECT_EQ(security.SecureLinkedFile(false, nullptr), c.done);
        EXPECT_EQ(c.item->path(), before);
        EXPECT_EQ(readFile(before), original);
    }
    // A failed unsecuring must not drop the record: without it an enciphered file could not be
    // opened again.
    EXPECT_TRUE(keyed.hasKey());
}

TEST_F(FileSecurityTest, AMissingKeyLeavesTheContentsButNamesStillFollow)
{
    volume_.options[kExternalFileOption] = kExternalPromptedPassword;
    volume_.options[kSecuredFilesMode] = kMangleExternal;
    prompt_.outcome = PasswordAnswer::Outcome::Cancel;
    const std::vector<uint8_t> original = contentsOf(2000, 4);
    const std::string path = make("diary.txt", original);
    FakeItem item(FileKind::External, path);
    FileSecurity security(item, &volume_);

    // False because the contents stayed plain, although the name was packed. A false result
    // therefore does not mean that nothing changed.
    EXPECT_FALSE(security.SecureLinkedFile(true, nullptr));
    EXPECT_EQ(prompt_.asked, 1);
    EXPECT_EQ(hiddenStateOfPath(item.path()), 3); // packed, not enciphered
    EXPECT_EQ(readFile(item.path()), original);

    // State 3 says the contents are plain, so no key is needed and this succeeds while the prompt
    // is still set to cancel.
    EXPECT_TRUE(security.SecureLinkedFile(false, nullptr));
    EXPECT_EQ(item.path(), path);
    EXPECT_EQ(readFile(path), original);
}

TEST_F(FileSecurityTest, PromptedPassPhrasesRoundTrip)
{
    volume_.options[kExternalFileOption] = kExternalPromptedPassword;
    const std::vector<uint8_t> original = contentsOf(4096, 8);
    const std::string path = make("song.wav", original);
    FakeItem item(FileKind::External, path);
    FileSecurity security(item, &volume_);
    ASSERT_TRUE(security.SecureLinkedFile(true, nullptr));
    EXPECT_EQ(prompt_.asked, 1);
    ASSERT_TRUE(security.SecureLinkedFile(false, nullptr));
    EXPECT_EQ(prompt_.asked, 2);
    EXPECT_EQ(readFile(path), original);
    // The prompt is told a new key is being made, and when a file secured before is opened.
    EXPECT_EQ(
        prompt_.uses, (std::vector<PassPhraseUse> { PassPhraseUse::NewKey, PassPhraseUse::ExistingKey }));

    // A file secured with a phrase longer than a key's own bytes opens with that phrase only:
    // not with its first bytes alone, nor with a character more.
    const std::string longPhrase = "Forty characters of a pass phrase, typed";
    ASSERT_EQ(longPhrase.size(), 40u);
    prompt_.phrase = longPhrase;
    ASSERT_TRUE(security.SecureLinkedFile(true, nullptr));
    // The first bytes alone would pass if the key were simply cut from the phrase, and the longer
    // form would pass if the extra character were dropped.
    for (const std::string& alike : { longPhrase.substr(0, SecurityKey::kMaxLength), longPhrase + "!" }) {
        prompt_.phrase = alike;
        EXPECT_FALSE(security.SecureLinkedFile(false, nullptr)) << alike;
        EXPECT_EQ(item.path(), path + ".se!");
    }
    prompt_.phrase = longPhrase;
    ASSERT_TRUE(security.SecureLinkedFile(false, nullptr));
    EXPECT_EQ(readFile(path), original);

    // One secured with that phrase by an earlier build (its key made of the phrase's own first
    // bytes) still opens with it.
    {
        SecurityKey earlier;
        // Derive makes the key straight from the phrase's bytes, unlike the path taken by the
        // prompt above.
        const std::unique_ptr<Blowfish> cipher = earlier.Derive(longPhrase, 3);
        ASSERT_NE(cipher, nullptr);
        // The default wipe settings have level 0, so the old contents are replaced without an
        // overwrite pass.
        ASSERT_EQ(TransformFileContents(path, true, *cipher, WipeSettings {}).result, ContentsResult::Done);
        // TransformFileContents changes contents alone, so the mark in the name and the item's
        // path are set by hand to look like a secured file.
        fs::rename(path, path + ".se!");
        item.setPath(path + ".se!");
    }
    ASSERT_TRUE(security.SecureLinkedFile(false, nullptr));
    EXPECT_EQ(item.path(), path);
    EXPECT_EQ(readFile(path), original);
    prompt_.phrase = "prompted phrase";

    // A linked file keeps its key: unsecuring asks nothing.
    volume_.options[kLinkedFileOption] = kLinkedPromptedPassword;
    FakeItem linked(FileKind::Linked, path);
    FileSecurity linkedSecurity(linked, &volume_);
    ASSERT_TRUE(linkedSecurity.SecureLinkedFile(true, nullptr));
    // Two for the short phrase, one to secure with the long one, two wrong tries, one right, one
    // for the earlier key and one here make 8. Unsecuring must add none.
    EXPECT_EQ(prompt_.asked, 8);
    ASSERT_TRUE(linkedSecurity.SecureLinkedFile(false, nullptr));
    EXPECT_EQ(prompt_.asked, 8);
    EXPECT_EQ(readFile(path), original);
}

// ---- External files that enter the volume ----

TEST_F(FileSecurityTest, CopyingIntoTheVolumeWipesTheDiskFile)
{
    volume_.options[kExternalFileOption] = kExternalCopyIntoVolume;
    const std::string path = make("scan.tif", contentsOf(5000, 6));
    FakeItem item(FileKind::External, path);
    FileSecurity security(item, &volume_);

    // The volume refuses the copy, so the disk file is still the sole one and must not be wiped.
    volume_.acceptAdd = false;
    EXPECT_FALSE(security.SecureLinkedFile(true, nullptr));
    EXPECT_TRUE(fs::exists(path));

    volume_.acceptAdd = true;
    EXPECT_TRUE(security.SecureLinkedFile(true, nullptr));
    // The refused attempt is counted as well as the successful one.
    EXPECT_EQ(volume_.addedPaths.size(), 2u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(entries(), 0u);
}

TEST_F(FileSecurityTest, LinkingIntoTheVolumeNeedsLinkedFileSecurity)
{
    volume_.options[kExternalFileOption] = kExternalLinkIntoVolume;
    volume_.options[kLinkedFileOption] = kLinkedVolumePassword;
    const std::vector<uint8_t> original = contentsOf(3000, 12);
    const std::string path = make("clip.mpg", original);
    FakeItem item(FileKind::External, path);
    FileSecurity security(item, &volume_);
    std::vector<std::string> notices;
    security.setNoticeHandler([&](std::string_view text) { notices.emplace_back(text); });

    // With the linked bit missing, the file could be linked but not secured as a linked file. The
    // engine is expected to say so and to stop before linking it.
    volume_.options[kAccessMode] = kAccessExternal;
    EXPECT_FALSE(security.SecureLinkedFile(true, nullptr));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Cannot secure - check Linked File Security Options.");
    EXPECT_TRUE(volume_.linkedPaths.empty());

    volume_.options[kAccessMode] = kAccessExternal | kAccessLinked;
    EXPECT_TRUE(security.SecureLinkedFile(true, nullptr));
    ASSERT_NE(volume_.lastLinked, nullptr);
    // The external item follows the renaming done for the linked file, so its owner still finds
    // it.
    EXPECT_EQ(item.path(), path + ".se!");
    EXPECT_EQ(readFile(item.path()).size(), original.size() + 8);
}

// ---- Names and marks ----

TEST_F(FileSecurityTest, APackedNameTakesTheMarkOfNewlyEncipheredContents)
{
    // Packed while linked files were not enciphered...
    volume_.options[kSecuredFilesMode] = kMangleLinked;
    volume_.options[kLinkedFileOption] = kLinkedNoEncryption;
    const std::vector<uint8_t> original = contentsOf(1500, 13);
    const std::string path = make("beach.jpg", original);
    FakeItem item(FileKind::Linked, path);
    FileSecurity security(item, &volume_);
    ASSERT_TRUE(security.SecureLinkedFile(true, nullptr));
    ASSERT_EQ(hiddenStateOfPath(item.path()), 3);

    // ...then secured again with encryption on: the mark must say so.
    volume_.options[kLinkedFileOption] = kLinkedFilePassword;
    ASSERT_TRUE(security.SecureLinkedFile(true, nullptr));
    // The packed name has to change from state 3 to 2. With the old mark, unsecuring would take
    // the contents for plain and leave them enciphered.
    EXPECT_EQ(hiddenStateOfPath(item.path()), 2);
    EXPECT_EQ(readFile(item.path()).size(), original.size() + 8);

    ASSERT_TRUE(security.SecureLinkedFile(false, nullptr));
    EXPECT_EQ(item.path(), path);
    EXPECT_EQ(readFile(path), original);
}

TEST_F(FileSecurityTest, TheSecurityToolActsWhateverTheOptions)
{
    // This clears the access word too, so SecureLinkedFile would be allowed no kind of file; the
    // direct calls must work all the same.
    for (int word = 0; word < 8; ++word)
        volume_.options[word] = 0;
    const std::vector<uint8_t> original = contentsOf(1025, 14);
    const std::string path = make("tool target.png", original);
    FakeItem item(FileKind::External, path);
    FileSecurity security(item, &volume_);

    ASSERT_TRUE(security.SetMangled(true));
    EXPECT_EQ(hiddenStateOfPath(item.path()), 3);
    EXPECT_TRUE(security.SetMangled(true)); // already so
    ASSERT_TRUE(security.SetEncrypted(true, "tool phrase"));
    EXPECT_EQ(hiddenStateOfPath(item.path()), 2);
    EXPECT_EQ(readFile(item.path()).size(), original.size() + 8);
    // Must succeed without enciphering a second time: the single deciphering that follows has to
    // give the original bytes back.
    EXPECT_TRUE(security.SetEncrypted(true, "tool phrase")); // already so
    ASSERT_TRUE(security.SetEncrypted(false, "tool phrase"));
    // Deciphering leaves the name packed and just changes its mark; restoring the name is a
    // separate step.
    EXPECT_EQ(hiddenStateOfPath(item.path()), 3);
    ASSERT_TRUE(security.SetMangled(false));
    EXPECT_EQ(item.path(), path);
    EXPECT_EQ(readFile(path), original);

    // A linked file with a random key is deciphered with the key it keeps.
    volume_.options[kLinkedFileOption] = kLinkedRandomPassword;
    FakeItem linked(FileKind::Linked, path);
    FileSecurity linkedSecurity(linked, &volume_);
    ASSERT_TRUE(linkedSecurity.SetEncrypted(true, nullptr));
    EXPECT_TRUE(linked.hasKey());
    EXPECT_EQ(linked.path(), path + ".se!");
    // No phrase is passed, so the key can come just from the record the item kept; the record is
    // gone once the contents are plain.
    ASSERT_TRUE(linkedSecurity.SetEncrypted(false, nullptr));
    EXPECT_FALSE(linked.hasKey());
    EXPECT_EQ(readFile(path), original);
}

TEST_F(FileSecurityTest, AttributesAreSetAndCleared)
{
    const std::string path = make("attr.txt", contentsOf(10, 1));
    FakeItem item(FileKind::External, path);
    FileSecurity security(item, &volume_);
    // The first argument is the hidden attribute, the second read-only: 1 sets, 0 clears, and 2
    // leaves it as it is.
    ASSERT_TRUE(security.SetAttributes(1, 1));
    EXPECT_TRUE(IsFileHidden(path));
    EXPECT_TRUE(IsFileReadOnly(path));
    ASSERT_TRUE(security.SetAttributes(2, 0)); // hidden left, read-only cleared
    EXPECT_TRUE(IsFileHidden(path));
    EXPECT_FALSE(IsFileReadOnly(path));
    ASSERT_TRUE(security.SetAttributes(0, 2));
    EXPECT_FALSE(IsFileHidden(path));

    FakeItem internal(FileKind::Internal, "inside");
    FileSecurity insideSecurity(internal, &volume_);
    // An internal file has no attributes on disk to set, and the call reports that as a failure.
    EXPECT_FALSE(insideSecurity.SetAttributes(1, 1));
}

} // namespace
} // namespace quarn
