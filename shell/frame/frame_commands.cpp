/*
 * Keeps one process-wide table of functions that connect other subsystems to the main window.
 * Setters move a function in, getters return a reference or pointer into the table, and each
 * public function first asserts the user-interface thread, as the table has no lock.
 */
#include "shell/frame/frame_commands.h"

#include "platform/qt/ui_thread.h"

#include <map>
#include <vector>

namespace quarn {

namespace {

struct Table {
    std::map<int, FrameCommand> commands;
    std::vector<std::function<void(CMainFrame&)>> startHooks;
    CategoryAliasEditor aliasEditor;
    FilePropertiesSheet propertiesSheet;
};

// Built on first use, so callers do not depend on the initialisation order of globals.
Table& table()
{
    static Table t;
    return t;
}

} // namespace

void InstallFrameCommand(int id, FrameCommand command)
{
    AssertOnUiThread();
    if (!command.run) {
        table().commands.erase(id);
        return;
    }
    table().commands[id] = std::move(command);
}

const FrameCommand* FindFrameCommand(int id)
{
    AssertOnUiThread();
    const auto it = table().commands.find(id);
    // The pointer survives installs under other ids, but dangles once this id is removed or the
    // table is cleared.
    return it == table().commands.end() ? nullptr : &it->second;
}

void SetCategoryAliasEditor(CategoryAliasEditor editor)
{
    AssertOnUiThread();
    table().aliasEditor = std::move(editor);
}

const CategoryAliasEditor& GetCategoryAliasEditor()
{
    AssertOnUiThread();
    return table().aliasEditor;
}

void SetFilePropertiesSheet(FilePropertiesSheet sheet)
{
    AssertOnUiThread();
    table().propertiesSheet = std::move(sheet);
}

const FilePropertiesSheet& GetFilePropertiesSheet()
{
    AssertOnUiThread();
    return table().propertiesSheet;
}

void AddFrameStartHook(std::function<void(CMainFrame& frame)> hook)
{
    AssertOnUiThread();
    if (hook)
        table().startHooks.push_back(std::move(hook));
}

void RunFrameStartHooks(CMainFrame& frame)
{
    AssertOnUiThread();
    // A hook must not add hooks or clear the table, as changing the vector would invalidate this
    // loop's iterators.
    for (const auto& hook : table().startHooks)
        hook(frame);
}

void ClearFrameCommands()
{
    AssertOnUiThread();
    table().commands.clear();
    table().startHooks.clear();
    table().aliasEditor = {};
    table().propertiesSheet = {};
}

} // namespace quarn
