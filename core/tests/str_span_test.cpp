/*
 * Checks a text window made of a data pointer, a length and a capacity, which either views text
 * held elsewhere or owns a buffer. Searches leave the span alone and return a new one, null when
 * nothing is found; skip, extend and the seek calls move the span itself. Calls through edit()
 * change the characters in the caller's buffer together with the length, so those tests compare
 * the whole buffer as well as the window. Many tests carry one span through several steps, so each
 * expectation depends on the ones before it and the steps cannot be reordered freely.
 */
#include "core/text/str_span.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace quarn {
namespace {

// Takes only the window, "abc" for three characters of "abcdef", where EXPECT_STREQ on a buffer
// reads on to the NUL.
std::string str(const StrSpan& s)
{
    return std::string(s.view());
}

// ---------------------------------------------------------------- construction and reading

TEST(StrSpan, ViewMeasuresLengthAndCapacity)
{
    StrSpan abc("abc");
    EXPECT_EQ(abc.length(), 3);
    EXPECT_EQ(abc.capacity(), 3);
    EXPECT_TRUE(abc.isValid());
    EXPECT_FALSE(abc.ownsBuffer());

    // Capacity does not tell a null span from an empty one: both a default span and a view of ""
    // report -1, while a cleared span reports 0. Use isNull() or isValid() for that.
    StrSpan none;
    EXPECT_EQ(none.capacity(), -1);
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none.isNull());

    StrSpan fromNull(nullptr);
    EXPECT_TRUE(fromNull.isNull());

    StrSpan empty("");
    EXPECT_TRUE(empty.isValid()) << "a view of no characters is still valid";
    EXPECT_EQ(empty.capacity(), -1) << "an empty view keeps its capacity unmeasured";

    // A capacity passed in is taken as given and not measured, so a caller who means to edit must
    // pass the real room.
    StrSpan part("abcdef", 2, 10);
    EXPECT_EQ(str(part), "ab");
    EXPECT_EQ(part.capacity(), 10);

    StrSpan cleared("abc");
    cleared.clear();
    EXPECT_TRUE(cleared.isNull());
    EXPECT_EQ(cleared.capacity(), 0);
}

TEST(StrSpan, CharAtCountsFromEitherEndAndAtFallsBackToScratch)
{
    StrSpan abc("abc");
    EXPECT_EQ(abc.charAt(0), 'a');
    // Negative indexes count back from the end: with three characters -1 is index 2 and -3 is
    // index 0, so -4 falls outside and reads as 0.
    EXPECT_EQ(abc.charAt(-1), 'c');
    EXPECT_EQ(abc.charAt(-3), 'a');
    EXPECT_EQ(abc.charAt(3), 0);
    EXPECT_EQ(abc.charAt(-4), 0);
    EXPECT_EQ(abc.at(-1), abc.data() + 2);

    StrSpan other("xyz");
    // Out of range, at() gives a writable address that is not null and is shared between spans. A
    // stray write misses the text, but the caller cannot detect the bad index by a null check.
    char* scratch = abc.at(5);
    EXPECT_EQ(scratch, other.at(-9)) << "every out-of-range address is the one scratch byte";
    EXPECT_NE(scratch, abc.data() + 5);
    StrSpan none;
    EXPECT_EQ(none.at(0), scratch);
}

