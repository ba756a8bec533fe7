#include "testing/temp_folder.h"

#include <cstdlib>
#include <unistd.h>

namespace quarn::test {

namespace fs = std::filesystem;

namespace {

void openFoldersToOwner(const fs::path& folder)
{
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            openFoldersToOwner(it->path());
}

} // namespace

TempFolder::TempFolder(const std::string& prefix, fs::perms mode)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return;
    path_ = pattern;
    std::error_code ec;
    fs::permissions(path_, mode, ec);
}

TempFolder::~TempFolder()
{
    if (!path_.empty())
        removeLockedTree(path_);
}

void removeLockedTree(const fs::path& root)
{
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(root, ec)))
        return;
    openFoldersToOwner(root);
    fs::remove_all(root, ec);
}

} // namespace quarn::test
