// Fuzz target for the record reader: both ways of reading, checked against a small model.
//
// The input's first bytes choose the starting buffer, the offset, the limit, the
// delimiters and the stream's buffer size; the rest is the stream, read record by record.
#include "getndelim2.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t header_size = 7;
constexpr char prefix_byte = '#';

[[noreturn]] void mismatch(const char *what)
{
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok) {
        mismatch(what);
    }
}

struct setup {
    bool null_block;
    std::size_t capacity;
    std::size_t offset;
    std::size_t nmax;
    int delim1;
    int delim2;
    std::size_t stream_buffer;
};

setup decode(const std::uint8_t *header)
{
    setup s{};
    s.null_block = (header[0] & 1U) == 0;
    s.capacity = s.null_block ? 0 : header[1];
    s.offset = header[2] % 80U;
    s.nmax = (header[3] & 0x80U) != 0 ? SIZE_MAX : header[3];
    switch ((header[0] >> 1U) & 3U) {
    case 0:
        s.delim1 = header[4];
        s.delim2 = EOF;
        break;
    case 1:
        s.delim1 = header[4];
        s.delim2 = header[5];
        break;
    case 2:
        s.delim1 = EOF;
        s.delim2 = EOF;
        break;
    default:
        s.delim1 = header[4] + 256; // outside the byte range: matches nothing
        s.delim2 = header[5];
        break;
    }
    s.stream_buffer = 1U + header[6] % 96U;
    return s;
}

// What one call must do, worked out from where the record ends rather than byte by byte.
struct outcome {
    std::ptrdiff_t result;
    std::string_view stored;
    std::size_t capacity;
    std::size_t consumed;
};

std::size_t next_capacity(std::size_t capacity, std::size_t nmax)
{
    return std::min(
        capacity < tintwork::line_chunk ? capacity + tintwork::line_chunk : capacity * 2, nmax);
}

outcome model(std::string_view rest, bool null_block, std::size_t capacity, const setup &s)
{
    std::size_t cap = null_block ? std::min(s.nmax, tintwork::line_chunk) : capacity;
    if (cap < s.offset || (cap == s.offset && s.nmax <= cap)) {
        return {-1, {}, cap, 0};
    }
    std::size_t end = rest.size();
    bool delimited = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const int c = static_cast<unsigned char>(rest[i]);
        if (c == s.delim1 || c == s.delim2) {
            end = i + 1;
            delimited = true;
            break;
        }
    }
    // Every byte is stored while it leaves room for the NUL within the largest capacity
    // the buffer can reach; the rest of the record is read and dropped.
    const std::size_t storable = std::max(cap, s.nmax) - s.offset - 1;
    const std::size_t stored = std::min(end, storable);
    // The buffer grows before each read while fewer than two bytes are free; the last
    // read is the delimiter's, or the one that meets the end of input.
    const std::size_t reads = end + (delimited ? 0 : 1);
    const std::size_t before_last = std::min(reads - 1, storable);
    while (cap < s.nmax && cap - s.offset < before_last + 2) {
        cap = next_capacity(cap, s.nmax);
    }
    const bool nothing = !delimited && s.offset + stored == 0;
    return {nothing ? -1 : static_cast<std::ptrdiff_t>(stored), rest.substr(0, stored), cap, end};
}

struct reader_state {
    tintwork::detail::getndelim2_fn read = nullptr;
    std::FILE *stream = nullptr;
    std::vector<char> stream_buffer;
    char *block = nullptr;
    std::size_t capacity = 0;
};

void open_reader(reader_state &r, std::string_view rest, const setup &s)
{
    // fmemopen reads from the given bytes; an empty input still needs a valid pointer.
    static char empty = 0;
    void *bytes = rest.empty() ? &empty : const_cast<char *>(rest.data());
    r.stream = fmemopen(bytes, rest.size(), "r");
    check(r.stream != nullptr, "fmemopen failed");
    r.stream_buffer.resize(s.stream_buffer);
    std::setvbuf(r.stream, r.stream_buffer.data(), _IOFBF, r.stream_buffer.size());
    if (!s.null_block) {
        r.block = static_cast<char *>(std::malloc(std::max<std::size_t>(s.capacity, 1)));
        check(r.block != nullptr, "malloc failed");
        std::memset(r.block, prefix_byte, s.capacity);
        r.capacity = s.capacity;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < header_size) {
        return 0;
    }
    const setup s = decode(data);
    const std::string_view input(reinterpret_cast<const char *>(data) + header_size,
                                 size - header_size);

    reader_state readers[2];
    readers[0].read = tintwork::detail::getndelim2_bytewise;
    readers[1].read = tintwork::detail::getndelim2_blockwise;
    for (auto &r : readers) {
        open_reader(r, input, s);
    }

    std::size_t pos = 0;
    bool null_block = s.null_block;
    std::size_t capacity = s.capacity;
    std::string joined;
    for (std::size_t call = 0; call <= input.size() + 1; ++call) {
        const outcome expected = model(input.substr(pos), null_block, capacity, s);
        for (auto &r : readers) {
            const std::ptrdiff_t result =
                r.read(&r.block, &r.capacity, s.offset, s.nmax, s.delim1, s.delim2, r.stream);
            check(result == expected.result, "result");
            check(r.block != nullptr, "block");
            check(r.capacity == expected.capacity, "capacity");
            check(r.capacity <= std::max(s.nmax, s.capacity), "capacity beyond the limit");
            check(static_cast<std::size_t>(std::ftell(r.stream)) == pos + expected.consumed,
                  "bytes consumed");
            if (!s.null_block) {
                const std::size_t prefix = std::min(s.offset, s.capacity);
                check(std::string_view(r.block, prefix) == std::string(prefix, prefix_byte),
                      "bytes before the offset");
            }
            if (result >= 0) {
                const auto count = static_cast<std::size_t>(result);
                check(std::string_view(r.block + s.offset, count) == expected.stored, "stored");
                check(r.block[s.offset + count] == '\0', "terminating NUL");
            }
        }
        null_block = false;
        capacity = expected.capacity;
        pos += expected.consumed;
        joined += expected.stored;
        if (expected.result < 0 || (expected.consumed == 0 && pos == input.size())) {
            break;
        }
    }
    if (s.nmax == SIZE_MAX && s.offset == 0) {
        check(joined == input && pos == input.size(), "records do not make up the input");
    }

    for (auto &r : readers) {
        std::fclose(r.stream);
        std::free(r.block);
    }
    return 0;
}
