#include "core/text/pattern_set.h"

#include "core/debug_printf.h"

#include <atomic>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarn {

namespace {

// Node kinds of the automaton.
enum : uint8_t {
    kEmpty = 0, // group start or join; removed when the automaton is prepared
    kRoot = 1,
    kWordStart = 5,
    kWordEnd = 6,
    kLiteral = 10,
    kAnyChar = 11,
    kCharClass = 12,
    kPosition = 13,
    kEndOfText = 14,
    kNumberMark = 15,
    kEnd = 18, // a pattern ends here: reaching it records a match
};

// Nodes with at least this many literal successors get a successor index.
constexpr int kIndexThreshold = 5;

// Serial numbers of nodes, counted over the whole program.
std::atomic<uint16_t> gNodeSerial { 0 };

int foldLower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
bool isLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}
bool isWordChar(int c)
{
    return isLetter(c) || isDigit(c) || c == '_';
}
int hexValue(int c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool consumesNothing(uint8_t kind)
{
    return kind == kWordStart || kind == kWordEnd || kind == kPosition || kind == kEndOfText;
}

int smallestPrimeAbove(int n)
{
    for (int candidate = n + 1;; ++candidate) {
        if (candidate < 2)
            continue;
        bool prime = true;
        for (int d = 2; d * d <= candidate; ++d) {
            if (candidate % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime)
            return candidate;
    }
}

} // namespace

// A set over character codes 1 to 127.
struct PatternCharSet {
    uint64_t bits[2] = { 0, 0 };

    void add(int32_t c)
    {
        if (c >= 1 && c <= 127)
            bits[c >> 6] |= uint64_t { 1 } << (c & 63);
    }
    void addRange(int32_t a, int32_t b)
    {
        if (a > b)
            std::swap(a, b);
        for (int32_t c = a < 1 ? 1 : a; c <= b && c <= 127; ++c)
            add(c);
    }
    void complement()
    {
        bits[0] = ~bits[0] & ~uint64_t { 1 }; // code 0 is never a member
        bits[1] = ~bits[1];
    }
    bool has(int c) const { return c >= 1 && c <= 127 && (bits[c >> 6] >> (c & 63) & 1) != 0; }
};

struct PatternAcceptRecord {
    int32_t id;
    bool begin; // true: the accepted group begins at this node; false: it ends here
};

// Successors of one node filed by character code. Every non-empty bucket ends in the default
// list (the non-literal successors), which the buckets share as their common tail.
struct PatternSuccessorIndex {
    struct Entry {
        PatternNode* node;
        int32_t next;
    };
    int32_t size = 0;
    std::vector<int32_t> buckets; // first entry of each bucket, -1 when empty
    int32_t defaultHead = -1;
    std::vector<Entry> entries;

    int32_t lookup(int c) const
    {
        int32_t head = buckets[static_cast<size_t>(c % size)];
        return head >= 0 ? head : defaultHead;
    }
};

struct PatternNode {
    uint16_t serial = 0;
    uint8_t kind = kEmpty;
    bool caseless = false;
    bool indexStale = false; // successors changed since the index was built
    int32_t value = 0; // character code, position or number
    PatternCharSet charSet;
    PtrArray<PatternNode> next { 5 };
    GrowArray<PatternAcceptRecord> accepts { 5 };
    std::unique_ptr<PatternSuccessorIndex> index;
    int32_t ordinal = -1; // number among the prepared nodes

    void link(PatternNode* to)
    {
        next.append(to);
        indexStale = true;
    }
    bool lists(const PatternNode* n) const
    {
        for (int i = 0; i < next.count(); ++i)
            if (next.at(i) == n)
                return true;
        return false;
    }
};

// Owns the nodes of one automaton.
class PatternNodePool {
public:
    PatternNode* make(uint8_t kind, int32_t value = 0)
    {
        auto node = std::make_unique<PatternNode>();
        node->serial = ++gNodeSerial;
        node->kind = kind;
        node->value = value;
        nodes_.push_back(std::move(node));
        return nodes_.back().get();
    }
    // Frees every node for which keep is false.
    template <typename Keep> void sweep(Keep keep)
    {
        size_t w = 0;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            if (!keep(nodes_[i].get()))
                continue;
            if (w != i)
                nodes_[w] = std::move(nodes_[i]);
            ++w;
        }
        nodes_.resize(w);
    }

private:
    std::vector<std::unique_ptr<PatternNode>> nodes_;
};

