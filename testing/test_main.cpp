// Entry point of every test program: before any test runs, HOME and the XDG folders point
// into a private temporary folder, so no test ever reads or writes a user's own files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path makePrivateRoot()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        return {};
    return tmpl;
}

class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        root_ = makePrivateRoot();
        if (root_.empty())
            return;
        const std::pair<const char*, const char*> dirs[] = {
            { "HOME", "home" },
            { "XDG_CONFIG_HOME", "config" },
            { "XDG_DATA_HOME", "data" },
            { "XDG_RUNTIME_DIR", "runtime" },
            { "XDG_CACHE_HOME", "cache" },
        };
        for (const auto& [var, sub] : dirs) {
            auto dir = root_ / sub;
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            setenv(var, dir.c_str(), 1);
        }
    }

    void TearDown() override
    {
        std::error_code ec;
        if (!root_.empty() && !std::getenv("QUARN_KEEP_TEST_HOME"))
            std::filesystem::remove_all(root_, ec);
    }

private:
    std::filesystem::path root_;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PrivateHome);
    return RUN_ALL_TESTS();
}
