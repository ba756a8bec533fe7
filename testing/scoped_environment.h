// Process state a test changes for a while and gives back: an environment variable, the time
// zone, the current folder. Every test of a program runs in one process, so what one test leaves
// set would be what the next one starts with (a home pointing into a removed folder, a disk told
// full, another time zone); these put it back when they go, also when a test stops early on a
// failed ASSERT.
//
// Ownership: each object holds the value it replaced until it goes or restore() is called.
// Threads: each object is made, restored and ended on one thread (checked: OwnerThread). The
// environment and the current folder are the whole process's: while one is changed, no other
// thread of the test may read them, which the caller keeps (nothing here can tell).
#pragma once

#include "platform/owner_thread.h"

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
        owner_.AssertOn();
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

    OwnerThread owner_;
    std::string name_;
    std::optional<std::string> before_;
    bool restored_ GUARDED_BY(owner_) = false;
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

    bool ok() const
    {
        owner_.AssertOn();
        return changed_;
    }
    void restore()
    {
        owner_.AssertOn();
        if (!changed_)
            return;
        changed_ = false;
        std::error_code ec;
        std::filesystem::current_path(before_, ec);
    }

private:
    OwnerThread owner_;
    std::filesystem::path before_;
    bool changed_ GUARDED_BY(owner_) = false;
};

} // namespace quarn::test
