// The benchmark's floor: the least a relay must do. It reads its input in large blocks
// and makes one write per line, of exactly the bytes dallyfeed writes: the previous
// line's newline, then this line without its own. A line is held whole until it ends.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t block_size = 1 << 17;

void write_all(const char *bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("floor: write");
            std::exit(EXIT_FAILURE);
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

} // namespace

int main()
{
    // buffer[0] is the held newline; the line being read starts at buffer[1].
    std::size_t capacity = 2 * block_size;
    auto *buffer = static_cast<char *>(std::malloc(capacity));
    std::size_t held = 0;   // 1 while a newline waits at buffer[0]
    std::size_t filled = 1; // bytes in use, buffer[0] included
    for (;;) {
        if (buffer == nullptr) {
            std::perror("floor");
            return EXIT_FAILURE;
        }
        if (capacity - filled < block_size) {
            capacity *= 2;
            buffer = static_cast<char *>(std::realloc(buffer, capacity));
            continue;
        }
        const ssize_t got = ::read(STDIN_FILENO, buffer + filled, block_size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("floor: read");
            return EXIT_FAILURE;
        }
        if (got == 0) {
            break;
        }
        const char *const end = buffer + filled + got;
        const char *line = buffer + 1;
        const char *scan = buffer + filled;
        while (const void *hit = std::memchr(scan, '\n', static_cast<std::size_t>(end - scan))) {
            const char *newline = static_cast<const char *>(hit);
            write_all(line - held, static_cast<std::size_t>(newline - line) + held);
            held = 1;
            line = newline + 1;
            scan = line;
        }
        // Keep the newline that ended the last complete line in front of the rest.
        const auto rest = static_cast<std::size_t>(end - line);
        if (line != buffer + 1) {
            std::memmove(buffer + 1, line, rest);
            buffer[0] = '\n';
        }
        filled = 1 + rest;
    }
    if (filled > 1) {
        write_all(buffer + 1 - held, filled - 1 + held);
    }
    return EXIT_SUCCESS;
}
