// Microbenchmark of the record reader on in-memory streams: time per byte for short and
// long records, through each way of taking bytes from the stream.
#include "getndelim2.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// About 4 MiB of records of the given length, each ending in a newline.
std::string records_of(std::size_t length)
{
    std::string record(length - 1, 'r');
    record.push_back('\n');
    std::string all;
    while (all.size() < (4U << 20)) {
        all += record;
    }
    return all;
}

void read_records(benchmark::State &state, tintwork::detail::getndelim2_fn read)
{
    const std::string input = records_of(static_cast<std::size_t>(state.range(0)));
    char *line = nullptr;
    std::size_t capacity = 0;
    for (auto _ : state) {
        std::FILE *stream = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
        if (stream == nullptr) {
            state.SkipWithError("fmemopen failed");
            break;
        }
        std::ptrdiff_t total = 0;
        for (std::ptrdiff_t count = 0;
             (count = read(&line, &capacity, 0, SIZE_MAX, '\n', EOF, stream)) >= 0;) {
            total += count;
        }
        benchmark::DoNotOptimize(total);
        std::fclose(stream);
    }
    std::free(line);
    const auto bytes = static_cast<double>(state.iterations()) * static_cast<double>(input.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["time_per_byte"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bytewise(benchmark::State &state)
{
    read_records(state, tintwork::detail::getndelim2_bytewise);
}
void blockwise(benchmark::State &state)
{
    read_records(state, tintwork::detail::getndelim2_blockwise);
}

BENCHMARK(bytewise)->Arg(40)->Arg(256 << 10);
BENCHMARK(blockwise)->Arg(40)->Arg(256 << 10);

} // namespace

BENCHMARK_MAIN();
