#include "core/debug_printf.h"
#include "core/text/pattern_set.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quarn {
namespace {

struct Expected {
    int offset; // where the group begins in the text
    int id;
    int length;
};

struct Case {
    std::vector<const char*> patterns; // each added as a top-level alternative
    const char* text;
    int length; // longest match
    std::vector<Expected> matches; // what match() appends, in order
};

std::string aliasPattern(const char* alias, int id)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "{%s}%%%d", alias, id);
    return buffer;
}

void expectMatches(PatternSet& set, const char* text, int length, const std::vector<Expected>& matches)
{
    EXPECT_EQ(set.search(text), length);
    GrowArray<PatternMatch> result;
    int appended = set.match(result);
    ASSERT_EQ(appended, static_cast<int>(matches.size()));
    ASSERT_EQ(result.count(), appended);
    for (int i = 0; i < appended; ++i) {
        const PatternMatch m = result.at(i);
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(m.begin - text, matches[static_cast<size_t>(i)].offset);
        EXPECT_EQ(m.id, matches[static_cast<size_t>(i)].id);
        EXPECT_EQ(m.length, matches[static_cast<size_t>(i)].length);
    }
}

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        std::string label;
        for (const char* p : c.patterns)
            label += std::string(p) + "  ";
        SCOPED_TRACE(label + "on \"" + c.text + "\"");
        PatternSet set;
        for (const char* p : c.patterns)
            ASSERT_EQ(set.add(p, PatternSet::kAlternative), 1);
        expectMatches(set, c.text, c.length, c.matches);
    }
}

TEST(PatternSet, AliasPatternsMatchFileNamesFromTheirFirstCharacterIgnoringCase)
{
    std::string holiday = aliasPattern("Holiday", 3);
    ASSERT_EQ(holiday, "{Holiday}%3");
    std::string a = aliasPattern("a", 1), ab = aliasPattern("ab", 2);
    std::string cafe = aliasPattern("caf\xc3\xa9", 9);
    runCases({
        { { holiday.c_str() }, "holiday.jpg", 7, { { 0, 3, 7 } } },
        { { holiday.c_str() }, "HOLIDAY", 7, { { 0, 3, 7 } } },
        { { holiday.c_str() }, "my holiday", 0, {} },
        { { holiday.c_str() }, "holida", 0, {} },
        { { a.c_str(), ab.c_str() }, "abc", 2, { { 0, 2, 2 } } },
        { { a.c_str(), ab.c_str() }, "ax", 1, { { 0, 1, 1 } } },
        { { ab.c_str(), a.c_str() }, "abc", 2, { { 0, 2, 2 } } },
        // Bytes above 127 are compared as they are; only ASCII letters fold.
        { { cafe.c_str() }, "CAF\xc3\xa9.jpg", 5, { { 0, 9, 5 } } },
        { { cafe.c_str() }, "CAF\xc3\x89.jpg", 0, {} },
    });
}

