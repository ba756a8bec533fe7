// The user-interface thread as a rule that runs: the windows, their pictures and the tables only
// the user-interface thread may touch state so in their headers, and these checks make a use from
// any other thread stop the program where it happens, in every build that keeps assertions (the
// builds the tests run in do), before it races the event loop.
//
// The user-interface thread is the thread of the application object (QCoreApplication::instance());
// before the application is made and after it is gone, it is the process's main thread, the one
// main() runs on and the only one the application may be made on, so an object made ahead of the
// application (a table filled at start-up, a test's fixture) is checked as strictly as a window.
//
// UiThreadOnly: a member of a class whose every use belongs to the user-interface thread; its
// construction and destruction (so the owner's) assert the thread, and a failure names the owner's
// constructor. AssertOnUiThread(): the statement for a function's entry
// and for the receiving end of a hop from a worker (a queued call, a posted message).
//
// Threads: onUiThread() may be asked from any thread; the checks pass only on the user-interface
// thread.
#pragma once

#include <cassert>

namespace quarn {

// True on the application's thread, or, while there is no application, on the process's main
// thread.
bool onUiThread();

// Where a check is made: the caller's file, line and function. The functions below take them as
// default arguments that the compiler fills in at the call (__builtin_FILE and the others, which
// both compilers the build uses know; std::source_location needs a builtin clang 14 lacks).
struct UiThreadSite {
    const char* file;
    unsigned line;
    const char* function;
};

namespace ui_thread_detail {
// Writes which use was made off the user-interface thread (where assertions are on).
void reportOffUiThread(const char* what, const UiThreadSite& where);

inline void check([[maybe_unused]] const char* what, [[maybe_unused]] const UiThreadSite& where)
{
#ifndef NDEBUG
    const bool onUiThreadHere = onUiThread();
    if (!onUiThreadHere)
        reportOffUiThread(what, where);
    assert(onUiThreadHere && "onUiThread()");
#endif
}
} // namespace ui_thread_detail

// Asserts that the calling thread is the user-interface thread; the report names the caller.
inline void AssertOnUiThread(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
    const char* function = __builtin_FUNCTION())
{
    ui_thread_detail::check("used", UiThreadSite { file, line, function });
}

// A member stating that its owner is made, used and destroyed on the user-interface thread only.
// Copies (of an owner that is a value) are checked alike. A failure names the owner's constructor.
class UiThreadOnly {
public:
    UiThreadOnly(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
        const char* function = __builtin_FUNCTION())
        : made_ { file, line, function }
    {
        ui_thread_detail::check("made", made_);
    }
    UiThreadOnly(const UiThreadOnly& other, const char* file = __builtin_FILE(),
        unsigned line = __builtin_LINE(), const char* function = __builtin_FUNCTION())
        : made_(other.made_)
    {
        ui_thread_detail::check("copied", UiThreadSite { file, line, function });
    }
    UiThreadOnly& operator=(const UiThreadOnly&)
    {
        ui_thread_detail::check("assigned", made_);
        return *this;
    }
    ~UiThreadOnly() { ui_thread_detail::check("destroyed", made_); }

    // For a member function's entry: asserts the user-interface thread, naming the caller.
    void AssertOn(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
        const char* function = __builtin_FUNCTION()) const
    {
        ui_thread_detail::check("used", UiThreadSite { file, line, function });
    }

private:
    UiThreadSite made_;
};

} // namespace quarn
