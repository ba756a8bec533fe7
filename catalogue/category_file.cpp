/*
 * Writes the category tree as text and reads such text back into the manager. Export builds each
 * path with its aliases into a memory stream under the lock and hands the text on only when it is
 * complete, with CR LF line ends for a file. Import goes the other way: tokenize() cuts a line
 * into paths and words, and one Importer turns them into categories and aliases, remembering the
 * current category between lines. Both directions share the quoted path form, so categoryPath()
 * and quotedPathAt() must be changed together.
 */
#include "catalogue/category_file.h"

#include "catalogue/catman.h"
#include "catalogue/exchange_text.h"
#include "core/debug_printf.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_flags.h"
#include "core/text/text_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

constexpr int kLineWidth = 78;
constexpr int kAliasColumn = 20;
// Lines longer than this are read in pieces (a category path is far shorter).
constexpr size_t kPieceBytes = 65536;

bool isTokenSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\b';
}

// The path of a category from the top level down: ".'Photos'.'Beach'". Bounded by the table's
// size, so a parent loop in a damaged table cannot hang it.
std::string categoryPath(const CategoryTable& table, const CategoryRecord* record)
{
    // Gathered from the category upwards, so the loop below writes it in reverse. Names go out
    // unescaped; finding where a level ends is left to quotedPathAt().
    std::vector<const CategoryRecord*> chain;
    for (const CategoryRecord* r = record; r && static_cast<int>(chain.size()) <= table.slotCount();
         r = r->parent >= 0 ? table.get(r->parent) : nullptr)
        chain.push_back(r);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += ".'";
        path += (*it)->name;
        path += "'";
    }
    return path;
}

// Every line feed becomes a carriage return and a line feed, as files for other programs end
// their lines.
std::string withCrLf(const std::string& text)
{
    std::string out;
    // The extra sixteenth is room for the added carriage returns: 1600 characters reserve 1700. A
    // text with more lines than that just grows the string.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// One piece of a line. For a quoted path the levels are already split; for other tokens levels
// stays empty, and Importer::line() decides by the last character of text whether it is a path or
// an alias.
struct Token {
    std::string text;
    std::vector<std::string> levels; // a path written with quoted levels: its level names
    bool quotedPath = false;
};

// A path of quoted levels at `i` (".'a'.'b':"), up to and including its ":". False when the text
// there is not one.
bool quotedPathAt(const std::string& line, size_t i, Token& token, size_t& end)
{
    std::vector<std::string> levels;
    size_t j = i;
    while (j + 1 < line.size() && line[j] == '.' && line[j + 1] == '\'') {
        const size_t start = j + 2;
        // The level ends at the first quote that is followed by ":" or by ".'".
        size_t close = std::string::npos;
        // A quote inside a name does not end the level: in .'Bob's'.'Beach': the one before the s
        // is passed over, as neither ":" nor ".'" follows it, which gives Bob's and Beach.
        for (size_t k = start; k + 1 < line.size() && close == std::string::npos; ++k)
            if (line[k] == '\''
                && (line[k + 1] == ':' || (line[k + 1] == '.' && k + 2 < line.size() && line[k + 2] == '\'')))
                close = k;
        if (close == std::string::npos)
            return false;
        levels.push_back(line.substr(start, close - start));
        j = close + 1;
    }
    // Neither token nor end has been touched up to here, so after a false return tokenize() can
    // read the same text again as an ordinary token.
    if (levels.empty() || j >= line.size() || line[j] != ':')
        return false;
    token.levels = std::move(levels);
    token.quotedPath = true;
    token.text = line.substr(i, j + 1 - i);
    end = j + 1;
    return true;
}

std::vector<Token> tokenize(const std::string& line)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isTokenSeparator(line[i]))
            ++i;
        if (i >= line.size())
            break;
        Token token;
        size_t end = i;
        // Must be tried before the plain scan, which would split .'My Photos': at the blank.
        if (quotedPathAt(line, i, token, end)) {
            tokens.push_back(std::move(token));
            i = end;
            continue;
        }
        bool inQuotes = false;
        std::string text;
        for (; i < line.size() && (inQuotes || !isTokenSeparator(line[i])); ++i) {
            const char c = line[i];
            // An escaped quote is copied with its backslash and does not toggle inQuotes, so "a\"
            // b" stays one token and ends up as a\" b.
            if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
                text.push_back(c);
                text.push_back(line[++i]);
                continue;
            }
            if (c == '"')
                inQuotes = !inQuotes;
            text.push_back(c);
        }
        // Only a token that begins with a quote is unwrapped; x"a b" keeps both of its quotes. The
        // second empty test covers a token that is a lone quote.
        if (!text.empty() && text.front() == '"') {
            text.erase(0, 1);
            if (!text.empty() && text.back() == '"')
                text.pop_back();
        }
        token.text = std::move(text);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Feeds the lines of one file to the manager. One object must serve the whole file, since current_
