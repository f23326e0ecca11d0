// Whether standard output would write into input not yet read, on POSIX systems: the two
// descriptors compared by device and inode, then by mode, position and open file.
#include "output-is-input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/kcmp.h>
#include <sys/syscall.h>
#endif

namespace tintwork {
namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;

enum class sameness { different, same_fifo, same_seekable };

sameness compare_files()
{
    struct stat in {};
    struct stat out {};
    if (::fstat(input_fd, &in) != 0 || ::fstat(output_fd, &out) != 0 ||
        (in.st_mode & S_IFMT) != (out.st_mode & S_IFMT)) {
        return sameness::different;
    }
    // Two device nodes of one disk are one disk; files and FIFOs are told by their inode.
    if (S_ISBLK(in.st_mode)) {
        return in.st_rdev == out.st_rdev ? sameness::same_seekable : sameness::different;
    }
    if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) {
        return sameness::different;
    }
    if (S_ISFIFO(in.st_mode)) {
        return sameness::same_fifo;
    }
    // Character devices and sockets carry no data of their own to overtake.
    return S_ISREG(in.st_mode) ? sameness::same_seekable : sameness::different;
}

bool output_appends()
{
    const int flags = ::fcntl(output_fd, F_GETFL);
    return flags != -1 && (flags & O_APPEND) != 0;
}

#if defined(__linux__)
// fcntl's own question, which Linux answers from 6.10 on; where the command is unknown, as
// under qemu-user, the answer is EINVAL.
constexpr int f_dupfd_query = 1024 + 3;
#endif

// Asks the kernel whether both descriptors are one open file, without touching either;
// false when it cannot tell: too old a kernel, or a sandbox that forbids the question.
bool kernel_tells_shared([[maybe_unused]] bool &shared)
{
#if defined(__linux__)
    const int answer = ::fcntl(input_fd, f_dupfd_query, output_fd);
    if (answer >= 0) {
        shared = answer == 1;
        return true;
    }
#if defined(SYS_kcmp)
    const pid_t self = ::getpid();
    const long order = ::syscall(SYS_kcmp, self, self, KCMP_FILE, input_fd, output_fd);
    if (order >= 0) {
        shared = order == 0;
        return true;
    }
#endif
#endif
    return false;
}

// Two descriptors of one open file share its offset: moving one moves the other. The last
// resort, since another process holding that open file could see the move: output's
// offset is put back at once, and nothing has been read or written yet.
bool share_one_open_file(off_t at)
{
    bool shared = false;
    if (kernel_tells_shared(shared)) {
        return shared;
    }
    if (::lseek(output_fd, at + 1, SEEK_SET) != at + 1) {
        return false;
    }
    shared = ::lseek(input_fd, 0, SEEK_CUR) == at + 1;
    ::lseek(output_fd, at, SEEK_SET);
    return shared;
}

} // namespace

bool output_overtakes_input()
{
    switch (compare_files()) {
    case sameness::different:
        return false;
    case sameness::same_fifo:
        return true; // every byte written would be read back
    case sameness::same_seekable:
        break;
    }
    if (output_appends()) {
        return true;
    }
    const off_t in_at = ::lseek(input_fd, 0, SEEK_CUR);
    const off_t out_at = ::lseek(output_fd, 0, SEEK_CUR);
    if (in_at < 0 || out_at < 0) {
        return false;
    }
    // Output behind or at the reading position, from an open file of its own (`> f`,
    // `1<> f`), only overwrites what has been read.
    return out_at > in_at || (out_at == in_at && share_one_open_file(in_at));
}

} // namespace tintwork
