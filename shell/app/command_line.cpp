#include "shell/app/command_line.h"

#include "core/debug_printf.h"

namespace quarn {

CommandLineInfo CommandLineInfo::Parse(const std::vector<std::string>& arguments)
{
    CommandLineInfo info;
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (argument.empty() || (options && argument.front() == '-')) {
            if (!argument.empty())
                DebugPrintf("command line: option %s is not used\n", argument.c_str());
            continue;
        }
        if (info.command == ShellCommand::Nothing) {
            info.command = ShellCommand::FileOpen;
            info.fileName = argument;
        }
    }
    return info;
}

bool CommandLineInfo::IsVolumeName(const std::string& fileName)
{
    // The extension of the last path element: from its last dot, when the dot is not its first
    // character (".vol" alone is a hidden file's name, not an extension).
    size_t slash = fileName.find_last_of('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || dot <= start)
        return false;
    return fileName.compare(dot, std::string::npos, ".vol") == 0;
}

} // namespace quarn
