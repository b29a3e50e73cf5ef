// The cost of one listed line through the screen model: the statement on the
// console output channel, its characters drawn at the cursor and the scroll at
// the bottom row, without any terminal behind the display.
#include <benchmark/benchmark.h>

#include "console/console.hpp"
#include "platform/memory/file_printer.hpp"
#include "platform/memory/memory_console.hpp"
#include "platform/memory/memory_files.hpp"
#include "platform/memory/memory_process.hpp"
#include "runtime/channel.hpp"
#include "runtime/channel_write.hpp"
#include "runtime/run_time.hpp"

namespace {

using namespace pp;

void BM_ListedLineThroughTheModel(benchmark::State& state) {
    static platform::MemoryConsole hardware(80, 25);
    static platform::MemoryFiles files;
    static platform::MemoryProcess process;
    static platform::FilePrinter printer{files};
    static runtime::RunTime run{runtime::BoundServices{hardware, files, process, printer}};
    static console::Console screen_console;
    static runtime::TextChannel input{run.io};
    static runtime::TextChannel output{run.io};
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
