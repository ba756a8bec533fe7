/*
 * Cuts markup that arrives in pieces into tags and text, and reads the name and attributes out of
 * a single tag. feed keeps an unfinished tag between calls, so pieces must come in order; dispatch
 * reports a finished tag, and feedRaw takes over for the body of a script or style element.
 * TagAttribute walks one tag's text, with the element name as its first token. Its results are
 * views into that text, which must outlive them.
 */
#include "web/http_callbacks.h"

namespace quarn {
namespace {

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The element name of a start tag, lower-cased.
std::string elementName(std::string_view tag)
{
    // Gathers at most 9 characters, enough to tell script and style from longer names.
    std::string name;
    for (char c : tag) {
        if (isWhite(c) || c == '/' || name.size() > 8)
            break;
        name += lower(c);
    }
    return name;
}

} // namespace

void HttpCallbacks::call(int slot, std::string_view text)
{
    if (callbacks_[slot])
        callbacks_[slot](text, users_[slot]);
}

void HttpCallbacks::onTag(std::string_view tag)
{
    call(kTag, tag);
}

void HttpCallbacks::onStartTag(std::string_view tag)
{
    call(kStartTag, tag);
}

void HttpCallbacks::onEndTag(std::string_view tag)
{
    call(kEndTag, tag);
}

void HttpCallbacks::onDeclaration(std::string_view tag)
{
    call(kDeclaration, tag);
}

void HttpCallbacks::onText(std::string_view text)
{
    call(kText, text);
}

bool HttpCallbacks::setCallback(int index, Callback function, intptr_t user)
{
    if (index < 0 || index > 4)
        return false;
    callbacks_[index] = function;
    users_[index] = user;
    return true;
}

void HttpCallbacks::clearCallbacks()
{
    for (int i = 0; i < 5; ++i) {
        callbacks_[i] = nullptr;
        users_[i] = 0;
    }
}

void HttpCallbacks::dispatch()
{
    // The tag state is cleared before any callback runs; the callbacks get a view of this local
    // copy, valid only until dispatch returns.
    std::string tag;
    tag.swap(tag_);
    inTag_ = false;
    inDoubleQuote_ = inSingleQuote_ = false;
    lastNonWhite_ = 0;
    std::string_view view(tag);
    // A tag goes to onTag first, then to one of the three handlers below; an empty tag, from "<>",
    // counts as a start tag.
    onTag(view);
    if (!view.empty() && view[0] == '/') {
        onEndTag(view);
    } else if (!view.empty() && view[0] == '!') {
        onDeclaration(view);
    } else {
        onStartTag(view);
        // A script or style body is text up to its end tag; "<script ... />" has none.
        std::string name = elementName(view);
        if ((name == "script" || name == "style") && view.back() != '/')
            rawEnd_ = "</" + name;
    }
}

int HttpCallbacks::feedRaw(const char* data, int pos, int length)
{
    const size_t n = rawEnd_.size();
    while (pos < length) {
        char c = data[pos++];
        raw_ += c;
        // The full comparison runs only when the last letter fits and raw_ holds at least n bytes,
        // which keeps the subtraction below from wrapping.
        if (lower(c) != rawEnd_.back() || raw_.size() < n)
            continue;
        bool end = true;
        for (size_t k = 0; k < n && end; ++k)
            end = lower(raw_[raw_.size() - n + k]) == rawEnd_[k];
        if (!end)
            continue;
        raw_.resize(raw_.size() - n);
        if (!raw_.empty())
            onText(raw_);
        raw_.clear();
        // The end tag itself is read as any tag.
        inTag_ = true;
        tag_ = rawEnd_.substr(1);
        inDoubleQuote_ = inSingleQuote_ = false;
        lastNonWhite_ = tag_.back();
        rawEnd_.clear();
        return pos;
    }
    // Report what cannot be the start of the end tag at once.
    if (raw_.size() >= n) {
        // The last n - 1 bytes may begin an end tag that the next piece completes. For "</script"
        // n is 8, so of 20 held bytes 13 are reported and 7 kept.
        size_t keep = n - 1;
        onText(std::string_view(raw_).substr(0, raw_.size() - keep));
        raw_.erase(0, raw_.size() - keep);
    }
    return pos;
}

int HttpCallbacks::feed(const char* data, int length)
{
    if (!data || length < 1)
        return 0;
    int pos = 0;
    while (pos < length) {
        if (!inTag_ && !rawEnd_.empty()) {
            pos = feedRaw(data, pos, length);
            continue;
        }
        if (!inTag_) {
            int start = pos;
            while (pos < length && data[pos] != '<')
                ++pos;
            // Text is not held back, so one run reaches onText in several calls when pieces cut
            // it.
            if (pos > start)
                onText(std::string_view(data + start, static_cast<size_t>(pos - start)));
            if (pos < length) {
                inTag_ = true;
                tag_.clear();
                inDoubleQuote_ = inSingleQuote_ = false;
                lastNonWhite_ = 0;
                ++pos;
            }
            continue;
        }
        char c = data[pos++];
        bool comment = tag_.compare(0, 3, "!--") == 0;
        if (c == '>' && !inDoubleQuote_ && !inSingleQuote_) {
            // A comment ends only at "-->". The size test keeps the dashes of "!--" from also
            // serving as the closing ones: "<!-->" goes on, "<!---->" ends.
            if (comment && (tag_.size() < 5 || tag_.compare(tag_.size() - 2, 2, "--") != 0)) {
                tag_ += c;
                continue;
            }
            dispatch();
            continue;
        }
        if (inDoubleQuote_) {
            if (c == '"')
                inDoubleQuote_ = false;
        } else if (inSingleQuote_) {
            if (c == '\'')
                inSingleQuote_ = false;
        } else if (!comment) {
            // A double quote opens a value only after '=', blanks aside, so a stray one does not
            // hide the closing '>'.
            if (c == '"' && lastNonWhite_ == '=')
                inDoubleQuote_ = true;
            else if (c == '\'')
                inSingleQuote_ = true;
        }
        // Updated after the quote tests, which need the character before this one.
        if (!isWhite(c))
            lastNonWhite_ = c;
        tag_ += c;
        if (tag_.size() > kMaxPendingTag) {
            // Never closed: not a tag worth keeping.
            tag_.clear();
            inTag_ = false;
            inDoubleQuote_ = inSingleQuote_ = false;
        }
    }
    return length;
}

// ---------------------------------------------------------------------------------------------

void TagAttribute::set(std::string_view tagText)
{
    text_ = tagText;
    rewind();
}

std::string_view TagAttribute::tagName(std::string_view tagText)
{
    text_ = tagText;
    return rewind();
}

std::string_view TagAttribute::rewind()
{
    value_ = {};
    name_ = {};
    hasValue_ = false;
    atStart_ = true;
    atEnd_ = false;
    return nextAttribute();
}

std::string_view TagAttribute::nextAttribute()
{
    if (atEnd_)
        return {};
    const size_t len = text_.size();
    size_t p;
    if (atStart_) {
        p = 0;
        atStart_ = false;
    } else if (hasValue_) {
        // After a quoted value valueEnd_ stands on the closing quote, which would otherwise start
        // the next token.
        p = valueEnd_;
        if (p < len && text_[p] == '"')
            ++p;
    } else {
        p = nameEnd_;
    }
    while (p < len && isWhite(text_[p]))
        ++p;

    // The token.
    size_t start = p;
    bool inQuote = false;
    bool hasEquals = false;
    int quotes = 0;
    while (p < len) {
        char c = text_[p];
        if (!inQuote && isWhite(c))
            break;
        if (c == '"') {
            inQuote = !inQuote;
            ++p;
            // The second quote ends the token even without a blank, so a="1"b=2 gives two
            // attributes.
            if (++quotes == 2)
                break;
            continue;
        }
        if (c == '=' && !inQuote)
            hasEquals = true;
        ++p;
    }
    size_t end = p;
    if (hasEquals && end > start && text_[end - 1] == '=' && end < len && isWhite(text_[end])) {
        // name= value
        size_t q = end;
        while (q < len && isWhite(text_[q]))
            ++q;
        while (q < len && !isWhite(text_[q]))
            ++q;
        end = q;
    } else if (!hasEquals && end > start) {
        // name = value
        size_t q = end;
        // For "width = 50" end moves from 5 to 10. Without an '=' after the blanks it stays put,
        // so in "checked id=x" checked has no value.
        while (q < len && isWhite(text_[q]))
            ++q;
        if (q < len && text_[q] == '=') {
            ++q;
            while (q < len && isWhite(text_[q]))
                ++q;
            while (q < len && !isWhite(text_[q]))
                ++q;
            end = q;
        }
    }

    name_ = {};
    value_ = {};
    hasValue_ = false;
    if (end <= start) {
        atEnd_ = true;
        return {};
    }
    std::string_view token = text_.substr(start, end - start);
    size_t cut = token.find_first_of("= \t\n\v\f\r");
    // A token that starts with '=' is kept whole as a name, so a returned name is empty only at
    // the end of the tag.
    if (cut == std::string_view::npos || cut == 0) {
        name_ = token;
        nameEnd_ = end;
        return name_;
    }
    name_ = token.substr(0, cut);
    nameEnd_ = start + cut;
    size_t v = cut;
    while (v < token.size() && (token[v] == '=' || isWhite(token[v])))
        ++v;
    size_t vEnd = token.size();
    if (v < vEnd && token[v] == '"')
        ++v;
    // For href="a b" v has gone from 5 to 6 and vEnd goes from 10 to 9, leaving a b. Testing vEnd
    // > v keeps a lone quote from being stripped twice.
    if (vEnd > v && token[vEnd - 1] == '"')
        --vEnd;
    value_ = token.substr(v, vEnd - v);
    valueEnd_ = start + vEnd;
    hasValue_ = true;
    return name_;
}

std::string_view TagAttribute::value() const
{
    if (!hasValue_)
        return std::string_view();
    std::string_view v = value_;
    if (!v.empty() && v.front() == '\\')
        v.remove_prefix(1);
    if (!v.empty() && v.front() == '\'')
        v.remove_prefix(1);
    if (!v.empty() && v.front() == '"')
        v.remove_prefix(1);
    if (!v.empty() && v.back() == '\'')
        v.remove_suffix(1);
    if (!v.empty() && v.back() == '\\')
        v.remove_suffix(1);
    if (!v.empty() && v.back() == '"')
        v.remove_suffix(1);
    return v;
}

} // namespace quarn
