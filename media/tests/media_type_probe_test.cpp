// The sound and movie type probe: types come from what a file holds (GStreamer's type
// finding), the catalogue's add takes them through its hook, and content without a type id
// of its own keeps the type of the file's name.
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/media_type.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/store/graph_media_type.h"
#include "media/playback/media_type_probe.h"
#include "playback_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using catalogue_testing::freshFolder;
using playback_testing::testMedia;

std::string copyAs(const std::string& from, const std::string& folder, const std::string& name)
{
    const std::string to = folder + "/" + name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
}

std::string writeMidi(const std::string& path)
{
    const unsigned char bytes[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0,
        0, 0, 12, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00 };
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return path;
}

TEST(MediaTypeProbe, TheContentDecidesNotTheName)
{
    const playback_testing::TestMedia& media = testMedia();
    const std::string folder = freshFolder("probe");
    const std::string text = folder + "/notes.avi";
    std::ofstream(text) << "Plain words, no movie at all.\n";
    struct Case {
        std::string path;
        std::string name;
        int typeId;
    };
    for (const Case& c : {
             Case { media.wav, "audio/x-wav", 12 },
             Case { media.avi, "video/x-msvideo", 70 }, // "AVI Media", not the unnamed 25
             Case { copyAs(media.wav, folder, "tone.avi"), "audio/x-wav", 12 },
             Case { copyAs(media.avi, folder, "pattern.wav"), "video/x-msvideo", 70 },
             Case { writeMidi(folder + "/song.wav"), "audio/midi", 18 },
             Case { media.ogg, "audio/ogg", 0 }, // no type id of its own
             Case { media.theora, "video/ogg", 0 },
             Case { text, "", 0 },
             Case { folder + "/missing.avi", "", 0 },
         }) {
        SCOPED_TRACE(c.path);
        const ContentType found = ProbeFile(c.path.c_str());
        EXPECT_EQ(found.name.rfind(c.name, 0), 0u) << found.name;
        EXPECT_EQ(found.typeId, c.typeId);
        MediaTypeHolder type;
        type.majortype = kMediaTypeAudio; // left alone when nothing is recognised
        EXPECT_EQ(MediaTypeFromFile(c.path.c_str(), &type), c.typeId);
        if (c.name.empty()) {
            EXPECT_EQ(type.majortype, kMediaTypeAudio);
        }
    }
    EXPECT_EQ(ProbeFile(nullptr).typeId, 0);
}

TEST(MediaTypeProbe, AddingASoundOrMovieAsksTheProbe)
{
    const playback_testing::TestMedia& media = testMedia();
    const std::string folder = freshFolder("probe-add");
    const std::string wavAsMp3 = copyAs(media.wav, folder, "tone.mp3");
    const std::string midiAsWav = writeMidi(folder + "/song.wav");
    const std::string oggAsWav = copyAs(media.ogg, folder, "tone2.wav");
    struct Case {
        std::string path;
        int withProbe;
        int withoutProbe;
    };
    const Case cases[] = { { wavAsMp3, 12, 22 }, { midiAsWav, 18, 12 }, { oggAsWav, 12, 12 } };
    for (const bool probe : { true, false }) {
        SCOPED_TRACE(probe);
        if (probe) {
            ASSERT_TRUE(InstallGraphMediaTypeProbe());
        } else {
            GraphMediaType::SetProbe(nullptr);
            GraphMediaType::SetSizeProbe(nullptr);
        }
        Volume volume(catalogue_testing::freshVolumePath(probe ? "probe.vol" : "no-probe.vol"));
        ASSERT_TRUE(volume.loaded());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            FileItem item;
            ASSERT_EQ(volume.addFileByPath(item, c.path.c_str()), 1);
            EXPECT_EQ(item.fileType(), probe ? c.withProbe : c.withoutProbe);
            // A stored copy is found the same through its stream.
            FileItemStream stream(&item);
            ASSERT_TRUE(stream.open());
            EXPECT_EQ(ProbeStream(stream).typeId, ProbeFile(c.path.c_str()).typeId);
        }
        // A movie is typed by the type table's name for it and gets its frame size.
        FileItem movie;
        ASSERT_EQ(volume.addFileByPath(movie, media.avi.c_str()), 1);
        EXPECT_EQ(movie.fileType(), probe ? 70 : 25);
        EXPECT_EQ(movie.values().pixelWidth(), probe ? 160 : 0);
        EXPECT_EQ(movie.values().pixelHeight(), probe ? 120 : 0);
    }
    GraphMediaType::SetProbe(nullptr);
    GraphMediaType::SetSizeProbe(nullptr);
}

} // namespace
} // namespace quarn
