// What a row of the web file list shows and which entries it lists: plain functions of a copy of
// a scanner's entry.
// Threads: any.
#pragma once

#include <string>

namespace quarn {

struct WebEntryFields;

// Whether an entry of a file type (its detected type id) passes the list's filter
// (ScanTab::ListFilter: all, flagged only, images, sounds, movies, data files, executables,
// text or other).
bool passesListFilter(int filter, const WebEntryFields& entry, int type);

// What a row's "State" shows for an entry: "left out" (the last download left it out, its reason
// in the page's list of files left out), "failed", "downloaded" or "-". A request that failed is
// never shown as downloaded.
const char* webRowStateText(const WebEntryFields& entry);

// What a row's "File" shows for an entry: the name of its file on disk once it is downloaded,
// else the name a download gives it (escapes decoded, as the file is saved), never the
// address's escaped form.
std::string webRowName(const WebEntryFields& entry);

} // namespace quarn
