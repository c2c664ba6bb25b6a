// Frame renderer cost: bytes and time of a full repaint and of one changed line, on a
// screen laid out like the viewer's (title, framed list, key bar).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/render.h"

using namespace platform;

namespace {

void put(ScreenSnapshot& s, int row, int column, uint8_t attr, const char* text) {
    for (int c = column; *text && c < s.columns; ++c, ++text) {
        s.cells[static_cast<size_t>(row) * s.columns + c] =
            static_cast<uint16_t>((attr << 8) | static_cast<uint8_t>(*text));
    }
}

void fill(ScreenSnapshot& s, int row, int column, int count, uint16_t cell) {
    for (int c = column; c < column + count && c < s.columns; ++c) {
        s.cells[static_cast<size_t>(row) * s.columns + c] = cell;
    }
}

ScreenSnapshot viewerScreen(int rows, int columns) {
    ScreenSnapshot s;
    s.rows = rows;
    s.columns = columns;
    s.cells.assign(static_cast<size_t>(rows) * columns, 0x1B20);
    s.cursor.attribute = CURSOR_HIDDEN;
    fill(s, 0, 0, columns, 0x7020);
    put(s, 0, 1, 0x70, "vlgview  session log");
    // The list's frame in double lines with a scroll bar on the right.
    fill(s, 1, 0, columns, 0x1BCD);
    fill(s, rows - 2, 0, columns, 0x1BCD);
    s.cells[static_cast<size_t>(1) * columns] = 0x1BC9;
    s.cells[static_cast<size_t>(1) * columns + columns - 1] = 0x1BBB;
    for (int r = 2; r < rows - 2; ++r) {
        char line[64];
        std::snprintf(line, sizeof line,
                      " 21.12.26 %02d:%02d:%02d  Session  00:%02d:%02d  2:5020/%d  ", r % 24,
                      r % 60, (r * 7) % 60, r % 60, (r * 3) % 60, 100 + r);
        fill(s, r, 0, 1, 0x1BBA);
        put(s, r, 1, 0x1B, line);
        fill(s, r, columns - 1, 1, r == 2 ? 0x7018 : r == rows - 3 ? 0x7019 : 0x1BB1);
    }
    // The key bar: key names and labels.
    for (int k = 0; k < 10; ++k) {
        char name[4];
        std::snprintf(name, sizeof name, "F%d", k + 1);
        int at = k * (columns / 10);
        put(s, rows - 1, at, 0x07, name);
        fill(s, rows - 1, at + 2, columns / 10 - 2, 0x3020);
        put(s, rows - 1, at + 2, 0x30, "Label");
    }
    return s;
}

// Renders a and b in turn, each frame the change from the other; counts its bytes.
void alternateFrames(benchmark::State& state, const ScreenSnapshot& a, const ScreenSnapshot& b) {
    RenderState st;
    RenderOptions opt;
    std::string out;
    renderFrame(a, st, opt, out);
    size_t bytes = 0;
    bool flip = false;
    for (auto _ : state) {
        out.clear();
        renderFrame(flip ? a : b, st, opt, out);
        flip = !flip;
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void fullRepaint(benchmark::State& state) {
    ScreenSnapshot s =
        viewerScreen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    RenderState st;
    RenderOptions opt;
    std::string out;
    out.reserve(1 << 16);
    for (auto _ : state) {
        renderInvalidate(st);
        out.clear();
        renderFrame(s, st, opt, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

// The highlight bar moves one line down and back: two changed lines per frame.
void highlightMove(benchmark::State& state) {
    int rows = static_cast<int>(state.range(0));
    int columns = static_cast<int>(state.range(1));
    ScreenSnapshot a = viewerScreen(rows, columns);
    ScreenSnapshot b = a;
    for (int c = 1; c < columns - 1; ++c) {
        uint16_t& cell = b.cells[static_cast<size_t>(5) * columns + c];
        cell = static_cast<uint16_t>(0x7000 | (cell & 0xFF));
    }
    alternateFrames(state, a, b);
}

// One line's text changes (the list scrolled by a line would change every line).
void oneChangedLine(benchmark::State& state) {
    int rows = static_cast<int>(state.range(0));
    int columns = static_cast<int>(state.range(1));
    ScreenSnapshot a = viewerScreen(rows, columns);
    ScreenSnapshot b = a;
    put(b, 7, 1, 0x1B, " 22.12.26 01:02:03  Session  00:01:02  2:5020/999  ");
    alternateFrames(state, a, b);
}

// The list scrolls by one line with the highlight bar on its last line, and back: the
// rows move, the bar stays, the new line comes in, the scroll bar's thumb moves.
void oneLineScroll(benchmark::State& state) {
    int rows = static_cast<int>(state.range(0));
    int columns = static_cast<int>(state.range(1));
    ScreenSnapshot a = viewerScreen(rows, columns);
    auto cell = [&](ScreenSnapshot& s, int r, int c) -> uint16_t& {
        return s.cells[static_cast<size_t>(r) * columns + c];
    };
    for (int c = 1; c < columns - 1; ++c) {
        cell(a, rows - 3, c) = static_cast<uint16_t>(0x7000 | (cell(a, rows - 3, c) & 0xFF));
    }
    cell(a, 5, columns - 1) = 0x1BDB;
    ScreenSnapshot b = a;
    for (int r = 2; r < rows - 3; ++r) {
        for (int c = 1; c < columns - 1; ++c) cell(b, r, c) = cell(a, r + 1, c);
    }
    for (int c = 1; c < columns - 1; ++c) {
        cell(b, rows - 4, c) = static_cast<uint16_t>(0x1B00 | (cell(a, rows - 3, c) & 0xFF));
    }
    put(b, rows - 3, 1, 0x70, " 22.12.26 01:02:03  Session  00:01:02  2:5020/999  ");
    cell(b, 5, columns - 1) = 0x1BB1;
    cell(b, 6, columns - 1) = 0x1BDB;
    alternateFrames(state, a, b);
}

void unchangedFrame(benchmark::State& state) {
    ScreenSnapshot s =
        viewerScreen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    RenderState st;
    RenderOptions opt;
    std::string out;
    renderFrame(s, st, opt, out);
    for (auto _ : state) {
        out.clear();
        renderFrame(s, st, opt, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

}  // namespace

BENCHMARK(fullRepaint)->Args({25, 80})->Args({60, 200});
BENCHMARK(oneChangedLine)->Args({25, 80})->Args({60, 200});
BENCHMARK(highlightMove)->Args({25, 80})->Args({60, 200});
BENCHMARK(oneLineScroll)->Args({25, 80})->Args({60, 200})->Args({200, 500});
BENCHMARK(unchangedFrame)->Args({25, 80})->Args({60, 200});

BENCHMARK_MAIN();
