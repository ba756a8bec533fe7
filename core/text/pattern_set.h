// PatternSet: the program's own regular-expression engine.
//
// Many patterns are compiled into one shared automaton; a text is then run through all of
// them at once, from its first character, and the set reports the length of the longest
// match and which patterns (by their numeric ids) took part in it. The volume store keeps one
// set per open volume, built from the category aliases: each alias is added as "{alias}%id",
// so that a file name that matches an alias yields the category id.
//
// Pattern syntax (every other character is a literal):
//   ( )      group                     { }   group whose letters and classes ignore case
//   < >      group that must start at the start of a word and end at the end of one
//   |        alternation               * + ? repetition of the preceding atom or group
//   .        any character             [ ]   character class ([^...] complements, a-z ranges)
//   $        end of the text           ^n    only at offset n of the text (default 0)
//   #n       number mark (no text passes it)
//   %n       the group just closed belongs to pattern id n
//   digits:  label (consumed, matches nothing)
//   \        escape: \xHHH hexadecimal, \ooo octal, \a \b \f \n \r \t \v, \\, else the character
//
// Each pattern is checked on its own before it touches the shared automaton: a pattern with
// a syntax error is reported on the trace and left out, and the patterns already in the set
// keep working.
//
// Ownership: the set owns every node of its automaton. `search` keeps a pointer to the text;
// the begin pointers that `match` hands out point into that text, which the caller must keep
// alive while it uses them.
// Threads: not synchronised. One thread at a time may use a set (the volume store calls it
// under the volume lock); `search` changes the set's run buffers.
#pragma once

#include "core/containers/ptr_array.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quarn {

struct PatternNode;
class PatternNodePool;

// One pattern id accepted on the path of the longest match.
struct PatternMatch {
    const char* begin; // where the pattern's group began, inside the searched text
    int32_t id; // the pattern id given by %n
    int32_t length; // length of the group in characters
};

class PatternSet {
public:
    // Ways of adding a pattern.
    static constexpr int kConcatenate = 0; // joined on after the patterns compiled so far
    static constexpr int kAlternative = 1; // one more top-level alternative

    // An empty set; when pattern is not null it is compiled at once.
    explicit PatternSet(const char* pattern = nullptr);
    ~PatternSet();
    PatternSet(const PatternSet&) = delete;
    PatternSet& operator=(const PatternSet&) = delete;

    // Compiles pattern into the set (mode kAlternative or kConcatenate). Returns 1 when the
    // pattern was added; 0 when it was left out: null, an unknown mode, or a syntax error
    // (reported on the trace with a caret under the offending position).
    int add(const char* pattern, int mode = kAlternative);

    // Runs text (NUL-terminated) through the set from its first character and returns the
    // length of the longest match, 0 when nothing matched. Prepares the automaton first when
    // patterns were added since the last search.
    int search(const char* text);

    // After a successful search: appends one entry per pattern id accepted on the path of the
    // longest match and returns how many it appended (0: no match). Entries already in result
    // stay.
    int match(GrowArray<PatternMatch>& result) const;

    // True once any pattern was left out because of a syntax error.
    bool syntaxError() const { return syntaxError_; }

    // Size of the root's successor index after preparation (0: none). For diagnostics.
    int rootIndexSize() const;

private:
    void prepare();
    PatternNode* continuationPoint();
    void resetRun();
    int32_t newThread(int32_t parent);
    void dropDuplicateThreads();

    std::unique_ptr<PatternNodePool> pool_;
    PatternNode* root_ = nullptr;
    PatternNode* lastEnd_ = nullptr; // end node of the pattern added last
    int32_t nodeCount_ = 0; // prepared nodes, numbered 0..nodeCount_-1
    bool prepared_ = false;
    bool syntaxError_ = false;

    // Run state of the last search.
    struct Thread {
        int32_t id;
        PatternNode* node;
    };
    struct AcceptEvent {
        int32_t id;
        int32_t offset;
        int32_t thread;
        bool begin;
    };
    const char* text_ = nullptr;
    int32_t best_ = 0;
    int32_t bestThread_ = 0;
    GrowArray<Thread> current_ { 5 };
    GrowArray<Thread> next_ { 5 };
    GrowArray<int32_t> parent_ { 5 };
    GrowArray<AcceptEvent> log_ { 5 };
    // Per prepared node: stamps that let a step take each check once and drop repeated threads.
    std::vector<uint32_t> checkStamp_;
    std::vector<uint32_t> seenStamp_;
    std::vector<int32_t> firstAt_;
    std::vector<int32_t> lastAt_;
    uint32_t stamp_ = 0;
};

} // namespace quarn
