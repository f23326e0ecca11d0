// The line reader's allocator in the program: plain malloc and realloc.
#include "line-alloc.h"

#include <cstdlib>

namespace tintwork::detail {

void *line_malloc(std::size_t size) { return std::malloc(size); }

void *line_realloc(void *block, std::size_t size) { return std::realloc(block, size); }

} // namespace tintwork::detail
