// In-memory-like streams for the unit tests: a temporary file holding given bytes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

struct file_closer {
    void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// A stream positioned at the start of bytes. A temporary file rather than fmemopen, so
// that the same tests run where fmemopen does not exist.
inline file_ptr stream_of(std::string_view bytes)
{
    file_ptr stream{std::tmpfile()};
    if (stream) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream.get());
        std::rewind(stream.get());
    }
    return stream;
}

// Everything written to stream so far.
inline std::string contents_of(std::FILE *stream)
{
    std::string bytes;
    std::fflush(stream);
    std::rewind(stream);
    for (int c = std::getc(stream); c != EOF; c = std::getc(stream)) {
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}
