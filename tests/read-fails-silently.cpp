// Preloaded into the program by the end-to-end tests: every read of standard input fails
// and leaves errno as it was, as a C library may report a failure that no system call
// made. The stream's error indicator is set, as a failed read sets it; what glibc's
// inline getc_unlocked calls when the buffer is empty (__uflow) fails as well.
#include <cstdio>
#include <dlfcn.h>

namespace {

using read_call = int (*)(std::FILE *);

int fail_or_forward(std::FILE *stream, const char *name)
{
    if (stream == stdin) {
        stream->_flags |= _IO_ERR_SEEN;
        return EOF;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's only interface
    auto *real = reinterpret_cast<read_call>(dlsym(RTLD_NEXT, name));
    return real(stream);
}

} // namespace

extern "C" int getc(std::FILE *stream) { return fail_or_forward(stream, "getc"); }
extern "C" int getc_unlocked(std::FILE *stream) { return fail_or_forward(stream, "getc_unlocked"); }
extern "C" int fgetc(std::FILE *stream) { return fail_or_forward(stream, "fgetc"); }
extern "C" int fgetc_unlocked(std::FILE *stream)
{
    return fail_or_forward(stream, "fgetc_unlocked");
}
extern "C" int __uflow(std::FILE *stream) { return fail_or_forward(stream, "__uflow"); }
