// The cost of bringing an 80x25 terminal up to date: a whole screen changed, and
// the screen after one listed line scrolled it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/frame_renderer.hpp"
#include "platform/terminal_caps.hpp"

namespace {

using namespace pp::platform;

constexpr int columns = 80;
constexpr int rows = 25;

TerminalCaps xterm_caps(int colors) {
    TerminalCaps caps;
    set_ansi_caps(caps, colors);
    build_attribute_strings(caps);
    return caps;
}

void fill(Display& display, std::uint8_t code, bool attribute_per_cell) {
    display.set_size(columns, rows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const auto attribute =
                attribute_per_cell ? static_cast<std::uint8_t>(row * columns + column) : std::uint8_t{0x1F};
            display.set_cell(column, row, Cell{code, attribute});
        }
    }
}

// Two models that differ in every cell, drawn in turn: each update sends all 2000.
// Arguments: the code drawn (an ASCII letter or a box-drawing glyph), and whether
// every cell has an attribute of its own (the worst case) or all share 1Fh.
void BM_WholeScreenChanged(benchmark::State& state) {
    const auto code = static_cast<std::uint8_t>(state.range(0));
    const bool attribute_per_cell = state.range(1) != 0;
    auto a = std::make_unique<Display>();
    auto b = std::make_unique<Display>();
    fill(*a, code, attribute_per_cell);
    fill(*b, static_cast<std::uint8_t>(code + 1), attribute_per_cell);
    auto frame = std::make_unique<TerminalFrame>();
    const TerminalCaps caps = xterm_caps(256);
    std::vector<char> out(64 * 1024);
    const RenderRequest request{.glyphs = GlyphMode::utf8, .size = {columns, rows}};
    render_frame(*frame, *a, caps, RenderRequest{.size = {columns, rows}, .repaint_all = true}, out);

    std::size_t bytes = 0;
    std::size_t writes = 0;
    bool flip = false;
    for (auto _ : state) {
        const Display& next = flip ? *a : *b;
        flip = !flip;
        RenderResult result;
        do {
            result = render_frame(*frame, next, caps, request, out);
            bytes += result.length;
            ++writes;
        } while (!result.complete);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_update"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
    state.counters["writes_per_update"] = benchmark::Counter(static_cast<double>(writes) / static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WholeScreenChanged)
    ->ArgNames({"code", "attribute_per_cell"})
    ->Args({'A', 0})
    ->Args({0xB0, 0})
    ->Args({'A', 1});

// A screen of listed values in 1Fh; each iteration writes the next value on the
// bottom row and its line end scrolls the screen, as the listing does, then updates.
void BM_ListingLineScrolled(benchmark::State& state) {
    auto display = std::make_unique<Display>();
    display->set_size(columns, rows);
    display->fill(0, 0, columns - 1, rows - 1, Cell{0x20, 0x1F});
    auto frame = std::make_unique<TerminalFrame>();
    const TerminalCaps caps = xterm_caps(256);
    std::vector<char> out(64 * 1024);
    const RenderRequest request{.glyphs = GlyphMode::utf8, .size = {columns, rows}};
    long value = 1'000'003;
    auto list_value = [&] {
        const std::string text = std::to_string(value);
        value += 2;
        for (std::size_t i = 0; i < text.size(); ++i) {
            display->set_cell(static_cast<int>(i), rows - 1, Cell{static_cast<std::uint8_t>(text[i]), 0x1F});
        }
        display->scroll_up(0, 0, columns - 1, rows - 1, 0x1F);
        display->set_cursor(0, rows - 1);
    };
    for (int row = 0; row < rows; ++row) {
        list_value();
    }
    render_frame(*frame, *display, caps, RenderRequest{.size = {columns, rows}, .repaint_all = true}, out);

    std::size_t bytes = 0;
    for (auto _ : state) {
        list_value();
        const RenderResult result = render_frame(*frame, *display, caps, request, out);
        bytes += result.length;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_update"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ListingLineScrolled);

// A model that did not change: what an update costs that finds nothing to send.
void BM_NothingChanged(benchmark::State& state) {
    auto display = std::make_unique<Display>();
    fill(*display, 'A', false);
    auto frame = std::make_unique<TerminalFrame>();
    const TerminalCaps caps = xterm_caps(256);
    std::vector<char> out(64 * 1024);
    render_frame(*frame, *display, caps, RenderRequest{.size = {columns, rows}, .repaint_all = true}, out);
    for (auto _ : state) {
        const RenderResult result = render_frame(*frame, *display, caps, RenderRequest{.size = {columns, rows}}, out);
        benchmark::DoNotOptimize(result.length);
    }
}
BENCHMARK(BM_NothingChanged);

}  // namespace
