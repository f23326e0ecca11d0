// Waiting for input on a descriptor that does not block, so that reading it is like
// reading one that does.
#pragma once

#include <cstdio>

namespace tintwork {

// Whether a wait for input has failed. The reader then ends as after a failed read, with
// the stream's error flag set and errno holding the wait's error rather than the read's.
bool input_wait_failed();

} // namespace tintwork

namespace tintwork::detail {

// Call when a read of stream has just returned EOF, with errno cleared before that read.
// When the read failed only because the stream's descriptor does not block and had no
// data yet, waits until the descriptor is readable (or hung up), clears the stream's
// error and returns true: the read may be made again, and nothing was lost. Otherwise
// returns false and leaves the stream as it was: errno too, unless the wait itself failed,
// which input_wait_failed() then says, with the wait's error in errno.
bool wait_for_input(std::FILE *stream);

} // namespace tintwork::detail
