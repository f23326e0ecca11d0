// dallyfeed: copy standard input to standard output a line at a time, holding each
// newline back until the next line has been read, so the input's last newline never shows.
#include "getline.h"

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char command_name[] = "dallyfeed";

[[noreturn]] void die(const char *program)
{
    std::perror(program);
    std::exit(EXIT_FAILURE);
}

// A write that failed must end the run with a message and status 1, before more input is
// consumed for a consumer that is gone.
void flush_output(const char *program)
{
    if (std::fflush(stdout) == EOF || std::ferror(stdout) != 0) {
        die(program);
    }
}

[[noreturn]] void relay(const char *program)
{
    // Full buffering, whatever standard output is: a held newline then leaves in the same
    // write as the line after it, and the flush below decides when bytes go out.
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);

    char *line = nullptr;
    std::size_t capacity = 0;
    bool newline_pending = false;
    std::ptrdiff_t count = 0;
    while ((count = tintwork::gnu_getline(&line, &capacity, stdin)) >= 0) {
        if (newline_pending) {
            std::putc('\n', stdout);
            newline_pending = false;
        }
        if (line[count - 1] == '\n') {
            newline_pending = true;
            --count;
        }
        std::fwrite(line, 1, static_cast<std::size_t>(count), stdout);
        flush_output(program);
    }

    if (std::ferror(stdin) != 0) {
        die(program);
    }
    if (std::feof(stdin) == 0) {
        // The reader gave up without reaching the end: the line could not be stored.
        errno = ENOMEM;
        die(program);
    }
    std::exit(EXIT_SUCCESS);
}

} // namespace

int main(int argc, char **argv)
{
    const char *program = argc > 0 && argv[0] != nullptr ? argv[0] : command_name;
    std::setlocale(LC_ALL, "");
    relay(program);
}
