// write_all: a block written in pieces that every C library's fwrite takes whole.
#include "write-all.h"

#include "unlocked-stdio.h"

namespace tintwork {

bool write_all(const char *bytes, std::size_t count, std::FILE *stream, std::size_t piece)
{
    for (; count > piece; bytes += piece, count -= piece) {
        if (write_bytes(bytes, piece, stream) != piece) {
            return false;
        }
    }
    return write_bytes(bytes, count, stream) == count;
}

} // namespace tintwork
