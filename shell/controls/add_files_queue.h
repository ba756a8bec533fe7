// AddFilesQueue: the paths dropped on the category tree (or handed over by the file view), kept
// until the page runs them through the "Adding files" dialog. AddFilesEnvironment is what the
// adding dialogs need of the program (the open volume, the settings, the window to centre on),
// set once by the main frame; tests set their own.
//
// Ownership: the queue owns private copies of its paths. The environment's pointers must outlive
// every dialog run. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace quarn {

class Profile;
class Volume;
struct AppSettings;

struct AddFilesEnvironment {
    std::function<Volume*()> volume;
    // "copyFiles" and the thumbnail sizes; null: copy by link (3) and 64 x 64.
    AppSettings* settings = nullptr;
    // Where the "Add Files to Volume" dialog writes "copyFiles"; null: nowhere.
    Profile* profile = nullptr;
    // The window the dialogs belong to (null: the active window).
    QWidget* parent = nullptr;
    // Refreshes the thumbnail file view after an import.
    std::function<void()> refreshView;
};

void SetAddFilesEnvironment(const AddFilesEnvironment& environment);
const AddFilesEnvironment& GetAddFilesEnvironment();

class AddFilesQueue {
    UiThreadOnly uiThread_;

public:
    // Appends a private copy of the path.
    void AddPath(const std::string& path);
    // The first path, removed from the queue; none when empty.
    [[nodiscard]] std::optional<std::string> TakeHead();
    // Paths added so far, and paths still waiting.
    int added() const { return added_; }
    int size() const { return static_cast<int>(paths_.size()); }

    // With ask: the volume's selected categories are cleared and the "Add Files to Volume" dialog
    // chooses the method and the categories (Cancel stops). Then every path is gathered into the
    // "Adding files" dialog, which runs. True when that dialog ran.
    bool Run(bool ask);

private:
    std::deque<std::string> paths_;
    int added_ = 0;
};

} // namespace quarn