namespace {

// Every node reachable from root, once each, depth-first with the successors in order.
std::vector<PatternNode*> collectNodes(PatternNode* root)
{
    std::vector<PatternNode*> order;
    std::unordered_set<PatternNode*> seen;
    std::vector<PatternNode*> stack { root };
    while (!stack.empty()) {
        PatternNode* n = stack.back();
        stack.pop_back();
        if (!seen.insert(n).second)
            continue;
        order.push_back(n);
        for (int i = n->next.count() - 1; i >= 0; --i)
            stack.push_back(n->next.at(i));
    }
    return order;
}

// The first nodes of a group: the non-empty successors of its start, looking through empty
// nodes (each entered once). A node may be listed more than once.
std::vector<PatternNode*> firstNodes(PatternNode* start)
{
    std::vector<PatternNode*> out;
    std::unordered_set<PatternNode*> entered { start };
    std::vector<std::pair<PatternNode*, int>> stack { { start, 0 } };
    while (!stack.empty()) {
        auto& [node, i] = stack.back();
        if (i >= node->next.count()) {
            stack.pop_back();
            continue;
        }
        PatternNode* s = node->next.at(i++);
        if (s->kind != kEmpty)
            out.push_back(s);
        else if (entered.insert(s).second)
            stack.emplace_back(s, 0);
    }
    return out;
}

// True when join is reached from node through empty nodes only.
bool reachesThroughEmpty(PatternNode* node, PatternNode* join)
{
    std::unordered_set<PatternNode*> visited;
    std::vector<PatternNode*> stack { node };
    while (!stack.empty()) {
        PatternNode* n = stack.back();
        stack.pop_back();
        for (int i = 0; i < n->next.count(); ++i) {
            PatternNode* s = n->next.at(i);
            if (s == join)
                return true;
            if (s->kind == kEmpty && visited.insert(s).second)
                stack.push_back(s);
        }
    }
    return false;
}

// The nodes that end a group: of the nodes inside it (walked from start, not past join), those
// from which join follows through empty nodes only.
std::vector<PatternNode*> endingNodes(PatternNode* start, PatternNode* join)
{
    std::vector<PatternNode*> walked;
    std::unordered_set<PatternNode*> seen;
    std::vector<PatternNode*> stack { start };
    while (!stack.empty()) {
        PatternNode* n = stack.back();
        stack.pop_back();
        if (!seen.insert(n).second)
            continue;
        walked.push_back(n);
        if (n == join)
            continue;
        for (int i = n->next.count() - 1; i >= 0; --i)
            stack.push_back(n->next.at(i));
    }
    std::vector<PatternNode*> out;
    for (PatternNode* n : walked)
        if (n != start && n != join && reachesThroughEmpty(n, join))
            out.push_back(n);
    return out;
}

// Builds the successor index of a node, or drops it when the node has too few literal
// successors to need one.
void rebuildIndex(PatternNode* node)
{
    node->index.reset();
    node->indexStale = false;
    int literals = 0, caseless = 0;
    for (int i = 0; i < node->next.count(); ++i) {
        const PatternNode* s = node->next.at(i);
        if (s->kind == kLiteral) {
            ++literals;
            if (s->caseless)
                ++caseless;
        }
    }
    if (literals < kIndexThreshold)
        return;
    auto index = std::make_unique<PatternSuccessorIndex>();
    index->size = smallestPrimeAbove(literals + caseless);
    index->buckets.assign(static_cast<size_t>(index->size), -1);
    auto file = [&](int32_t& head, PatternNode* s) {
        index->entries.push_back({ s, head });
        head = static_cast<int32_t>(index->entries.size() - 1);
    };
    for (int i = 0; i < node->next.count(); ++i) {
        PatternNode* s = node->next.at(i);
        if (s->kind != kLiteral) {
            file(index->defaultHead, s);
            continue;
        }
        file(index->buckets[static_cast<size_t>(s->value % index->size)], s);
        if (s->caseless && s->value >= 'a' && s->value <= 'z')
            file(index->buckets[static_cast<size_t>((s->value - ('a' - 'A')) % index->size)], s);
    }
    for (int32_t head : index->buckets) {
        if (head < 0)
            continue;
        int32_t e = head;
        while (index->entries[static_cast<size_t>(e)].next >= 0)
            e = index->entries[static_cast<size_t>(e)].next;
        index->entries[static_cast<size_t>(e)].next = index->defaultHead;
    }
    node->index = std::move(index);
}

// Compiles one pattern into a pool, from a given start node (Thompson construction).
class PatternCompiler {
public:
    PatternCompiler(PatternNodePool& pool, PatternNode* start, bool report)
        : pool_(pool)
        , start_(start)
        , report_(report)
    { }

