// Waiting for input on Windows: nothing to wait for, since its standard handles block.
#include "input-wait.h"

namespace tintwork {

bool input_wait_failed() { return false; }

namespace detail {

bool wait_for_input(std::FILE * /*stream*/) { return false; }

} // namespace detail

} // namespace tintwork
