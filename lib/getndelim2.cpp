// The record reader behind getdelim and gnu_getline.
#include "getndelim2.h"

#include "input-wait.h"
#include "line-alloc.h"
#include "stream-buffer.h"
#include "unlocked-stdio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace tintwork {

namespace {

constexpr auto max_count = static_cast<std::size_t>(PTRDIFF_MAX);

// The caller's block while a record is read into it, with the bounds it may grow to.
// Invariant: start + capacity == pos + free.
struct line_block {
    char *start;
    std::size_t capacity;
    char *pos;
    std::size_t free;
    std::size_t offset; // where the record starts
    std::size_t nmax;   // the largest capacity allowed

    bool can_grow() const { return capacity < nmax; }
};

// The bytes that end a record; -1 (EOF) matches nothing.
struct delimiters {
    int first;
    int second;

    bool match(int c) const { return c == first || c == second; }
};

enum class step { more, done, failed };

// Grows the block by one step: 64 bytes while it is smaller than that, else doubling,
// never beyond nmax, and never so far that a count could overflow the signed result.
// The ceiling, PTRDIFF_MAX bytes past the offset, is the largest block the C library
// grants: glibc refuses a byte more, which a 32-bit process can otherwise have. Every
// record of fewer than PTRDIFF_MAX bytes still fits.
bool grow(line_block &block)
{
    std::size_t capacity =
        block.capacity < line_chunk ? block.capacity + line_chunk : block.capacity * 2;
    if (!(block.capacity < capacity && capacity <= block.nmax)) {
        capacity = block.nmax; // the doubling wrapped around, or passed the limit
    }
    if (capacity - block.offset > max_count) {
        const std::size_t ceiling = block.offset + max_count;
        if (block.capacity == ceiling) {
            return false;
        }
        capacity = ceiling;
    }
    const auto used = static_cast<std::size_t>(block.pos - block.start);
    auto *moved = static_cast<char *>(detail::line_realloc(block.start, capacity));
    if (moved == nullptr) {
        return false;
    }
    block.start = moved;
    block.capacity = capacity;
    block.pos = moved + used;
    block.free = capacity - used;
    return true;
}

// Growth happens whenever fewer than two bytes are free and another byte is wanted, so
// that the terminating NUL always has room.
bool grow_if_full(line_block &block) { return block.free >= 2 || !block.can_grow() || grow(block); }

// Stores a byte while there is room for it and the NUL; a byte beyond the limit is dropped.
void store(line_block &block, int c)
{
    if (block.free >= 2) {
        *block.pos++ = static_cast<char>(c);
        --block.free;
    }
}

bool is_byte_value(int delim) { return 0 <= delim && delim <= UCHAR_MAX; }

// The end of the first delimiter among bytes[0, count), or null when there is none.
const char *find_delimiter(const char *bytes, std::size_t count, delimiters delims)
{
    const void *hit = nullptr;
    if (is_byte_value(delims.first)) {
        hit = std::memchr(bytes, delims.first, count);
    }
    if (is_byte_value(delims.second) && delims.second != delims.first) {
        const std::size_t before =
            hit != nullptr ? static_cast<std::size_t>(static_cast<const char *>(hit) - bytes)
                           : count;
        if (const void *earlier = std::memchr(bytes, delims.second, before)) {
            hit = earlier;
        }
    }
    return hit != nullptr ? static_cast<const char *>(hit) + 1 : nullptr;
}

// Takes bytes the stream already holds in blocks, exactly as the byte loop would take
// them one by one: growth happens at the same points, and nothing past the delimiter is
// consumed.
step take_buffered(line_block &block, delimiters delims, std::FILE *stream)
{
    for (;;) {
        const std::size_t available = detail::buffered_count(stream);
        if (available == 0) {
            return step::more;
        }
        if (!grow_if_full(block)) {
            return step::failed;
        }
        const bool storing = block.free >= 2;
        // Stop where the byte loop would grow again; a full block that can still grow
        // takes its bytes one at a time, each after another attempt to grow.
        std::size_t count = available;
        if (storing) {
            count = std::min(available, block.free - 1);
        } else if (block.can_grow()) {
            count = 1;
        }
        const char *bytes = detail::buffered_bytes(stream);
        const char *end = find_delimiter(bytes, count, delims);
        const std::size_t taken = end != nullptr ? static_cast<std::size_t>(end - bytes) : count;
        if (storing) {
            std::memcpy(block.pos, bytes, taken);
            block.pos += taken;
            block.free -= taken;
        }
        detail::consume_buffered(stream, taken);
        if (end != nullptr) {
            return step::done;
        }
    }
}

// Reads the record. The block-wise path first takes what the stream has buffered; the
// single-character read refills the buffer when it runs dry, and waits where the input
// does not block and has nothing yet.
step fill(line_block &block, delimiters delims, std::FILE *stream, bool blockwise)
{
    for (;;) {
        if (blockwise) {
            const step taken = take_buffered(block, delims, stream);
            if (taken != step::more) {
                return taken;
            }
        }
        if (!grow_if_full(block)) {
            return step::failed;
        }
        errno = 0;
        const int c = read_byte(stream);
        if (c == EOF) {
            if (detail::wait_for_input(stream)) {
                continue;
            }
            // With offset 0 the block's start is where this call began storing.
            return block.pos == block.start ? step::failed : step::done;
        }
        store(block, c);
        if (delims.match(c)) {
            return step::done;
        }
    }
}

std::ptrdiff_t read_record(char **lineptr, std::size_t *linesize, std::size_t offset,
                           std::size_t nmax, delimiters delims, std::FILE *stream, bool blockwise)
{
    line_block block{*lineptr, *linesize, nullptr, 0, offset, nmax};
    if (block.start == nullptr) {
        block.capacity = std::min(nmax, line_chunk);
        block.start = static_cast<char *>(detail::line_malloc(block.capacity));
        if (block.start == nullptr) {
            return -1;
        }
    }

    std::ptrdiff_t result = -1;
    if (block.capacity >= offset) {
        block.pos = block.start + offset;
        block.free = block.capacity - offset;
        if ((block.free != 0 || block.can_grow()) &&
            fill(block, delims, stream, blockwise) == step::done) {
            *block.pos = '\0';
            result = block.pos - (block.start + offset);
        }
    }
    *lineptr = block.start;
    *linesize = block.capacity;
    return result;
}

} // namespace

std::ptrdiff_t getndelim2(char **lineptr, std::size_t *linesize, std::size_t offset,
                          std::size_t nmax, int delim1, int delim2, std::FILE *stream)
{
    return read_record(lineptr, linesize, offset, nmax, {delim1, delim2}, stream,
                       detail::stream_buffer_visible);
}

namespace detail {

std::ptrdiff_t getndelim2_bytewise(char **lineptr, std::size_t *linesize, std::size_t offset,
                                   std::size_t nmax, int delim1, int delim2, std::FILE *stream)
{
    return read_record(lineptr, linesize, offset, nmax, {delim1, delim2}, stream, false);
}

std::ptrdiff_t getndelim2_blockwise(char **lineptr, std::size_t *linesize, std::size_t offset,
                                    std::size_t nmax, int delim1, int delim2, std::FILE *stream)
{
    return getndelim2(lineptr, linesize, offset, nmax, delim1, delim2, stream);
}

} // namespace detail

} // namespace tintwork