    // Returns the end node appended for the pattern, or null after a syntax error (reported on
    // the trace when asked).
    PatternNode* compile(const char* pattern);

private:
    enum class Tok {
        kLiteral,
        kAny,
        kClass,
        kPosition,
        kEndOfText,
        kNumberMark,
        kAccept,
        kLabel,
        kOpenGroup,
        kOpenBrace,
        kOpenWord,
        kCloseGroup,
        kCloseBrace,
        kCloseWord,
        kAlternative,
        kStar,
        kPlus,
        kQuestion,
        kEndOfPattern,
        kNone, // nothing read yet
    };
    struct Token {
        Tok type = Tok::kNone;
        int32_t value = 0;
        PatternCharSet charSet;
    };
    struct Frame {
        PatternNode* start;
        PatternNode* join;
        PatternNode* end;
        Tok opener;
    };
    // The atom or group a repetition applies to.
    struct Atom {
        PatternNode* before = nullptr; // for a single node: the node it follows
        PatternNode* first = nullptr; // the node itself, or the group's start
        PatternNode* last = nullptr; // the node itself, or the group's join
        bool group = false;
    };

    bool lex(Token& token);
    bool readChar(int32_t& code);
    int32_t readNumber();
    bool lexClass(Token& token);
    bool build(const Token& token);
    bool fail(size_t at);
    PatternNode* append(Frame& frame, uint8_t kind, int32_t value);

