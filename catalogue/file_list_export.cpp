/*
 * Builds the whole list as one string in memory and then puts it on disk through an AtomicFile, so
 * a stopped export commits nothing. write() checks the path and format, opens the target and calls
 * render(), which picks the separated or the XML form. Both forms walk the same list of files,
 * read each file's values under its volume's lock and call report() after each file, where the
 * progress callback can end the walk. Cancelling is passed back through cancelled_, apart from the
 * error text.
 */
#include "catalogue/file_list_export.h"

#include "catalogue/exchange_text.h"
#include "catalogue/media_type.h"
#include "catalogue/series_text.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/short_list.h"
#include "core/text/xml_file_writer.h"
#include "core/threads/recursive_lock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quarn {

namespace {

// Holds the volume lock of a file's volume (none without a volume) for one file's values.
class VolumeLock {
public:
    // Locks in the constructor and unlocks in the destructor, so that leaving a loop round by
    // break also releases the volume. The volume must outlive the guard.
    explicit VolumeLock(Volume* volume)
        : volume_(volume)
    {
        if (volume_)
            storeOf(*volume_).lock().lock(true);
    }
    ~VolumeLock()
    {
        if (volume_)
            storeOf(*volume_).lock().unlock();
    }
    // A copy would unlock a second time for a single lock.
    VolumeLock(const VolumeLock&) = delete;
    VolumeLock& operator=(const VolumeLock&) = delete;

private:
    Volume* volume_;
};

// Every line feed as a carriage return and a line feed.
std::string toDiskLines(const std::string& text)
{
    std::string out;
    // Room for about one line feed in 16 characters; more of them just make the string grow.
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        // A carriage return already in front of a line feed is not recognised and would be
        // doubled. That is why render() passes the XML through here but not the separated text,
        // which writes its own "\r\n".
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// Gives local time, not UTC, so the same record reads differently under another time zone. The
// text is empty when the time cannot be converted.
std::string stamp(uint32_t seconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm tm {};
    // localtime_r fills the caller's own tm, which matters because write() may run on a worker
    // thread; localtime would share one static result.
    if (!localtime_r(&when, &tm))
        return std::string();
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", tm.tm_year + 1900, tm.tm_mon + 1,
        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Cuts off fractions instead of rounding: 3725.9 seconds give 1 hour, then 125.9 / 60 = 2 minutes,
// then 3725.9 - 60 * 62 = 5 seconds, so "01:02:05". Hours are not wrapped into days; 360000
// seconds read "100:00:00".
std::string duration(double length)
{
    const long long hours = static_cast<long long>(length / 3600);
    const long long minutes = static_cast<long long>((length - 3600.0 * static_cast<double>(hours)) / 60);
    const long long seconds
        = static_cast<long long>(length - 60.0 * static_cast<double>(static_cast<long long>(length / 60)));
    char text[64];
    std::snprintf(text, sizeof text, "%2.2lld:%2.2lld:%2.2lld", hours, minutes, seconds);
    return text;
}

// The category's name and the names of its ancestors and itself from the top, each preceded
// by "/".
std::string categoryPath(CategoryTable& table, int id)
{
    std::vector<std::string> names;
    // Climbs from the category to its parents until a negative id. The guard ends the climb after
    // 1000 steps, so parents that form a ring cannot hang the export.
    for (int at = id, guard = 0; at >= 0 && guard < 1000; ++guard) {
        const CategoryRecord* record = table.get(at);
        // A missing or unused ancestor ends the climb; the path then starts with the category
        // below it.
        if (!record || !record->inUse())
            break;
        names.emplace_back(record->name);
        at = record->parent;
    }
    std::string path;
    // The names were gathered from the bottom up, so they are joined in reverse: "Summer" under
    // "Trips" gives "/Trips/Summer".
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path += "/" + *it;
    return path;
}

// Writes one text element when the text is not empty, as the very text: a text that XML
// cannot hold as it is (a control character, bytes that are no UTF-8, in a name that came from
// a disk) is written percent-encoded, its element marked encoding="percent".
void textElement(XmlFileWriter& writer, const char* name, const std::string& text)
{
    if (text.empty())
        return;
    // The test is made on the raw text and the escaping comes after it, in both branches.
    if (xmlCarries(text)) {
        writer.writeElement(name, xmlEscape(text).c_str());
        return;
    }
    writer.startElement(name, "encoding", "percent", false);
    writer.writeText(xmlEscape(percentEncodeForXml(text)).c_str());
    writer.endElement(false);
}

// The inline elements end right after their value: a number or a text is read back bare.
void inlineNumber(
    XmlFileWriter& writer, const char* name, const char* attribute, const char* value, int64_t n)
{
    writer.startElement(name, attribute, value, false);
    writer.writeNumber(n);
    writer.endElement(false);
}

void inlineText(XmlFileWriter& writer, const char* name, const char* attribute, const char* value,
    const std::string& text)
{
    writer.startElement(name, attribute, value, false);
    writer.writeText(xmlEscape(text).c_str());
    writer.endElement(false);
}

} // namespace

FileListExport::FileListExport(std::string path)
    : path_(std::move(path))
{ }

// Without a progress callback the export runs to its end. A false answer is remembered in
// cancelled_, because the callers only break out of their loops.
bool FileListExport::report(int done)
{
    if (progress_ && !progress_(done, static_cast<int>(files_.size()))) {
        cancelled_ = true;
        return false;
    }
    return true;
}

bool FileListExport::write()
{
    // Clears what an earlier run left, so the same object can write again.
    cancelled_ = false;
    error_.clear();
    if (path_.empty()) {
        error_ = "no file given";
        return false;
    }
    if (format_ != kCommaSeparated && format_ != kTabSeparated && format_ != kXml) {
        error_ = "no such format";
        return false;
    }
    AtomicFile file;
    // Opened before rendering, so a path that cannot be opened fails at once and not after the
    // whole list has been gathered.
    if (!file.open(path_, kExportFile)) {
        error_ = file.error();
        return false;
    }
    const std::string bytes = render();
    // Returns before anything is written or committed. error_ stays empty here, so a caller tells
    // a cancelled export from a failed one by cancelled().
    if (cancelled_)
        return false;
    if (!file.write(bytes) || !file.commit()) {
        error_ = file.error();
        return false;
    }
    return true;
}

std::string FileListExport::render()
{
    // Reset here as well, since render() can be called without write().
    cancelled_ = false;
    switch (format_) {
    case kCommaSeparated:
        return renderSeparated(',');
    case kTabSeparated:
        return renderSeparated('\t');
    case kXml:
        return toDiskLines(renderXml());
    default:
        return std::string();
    }
}

std::string FileListExport::renderSeparated(char separator)
{
    // Each line ends in a carriage return and a line feed; line breaks inside a quoted field
    // are kept as they are.
    std::string text;
    // The header and the file lines go through the same lambda, which keeps their four columns in
    // the same order.
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        text += separatedField(a, separator);
        text.push_back(separator);
        text += separatedField(b, separator);
        text.push_back(separator);
        text += separatedField(c, separator);
        text.push_back(separator);
        text += separatedField(d, separator);
        text += "\r\n";
    };
    line("Name", "Path", "Type", "Size (bytes)");
    int done = 0;
    for (FileItem& file : files_) {
        std::string name, path, type;
        uint32_t size = 0;
        {
            // The values are copied out inside this block, so the lock taken here is released
            // before the line is built and the progress callback runs.
            VolumeLock lock(file.volume());
            name = file.name();
            path = file.recordText();
            type = fileTypeName(file.fileType());
            size = file.fileSize();
        }
        line(name, path, type, std::to_string(static_cast<int32_t>(size)));
        // The line is added before reporting, so the count includes this file. After a stop the
        // text holds the lines so far; write() discards it, a direct caller of render() gets it.
        if (!report(++done))
            break;
    }
    return text;
}

std::string FileListExport::renderXml()
{
    char* buffer = nullptr;
    size_t size = 0;
    // The stream allocates and grows buffer itself. Both variables are dependable only after a
    // flush or close, and the memory is then ours to free.
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory)
        return std::string();
    {
        // The enclosing block ends the writer's life before the stream is closed below.
        XmlFileWriter writer(memory);
        writer.startElement("?xml version=\"1.0\" encoding=\"UTF-8\"?");
        writer.startElement("quarn:files", "xmlns:quarn", kSchemaAddress);
        int done = 0;
        for (FileItem& file : files_) {
            Volume* volume = file.volume();
            // Held to the end of the loop round, so the length probe and the progress callback run
            // under the volume lock. They must not wait for another thread that needs this volume.
            VolumeLock lock(volume);
            writer.startElement("file");
            const int type = file.fileType();
            const int typeClass = fileTypeClass(type);
            textElement(writer, "name", file.name());
            textElement(writer, "path", file.recordText());
            textElement(writer, "type", fileTypeName(type));
            textElement(writer, "title", file.properties().annotationTitle());
            textElement(writer, "author", file.properties().author());
            textElement(writer, "description", file.properties().annotationDescription());
            inlineNumber(writer, "filesize", "unit", "bytes", static_cast<int64_t>(file.fileSize()));
            // Movies pass both this test and the next one and so get a pixel size and a duration;
            // images get just the size, sounds just the duration.
            if (typeClass == MediaType::kClassImage || typeClass == MediaType::kClassMovie) {
                writer.startElement("size");
                inlineNumber(writer, "width", "unit", "pixel", file.values().pixelWidth());
                inlineNumber(writer, "height", "unit", "pixel", file.values().pixelHeight());
                inlineNumber(writer, "depth", "unit", "bitsperpixel", file.values().bitsPerPixel());
                writer.endElement();
            }
            if ((typeClass == MediaType::kClassAudio || typeClass == MediaType::kClassMovie) && probe_) {
                const double length = probe_(file);
                // The probe answers -1 when the length cannot be had, and then the element is left
                // out.
                if (length > 0)
                    inlineText(writer, "duration", "unit", "time", duration(length));
            }
            // A time of 0 means there is none, so no stamp is written for it instead of one from
            // 1970.
            if (file.values().importedTime() != 0)
                inlineText(writer, "filestamp", "type", "imported", stamp(file.values().importedTime()));
            if (file.values().createdTime() != 0)
                inlineText(writer, "filestamp", "type", "created", stamp(file.values().createdTime()));
            if (file.values().modifiedTime() != 0)
                inlineText(writer, "filestamp", "type", "modified", stamp(file.values().modifiedTime()));
            const std::string group = file.properties().group();
            const std::string host = file.properties().host();
            // The group or the host decides whether there is a source element; the addresses are
            // written inside it and do not bring it about by themselves.
            if (!group.empty() || !host.empty()) {
                writer.startElement("source");
                const std::string source = file.properties().sourceUrl();
                const std::string page = file.properties().pageUrl();
                if (!source.empty())
                    inlineText(writer, "url", "type", "file", source);
                if (!page.empty())
                    inlineText(writer, "url", "type", "page", page);
                textElement(writer, "group", group);
                textElement(writer, "host", host);
                writer.endElement();
            }
            const std::string seriesName = seriesNameOf(file.pathFileName(), 1);
            const std::string seriesTitle = file.properties().seriesTitle();
            if (!seriesName.empty() || !seriesTitle.empty()) {
                writer.startElement("series");
                textElement(writer, "name", seriesName);
                textElement(writer, "title", seriesTitle);
                writer.endElement();
            }
            ShortList categories;
            // A file without a volume has no table, and its categories are left out.
            CategoryTable* table = volume ? categoryTableOf(*volume) : nullptr;
            if (table && file.categories(categories) > 0) {
                writer.startElement("categories");
                for (int i = 0; i < categories.count(); ++i) {
                    const int id = categories.getAt(i);
                    const CategoryRecord* record = table->get(id);
                    // The file may still list a category that is missing from the table or no
                    // longer in use; such an id is passed over.
                    if (!record || !record->inUse())
                        continue;
                    writer.startElement("category");
                    textElement(writer, "name", record->name);
                    textElement(writer, "path", categoryPath(*table, id));
                    writer.endElement();
                }
                writer.endElement();
            }
            writer.endElement(); // file
            // Reported after the file element is closed, so that breaking off here leaves just the
            // root open, which is ended below as usual.
            if (!report(++done))
                break;
        }
        writer.endElement(); // the root
        writer.flushFile();
    }
    // Closing brings buffer and size up to date, so it must come before the copy.
    std::fclose(memory);
    std::string text(buffer ? buffer : "", size);
    // The buffer came from the C allocator and is released with free, after the string has taken
    // its own copy.
    std::free(buffer);
    return text;
}

} // namespace quarn
