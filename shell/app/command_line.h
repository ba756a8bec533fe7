// The program's command line: an optional file to open. A name whose extension is exactly ".vol"
// (compared with case, the dot included) is a volume that replaces the last one used; any other
// file is shown. Options (arguments starting with "-") are not the program's and are skipped;
// "--" ends them, so a file whose name starts with "-" can be given after it.
// Toolkit-free; any thread.
#pragma once

#include <string>
#include <vector>

namespace quarn {

struct CommandLineInfo {
    enum class ShellCommand { Nothing, FileOpen };

    ShellCommand command = ShellCommand::Nothing;
    std::string fileName; // as given

    // Parses the arguments after the program's name; the first file named is taken.
    static CommandLineInfo Parse(const std::vector<std::string>& arguments);
    // Whether a name's extension is exactly ".vol".
    static bool IsVolumeName(const std::string& fileName);
};

} // namespace quarn
