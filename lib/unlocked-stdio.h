// The stream calls of the per-line path, without stdio's locking where the C library has it.
#pragma once

#include <cstddef>
#include <cstdio>

// The program is single-threaded, so on the per-line path stdio's locking is pure cost.
// DALLYFEED_PLAIN_STDIO builds the plain calls that any other C library gets.
namespace tintwork {

#if defined(__GLIBC__) && !defined(DALLYFEED_PLAIN_STDIO)

inline int read_byte(std::FILE *stream) { return getc_unlocked(stream); }
inline int put_byte(int c, std::FILE *stream) { return putc_unlocked(c, stream); }
inline std::size_t write_bytes(const char *bytes, std::size_t count, std::FILE *stream)
{
    return fwrite_unlocked(bytes, 1, count, stream);
}
inline int flush_stream(std::FILE *stream) { return fflush_unlocked(stream); }
inline bool stream_failed(std::FILE *stream) { return ferror_unlocked(stream) != 0; }

#elif defined(__MINGW32__) && !defined(_UCRT) && !defined(DALLYFEED_PLAIN_STDIO)

// msvcrt.dll has unlocked single-character calls (macros over its FILE); its _nolock block
// write and flush arrived only in later runtimes, so those two take the lock.
inline int read_byte(std::FILE *stream) { return _getc_nolock(stream); }
inline int put_byte(int c, std::FILE *stream) { return _putc_nolock(c, stream); }
inline std::size_t write_bytes(const char *bytes, std::size_t count, std::FILE *stream)
{
    return std::fwrite(bytes, 1, count, stream);
}
inline int flush_stream(std::FILE *stream) { return std::fflush(stream); }
inline bool stream_failed(std::FILE *stream) { return std::ferror(stream) != 0; }

#else

inline int read_byte(std::FILE *stream) { return std::getc(stream); }
inline int put_byte(int c, std::FILE *stream) { return std::putc(c, stream); }
inline std::size_t write_bytes(const char *bytes, std::size_t count, std::FILE *stream)
{
    return std::fwrite(bytes, 1, count, stream);
}
inline int flush_stream(std::FILE *stream) { return std::fflush(stream); }
inline bool stream_failed(std::FILE *stream) { return std::ferror(stream) != 0; }

#endif

} // namespace tintwork
