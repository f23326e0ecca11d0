// A view of the bytes a FILE has read ahead, on the C libraries whose FILE shows them.
#pragma once

#include <cstddef>
#include <cstdio>

// DALLYFEED_PLAIN_STDIO hides it, as on any other C library.
namespace tintwork::detail {

#if defined(__GLIBC__) && !defined(DALLYFEED_PLAIN_STDIO)

inline constexpr bool stream_buffer_visible = true;

inline const char *buffered_bytes(std::FILE *stream) { return stream->_IO_read_ptr; }

inline std::size_t buffered_count(std::FILE *stream)
{
    return static_cast<std::size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
}

inline void consume_buffered(std::FILE *stream, std::size_t count)
{
    stream->_IO_read_ptr += count;
}

#elif defined(__MINGW32__) && !defined(_UCRT) && !defined(DALLYFEED_PLAIN_STDIO)

// msvcrt's FILE: the bytes at _ptr are already text-mode translated, as getc returns them.
inline constexpr bool stream_buffer_visible = true;

inline const char *buffered_bytes(std::FILE *stream) { return stream->_ptr; }

inline std::size_t buffered_count(std::FILE *stream)
{
    return stream->_cnt > 0 ? static_cast<std::size_t>(stream->_cnt) : 0;
}

inline void consume_buffered(std::FILE *stream, std::size_t count)
{
    stream->_ptr += count;
    stream->_cnt -= static_cast<int>(count);
}

#else

inline constexpr bool stream_buffer_visible = false;

inline const char *buffered_bytes(std::FILE *) { return nullptr; }
inline std::size_t buffered_count(std::FILE *) { return 0; }
inline void consume_buffered(std::FILE *, std::size_t) {}

#endif

} // namespace tintwork::detail
