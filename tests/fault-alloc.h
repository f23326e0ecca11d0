// Controls for the test build's line allocator: count, record and fail allocations.
#pragma once

#include <cstddef>
#include <vector>

namespace fault_alloc {

// Lets the next `successes` allocations through, then fails every one until reset.
void fail_after(std::size_t successes);

// Lets every allocation through and forgets what was recorded.
void reset();

// The sizes asked of line_malloc and line_realloc since the last reset, in order.
const std::vector<std::size_t> &requested_sizes();

} // namespace fault_alloc