    PatternNodePool& pool_;
    PatternNode* start_;
    bool report_;
    const unsigned char* text_ = nullptr;
    const char* pattern_ = nullptr;
    size_t pos_ = 0;
    size_t tokenPos_ = 0;
    std::vector<Frame> frames_;
    Tok lastToken_ = Tok::kNone;
    Atom atom_;
    PatternNode* closedStart_ = nullptr;
    PatternNode* closedJoin_ = nullptr;
    int braceDepth_ = 0;
    PatternNode* endNode_ = nullptr;
};

bool PatternCompiler::fail(size_t at)
{
    if (report_) {
        DebugPrintf("Syntax error in \"%s\"\n", pattern_);
        DebugPrintf("\t\t %*s^\n", static_cast<int>(at), "");
    }
    return false;
}

// One character of a literal or class, escapes decoded. False at a backslash that ends the
// pattern.
bool PatternCompiler::readChar(int32_t& code)
{
    unsigned char c = text_[pos_];
    if (c != '\\') {
        code = c;
        ++pos_;
        return true;
    }
    unsigned char e = text_[pos_ + 1];
    if (e == 0)
        return false;
    if (e == 'x' && hexValue(text_[pos_ + 2]) >= 0) {
        size_t k = pos_ + 2;
        int32_t v = 0;
        for (int n = 0; n < 3 && hexValue(text_[k]) >= 0; ++n, ++k)
            v = v * 16 + hexValue(text_[k]);
        code = v;
        pos_ = k;
        return true;
    }
    if (isDigit(e)) {
        size_t k = pos_ + 1;
        int32_t v = 0;
        for (int n = 0; n < 3 && isDigit(text_[k]); ++n, ++k)
            v = v * 8 + (text_[k] - '0');
        code = v;
        pos_ = k;
        return true;
    }
    switch (e) {
    case 'a':
        code = 7;
        break;
    case 'b':
        code = 8;
        break;
    case 'f':
        code = 12;
        break;
    case 'n':
        code = 10;
        break;
    case 'r':
        code = 13;
        break;
    case 't':
        code = 9;
        break;
    case 'v':
        code = 11;
        break;
    default:
        code = e;
        break;
    }
    pos_ += 2;
    return true;
}

// The number after #, % or ^: an optional minus and 1 to 9 digits. Without digits, or with
// more than 9, the number is 0 and what follows is read as ordinary tokens (a minus dropped).
int32_t PatternCompiler::readNumber()
{
    size_t k = pos_;
    bool negative = false;
    if (text_[k] == '-') {
        negative = true;
        ++k;
    }
    size_t digits = 0;
    while (digits <= 9 && isDigit(text_[k + digits]))
        ++digits;
    if (digits == 0 || digits > 9) {
        pos_ = k;
        return 0;
    }
    int32_t v = 0;
    for (size_t i = 0; i < digits; ++i)
        v = v * 10 + (text_[k + i] - '0');
    pos_ = k + digits;
    return negative ? -v : v;
}

bool PatternCompiler::lexClass(Token& token)
{
    ++pos_; // the "["
    PatternCharSet set;
    bool complement = false;
    if (text_[pos_] == '^') {
        complement = true;
        set.add('^');
        ++pos_;
    }
    bool havePrevious = false;
    int32_t previous = 0;
    for (;;) {
        unsigned char c = text_[pos_];
        if (c == 0)
            return fail(pos_); // class never closed
        if (c == ']') {
            ++pos_;
            break;
        }
        if (c == '-') {
            ++pos_;
            if (!havePrevious)
                continue; // a minus with nothing before it is ignored
            unsigned char d = text_[pos_];
            if (d == 0 || d == ']')
                return fail(pos_); // range left open
            int32_t high;
            if (!readChar(high))
                return fail(pos_);
            set.addRange(previous, high);
            havePrevious = false;
            continue;
        }
        int32_t code;
        if (!readChar(code))
            return fail(pos_);
        set.add(code);
        previous = code;
        havePrevious = true;
    }
    if (complement)
        set.complement();
    token.type = Tok::kClass;
    token.charSet = set;
    return true;
}

bool PatternCompiler::lex(Token& token)
{
    tokenPos_ = pos_;
    token = Token {};
    unsigned char c = text_[pos_];
    auto simple = [&](Tok type) {
        token.type = type;
        ++pos_;
        return true;
    };
    switch (c) {
    case 0:
        token.type = Tok::kEndOfPattern;
        return true;
    case '(':
        return simple(Tok::kOpenGroup);
    case ')':
        return simple(Tok::kCloseGroup);
    case '{':
        return simple(Tok::kOpenBrace);
    case '}':
        return simple(Tok::kCloseBrace);
    case '<':
        return simple(Tok::kOpenWord);
    case '>':
        return simple(Tok::kCloseWord);
    case '|':
        return simple(Tok::kAlternative);
    case '*':
        return simple(Tok::kStar);
    case '+':
        return simple(Tok::kPlus);
    case '?':
        return simple(Tok::kQuestion);
    case '.':
        return simple(Tok::kAny);
    case '$':
        return simple(Tok::kEndOfText);
    case '[':
        return lexClass(token);
    case ']':
        return fail(pos_); // a class that was never opened
    case '^':
    case '#':
    case '%':
        ++pos_;
        token.type = c == '^' ? Tok::kPosition : c == '#' ? Tok::kNumberMark : Tok::kAccept;
        token.value = readNumber();
        return true;
    case '\\':
        token.type = Tok::kLiteral;
        if (!readChar(token.value))
            return fail(pos_);
        return true;
    default:
        break;
    }
    if (isDigit(c)) {
        size_t k = pos_;
        while (isDigit(text_[k]))
            ++k;
        if (text_[k] == ':') {
            token.type = Tok::kLabel;
            pos_ = k + 1;
            return true;
        }
    }
    token.type = Tok::kLiteral;
    token.value = c;
    ++pos_;
    return true;
}

PatternNode* PatternCompiler::append(Frame& frame, uint8_t kind, int32_t value)
{
    PatternNode* node = pool_.make(kind, value);
    frame.end->link(node);
    atom_ = Atom { frame.end, node, node, false };
    frame.end = node;
    return node;
}

bool PatternCompiler::build(const Token& token)
{
    Frame& frame = frames_.back();
    switch (token.type) {
    case Tok::kLiteral: {
        int32_t value = token.value;
        bool caseless = false;
        if (braceDepth_ > 0 && isLetter(value)) {
            value = foldLower(value);
            caseless = true;
        }
        append(frame, kLiteral, value)->caseless = caseless;
        break;
    }
    case Tok::kAny:
        append(frame, kAnyChar, 0);
        break;
    case Tok::kClass: {
        PatternNode* node = append(frame, kCharClass, 0);
        node->charSet = token.charSet;
        node->caseless = braceDepth_ > 0;
        break;
    }
    case Tok::kPosition:
        append(frame, kPosition, token.value);
        break;
    case Tok::kEndOfText:
        append(frame, kEndOfText, 0);
        break;
    case Tok::kNumberMark:
        append(frame, kNumberMark, token.value);
        break;
    case Tok::kLabel:
        break;
    case Tok::kOpenGroup:
    case Tok::kOpenBrace:
    case Tok::kOpenWord: {
        PatternNode* start = pool_.make(token.type == Tok::kOpenWord ? kWordStart : kEmpty);
        frame.end->link(start);
        if (token.type == Tok::kOpenBrace)
            ++braceDepth_;
        frames_.push_back(Frame { start, nullptr, start, token.type });
        break;
    }
    case Tok::kAlternative:
        if (frame.end == frame.start)
            return fail(tokenPos_); // empty alternative
        if (frame.join == nullptr)
            frame.join = pool_.make(kEmpty);
        frame.end->link(frame.join);
        frame.end = frame.start;
        break;
    case Tok::kCloseGroup:
    case Tok::kCloseBrace:
    case Tok::kCloseWord: {
        Tok opener = token.type == Tok::kCloseGroup ? Tok::kOpenGroup
            : token.type == Tok::kCloseBrace        ? Tok::kOpenBrace
                                                    : Tok::kOpenWord;
        if (frames_.size() < 2 || frame.opener != opener)
            return fail(tokenPos_); // nothing of this kind is open
        if (token.type == Tok::kCloseWord) {
            PatternNode* wordEnd = pool_.make(kWordEnd);
            frame.end->link(wordEnd);
            frame.end = wordEnd;
        }
        if (frame.join == nullptr)
            frame.join = pool_.make(kEmpty);
        frame.end->link(frame.join);
        Frame closed = frame;
        frames_.pop_back();
        if (token.type == Tok::kCloseBrace)
            --braceDepth_;
        frames_.back().end = closed.join;
        closedStart_ = closed.start;
        closedJoin_ = closed.join;
        atom_ = Atom { nullptr, closed.start, closed.join, true };
        break;
    }
    case Tok::kStar:
    case Tok::kPlus:
    case Tok::kQuestion: {
        if (lastToken_ != Tok::kLiteral && lastToken_ != Tok::kAny && lastToken_ != Tok::kClass
            && lastToken_ != Tok::kCloseGroup && lastToken_ != Tok::kCloseBrace)
            return fail(tokenPos_); // nothing to repeat
        if (token.type != Tok::kQuestion) {
            std::vector<PatternNode*> firsts;
            if (atom_.group)
                firsts = firstNodes(atom_.first);
            else
                firsts.push_back(atom_.first);
            for (PatternNode* f : firsts)
                atom_.last->link(f);
        }
        if (token.type != Tok::kPlus) {
            PatternNode* past = pool_.make(kEmpty);
            atom_.last->link(past);
            (atom_.group ? atom_.first : atom_.before)->link(past);
            frame.end = past;
        }
        break;
    }
    case Tok::kAccept: {
        if (lastToken_ != Tok::kCloseGroup && lastToken_ != Tok::kCloseBrace && lastToken_ != Tok::kCloseWord)
            return fail(tokenPos_); // accept must follow a closed group
        for (PatternNode* n : firstNodes(closedStart_))
            n->accepts.append(PatternAcceptRecord { token.value, true });
        for (PatternNode* n : endingNodes(closedStart_, closedJoin_))
            n->accepts.append(PatternAcceptRecord { token.value, false });
        break;
    }
    case Tok::kEndOfPattern:
        if (frames_.size() != 1)
            return fail(tokenPos_); // a group left open
        if (frame.join != nullptr) {
            frame.end->link(frame.join);
            frame.end = frame.join;
        }
        endNode_ = pool_.make(kEnd);
        frame.end->link(endNode_);
        break;
    case Tok::kNone:
        return fail(tokenPos_);
    }
    lastToken_ = token.type;
    return true;
}

PatternNode* PatternCompiler::compile(const char* pattern)
{
    pattern_ = pattern;
    text_ = reinterpret_cast<const unsigned char*>(pattern);
    frames_.push_back(Frame { start_, nullptr, start_, Tok::kNone });
    Token token;
    do {
        if (!lex(token) || !build(token))
            return nullptr;
    } while (token.type != Tok::kEndOfPattern);
    return endNode_;
}

} // namespace

