/*
 * Cuts a span into tokens lazily: each step sets token_, a view into the source, and the following
 * step starts from where that view ends. reset clears token_ and scans the first token; next and
 * tokenAt go on through scanNext, which hands over to scanLine or scanWord by the line mode flag.
 * A line token leaves out its line end, so pendingSkip_ carries the length of that end to the next
 * step.
 */
#include "core/text/str_tokenizer.h"

#include <cstring>

namespace quarn {

namespace {

constexpr int kOrdinary = 0;
constexpr int kDelimiter = 254;
constexpr int kCloses = 255;
constexpr int kMaxOpenQuotes = 50;

// A character is escaped when the one before it is the triple's escape character; an escape
// of 0 means the triple has none (so the start of the text, previous 0, never escapes).
inline bool escapedBy(unsigned char previous, unsigned char escape)
{
    return previous != 0 && previous == escape;
}

inline bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

StrTokenizer::StrTokenizer(const StrSpan& source)
    : source_(source)
{
    reset();
    // Set after reset, which clears this flag; set before it, the restart would be lost.
    flags_ |= kRestart;
}

StrTokenizer::StrTokenizer(const StrSpan& source, const StrSpan& delimiters)
    : source_(source)
    , delimiters_(delimiters)
{
    reset();
}

void StrTokenizer::setLineMode(bool on)
{
    if (on)
        flags_ |= kLineMode;
    else
        flags_ &= ~kLineMode;
}

bool StrTokenizer::addQuote(char open, char close, char escape)
{
    if (quoteCount_ >= kMaxQuotes)
        return false;
    quoteOpen_[quoteCount_] = static_cast<unsigned char>(open);
    quoteClose_[quoteCount_] = static_cast<unsigned char>(close);
    quoteEscape_[quoteCount_] = static_cast<unsigned char>(escape);
    ++quoteCount_;
    return true;
}

StrSpan StrTokenizer::reset()
{
    tokenIndex_ = -1;
    flags_ &= ~kRestart;
    // A null token_ makes scanNext start at the beginning of the source.
    token_ = StrSpan();
    pendingSkip_ = 0;
    return scanNext();
}

StrSpan StrTokenizer::next()
{
    if (flags_ & kRestart)
        reset();
    return scanNext();
}

StrSpan StrTokenizer::tokenAt(int i)
{
    if (flags_ & kRestart)
        reset();
    if (i < 0)
        return {};
    // Scanning only goes forward, so an earlier index walks again from the first token: from token
    // 5, index 3 rescans tokens 0 to 3.
    if (i < tokenIndex_)
        reset();
    while (hasToken() && tokenIndex_ < i)
        scanNext();
    return token_;
}

bool StrTokenizer::isDelimiter(unsigned char c) const
{
    return c < 128 && (delimiterSet_[c >> 5] & (1u << (c & 31))) != 0;
}

// Inside a quote the closing test comes before the opening one, so a quote whose two characters
// are equal closes instead of nesting. Delimiters have no effect there.
int StrTokenizer::classify(unsigned char c, unsigned char previous, unsigned char openQuote) const
{
    if (openQuote) {
        for (int q = 0; q < quoteCount_; ++q) {
            if (quoteOpen_[q] == openQuote && quoteClose_[q] == c && !escapedBy(previous, quoteEscape_[q]))
                return kCloses;
        }
        if (!(flags_ & kLineEndsKeepQuotes) && (c == '\r' || c == '\n'))
            return kCloses;
        for (int q = 0; q < quoteCount_; ++q) {
            if (quoteOpen_[q] == c && !escapedBy(previous, quoteEscape_[q]))
                return c;
        }
        return kOrdinary;
    }
    if (isDelimiter(c))
        return kDelimiter;
    for (int q = 0; q < quoteCount_; ++q) {
        if (quoteOpen_[q] == c && !escapedBy(previous, quoteEscape_[q]))
            return c;
    }
    return kOrdinary;
}

StrSpan StrTokenizer::scanNext()
{
    ++scanDepth_;
    if (flags_ & kRebuildDelimiters) {
        std::memset(delimiterSet_, 0, sizeof delimiterSet_);
        const char* d = delimiters_.data();
        for (int i = 0; d && i < delimiters_.length(); ++i) {
            auto c = static_cast<unsigned char>(d[i]);
            // One bit per character: a comma, code 44, is bit 12 of word 1.
            delimiterSet_[c >> 5] |= 1u << (c & 31);
        }
        flags_ &= ~kRebuildDelimiters;
    }

    char* start = source_.data();
    if (start && !token_.isNull()) {
        // In "ab\r\ncd" the token "ab" gives 2 + 2, so the next line starts at index 4. An empty
        // token moves at least one character, or the scan would stay in place.
        int step = token_.length() == 0 ? (pendingSkip_ ? pendingSkip_ : 1) : token_.length() + pendingSkip_;
        start = token_.data() + step;
    }
    int64_t remaining = start ? (source_.data() + source_.length()) - start : 0;
    pendingSkip_ = 0;
    token_ = StrSpan();

    if (start && remaining > 0 && *start != 0) {
        if (flags_ & kLineMode)
            scanLine(start, static_cast<int>(remaining));
        else
            scanWord(start, static_cast<int>(remaining));
    }

    // scanWord calls back into this method after skipping delimiters; counting only at depth 1
    // keeps the index from rising twice for one token.
    if (!token_.isNull() && scanDepth_ == 1)
        ++tokenIndex_;
    --scanDepth_;
    return token_;
}

void StrTokenizer::scanLine(char* start, int remaining)
{
    // The token is a view limited to the rest of the source, so a line never runs past it.
    StrSpan line(start, 0, remaining);
    if (!isLineEnd(start[0])) {
        for (;;) {
            if (!line.extend(1))
                return; // the text ends before a line end: no token
            if (isLineEnd(line.charAt(-1)))
                break;
        }
        line.extend(-1);
    }
    // end is the index of the line end. Only two different characters make a pair, so "\n\n" is
    // two line ends with an empty line between them.
    int end = line.length();
    char after = end + 1 < remaining ? start[end + 1] : 0;
    bool pair = (start[end] == '\r' && after == '\n') || (start[end] == '\n' && after == '\r');
    token_ = line;
    pendingSkip_ = pair ? 2 : 1;
}

void StrTokenizer::scanWord(char* start, int remaining)
{
    auto ch = [start](int i) { return static_cast<unsigned char>(start[i]); };
    int first = classify(ch(0), 0, 0);

    if (first == kDelimiter) {
        int i = 1;
        while (i < remaining && ch(i) != 0 && classify(ch(i), ch(i - 1), 0) == kDelimiter)
            ++i;
        if (i >= remaining || ch(i) == 0)
            return;
        // Continue from the first non-delimiter: the run stands as the token the nested scan
        // steps over.
        token_ = StrSpan(start, i, remaining);
        scanNext();
        return;
    }

    if (first == kOrdinary) {
        int i = 1;
        // An unescaped opening quote also ends the run, so with a double quote triple ab"c d"
        // gives ab and then "c d".
        while (i < remaining && ch(i) != 0 && classify(ch(i), ch(i - 1), 0) == kOrdinary)
            ++i;
        token_ = StrSpan(start, i, remaining);
        return;
    }

    // An opening quote: the token runs until the quote it opens is closed again.
    unsigned char stack[kMaxOpenQuotes];
    int depth = 0;
    stack[depth++] = ch(0);
    int i = 1;
    for (; i < remaining && ch(i) != 0; ++i) {
        int cls = classify(ch(i), ch(i - 1), stack[depth - 1]);
        if (cls == kCloses) {
            // In "a,b",c the comma at index 2 is ordinary, the quote at index 4 brings the depth
            // to 0, and the token is the first 5 characters.
            if (--depth == 0) {
                token_ = StrSpan(start, i + 1, remaining);
                return;
            }
        } else if (cls != kOrdinary && cls != kDelimiter) {
            // With 50 quotes open, further openings are not recorded, which keeps the writes
            // inside the stack.
            if (depth < kMaxOpenQuotes)
                stack[depth++] = static_cast<unsigned char>(cls);
        }
    }
    token_ = StrSpan(start, i, remaining); // still open at the end of the text
}

} // namespace quarn
