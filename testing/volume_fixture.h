// Volumes for tests: a path for a new volume file under the test's private HOME (which the
// test program's entry point sets), and a fixture that names its volume after the running test.
//
// Threads: no lock of its own. The fixture is made, set up and ended on the test's thread, as the
// test framework does; the path it holds is a plain value the test's threads may read.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quarn::test {

// The name of the running test (without its suite).
std::string testName();

// "$HOME/<folder>/<name>", with the folder made and any file left there by an earlier run
// removed.
std::string freshVolumePath(const std::string& name, const std::string& folder = "volumes");

// A test whose volume file is "$HOME/volumes/<test name>.vol", made fresh before each test.
class VolumeFixture : public ::testing::Test {
protected:
    void SetUp() override { volumePath_ = freshVolumePath(testName() + ".vol"); }
    const std::string& volumePath() const { return volumePath_; }

private:
    std::string volumePath_;
};

} // namespace quarn::test