TEST(PatternSet, PatternSyntaxGivesLongestMatchAndAcceptedIds)
{
    runCases({
        // Literals outside braces keep their case.
        { { "(abc)%1" }, "abcd", 3, { { 0, 1, 3 } } },
        { { "(abc)%1" }, "ABC", 0, {} },
        { { "{ABC}%1" }, "abc", 3, { { 0, 1, 3 } } },
        // Any character, but not the end of the text.
        { { "(a.c)%1" }, "abc", 3, { { 0, 1, 3 } } },
        { { "(a.)%1" }, "a", 0, {} },
        // Classes: ranges in either order, complement, case folding inside braces.
        { { "([a-c]+)%1" }, "abcd", 3, { { 0, 1, 3 } } },
        { { "([c-a]+)%1" }, "cab", 3, { { 0, 1, 3 } } },
        { { "([-x]y)%1" }, "xy", 2, { { 0, 1, 2 } } },
        { { "([-x]y)%1" }, "-y", 0, {} },
        { { "([^a])%1" }, "a", 0, {} },
        { { "([^a])%1" }, "^", 0, {} },
        { { "([^a])%1" }, "b", 1, { { 0, 1, 1 } } },
        { { "{[a-c]+}%1" }, "ABcd", 3, { { 0, 1, 3 } } },
        { { "([\\]\\-]+)%1" }, "]-]x", 3, { { 0, 1, 3 } } },
        { { "([\\x41-\\x43]+)%1" }, "BCAD", 3, { { 0, 1, 3 } } },
        // Escapes: hexadecimal, octal, control letters, anything else stands for itself.
        { { "(\\x41\\102)%1" }, "AB", 2, { { 0, 1, 2 } } },
        { { "(a\\.b)%1" }, "a.b", 3, { { 0, 1, 3 } } },
        { { "(a\\.b)%1" }, "axb", 0, {} },
        { { "(\\t\\n\\\\)%1" }, "\t\n\\", 3, { { 0, 1, 3 } } },
        { { "(\\xz\\q)%1" }, "xzq", 3, { { 0, 1, 3 } } },
        { { "(\\(\\))%1" }, "()", 2, { { 0, 1, 2 } } },
        // Alternation and repetition.
        { { "(cat|dog)%1" }, "dogs", 3, { { 0, 1, 3 } } },
        { { "(cat|dog)%1" }, "cow", 0, {} },
        { { "(ab*c)%1" }, "ac", 2, { { 0, 1, 2 } } },
        { { "(ab*c)%1" }, "abbbc", 5, { { 0, 1, 5 } } },
        { { "(ab+c)%1" }, "ac", 0, {} },
        { { "(ab+c)%1" }, "abbc", 4, { { 0, 1, 4 } } },
        { { "(colou?r)%1" }, "color", 5, { { 0, 1, 5 } } },
        { { "(colou?r)%1" }, "colours", 6, { { 0, 1, 6 } } },
        { { "((ab)*c)%1" }, "ababc", 5, { { 0, 1, 5 } } },
        { { "((ab)+c)%1" }, "c", 0, {} },
        { { "(a(b|c)?d)%1" }, "acd", 3, { { 0, 1, 3 } } },
        { { "(a*)%1" }, "aaab", 3, { { 0, 1, 3 } } },
        // End of text, positions, word groups.
        { { "(abc$)%1" }, "abc", 3, { { 0, 1, 3 } } },
        { { "(abc$)%1" }, "abcd", 0, {} },
        { { "(...^3x)%1" }, "abcx", 4, { { 0, 1, 4 } } },
        { { "(...^3x)%1" }, "abx", 0, {} },
        { { "(^x)%1" }, "xy", 1, { { 0, 1, 1 } } },
        { { "<cat>%1" }, "cat food", 3, { { 0, 1, 3 } } },
        { { "<cat>%1" }, "cats", 0, {} },
        { { "(.<yz>)%1" }, "-yz", 3, { { 0, 1, 3 } } },
        { { "(.<yz>)%1" }, "ayz", 0, {} },
        // Number marks let no text through; labels match nothing.
        { { "{a#1b}%1" }, "a#1b", 0, {} },
        { { "{a#1b}%1" }, "ab", 0, {} },
        { { "{10:30}%1" }, "30.jpg", 2, { { 0, 1, 2 } } },
        { { "{10:30}%1" }, "10:30.jpg", 0, {} },
        // Numbers after %: negative, missing (id 0, what follows is literal), too long.
        { { "(a)%-5" }, "a", 1, { { 0, -5, 1 } } },
        { { "(a)%b" }, "ab", 2, { { 0, 0, 1 } } },
        { { "(a)%-b" }, "ab", 2, { { 0, 0, 1 } } },
        { { "(a)%1234567890" }, "a1234567890", 11, { { 0, 0, 1 } } },
        { { "(a)%123456789" }, "a", 1, { { 0, 123456789, 1 } } },
        // Groups inside groups each report their own part; a match without accept tokens
        // has a length but no entries.
        { { "((a)%1b)%2" }, "ab", 2, { { 0, 1, 1 }, { 0, 2, 2 } } },
        { { "x(yz)%4" }, "xyz", 3, { { 1, 4, 2 } } },
        { { "ab|cd" }, "cde", 2, {} },
        // Among matches of equal length the one reached first wins; threads are taken last
        // in, first out, so here that is the later alternative.
        { { "{a}%1", "{a}%2" }, "a", 1, { { 0, 2, 1 } } },
        // Two patterns that both can end at the root: only the first end node stays there,
        // and each still matches what it should.
        { { "(a*)%1", "(b*)%2" }, "aa", 2, { { 0, 1, 2 } } },
        { { "(a*)%1", "(b*)%2" }, "bbb", 3, { { 0, 2, 3 } } },
        { { "(a*)%1", "(b*)%2" }, "c", 0, {} },
    });
}

