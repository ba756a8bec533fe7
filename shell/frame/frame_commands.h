// FrameCommands: menu commands of the main window that other subsystems provide (the option
// sheets, for one). A subsystem installs a command under its command id before the main frame is
// built; the frame then offers the menu entry, enabled while the command says it can run, and
// runs it when the entry is chosen. Start-up work of such a subsystem (reading its settings) goes
// in a start hook, which the frame calls once it has its panes.
//
// Ownership: the table keeps copies of the functions; whatever they capture must live while a
// frame exists. Threads: user-interface thread only (checked on entry: AssertOnUiThread).
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace quarn {

class CMainFrame;
class ViewerFile;

struct FrameCommand {
    std::function<void(CMainFrame& frame)> run;
    // Empty: always enabled.
    std::function<bool()> enabled;
};

// Installs (or replaces) the command of an id; an empty run removes it.
void InstallFrameCommand(int id, FrameCommand command);
// The command of an id, null when none is installed.
const FrameCommand* FindFrameCommand(int id);
// The alias list editor of one category (the category tree's "Edit &Alias List ..."); empty
// until a subsystem provides it.
using CategoryAliasEditor = std::function<void(CMainFrame& frame, int categoryId, const std::string& name)>;
void SetCategoryAliasEditor(CategoryAliasEditor editor);
const CategoryAliasEditor& GetCategoryAliasEditor();
// The "File Properties" sheet of the file a picture or video window shows (their Properties
// entry), parented to that window; empty until a subsystem provides it.
using FilePropertiesSheet = std::function<void(CMainFrame& frame, const ViewerFile& file, QWidget* parent)>;
void SetFilePropertiesSheet(FilePropertiesSheet sheet);
const FilePropertiesSheet& GetFilePropertiesSheet();
// Called by every frame once it has its panes, in the order installed.
void AddFrameStartHook(std::function<void(CMainFrame& frame)> hook);
void RunFrameStartHooks(CMainFrame& frame);
// Forgets every command and hook (tests that build programs with different commands).
void ClearFrameCommands();

} // namespace quarn
