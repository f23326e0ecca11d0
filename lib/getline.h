// Reading a delimited record, or a line, of any length into a growable buffer.
#pragma once

#include <cstddef>
#include <cstdio>

// The C library declares its own getdelim and getline; these live apart from them.
namespace tintwork {

// Reads one record ending in delimiter (or at the end of input) into *lineptr, which is
// allocated when null and grown as needed. Returns the number of bytes stored, delimiter
// included, or -1 when nothing was read or the buffer could not grow. After a read error,
// errno is as getndelim2 leaves it (getndelim2.h).
std::ptrdiff_t getdelim(char **lineptr, std::size_t *linesize, int delimiter, std::FILE *stream);

// getdelim with the newline as delimiter.
std::ptrdiff_t gnu_getline(char **lineptr, std::size_t *linesize, std::FILE *stream);

} // namespace tintwork
