// WorkWindow: a window that stays up while a job that cannot be cut short runs on a worker, so
// that the program keeps answering (it repaints, its clicks are answered) while the user's hands
// are kept off the rest of the program: it is modal to the whole application, has a bar that
// moves without an end and a line of text, and no Cancel (closing it is refused). It asks the
// job every kPollMs how it stands and ends itself once the job answers that it has ended.
//
// Ownership: runWorkWindow owns the window for its call. Threads: the user-interface thread
// only (checked on entry: AssertOnUiThread); the poll is called there.
#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace quarn {

// The line the window shows now, or none once the job has ended.
using WorkPoll = std::function<std::optional<std::string>()>;

// Shows the window over parent (may be null) until poll answers none; returns at once, showing
// nothing, when the job has ended already.
void runWorkWindow(QWidget* parent, const std::string& title, const WorkPoll& poll);

namespace work_window {
constexpr int kPollMs = 100;
// The object names a test finds the window and its text by.
constexpr const char* kObjectName = "workWindow";
constexpr const char* kTextName = "workWindowText";
} // namespace work_window

} // namespace quarn