PatternSet::PatternSet(const char* pattern)
    : pool_(std::make_unique<PatternNodePool>())
{
    if (pattern != nullptr)
        add(pattern, kAlternative);
}

PatternSet::~PatternSet() = default;

int PatternSet::add(const char* pattern, int mode)
{
    if (pattern == nullptr || (mode != kAlternative && mode != kConcatenate))
        return 0;
    {
        // Each pattern is first compiled on its own, so that a bad one never leaves the shared
        // automaton half built.
        PatternNodePool scratch;
        PatternCompiler check(scratch, scratch.make(kRoot), true);
        if (check.compile(pattern) == nullptr) {
            syntaxError_ = true;
            DebugPrintf("Pattern left out: \"%s\"\n", pattern);
            return 0;
        }
    }
    if (root_ == nullptr)
        root_ = pool_->make(kRoot);
    PatternNode* start = root_;
    if (mode == kConcatenate && lastEnd_ != nullptr)
        start = continuationPoint();
    PatternCompiler compiler(*pool_, start, false);
    lastEnd_ = compiler.compile(pattern);
    prepared_ = false;
    resetRun();
    return 1;
}

// Takes the end node of the pattern added last out of the automaton and returns an empty node
// in its place, from which the next pattern continues.
PatternNode* PatternSet::continuationPoint()
{
    PatternNode* point = pool_->make(kEmpty);
    for (PatternNode* n : collectNodes(root_)) {
        bool replaced = false;
        for (int i = 0; i < n->next.count();) {
            if (n->next.at(i) != lastEnd_) {
                ++i;
                continue;
            }
            n->indexStale = true;
            if (!replaced) {
                n->next.set(i++, point);
                replaced = true;
            } else {
                n->next.removeAt(i);
            }
        }
    }
    lastEnd_ = nullptr;
    return point;
}

