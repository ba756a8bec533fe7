#include "catalogue/media_type.h"
#include "catalogue/picture_reader_factory.h"
#include "core/files/memory_data_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {

// The catalogue only ever sees pictures through the registered table; this test program
// gives the picture type a body of its own to tell the readers apart.
class DibImage {
public:
    int reader = 0;
    bool valid = true;
    int flags = 0;
};

namespace {

// The table holds plain functions, which carry no state, so the tests steer and watch them through
// these globals; SetUp resets both.
int gDestroyed = 0;
bool gNextValid = true;

// Leaves the stream open on return, so a closed stream afterwards is the factory's doing.
template <int Reader> DibImage* readWith(DataStream* stream, int flags, std::string* text)
{
    stream->open();
    auto* picture = new DibImage;
    picture->reader = Reader;
    picture->valid = gNextValid;
    picture->flags = flags;
    if (text != nullptr)
        *text = "comment";
    return picture;
}

bool isValid(const DibImage* picture)
{
    return picture->valid;
}

void destroy(DibImage* picture)
{
    ++gDestroyed;
    delete picture;
}

constexpr int kMovie = 100;

// Entries are matched by position, so their order must follow the table's fields.
const PictureReaderTable kTable = {
    readWith<2>,
    readWith<3>,
    readWith<4>,
    readWith<5>,
    readWith<6>,
    readWith<8>,
    readWith<11>,
    readWith<kMovie>,
    isValid,
    destroy,
};

class PictureReaderFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = registerPictureReaders(&kTable);
        gDestroyed = 0;
        gNextValid = true;
    }
    void TearDown() override { registerPictureReaders(previous_); }

    const PictureReaderTable* previous_ = nullptr;
};

TEST_F(PictureReaderFactory, PicksTheReaderByTypeAndClosesTheStream)
{
    // Types 23, 25 and 70 share the movie reader; the types marked 0 have no reader and must give
    // null.
    const struct {
        int type;
        int reader; // 0: no picture
    } cases[] = { { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 }, { 8, 8 }, { 11, 11 }, { 23, kMovie },
        { 25, kMovie }, { 70, kMovie }, { 7, 0 }, { 12, 0 }, { 29, 0 }, { 0, 0 }, { 200, 0 } };
    for (const auto& c : cases) {
        MemoryDataStream stream(std::vector<std::uint8_t>(4, 0));
        std::string text = "stale";
        DibImage* picture = createPictureReader(&stream, c.type, 24, &text);
        if (c.reader == 0) {
            EXPECT_EQ(picture, nullptr) << c.type;
        } else {
            ASSERT_NE(picture, nullptr) << c.type;
            EXPECT_EQ(picture->reader, c.reader);
            // Only the JPEG reader gets the flags and the side text.
            EXPECT_EQ(picture->flags, c.type == 2 ? 24 : 0);
            EXPECT_EQ(text, c.type == 2 ? "comment" : "") << c.type;
        }
        EXPECT_FALSE(stream.isOpen()) << c.type;
        // Also runs with null for the types without a reader, so null must be accepted.
        destroyPicture(picture);
    }
}

TEST_F(PictureReaderFactory, FreesAnInvalidPicture)
{
    gNextValid = false;
    MemoryDataStream stream(std::vector<std::uint8_t>(4, 0));
    // The reader does return a picture here; the factory finds it invalid, destroys it once and
    // returns null.
    EXPECT_EQ(createPictureReader(&stream, 4, 24, nullptr), nullptr);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_FALSE(stream.isOpen());
}

TEST_F(PictureReaderFactory, MakesNothingWithoutReadersOrStream)
{
    EXPECT_EQ(createPictureReader(nullptr, 2, 24, nullptr), nullptr);
    registerPictureReaders(nullptr);
    MemoryDataStream stream(std::vector<std::uint8_t>(4, 0));
    // Opened by hand because no reader will run; the factory must close it even with no table
    // registered.
    ASSERT_TRUE(stream.open());
    EXPECT_EQ(createPictureReader(&stream, 2, 24, nullptr), nullptr);
    EXPECT_FALSE(stream.isOpen());
    destroyPicture(nullptr);
}

} // namespace
} // namespace quarn
