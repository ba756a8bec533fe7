// TagScanner: walks the tags of an HTML or XML text in place, without building a tree.
//
// Each `nextTag` moves to the next reported item: a tag (its "<", name, attribute area and
// ">"), and, as the flags ask, the text after a tag, CDATA content, comments and closing tags.
// Positions are character indexes into the source text, -1 when unset. The scanner tracks the
// element depth: an opening tag adds one, a closing tag and the end of a self-closing tag or
// processing instruction take one away.
//
// The scanner views its source text unless it was given a copy; the text must outlive the
// scanner and every span it returns (names, values, text items are views into it).
// Not synchronised: one thread at a time.
#pragma once

#include "core/text/str_span.h"

#include <cstdint>

namespace quarn {

class TagScanner {
public:
    static constexpr uint16_t kReportClosingTags = 1;
    static constexpr uint16_t kTextMode = 2;
    static constexpr uint16_t kReportComments = 4;
    // Stay inside the element that is current when the flag is set.
    static constexpr uint16_t kDepthLimited = 8;

    // Views text (all of it up to the NUL when length is negative); the first nextTag or reset
    // starts the scan.
    explicit TagScanner(const char* text = nullptr, int length = -1);
    virtual ~TagScanner() = default;
    TagScanner(const TagScanner&) = delete;
    TagScanner& operator=(const TagScanner&) = delete;

    // Each views new text (or, with copyText, a copy the scanner owns), clears the positions,
    // the depth and the self-closing mark, then scans the first item (as reset).
    virtual bool setSource(const char* text, int length);
    virtual bool setSource(const StrSpan& text);
    virtual bool setSource(const StrSpan& text, bool copyText);
    // Starts again at the beginning of the text and moves to the first item.
    virtual bool reset();
    // Moves to the next reported item; false at the end of the text (and from then on until
    // the scan is reset), or, depth-limited, once the scan leaves the element.
    virtual bool nextTag();

    // Ors the bits in; kDepthLimited also makes the current depth the limit.
    void setFlags(uint16_t bits);
    uint16_t flags() const { return flags_; }

    // A tag or a text item is current.
    bool hasTag() const { return tagStart_ >= 0 || textStart_ >= 0; }
    // The current tag's name: letters and digits after "<" or "<?", letters, digits and minus
    // signs after "<!"; a closing tag's name keeps its slash ("/DL"). Null for a text item.
    StrSpan tagName() const;
    // With a text item, its text; otherwise an empty span at the tag's end.
    StrSpan currentSpan() const;
    // The double-quoted value of the attribute called name (its first length characters, all of
    // them when length is negative) in the current tag's attribute area. A null span when the
    // attribute is missing, empty, or its value is single-quoted or unquoted.
    StrSpan attribute(const char* name, int length = -1) const;
    // The attribute area of the current tag (possibly empty); null without a tag.
    StrSpan attributeArea() const;

    int tagStart() const { return tagStart_; }
    int attrStart() const { return attrStart_; }
    int attrEnd() const { return attrEnd_; }
    int tagEnd() const { return tagEnd_; }
    int textStart() const { return textStart_; }
    int textEnd() const { return textEnd_; }
    int depth() const { return depth_; }
    int depthLimit() const { return depthLimit_; }
    // True when the current tag closes itself or is a comment.
    bool selfClosing() const { return selfClosing_ != 0; }
    const StrSpan& source() const { return source_; }

private:
    void clearPositions();
    bool finish();
    bool readTagItem(int lt, bool closing);
    void addDepth(int delta);
    int length() const { return source_.length() > 0 ? source_.length() : 0; }
    char at(int i) const { return source_.data()[i]; }
    int find(const char* what, int from) const;

    StrSpan source_;
    int32_t tagStart_ = -1;
    int32_t attrStart_ = -1;
    int32_t attrEnd_ = -1;
    int32_t tagEnd_ = -1;
    int32_t textStart_ = -1;
    int32_t textEnd_ = -1;
    int16_t depth_ = 0;
    int16_t depthLimit_ = 0;
    uint16_t flags_ = 0;
    uint8_t selfClosing_ = 0;
    bool finished_ = false;
};

} // namespace quarn
