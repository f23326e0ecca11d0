// Allocation for the line reader, kept behind two functions so that tests can make it fail.
#pragma once

#include <cstddef>

namespace tintwork::detail {

// The library's own definitions (line-alloc.cpp) call malloc and realloc. A test binary
// that defines these two functions itself links its own in their place, since the
// library is a static archive.
void *line_malloc(std::size_t size);
void *line_realloc(void *block, std::size_t size);

} // namespace tintwork::detail
