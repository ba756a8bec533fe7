// The thumbnail album's pages: their exact bytes, page files and links numbered alike, texts
// escaped, copies under plain names inside the output folder, pictures that cannot be read, and
// the album stopped midway.
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/thumbnail_album.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

std::string fileText(const std::string& path)
{
    // The bytes go into the string one by one with no line-end or encoding change, so the
    // comparisons below see a page exactly as it lies on disk.
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

// Pictures as the picture code would write them: a few bytes each, the thumbnail 64 x 48; a
// file whose name holds "broken" cannot be read.
class TestPictures : public AlbumPictures {
public:
    // The false return stands for a picture that cannot be decoded. The tests expect the album to
    // count such a file in result.skipped and go on, not to fail as a whole. The one byte 'p'
    // makes a copy written here easy to tell from a byte-for-byte copy of the source.
    bool writePicture(FileItem& file, const std::string& path, int, int) override
    {
        // The refusal comes before anything is written, so a file of that name in the output
        // folder could only have come from the album code itself.
        if (file.pathFileName().find("broken") != std::string::npos)
            return false;
        writeFile(path, { 'p' });
        return true;
    }
    // w and h are results: the size the thumbnail really got, which the album puts into the img
    // tag. The fixed 64 and 48 are therefore what the expected cells hold as width and height.
    bool writeThumbnail(FileItem& file, const std::string& path, int, int, int& w, int& h) override
    {
        if (file.pathFileName().find("broken") != std::string::npos)
            return false;
        writeFile(path, { 't' });
        w = 64;
        h = 48;
        return true;
    }
};

class ThumbnailAlbumTest : public ::testing::Test {
protected:
    // One row of two columns gives two cells a page, so the third readable picture starts page 2.
    // The title holds a two-byte UTF-8 letter and the characters <, > and &, so every exact page
    // comparison also covers the escaping of both kinds.
    void SetUp() override
    {
        source_ = freshFolder("album_source");
        out_ = freshFolder("album_out");
        options_.settings.directory = out_;
        options_.settings.rows = 1;
        options_.settings.cols = 2;
        options_.settings.title = "Caf\xC3\xA9 <Holiday> & more";
    }
    // Each picture gets the same 200 bytes with a JPEG header, whatever extension its name has.
    // The null volume makes the item stand for a plain file on disk, known by its path alone.
    FileItem picture(const std::string& name)
    {
        const std::string path = source_ + "/" + name;
        writeFile(path, withHeader(kJpegHeader, 200, 1));
        return FileItem(nullptr, path.c_str());
    }
    std::string source_;
    std::string out_;
    AlbumOptions options_;
    TestPictures pictures_;
};

TEST_F(ThumbnailAlbumTest, PagesAreExactAndLinkedByTheirOwnNames)
{
    // The second and third names need different escaping in links and in text; the last is refused
    // by TestPictures.
    const std::vector<FileItem> files
        = { picture("a.jpg"), picture("b & c.jpg"), picture("d\xC3\xA9.jpg"), picture("broken.jpg") };
    std::vector<std::string> status;
    // The callback's return value decides whether the album goes on: true continues, false
    // cancels, as the cancel test below relies on.
    const AlbumResult result
        = ThumbnailAlbum::write(files, options_, pictures_, [&](const std::string& text) {
              status.push_back(text);
              return true;
          });
    ASSERT_TRUE(result.written) << result.error;
    // Four files come in and three are written: two fill page 1 and one is left for page 2. The
    // unreadable file is counted apart and leaves no empty cell.
    EXPECT_EQ(result.pages, 2);
    EXPECT_EQ(result.pictures, 3);
    EXPECT_EQ(result.skipped, 1);
    // With more than one page, the number follows the page name from the first page on; a single
    // page has no number, as in page.htm below.
    EXPECT_EQ(result.firstPage, out_ + "/page1.htm");
    // The first and last messages differ only in the capital F of "Files". They are compared
    // exactly, so neither can be replaced by the other.
    EXPECT_EQ(status.front(), "Copying files");
    EXPECT_EQ(status[1], "Starting page 1");
    EXPECT_EQ(status[2], "Writing image a.jpg");
    EXPECT_EQ(status.back(), "Copying Files");
    const std::string head
        = "<html>\n<head>\n<meta http-equiv=\"Content-Type\"\n"
          "content=\"text/html; charset=iso-8859-1\">\n"
          "<meta name=\"GENERATOR\" content=\"Quarn 1.0\">\n<title>\n"
          "Caf&#233; &lt;Holiday&gt; &amp; more\n</title>\n</head>\n<body>\n"
          "<p align=\"center\"><font size=\"6\">Caf&#233; &lt;Holiday&gt; &amp; more</font></p>\n"
          "<div>\n<center>\n<table border=\"0\" cellspacing=\"12\">\n";
    const std::string foot
        = "<p align=\"center\"><font size=\"2\">Made with Quarn</font></p>\n</body>\n</html>\n";
    // The same file name appears in two escaped forms. Links carry percent-encoded UTF-8 bytes,
    // while visible text and the name attribute carry HTML escapes: "b & c.jpg" gives
    // b%20%26%20c.jpg in the link and b &amp; c.jpg in the text. Callers pass both forms
    // ready-made, so the lambda escapes nothing.
    auto cell = [](const std::string& copy, const std::string& thumb, const std::string& name) {
        return "<td>\n<p align=\"center\">\n<a href=\"./" + copy + "\">\n<img src=\"" + thumb
            + "\" border=\"1\" hspace=\"1\" vspace=\"1\" width=\"64\" height=\"48\" name=\"" + name
            + "\">\n</a><br>\n" + name + "\n</p>\n</td>\n";
    };
    // The first page links only forward, and to page2.htm, the very name under which the second
    // page is read below.
    EXPECT_EQ(fileText(out_ + "/page1.htm"),
        head + "\n\t<tr>\n\n" + cell("a.jpg", "tn_a.jpg", "a.jpg")
            + cell("b%20%26%20c.jpg", "tn_b%20%26%20c.jpg", "b &amp; c.jpg")
            + "\n\t</tr>\n\n</table>\n</center>\n</div>\n<p align=\"center\">\n   Page 1   \n"
              "<a href=\"page2.htm\">next</a>\n</p>\n"
            + foot);
    // The last page links only backward. Its row holds one cell and closes at once: no empty cell
    // pads it to two columns. The letter é is %C3%A9 in the link, its two UTF-8 bytes, but &#233;
    // in the text, its number in the declared character set.
    EXPECT_EQ(fileText(out_ + "/page2.htm"),
        head + "\n\t<tr>\n\n" + cell("d%C3%A9.jpg", "tn_d%C3%A9.jpg", "d&#233;.jpg")
            + "\n\t</tr>\n\n</table>\n</center>\n</div>\n<p align=\"center\">\n"
              "<a href=\"page1.htm\">previous</a>\n   Page 2   \n</p>\n"
            + foot);
    // The copy equals the source bytes, not the single 'p' of writePicture, so with these options
    // the original is copied as it is. The 200 must match the size that picture() writes.
    EXPECT_EQ(fileText(out_ + "/a.jpg"),
        std::string(reinterpret_cast<const char*>(readFile(source_ + "/a.jpg").data()), 200));
    // Neither a copy of the unreadable picture nor a page without a number may be left behind.
    EXPECT_FALSE(fs::exists(out_ + "/broken.jpg"));
    EXPECT_FALSE(fs::exists(out_ + "/page.htm"));
}

TEST_F(ThumbnailAlbumTest, SoundsAndMoviesOfTheSelectionTakeNoCellAndNoPlace)
{
    // The three bytes form no picture header, so neither the name nor the content makes the file a
    // picture.
    auto other = [&](const std::string& name) {
        const std::string path = source_ + "/" + name;
        writeFile(path, { 'x', 'y', 'z' });
        return FileItem(nullptr, path.c_str());
    };
    const std::vector<FileItem> files
        = { other("tune.wav"), picture("a.jpg"), other("clip.avi"), other("notes.txt"), picture("b.jpg") };
    // The empty callback is allowed: the album then runs to its end without reporting.
    const AlbumResult result = ThumbnailAlbum::write(files, options_, pictures_, {});
    ASSERT_TRUE(result.written) << result.error;
    // Two pictures fill the one page of two cells.
    EXPECT_EQ(result.pages, 1);
    // The counts add up to the five files given. If the other three took cells, five cells at two
    // a page would make three pages, and the page file would carry a number.
    EXPECT_EQ(result.pictures, 2);
    EXPECT_EQ(result.notPictures, 3);
    const std::string page = fileText(out_ + "/page.htm");
    EXPECT_NE(page.find("name=\"a.jpg\""), std::string::npos);
    EXPECT_NE(page.find("name=\"b.jpg\""), std::string::npos);
    for (const char* name : { "tune.wav", "clip.avi", "notes.txt" }) {
        EXPECT_EQ(page.find(name), std::string::npos) << name;
        EXPECT_FALSE(fs::exists(out_ + "/" + name)) << name;
    }
}

TEST_F(ThumbnailAlbumTest, OnePageColoursRowsAndNamesFromOutside)
{
    options_.settings.rows = 0; // everything on one page
    options_.settings.cols = 2;
    // A colour may be a name or a hexadecimal value. Both reach the page as lower-case
    // hexadecimal: Red becomes #ff0000 and #0a0B0c becomes #0a0b0c.
    options_.settings.textColour = "Red";
    options_.settings.background = "#0a0B0c";
    // The slash is replaced by an underscore, giving .._index.htm, so the page stays in the output
    // folder instead of landing in its parent.
    options_.settings.pageName = "../index";
    options_.originalSize = false;
    // This file was there before the album and must survive, so its name counts as taken.
    writeFile(out_ + "/x.jpg", { 'o', 'l', 'd' });
    // The first two pictures both want x.jpg, which is taken. The first becomes x2.jpg and the
    // second x3.jpg, so a name must be free both on disk and among the copies already made.
    const std::vector<FileItem> files = { picture("x.png"), picture("x.jpg"), picture("y.jpg") };
    const AlbumResult result = ThumbnailAlbum::write(files, options_, pictures_, {});
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.firstPage, out_ + "/.._index.htm");
    const std::string page = fileText(result.firstPage);
    EXPECT_NE(page.find("<body bgcolor=\"#0a0b0c\">\n"), std::string::npos);
    EXPECT_NE(page.find("<p align=\"center\"><font color=\"#ff0000\" size=\"6\">"), std::string::npos);
    EXPECT_NE(page.find("<font color=\"#ff0000\">\n<a href=\"./x2.jpg\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"./x3.jpg\">"), std::string::npos);
    // Two cells, then a new row for the third.
    EXPECT_NE(page.find("</td>\n\n\t</tr>\n\n\n\t<tr>\n\n<td>"), std::string::npos);
    EXPECT_EQ(page.find("previous"), std::string::npos);
    EXPECT_EQ(page.find("next"), std::string::npos);
    EXPECT_EQ(fileText(out_ + "/x.jpg"), "old");
    // Walks the folder above the output folder: a page or copy that escaped through "../" would
    // show up here with a path that begins with neither of the two folders.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(out_).parent_path()))
        EXPECT_TRUE(entry.path().string().rfind(out_, 0) == 0 || entry.path().string().rfind(source_, 0) == 0)
            << entry.path();
}