TEST(PatternSet, EmptySetMatchesNothing)
{
    PatternSet set;
    EXPECT_EQ(set.search("anything"), 0);
    EXPECT_EQ(set.search(""), 0);
    EXPECT_EQ(set.search(nullptr), 0);
    GrowArray<PatternMatch> result;
    EXPECT_EQ(set.match(result), 0);
    EXPECT_EQ(result.count(), 0);
}

TEST(PatternSet, MatchAppendsAfterEntriesAlreadyThere)
{
    PatternSet set("{x}%7");
    GrowArray<PatternMatch> result;
    result.append(PatternMatch { nullptr, 99, 0 });
    const char* text = "X";
    ASSERT_EQ(set.search(text), 1);
    ASSERT_EQ(set.match(result), 1);
    ASSERT_EQ(result.count(), 2);
    EXPECT_EQ(result.at(0).id, 99);
    EXPECT_EQ(result.at(1).id, 7);
    EXPECT_EQ(result.at(1).begin, text);
    EXPECT_EQ(result.at(1).length, 1);

    ASSERT_EQ(set.search("y"), 0);
    EXPECT_EQ(set.match(result), 0);
    EXPECT_EQ(result.count(), 2);
}

TEST(PatternSet, SuccessorIndexGivesTheSameMatchesAsPlainLists)
{
    const char* aliases[] = { "apple", "banana", "cherry", "date", "elder", "fig" };
    PatternSet indexed, plain;
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(indexed.add(aliasPattern(aliases[i], i + 1).c_str()), 1);
    ASSERT_EQ(plain.add(aliasPattern("banana", 2).c_str()), 1);
    ASSERT_EQ(plain.add(aliasPattern("fig", 6).c_str()), 1);

    struct Probe {
        const char* text;
        int length;
        int id;
    };
    for (const Probe& probe : { Probe { "BANANA split", 6, 2 }, Probe { "banana", 6, 2 },
             Probe { "Fig.png", 3, 6 }, Probe { "fIG", 3, 6 }, Probe { "grape", 0, 0 },
             Probe { "\xe9t\xe9", 0, 0 }, Probe { "", 0, 0 } }) {
        SCOPED_TRACE(probe.text);
        for (PatternSet* set : { &indexed, &plain }) {
            std::vector<Expected> want;
            if (probe.id != 0)
                want.push_back({ 0, probe.id, probe.length });
            expectMatches(*set, probe.text, probe.length, want);
        }
    }
    EXPECT_EQ(indexed.rootIndexSize(), 13) << "six case-insensitive letters";
    EXPECT_EQ(plain.rootIndexSize(), 0);

    // Non-literal successors beside the index are still tried.
    ASSERT_EQ(indexed.add("(.x)%7"), 1);
    expectMatches(indexed, "ax", 2, { { 0, 7, 2 } });
    expectMatches(indexed, "Date", 4, { { 0, 4, 4 } });
    // A literal above 127 at the root is filed and found by its code.
    ASSERT_EQ(indexed.add(aliasPattern("\xe9t\xe9", 8).c_str()), 1);
    expectMatches(indexed, "\xe9t\xe9!", 3, { { 0, 8, 3 } });
}

