// The test build's line allocator: malloc and realloc that can be told to fail.
#include "fault-alloc.h"

#include "line-alloc.h"

#include <cstdlib>
#include <limits>

namespace {

std::size_t allowed = std::numeric_limits<std::size_t>::max();
std::vector<std::size_t> sizes;

bool permit(std::size_t size)
{
    sizes.push_back(size);
    if (allowed == 0) {
        return false;
    }
    --allowed;
    return true;
}

} // namespace

namespace fault_alloc {

void fail_after(std::size_t successes) { allowed = successes; }

void reset()
{
    allowed = std::numeric_limits<std::size_t>::max();
    sizes.clear();
}

const std::vector<std::size_t> &requested_sizes() { return sizes; }

} // namespace fault_alloc

namespace tintwork::detail {

void *line_malloc(std::size_t size) { return permit(size) ? std::malloc(size) : nullptr; }

void *line_realloc(void *block, std::size_t size)
{
    return permit(size) ? std::realloc(block, size) : nullptr;
}

} // namespace tintwork::detail
