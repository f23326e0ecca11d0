// dallyfeed: copy standard input to standard output a line at a time, holding each
// newline back until the next line has been read, so the input's last newline never shows.
#include "getline.h"
#include "input-wait.h"
#include "message-locale.h"
#include "output-is-input.h"
#include "unlocked-stdio.h"
#include "version-etc.h"
#include "write-all.h"

#include <getopt.h>

#include <cerrno>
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
constexpr std::size_t stream_buffer_size = std::size_t{128} * 1024;
char input_buffer[stream_buffer_size];
char output_buffer[stream_buffer_size];

constexpr int OPT_HELP = 256;
constexpr int OPT_VERSION = 257;

const option long_opts[] = {
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, no_argument, nullptr, 0},
};

// The name every message begins with: argv[0] as invoked, fixed once by main.
const char *program_name = command_name;

// Every message of the program's own, then status 1: the name it was invoked by, a colon,
// a blank and the reason, with its detail after another colon when there is one.
[[noreturn]] void die(const char *reason, const char *detail = nullptr)
{
    if (detail == nullptr) {
        std::fprintf(stderr, "%s: %s\n", program_name, reason);
    } else {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, reason, detail);
    }
    std::exit(EXIT_FAILURE);
}

// The system's message for error, or null where the C library set no error number, so
// that no message ever ends in the words for success.
const char *system_message(int error) { return error != 0 ? std::strerror(error) : nullptr; }

// Every write to standard output goes through here: errno is cleared, write runs (it
// writes to standard output and returns whether that succeeded), and standard output is
// flushed. A failure of either ends the run with "write error" and status 1, before more
// input is consumed for a consumer that is gone, naming the C library's error where it
// set one.
template <typename Write> void write_and_flush(Write write)
{
    errno = 0;
    if (!write() || tintwork::flush_stream(stdout) == EOF || tintwork::stream_failed(stdout)) {
        die("write error", system_message(errno));
    }
}

// Every clean end closes standard output, and a failure there is a write error: some file
// systems, NFS among them, report a failed write only at close. EBADF where nothing was
// written is a standard output closed from the start, and nothing was lost; after bytes
// went out, whose writes were flushed and checked, it is the close that failed.
[[noreturn]] void close_output_and_exit(bool written)
{
    errno = 0;
    if (std::fclose(stdout) != 0 && (written || errno != EBADF)) {
        die("write error", system_message(errno));
    }
    std::exit(EXIT_SUCCESS);
}

[[noreturn]] void show_help()
{
    write_and_flush([] {
        return std::printf(
                   "Usage: %s [OPTION]...\n"
                   "Read from in and write to standard out, delaying newline until a complete\n"
                   "line has been read.\n"
                   "\n"
                   "      --help     display this help and exit\n"
                   "      --version  output version information and exit\n"
                   "\n"
                   "Report bugs to <%s>.\n",
                   program_name, bug_report_address) >= 0;
    });
    close_output_and_exit(true);
}

[[noreturn]] void show_version()
{
    // The banner's writes are judged by the stream's error flag.
    write_and_flush([] {
        tintwork::version_etc(stdout, command_name, package_name, package_version, author_name,
                              static_cast<const char *>(nullptr));
        return true;
    });
    close_output_and_exit(true);
}

// Returns once the options are used up. The option parser diagnoses anything else on
// standard error; such an option is then ignored.
void parse_options(int argc, char **argv)
{
    int option = 0;
    while ((option = getopt_long(argc, argv, "", long_opts, nullptr)) != -1) {
        switch (option) {
        case OPT_HELP:
            show_help();
        case OPT_VERSION:
            show_version();
        default:
            break;
        }
    }
}

// `dallyfeed < f >> f` would read its own output back and never reach the end.
void refuse_own_output_as_input()
{
    if (tintwork::output_overtakes_input()) {
        die("input file is output file");
    }
}

void buffer_streams()
{
    // Full buffering, whatever standard output is: a held newline then leaves in the same
    // write as the line after it, and the flush after each line decides when bytes go out.
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    std::setvbuf(stdin, input_buffer, _IOFBF, sizeof input_buffer);
}

// Writes a line just read: first the newline held back from the line before, then the
// line without its own newline, which is held back in its turn. Returns whether any byte
// was written.
bool relay_line(const char *line, std::size_t count, bool &newline_pending)
{
    const bool held = newline_pending;
    newline_pending = line[count - 1] == '\n';
    if (newline_pending) {
        --count;
    }
    write_and_flush([&] {
        return (!held || tintwork::put_byte('\n', stdout) != EOF) &&
               tintwork::write_all(line, count, stdout);
    });
    return held || count > 0;
}

[[noreturn]] void relay()
{
    char *line = nullptr;
    std::size_t capacity = 0;
    bool newline_pending = false;
    bool any_written = false;
    for (;;) {
        const std::ptrdiff_t count = tintwork::gnu_getline(&line, &capacity, stdin);
        const int read_error = errno;
        const bool read_failed = tintwork::stream_failed(stdin);
        // What was read of a line before a failed read is relayed like a last line.
        if (count > 0) {
            any_written =
                relay_line(line, static_cast<std::size_t>(count), newline_pending) || any_written;
        }
        // A failed read ends the run: the C library would try the next read again, and
        // go on past the bytes that were lost.
        if (read_failed) {
            const char *reason = system_message(read_error);
            if (tintwork::input_wait_failed()) {
                die("cannot wait for input", reason);
            }
            die(reason != nullptr ? reason : "read error");
        }
        if (count < 0) {
            break;
        }
    }
    // The reader stops short of the end of input only when the line could not be stored.
    if (std::feof(stdin) == 0) {
        die(std::strerror(ENOMEM));
    }
    close_output_and_exit(any_written);
}

// The statically linked program's C library turns a message out of its catalogue's
// character set with a module of the system's C library, loading that library into the
// process: a hang or a crash wherever it is not the one linked in. Whether it converts
// turns on the locale, OUTPUT_CHARSET and what each catalogue says of its own character
// set, so that program reads no catalogue and speaks the C library's English.
constexpr tintwork::Messages messages =
    DALLYFEED_STATIC != 0 ? tintwork::Messages::english : tintwork::Messages::translated;

} // namespace

int main(int argc, char **argv)
{
    // An empty argv[0] (Linux turns an empty argument list into one) or none at all would
    // leave every message, the option parser's included, without a name.
    static char fallback_name[] = "dallyfeed";
    if (argc > 0) {
        if (argv[0][0] == '\0') {
            argv[0] = fallback_name;
        }
        program_name = argv[0];
    }
    tintwork::set_locale(messages);
    parse_options(argc, argv);
    refuse_own_output_as_input();
    buffer_streams();
    relay();
}
