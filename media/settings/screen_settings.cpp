/*
 * Remembers two screen rectangles, loads and saves them under prefixed keys, and turns them into
 * areas that fit the present desktop. The desktop's size comes from an installed function, asked
 * through desktopSize; FromDesktop and scaled both fall back on the default size when it gives no
 * answer. Load may need that function too, since a record without a width is replaced by the whole
 * desktop.
 */
#include "media/settings/screen_settings.h"

#include "core/threads/thread_annotations.h"
#include "platform/registry.h"
#include "platform/settings_record.h"

#include <string>

namespace quarn {

namespace {

constexpr const char* kSection = "Settings";

Mutex gDesktopMutex;
DesktopSizeFunction gDesktopSize GUARDED_BY(gDesktopMutex);

// The full-screen window's and the desktop's records.
struct Rects {
    ScreenRect fullScreen;
    ScreenRect desktop;
};

Rects& rects()
{
    static SettingsRecord<Rects> r;
    return r.get();
}

// Null for a code other than the two targets. Set relies on that to ignore such codes, while
// loadRecord and saveRecord dereference the result unchecked and so must be given 2 or 3.
ScreenRect* recordOf(int code)
{
    return code == ScreenSettings::kFullScreen ? &rects().fullScreen
        : code == ScreenSettings::kDesktop     ? &rects().desktop
                                               : nullptr;
}

const char* prefixOf(int code)
{
    return code == ScreenSettings::kFullScreen ? "FullScr" : "Desktop";
}

std::string key(int code, const char* field)
{
    return std::string(prefixOf(code)) + field;
}

void loadRecord(const Profile& profile, int code)
{
    ScreenRect r;
    r.left = profile.GetProfileInt(kSection, key(code, "Left"), 0);
    r.right = profile.GetProfileInt(kSection, key(code, "Right"), 0);
    r.top = profile.GetProfileInt(kSection, key(code, "Top"), 0);
    r.bottom = profile.GetProfileInt(kSection, key(code, "Bottom"), 0);
    r.width = profile.GetProfileInt(kSection, key(code, "Width"), 0);
    r.height = profile.GetProfileInt(kSection, key(code, "Height"), 0);
    // The width alone decides: a record with a height but no width is replaced entirely, its edges
    // included.
    if (r.width < 1)
        r = ScreenRect::FromDesktop();
    *recordOf(code) = r;
}

void saveRecord(Profile& profile, int code)
{
    const ScreenRect& r = *recordOf(code);
    profile.WriteProfileInt(kSection, key(code, "Left"), r.left);
    profile.WriteProfileInt(kSection, key(code, "Right"), r.right);
    profile.WriteProfileInt(kSection, key(code, "Top"), r.top);
    profile.WriteProfileInt(kSection, key(code, "Bottom"), r.bottom);
    profile.WriteProfileInt(kSection, key(code, "Width"), r.width);
    profile.WriteProfileInt(kSection, key(code, "Height"), r.height);
}

// Multiplies in 64 bits before dividing: 2000000 * 1920 is already too large for a 32-bit int. The
// division truncates towards zero, so -5 scaled from 1280 to 1920 gives -7, not -8.
int scale(int v, int now, int stored)
{
    return static_cast<int>(static_cast<long long>(v) * now / stored);
}

} // namespace

void setDesktopSizeFunction(DesktopSizeFunction function)
{
    MutexLock lock(gDesktopMutex);
    gDesktopSize = std::move(function);
}

bool desktopSize(int& width, int& height)
{
    width = height = 0;
    DesktopSizeFunction function;
    {
        // Only the copying is done under the lock. The function itself runs after it is released,
        // so it may take its time or call setDesktopSizeFunction without blocking on this mutex.
        MutexLock lock(gDesktopMutex);
        function = gDesktopSize;
    }
    if (!function || !function(width, height)) {
        // A function that fails may already have written to its arguments, so both are cleared
        // again.
        width = height = 0;
        return false;
    }
    return true;
}

ScreenRect ScreenRect::FromDesktop()
{
    int w = 0, h = 0;
    if (!desktopSize(w, h)) {
        w = kDefaultDesktopWidth;
        h = kDefaultDesktopHeight;
    }
    ScreenRect r;
    r.right = w - 1;
    r.bottom = h - 1;
    r.width = w;
    r.height = h;
    return r;
}

void ScreenRect::scaled(int code, ScreenArea& out)
{
    const ScreenRect r = ScreenSettings::Get(code);
    int w = 0, h = 0;
    if (!desktopSize(w, h)) {
        w = kDefaultDesktopWidth;
        h = kDefaultDesktopHeight;
    }
    // Without a usable size on either side there is nothing to scale by: the whole desktop.
    if (w < 1 || h < 1 || r.width < 1 || r.height < 1) {
        out = ScreenArea { 0, 0, w, h };
        return;
    }
    // The inclusive edges become exclusive before scaling, so that a full-width record stays full
    // width: right 1279 of 1280 becomes 1280 and scales to 1920 on a 1920 desktop. Scaling 1279
    // first would give 1918, and adding 1 only 1919.
    out = ScreenArea { r.left, r.top, r.right + 1, r.bottom + 1 };
    if (w != r.width || h != r.height) {
        out.left = scale(out.left, w, r.width);
        out.right = scale(out.right, w, r.width);
        out.top = scale(out.top, h, r.height);
        out.bottom = scale(out.bottom, h, r.height);
    }
}

ScreenRect ScreenSettings::Get(int code)
{
    return code == kFullScreen ? rects().fullScreen : rects().desktop;
}

void ScreenSettings::Set(int code, const ScreenRect& rect)
{
    if (ScreenRect* r = recordOf(code))
        *r = rect;
}

void ScreenSettings::Load(const Profile& profile)
{
    loadRecord(profile, kFullScreen);
    loadRecord(profile, kDesktop);
}

void ScreenSettings::Save(Profile& profile)
{
    saveRecord(profile, kDesktop);
    saveRecord(profile, kFullScreen);
}

} // namespace quarn
