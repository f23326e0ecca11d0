// write_all: a block written in pieces that every C library's fwrite takes whole.
#include "write-all.h"

#include "unlocked-stdio.h"

#include <algorithm>

namespace tintwork {

bool write_all(const char *bytes, std::size_t count, std::FILE *stream, std::size_t piece)
{
    while (count > 0) {
        const std::size_t size = std::min(count, piece);
        if (detail::write_bytes(bytes, size, stream) != size) {
            return false;
        }
        bytes += size;
        count -= size;
    }
    return true;
}

} // namespace tintwork
