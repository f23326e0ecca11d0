// Preloaded into the program by the end-to-end tests: every flush of standard output fails
// and leaves errno as it was, as a C library may report a failure that no system call made;
// whatever errno held before then belongs to something else.
#include <cstdio>
#include <dlfcn.h>

namespace {

using flush_call = int (*)(std::FILE *);

int fail_or_forward(std::FILE *stream, const char *name)
{
    if (stream == stdout) {
        return EOF;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's only interface
    auto *real = reinterpret_cast<flush_call>(dlsym(RTLD_NEXT, name));
    return real(stream);
}

} // namespace

// Both the unlocked call and the plain one, as the program calls one or the other.
extern "C" int fflush_unlocked(std::FILE *stream)
{
    return fail_or_forward(stream, "fflush_unlocked");
}
extern "C" int fflush(std::FILE *stream) { return fail_or_forward(stream, "fflush"); }
