/*
 * Pins down the contract that the stream classes share: what open, read, write, seek, tell, size
 * and close answer, including on refusal. The base class is tested as a stream that does nothing,
 * then one set of parameterised tests runs against both the memory and the file stream through a
 * factory that builds a stream with given content. Last come the points particular to one kind,
 * such as a missing file or the open and close counters.
 */
#include "core/files/data_stream.h"
#include "core/files/file_data_stream.h"
#include "core/files/memory_data_stream.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quarn {
namespace {

// The base class can be used as it is: a read reports 0 bytes and leaves the caller's buffer
// untouched, and open fails with or without a mode.
TEST(DataStream, BaseOperationsDoNothingAndAnswerZero)
{
    DataStream stream;
    char buffer[4] = { 1, 2, 3, 4 };
    EXPECT_EQ(stream.read(buffer, 4), 0);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(stream.write(buffer, 4), 0);
    EXPECT_EQ(stream.seek(10), 0);
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(stream.close(), 0);
    stream.lock();
    stream.unlock();
    EXPECT_FALSE(stream.open("rb"));
    EXPECT_FALSE(stream.open());
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(stream.item(), nullptr);
}

std::filesystem::path tempFile(const std::string& name)
{
    auto dir = std::filesystem::path(std::getenv("HOME")) / "streams";
    // Creating a directory that already exists is no error. The file itself is not created here,
    // which the missing-file test relies on.
    std::filesystem::create_directories(dir);
    return dir / name;
}

// Both plain streams must behave alike: they stand in for each other in the readers' tests.
struct StreamKind {
    // Also becomes the suffix of the test names, so it has to be a valid identifier part and
    // unique among the kinds.
    const char* name;
    // Returns a stream that holds the content but is not open yet.
    std::function<std::unique_ptr<DataStream>(const std::string& content)> make;
};

// GoogleTest finds this overload by argument type; without it a failing case would show the
// parameter as raw bytes.
void PrintTo(const StreamKind& kind, std::ostream* os)
{
    *os << kind.name;
}

class PlainStreams : public ::testing::TestWithParam<StreamKind> { };

TEST_P(PlainStreams, ReadSeekTellAndSizeFollowTheData)
{
    auto stream = GetParam().make("0123456789");
    char buf[16] = {};
    EXPECT_EQ(stream->read(buf, 4), 0) << "reading needs an open stream";
    ASSERT_TRUE(stream->open());
    EXPECT_EQ(stream->size(), 10);
    EXPECT_EQ(stream->read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(stream->tell(), 4);
    EXPECT_EQ(stream->seek(8), 8);
    // Of the 16 bytes asked for, 2 remain after offset 8. The next read returns 0, which is how
    // the end shows.
    EXPECT_EQ(stream->read(buf, 16), 2) << "a short read at the end";
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(stream->read(buf, 16), 0);
    // seek returns the new position, or -1 when it refuses.
    EXPECT_EQ(stream->seek(-1), -1);
    EXPECT_EQ(stream->tell(), 10) << "a refused seek leaves the position";
    ASSERT_TRUE(stream->open()) << "opening again starts from the beginning";
    EXPECT_EQ(stream->read(buf, 1), 1);
    EXPECT_EQ(buf[0], '0');
    EXPECT_EQ(stream->close(), 1);
    EXPECT_EQ(stream->read(buf, 1), 0);
}

// Opening with \"wb\" drops the old contents. Writing \"XY\" at offset 2 of \"abcdef\" overwrites
// in place, so the size stays 6.
TEST_P(PlainStreams, WritingReplacesTheDataAndReadsBack)
{
    auto stream = GetParam().make("old contents");
    ASSERT_TRUE(stream->open("wb"));
    EXPECT_EQ(stream->size(), 0);
    EXPECT_EQ(stream->write("abcdef", 6), 6);
    EXPECT_EQ(stream->seek(2), 2);
    EXPECT_EQ(stream->write("XY", 2), 2);
    EXPECT_EQ(stream->size(), 6);
    stream->close();
    ASSERT_TRUE(stream->open());
    char buf[8] = {};
    EXPECT_EQ(stream->read(buf, 8), 6);
    EXPECT_EQ(std::string(buf, 6), "abXYef");
    EXPECT_EQ(stream->write("zz", 2), 0) << "a stream opened for reading does not write";
}

TEST_P(PlainStreams, BadModeTextsAreRefused)
{
    auto stream = GetParam().make("x");
    for (const char* mode : { "", "x", "rq", "wz+" })
        EXPECT_FALSE(stream->open(mode)) << mode;
    EXPECT_FALSE(stream->open(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlainStreams,
    ::testing::Values(StreamKind { "Memory",
                          [](const std::string& content) -> std::unique_ptr<DataStream> {
                              return std::make_unique<MemoryDataStream>(content.data(), content.size());
                          } },
        StreamKind { "File",
            [](const std::string& content) -> std::unique_ptr<DataStream> {
                // The counter gives every stream its own file, so what one test writes cannot show
                // up in another.
                static int n = 0;
                auto path = tempFile("f" + std::to_string(++n));
                // The temporary stream is destroyed at the end of this statement, which flushes
                // and closes the file before FileDataStream can open it.
                std::ofstream(path, std::ios::binary) << content;
                return std::make_unique<FileDataStream>(path.string());
            } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileDataStream, MissingFileDoesNotOpenAndHasNoSize)
{
    FileDataStream stream(tempFile("missing").string());
    EXPECT_FALSE(stream.open());
    EXPECT_EQ(stream.size(), 0);
    EXPECT_EQ(stream.close(), 0) << "closing a stream that was never opened is harmless";
}

// In append mode the write lands at the end although the position was moved to 0. The second close
// finds the stream closed already and is not counted.
TEST(MemoryDataStream, AppendWritesAtTheEndAndCountsOpensAndCloses)
{
    MemoryDataStream stream(std::vector<std::uint8_t> { 'a', 'b' });
    ASSERT_TRUE(stream.open("ab"));
    EXPECT_EQ(stream.seek(0), 0);
    EXPECT_EQ(stream.write("c", 1), 1);
    EXPECT_EQ(stream.bytes(), (std::vector<std::uint8_t> { 'a', 'b', 'c' }));
    stream.close();
    stream.close();
    EXPECT_EQ(stream.openCount(), 1);
    EXPECT_EQ(stream.closeCount(), 1);
}

} // namespace
} // namespace quarn
