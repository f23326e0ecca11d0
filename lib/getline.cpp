// getdelim and gnu_getline: thin layers over getndelim2 without a size limit.
#include "getline.h"

#include "getndelim2.h"

#include <cstdint>

namespace tintwork {

std::ptrdiff_t getdelim(char **lineptr, std::size_t *linesize, int delimiter, std::FILE *stream)
{
    return getndelim2(lineptr, linesize, 0, SIZE_MAX, delimiter, EOF, stream);
}

std::ptrdiff_t gnu_getline(char **lineptr, std::size_t *linesize, std::FILE *stream)
{
    return tintwork::getdelim(lineptr, linesize, '\n', stream);
}

} // namespace tintwork
