/*
 * Reduces a web entry to what its list row needs, a filter verdict, a state word and a file name,
 * working from the arguments alone and keeping no state between calls.
 */
#include "web/ui/web_file_rows.h"

#include "catalogue/media_type.h"
#include "web/download_file.h"
#include "web/site_scanner.h"
#include "web/ui/scan_tab.h"

#include <filesystem>

namespace quarn {

bool passesListFilter(int filter, const WebEntryFields& entry, int type)
{
    const int typeClass = fileTypeClass(type);
    switch (filter) {
    case ScanTab::kFlaggedOnly:
        return entry.flagged != 0;
    case ScanTab::kImages:
        return typeClass == 1;
    case ScanTab::kSounds:
        return typeClass == 2;
    case ScanTab::kMovies:
        return typeClass == 3;
    case ScanTab::kDataFiles:
        return typeClass == 5;
    case ScanTab::kExecutables:
        return typeClass == 6;
    case ScanTab::kTextOrOther:
        return typeClass == 0 || typeClass == 4;
    // A filter value without a case above lets the entry through, so a new filter hides nothing
    // until it gets its own case.
    default:
        return true;
    }
}

const char* webRowStateText(const WebEntryFields& entry)
{
    // What the last download did with it comes first: left out (its reason says why, also a
    // failed size answer), else failed, else downloaded.
    if (!entry.done && !entry.leftOut.empty())
        return "left out";
    // A status of 0 or less fails nothing by itself. A 404 gives "failed" even when done is set,
    // which is why this test stands before the one for done.
    if (!entry.failure.empty() || (entry.status > 0 && (entry.status < 200 || entry.status > 299)))
        return "failed";
    return entry.done ? "downloaded" : "-";
}

std::string webRowName(const WebEntryFields& entry)
{
    if (entry.done && !entry.localPath.empty())
        return std::filesystem::path(entry.localPath).filename().string();
    return DownloadFile::NameFromAddress(entry.name);
}

} // namespace quarn
