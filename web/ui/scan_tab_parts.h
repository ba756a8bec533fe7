// What the files of the web scan page share among themselves: the tree items' data roles and the
// small conversions each part uses. Private to the page's files (web/ui/scan_tab*.cpp).
// Threads: showStatus and noFilesSelected touch windows: the user-interface thread only
// (checked: AssertOnUiThread at their entry). The roles, bits and text conversions are plain
// values and functions: any thread.
#pragma once

#include "platform/qt/ui_thread.h"
#include "shell/app/qel_app.h"
#include "shell/frame/main_frame.h"
#include "web/ui/scan_tab.h"

#include <QStatusBar>
#include <QString>

#include <cstdint>
#include <string>

namespace quarn::scan_tab_parts {

// A tree item's data: its node (Qt::UserRole), whether its name is a page name, the picture shown.
inline constexpr int kPageNameRole = Qt::UserRole + 1;
inline constexpr int kImageRole = Qt::UserRole + 2;
inline constexpr int kTreeImageSize = 16;

inline QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline void showStatus(const QString& text)
{
    AssertOnUiThread();
    if (CMainFrame* frame = CMainFrame::instance())
        frame->statusBar()->showMessage(text);
}

// The bits of a node's word that the page keeps per tree mode (0 links, 1 folders).
inline uint16_t expandBit(int mode)
{
    return static_cast<uint16_t>(1U << mode);
}

inline uint16_t markBit(int mode)
{
    return static_cast<uint16_t>(1U << (mode + 4));
}

// Set once the page has shown the node in that mode's tree: a node shown for the first time
// takes its parent's mark, so that what a scan finds below a marked node is listed with it.
inline uint16_t seenBit(int mode)
{
    return static_cast<uint16_t>(1U << (mode + 8));
}

// A text as long as a row of the file list may show.
inline std::string cut(const std::string& text)
{
    return text.size() > static_cast<size_t>(ScanTab::kMaxRowText) ? text.substr(0, ScanTab::kMaxRowText)
                                                                   : text;
}

inline void noFilesSelected(CQelApp& app)
{
    AssertOnUiThread();
    app.prompts().message(MessageKind::Warning, "No files selected");
}

} // namespace quarn::scan_tab_parts
