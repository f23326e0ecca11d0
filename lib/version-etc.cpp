// The --version banner.
#include "version-etc.h"

#include <cstddef>
#include <cstdlib>

namespace tintwork {

namespace {

// Counts the names before the null pointer that ends the list. Without that null the walk would
// run past the arguments, and it must be a typed const char pointer, since each one is fetched as
// such.
std::size_t count_authors(std::va_list authors)
{
    std::va_list walk;
    // Fetching arguments uses a list up, so the walk runs on a copy and the caller's list still
    // starts at the first name for vfprintf.
    va_copy(walk, authors);
    std::size_t count = 0;
    while (va_arg(walk, const char *) != nullptr) {
        ++count;
    }
    va_end(walk);
    return count;
}

// At most three names on the first line and four on each further one; beyond nine the
// rest are "others".
void write_authors(std::FILE *stream, std::size_t count, std::va_list authors)
{
    // The count picks a format with exactly as many %s as there are names: 5 gives three on the
    // first line and two on the second.
    switch (count) {
    case 0:
        std::abort();
    case 1:
        std::vfprintf(stream, "Written by %s.\n", authors);
        break;
    case 2:
        std::vfprintf(stream, "Written by %s and %s.\n", authors);
        break;
    case 3:
        std::vfprintf(stream, "Written by %s, %s, and %s.\n", authors);
        break;
    case 4:
        std::vfprintf(stream, "Written by %s, %s, %s,\nand %s.\n", authors);
        break;
    case 5:
        std::vfprintf(stream, "Written by %s, %s, %s,\n%s, and %s.\n", authors);
        break;
    case 6:
        std::vfprintf(stream, "Written by %s, %s, %s,\n%s, %s, and %s.\n", authors);
        break;
    case 7:
        std::vfprintf(stream, "Written by %s, %s, %s,\n%s, %s, %s, and %s.\n", authors);
        break;
    case 8:
        std::vfprintf(stream, "Written by %s, %s, %s,\n%s, %s, %s, %s,\nand %s.\n", authors);
        break;
    case 9:
        std::vfprintf(stream, "Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, and %s.\n", authors);
        break;
    // Ten or more: with 12 names, nine are printed and vfprintf ignores the other three.
    default:
        std::vfprintf(stream, "Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, %s, and others.\n",
                      authors);
        break;
    }
}

} // namespace

// The list is spent on return, so the caller may only end it. Write results are not returned: a
// failure shows in the stream's error flag.
void version_etc_va(std::FILE *stream, const char *command_name, const char *package,
                    const char *version, std::va_list authors)
{
    const std::size_t count = count_authors(authors);

    if (command_name != nullptr) {
        std::fprintf(stream, "%s (%s) %s\n", command_name, package, version);
    } else {
        std::fprintf(stream, "%s %s\n", package, version);
    }
    write_authors(stream, count, authors);
    std::putc('\n', stream);
    std::fputs(version_etc_copyright, stream);
    std::putc('\n', stream);
    std::fputs("This is free software; see the source for copying conditions.  There is NO\n"
               "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n",
               stream);
}

// NOLINTNEXTLINE(cert-dcl50-cpp): the author list is variadic, ended by a null pointer
void version_etc(std::FILE *stream, const char *command_name, const char *package,
                 const char *version, ...)
{
    std::va_list authors;
    va_start(authors, version);
    version_etc_va(stream, command_name, package, version, authors);
    // Ended here because va_end belongs in the function that called va_start.
    va_end(authors);
}

} // namespace tintwork