TEST(PatternSet, SuccessorIndexStartsAtFiveLiteralSuccessors)
{
    struct Sizes {
        std::vector<const char*> patterns;
        int buckets;
    };
    for (const Sizes& s : { Sizes { { "(a)%1", "(b)%2", "(c)%3", "(d)%4" }, 0 },
             Sizes { { "(a)%1", "(b)%2", "(c)%3", "(d)%4", "(e)%5" }, 7 },
             Sizes { { "{a}%1", "{b}%2", "{c}%3", "{d}%4", "{e}%5" }, 11 } }) {
        PatternSet set;
        for (const char* p : s.patterns)
            ASSERT_EQ(set.add(p), 1);
        EXPECT_EQ(set.rootIndexSize(), 0) << "no index before the first search";
        set.search("e");
        EXPECT_EQ(set.rootIndexSize(), s.buckets);
    }
}

// Runs add() with standard error captured.
int addCapturingTrace(PatternSet& set, const char* pattern, std::string& trace)
{
    ScopedTraceToStandardError traceOn;
    ::testing::internal::CaptureStderr();
    int added = set.add(pattern);
    trace = ::testing::internal::GetCapturedStderr();
    return added;
}

TEST(PatternSet, SyntaxErrorsAreReportedWithACaretAndLeftOut)
{
    struct Bad {
        const char* pattern;
        const char* trace; // the trace's first two lines: the pattern, and a caret under the fault
    };
    const Bad cases[] = {
        { "a**", // repetition of a repetition
            "Syntax error in \"a**\"\n"
            "\t\t   ^\n" },
        { "(*a)", // nothing to repeat after an opening parenthesis
            "Syntax error in \"(*a)\"\n"
            "\t\t  ^\n" },
        { "*a", // nothing to repeat at the start
            "Syntax error in \"*a\"\n"
            "\t\t ^\n" },
        { "<a>*", // word groups cannot be repeated
            "Syntax error in \"<a>*\"\n"
            "\t\t    ^\n" },
        { "$*", // nor checks
            "Syntax error in \"$*\"\n"
            "\t\t  ^\n" },
        { "^3+",
            "Syntax error in \"^3+\"\n"
            "\t\t   ^\n" },
        { "#1?",
            "Syntax error in \"#1?\"\n"
            "\t\t   ^\n" },
        { "10:*", // nor labels
            "Syntax error in \"10:*\"\n"
            "\t\t    ^\n" },
        { "[^a-]", // range left open before the bracket
            "Syntax error in \"[^a-]\"\n"
            "\t\t     ^\n" },
        { "[a-", // range left open at the end
            "Syntax error in \"[a-\"\n"
            "\t\t    ^\n" },
        { "[ab", // class never closed
            "Syntax error in \"[ab\"\n"
            "\t\t    ^\n" },
        { "a]", // class never opened
            "Syntax error in \"a]\"\n"
            "\t\t  ^\n" },
        { "(ab", // group left open
            "Syntax error in \"(ab\"\n"
            "\t\t    ^\n" },
        { "ab)", // nothing to close
            "Syntax error in \"ab)\"\n"
            "\t\t   ^\n" },
        { "(a}", // closed by the wrong kind
            "Syntax error in \"(a}\"\n"
            "\t\t   ^\n" },
        { "{a>",
            "Syntax error in \"{a>\"\n"
            "\t\t   ^\n" },
        { "(|a)", // empty alternative
            "Syntax error in \"(|a)\"\n"
            "\t\t  ^\n" },
        { "a||b",
            "Syntax error in \"a||b\"\n"
            "\t\t   ^\n" },
        { "a%1", // accept not after a closing token
            "Syntax error in \"a%1\"\n"
            "\t\t  ^\n" },
        { "(a)*%1",
            "Syntax error in \"(a)*%1\"\n"
            "\t\t     ^\n" },
        { "(a)%1%2",
            "Syntax error in \"(a)%1%2\"\n"
            "\t\t      ^\n" },
        { "ab\\", // backslash at the end
            "Syntax error in \"ab\\\"\n"
            "\t\t   ^\n" },
        { "[a\\",
            "Syntax error in \"[a\\\"\n"
            "\t\t   ^\n" },
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.pattern);
        PatternSet set;
        std::string trace;
        EXPECT_EQ(addCapturingTrace(set, bad.pattern, trace), 0);
        EXPECT_TRUE(set.syntaxError());
        const std::string expected = bad.trace;
        EXPECT_EQ(trace.substr(0, expected.size()), expected);
        EXPECT_NE(trace.find("left out"), std::string::npos);
        EXPECT_EQ(set.search("a"), 0);
    }
}

