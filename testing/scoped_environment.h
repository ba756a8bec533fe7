// Process state a test changes for a while and gives back: an environment variable, the time
// zone, the current folder. Every test of a program runs in one process, so what one test leaves
// set would be what the next one starts with (a home pointing into a removed folder, a disk told
// full, another time zone); these put it back when they go, also when a test stops early on a
// failed ASSERT.
//
// Ownership: each object holds the value it replaced until it goes or restore() is called.
// Threads: the test's own thread, while no other thread reads the environment.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace quarn::test {

// Sets (or, given no value, removes) one environment variable until the object goes or restore()
// is called, then gives it back its earlier value or absence. A change of TZ is made known to the
// C library's time functions both ways.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value)
        : name_(name)
    {
        if (const char* before = std::getenv(name))
            before_ = before;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
        zoneChanged();
    }
    ScopedEnvironment(const char* name, const char* value)
        : ScopedEnvironment(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt)
    { }
    ~ScopedEnvironment() { restore(); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Gives the variable back now; later calls and the destructor do nothing more.
    void restore()
    {
        if (restored_)
            return;
        restored_ = true;
        if (before_)
            ::setenv(name_.c_str(), before_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
        zoneChanged();
    }

private:
    void zoneChanged() const
    {
        if (name_ == "TZ")
            ::tzset();
    }

    std::string name_;
    std::optional<std::string> before_;
    bool restored_ = false;
};

// The time zone UTC for as long as the object lives.
class ScopedUtc : public ScopedEnvironment {
public:
    ScopedUtc()
        : ScopedEnvironment("TZ", "UTC")
    { }
};

// Makes `folder` the process's current folder until the object goes or restore() is called.
// ok() tells whether the change was made (a folder that cannot be entered changes nothing).
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder)
    {
        std::error_code ec;
        before_ = std::filesystem::current_path(ec);
        if (ec)
            return;
        std::filesystem::current_path(folder, ec);
        changed_ = !ec;
    }
    ~ScopedCurrentFolder() { restore(); }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

    bool ok() const { return changed_; }
    void restore()
    {
        if (!changed_)
            return;
        changed_ = false;
        std::error_code ec;
        std::filesystem::current_path(before_, ec);
    }

private:
    std::filesystem::path before_;
    bool changed_ = false;
};

} // namespace quarn::test
