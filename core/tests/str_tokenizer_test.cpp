/*
 * Checks how a tokenizer cuts a text into spans: by delimiter characters, by quote triples that
 * hold delimiters together, or by line ends. Options are set after construction, and the walk
 * helper then calls reset so that the first token is scanned again with them. Later tests cover
 * stepping, seeking by index, and whether tokens point into the caller's text or a copy.
 */
#include "core/text/str_tokenizer.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

// Walks every token from the first, as callers that set options do.
std::vector<std::string> walk(StrTokenizer& tok)
{
    std::vector<std::string> out;
    // The loop asks hasToken instead of testing the token, because line mode yields empty tokens
    // that must be kept.
    for (StrSpan t = tok.reset(); tok.hasToken(); t = tok.next()) {
        out.emplace_back(t.view());
        // Stops after 101 tokens, so a tokenizer that never reached its end would fail the
        // comparison instead of hanging the test.
        if (out.size() > 100)
            break;
    }
    return out;
}

using Tokens = std::vector<std::string>;

TEST(StrTokenizer, DelimiterRunsSeparateWords)
{
    StrTokenizer tok(StrSpan("GET  /a"), StrSpan(" "));
    EXPECT_TRUE(tok.hasToken());
    EXPECT_TRUE(tok.current() == "GET");
    EXPECT_EQ(tok.tokenIndex(), 0);
    EXPECT_TRUE(tok.next() == "/a");
    EXPECT_EQ(tok.tokenIndex(), 1);
    EXPECT_TRUE(tok.next().isNull());
    EXPECT_FALSE(tok.hasToken());

    struct Case {
        const char* text;
        const char* delimiters;
        Tokens tokens;
    };
    // Blanks at either end and runs of mixed delimiters yield no empty tokens, a text of blanks
    // alone yields none at all, and an empty delimiter set leaves the text whole.
    const Case cases[] = {
        { "  lead and trail  ", " ", { "lead", "and", "trail" } }, { "a,b;;c", ",;", { "a", "b", "c" } },
        { "   ", " ", {} }, { "", " ", {} }, { "one", "", { "one" } },
        { "a\xe9"
          "b",
            "\xe9",
            { "a\xe9"
              "b" } }, // only codes below 128 can be delimiters
    };
    for (const Case& c : cases) {
        StrTokenizer t(StrSpan(c.text), StrSpan(c.delimiters));
        EXPECT_EQ(walk(t), c.tokens) << "text \"" << c.text << "\"";
    }
}

TEST(StrTokenizer, QuotedTokensKeepTheirQuotesAndEscapes)
{
    StrTokenizer tok(StrSpan("say \"a \\\" b\" now"), StrSpan(" "));
    ASSERT_TRUE(tok.addQuote('"', '"', '\\'));
    EXPECT_EQ(walk(tok), (Tokens { "say", "\"a \\\" b\"", "now" }));

    // The opening parenthesis ends f without a delimiter between them. Nesting is counted: the
    // depth goes 1, 2, 1, 0, so the blank before c lies at depth 1 and does not split.
    StrTokenizer nested(StrSpan("f(a(b) c) d"), StrSpan(" "));
    nested.addQuote('(', ')', 0);
    EXPECT_EQ(walk(nested), (Tokens { "f", "(a(b) c)", "d" }))
        << "a triple without an escape opens at a token start";

    StrTokenizer open(StrSpan("x \"abc def"), StrSpan(" "));
    open.addQuote('"', '"', 0);
    EXPECT_EQ(walk(open), (Tokens { "x", "\"abc def" })) << "an unclosed quote runs to the end";

    StrTokenizer escaped(StrSpan("a\\\"b \"c\""), StrSpan(" "));
    escaped.addQuote('"', '"', '\\');
    EXPECT_EQ(walk(escaped), (Tokens { "a\\\"b", "\"c\"" })) << "an escaped quote does not open one";

    StrTokenizer lines(StrSpan("\"a\nb\" c"), StrSpan(" "));
    lines.addQuote('"', '"', 0);
    EXPECT_EQ(walk(lines), (Tokens { "\"a\nb\"", "c" })) << "line ends do not close quotes by default";
}

