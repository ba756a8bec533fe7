// Helpers of the exchange tests: running an independent reader (Python's parsers) over an
// exported file, and a volume with bookmarks.
#pragma once

#include "catalogue/tests/catalogue_test_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>

namespace quarn::catalogue_testing {

// Lets a test have an exported file read back by a separate Python process. QUARN_REQUIRE_PYTHON
// has to come first in such a test, as it skips the test when no python3 is found. runPython then
// writes the script into a fresh folder, runs it through the shell and returns what it printed, or
// reports a failure to the running test and returns nothing.
inline bool havePython()
{
    return std::system("command -v python3 >/dev/null 2>&1") == 0;
}

// Runs a Python script with the arguments (each quoted); its standard output, none when it
// failed.
inline std::optional<std::string> runPython(
    const std::string& script, const std::vector<std::string>& arguments)
{
    const std::string folder = freshFolder("python_scripts");
    const std::string file = folder + "/script.py";
    {
        // The enclosing block closes the stream, so the whole script is on disk before python3
        // opens it.
        std::ofstream out(file);
        out << script;
    }
    std::string command = "python3 '" + file + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    // Error output is merged in, so a traceback appears in the failure message; what a successful
    // script prints there is returned too.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    std::array<char, 4096> buffer {};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A script killed by a signal has no exit status, so that is ruled out before the status is
    // read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "python3 failed:\n" << output;
        return std::nullopt;
    }
    return output;
}

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test body
// itself.
#define QUARN_REQUIRE_PYTHON()                                                                               \
    do {                                                                                                     \
        if (!::quarn::catalogue_testing::havePython())                                                       \
            GTEST_SKIP()                                                                                     \
                << "python3 is not installed: the exported file is not read back by Python's parsers";       \
    } while (0)

} // namespace quarn::catalogue_testing
