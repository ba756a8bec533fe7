// DisplayMode: where and how a file is shown. Three process-wide records: 0 for a single
// click, 1 for a double click, 2 for the slide show. "where" is the display target: 1 the
// main window's preview pane (also any value other than 2 and 3), 2 the full-screen window,
// 3 the desktop; "mode" the window arrangement 0 none, 1 cascade, 2 pack, 3 slot tiling,
// 4 grid tiling.
//
// ViewerLayout: per owner kind (1 preview pane, 2 full-screen window, 3 desktop) the
// arrangement last applied to it.
//
// The records start with the values an empty profile gives. No lock: they are used on one thread
// only (checked: OwnerThread, see settings_record.h), the thread that first reaches them, the
// user-interface thread; a pointer from Get stays on that thread.
#pragma once

namespace quarn {

// Display targets ("where" codes) and owner kinds.
constexpr int kWherePreview = 1;
constexpr int kWhereFullScreen = 2;
constexpr int kWhereDesktop = 3;

// Arrangement modes.
constexpr int kArrangeNone = 0;
constexpr int kArrangeCascade = 1;
constexpr int kArrangePack = 2;
constexpr int kArrangeSlots = 3;
constexpr int kArrangeGrid = 4;

// Window size choices: scaled to the window, the picture's own size, the last size and place.
constexpr int kSizeScale = 0;
constexpr int kSizeNative = 1;
constexpr int kSizeLast = 2;

struct DisplayMode {
    int where = 1;
    int mode = 0;
    int size = 0; // 0 fit to the owner, 1 or 2 the picture's own size
    int frame = 0;
    int nativeAnimSize = 1; // show animations at their own size
    int maxWindows = 4; // most picture windows open at once

    bool operator==(const DisplayMode&) const = default;

    static constexpr int kRecords = 3;
    static constexpr int kSlideShow = 2;

    // Record 0, 1 or 2; any other index gives record 0.
    static DisplayMode* Get(int index);
    // Copies a record into slot 0..2; other indexes are ignored.
    static void Set(int index, const DisplayMode& record);
    // The slide show's record: where 2, mode 3, size 0, frame 0, native 1, max windows 4;
    // any other record: where, mode, size and frame 1, native 1, max windows 2147483647.
    static void Reset(DisplayMode* record);
    static int GetWhere(int index);
    static int GetMode(int index);
    static void SetMode(int index, int mode);
    // The first record, in index order, whose where equals the value; none when none does.
    static DisplayMode* FindByWhere(int where);
    static int GetModeByWhere(int where);
    // 0, 1 or 2 for the three records; 3 for anything else.
    static int IndexOf(const DisplayMode* record);
    // True when record 0 or 1 has this where and size.
    static bool IsWhereSize(int where, int size);
    // Puts the three records back to the values an empty profile gives.
    static void RestoreDefaults();
};

struct ViewerLayout {
    // The arrangement last applied to the owner kind (1 to 3; kind 0 is never set); 0 for
    // kinds out of range.
    static int GetValue(int kind);
    // Stores it (kinds 0 to 3); answers v.
    static int SetValue(int kind, int v);
};

} // namespace quarn
