// StrTokenizer: cuts the text of a StrSpan into tokens without copying it.
//
// A token is a run of ordinary characters between delimiters, a quoted string (quotes
// included, nested and escaped quotes allowed by the quote triples), or, in line mode, a whole
// line without its line end. Every token is a view into the tokenizer's source span, so it
// stays valid while the tokenizer lives and (when the source was a view) while the viewed text
// lives.
//
// The one-argument constructor scans the first token and marks the tokenizer for a restart,
// so that options set afterwards (line mode, quotes) apply when the walk begins; its first
// `next` scans the first token again and returns the second. Callers that set options call
// `reset` and walk with `current` and `next`:
//     for (StrSpan t = tok.reset(); tok.hasToken(); t = tok.next()) ...
//
// Not synchronised: one thread at a time.
#pragma once

#include "core/text/str_span.h"

#include <cstdint>

namespace quarn {

class StrTokenizer {
public:
    static constexpr uint32_t kLineMode = 0x02;
    static constexpr uint32_t kRestart = 0x04;
    static constexpr uint32_t kRebuildDelimiters = 0x08;
    static constexpr uint32_t kLineEndsKeepQuotes = 0x10;
    static constexpr int kMaxQuotes = 30;

    // Without delimiters; scans the first token and marks a restart before the next step.
    explicit StrTokenizer(const StrSpan& source);
    // With the characters of delimiters as the delimiter set; scans the first token.
    StrTokenizer(const StrSpan& source, const StrSpan& delimiters);
    StrTokenizer(const StrTokenizer&) = delete;
    StrTokenizer& operator=(const StrTokenizer&) = delete;

    // Line mode: tokens are lines ended by CR, LF, CR LF or LF CR; a last line without a line
    // end is not returned.
    void setLineMode(bool on);
    // Adds a quote triple (opening, closing and escape character); false when 30 are there.
    bool addQuote(char open, char close, char escape);

    // Starts again at the source's first token and returns it.
    StrSpan reset();
    StrSpan current() const { return token_; }
    // Scans the following token and returns it (a null span at the end).
    StrSpan next();
    bool hasToken() const { return !token_.isNull(); }
    // The token with index i (0 the first); a null span when there is no such token.
    StrSpan tokenAt(int i);
    // Index of the current token, -1 before the first.
    int tokenIndex() const { return tokenIndex_; }

    // Class of character c: 0 ordinary, 254 delimiter, 255 closes the innermost open quote,
    // otherwise the character itself as an opening quote. previous is the character before c
    // (0 for none), openQuote the innermost open quote (0 for none).
    int classify(unsigned char c, unsigned char previous, unsigned char openQuote) const;

private:
    StrSpan scanNext();
    void scanLine(char* start, int remaining);
    void scanWord(char* start, int remaining);
    bool isDelimiter(unsigned char c) const;

    StrSpan source_;
    StrSpan token_;
    int32_t tokenIndex_ = -1;
    int32_t scanDepth_ = 0;
    StrSpan delimiters_;
    uint32_t flags_ = kRebuildDelimiters | kLineEndsKeepQuotes;
    uint8_t pendingSkip_ = 0;
    uint8_t quoteCount_ = 0;
    unsigned char quoteOpen_[kMaxQuotes] = {};
    unsigned char quoteClose_[kMaxQuotes] = {};
    unsigned char quoteEscape_[kMaxQuotes] = {};
    uint32_t delimiterSet_[8] = {};
};

} // namespace quarn
