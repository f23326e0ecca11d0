// Whether standard output would write into input not yet read: POSIX descriptors compared
// by device and inode, Windows handles by volume serial number and file identifier.
#include "output-is-input.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/kcmp.h>
#include <sys/syscall.h>
#endif
#endif

namespace tintwork {
namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;

#if defined(_WIN32)
using offset = std::int64_t;

offset position(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }
bool set_position(int fd, offset at) { return _lseeki64(fd, at, SEEK_SET) == at; }

// A file on disk, and which one; false for consoles, pipes and handles that refuse.
bool identify(int fd, FILE_ID_INFO &id)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the runtime hands handles out as integers
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0;
}

bool same_file()
{
    FILE_ID_INFO in{};
    FILE_ID_INFO out{};
    return identify(input_fd, in) && identify(output_fd, out) &&
           in.VolumeSerialNumber == out.VolumeSerialNumber &&
           std::memcmp(&in.FileId, &out.FileId, sizeof in.FileId) == 0;
}

// Not asked of the handle: an append is seen only by the position it starts at.
bool output_appends() { return false; }

bool kernel_tells_shared(bool &) { return false; }
#else
using offset = off_t;

offset position(int fd) { return ::lseek(fd, 0, SEEK_CUR); }
bool set_position(int fd, offset at) { return ::lseek(fd, at, SEEK_SET) == at; }

bool same_file()
{
    struct stat in {};
    struct stat out {};
    return ::fstat(input_fd, &in) == 0 && ::fstat(output_fd, &out) == 0 && S_ISREG(in.st_mode) &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool output_appends()
{
    const int flags = ::fcntl(output_fd, F_GETFL);
    return flags != -1 && (flags & O_APPEND) != 0;
}

// Asks the kernel whether both descriptors are one open file; false when it may not tell.
bool kernel_tells_shared([[maybe_unused]] bool &shared)
{
#if defined(__linux__) && defined(SYS_kcmp)
    const pid_t self = ::getpid();
    const long order = ::syscall(SYS_kcmp, self, self, KCMP_FILE, input_fd, output_fd);
    if (order >= 0) {
        shared = order == 0;
        return true;
    }
#endif
    return false; // no kcmp here, or a sandbox forbids it
}
#endif

// Two descriptors of one open file share its offset: moving one moves the other. Output's
// offset is put back at once; nothing has been read or written yet.
bool share_one_open_file(offset at)
{
    bool shared = false;
    if (kernel_tells_shared(shared)) {
        return shared;
    }
    if (!set_position(output_fd, at + 1)) {
        return false;
    }
    shared = position(input_fd) == at + 1;
    set_position(output_fd, at);
    return shared;
}

} // namespace

bool output_overtakes_input()
{
    if (!same_file()) {
        return false;
    }
    if (output_appends()) {
        return true;
    }
    const offset in_at = position(input_fd);
    const offset out_at = position(output_fd);
    if (in_at < 0 || out_at < 0) {
        return false;
    }
    // Output behind or at the reading position, from an open file of its own (`> f`,
    // `1<> f`), only overwrites what has been read.
    return out_at > in_at || (out_at == in_at && share_one_open_file(in_at));
}

} // namespace tintwork
