// The record reader, through both ways of taking bytes from the stream.
#include "getline.h"
#include "getndelim2.h"

#include "fault-alloc.h"
#include "stream-fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Runs one set of expectations against two implementations of the same record reader, so both must
// agree on counts, buffer contents, capacity, allocations and stream state. A typical test builds
// a stream from literal bytes, hands it to the reader with a caller-owned buffer, then checks what
// came back and where the stream stands. The allocation hook is shared global state: it records
// requested sizes and can be told to fail, so it is reset around each parameterised test, and
// again after set-up where the sizes are compared. The last test goes through the public getline
// and getdelim wrappers instead.
struct reader_path {
    const char *name;
    tintwork::detail::getndelim2_fn read;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// reader_path. Without it a failing test would show the parameter as raw bytes.
void PrintTo(const reader_path &path, std::ostream *out) { *out << path.name; }

const reader_path bytewise{"bytewise", tintwork::detail::getndelim2_bytewise};
const reader_path blockwise{"blockwise", tintwork::detail::getndelim2_blockwise};

constexpr std::size_t no_limit = SIZE_MAX;

// The caller's side of the reader: a buffer pointer and capacity, freed at the end.
struct line_buffer {
    char *data = nullptr;
    std::size_t capacity = 0;

    line_buffer() = default;
    // Uses malloc because the destructor releases with std::free, whichever block the pointer
    // holds by then. The bytes start out uninitialised.
    explicit line_buffer(std::size_t size)
        : data(static_cast<char *>(std::malloc(size))), capacity(size)
    {
    }
    // A copy would own the same block, and the second destructor would free it again.
    line_buffer(const line_buffer &) = delete;
    line_buffer &operator=(const line_buffer &) = delete;
    ~line_buffer() { std::free(data); }

    // Built from a length, not up to a NUL, so NUL bytes in the data survive. The count must not
    // be negative: -1 would turn into a huge size.
    std::string record(std::size_t offset, std::ptrdiff_t count) const
    {
        return {data + offset, static_cast<std::size_t>(count)};
    }
};

class ReaderTest : public ::testing::TestWithParam<reader_path> {
  protected:
    void SetUp() override { fault_alloc::reset(); }
    void TearDown() override { fault_alloc::reset(); }

    // Passes the addresses of both members, so a block or capacity changed by the reader shows up
    // in the buffer. EOF as a delimiter stands for none.
    std::ptrdiff_t read(line_buffer &buffer, std::FILE *stream, int delim1 = '\n', int delim2 = EOF,
                        std::size_t nmax = no_limit, std::size_t offset = 0)
    {
        return GetParam().read(&buffer.data, &buffer.capacity, offset, nmax, delim1, delim2,
                               stream);
    }

    // Reads records until the reader returns -1.
    std::vector<std::string> read_all(std::FILE *stream, int delim1 = '\n', int delim2 = EOF,
                                      std::size_t nmax = no_limit)
    {
        line_buffer buffer;
        std::vector<std::string> records;
        // One buffer serves all the records, so each is copied out before the next call overwrites
        // it. A count of zero does not end the loop; only a negative one does.
        for (std::ptrdiff_t count = 0; (count = read(buffer, stream, delim1, delim2, nmax)) >= 0;) {
            EXPECT_EQ(buffer.data[count], '\0') << "record " << records.size();
            records.push_back(buffer.record(0, count));
        }
        return records;
    }
};

TEST_P(ReaderTest, EmptyStreamStillAllocatesTheFirstBlock)
{
    const auto stream = stream_of("");
    line_buffer buffer;
    EXPECT_EQ(read(buffer, stream.get()), -1);
    EXPECT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, tintwork::line_chunk);
    EXPECT_TRUE(std::feof(stream.get()));
}

struct growth_case {
    const char *name;
    std::size_t initial_capacity; // 0: start from a null buffer
    std::size_t length;           // bytes before the newline
    // Sizes requested from the allocator, in order. An empty list means the initial block was
    // enough.
    std::vector<std::size_t> allocations;
};

