// The thumbnail album opened in a real headless browser: every thumbnail on every page loads
// (naturalWidth above 0) and every link (pictures and the pages' previous and next) resolves.
// The pictures come from a volume; the album's copies and thumbnails are made by the picture
// code. Also the capture's picture: written as a JPEG file and its thumbnail stored.
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/files/file_data_stream.h"
#include "media/exchange_pictures.h"
#include "media/readers/dib_image.h"
#include "media/readers/jpeg_image.h"
#include "media/tests/picture_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The headless browser: Debian's shell build, else the full browser.
std::string browser()
{
    for (const char* name : { "/usr/bin/chromium-headless-shell", "/usr/bin/chromium" })
        if (fs::exists(name))
            return name;
    return std::string();
}

std::string run(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::string();
    std::string output;
    std::array<char, 4096> buffer {};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

// A page beside the album that walks it from the first page: each page is loaded in a frame,
// its thumbnails must have loaded, each link to a page joins the walk and each other link must
// load as a picture. The verdict is written into the page for --dump-dom.
const char* const kCheckPage = R"(<!DOCTYPE html>
<html><body><pre id="verdict">running</pre>
<script>
function frame(url) {
  return new Promise(done => {
    const f = document.createElement('iframe');
    f.onload = () => done(f);
    f.src = url;
    document.body.appendChild(f);
  });
}
function picture(url) {
  return new Promise(done => {
    const i = new Image();
    i.onload = () => done(i.naturalWidth);
    i.onerror = () => done(0);
    i.src = url;
  });
}
function settled(img) {
  return img.complete ? Promise.resolve() : new Promise(done => { img.onload = img.onerror = done; });
}
(async () => {
  const failures = [];
  const seen = new Set();
  const queue = [new URL('FIRST', location.href).href];
  let pages = 0, thumbnails = 0, links = 0;
  while (queue.length) {
    const url = queue.shift();
    if (seen.has(url)) continue;
    seen.add(url);
    const f = await frame(url);
    let doc = null;
    try { doc = f.contentDocument; } catch (e) { doc = null; }
    if (!doc || !doc.body || !doc.querySelector('table')) { failures.push('page ' + url); continue; }
    pages++;
    for (const img of doc.images) {
      await settled(img);
      if (img.complete && img.naturalWidth > 0) thumbnails++; else failures.push('thumbnail ' + img.src);
    }
    for (const a of doc.querySelectorAll('a[href]')) {
      links++;
      if (a.href.endsWith('.htm')) queue.push(a.href);
      else if (!(await picture(a.href))) failures.push('link ' + a.href);
    }
  }
  document.getElementById('verdict').textContent =
    'pages=' + pages + ' thumbnails=' + thumbnails + ' links=' + links + ' failures=' + failures.join(',') + ' done';
})();
</script></body></html>
)";

class AlbumBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = scratchPath("album_browser");
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "source");
        fs::create_directories(folder_ / "album");
        volume_ = std::make_unique<Volume>((folder_ / "album.vol").string());
        ASSERT_TRUE(volume_->loaded());
    }
    FileItem add(const std::string& fixture, const std::string& name)
    {
        const fs::path path = folder_ / "source" / name;
        fs::copy_file(dataPath(fixture), path);
        FileItem item;
        EXPECT_EQ(volume_->addFileByPath(item, path.string().c_str()), 1) << name;
        return item;
    }
    fs::path folder_;
    std::unique_ptr<Volume> volume_;
};

TEST_F(AlbumBrowserTest, EveryThumbnailLoadsAndEveryLinkResolves)
{
    const std::string chromium = browser();
    if (chromium.empty())
        GTEST_SKIP() << "no headless browser (chromium-headless-shell) is installed: the album is not opened";
    std::vector<FileItem> files = {
        add("jpeg_baseline.jpg", "holiday 1.jpg"),
        add("png_rgb8.png", "Caf\xC3\xA9 & \"bar\".png"),
        add("jpeg_progressive.jpg", "#hash?query.jpg"),
        add("gif_colours8.gif", "colours.gif"),
        add("png_rgba8.png", "alpha%20.png"),
    };
    // A picture that cannot be read leaves its cell out.
    std::ofstream(folder_ / "source" / "broken.jpg") << "not a picture";
    FileItem broken;
    ASSERT_EQ(volume_->addFileByPath(broken, (folder_ / "source" / "broken.jpg").string().c_str()), 1);
    files.push_back(broken);

    AlbumOptions options;
    options.settings.directory = (folder_ / "album").string();
    options.settings.rows = 1;
    options.settings.cols = 2;
    options.settings.title = "Album <test>";
    options.thumbWidth = 80;
    options.thumbHeight = 60;
    AlbumPictureMaker pictures;
    const AlbumResult result = ThumbnailAlbum::write(files, options, pictures, {});
    ASSERT_TRUE(result.written) << result.error;
    EXPECT_EQ(result.pages, 3);
    EXPECT_EQ(result.pictures, 5);
    EXPECT_EQ(result.skipped, 1);

    const fs::path check = folder_ / "album" / "check.html";
    std::string page = kCheckPage;
    page.replace(page.find("FIRST"), 5, fs::path(result.firstPage).filename().string());
    std::ofstream(check) << page;
    const fs::path profile = folder_ / "browser-profile";
    const std::string command = "'" + chromium
        + "' --headless --no-sandbox --disable-gpu --disable-background-networking --no-first-run"
          " --allow-file-access-from-files --virtual-time-budget=20000 --user-data-dir='"
        + profile.string() + "' --dump-dom 'file://" + check.string() + "' 2>/dev/null";
    const std::string dom = run(command);
    // Three pages, five thumbnails, five picture links and next/previous (1 on the first and last
    // page, 2 in the middle), and no failure.
    EXPECT_NE(dom.find("pages=3 thumbnails=5 links=9 failures= done"), std::string::npos) << dom;
}

TEST_F(AlbumBrowserTest, ACapturedPictureIsWrittenAndItsThumbnailStored)
{
    // A 40 x 30 picture of two halves.
    std::vector<uint8_t> pixels(static_cast<size_t>(((40 * 24 + 31) / 32) * 4 * 30), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            pixels[static_cast<size_t>(y * ((40 * 24 + 31) / 32) * 4 + x * 3 + 2)] = x < 20 ? 255 : 0;
    CapturedPicture picture(std::make_unique<DibImage>(pixels.data(), 40, 30, 24, nullptr));
    ASSERT_TRUE(picture.hasPixels());
    CaptureOptions options;
    FileItem item = CaptureStore::addScreenDump(*volume_, "Window title", picture, options);
    ASSERT_NE(item.record(), nullptr);
    EXPECT_TRUE(item.values().isScreenDump());
    EXPECT_EQ(item.values().pixelWidth(), 40);
    EXPECT_EQ(item.values().pixelHeight(), 30);
    uint32_t info[2] = { 0, 0 };
    item.values().readStoredThumbnail(nullptr, 0, info);
    EXPECT_NE(info[1] >> 8, 0u) << "a thumbnail is stored";
    FileDataStream stream(item.recordText());
    JpegImage back(&stream, 24, nullptr);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.width(), 40);
    EXPECT_EQ(back.height(), 30);
    EXPECT_FALSE(CapturedPicture(nullptr).hasPixels());
}

} // namespace
} // namespace quarn
