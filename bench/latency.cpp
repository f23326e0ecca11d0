// Latency of a relay: how long after a line is written into the command it shows on the
// command's output. A producer thread writes numbered lines of 16 bytes into the command's
// standard input on a schedule, and the main thread reads its output and notes when each
// line's 15 bytes of content have all arrived; both use one clock. Newlines are not
// waited for, since a relay that holds them back sends each one with the next line.
//
// Usage: latency steady|burst LINES -- COMMAND [ARGUMENT]...
//   steady: one line every 50 microseconds
//   burst:  100 lines in one write every 2 milliseconds (LINES is rounded up to bursts)
// Prints one line of JSON: the lines timed and p50, p90, p99 and max in microseconds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr std::size_t content_size = 15; // the line's number, in digits; then a newline
constexpr long steady_interval_ns = 50'000;
constexpr std::size_t burst_lines = 100;
constexpr long burst_interval_ns = 2'000'000;

using clock_type = std::chrono::steady_clock;

[[noreturn]] void fail(const char *what)
{
    std::perror(what);
    std::exit(EXIT_FAILURE);
}

[[noreturn]] void usage()
{
    std::fputs("usage: latency steady|burst LINES -- COMMAND [ARGUMENT]...\n", stderr);
    std::exit(2);
}

void append_line(std::string &out, std::size_t number)
{
    char line[content_size + 2];
    std::snprintf(line, sizeof line, "%015zu\n", number);
    out.append(line, content_size + 1);
}

void write_all(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("latency: write");
        }
        done += static_cast<std::size_t>(written);
    }
}

void sleep_until(const timespec &when)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

timespec after(timespec start, long nanoseconds)
{
    const long long total = static_cast<long long>(start.tv_nsec) + nanoseconds;
    start.tv_sec += static_cast<time_t>(total / 1'000'000'000);
    start.tv_nsec = static_cast<long>(total % 1'000'000'000);
    return start;
}

double percentile(const std::vector<double> &sorted, double fraction)
{
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5 || std::string_view(argv[3]) != "--") {
        usage();
    }
    const std::string_view mode = argv[1];
    const bool burst = mode == "burst";
    if (!burst && mode != "steady") {
        usage();
    }
    std::size_t lines = std::strtoul(argv[2], nullptr, 10);
    const std::size_t per_write = burst ? burst_lines : 1;
    lines = std::max<std::size_t>(1, (lines + per_write - 1) / per_write) * per_write;
    const long interval = burst ? burst_interval_ns : steady_interval_ns;

    // Wake-ups at the times asked, not up to 50 microseconds later.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    int into[2];
    int from[2];
    if (::pipe(into) != 0 || ::pipe(from) != 0) {
        fail("latency: pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, into[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
    for (const int fd : {into[0], into[1], from[0], from[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    pid_t child = 0;
    const int spawn_error = posix_spawnp(&child, argv[4], &actions, nullptr, argv + 4, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        errno = spawn_error;
        fail(argv[4]);
    }
    ::close(into[0]);
    ::close(from[1]);

    // Line 0 is written first and waited for, so that start-up is not timed; lines 1 to
    // `lines` follow on the schedule.
    std::vector<clock_type::time_point> sent(lines + 1);
    std::vector<clock_type::time_point> arrived(lines + 1);
    std::atomic<bool> started{false};
    std::thread producer([&] {
        std::string first;
        append_line(first, 0);
        write_all(into[1], first);
        // A command that holds line 0 back for good is not a relay: give up on it.
        const auto give_up = clock_type::now() + std::chrono::seconds(30);
        while (!started.load(std::memory_order_acquire)) {
            if (clock_type::now() > give_up) {
                ::close(into[1]);
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        std::string batch;
        for (std::size_t number = 1; number <= lines; number += per_write) {
            next = after(next, interval);
            sleep_until(next);
            batch.clear();
            for (std::size_t i = 0; i < per_write; ++i) {
                append_line(batch, number + i);
            }
            const auto now = clock_type::now();
            std::fill_n(sent.begin() + static_cast<std::ptrdiff_t>(number), per_write, now);
            write_all(into[1], batch);
        }
        ::close(into[1]);
    });

    std::size_t content = 0; // content bytes seen, newlines left out
    std::string current;
    std::vector<char> chunk(std::size_t{1} << 16);
    bool garbled = false;
    // The reader spins instead of sleeping in read: waking a sleeping thread costs more
    // than some of the latencies measured, so the reader's own wake-up is kept out of them.
    if (::fcntl(from[0], F_SETFL, O_NONBLOCK) != 0) {
        fail("latency: fcntl");
    }
    for (;;) {
        const ssize_t got = ::read(from[0], chunk.data(), chunk.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        const auto now = clock_type::now();
        for (ssize_t i = 0; i < got; ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (c == '\n') {
                continue;
            }
            current.push_back(c);
            if (++content % content_size != 0) {
                continue;
            }
            const std::size_t number = content / content_size - 1;
            garbled =
                garbled || number > lines || std::strtoull(current.c_str(), nullptr, 10) != number;
            if (!garbled) {
                arrived[number] = now;
            }
            current.clear();
            if (number == 0) {
                started.store(true, std::memory_order_release);
            }
        }
    }
    started.store(true, std::memory_order_release);
    producer.join();
    int status = 0;
    waitpid(child, &status, 0);
    if (garbled || content != (lines + 1) * content_size) {
        std::fprintf(stderr, "latency: %s: %zu of %zu bytes of content, %s\n", argv[4], content,
                     (lines + 1) * content_size, garbled ? "garbled" : "in order");
        return EXIT_FAILURE;
    }

    std::vector<double> micros;
    micros.reserve(lines);
    for (std::size_t number = 1; number <= lines; ++number) {
        micros.push_back(
            std::chrono::duration<double, std::micro>(arrived[number] - sent[number]).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("{\"lines\": %zu, \"p50\": %.1f, \"p90\": %.1f, \"p99\": %.1f, \"max\": %.1f}\n",
                lines, percentile(micros, 0.50), percentile(micros, 0.90), percentile(micros, 0.99),
                micros.back());
    return EXIT_SUCCESS;
}
