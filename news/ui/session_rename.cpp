/*
 * Gives a news session a new name and takes the two files named after it along. The checks on the
 * name come first and touch nothing. The files are then renamed on disk, and the session object is
 * changed last, so every early return leaves session.name() as it was.
 */
#include "news/ui/session_rename.h"

#include "core/debug_printf.h"
#include "news/news_config.h"
#include "news/news_names.h"
#include "news/nntp_session.h"

#include <filesystem>

namespace quarn {

namespace fs = std::filesystem;

RenameResult RenameSession(NewsConfig& config, NNTPSession& session, const std::string& newName)
{
    // Tested before the lookup, which could otherwise find this very session and answer
    // kNameInUse.
    if (newName == session.name())
        return RenameResult::kUnchanged;
    if (newName.empty() || newName.size() > NNTPSession::kMaxText || !NewsNames::isSafeComponent(newName))
        return RenameResult::kInvalidName;
    if (config.findSession(newName.c_str()) != nullptr)
        return RenameResult::kNameInUse;
    const std::string folder = session.getFolder();
    const std::string oldName = session.name();
    if (!folder.empty() && NewsNames::isSafeComponent(oldName)) {
        for (const char* suffix : { "_Sub.dat", "_Filter.dat" }) {
            const fs::path from = fs::path(folder) / (oldName + suffix);
            const fs::path to = fs::path(folder) / (newName + suffix);
            std::error_code ec;
            // A missing file is no error: a session without a filter file can still be renamed.
            if (!fs::is_regular_file(from, ec))
                continue;
            // fs::rename can replace an existing target, so a file already under the new name
            // stops here.
            if (fs::exists(to, ec)) {
                DebugPrintf("news: %s already exists; the session keeps its name\n", to.c_str());
                return RenameResult::kFileError;
            }
            fs::rename(from, to, ec);
            if (ec) {
                DebugPrintf("news: cannot rename %s: %s\n", from.c_str(), ec.message().c_str());
                return RenameResult::kFileError;
            }
        }
    }
    session.setName(newName.c_str());
    return RenameResult::kRenamed;
}

} // namespace quarn