TEST_F(ThumbnailAlbumTest, AMissingFolderWritesNothingAndCancelStops)
{
    // A missing output folder is an error and is not created.
    options_.settings.directory = out_ + "/missing";
    AlbumResult result = ThumbnailAlbum::write({ picture("a.jpg") }, options_, pictures_, {});
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.error, "Output directory does not exist");
    EXPECT_FALSE(fs::exists(out_ + "/missing"));

    options_.settings.directory = out_;
    int calls = 0;
    // Refuses to go on at the message that opens page 2; rfind with position 0 tests for a prefix.
    // The counter only bounds the run should that message not come.
    result
        = ThumbnailAlbum::write({ picture("a.jpg"), picture("b.jpg"), picture("c.jpg") }, options_, pictures_,
            [&](const std::string& text) { return text.rfind("Starting page 2", 0) != 0 && ++calls < 100; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.written);
    // Page 1 was finished before the stop and still counts, though written stays false for the
    // album as a whole.
    EXPECT_EQ(result.pages, 1);
    EXPECT_FALSE(fs::exists(out_ + "/page2.htm"));
}

TEST_F(ThumbnailAlbumTest, SettingsPersistAndSubfoldersHoldEachPagesPictures)
{
    const std::string settings = freshFolder("album_settings");
    Registry store(settings + "/user.ini");
    Profile profile(store);
    AlbumSettings loaded;
    // Loading from a store without album entries yields the defaults checked next.
    loaded.load(profile);
    EXPECT_EQ(loaded.rows, 4);
    EXPECT_EQ(loaded.cols, 4);
    EXPECT_EQ(loaded.textColour, "Default");
    EXPECT_EQ(loaded.pageName, "page");
    EXPECT_EQ(loaded.title, "Title");
    EXPECT_EQ(loaded.directory, fs::current_path().string());
    options_.settings.rows = 3;
    ASSERT_TRUE(options_.settings.save(profile));
    loaded.load(profile);
    EXPECT_EQ(loaded.rows, 3);
    // The title comes back with its UTF-8 letter and its markup characters unchanged; escaping
    // belongs to the page, not to the stored setting.
    EXPECT_EQ(loaded.title, options_.settings.title);
    // No value comes back for "Default", nor for a hexadecimal colour of five digits instead of
    // six. A known name gives red, green and blue from the high byte to the low one.
    EXPECT_FALSE(AlbumSettings::colourValue("Default"));
    EXPECT_FALSE(AlbumSettings::colourValue("#12345"));
    EXPECT_EQ(AlbumSettings::colourValue("navy"), 0x000080u);

    options_.subfolderPerPage = true;
    // The page number is appended to this start, so page 1 keeps its pictures in set1 and page 2
    // in set2. With one cell a page, each folder gets one picture and its thumbnail.
    options_.subfolderStart = "set";
    options_.settings.rows = 1;
    options_.settings.cols = 1;
    const AlbumResult result
        = ThumbnailAlbum::write({ picture("a.jpg"), picture("b.jpg") }, options_, pictures_, {});
    ASSERT_TRUE(result.written);
    EXPECT_TRUE(fs::exists(out_ + "/set1/a.jpg"));
    EXPECT_TRUE(fs::exists(out_ + "/set2/tn_b.jpg"));
    // The pages themselves stay in the output folder, so both the link and the thumbnail source
    // must name the subfolder.
    EXPECT_NE(fileText(out_ + "/page2.htm").find("<a href=\"./set2/b.jpg\">\n<img src=\"set2/tn_b.jpg\""),
        std::string::npos);
}

} // namespace
} // namespace quarn
