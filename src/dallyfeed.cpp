// dallyfeed: copy standard input to standard output a line at a time, holding each
// newline back until the next line has been read, so the input's last newline never shows.
#include "getline.h"
#include "output-is-input.h"
#include "version-etc.h"

#include <getopt.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tintwork {

const char version_etc_copyright[] = "Copyright (C) 2026 " DALLYFEED_AUTHOR;

} // namespace tintwork

namespace {

constexpr char command_name[] = "dallyfeed";
constexpr char package_name[] = "tintwork";
constexpr char package_version[] = DALLYFEED_VERSION;
constexpr char author_name[] = DALLYFEED_AUTHOR;
constexpr char bug_report_address[] = DALLYFEED_BUG_ADDRESS;

// The streams' buffers, handed to stdio itself: given only a size, glibc ignores it and
// takes the file's block size, 4 KiB for most pipes and files. Input is read in blocks of
// this size; a line that fits the output buffer together with its held newline leaves in
// one write.
char input_buffer[std::size_t{128} * 1024];
char output_buffer[std::size_t{128} * 1024];

constexpr int OPT_HELP = 256;
constexpr int OPT_VERSION = 257;

const option long_opts[] = {
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, no_argument, nullptr, 0},
};

// The program is single-threaded, so on the per-line path stdio's locking is pure cost.
#if defined(__GLIBC__)
int put_byte(int c, std::FILE *stream) { return putc_unlocked(c, stream); }
std::size_t write_block(const char *bytes, std::size_t count, std::FILE *stream)
{
    return fwrite_unlocked(bytes, 1, count, stream);
}
int flush_stream(std::FILE *stream) { return fflush_unlocked(stream); }
bool stream_failed(std::FILE *stream) { return ferror_unlocked(stream) != 0; }
#else
int put_byte(int c, std::FILE *stream) { return std::putc(c, stream); }
std::size_t write_block(const char *bytes, std::size_t count, std::FILE *stream)
{
    return std::fwrite(bytes, 1, count, stream);
}
int flush_stream(std::FILE *stream) { return std::fflush(stream); }
bool stream_failed(std::FILE *stream) { return std::ferror(stream) != 0; }
#endif

// Every message of the program's own, then status 1: the name it was invoked by, a colon,
// a blank and the reason, with its detail after another colon when there is one.
[[noreturn]] void die(const char *program, const char *reason, const char *detail = nullptr)
{
    if (detail == nullptr) {
        std::fprintf(stderr, "%s: %s\n", program, reason);
    } else {
        std::fprintf(stderr, "%s: %s: %s\n", program, reason, detail);
    }
    std::exit(EXIT_FAILURE);
}

// A write that failed must end the run with a message and status 1, before more input is
// consumed for a consumer that is gone.
void flush_output(const char *program)
{
    if (flush_stream(stdout) == EOF || stream_failed(stdout)) {
        die(program, "write error", std::strerror(errno));
    }
}

[[noreturn]] void show_help(const char *program)
{
    std::printf("Usage: %s [OPTION]...\n"
                "Read from in and write to standard out, delaying newline until a complete\n"
                "line has been read.\n"
                "\n"
                "      --help     display this help and exit\n"
                "      --version  output version information and exit\n"
                "\n"
                "Report bugs to <%s>.\n",
                program, bug_report_address);
    flush_output(program);
    std::exit(EXIT_SUCCESS);
}

[[noreturn]] void show_version(const char *program)
{
    tintwork::version_etc(stdout, command_name, package_name, package_version, author_name,
                          static_cast<const char *>(nullptr));
    flush_output(program);
    std::exit(EXIT_SUCCESS);
}

// Returns once the options are used up. The option parser diagnoses anything else on
// standard error; such an option is then ignored.
void parse_options(int argc, char **argv, const char *program)
{
    int option = 0;
    while ((option = getopt_long(argc, argv, "", long_opts, nullptr)) != -1) {
        switch (option) {
        case OPT_HELP:
            show_help(program);
        case OPT_VERSION:
            show_version(program);
        default:
            break;
        }
    }
}

// `dallyfeed < f >> f` would read its own output back and never reach the end.
void refuse_own_output_as_input(const char *program)
{
    if (tintwork::output_overtakes_input()) {
        die(program, "input file is output file");
    }
}

[[noreturn]] void relay(const char *program)
{
    // Full buffering, whatever standard output is: a held newline then leaves in the same
    // write as the line after it, and the flush below decides when bytes go out.
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);

    char *line = nullptr;
    std::size_t capacity = 0;
    bool newline_pending = false;
    std::ptrdiff_t count = 0;
    while ((count = tintwork::gnu_getline(&line, &capacity, stdin)) >= 0) {
        // A failed read ends the line read so far, and the run: the C library would try
        // the next read again, and go on past the bytes that were lost.
        const bool read_failed = stream_failed(stdin);
        const int read_error = read_failed ? errno : 0;
        if (newline_pending) {
            put_byte('\n', stdout);
            newline_pending = false;
        }
        if (line[count - 1] == '\n') {
            newline_pending = true;
            --count;
        }
        write_block(line, static_cast<std::size_t>(count), stdout);
        flush_output(program);
        if (read_failed) {
            die(program, std::strerror(read_error));
        }
    }

    if (stream_failed(stdin)) {
        die(program, std::strerror(errno));
    }
    if (std::feof(stdin) == 0) {
        // The reader gave up without reaching the end: the line could not be stored.
        die(program, std::strerror(ENOMEM));
    }
    std::exit(EXIT_SUCCESS);
}

} // namespace

int main(int argc, char **argv)
{
    // An empty argv[0] (Linux turns an empty argument list into one) or none at all would
    // leave every message, the option parser's included, without a name.
    static char fallback_name[] = "dallyfeed";
    if (argc > 0 && argv[0][0] == '\0') {
        argv[0] = fallback_name;
    }
    const char *program = argc > 0 ? argv[0] : fallback_name;
    std::setlocale(LC_ALL, "");
    parse_options(argc, argv, program);
    refuse_own_output_as_input(program);
    relay(program);
}
