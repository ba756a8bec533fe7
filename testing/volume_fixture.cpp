/*
 * Gives tests a name and a file path with no leftover file.
 */
#include "testing/volume_fixture.h"

#include <cstdlib>
#include <filesystem>

namespace quarn::test {

namespace fs = std::filesystem;

std::string testName()
{
    // Null while no test runs, which gives an empty name.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info != nullptr ? info->name() : std::string();
}

std::string freshVolumePath(const std::string& name, const std::string& folder)
{
    const char* home = std::getenv("HOME");
    const fs::path dir = fs::path(home != nullptr ? home : ".") / folder;
    // Throws when the folder cannot be made; the removal below ignores errors.
    fs::create_directories(dir);
    const fs::path p = dir / name;
    std::error_code ec;
    fs::remove(p, ec);
    return p.string();
}

} // namespace quarn::test
