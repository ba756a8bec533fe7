/*
 * Answers name lookups from one text buffer in which folded file names lie end to end, with a span
 * per path index saying where each begins and ends. Both the single lookup and the read-ahead pass
 * through nameHeld, which compares the table's address and texts mark with the remembered ones
 * before it trusts a span. A span goes from unread to either a range or absent, and goes back only
 * when everything is dropped.
 */
#include "catalogue/file_name_folds.h"

#include "core/store/file_table.h"
#include "core/store/record_tables.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quarn {

const std::array<char, 256>& FileNameFolds::foldTable()
{
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t {};
        // Counting from 0 to 255 keeps the argument in the range std::tolower accepts. The table
        // is filled once, under the C locale in force at the first call.
        for (int c = 0; c < 256; ++c)
            t[static_cast<size_t>(c)] = static_cast<char>(std::tolower(c));
        return t;
    }();
    return table;
}

std::string_view FileNameFolds::lastPart(std::string_view path)
{
    // The test comes before the decrement, so index 0 is still looked at and an empty path skips
    // the body. "a/b.jpg" gives "b.jpg", and "a/" gives an empty part.
    for (size_t i = path.size(); i-- > 0;)
        if (path[i] == '/' || path[i] == '\\')
            return path.substr(i + 1);
    return path;
}

void FileNameFolds::clear()
{
    lock_.AssertHeld();
    clearHeld();
}

void FileNameFolds::clearHeld()
{
    table_ = nullptr;
    mark_ = 0;
    spans_.clear();
    text_.clear();
    keptCount_ = 0;
}

int FileNameFolds::readAhead(FileTable& files, TextTable& paths, int from, int pages)
{
    lock_.AssertHeld();
    if (paths.damaged())
        return -1;
    // With 10 pages, from 8 and pages 4, end is 10 and the result -1; with pages 1 it is 9, the
    // page to go on from.
    const int end = std::min(files.pageCount(), std::max(0, from) + std::max(1, pages));
    for (int at = std::max(0, from); at < end; ++at) {
        RecordPage& page = files.pageAt(at);
        for (int slot = 0; slot < RecordPage::kRecords; ++slot)
            if (page.inUse(slot))
                (void)nameHeld(paths, page.record(slot).pathIndex());
    }
    return end < files.pageCount() ? end : -1;
}

std::optional<std::string_view> FileNameFolds::name(TextTable& paths, int index)
{
    lock_.AssertHeld();
    return nameHeld(paths, index);
}

std::optional<std::string_view> FileNameFolds::nameHeld(TextTable& paths, int index)
{
    if (index < 0)
        return std::nullopt;
    if (paths.damaged()) {
        clearHeld();
        const std::optional<std::string_view> path = paths.viewAt(index);
        if (!path)
            return std::nullopt;
        // Folded into the buffer, which keeps nothing else now.
        for (char c : lastPart(*path))
            text_ += foldTable()[static_cast<unsigned char>(c)];
        return std::string_view(text_);
    }
    if (table_ != &paths || mark_ != paths.textsMark()) {
        clearHeld();
        table_ = &paths;
        mark_ = paths.textsMark();
    }
    const auto at = static_cast<size_t>(index);
    if (at >= spans_.size())
        spans_.resize(at + 1);
    // Taken after the resize, which may move the spans. Indexes skipped by the growth hold kUnread
    // and are read when asked for.
    Span& span = spans_[at];
    if (span.begin == kUnread) {
        const std::optional<std::string_view> path = paths.viewAt(index);
        if (!path) {
            // Absence is remembered too, so the table is not asked again for this index.
            span.begin = kNone;
        } else {
            const std::string_view part = lastPart(*path);
            // Offsets are 32-bit: a buffer that would pass them starts again.
            if (text_.size() + part.size() >= kNone) {
                clearHeld();
                // Clearing destroyed the element span refers to, so the lookup starts over from
                // the top with an empty buffer.
                return nameHeld(paths, index);
            }
            span.begin = static_cast<uint32_t>(text_.size());
            const std::array<char, 256>& fold = foldTable();
            for (char c : part)
                text_ += fold[static_cast<unsigned char>(c)];
            span.end = static_cast<uint32_t>(text_.size());
        }
        ++keptCount_;
    }
    if (span.begin == kNone)
        return std::nullopt;
    return std::string_view(text_).substr(span.begin, span.end - span.begin);
}

} // namespace quarn
