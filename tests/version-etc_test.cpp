// The --version banner, over the number of authors.
#include "version-etc.h"

#include "stream-fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace tintwork {
// With a conversion in it, to show that the notice is written as text, not as a format.
const char version_etc_copyright[] = "Copyright (C) 1999 A %s Holder";
} // namespace tintwork

namespace {

const std::string tail =
    "\n"
    "Copyright (C) 1999 A %s Holder\n"
    "This is free software; see the source for copying conditions.  There is NO\n"
    "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n";

// The banner with `count` authors named a, b, c, ...
std::string banner(const char *command, int count)
{
    const char *names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", nullptr};
    names[count] = nullptr;
    return written_by([&](std::FILE *stream) {
        tintwork::version_etc(stream, command, "pkg", "1.2", names[0], names[1], names[2], names[3],
                              names[4], names[5], names[6], names[7], names[8], names[9], names[10],
                              static_cast<const char *>(nullptr));
    });
}

TEST(VersionEtcTest, AuthorLineFollowsTheNumberOfAuthors)
{
    const struct {
        int count;
        const char *authors;
    } cases[] = {
        {1, "Written by a.\n"},
        {2, "Written by a and b.\n"},
        {3, "Written by a, b, and c.\n"},
        {4, "Written by a, b, c,\nand d.\n"},
        {5, "Written by a, b, c,\nd, and e.\n"},
        {6, "Written by a, b, c,\nd, e, and f.\n"},
        {7, "Written by a, b, c,\nd, e, f, and g.\n"},
        {8, "Written by a, b, c,\nd, e, f, g,\nand h.\n"},
        {9, "Written by a, b, c,\nd, e, f, g,\nh, and i.\n"},
        {10, "Written by a, b, c,\nd, e, f, g,\nh, i, and others.\n"},
        {11, "Written by a, b, c,\nd, e, f, g,\nh, i, and others.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(banner("cmd", c.count), "cmd (pkg) 1.2\n" + std::string(c.authors) + tail);
    }
}

TEST(VersionEtcTest, NullCommandNameLeavesItOut)
{
    EXPECT_EQ(banner(nullptr, 1), "pkg 1.2\nWritten by a.\n" + tail);
}

TEST(VersionEtcDeathTest, NoAuthorsAbortsAfterTheFirstLine)
{
    // Standard error is unbuffered, so the first line is out before the abort.
#if defined(_WIN32)
    // GoogleTest's own regular expressions there have no groups.
    const char *const first_line_only = "^cmd \\(pkg\\) 1\\.2\n$";
#else
    // Under qemu-user, the emulator adds a line of its own about the signal.
    const char *const first_line_only =
        "^cmd \\(pkg\\) 1\\.2\n(qemu: uncaught target signal 6 [^\n]*\n)?$";
#endif
    EXPECT_DEATH(
        tintwork::version_etc(stderr, "cmd", "pkg", "1.2", static_cast<const char *>(nullptr)),
        first_line_only);
}

} // namespace
