// The left and middle columns of the main window until their own views exist: the left pane's
// sheet with its four tabs ("Volume", "Files ", "News ", "Web ") and an icon list in the middle.
// They hold the places, the tab order and the colours that the frame, the colour schemes and the
// key handling expect, so the real views can take over without changes to those callers.
//
// The "Volume" tab holds the category page once the frame gives it one (setCategoryPage); the
// other tabs hold an empty tree. The middle list shows the volume list the category query fills
// (0x440 empty, 0x43F add one catalogued file, 0x43C filled), with each file's thumbnail made on
// a thread of its own and shown when it comes back.
//
// Ownership: the splitter owns them; the file list owns its thumbnail thread (joined when the list
// goes). Threads: user-interface thread only, except volumeListTarget()->post()/send().
#pragma once

#include "platform/message_target.h"
#include "shell/engine/added_thumbnail.h"

#include <QListWidget>
#include <QTabWidget>

#include <condition_variable>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QTreeWidget;

namespace quarn {

class FileItem;
class QtMessageTarget;

class LeftPaneStandIn : public QTabWidget {
public:
    static constexpr int kCategoryPage = 0;
    static constexpr int kFolderPage = 1;
    static constexpr int kNewsPage = 2;
    static constexpr int kWebPage = 3;

    explicit LeftPaneStandIn(QWidget* parent = nullptr);

    // The tree of a page (0..3), null for another index; for the "Volume" tab the category page's
    // tree once it holds the page.
    QTreeWidget* tree(int page) const;
    // Puts the category page, whose tree is given, in the "Volume" tab.
    void setCategoryPage(QWidget* page, QTreeWidget* tree);
    // F5: refreshes the active page; the category and folder pages rebuild their trees.
    void refreshActivePage();
    // How often refreshActivePage() reached a page (for the key handling's tests).
    int refreshes() const { return refreshes_; }
    int refreshCount() const { return refreshes_; }
    // Called by refreshActivePage for the category page.
    void setCategoryRefresh(std::function<void()> refresh) { categoryRefresh_ = std::move(refresh); }

private:
    int refreshes_ = 0;
    std::function<void()> categoryRefresh_;
    QTreeWidget* categoryTree_ = nullptr;
};

class FileViewStandIn : public QListWidget {
public:
    static constexpr uint32_t kVolumeListFilled = 0x43C;
    static constexpr uint32_t kAddVolumeFile = 0x43F;
    static constexpr uint32_t kEmptyVolumeList = 0x440;
    static constexpr int kThumbnailSide = 64;

    explicit FileViewStandIn(QWidget* parent = nullptr);
    ~FileViewStandIn() override;

    // Where the category query sends the volume list.
    MessageTarget& volumeListTarget();
    // Times the list was reported filled, and the thumbnails shown so far.
    int filledCount() const { return filled_; }
    int thumbnailsShown() const { return thumbnailsShown_; }
    // Stops the thumbnail thread (before the volume closes).
    void StopThumbnails();

private:
    struct Job {
        uint64_t generation;
        int row;
        std::unique_ptr<FileItem> file;
    };
    // A thumbnail made on the thread, handed over as a value (the pixmap is made here).
    struct MadeThumbnail {
        uint64_t generation = 0;
        int row = -1;
        AddedThumbnail thumbnail;
    };
    LParam OnVolumeMessage(const Message& message);
    void ThumbnailLoop();

    std::unique_ptr<QtMessageTarget> target_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::deque<MadeThumbnail> made_;
    uint64_t generation_ = 0;
    bool stop_ = false;
    std::thread thread_;
    int filled_ = 0;
    int thumbnailsShown_ = 0;
};

} // namespace quarn
