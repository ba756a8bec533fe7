/*
 * Both functions loop over pread or pwrite, advancing by what each call moved, so short transfers
 * are continued and the descriptor's own position stays unchanged.
 */
#include "core/files/fd_io.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace quarn {

bool readExactlyAt(int fd, uint8_t* out, size_t n, int64_t at, int* error)
{
    size_t done = 0;
    while (done < n) {
        // After 300 of 1000 bytes from offset 50, the next call asks for 700 at 350.
        const ssize_t got = ::pread(fd, out + done, n - done, off_t(at + int64_t(done)));
        if (got > 0) {
            done += size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, hence EIO.
        if (error)
            *error = got < 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool writeExactlyAt(int fd, const uint8_t* data, size_t n, int64_t at, int* error)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t put = ::pwrite(fd, data + done, n - done, off_t(at + int64_t(done)));
        if (put > 0) {
            done += size_t(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (error)
            *error = put < 0 ? errno : EIO;
        return false;
    }
    return true;
}

} // namespace quarn
