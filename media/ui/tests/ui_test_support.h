// Helpers of the picture-window tests: one QApplication on the offscreen platform, a host
// that records what the windows ask of the shell, pictures decoded from the fixtures or
// drawn for a test, and pictures of windows saved among the test outputs.
#pragma once

#include "core/files/file_data_stream.h"
#include "media/readers/dib_image.h"
#include "media/readers/gif_image.h"
#include "media/readers/jpeg_image.h"
#include "media/readers/png_image.h"
#include "media/ui/full_screen.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_host.h"
#include "media/ui/viewer_list.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarn::ui_testing {

// The offscreen platform cannot raise windows and says so each time; the tests do not need
// to hear it.
inline QtMessageHandler& standardMessages()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QStringLiteral("does not support raise")))
        return;
    if (standardMessages())
        standardMessages()(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

inline QApplication* application()
{
    static bool quiet = [] {
        standardMessages() = qInstallMessageHandler(quietMessages);
        return true;
    }();
    (void)quiet;
    static int argc = 1;
    static char name[] = "quarn-ui-test";
    static char* argv[] = { name, nullptr };
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QApplication::instance())
        new QApplication(argc, argv);
    return static_cast<QApplication*>(QApplication::instance());
}

// Frees the viewers closed from inside their own events.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline std::string dataPath(const std::string& name)
{
    return std::string(QUARN_MEDIA_TEST_DATA) + "/" + name;
}

// Decodes a fixture with the reader its extension names.
inline std::unique_ptr<DibImage> loadPicture(const std::string& name)
{
    FileDataStream stream(dataPath(name));
    std::unique_ptr<DibImage> p;
    const std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "jpg")
        p = std::make_unique<JpegImage>(&stream, 24, nullptr);
    else if (ext == "png")
        p = std::make_unique<PngImage>(&stream);
    else if (ext == "gif")
        p = std::make_unique<GifImage>(&stream);
    else
        p = std::make_unique<DibImage>(&stream);
    return p;
}

// A 24-bit picture: the top quarter red, the bottom quarter blue, a green diagonal between
// (the rows are stored bottom-up, as every picture in memory).
inline std::unique_ptr<DibImage> drawnPicture(int width, int height)
{
    auto p = std::make_unique<DibImage>(nullptr, width, height, 24, nullptr);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = p->rowPointer(height - 1 - y); // y counted from the top
        for (int x = 0; x < width; ++x) {
            std::uint8_t b = 40, g = 40, r = 40;
            if (y < height / 4)
                r = 230;
            else if (y >= height - height / 4)
                b = 230;
            else if (std::abs(x * height - y * width) < 2 * std::max(width, height))
                g = 230;
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return p;
}

inline QString outputPath(const QString& name)
{
    QDir dir(QString::fromUtf8(QUARN_TEST_OUTPUT_DIR));
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(name);
}

// Saves a picture of the window among the test outputs; answers the picture.
inline QImage saveGrab(QWidget* window, const QString& name)
{
    QImage image = window->grab().toImage();
    image.save(outputPath(name + QStringLiteral(".png")));
    return image;
}

// A shell stand-in: a main window with a preview pane, and a record of every call.
class RecordingHost : public ViewerHost {
public:
    RecordingHost()
    {
        main = std::make_unique<QWidget>();
        main->setObjectName(QStringLiteral("main window"));
        main->resize(700, 500);
        preview = new QWidget(main.get());
        preview->setObjectName(QStringLiteral("preview pane"));
        preview->setGeometry(200, 0, 500, 400);
        main->show();
    }

    QWidget* GetPreviewCurrentItem() override { return preview; }
    QWidget* GetMainWindowHandle() override { return main.get(); }
    void Notify(int key, int where) override { notified.emplace_back(key, where); }
    void SetPlacementPending() override { ++placementPending; }
    void SaveSplitterPlacement() override { ++splitterSaved; }
    void RestoreSplitterPlacement() override { ++splitterRestored; }
    int SlideShowState() override { return slideShow; }
    void PauseSlideShow(bool pause) override { pauses.push_back(pause); }
    void ResumeSlideShowOnSchedule() override { ++scheduledResumes; }
    void CloseVideoWindows(QObject* owner, QWidget* keep) override
    {
        (void)keep;
        videoCloses.push_back(owner);
    }
    bool CanShowFileProperties() const override { return true; }
    void ShowFileProperties(ViewerFile* file, QWidget* parent) override
    {
        propertiesFile = file;
        propertiesParent = parent;
    }
    void OpenColourAdjust(ViewerFile* file, ShowPicObject* viewer) override
    {
        colourFile = file;
        colourViewer = viewer;
    }

    std::unique_ptr<QWidget> main;
    QWidget* preview = nullptr;
    std::vector<std::pair<int, int>> notified;
    int placementPending = 0;
    int splitterSaved = 0;
    int splitterRestored = 0;
    int slideShow = 0;
    std::vector<bool> pauses;
    int scheduledResumes = 0;
    std::vector<QObject*> videoCloses;
    ViewerFile* propertiesFile = nullptr;
    QWidget* propertiesParent = nullptr;
    ViewerFile* colourFile = nullptr;
    ShowPicObject* colourViewer = nullptr;
};

// Every widget test: an application, a recording host, manual timers and a clock the test
// moves; afterwards no viewer and no full-screen window remain.
class PictureWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        host = std::make_unique<RecordingHost>();
        ViewerHost::Install(host.get());
        ViewerList::SetManualTimers(true);
        ViewerList::SetClock([this] { return now; });
    }

    void TearDown() override
    {
        ViewerList::CloseAllFor(nullptr, nullptr);
        FullScreen::Destroy();
        settle();
        ViewerList::SetClock(nullptr);
        ViewerList::SetManualTimers(false);
        ViewerList::SetMouseMode(1);
        ViewerHost::Install(nullptr);
        host.reset();
        settle();
    }

    // Opens a viewer placed by a display target; the clock moves one second per viewer.
    ShowPicObject* open(ShowPicObject::Owner owner, std::unique_ptr<DibImage> picture,
        const DisplayMode* mode = nullptr, const QString& title = QString())
    {
        now += 1.0;
        return new ShowPicObject(owner, mode, std::move(picture), title, true);
    }

    std::unique_ptr<RecordingHost> host;
    double now = 1000000.0;
};

} // namespace quarn::ui_testing