TEST(StrTokenizer, AtMostThirtyQuoteTriples)
{
    StrTokenizer tok(StrSpan("x"), StrSpan(" "));
    // Each triple opens with a different character, and so does the refused one, so the refusal
    // comes from the count and not from a repeat.
    for (int i = 0; i < StrTokenizer::kMaxQuotes; ++i)
        EXPECT_TRUE(tok.addQuote(static_cast<char>('A' + i), '!', 0));
    EXPECT_FALSE(tok.addQuote('"', '"', 0));
}

TEST(StrTokenizer, LineModeSplitsOnEveryLineEndStyle)
{
    struct Case {
        const char* text;
        Tokens lines;
    };
    // CR LF and LF CR each count as one line end, while two CRs are two ends with an empty line
    // between them.
    const Case cases[] = {
        { "one\r\ntwo\n\nthree", { "one", "two", "" } }, // a last line without a line end is dropped
        { "a\r\n\r\nb\r\n", { "a", "", "b" } },
        { "a\n\rb\n", { "a", "b" } },
        { "a\r\rb\r", { "a", "", "b" } },
        { "\n", { "" } },
        { "no line end", {} },
    };
    for (const Case& c : cases) {
        StrTokenizer tok { StrSpan(c.text) };
        tok.setLineMode(true);
        EXPECT_EQ(walk(tok), c.lines) << "text \"" << c.text << "\"";
    }
}

TEST(StrTokenizer, FirstNextAfterTheOneArgumentConstructorRestarts)
{
    StrTokenizer tok { StrSpan("l1\nl2\nl3\n") };
    EXPECT_TRUE(tok.current() == "l1\nl2\nl3\n") << "no delimiters: one token";
    tok.setLineMode(true);
    // The first step rescans the first token with the new options and returns the second.
    EXPECT_TRUE(tok.next() == "l2");
    EXPECT_TRUE(tok.next() == "l3");
    EXPECT_TRUE(tok.next().isNull());
}

TEST(StrTokenizer, TokenAtSeeksForwardAndRescansBackward)
{
    StrTokenizer tok(StrSpan("a b c d"), StrSpan(" "));
    EXPECT_TRUE(tok.tokenAt(2) == "c");
    EXPECT_EQ(tok.tokenIndex(), 2);
    EXPECT_TRUE(tok.tokenAt(0) == "a") << "an earlier index rescans from the start";
    EXPECT_EQ(tok.tokenIndex(), 0);
    EXPECT_TRUE(tok.tokenAt(3) == "d");
    EXPECT_TRUE(tok.tokenAt(9).isNull());
    EXPECT_TRUE(tok.tokenAt(-1).isNull());
    EXPECT_TRUE(tok.tokenAt(1) == "b");
}

TEST(StrTokenizer, TokensAreViewsLimitedToTheSourceWindow)
{
    const char* text = "a b c";
    // The window covers only "a b", so c is not seen although the text goes on.
    StrTokenizer tok(StrSpan(text, 3), StrSpan(" "));
    StrSpan first = tok.current();
    EXPECT_EQ(first.data(), text);
    EXPECT_EQ(walk(tok), (Tokens { "a", "b" }));

    std::string line = "key value\n";
    StrSpan owned(line.c_str());
    ASSERT_TRUE(owned.makeOwned(-1));
    auto tokenizer = std::make_unique<StrTokenizer>(owned, StrSpan(" \n"));
    owned.clear();
    // Ten characters replace ten, so a token still pointing into this buffer would read as x's.
    line.assign("xxxxxxxxxx");
    EXPECT_EQ(walk(*tokenizer), (Tokens { "key", "value" })) << "an owned source is copied";
}

TEST(StrTokenizer, TokensConvertToNumbers)
{
    StrTokenizer tok(StrSpan("HTTP/1.1 404 Not Found"), StrSpan(" "));
    EXPECT_EQ(tok.tokenAt(1).toInt(), 404);
    // Characters before the first digit are skipped, so "HTTP/1.1" reads as 1.1.
    EXPECT_DOUBLE_EQ(tok.tokenAt(0).toDouble(), 1.1);
}

} // namespace
} // namespace quarn
