// Reads one delimited record into a caller-owned buffer that grows as needed.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tintwork {

// Size of a new buffer's first block, and the growth step while a buffer is smaller.
inline constexpr std::size_t line_chunk = 64;

// Reads from stream into *lineptr, starting at offset, until a byte equal to delim1 or
// delim2 has been read or the input ends. A delimiter of -1 (EOF) matches nothing.
//
// *lineptr is allocated when null (*linesize is then ignored) and grown by reallocation,
// never beyond nmax bytes; a record that does not fit is cut short and the rest of it, up
// to and including its delimiter, is read and dropped. The record is followed by a NUL,
// and NUL bytes inside it are data. The pointer and capacity are always stored back,
// except when the first allocation fails.
//
// Returns the number of bytes stored from offset on, delimiter included when it fitted
// (past nmax it is read and dropped like the rest), or -1 when
// nothing could be returned: a failed allocation, no room at all, or the end of input (or
// a read error) while the buffer is still empty, which with offset 0 means before any byte
// of this call. Use feof and ferror to tell these apart. errno is cleared before each read
// from the stream, so once ferror is set it holds the failed read's error, or 0 where the
// C library gave none; after a failed wait for input, the wait's (input-wait.h).
std::ptrdiff_t getndelim2(char **lineptr, std::size_t *linesize, std::size_t offset,
                          std::size_t nmax, int delim1, int delim2, std::FILE *stream);

namespace detail {

// The type of getndelim2 and of both ways of reading below.
using getndelim2_fn = decltype(&getndelim2);

// The two ways of taking bytes from the stream, with identical results in every respect,
// including the bytes consumed. getndelim2 is the block-wise one; both are here for tests
// that compare them.
std::ptrdiff_t getndelim2_bytewise(char **lineptr, std::size_t *linesize, std::size_t offset,
                                   std::size_t nmax, int delim1, int delim2, std::FILE *stream);

// Scans and copies what the stream has already buffered in blocks, where the platform's
// FILE shows its buffer; elsewhere the same as getndelim2_bytewise.
std::ptrdiff_t getndelim2_blockwise(char **lineptr, std::size_t *linesize, std::size_t offset,
                                    std::size_t nmax, int delim1, int delim2, std::FILE *stream);

} // namespace detail

} // namespace tintwork
