// The cost of one listed line through the screen model: the statement on the
// console output channel, its characters drawn at the cursor and the scroll at
// the bottom row, without any terminal behind the display.
#include <benchmark/benchmark.h>

#include "console/console.hpp"
#include "runtime/channel.hpp"
#include "runtime/channel_write.hpp"
#include "tests/support/memory_run.hpp"

namespace {

using namespace pp;

void BM_ListedLineThroughTheModel(benchmark::State& state) {
    static testing::MemoryRun<> memory(80, 25);
    platform::MemoryConsole& hardware = memory.hardware;
    runtime::RunTime& run = memory.run;
    static console::Console screen_console;
    static runtime::TextChannel input{run.io, run.integer_text};
    static runtime::TextChannel output{run.io, run.integer_text};
    run.io.io_result = 0;
    console::attach_console(screen_console, hardware, run);
    console::bind_console_channels(screen_console, input, output);
    screen_console.state.current_attribute = 0x1F;
    hardware.display().set_cursor(0, 24);
    std::int32_t value = 2147000003;
    for (auto _ : state) {
        runtime::write_integer(output, value);
        runtime::end_write_line(output);
        value += 2;
    }
    benchmark::DoNotOptimize(hardware.display().cell(0, 23));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListedLineThroughTheModel);

}  // namespace
