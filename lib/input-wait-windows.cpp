// Waiting for input on Windows: nothing to wait for, since its standard handles block.
#include "input-wait.h"

namespace tintwork::detail {

bool wait_for_input(std::FILE * /*stream*/) { return false; }

} // namespace tintwork::detail
