// Writing a block in pieces: every byte once, in order, and a short write reported.
#include "write-all.h"

#include "stream-fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace {

TEST(WriteAllTest, WritesEveryByteOnceWhateverThePieceSize)
{
    struct {
        const char *name;
        std::size_t size;
        std::size_t piece;
    } const cases[] = {
        {"nothing", 0, 3},
        {"less than a piece", 2, 3},
        {"exactly one piece", 3, 3},
        {"pieces and a rest", 10, 3},
        {"whole pieces only", 12, 4},
        {"pieces of one byte", 5, 1},
        {"the default piece", 1000, tintwork::write_piece},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string block;
        for (std::size_t i = 0; i < c.size; ++i) {
            block.push_back(static_cast<char>('a' + i % 26));
        }
        bool written = false;
        const std::string out = written_by([&](std::FILE *stream) {
            written = tintwork::write_all(block.data(), block.size(), stream, c.piece);
        });
        EXPECT_TRUE(written);
        EXPECT_EQ(out, block);
    }
}

TEST(WriteAllTest, ShortWriteIsAFailure)
{
    std::FILE *full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full here, a device every write to fails on";
    }
    // Unbuffered, so that the C library's count shows the failed write at once.
    std::setvbuf(full, nullptr, _IONBF, 0);
    const std::string block(10, 'x');
    // The first of several pieces, and a block that is one piece alone.
    for (const std::size_t piece : {std::size_t{4}, block.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_FALSE(tintwork::write_all(block.data(), block.size(), full, piece));
        EXPECT_TRUE(std::ferror(full));
        std::clearerr(full);
    }
    std::fclose(full);
}

} // namespace
