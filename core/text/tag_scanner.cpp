/*
 * Scans markup forward in one pass, keeping only the positions of the current item and a running
 * depth. nextTag resumes behind those positions, passes over what the flags do not ask for and
 * lets readTagItem fill in the positions of a reported tag. The accessors then cut views out of
 * the source from these positions, so their results describe the current item until the next move.
 * Every way of running out of text ends in finish, which stays in force until reset.
 */
#include "core/text/tag_scanner.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace quarn {

namespace {

inline bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

inline bool isAlnum(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

constexpr int kCdataOpenLength = 9; // "<![CDATA["

} // namespace

TagScanner::TagScanner(const char* text, int length)
    : source_(text, length)
{ }

bool TagScanner::setSource(const char* text, int length)
{
    source_.clear();
    source_ = StrSpan(text, length);
    clearPositions();
    depth_ = 0;
    selfClosing_ = 0;
    return reset();
}

bool TagScanner::setSource(const StrSpan& text)
{
    return setSource(text, false);
}

bool TagScanner::setSource(const StrSpan& text, bool copyText)
{
    source_.clear();
    if (!text.isNull()) {
        // A plain view of the same window; the copy then takes its own buffer.
        source_ = StrSpan(text.data(), text.length() < 0 ? 0 : text.length(), text.capacity());
        if (copyText)
            source_.makeOwned(-1);
    }
    clearPositions();
    depth_ = 0;
    selfClosing_ = 0;
    return reset();
}

bool TagScanner::reset()
{
    clearPositions();
    depth_ = 0;
    // flags_ survive a reset but the limit returns to 0, so with kDepthLimited still set, only
    // opening tags at depth 1 are reported.
    depthLimit_ = 0;
    selfClosing_ = 0;
    finished_ = false;
    return nextTag();
}

void TagScanner::setFlags(uint16_t bits)
{
    flags_ |= bits;
    // Passing the bit again moves the limit. Set on a "<ul>" at depth 1, it leaves the tags at
    // depth 2 to be reported, and "</ul>", which takes the depth to 0, ends the scan.
    if (bits & kDepthLimited)
        depthLimit_ = depth_;
}

void TagScanner::clearPositions()
{
    tagStart_ = attrStart_ = attrEnd_ = tagEnd_ = textStart_ = textEnd_ = -1;
}

bool TagScanner::finish()
{
    clearPositions();
    selfClosing_ = 0;
    // The flag has to hold the end, because unset positions alone would make nextTag start at
    // index 0 again.
    finished_ = true;
    return false;
}

void TagScanner::addDepth(int delta)
{
    // Summed as int and clamped, so unbalanced text cannot wrap the 16-bit depth; closing tags
    // without an opening one make it negative.
    int d = depth_ + delta;
    if (d > INT16_MAX)
        d = INT16_MAX;
    if (d < INT16_MIN)
        d = INT16_MIN;
    depth_ = static_cast<int16_t>(d);
}

int TagScanner::find(const char* what, int from) const
{
    if (from >= length())
        return -1;
    // The view carries the length, so the search does not depend on a NUL.
    std::string_view text(source_.data(), static_cast<size_t>(length()));
    size_t at = text.find(what, static_cast<size_t>(from));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Looks at each '<' from the resume point on and keeps depth_ up to date even for tags it passes
// over. Tags to report go to readTagItem; comments, CDATA and pending text are set up here.
bool TagScanner::nextTag()
{
    if (finished_ || source_.isNull())
        return finish();
    const int n = length();

    // Resume after the furthest position of the previous item.
    int pos = 0;
    // Text comes after its tag, so the text positions are tried first. A CDATA item resumes on its
    // "]]>", which holds no '<' and is passed over.
    if (textEnd_ >= 0)
        pos = textEnd_ + 1;
    else if (textStart_ >= 0)
        pos = textStart_ + 1;
    else if (tagEnd_ >= 0)
        pos = tagEnd_ + 1;
    else if (attrEnd_ >= 0)
        pos = attrEnd_ + 1;
    else if (tagStart_ >= 0)
        pos = tagStart_ + 1;
    // A comment item is known by tagStart_ standing on '!' where a tag has '<'. In "<!--x-->" it
    // is 1; the search from 4 finds the end at 5 and the scan resumes at 8.
    bool afterComment = tagStart_ >= 0 && selfClosing_ && at(tagStart_) == '!';
    int commentStart = tagStart_;
    clearPositions();
    selfClosing_ = 0;
    if (pos >= n)
        return finish();
    if (afterComment) {
        int close = find("-->", commentStart + 3);
        if (close < 0)
            return finish();
        pos = close + 3;
    }

    const bool textMode = flags_ & kTextMode;
    const bool limited = flags_ & kDepthLimited;
    // Quotes are tracked only inside a tag, so that an apostrophe in running text cannot hide
    // the tags that follow it.
    bool inTag = false;
    bool inDouble = false;
    bool inSingle = false;
    int pendingText = -1;

    while (pos < n) {
        char c = at(pos);
        if (inTag) {
            if (c == '"' && !inSingle) {
                inDouble = !inDouble;
                ++pos;
                continue;
            }
            if (c == '\'' && !inDouble) {
                inSingle = !inSingle;
                ++pos;
                continue;
            }
            if (inDouble || inSingle) {
                ++pos;
                continue;
            }
            if (c == '>') {
                char before = at(pos - 1);
                // In "</>" the slash has already lowered the depth as a closing tag and must not
                // count twice.
                bool emptyClose = before == '/' && pos >= 2 && at(pos - 2) == '<';
                if ((before == '/' && !emptyClose) || before == '?')
                    addDepth(-1); // a self-closing tag or a processing instruction
                inTag = false;
                if (textMode && pos + 1 < n && at(pos + 1) != '<')
                    pendingText = pos + 1;
                ++pos;
                continue;
            }
        }
        if (c != '<') {
            ++pos;
            continue;
        }

        // Text after a nested element: with the limit set on a, in "<a><b>x<c>y</c>z</b></a>" the
        // z is reported here at depth 2, while y at depth 3 is dropped. Such an item has no tag
        // positions.
        if (limited && textMode && pendingText >= 0 && depth_ == depthLimit_ + 1) {
            textStart_ = pendingText;
            textEnd_ = pos - 1;
            return true;
        }
        pendingText = -1;
        inTag = inDouble = inSingle = false;
        char next = pos + 1 < n ? at(pos + 1) : 0;

        if (next == '/') {
            addDepth(-1);
            // The depth was lowered first, so the closing tag of a direct child arrives here equal
            // to the limit and the element's own falls below it.
            if (limited && depth_ < depthLimit_)
                return finish(); // the closing tag of the element the scan was limited to
            if ((flags_ & kReportClosingTags) && (!limited || depth_ == depthLimit_))
                return readTagItem(pos, true);
            inTag = true;
            pos += 2;
            continue;
        }

        if (next == '!') {
            if (pos + 3 < n && at(pos + 2) == '-' && at(pos + 3) == '-') {
                if (flags_ & kReportComments) {
                    // The next call looks for the end of the comment, so an unclosed one is still
                    // reported before the scan finishes.
                    tagStart_ = pos + 1;
                    selfClosing_ = 1;
                    return true;
                }
                int close = find("-->", pos + 4);
                if (close < 0)
                    return finish();
                pos = close + 3;
                continue;
            }
            // Offsets from '<': the first bracket at 2, CDATA in any letter case at 3 to 7, the
            // second bracket at 8, the content from 9.
            if (pos + kCdataOpenLength <= n && at(pos + 2) == '['
                && strncasecmp(source_.data() + pos + 3, "CDATA", 5) == 0 && at(pos + 8) == '[') {
                int close = find("]]>", pos + kCdataOpenLength);
                if (close < 0)
                    return finish();
                if (textMode) {
                    textStart_ = pos + kCdataOpenLength;
                    // For empty content this is one less than textStart_, which currentSpan turns
                    // into length 0.
                    textEnd_ = close - 1;
                    return true;
                }
                pos = close + 3;
                continue;
            }
            inTag = true; // a declaration such as <!DOCTYPE ...> is passed over
            pos += 2;
            continue;
        }

        addDepth(1);
        if (!limited || depth_ == depthLimit_ + 1)
            return readTagItem(pos, false);
        if (depth_ <= depthLimit_)
            return finish();
        inTag = true;
        ++pos;
    }
    return finish();
}

// Fills in the positions of the tag at lt and of the text after it; a tag cut off by the end of
// the source finishes the scan instead. In <a href="x"> at 0, the attribute area is 3 to 10 and
// tagEnd_ is 11.
bool TagScanner::readTagItem(int lt, bool closing)
{
    const int n = length();
    tagStart_ = lt;
    int p = lt + 1;
    if (closing)
        ++p;
    else if (p < n && at(p) == '?')
        ++p;
    while (p < n && isSpace(at(p)))
        ++p;
    while (p < n && !isSpace(at(p)) && at(p) != '/' && at(p) != '?' && at(p) != '>' && at(p) != '<')
        ++p;
    while (p < n && isSpace(at(p)))
        ++p;
    if (p >= n)
        return finish();
    attrStart_ = p;

    bool inDouble = false;
    bool inSingle = false;
    for (; p < n; ++p) {
        char c = at(p);
        if (c == '"' && !inSingle)
            inDouble = !inDouble;
        else if (c == '\'' && !inDouble)
            inSingle = !inSingle;
        else if (!inDouble && !inSingle && (c == '<' || c == '>'))
            break;
    }
    if (p >= n)
        return finish();
    attrEnd_ = p - 1;
    // In "<br/>" the area first holds the slash at 3; taking it out leaves attrEnd_ 2 below
    // attrStart_ 3, which is an empty area.
    if (!closing && (at(attrEnd_) == '/' || at(attrEnd_) == '?')) {
        selfClosing_ = 1;
        --attrEnd_;
        addDepth(-1); // it closes itself: the depth is as before the tag
    }
    if (at(p) == '>') {
        tagEnd_ = p;
    } else {
        // Another '<' broke the tag off: "<a <b>" becomes one item that ends at the '>' of the
        // second.
        int close = find(">", p);
        if (close < 0)
            return finish();
        tagEnd_ = close;
    }

    if ((flags_ & kTextMode) && !closing && !selfClosing_ && tagEnd_ + 1 < n && at(tagEnd_ + 1) != '<') {
        textStart_ = tagEnd_ + 1;
        int nextTagAt = find("<", textStart_);
        textEnd_ = nextTagAt < 0 ? n - 1 : nextTagAt - 1;
    }
    return true;
}

// The name stops at the first character that does not belong to it, so "<my-tag>" gives "my";
// after '!' minus signs count, so the comment "<!-- note -->" gives "--".
StrSpan TagScanner::tagName() const
{
    if (tagStart_ < 0)
        return {};
    const int n = length();
    int p = tagStart_;
    if (at(p) == '<')
        ++p;
    while (p < n && isSpace(at(p)))
        ++p;
    int begin = p;
    bool minusToo = false;
    if (p < n && at(p) == '/') {
        ++p; // a closing tag's name keeps its slash
    } else if (p < n && at(p) == '?') {
        begin = ++p;
    } else if (p < n && at(p) == '!') {
        begin = ++p;
        minusToo = true;
    }
    while (p < n && (isAlnum(at(p)) || (minusToo && at(p) == '-')))
        ++p;
    return StrSpan(source_.data() + begin, p - begin, n - begin);
}

StrSpan TagScanner::currentSpan() const
{
    const int n = length();
    if (textStart_ >= 0) {
        int len = textEnd_ - textStart_ + 1;
        return StrSpan(source_.data() + textStart_, len < 0 ? 0 : len, n - textStart_);
    }
    if (tagEnd_ >= 0)
        return StrSpan(source_.data() + tagEnd_, 0, n - tagEnd_);
    return {};
}

StrSpan TagScanner::attributeArea() const
{
    if (attrStart_ < 0)
        return {};
    // This can come out negative: "<?>" has attrStart_ 2 and attrEnd_ 0.
    int len = attrEnd_ - attrStart_ + 1;
    return StrSpan(source_.data() + attrStart_, len < 0 ? 0 : len, length() - attrStart_);
}

// Names are compared whole and by case, and the first attribute with the name decides, even when
// its value makes the result null. Asking for href in data-href="a" href="b" passes the first,
// whose name has 9 characters, and returns b.
StrSpan TagScanner::attribute(const char* name, int length) const
{
    if (!name || attrStart_ < 0 || attrEnd_ < attrStart_)
        return {};
    size_t wanted = length < 0 ? std::strlen(name) : strnlen(name, static_cast<size_t>(length));
    if (wanted == 0)
        return {};
    const int end = attrEnd_ + 1;
    int p = attrStart_;
    // Walks the attributes one by one, so that a name is only found where an attribute starts
    // (not inside another attribute's name or value).
    while (p < end) {
        while (p < end && isSpace(at(p)))
            ++p;
        if (p >= end)
            break;
        int nameStart = p;
        while (p < end && !isSpace(at(p)) && at(p) != '=' && at(p) != '"' && at(p) != '\'')
            ++p;
        int nameLength = p - nameStart;
        bool match = static_cast<size_t>(nameLength) == wanted
            && std::memcmp(source_.data() + nameStart, name, wanted) == 0;

        int q = p;
        while (q < end && isSpace(at(q)))
            ++q;
        if (q < end && at(q) == '=') {
            ++q;
            while (q < end && isSpace(at(q)))
                ++q;
            p = q;
        } else if (nameLength > 0) {
            if (match)
                return {}; // present without a value
            continue;
        }
        if (p >= end)
            return {};
        char quote = at(p);
        if (quote == '"' || quote == '\'') {
            int valueStart = p + 1;
            int close = valueStart;
            while (close < end && at(close) != quote)
                ++close;
            if (match) {
                int valueLength = close - valueStart;
                if (quote != '"' || close >= end || valueLength < 1)
                    return {};
                // The capacity is the value's own length, unlike the other views here, which reach
                // to the end of the source.
                return StrSpan(source_.data() + valueStart, valueLength, valueLength);
            }
            p = close + 1;
        } else {
            if (match)
                return {}; // unquoted values are not returned
            while (p < end && !isSpace(at(p)))
                ++p;
            if (nameLength == 0 && p == q)
                ++p; // a stray character: step over it
        }
    }
    return {};
}

} // namespace quarn