TEST(PatternSet, BadPatternNeverBreaksTheOthers)
{
    PatternSet set;
    std::string trace;
    ASSERT_EQ(set.add("{holiday}%3"), 1);
    // Each of these, compiled into the shared automaton, would leave part of itself behind:
    // the first a complete alias before its stray parenthesis, the second an open group.
    EXPECT_EQ(addCapturingTrace(set, "{beach}%4)", trace), 0);
    EXPECT_EQ(addCapturingTrace(set, "{sea(}%5", trace), 0);
    EXPECT_EQ(set.add("{party}%6"), 1);
    EXPECT_TRUE(set.syntaxError());

    expectMatches(set, "Holiday 1.jpg", 7, { { 0, 3, 7 } });
    expectMatches(set, "party.jpg", 5, { { 0, 6, 5 } });
    expectMatches(set, "beach.jpg", 0, {});
    expectMatches(set, "sea.jpg", 0, {});

    // The same after the automaton was prepared.
    EXPECT_EQ(addCapturingTrace(set, "{dune}%7**", trace), 0);
    EXPECT_EQ(set.add("{dunes}%8"), 1);
    expectMatches(set, "dunes.jpg", 5, { { 0, 8, 5 } });
    expectMatches(set, "party", 5, { { 0, 6, 5 } });
}

TEST(PatternSet, AddModesAndArguments)
{
    PatternSet set;
    EXPECT_EQ(set.add(nullptr), 0);
    EXPECT_EQ(set.add("(x)%1", 2), 0) << "unknown mode adds nothing";
    EXPECT_EQ(set.search("x"), 0);

    // Mode 0 joins the new pattern on after the one before.
    ASSERT_EQ(set.add("(ab)%1", PatternSet::kAlternative), 1);
    ASSERT_EQ(set.add("(cd)%2", PatternSet::kConcatenate), 1);
    expectMatches(set, "abcde", 4, { { 0, 1, 2 }, { 2, 2, 2 } });
    expectMatches(set, "abx", 0, {});
    // and it does so after the set has been searched, too.
    ASSERT_EQ(set.add("(e)%3", PatternSet::kConcatenate), 1);
    expectMatches(set, "abcde", 5, { { 0, 1, 2 }, { 2, 2, 2 }, { 4, 3, 1 } });
    // A further alternative starts again at the beginning of the text.
    ASSERT_EQ(set.add("(xy)%4", PatternSet::kAlternative), 1);
    expectMatches(set, "xyz", 2, { { 0, 4, 2 } });
    expectMatches(set, "abcde", 5, { { 0, 1, 2 }, { 2, 2, 2 }, { 4, 3, 1 } });

    PatternSet compiledAtOnce("{dog}%5");
    expectMatches(compiledAtOnce, "Dog", 3, { { 0, 5, 3 } });
}

TEST(PatternSet, AmbiguousPatternsStayBoundedAndChecksDoNotLoop)
{
    // Every step could double the threads on these if equal ones were all kept.
    PatternSet set;
    ASSERT_EQ(set.add("((a|a)*(a|a)*(a|a)*b)%1"), 1);
    std::string as(200, 'a');
    EXPECT_EQ(set.search(as.c_str()), 0);
    std::string hit = as + "b";
    expectMatches(set, hit.c_str(), 201, { { 0, 1, 201 } });

    // Repeated groups of checks that consume nothing make cycles at one offset.
    runCases({
        { { "(a($)*)%1" }, "a", 1, { { 0, 1, 1 } } },
        { { "(a($)*)%1" }, "ab", 1, { { 0, 1, 1 } } },
        { { "(a(^1|$)*b)%1" }, "ab", 2, { { 0, 1, 2 } } },
        { { "((^0)*x)%1" }, "x", 1, { { 0, 1, 1 } } },
    });
}

} // namespace
} // namespace quarn
