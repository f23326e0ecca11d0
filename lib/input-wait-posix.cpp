// Waiting for a nonblocking descriptor to become readable, on POSIX systems: poll.
#include "input-wait.h"

#include "unlocked-stdio.h"

#include <poll.h>

#include <cerrno>

namespace tintwork {

namespace {

bool wait_failed = false;

} // namespace

bool input_wait_failed() { return wait_failed; }

namespace detail {

bool wait_for_input(std::FILE *stream)
{
    // EAGAIN and EWOULDBLOCK may be two values; testing both is right either way.
    // NOLINTNEXTLINE(misc-redundant-expression)
    if (!stream_failed(stream) || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        return false;
    }
    // The descriptor's flags are left alone: its open file is shared with whoever handed
    // it over, who may rely on them.
    pollfd input{fileno(stream), POLLIN, 0};
    while (poll(&input, 1, -1) < 0) {
        if (errno != EINTR) {
            wait_failed = true;
            return false;
        }
    }
    std::clearerr(stream);
    return true;
}

} // namespace detail

} // namespace tintwork