TEST_P(ReaderTest, GrowsBy64BelowThatThenDoubles)
{
    // A record needs its bytes, the newline and a NUL. 62 + 1 + 1 fits 64 exactly, while 63 + 1 +
    // 1 = 65 needs 128. In the same way 254 fills 256, and 255 needs 257 and so takes 512.
    // Starting from 10, below 64, the first step adds 64 to give 74, and the next doubles it to
    // 148, enough for 102.
    const growth_case cases[] = {
        {"fits the first block", 0, 62, {64}},
        {"63 bytes leave one free, so it grows before the newline", 0, 63, {64, 128}},
        {"200 bytes", 0, 200, {64, 128, 256}},
        {"127 bytes with the newline fill a grown block to its NUL", 0, 126, {64, 128}},
        {"255 bytes with the newline fill the next one", 0, 254, {64, 128, 256}},
        {"one byte more takes one block more", 0, 255, {64, 128, 256, 512}},
        {"a small buffer grows by 64 first", 10, 100, {74, 148}},
        {"an existing block is reused as it is", 128, 100, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line(c.length, 'x');
        const auto stream = stream_of(line + "\n");
        line_buffer buffer = {};
        // Zero must leave the pointer null: malloc(0) may return a non-null block, and the first
        // allocation would then not be exercised.
        if (c.initial_capacity != 0) {
            buffer.data = static_cast<char *>(std::malloc(c.initial_capacity));
            buffer.capacity = c.initial_capacity;
        }
        // Starts the record afresh after set-up, so that the sizes compared below come from the
        // read alone.
        fault_alloc::reset();

        const std::ptrdiff_t count = read(buffer, stream.get());

        EXPECT_EQ(count, static_cast<std::ptrdiff_t>(c.length + 1));
        EXPECT_EQ(buffer.record(0, count), line + "\n");
        EXPECT_EQ(buffer.data[count], '\0');
        EXPECT_EQ(fault_alloc::requested_sizes(), c.allocations);
        const std::size_t expected_capacity =
            c.allocations.empty() ? c.initial_capacity : c.allocations.back();
        EXPECT_EQ(buffer.capacity, expected_capacity);
    }
}

struct records_case {
    const char *name;
    std::string input;
    // An int, like the reader's own parameter, so a case can pass EOF or a value no byte has.
    int delim1;
    int delim2;
    std::vector<std::string> records;
};

TEST_P(ReaderTest, SplitsTheInputIntoRecords)
{
    const std::string long_line(20000, 'L'); // longer than any stream buffer: refills mid-record
    // Records keep their delimiter, and a last one without it comes back as it is. The byte 0xff
    // equals EOF once read as a signed char, so it must not end the input. ',' + 256 has the
    // comma's low byte and would match if it were narrowed to a char.
    const records_case cases[] = {
        {"lines", "a\nbc\n\nd\n", '\n', EOF, {"a\n", "bc\n", "\n", "d\n"}},
        {"last record without delimiter", "a\nbc", '\n', EOF, {"a\n", "bc"}},
        {"NUL bytes are data",
         std::string("a\0b\n\0\n", 6),
         '\n',
         EOF,
         {std::string("a\0b\n", 4), std::string("\0\n", 2)}},
        {"high bytes", "\xff\xfe\n\x80", '\n', EOF, {"\xff\xfe\n", "\x80"}},
        {"another delimiter", "ab\ncd:ef:", ':', EOF, {"ab\ncd:", "ef:"}},
        {"either of two delimiters", "a;b:c;;d", ':', ';', {"a;", "b:", "c;", ";", "d"}},
        {"no delimiter at all", "a\nb\n", EOF, EOF, {"a\nb\n"}},
        {"a delimiter outside the byte range matches nothing", "a,b", ',' + 256, EOF, {"a,b"}},
        {"long record between short ones",
         "s\n" + long_line + "\nt",
         '\n',
         EOF,
         {"s\n", long_line + "\n", "t"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = stream_of(c.input);
        EXPECT_EQ(read_all(stream.get(), c.delim1, c.delim2), c.records);
        EXPECT_TRUE(std::feof(stream.get()));
    }
}

TEST_P(ReaderTest, LimitCutsTheRecordAndDropsTheRestUpToTheDelimiter)
{
    const auto stream = stream_of("abcdefghijkl\nrest\n");
    // The limit counts the NUL, so 8 leaves room for 7 bytes, "abcdefg". "hijkl" and the newline
    // are dropped, and the next record starts cleanly at "rest".
    EXPECT_EQ(read_all(stream.get(), '\n', EOF, 8),
              (std::vector<std::string>{"abcdefg", "rest\n"}));
}

TEST_P(ReaderTest, LimitOfOneStoresNothingButTheNul)
{
    const auto stream = stream_of("abc\nxyz");
    line_buffer buffer;
    EXPECT_EQ(read(buffer, stream.get(), '\n', EOF, 1), 0);
    // The limit also bounds the first block, which is one byte here and not a whole line_chunk.
    EXPECT_EQ(buffer.capacity, 1U);
    EXPECT_EQ(buffer.data[0], '\0');
    // Bytes were read and dropped, but none stored: the end of input then reports nothing.
    EXPECT_EQ(read(buffer, stream.get(), '\n', EOF, 1), -1);
    EXPECT_TRUE(std::feof(stream.get()));
}

TEST_P(ReaderTest, StoresAfterTheOffsetAndKeepsWhatIsBefore)
{
    const auto stream = stream_of("ab\ncd");
    line_buffer buffer{4};
    buffer.data[0] = 'X';
    buffer.data[1] = 'Y';

    // The count leaves out the offset. "ab\n" and its NUL end at byte 6 of a 4-byte block, so the
    // buffer has to grow and carry "XY" along.
    std::ptrdiff_t count = read(buffer, stream.get(), '\n', EOF, no_limit, 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(buffer.data, 6), std::string("XYab\n\0", 6));

    count = read(buffer, stream.get(), '\n', EOF, no_limit, 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(buffer.record(2, count), "cd");

    // Past the offset the buffer is never empty, so the end of input is an empty record.
    EXPECT_EQ(read(buffer, stream.get(), '\n', EOF, no_limit, 2), 0);
    EXPECT_TRUE(std::feof(stream.get()));
}

TEST_P(ReaderTest, OffsetAtTheCapacityGrowsTheBufferFirst)
{
    const auto stream = stream_of("ab\n");
    line_buffer buffer{4};
    std::memcpy(buffer.data, "WXYZ", 4);
    fault_alloc::reset();

    // Offset and capacity are both 4, so nothing can be stored until the block grows to 4 + 64 =
    // 68 bytes.
    const std::ptrdiff_t count = read(buffer, stream.get(), '\n', EOF, no_limit, 4);

    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(buffer.data, 8), std::string("WXYZab\n\0", 8));
    EXPECT_EQ(fault_alloc::requested_sizes(), std::vector<std::size_t>{4 + tintwork::line_chunk});
    EXPECT_EQ(buffer.capacity, 4 + tintwork::line_chunk);
}

TEST_P(ReaderTest, NoRoomReadsNothing)
{
    struct {
        const char *name;
        std::size_t capacity;
        std::size_t offset;
        std::size_t nmax;
    } const cases[] = {
        {"capacity below the offset", 4, 5, no_limit},
        {"full at the limit", 8, 8, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = stream_of("abc\n");
        line_buffer buffer{c.capacity};
        char *const block = buffer.data;
        EXPECT_EQ(read(buffer, stream.get(), '\n', EOF, c.nmax, c.offset), -1);
        EXPECT_EQ(buffer.data, block);
        EXPECT_EQ(buffer.capacity, c.capacity);
        EXPECT_EQ(std::getc(stream.get()), 'a') << "a byte was consumed";
    }
}

TEST_P(ReaderTest, FailedFirstAllocationLeavesTheCallerUntouched)
{
    const auto stream = stream_of("abc\n");
    line_buffer buffer;
    buffer.capacity = 123; // ignored with a null pointer, and not overwritten on failure
    // Zero allocations may succeed, so the very first one fails.
    fault_alloc::fail_after(0);
    EXPECT_EQ(read(buffer, stream.get()), -1);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 123U);
    // With neither flag set, the -1 can be told apart from end of input and from a read error.
    EXPECT_FALSE(std::feof(stream.get()));
    EXPECT_FALSE(std::ferror(stream.get()));
}

TEST_P(ReaderTest, FailedGrowthHandsBackTheOldBlock)
{
    const std::string line(100, 'x');
    const auto stream = stream_of(line + "\n");
    line_buffer buffer;
    // The first block of 64 succeeds and the growth to 128 fails, with 63 bytes stored.
    fault_alloc::fail_after(1);
    EXPECT_EQ(read(buffer, stream.get()), -1);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, tintwork::line_chunk);
    EXPECT_EQ(buffer.record(0, 63), line.substr(0, 63)) << "the old block must stay readable";
    EXPECT_FALSE(std::feof(stream.get()));
    EXPECT_FALSE(std::ferror(stream.get()));

    fault_alloc::reset();
    // Of the 101 bytes in the stream 63 were taken, which leaves 37 x's and the newline.
    EXPECT_EQ(read(buffer, stream.get()), 38) << "the next call goes on where the stream stands";
}

#if !defined(_WIN32)
// A pipe whose reading end does not block, as a parent may hand one over, and a writer
// that pauses between the pieces of the input.
TEST_P(ReaderTest, WaitsForInputOnADescriptorThatDoesNotBlock)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
    // The stream now owns the reading end and closes it, so the flag check at the end must run
    // while the stream is alive.
    const file_ptr stream{fdopen(ends[0], "r")};
    ASSERT_TRUE(stream);
    std::thread writer([out = ends[1]] {
        // The pieces do not line up with the records: "c\nd" ends one and begins the next. The
        // pauses let the reader find the pipe empty in the middle of a record.
        for (const std::string_view piece : {"ab", "c\nd", "e\n", "f"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(write(out, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        }
        // Closing the writing end is what gives the reader its end of input; otherwise read_all
        // would go on waiting.
        close(out);
    });
    EXPECT_EQ(read_all(stream.get()), (std::vector<std::string>{"abc\n", "de\n", "f"}));
    // A std::thread destroyed while still joinable terminates the program.
    writer.join();
    EXPECT_TRUE(std::feof(stream.get()));
    EXPECT_FALSE(std::ferror(stream.get()));
    EXPECT_NE(fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0) << "the descriptor's flags are its owner's";
}
#endif

TEST(GetlineTest, GetdelimAndGetlineHaveNoLimit)
{
    const std::string line(5000, 'g');
    const auto stream = stream_of(line + "\n" + line + "\n:" + "a\nb:tail\n");
    line_buffer buffer;
    const auto getline = [&] {
        const std::ptrdiff_t count =
            tintwork::gnu_getline(&buffer.data, &buffer.capacity, stream.get());
        // The sign is checked first because record() cannot take a negative count.
        return count < 0 ? "(none)" : buffer.record(0, count);
    };
    const auto getdelim = [&](int delimiter) {
        const std::ptrdiff_t count =
            tintwork::getdelim(&buffer.data, &buffer.capacity, delimiter, stream.get());
        return count < 0 ? "(none)" : buffer.record(0, count);
    };
    EXPECT_EQ(getline(), line + "\n");
    // Another delimiter: newlines are data.
    EXPECT_EQ(getdelim(':'), line + "\n:");
    EXPECT_EQ(getdelim(':'), "a\nb:");
    EXPECT_EQ(getline(), "tail\n");
    EXPECT_EQ(getline(), "(none)");
}

// Each TEST_P runs once per reader, and the name becomes the test's suffix, as in
// Paths/ReaderTest.NoRoomReadsNothing/bytewise. Names must therefore be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Paths, ReaderTest, ::testing::Values(bytewise, blockwise),
                         [](const auto &path) { return std::string(path.param.name); });

} // namespace
