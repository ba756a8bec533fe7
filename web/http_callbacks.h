// The markup tag stream: cuts markup arriving in pieces into tags and the text between them,
// without waiting for the whole page.
//
// Each complete tag (without '<' and '>') goes to onTag and then to onStartTag, onEndTag ('/')
// or onDeclaration ('!': comments and declarations); each run of text between tags goes to
// onText. The default bodies call the stored callback of that slot with its user word. A tag
// split over pieces is kept pending until its '>' arrives; a '>' inside a quoted attribute
// value does not end a tag, and a comment ends only at "-->". The bodies of script and style
// elements are text, whatever they hold, up to their end tag: markup written by a script is no
// tag of the page (a few characters that may begin the end tag are held back until the next
// piece shows whether they do).
// The text handed to a callback lives only during the call. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

class HttpCallbacks {
public:
    using Callback = void (*)(std::string_view text, intptr_t user);
    enum Slot { kTag = 0, kStartTag = 1, kEndTag = 2, kDeclaration = 3, kText = 4 };
    // An unfinished tag longer than this is dropped (a page that never closes a '<').
    static constexpr size_t kMaxPendingTag = 65536;

    HttpCallbacks() = default;
    virtual ~HttpCallbacks() = default;

    virtual void onTag(std::string_view tag);
    virtual void onStartTag(std::string_view tag);
    virtual void onEndTag(std::string_view tag);
    virtual void onDeclaration(std::string_view tag);
    virtual void onText(std::string_view text);

    // index 0 to 4; false for any other.
    bool setCallback(int index, Callback function, intptr_t user);
    // Clears all callbacks and user words; a pending tag and the quote state stay.
    void clearCallbacks();
    // Returns length; nothing happens for no data or a length below 1.
    int feed(const char* data, int length);

    bool hasPendingTag() const { return inTag_; }
    // Inside the body of a script or style element.
    bool inRawText() const { return !rawEnd_.empty(); }
    // The unfinished tag, starting with '<'.
    std::string pending() const { return inTag_ ? "<" + tag_ : std::string(); }

private:
    void dispatch();
    void call(int slot, std::string_view text);
    // Takes raw body text from data[pos]; returns the position after it.
    int feedRaw(const char* data, int pos, int length);

    bool inDoubleQuote_ = false;
    bool inSingleQuote_ = false;
    bool inTag_ = false;
    char lastNonWhite_ = 0;
    std::string tag_;
    std::string rawEnd_; // "</script" or "</style" while inside such a body
    std::string raw_; // body text not reported yet
    Callback callbacks_[5] = { nullptr, nullptr, nullptr, nullptr, nullptr };
    intptr_t users_[5] = { 0, 0, 0, 0, 0 };
};

// Walks the attributes of one tag: the tag's name, then each attribute's name in turn, and the
// current attribute's value. All results are views into the tag text given to set(), which
// must outlive the walk. A result with no data (empty) means the walk has ended.
class TagAttribute {
public:
    void set(std::string_view tagText);
    // set(), rewind, and the tag's name.
    std::string_view tagName(std::string_view tagText);
    // Back to the start of the tag; returns the tag's name.
    std::string_view rewind();
    // The next attribute's name; empty at the end.
    std::string_view nextAttribute();
    // The current attribute's value: one leading backslash, single quote and double quote and
    // one trailing single quote, backslash and double quote removed; empty when it has none.
    std::string_view value() const;
    std::string_view name() const { return name_; }

private:
    std::string_view text_;
    std::string_view name_;
    std::string_view value_;
    bool atStart_ = true;
    bool atEnd_ = false;
    bool hasValue_ = false;
    size_t nameEnd_ = 0;
    size_t valueEnd_ = 0;
};

} // namespace quarn
