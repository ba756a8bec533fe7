/*
 * Wipes and deletes disk files for a volume through whichever security object the process has
 * installed. wipeDiskFile passes the wipe level and pattern from the volume's header to
 * CurrentStoreSecurity, which falls back to a built-in object while none is installed. That object
 * overwrites the file pass by pass, then unlinks it.
 */
#include "core/store/store_security.h"

#include "core/store/data_blocks.h"
#include "core/store/volume_format.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

BasicStoreSecurity gBasic;
std::atomic<StoreSecurity*> gInstalled { nullptr };

// Overwrites every byte of an open file once with the pattern.
bool overwriteOnce(int fd, uint64_t size, uint32_t pattern)
{
    std::vector<uint8_t> buffer(64 * 1024);
    if (pattern != 2)
        std::memset(buffer.data(), pattern == 0 ? 0x00 : 0xFF, buffer.size());
    uint64_t done = 0;
    while (done < size) {
        // The last chunk is cut so the file does not grow: with full writes, 150000 bytes go as
        // 65536, 65536 and 18928.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
        if (pattern == 2) {
            size_t got = 0;
            while (got < n) {
                const ssize_t r = getrandom(buffer.data() + got, n - got, 0);
                if (r <= 0) {
                    if (r < 0 && errno == EINTR)
                        continue;
                    return false;
                }
                got += static_cast<size_t>(r);
            }
        }
        const ssize_t w = pwrite(fd, buffer.data(), n, static_cast<off_t>(done));
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return false;
        }
        // A short write advances only by what was written, so the next round resumes there.
        done += static_cast<uint64_t>(w);
    }
    // Without a sync per pass, a later pass could replace this one in the page cache before it
    // reached the disk.
    return fsync(fd) == 0;
}

} // namespace

void BasicStoreSecurity::wipeFile(const std::string& path, uint32_t wipeLevel, uint32_t wipePattern)
{
    if (path.empty())
        return;
    struct stat st { };
    // Never follow a link: only the regular file that the record names is wiped.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    chmod(path.c_str(), st.st_mode | S_IWUSR);
    const int passes = wipePasses(wipeLevel);
    if (passes > 0) {
        const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            // A failed pass ends the overwriting, but the file is still unlinked below.
            for (int p = 0; p < passes; ++p)
                if (!overwriteOnce(fd, static_cast<uint64_t>(st.st_size), wipePattern))
                    break;
            close(fd);
        }
    }
    unlink(path.c_str());
}

bool BasicStoreSecurity::secureLinkedFile(VolumeStore&, FileRecord&, bool)
{
    return true;
}

void SetStoreSecurity(StoreSecurity* security)
{
    gInstalled.store(security);
}

StoreSecurity& CurrentStoreSecurity()
{
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread installs one in between.
    StoreSecurity* s = gInstalled.load();
    return s ? *s : gBasic;
}

void wipeDiskFile(const std::string& path, const VolumeHeader& header)
{
    if (path.empty())
        return;
    CurrentStoreSecurity().wipeFile(path, header.securityOption[4], header.securityOption[6]);
}

} // namespace quarn
