// Telling whether standard output writes into the part of a file standard input has yet
// to read, where the program would read its own output back.
#pragma once

namespace tintwork {

// True when standard input and standard output are one FIFO, or one file or block device
// that output would reach ahead of the reading position. On POSIX systems that is output
// that appends, starts past the input's position, or shares one open file (and so one
// offset) with the input. On Windows, whose text mode writes more bytes than it reads, it
// is output past the input's position, or any input left to read. Anything else, such as
// a pipe, a terminal or /dev/null, gives false.
bool output_overtakes_input();

} // namespace tintwork