TEST(StrSpan, CopyToBoundsAndTerminates)
{
    struct Case {
        int size;
        int result;
        const char* text;
    };
    // The size counts the NUL, so 3 bytes take "he" and 1 byte takes only the NUL. With -1 there
    // is no bound, and the buffer must hold the whole window plus its NUL.
    const Case cases[] = { { 10, 5, "hello" }, { 3, 2, "he" }, { 1, 0, "" }, { -1, 5, "hello" } };
    StrSpan hello("hello world", 5);
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(hello.copyTo(buffer, c.size), c.result) << "size " << c.size;
        EXPECT_STREQ(buffer, c.text) << "size " << c.size;
    }
    char buffer[4] = "xyz";
    // Copying a null span still terminates the buffer; otherwise the old "xyz" would pass for a
    // result.
    EXPECT_EQ(StrSpan().copyTo(buffer, 4), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(StrSpan, ComparisonsRespectTheWindowAndNullness)
{
    StrSpan abc("abcdef", 3);
    // The C string has to end exactly where the window does: "abcd" agrees on three characters but
    // runs on, and "ab" stops early.
    EXPECT_TRUE(abc == "abc");
    EXPECT_FALSE(abc == "abcd");
    EXPECT_FALSE(abc == "ab");
    // Null and empty are different values in comparisons: a null span equals nullptr and another
    // null span, but not "".
    EXPECT_TRUE(StrSpan() == nullptr);
    EXPECT_FALSE(StrSpan() == "");
    EXPECT_FALSE(abc == nullptr);
    EXPECT_TRUE(StrSpan("") == "");

    EXPECT_TRUE(abc.equals(StrSpan("abc")));
    EXPECT_FALSE(abc.equals(StrSpan("abd")));
    EXPECT_FALSE(abc.equals(StrSpan()));
    EXPECT_TRUE(StrSpan().equals(StrSpan()));
    EXPECT_TRUE(abc.search().equalsNoCase(StrSpan("ABC")));
    EXPECT_FALSE(abc.search().equalsNoCase(StrSpan("ABCD")));
    EXPECT_TRUE(abc.search().equalsTextNoCase("aBc"));
    EXPECT_FALSE(abc.search().equalsTextNoCase("aBcd"));

    EXPECT_TRUE(abc.contains('c'));
    EXPECT_FALSE(abc.contains('d')) << "the character after the window does not count";
    EXPECT_TRUE(abc.search().containsCharNoCase('B'));
    EXPECT_TRUE(abc.search().containsText("bc"));
    EXPECT_FALSE(abc.search().containsText("BC"));
    EXPECT_TRUE(abc.search().containsTextNoCase("BC"));
}

TEST(StrSpan, ToIntReadsTheFirstDigitRun)
{
    struct Case {
        const char* text;
        int length;
        int value;
    };
    // A minus counts only directly before the first digit, so "abc-12x" gives -12 and "a-b7" gives
    // 7. The window ends the number, as "12345" cut to three gives 123. Values too large stop at
    // INT_MAX or at -INT_MAX, which is one above INT_MIN.
    const Case cases[] = {
        { "abc-12x", -1, -12 },
        { "x", -1, 0 },
        { "", -1, 0 },
        { "42", -1, 42 },
        { "a-b7", -1, 7 },
        { "12345", 3, 123 },
        { "-5", -1, -5 },
        { "x5", 1, 0 },
        { "99999999999", -1, INT_MAX },
        { "-99999999999", -1, -INT_MAX },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrSpan(c.text, c.length).toInt(), c.value) << c.text;
}

TEST(StrSpan, ToDoubleReadsSignPointAndFraction)
{
    struct Case {
        const char* text;
        int length;
        double value;
    };
    // Digits may be absent on either side of the point, so "-.5" and "12." both count. The window
    // cuts the fraction too: three characters of "1.25" read as 1.2.
    const Case cases[] = {
        { "-3.25", -1, -3.25 },
        { "-.5", -1, -0.5 },
        { ".5", -1, 0.5 },
        { "x", -1, 0.0 },
        { "7", -1, 7.0 },
        { "v1.5mm", -1, 1.5 },
        { "1.25", 3, 1.2 },
        { "-x", -1, 0.0 },
        { "12.", -1, 12.0 },
        { "", -1, 0.0 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(StrSpan(c.text, c.length).toDouble(), c.value) << c.text;
}

// ---------------------------------------------------------------- searching

TEST(StrSpan, SearchCharCountsForwardAndBackward)
{
    StrSpan s("a-b-c");
    struct Case {
        char c;
        // Positive counts forward from start and negative counts backward; 0 finds nothing.
        int nth;
        bool fold;
        int start;
        int at; // -1: not found
    };
    // The dashes sit at 1 and 3. From start 2 a backward search reaches 1 and a forward one
    // reaches 3. A start of 5 equals the length and -6 lies before the first character, so both
    // find nothing.
    const Case cases[] = {
        { '-', 1, false, 0, 1 },
        { '-', 2, false, 0, 3 },
        { '-', 3, false, 0, -1 },
        { '-', -1, false, -1, 3 },
        { '-', -2, false, -1, 1 },
        { '-', -1, false, 2, 1 },
        { '-', 1, false, 2, 3 },
        { '-', 0, false, 0, -1 },
        { '-', 1, false, 5, -1 },
        { '-', 1, false, -6, -1 },
        { 'B', 1, true, 0, 2 },
        { 'B', 1, false, 0, -1 },
    };
    for (const Case& c : cases) {
        StrSpan found = s.search().searchChar(c.c, c.nth, c.fold, c.start);
        if (c.at < 0) {
            EXPECT_TRUE(found.isNull()) << c.c << " nth " << c.nth << " start " << c.start;
        } else {
            ASSERT_FALSE(found.isNull()) << c.c << " nth " << c.nth << " start " << c.start;
            EXPECT_EQ(found.data() - s.data(), c.at);
            // A hit runs from the found character to the end of the searched span, and its
            // capacity shrinks by the same distance.
            EXPECT_EQ(found.length(), 5 - c.at);
            EXPECT_EQ(found.capacity(), 5 - c.at);
        }
    }
}

TEST(StrSpan, SearchAnyOfCountsEachSetCharacter)
{
    StrSpan s("banana");
    // The letter a stands at 1, 3 and 5. With the set "aa" each of them counts twice, giving the
    // hits 1, 1, 3, 3, 5, 5, so the second is 1 and the third is 3.
    EXPECT_EQ(s.search().searchAnyOf("a", 2, false, 0).data() - s.data(), 3);
    EXPECT_EQ(s.search().searchAnyOf("aa", 2, false, 0).data() - s.data(), 1)
        << "a doubled in the set counts twice";
    EXPECT_EQ(s.search().searchAnyOf("aa", 3, false, 0).data() - s.data(), 3);
    EXPECT_EQ(s.search().searchAnyOf("nb", -1, false, -1).data() - s.data(), 4);
    EXPECT_EQ(s.search().searchAnyOf("N", 1, true, 0).data() - s.data(), 2);
    EXPECT_TRUE(s.search().searchAnyOf("", 1, false, 0).isNull());
    EXPECT_TRUE(s.search().searchAnyOf(StrSpan(), 1, false, 0).isNull());
}

TEST(StrSpan, SearchSpanStaysInsideTheSpanWhileSearchTextMayRunOn)
{
    StrSpan abc("abcdef", 3);
    // "cd" starts at index 2, inside the window, but its d lies at index 3, outside; neither
    // search direction may accept it.
    EXPECT_TRUE(abc.search().searchSpan(StrSpan("cd"), 1, false, 0).isNull());
    EXPECT_TRUE(abc.search().searchSpan(StrSpan("cd"), -1, false, -1).isNull());
    StrSpan bc = abc.search().searchSpan(StrSpan("bc"), 1, false, 0);
    ASSERT_FALSE(bc.isNull());
    EXPECT_EQ(bc.data() - abc.data(), 1);

    // Only the start of a text pattern must lie in the window, so this search depends on readable
    // text behind it. The result is still cut to the window: 3 - 2 leaves one character.
    StrSpan cd = abc.search().searchText("cd", 1, false, 0);
    ASSERT_FALSE(cd.isNull()) << "a text pattern may run past the span's end";
    EXPECT_EQ(cd.data() - abc.data(), 2);
    EXPECT_EQ(cd.length(), 1);

    StrSpan text("one two one");
    EXPECT_EQ(text.search().searchText("ONE", -1, true, -1).data() - text.data(), 8);
    EXPECT_EQ(text.search().searchSpan(StrSpan("one"), 2, false, 0).data() - text.data(), 8);
    EXPECT_TRUE(text.search().searchText("", 1, false, 0).isNull());
    EXPECT_TRUE(StrSpan("").search().searchText("a", 1, false, 0).isNull());
}

TEST(StrSpan, OccurrenceFoldsCaseAndViewsJustThePattern)
{
    StrSpan s("Hello World");
    // Case is ignored without a flag here. The length is the pattern's, while the capacity still
    // reaches to the end of the source: the last o is at 7 of 11, which leaves 4.
    StrSpan world = s.search().occurrence("world", 1);
    ASSERT_FALSE(world.isNull());
    EXPECT_EQ(world.data() - s.data(), 6);
    EXPECT_EQ(world.length(), 5);
    EXPECT_EQ(world.capacity(), 5);

    StrSpan lastO = s.search().occurrence(StrSpan("O"), -1);
    ASSERT_FALSE(lastO.isNull());
    EXPECT_EQ(lastO.data() - s.data(), 7);
    EXPECT_EQ(lastO.length(), 1);
    EXPECT_EQ(lastO.capacity(), 4);
    EXPECT_TRUE(s.search().occurrence("xyz", 1).isNull());
}

// ---------------------------------------------------------------- moving the window

TEST(StrSpan, SkipAndExtendMoveTheWindow)
{
    char b[16] = "abcdef";
    StrSpan s(b, 2, 16);
    // Extending only takes in characters that are there. From length 5 two more would cross the
    // NUL at index 5, and the refused call leaves the length at 5 instead of going part of the
    // way.
    EXPECT_TRUE(s.extend(3));
    EXPECT_EQ(str(s), "abcde");
    EXPECT_FALSE(s.extend(2)) << "the NUL stops the extension";
    EXPECT_EQ(s.length(), 5);
    EXPECT_TRUE(s.extend(-5));
    EXPECT_FALSE(s.extend(-1));

    // A window may grow until its length equals the capacity, here 3. Edits are stricter, since
    // they must keep a byte for the NUL.
    StrSpan capped(b, 2, 3);
    EXPECT_TRUE(capped.extend(1));
    EXPECT_FALSE(capped.extend(1)) << "the capacity stops the extension";

    StrSpan t("abc");
    EXPECT_TRUE(t.skip(1));
    EXPECT_EQ(str(t), "bc");
    EXPECT_EQ(t.capacity(), 2);
    // Two characters are left, so 3 is too far, and a negative skip cannot bring back what was
    // passed. Skipping exactly to the end is allowed and leaves an empty window.
    EXPECT_FALSE(t.skip(3));
    EXPECT_FALSE(t.skip(-1));
    EXPECT_TRUE(t.skip(2));
    EXPECT_EQ(t.length(), 0);
}

TEST(StrSpan, SeekMovesToTheFoundCharacter)
{
    StrSpan path("a/b/c");
    // The window then begins at the found character itself, not after it. A failed seek leaves the
    // span where it was.
    EXPECT_TRUE(path.seekToChar('/', -1));
    EXPECT_EQ(str(path), "/c");
    EXPECT_FALSE(path.seekToChar('x', 1));
    EXPECT_EQ(str(path), "/c");

    StrSpan list("x,y;z");
    EXPECT_TRUE(list.seekToAnyOf(";,", 2));
    EXPECT_EQ(str(list), ";z");
    // The first character of the window takes part in the search, so repeating a seek stays in
    // place; a loop over separators has to skip one character first.
    EXPECT_TRUE(list.seekToAnyOf(StrSpan(";"), 1));
    EXPECT_EQ(str(list), ";z");
}

TEST(StrSpan, CutAfterGrowsToTheTextEndThenCuts)
{
    const char* text = "key=value; other=x";
    // The span covers only "key", yet the cuts look beyond it up to the text's NUL, so the text
    // behind the window must be terminated.
    StrSpan s(text, 3);
    EXPECT_TRUE(s.cutAfterChar(';', 1, 0));
    EXPECT_EQ(str(s), "key=value;");

    StrSpan absent(text, 3);
    EXPECT_FALSE(absent.cutAfterChar('#', 1, 0));
    EXPECT_EQ(str(absent), "key") << "the old length comes back";

    StrSpan last(text, 3);
    EXPECT_TRUE(last.cutAfterChar('=', -1, 0)) << "start 0 with a backward search means the end";
    EXPECT_EQ(str(last), "key=value; other=");

    StrSpan word(text, 3);
    EXPECT_TRUE(word.cutAfterText("other", 1, 0));
    EXPECT_EQ(str(word), "key=value; o") << "the span ends after the occurrence's first character";
    EXPECT_FALSE(word.cutAfterText("", 1, 0));
}

TEST(StrSpan, TrimmedDropsWhitespaceByMode)
{
    StrSpan s("  ab \t");
    struct Case {
        int mode;
        const char* text;
        int capacity;
    };
    // Mode 0 trims the front, 1 the end and 2 both. Only trimming the front moves the data
    // pointer, so it alone costs capacity: 6 - 2 = 4.
    const Case cases[] = { { 0, "ab \t", 4 }, { 1, "  ab", 6 }, { 2, "ab", 4 } };
    for (const Case& c : cases) {
        StrSpan t = s.trimmed(c.mode);
        EXPECT_EQ(str(t), c.text) << "mode " << c.mode;
        EXPECT_EQ(t.capacity(), c.capacity) << "mode " << c.mode;
        EXPECT_FALSE(t.ownsBuffer());
    }
    // An unknown mode gives a null span, whereas trimming a text down to nothing gives a length of
    // 0.
    EXPECT_TRUE(s.trimmed(3).isNull());
    EXPECT_EQ(StrSpan("   ").trimmed(2).length(), 0);
    StrSpan empty = StrSpan("").trimmed(2);
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0);
}

TEST(StrSpan, SplitAtCharAndText)
{
    StrSpan s("a,b,c");
    // The second argument picks the part, 0 before the separator and 1 after it; the third picks
    // which separator, counted from the end when negative. The separator belongs to neither part.
    EXPECT_EQ(str(s.splitAtChar(',', 0, 1)), "a");
    EXPECT_EQ(s.splitAtChar(',', 0, 1).capacity(), 5) << "the part before keeps the capacity";
    EXPECT_EQ(str(s.splitAtChar(',', 0, 2)), "a,b");
    EXPECT_EQ(str(s.splitAtChar(',', 1, 1)), "b,c");
    EXPECT_EQ(str(s.splitAtChar(',', 1, -1)), "c");
    EXPECT_EQ(s.splitAtChar(',', 1, -1).capacity(), 1);
    EXPECT_TRUE(s.splitAtChar(';', 0, 1).isNull());
    EXPECT_TRUE(s.splitAtChar(',', 2, 1).isNull());

    StrSpan t("x::y::z");
    // The whole separator is passed over: the first "::" is at 1, so the part after it starts at
    // 3.
    EXPECT_EQ(str(t.splitAtText(StrSpan("::"), 1, 1)), "y::z");
    EXPECT_EQ(str(t.splitAtText(StrSpan("::"), 0, -1)), "x::y");
    EXPECT_TRUE(t.splitAtText(StrSpan("--"), 0, 1).isNull());
}

// ---------------------------------------------------------------- editing in place

TEST(StrSpan, InsertAndAppendMoveTheTextAfterTheSpan)
{
    char b[32] = "hello world";
    StrSpan hello(b, 5, 32);
    // Position 5 is the end of the window. The text behind it, " world", moves up to make room,
    // and the window grows from 5 to 10 to take in the new characters.
    EXPECT_TRUE(hello.edit().insert(", big", 5));
    EXPECT_STREQ(b, "hello, big world");
    EXPECT_EQ(str(hello), "hello, big");

    EXPECT_TRUE(hello.edit().appendText("!"));
    EXPECT_STREQ(b, "hello, big! world");
    EXPECT_TRUE(hello.edit().appendChars('-', 2));
    EXPECT_STREQ(b, "hello, big!-- world");
    EXPECT_TRUE(hello.edit().appendSpan(StrSpan("xyz", 2)));
    EXPECT_STREQ(b, "hello, big!--xy world");
    // 10 after the insert, then 1, 2 and 2 more; appendSpan adds only the two characters in its
    // argument's window.
    EXPECT_EQ(hello.length(), 15);

    EXPECT_TRUE(hello.edit().insertChars('*', 2));
    EXPECT_STREQ(b, "**hello, big!--xy world");
    // Position -1 means before the last character of the window, so the mark lands between x and
    // y.
    EXPECT_TRUE(hello.edit().insert("<", -1));
    EXPECT_STREQ(b, "**hello, big!--x<y world");

    EXPECT_TRUE(hello.edit().appendText(nullptr)) << "a null text appends nothing";
    // Inserting an empty text is refused, although appending a null text counts as done. A
    // position beyond the window is refused as well.
    EXPECT_FALSE(hello.edit().insert("", 0));
    EXPECT_FALSE(hello.edit().insert("x", 99));
    EXPECT_FALSE(StrSpan().edit().appendText("x"));
}

TEST(StrSpan, EditsMustStayBelowTheCapacity)
{
    char b[8] = "abc";
    StrSpan s(b, -1, 8);
    // 3 + 5 = 8 would leave no byte for the NUL, while the four characters of "defg" bring the
    // length to 7 and fit.
    EXPECT_FALSE(s.edit().appendText("defgh")) << "length would equal the capacity";
    EXPECT_STREQ(b, "abc");
    EXPECT_FALSE(s.edit().insertChars('x', 5));
    EXPECT_FALSE(s.edit().appendChars('x', 5));
    EXPECT_FALSE(s.edit().appendRepeated('x', 5));
    EXPECT_FALSE(s.edit().appendBounded("defgh", -1));
    EXPECT_TRUE(s.edit().appendText("defg"));
    EXPECT_STREQ(b, "abcdefg");

    StrSpan literal("abc");
    // The measured capacity of 3 equals the length, so the edit is refused before it could write
    // to a string literal.
    EXPECT_FALSE(literal.edit().appendText("d")) << "a view measured to its text has no room";
}

TEST(StrSpan, EditsRefuseWhenTheMovedTailWouldLeaveTheBuffer)
{
    // The span covers two characters of a text that fills the buffer: inserting two would push
    // the text's NUL one byte past the buffer's end.
    char b[12] = "abcdefghij";
    StrSpan s(b, 2, 12);
    // The window alone would pass the check, as 2 + 2 is far below 12. The text behind it has to
    // be counted too: 10 + 2 characters and the NUL need 13 bytes.
    EXPECT_FALSE(s.edit().insertChars('x', 2));
    EXPECT_FALSE(s.edit().appendChars('x', 2));
    EXPECT_FALSE(s.edit().insert("xy", 0));
    EXPECT_FALSE(s.edit().appendText("xy"));
    EXPECT_STREQ(b, "abcdefghij");
    // 10 + 1 characters and the NUL take exactly the 12 bytes.
    EXPECT_TRUE(s.edit().insertChars('x', 1));
    EXPECT_STREQ(b, "xabcdefghij");
}

TEST(StrSpan, AppendBoundedAndRepeatedOverwriteTheTail)
{
    char b[16] = "ab;cd";
    StrSpan s(b, 2, 16);
    // Unlike appendText, this does not move the text behind the window. XY goes over ";c" and a
    // NUL over "d", so the tail is lost.
    EXPECT_TRUE(s.edit().appendBounded("XYZ", 2));
    EXPECT_STREQ(b, "abXY");
    EXPECT_EQ(s.length(), 4);
    EXPECT_FALSE(s.edit().appendBounded("", 1));
    EXPECT_FALSE(s.edit().appendBounded(nullptr, 1));

    char blanks[16] = "";
    StrSpan pad(blanks, 0, 16);
    EXPECT_TRUE(pad.edit().appendRepeated(' ', 8));
    EXPECT_STREQ(blanks, "        ");
    EXPECT_TRUE(pad.edit().appendRepeated('.', 1));
    EXPECT_STREQ(blanks, "        .");

    char w[16] = "hello world";
    StrSpan five(w, 5, 16);
    // The window keeps its length, but the NUL goes in at index 5, so " world" is cut off even
    // though nothing was added.
    EXPECT_TRUE(five.edit().appendRepeated('x', 2)) << "already longer than 2: nothing to pad";
    EXPECT_EQ(five.length(), 5);
    EXPECT_STREQ(w, "hello") << "the NUL is still written";
}

TEST(StrSpan, TruncateAndRemove)
{
    char b[16] = "hello world";
    StrSpan s(b, -1, 16);
    EXPECT_TRUE(s.edit().truncateAt(8));
    EXPECT_STREQ(b, "hello wo");
    EXPECT_EQ(s.length(), 8);
    // The highest place for the NUL is index 15, so 16, the capacity, is refused. With -1 the cut
    // is made at the present end of the window.
    EXPECT_FALSE(s.edit().truncateAt(16));
    EXPECT_TRUE(s.edit().truncateAt(-1));
    EXPECT_EQ(s.length(), 8);

    char r[32] = "hello big world";
    StrSpan hb(r, 9, 32);
    // Takes " big" out of the window and pulls " world" down behind it, so the window shrinks from
    // 9 to 5.
    EXPECT_TRUE(hb.edit().remove(5, 4));
    EXPECT_STREQ(r, "hello world");
    EXPECT_EQ(str(hb), "hello");
    // A count of -1 removes up to the end of the window, not of the text: "llo" goes and " world"
    // stays.
    EXPECT_TRUE(hb.edit().remove(2, -1));
    EXPECT_STREQ(r, "he world");
    EXPECT_EQ(str(hb), "he");
    // A count of zero, a range past the two characters left and a negative start are each refused.
    EXPECT_FALSE(hb.edit().remove(0, 0));
    EXPECT_FALSE(hb.edit().remove(1, 5));
    EXPECT_FALSE(hb.edit().remove(-1, 1));
}

TEST(StrSpan, ReplaceWithGrowsAndShrinksInPlace)
{
    struct Case {
        const char* with;
        const char* result;
    };
    const Case cases[] = { { "new", "key=new;rest" }, { "longer", "key=longer;rest" }, { "x", "key=x;rest" },
        { "", "key=;rest" } };
    for (const Case& c : cases) {
        char b[32] = "key=old;rest";
        // The capacity counts from the span's own start: 32 bytes less the 4 before the value.
        StrSpan value(b + 4, 3, 28);
        EXPECT_TRUE(value.edit().replaceWith(StrSpan(c.with))) << c.with;
        EXPECT_STREQ(b, c.result);
        EXPECT_EQ(value.length(), static_cast<int>(std::strlen(c.with)));
    }
    char tight[8] = "ab";
    StrSpan t(tight, 1, 8);
    // Eight characters and the NUL need nine bytes; a refused replacement leaves the old text
    // whole.
    EXPECT_FALSE(t.edit().replaceWith(StrSpan("12345678")));
    EXPECT_STREQ(tight, "ab");

    char self[32] = "abcdef";
    StrSpan whole(self, -1, 32);
    // The new text lies inside the very characters it replaces, so the edit has to cope with the
    // overlap.
    EXPECT_TRUE(whole.edit().replaceWith(StrSpan(self + 2, 3)));
    EXPECT_STREQ(self, "cde");
}

TEST(StrSpan, OverwriteFitsInPlaceAndAlwaysCutsAtTheEnd)
{
    char b[32] = "hello world";
    StrSpan s(b, 5, 32);
    // In contrast to replaceWith, the text behind the window is dropped, not moved along.
    EXPECT_TRUE(s.overwrite("hi"));
    EXPECT_STREQ(b, "hi");
    EXPECT_EQ(s.length(), 2);

    char c[32] = "hello world";
    StrSpan t(c, 5, 32);
    // The new text may be longer than the window, as long as it stays below the capacity: 9 is
    // more than 5 but fits in 32.
    EXPECT_TRUE(t.overwrite("greetings"));
    EXPECT_STREQ(c, "greetings");
    EXPECT_EQ(t.length(), 9);

    char d[8] = "hello w";
    StrSpan u(d, 5, 8);
    EXPECT_FALSE(u.overwrite("greetings!"));
    EXPECT_STREQ(d, "hello") << "a failed overwrite still cuts the text at the span's end";

    char e[8] = "hello w";
    StrSpan v(e, 5, 8);
    const char* other = "a much longer text";
    // Ten more characters than the buffer can take make the copy fail. The span then leaves its
    // buffer and points at the given text, which has to outlive it.
    v.assignText(other);
    EXPECT_EQ(v.data(), other) << "assignText falls back to viewing the text";
    EXPECT_EQ(v.length(), 18);

    char empty[8] = "";
    StrSpan w(empty, 0, 8);
    EXPECT_TRUE(w.overwrite("1234567"));
    EXPECT_STREQ(empty, "1234567");
}

// ---------------------------------------------------------------- ownership

TEST(StrSpan, CopiesOfOwnedSpansAreIndependent)
{
    StrSpan owned("abc");
    ASSERT_TRUE(owned.makeOwned(-1));
    EXPECT_TRUE(owned.ownsBuffer());
    // An owned buffer's capacity includes the NUL, so "abc" has 4 where the plain view of it
    // measured 3.
    EXPECT_EQ(owned.capacity(), 4);
    EXPECT_FALSE(owned.makeOwned(-1)) << "already owns a buffer";

    StrSpan copy(owned);
    EXPECT_TRUE(copy.ownsBuffer());
    // The buffers must differ, or the write through the copy below would show in the original and
    // both spans would hold the same memory.
    EXPECT_NE(copy.data(), owned.data());
    *copy.at(0) = 'X';
    EXPECT_TRUE(owned == "abc");
    EXPECT_TRUE(copy == "Xbc");

    StrSpan view("view");
    StrSpan viewCopy(view);
    EXPECT_EQ(viewCopy.data(), view.data()) << "a copy of a view is a view";

    StrSpan target("zz");
    target = owned;
    EXPECT_TRUE(target.ownsBuffer());
    EXPECT_NE(target.data(), owned.data());

    // A target that owned a buffer copies even a view.
    target = view;
    EXPECT_TRUE(target.ownsBuffer());
    EXPECT_NE(target.data(), view.data());
    EXPECT_TRUE(target == "view");

    StrSpan moved(std::move(copy));
    EXPECT_TRUE(moved == "Xbc");
    // The move takes the buffer over and leaves its source null, so only one span is left holding
    // it.
    EXPECT_TRUE(copy.isNull());
}

TEST(StrSpan, AssigningAViewOfItsOwnBufferKeepsTheText)
{
    StrSpan s("  padded  ");
    ASSERT_TRUE(s.makeOwned(-1));
    // The right side is a view into the buffer that s owns. Assignment has to secure the text
    // before it gives up or overwrites that buffer.
    s = s.trimmed(2);
    EXPECT_TRUE(s == "padded");
    EXPECT_TRUE(s.ownsBuffer());

    StrSpan t("key=value");
    ASSERT_TRUE(t.makeOwned(-1));
    // The same hazard with a named view, which starts at offset 4 of the buffer. After the
    // assignment the text must still be "value".
    StrSpan value = t.splitAtChar('=', 1, 1);
    t = value;
    EXPECT_TRUE(t == "value");
}

TEST(StrSpan, MakeOwnedSizes)
{
    StrSpan small("abcdef");
    // The size includes the NUL, so three bytes hold only "ab".
    ASSERT_TRUE(small.makeOwned(3));
    EXPECT_EQ(small.capacity(), 3);
    EXPECT_EQ(small.length(), 2) << "the length shrinks to what the buffer holds";
    EXPECT_TRUE(small == "ab");

    StrSpan part("abcdef", 2, 6);
    ASSERT_TRUE(part.makeOwned(10));
    EXPECT_STREQ(part.data(), "abcdef") << "the underlying text is copied, up to size - 1";
    EXPECT_EQ(part.length(), 2);

    StrSpan none;
    // A null span has no text to measure, so -1 fails; with an explicit size it gets an empty
    // buffer ready for appending.
    EXPECT_FALSE(none.makeOwned(-1));
    ASSERT_TRUE(none.makeOwned(16));
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(none.capacity(), 16);
    EXPECT_TRUE(none.edit().appendText("grown from"));
    EXPECT_TRUE(none == "grown from");

    StrSpan zero("abc");
    EXPECT_FALSE(zero.makeOwned(0));
}

TEST(StrSpan, ReserveKeepsTheOffsetAndGivesTheRoomFromData)
{
    StrSpan s("hello world");
    ASSERT_TRUE(s.makeOwned(-1));
    ASSERT_TRUE(s.skip(6));
    // The room is counted from the data pointer, which stands 6 characters into the buffer, and
    // not from the buffer's start. 5 + 30 = 35 characters therefore stay below 40.
    ASSERT_TRUE(s.reserve(40));
    EXPECT_EQ(s.capacity(), 40);
    EXPECT_TRUE(s == "world");
    const std::string tail(30, 'x');
    EXPECT_TRUE(s.edit().appendText(tail.c_str())) << "40 bytes are available from data on";
    EXPECT_EQ(s.length(), 35);
    // False here does not mean a lack of room, so a caller must not treat it as a failure.
    EXPECT_FALSE(s.reserve(20)) << "no allocation when the room is there";

    StrSpan view("abc");
    EXPECT_TRUE(view.reserve(10));
    EXPECT_TRUE(view.ownsBuffer());
    EXPECT_EQ(view.capacity(), 10);
}

TEST(StrSpan, ReleaseAndSetViewManageTheBuffer)
{
    StrSpan s("abc");
    ASSERT_TRUE(s.makeOwned(-1));
    // The caller now has to free the buffer, with std::free. The span goes on pointing at it as a
    // plain view, so it must not be read after that.
    char* buffer = s.release();
    EXPECT_FALSE(s.ownsBuffer());
    EXPECT_EQ(s.data(), buffer);
    std::free(buffer);

    StrSpan t("hello world");
    ASSERT_TRUE(t.makeOwned(-1));
    // The new start lies inside the span's own buffer, so ownership stays; the text at the other
    // address below ends it. A length of -1 measures up to the NUL.
    t.setView(t.data() + 6, -1);
    EXPECT_TRUE(t.ownsBuffer()) << "text inside the buffer keeps it";
    EXPECT_TRUE(t == "world");
    t.setView("elsewhere", 4);
    EXPECT_FALSE(t.ownsBuffer());
    EXPECT_TRUE(t == "else");
    EXPECT_EQ(t.capacity(), 4);

    StrSpan u;
    EXPECT_TRUE(u.setTextLen("abcdef", 3));
    EXPECT_TRUE(u == "abc");
    // A negative length is taken as 0.
    u.setLength(-4);
    EXPECT_EQ(u.length(), 0);
    // With a null pointer the given length of 3 is ignored, and the span ends up as after clear().
    u.setView(nullptr, 3);
    EXPECT_TRUE(u.isNull());
    EXPECT_EQ(u.capacity(), 0);
}

} // namespace
} // namespace quarn
