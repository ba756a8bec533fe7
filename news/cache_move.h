// Moving the article cache from one root folder to another when the user points the news cache
// somewhere else. What moves: every server folder of the old root (the names
// NewsNames::cacheFolderName gives, real folders only) with all it holds, the group lists ("article.list",
// "decoded.list") and the article bodies; anything else in the old root stays.
//
// Within one file system a server folder moves by one rename; when the new root already holds
// a folder of that name the two are merged file by file, the moving file replacing the one
// there. Across file systems each file is copied to a temporary name beside its target
// (".quarn-moving"), synced, renamed over the target, and only then removed from the old root.
// So at every instant each file is whole in the old root, in the new one, or in both: a program
// killed part way loses nothing, and the next move takes up what is left. Nothing is reached
// through a link: a link in the place of a server folder stays; one inside a server folder moves
// as a link within one file system and stays behind across file systems.
//
// Threads: one move at a time, on any thread; nothing else may read or write the cache
// meanwhile (NewsFoldersJob holds the news workers off while it moves).
#pragma once

#include <functional>
#include <string>

namespace quarn {

struct CacheMoveResult {
    bool ok = true;
    // Why it failed, in words, naming the file or folder (empty when it did not).
    std::string errorText;
    // Files and folders moved as a whole.
    int moved = 0;
};

// Moves the cache below from into to (made when missing). Refused when either root is empty or
// not an absolute path, or one lies inside the other. A root from that does not exist has
// nothing to move. After a whole move the emptied old root is removed when nothing else is left
// in it. onMoved, when given, is called (on the calling thread) with the count moved so far
// after each file or folder that moved whole.
[[nodiscard]] CacheMoveResult moveCacheRoot(
    const std::string& from, const std::string& to, const std::function<void(int)>& onMoved = {});

} // namespace quarn
