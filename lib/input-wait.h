// Waiting for input on a descriptor that does not block, so that reading it is like
// reading one that does.
#pragma once

#include <cstdio>

namespace tintwork::detail {

// Call when a read of stream has just returned EOF, with errno cleared before that read.
// When the read failed only because the stream's descriptor does not block and had no
// data yet, waits until the descriptor is readable (or hung up), clears the stream's
// error and returns true: the read may be made again, and nothing was lost. Otherwise
// returns false and leaves the stream and errno as they were.
bool wait_for_input(std::FILE *stream);

} // namespace tintwork::detail