void PatternSet::resetRun()
{
    text_ = nullptr;
    best_ = 0;
    bestThread_ = 0;
    current_.clear();
    next_.clear();
    parent_.clear();
    log_.clear();
}

// Removes the empty nodes (their successors move up to the nodes before them), keeps only the
// first end node in each list, and rebuilds the successor indexes that are out of date.
void PatternSet::prepare()
{
    std::vector<PatternNode*> order = collectNodes(root_);
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->ordinal = static_cast<int32_t>(i);
    std::vector<std::vector<PatternNode*>> predecessors(order.size());
    for (PatternNode* n : order)
        for (int i = 0; i < n->next.count(); ++i)
            predecessors[static_cast<size_t>(n->next.at(i)->ordinal)].push_back(n);

    std::vector<char> removed(order.size(), 0);
    for (size_t k = 1; k < order.size(); ++k) {
        PatternNode* empty = order[k];
        if (empty->kind != kEmpty)
            continue;
        if (empty->next.count() == 0) {
            empty->kind = kEnd;
            continue;
        }
        for (size_t j = 0; j < predecessors[k].size(); ++j) {
            PatternNode* p = predecessors[k][j];
            if (p == empty || removed[static_cast<size_t>(p->ordinal)])
                continue;
            bool listed = false;
            for (int i = p->next.count() - 1; i >= 0; --i) {
                if (p->next.at(i) == empty) {
                    p->next.removeAt(i);
                    listed = true;
                }
            }
            if (!listed)
                continue; // already handled through an earlier listing
            p->indexStale = true;
            for (int i = 0; i < empty->next.count(); ++i) {
                PatternNode* s = empty->next.at(i);
                if (s == empty || p->lists(s))
                    continue;
                p->next.append(s);
                predecessors[static_cast<size_t>(s->ordinal)].push_back(p);
            }
        }
        removed[k] = 1;
    }

    for (size_t k = 0; k < order.size(); ++k) {
        if (removed[k])
            continue;
        PatternNode* n = order[k];
        bool seenEnd = false;
        for (int i = 0; i < n->next.count();) {
            if (n->next.at(i)->kind == kEnd) {
                if (seenEnd) {
                    n->next.removeAt(i);
                    n->indexStale = true;
                    continue;
                }
                seenEnd = true;
            }
            ++i;
        }
        if (n->indexStale)
            rebuildIndex(n);
    }

    // Number the nodes that are still in use and free the rest.
    for (PatternNode* n : order)
        n->ordinal = -1;
    std::vector<PatternNode*> live = collectNodes(root_);
    for (size_t i = 0; i < live.size(); ++i)
        live[i]->ordinal = static_cast<int32_t>(i);
    PatternNode* keepEnd = lastEnd_;
    pool_->sweep([keepEnd](PatternNode* n) { return n->ordinal >= 0 || n == keepEnd; });
    nodeCount_ = static_cast<int32_t>(live.size());
    checkStamp_.assign(live.size(), 0);
    seenStamp_.assign(live.size(), 0);
    firstAt_.assign(live.size(), 0);
    lastAt_.assign(live.size(), 0);
    stamp_ = 0;
    prepared_ = true;
}

