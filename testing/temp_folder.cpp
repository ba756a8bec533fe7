#include "testing/temp_folder.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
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

// Whether a user other than the owner may pass through every folder down to folder.
bool othersReach(const fs::path& folder)
{
    std::error_code ec;
    const fs::path full = fs::canonical(folder, ec);
    if (ec)
        return false;
    for (fs::path at = full;; at = at.parent_path()) {
        struct stat st;
        if (::stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
        if (at == at.root_path())
            return true;
    }
}

// Where the folder is made: the system's temporary folder; for a tree another user must reach,
// /tmp when the temporary folder is a private one (TMPDIR pointing at a folder of the owner's
// alone would hide the tree from that user whatever its own mode).
fs::path baseFor(fs::perms mode)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    if ((mode & fs::perms::others_all) != fs::perms::none && !othersReach(base) && othersReach("/tmp"))
        base = "/tmp";
    return base;
}

} // namespace

TempFolder::TempFolder(const std::string& prefix, fs::perms mode)
{
    std::string pattern = (baseFor(mode) / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return;
    path_ = pattern;
    removeAtEnd(path_);
    std::error_code ec;
    fs::permissions(path_, mode, ec);
}

TempFolder::~TempFolder()
{
    if (!path_.empty())
        removeLockedTree(path_);
}

namespace {
fs::path gPrivateRoot;
} // namespace

void setPrivateRoot(const fs::path& root)
{
    gPrivateRoot = root;
}

void removeAtEnd(const fs::path& path)
{
    std::error_code ec;
    if (gPrivateRoot.empty() || path.empty()
        || fs::absolute(path, ec).lexically_normal().native().rfind(gPrivateRoot.native() + "/", 0) == 0)
        return;
    // One line per folder, appended whole; the list is read by the watcher once the program has
    // ended.
    const std::string line = fs::absolute(path, ec).lexically_normal().string() + "\n";
    const int fd
        = ::open((gPrivateRoot / ".remove-at-end").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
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
