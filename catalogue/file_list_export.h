// FileListExport: writes a list of catalogued files (the selection or the shown files of a file
// view) to one text file: comma-separated, tab-separated, or XML.
//
// Separated text: a header line, then one line per file with its name, full path, type name and
// size. A field that holds the separator, a double quote or a line break is enclosed in double
// quotes with its double quotes doubled, so every reader of such lists reads it back unchanged.
// XML: the root "quarn:files" with one "file" element per file (name, path, type, title,
// author, description, size, pixel size, duration, time stamps, source, series and categories),
// texts written as UTF-8 so that an XML reader gets each back exactly: markup characters as
// entities, tabs and line breaks as character references ("&#9;", "&#10;"); a text that XML
// cannot hold at all (other control characters, bytes that are no UTF-8) percent-encoded in an
// element marked encoding="percent". Numbers, sizes and stamps stand bare in their elements
// (<filesize unit="bytes">1234</filesize>). Lines end in a carriage return and a line feed.
//
// The file is replaced whole or not at all: a failed or cancelled write leaves what was at the
// path before.
//
// Ownership and threads: the export holds copies of the FileItems given (which refer to their
// volume: it must outlive the export). write() may run on a worker thread; it takes the volume
// lock for each file.
#pragma once

#include "catalogue/file_item.h"

#include <functional>
#include <string>
#include <vector>

namespace quarn {

class FileListExport {
public:
    enum Format : int { kNone = 0, kCommaSeparated = 1, kTabSeparated = 2, kXml = 3 };
    // The schema address written as the value of "xmlns:quarn".
    static constexpr const char* kSchemaAddress = "quarn.schemas/files/1.0";

    // A sound's or movie's length in seconds, -1 when it cannot be had; filled by the media code.
    using LengthProbe = std::function<double(FileItem& file)>;
    // Called after each file with the number written and the total; false stops the export.
    using Progress = std::function<bool(int done, int total)>;

    explicit FileListExport(std::string path);

    void setFormat(int format) { format_ = format; }
    int format() const { return format_; }
    void addFile(const FileItem& file) { files_.push_back(file); }
    std::vector<FileItem>& files() { return files_; }
    void setLengthProbe(LengthProbe probe) { probe_ = std::move(probe); }
    void setProgress(Progress progress) { progress_ = std::move(progress); }

    // Writes the list in the format. False when the path is empty, the format is none of the
    // three, the file cannot be written, or the progress callback stopped it (cancelled() then).
    [[nodiscard]] bool write();
    bool cancelled() const { return cancelled_; }
    const std::string& error() const { return error_; }

    // The text that write() puts on disk (lines end in "\r\n"), for the whole list; empty for a
    // format none of the three. Stops early (and sets cancelled) when the progress says so.
    std::string render();

private:
    std::string renderSeparated(char separator);
    std::string renderXml();
    bool report(int done);

    std::string path_;
    int format_ = kNone;
    std::vector<FileItem> files_;
    LengthProbe probe_;
    Progress progress_;
    bool cancelled_ = false;
    std::string error_;
};

} // namespace quarn
