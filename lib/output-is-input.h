// Telling whether standard output writes into the part of a file standard input has yet
// to read, where the program would read its own output back.
#pragma once

namespace tintwork {

// True when standard input and standard output are the same regular file and output
// would land ahead of the reading position: output appends, starts past the input's
// position, or shares one open file (and so one offset) with the input. Anything that
// cannot be asked, such as a pipe or a terminal, gives false.
bool output_overtakes_input();

} // namespace tintwork
