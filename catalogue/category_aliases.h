// The aliases of the user's categories as the alias dialogs read and replace them. An alias is a
// word attached to a user category; with automatic categorising on, a file whose name or folder
// matches it is put into that category. The volume keeps them in its alias table and matches
// through a pattern set built from them.
//
// Alias text form (what the dialogs show and edit): single aliases joined by exactly ", "; a comma
// without a following blank is part of an alias; empty pieces are dropped.
//
// Threads: any thread; each operation takes the volume lock itself. The volume must stay open
// during a call; nothing returned refers into it.
#pragma once

#include <string>
#include <vector>

namespace quarn {

class Volume;

// Splits an aliases text at ", " (empty pieces dropped) and joins a list back.
std::vector<std::string> SplitAliases(const std::string& text);
std::string JoinAliases(const std::vector<std::string>& aliases);

// Why an alias cannot be stored: longer than an alias can be, or holding a control character;
// "" when it can.
std::string CategoryAliasFault(const std::string& alias);

// One user category and its aliases, in the order the volume lists them.
struct CategoryAliasRow {
    int categoryId = -1;
    std::string name;
    std::vector<std::string> aliases;
};

// Every category below the user root (the root itself left out), by name without regard to
// case; where one name is a prefix of the other the longer comes first.
std::vector<CategoryAliasRow> UserCategoryAliases(Volume& volume);
// The aliases of one category, in the order the volume lists them.
std::vector<std::string> CategoryAliases(Volume& volume, int categoryId);

// The new aliases of one category (an empty list takes all of them away).
struct AliasReplacement {
    int categoryId = -1;
    std::vector<std::string> aliases;
};

struct AliasSaveResult {
    enum Outcome {
        kSaved, // replaced and written out
        kRefused, // an alias cannot be stored (fault says which): nothing was changed
        kNotKept, // the alias table took no more aliases: that category keeps its old ones (fault)
        kNotWritten, // replaced in memory, but the volume could not be written (the store tells why)
    };
    Outcome outcome = kSaved;
    std::string fault;
    bool ok() const { return outcome == kSaved; }
};

// Replaces the aliases of each category given, in order (a category no longer in the volume is
// passed over), then writes the volume out at once and rebuilds its pattern set, so that the next
// file added is matched against the new aliases. Every alias is checked first: one that cannot be
// stored refuses the whole replacement.
[[nodiscard]] AliasSaveResult ReplaceCategoryAliases(
    Volume& volume, const std::vector<AliasReplacement>& rows);

} // namespace quarn