// carries over; it is -1 until the first path, and aliases before that are dropped. It takes no
// lock itself: importCategoryFile() holds the guard.
class Importer {
public:
    explicit Importer(CATMAN& manager)
        : manager_(manager)
    { }

    void line(const std::string& text)
    {
        for (Token& token : tokenize(text)) {
            if (token.quotedPath) {
                category(token.levels);
                continue;
            }
            if (!token.text.empty() && token.text.back() == ':') {
                token.text.pop_back();
                std::vector<std::string> levels;
                size_t start = 0;
                // Empty pieces are skipped, so Photos.Beach: and .Photos..Beach: give the same two
                // levels. After the last piece start is one past the size, which ends the loop.
                while (start <= token.text.size()) {
                    size_t dot = token.text.find('.', start);
                    if (dot == std::string::npos)
                        dot = token.text.size();
                    if (dot > start)
                        levels.push_back(token.text.substr(start, dot - start));
                    start = dot + 1;
                }
                category(levels);
                continue;
            }
            alias(token.text);
        }
    }

private:
    void category(const std::vector<std::string>& levels)
    {
        int parent = -1;
        for (const std::string& level : levels) {
            if (level.empty())
                continue;
            const int id = manager_.findOrAddCategory(level.c_str(), parent);
            if (id < 0)
                return;
            parent = id;
        }
        if (parent < 0)
            return;
        current_ = parent;
        // The record's name is used, not the level's text, since the lookup ignores case and the
        // file may spell it differently.
        if (const CategoryRecord* r = manager_.findCategory(current_))
            alias(r->name);
    }

    void alias(const std::string& text)
    {
        CategoryAliasTable* aliases = manager_.aliases();
        if (text.empty() || current_ < 0 || !aliases || manager_.isKindRoot(current_))
            return;
        aliases->add(CategoryAlias(text.c_str(), current_));
    }

    CATMAN& manager_;
    int current_ = -1;
};

} // namespace

int exportCategoryFile(CATMAN& manager, const char* path)
{
    CategoryLockGuard guard(manager);
    CategoryTable* table = manager.categories();
    char* data = nullptr;
    size_t size = 0;
    // data and size can be relied on only after the stream is flushed or closed, hence the fclose
    // before they are read. The buffer then belongs to this function, which copies and frees it.
    std::FILE* stream = open_memstream(&data, &size);
    if (!stream)
        return -1;
    if (table) {
        TextBuilder builder(stream, kLineWidth);
        builder.setMargin(kAliasColumn);
        CategoryIdList list(*table);
        while (const CategoryRecord* r = list.next()) {
            // A kind root gets no line of its own, yet its name still appears in the paths of the
            // categories below it.
            if (manager.isKindRoot(r->id))
                continue;
            const std::string line = categoryPath(*table, r) + ": ";
            // The trailing ": " counts: a path of 76 characters makes 78 and goes through the
            // builder, one of 77 makes 79 and is written directly.
            if (static_cast<int>(line.size()) <= kLineWidth) {
                builder.append(line.c_str());
            } else {
                // A path is one token: it never wraps, so a long one stands on its own line.
                builder.endLine();
                std::fprintf(stream, "%s\n", line.c_str());
            }
            if (CategoryAliasTable* aliases = manager.aliases()) {
                CategoryIterator it(*aliases, r->id);
                bool first = true;
                while (it.next()) {
                    if (first)
                        builder.padTo(kAliasColumn);
                    first = false;
                    builder.appendFormat("\"%s\" ", it.alias()->name);
                }
            }
            builder.endLine();
        }
    }
    std::fclose(stream);
    std::string text(data, size);
    std::free(data);

    if (!path || !*path) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : -1;
    }
    if (!WriteFileAtomically(path, withCrLf(text), kExportFile)) {
        DebugPrintf("Category export: cannot write %s\n", path);
        return -1;
    }
    return 0;
}

int importCategoryFile(CATMAN& manager, const char* path)
{
    if (!path || !*path)
        return -1;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return -1;
    CategoryLockGuard guard(manager);
    Importer importer(manager);
    std::vector<char> piece(kPieceBytes + 1);
    while (std::fgets(piece.data(), static_cast<int>(piece.size()), file)) {
        std::string text(piece.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        importer.line(text);
    }
    std::fclose(file);
    // Done once after the last line, not for each alias, and still under the guard, so that no
    // thread waiting for the lock finds new aliases with old patterns.
    manager.rebuildAliasPatterns();
    manager.markTreeChanged();
    return 1;
}

} // namespace quarn
