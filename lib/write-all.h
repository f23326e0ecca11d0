// Writing a block of any size to a stream, every byte of it accounted for.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tintwork {

// The largest piece handed to the C library in one call. 64-bit Windows' runtime takes a
// 32-bit count for its writes: a block of 2 GiB or more, written at once, loses bytes.
inline constexpr std::size_t write_piece = std::size_t{1} << 30;

// Writes count bytes to stream in pieces of at most piece bytes. Returns false as soon as
// the C library takes fewer bytes of a piece than it was given; errno is then whatever
// the C library left it, which may be 0.
bool write_all(const char *bytes, std::size_t count, std::FILE *stream,
               std::size_t piece = write_piece);

} // namespace tintwork
