// A photo of a hundred megapixels as a user meets it: double-clicked in the file list of a folder,
// shown fitted to the screen in the full-screen viewer, and closed with Escape. The program's
// memory is read from the system while the photo is shown and after it closed: showing it fitted
// takes far less than its full-size pixels (300 MB at 24 bits), and closing it gives back what it
// took.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/user_session.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace quarn::user {
namespace {

constexpr int kWidth = 12240;
constexpr int kHeight = 8160;

// The photo, made with cjpeg from rows of soft gradients (quality 90, 4:2:0 as a camera writes).
bool writeLargePhoto(const fs::path& path)
{
    const std::string command = "cjpeg -quality 90 -outfile '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr)
        return false;
    std::fprintf(pipe, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<unsigned char> row(3 * static_cast<size_t>(kWidth));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x] = static_cast<unsigned char>(60 + x * 180 / kWidth);
            row[3 * x + 1] = static_cast<unsigned char>(60 + y * 180 / kHeight);
            row[3 * x + 2] = static_cast<unsigned char>(((x / 64 + y / 64) % 2) * 100 + 60);
        }
        if (std::fwrite(row.data(), 1, row.size(), pipe) != row.size()) {
            pclose(pipe);
            return false;
        }
    }
    return pclose(pipe) == 0;
}

int countNotBlack(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += (qRed(line[x]) > 20 || qGreen(line[x]) > 20 || qBlue(line[x]) > 20) ? 1 : 0;
    }
    return n;
}

// The program's memory once it stopped changing by more than a few megabytes (KiB).
long settledResidentKb(UserSession& user)
{
    long last = user.residentKb().value_or(-1);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const long now = user.residentKb().value_or(-1);
        if (std::abs(now - last) < 4 * 1024)
            return now;
        last = now;
    }
    return last;
}

TEST(LargePhotoUser, AHundredMegapixelPhotoIsShownFittedWithoutItsFullSizePixelsAndClosingGivesItsMemoryBack)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures";
    fs::create_directories(folder);
    ASSERT_TRUE(writeLargePhoto(folder / "large.jpg"));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(showFilesTab(user));

    // The folder in the file list: its one photo, thumbnail made.
    const std::optional<Element> pictures = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QLatin1String("Pictures");
        },
        "the Pictures folder in the folder tree");
    ASSERT_TRUE(pictures);
    user.click(*pictures);
    std::optional<Element> cell;
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            for (const Element* e : s.items(QStringLiteral("QListView")))
                if (e->columns.size() > 1 && e->columns[1] == QLatin1String("JPEG"))
                    cell = *e;
            return cell.has_value();
        },
        "the photo in the file list"));
    user.settle();
    const long before = settledResidentKb(user);
    ASSERT_GT(before, 0);

    // A double click shows it fitted to the full screen.
    user.doubleClick(*cell);
    QImage shot;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        shot = user.grab();
        if (!shot.isNull() && countNotBlack(shot) > 1000000)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GT(countNotBlack(shot), 1000000) << "the photo never filled the screen";
    shot.save(QString::fromStdString((user.outputFolder() / "1-shown.png").string()));
    const long shown = settledResidentKb(user);
    EXPECT_LT(shown - before, 150 * 1024) << "memory taken to show the photo fitted (KiB)";

    // Escape closes it; what it took is given back.
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); }) == nullptr;
        },
        "the full-screen window to go"));
    const long after = settledResidentKb(user);
    EXPECT_LT(after - before, 60 * 1024) << "memory still held after the photo closed (KiB)";
}

} // namespace
} // namespace quarn::user
