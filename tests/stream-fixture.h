// Streams for the unit tests: one that holds given bytes, and the bytes a writer produced.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

struct file_closer {
    void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

[[noreturn]] inline void fixture_failed(const char *what)
{
    std::perror(what);
    std::abort();
}

#if defined(_WIN32)

// msvcrt's tmpfile makes its files in the drive's root, where test processes running side
// by side can trip over each other; a pipe of the right size belongs to this process alone.
inline file_ptr stream_of(std::string_view bytes)
{
    int ends[2];
    if (_pipe(ends, static_cast<unsigned>(bytes.size() + 1), _O_BINARY) != 0) {
        fixture_failed("_pipe");
    }
    if (_write(ends[1], bytes.data(), static_cast<unsigned>(bytes.size())) !=
        static_cast<int>(bytes.size())) {
        fixture_failed("_write");
    }
    _close(ends[1]);
    file_ptr stream{_fdopen(ends[0], "rb")};
    if (!stream) {
        fixture_failed("_fdopen");
    }
    return stream;
}

// What write_to wrote to the stream it was given (at most 64 KiB).
template <class Writer> std::string written_by(Writer write_to)
{
    int ends[2];
    if (_pipe(ends, 1 << 16, _O_BINARY) != 0) {
        fixture_failed("_pipe");
    }
    std::FILE *out = _fdopen(ends[1], "wb");
    if (out == nullptr) {
        fixture_failed("_fdopen");
    }
    write_to(out);
    std::fclose(out);
    std::string bytes;
    char chunk[4096];
    for (int got = 0; (got = _read(ends[0], chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    _close(ends[0]);
    return bytes;
}

#else

// A stream positioned at the start of bytes: a temporary file, so that it is an ordinary
// buffered file stream.
inline file_ptr stream_of(std::string_view bytes)
{
    file_ptr stream{std::tmpfile()};
    if (!stream) {
        fixture_failed("tmpfile");
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
    std::rewind(stream.get());
    return stream;
}

// What write_to wrote to the stream it was given.
template <class Writer> std::string written_by(Writer write_to)
{
    const file_ptr stream{std::tmpfile()};
    if (!stream) {
        fixture_failed("tmpfile");
    }
    write_to(stream.get());
    std::fflush(stream.get());
    std::rewind(stream.get());
    std::string bytes;
    for (int c = std::getc(stream.get()); c != EOF; c = std::getc(stream.get())) {
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

#endif
