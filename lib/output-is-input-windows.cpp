// Whether standard output would write into input not yet read, on Windows: the two handles
// compared by volume serial number and file identifier, then by position and size.
#include "output-is-input.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tintwork {
namespace {

constexpr int input_fd = 0;
constexpr int output_fd = 1;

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

} // namespace

bool output_overtakes_input()
{
    if (!same_file()) {
        return false;
    }
    const std::int64_t in_at = _lseeki64(input_fd, 0, SEEK_CUR);
    const std::int64_t out_at = _lseeki64(output_fd, 0, SEEK_CUR);
    const std::int64_t size = _filelengthi64(input_fd);
    if (in_at < 0 || out_at < 0 || size < 0) {
        return false;
    }
    // Text mode writes each newline as two bytes, so output that starts at or behind the
    // reading position still overtakes it while input is left to read. That covers an
    // append and an open file shared by both too, so neither is asked about.
    return out_at > in_at || size > in_at;
}

} // namespace tintwork
