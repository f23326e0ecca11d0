// The --version banner: program, package and version, authors, copyright, disclaimer.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace tintwork {

// One copyright line without a trailing newline. The program defines it.
extern const char version_etc_copyright[];

// Writes the banner to stream. command_name may be null; the authors follow version and
// end with a null pointer. An empty author list is a caller error and aborts the process
// after the first line.
void version_etc(std::FILE *stream, const char *command_name, const char *package,
                 const char *version, /* const char *author, ..., */...);

// version_etc with the author list already gathered.
void version_etc_va(std::FILE *stream, const char *command_name, const char *package,
                    const char *version, std::va_list authors);

} // namespace tintwork