int PatternSet::rootIndexSize() const
{
    return root_ != nullptr && root_->index ? root_->index->size : 0;
}

int32_t PatternSet::newThread(int32_t parent)
{
    return parent_.append(parent);
}

// Threads at the same node on the same character have the same future. Of each such group only
// the first and the last on the stack are kept: the stack is taken in reverse at every step, so
// these two are the ones whose descendants can come first, and the outcome stays the same
// while the number of threads stays bounded by the size of the automaton.
void PatternSet::dropDuplicateThreads()
{
    int n = next_.count();
    if (n < 2)
        return;
    if (++stamp_ == 0) {
        std::fill(checkStamp_.begin(), checkStamp_.end(), 0);
        std::fill(seenStamp_.begin(), seenStamp_.end(), 0);
        stamp_ = 1;
    }
    Thread* threads = next_.data();
    for (int i = 0; i < n; ++i) {
        auto o = static_cast<size_t>(threads[i].node->ordinal);
        if (seenStamp_[o] != stamp_) {
            seenStamp_[o] = stamp_;
            firstAt_[o] = i;
        }
        lastAt_[o] = i;
    }
    int w = 0;
    for (int i = 0; i < n; ++i) {
        auto o = static_cast<size_t>(threads[i].node->ordinal);
        if (firstAt_[o] == i || lastAt_[o] == i)
            threads[w++] = threads[i];
    }
    next_.setCount(w);
}

int PatternSet::search(const char* text)
{
    resetRun();
    if (text == nullptr || root_ == nullptr)
        return 0;
    if (!prepared_)
        prepare();
    text_ = text;
    const auto* chars = reinterpret_cast<const unsigned char*>(text);

    parent_.append(0); // id 0 stands above the first thread
    parent_.append(0);
    current_.append(Thread { 1, root_ });
    for (int32_t p = 0;; ++p) {
        int c = chars[p];
        if (++stamp_ == 0) {
            std::fill(checkStamp_.begin(), checkStamp_.end(), 0);
            std::fill(seenStamp_.begin(), seenStamp_.end(), 0);
            stamp_ = 1;
        }
        const uint32_t step = stamp_;
        while (current_.count() > 0) {
            Thread t = current_.at(current_.count() - 1);
            current_.setCount(current_.count() - 1);
            PatternNode* node = t.node;
            for (int i = 0; i < node->accepts.count(); ++i) {
                PatternAcceptRecord r = node->accepts.at(i);
                // A node that consumes nothing stands between characters: a group begins
                // there at the current offset; any other node stood for the previous character.
                bool atCurrent = node->kind == kWordStart || (r.begin && consumesNothing(node->kind));
                log_.append(AcceptEvent { r.id, atCurrent ? p : p - 1, t.id, r.begin });
            }
            auto tryNode = [&](PatternNode* s) {
                bool holds = false;
                switch (s->kind) {
                case kLiteral:
                    if (s->value == c || (s->caseless && s->value == foldLower(c)))
                        next_.append(Thread { t.id, s });
                    return;
                case kAnyChar:
                    if (c != 0)
                        next_.append(Thread { t.id, s });
                    return;
                case kCharClass:
                    if (s->charSet.has(c) || (s->caseless && s->charSet.has(foldLower(c))))
                        next_.append(Thread { t.id, s });
                    return;
                case kWordStart:
                    holds = p == 0 || (!isWordChar(chars[p - 1]) && (isLetter(c) || c == '_'));
                    break;
                case kWordEnd:
                    holds = p > 0 && !isWordChar(c) && isWordChar(chars[p - 1]);
                    break;
                case kPosition:
                    holds = p == s->value;
                    break;
                case kEndOfText:
                    holds = c == 0;
                    break;
                case kEnd:
                    if (p > best_) {
                        best_ = p;
                        bestThread_ = t.id;
                    }
                    return;
                default:
                    return; // number marks let nothing pass
                }
                // A check passed at this offset once is not taken again at the same offset:
                // that cuts cycles of checks and keeps the step bounded.
                auto o = static_cast<size_t>(s->ordinal);
                if (holds && checkStamp_[o] != step) {
                    checkStamp_[o] = step;
                    current_.append(Thread { newThread(t.id), s });
                }
            };
            if (node->index) {
                const PatternSuccessorIndex& index = *node->index;
                for (int32_t e = index.lookup(c); e >= 0; e = index.entries[static_cast<size_t>(e)].next)
                    tryNode(index.entries[static_cast<size_t>(e)].node);
            } else {
                for (int i = 0; i < node->next.count(); ++i)
                    tryNode(node->next.at(i));
            }
        }
        if (c == 0 || p == std::numeric_limits<int32_t>::max())
            break;
        dropDuplicateThreads();
        if (next_.count() == 0)
            break;
        if (next_.count() >= 2) {
            for (int i = 0; i < next_.count(); ++i) {
                Thread& t = next_.ref(i);
                t.id = newThread(t.id);
            }
        }
        std::swap(current_, next_);
        next_.clear();
    }
    return best_;
}

int PatternSet::match(GrowArray<PatternMatch>& result) const
{
    if (best_ <= 0 || text_ == nullptr)
        return 0;
    std::vector<bool> onPath(static_cast<size_t>(parent_.count()), false);
    // Parents always carry smaller ids, so this walk ends at id 0.
    for (int32_t id = bestThread_; id > 0 && id < parent_.count(); id = parent_.at(id))
        onPath[static_cast<size_t>(id)] = true;

    struct Open {
        int index;
        int32_t begin;
    };
    std::unordered_map<int32_t, Open> entries;
    int appended = 0;
    for (int i = 0; i < log_.count(); ++i) {
        AcceptEvent e = log_.at(i);
        if (e.thread < 0 || e.thread >= parent_.count() || !onPath[static_cast<size_t>(e.thread)]
            || e.offset < 0)
            continue;
        auto it = entries.find(e.id);
        if (e.begin) {
            if (it != entries.end())
                continue;
            int index = result.append(PatternMatch { text_ + e.offset, e.id, 0 });
            entries.emplace(e.id, Open { index, e.offset });
            ++appended;
        } else if (it != entries.end()) {
            int32_t length = e.offset - it->second.begin + 1;
            result.ref(it->second.index).length = length > 0 ? length : 0;
        }
    }
    return appended;
}

} // namespace quarn
