// The traffic chart's window: bars of the buckets with a scale and date labels, a cursor
// bucket whose figures stand on the title line, and the busy hours' grid; drawn whole at
// every change, and again at a new size of the screen.
#include "viewer/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "screen/region.h"
#include "screen/screen.h"
#include "screen/text.h"
#include "viewer/filtering.h"
#include "viewer/longwork.h"
#include "viewer/mergeview.h"
#include "viewer/viewerstate.h"
#include "widgets/colours.h"
#include "widgets/listbrowser.h"
#include "widgets/messagebox.h"
#include "widgets/popup.h"

namespace {

// The list's own colours: the chart takes its place.
constexpr TextAttr CHART_ATTR = 0x1B;
constexpr TextAttr BAR_ATTR = 0x1E;
constexpr TextAttr CURSOR_ATTR = 0x3E;  // the cursor bucket's column
constexpr TextAttr TITLE_ATTR = 0x70;

// These bytes lie above 127, so where char is signed they are negative. The code that builds a
// cell with one casts it to an unsigned byte first; otherwise the sign bits would spill into the
// attribute in the cell's upper half.
constexpr char FULL_BLOCK = static_cast<char>(0xDB);
constexpr char LOWER_HALF = static_cast<char>(0xDC);
constexpr char AXIS = static_cast<char>(0xB3);       // │
constexpr char AXIS_TICK = static_cast<char>(0xB4);  // ┤
constexpr char SHADES[5] = {' ', static_cast<char>(0xB0), static_cast<char>(0xB1),
                            static_cast<char>(0xB2), FULL_BLOCK};

// The value's six characters take columns 1 to 6 and the axis column 7, so this width also serves
// as the axis' own column; column 0 belongs to the frame.
constexpr int SCALE_WIDTH = 7;  // six for the value, one for the axis
constexpr size_t TEXT_SIZE = 512;

constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by LocalClock's weekday, which counts from Monday as 0; MONTHS is indexed by the month
// less one.
constexpr const char* WEEKDAYS[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The window's whole state, changed by the key loop and read by the painting. buckets, size and
// measure determine top, so a change to any of them must be followed by takeScale. The cursor and
// first are indexes into buckets and may be out of step between a key and the next paint, when
// keepCursorShown brings them back into range.
struct ChartView {
    const ViewerState* viewer;
    TrafficChart chart;
    ChartBuckets buckets;
    BucketSize size = BucketSize::Day;
    ChartMeasure measure = ChartMeasure::Sessions;
    // Worked out once from the chart in showChart; a change of measure only reads the same cells
    // another way.
    BusyHours busy;
    bool busyGrid = false;
    size_t cursor = 0;
    size_t first = 0;  // the bucket in the leftmost column
    double top = 1;    // the scale's top row
};

// Where the parts of the window lie on a screen of rows × columns.
struct Geometry {
    int rows;
    int columns;
    int barTop;  // the bars' rows: barTop to barTop + barRows - 1
    int barRows;
    int barLeft;  // the bars' first column
    int barColumns;
    int labelRow;
};

// Taken anew at each paint and key, since the screen may change its size. At 25 rows by 80 columns
// the bars have rows 2 to 21, the labels row 22, and the 71 bar columns run from 8 to 78, with the
// frame's right edge in 79. A tiny screen gives counts of 0, never negative ones.
Geometry geometryNow() {
    Geometry g{};
    getScreenSize(&g.rows, &g.columns, nullptr);
    g.barTop = 2;
    g.labelRow = g.rows - 3;
    g.barRows = std::max(0, g.labelRow - g.barTop);
    g.barLeft = 1 + SCALE_WIDTH;
    g.barColumns = std::max(0, g.columns - 2 - SCALE_WIDTH);
    return g;
}

// The bucket's own length goes along with its sums because buckets differ in length: a month can
// have 28 days or 31.
double bucketValue(const ChartView& view, size_t index) {
    const ChartBucket& b = view.buckets.buckets[index];
    return measureOf(b.sums, b.end - b.start, view.measure);
}

// Looks at all the buckets, not only the ones in view, so the scale stays put while the cursor
// scrolls.
void takeScale(ChartView& view) {
    double most = 0;
    for (size_t i = 0; i < view.buckets.count; ++i) most = std::max(most, bucketValue(view, i));
    view.top = scaleTopFor(most, view.measure);
}

// The cursor inside the buckets and the columns; the newest in view where they all fit.
void keepCursorShown(ChartView& view, int columns) {
    // Afterwards first <= cursor < first + shown holds, which the drawing relies on for its
    // indexes. With 100 buckets, 71 columns and both cursor and first at 99, the first two tests
    // change nothing and the third pulls first back to 29, so the newest 71 buckets fill the
    // window.
    const size_t count = view.buckets.count;
    if (count == 0) return;
    view.cursor = std::min(view.cursor, count - 1);
    const auto shown = static_cast<size_t>(std::max(columns, 1));
    if (view.cursor < view.first) view.first = view.cursor;
    if (view.cursor >= view.first + shown) view.first = view.cursor + 1 - shown;
    if (count >= shown && view.first > count - shown) view.first = count - shown;
    if (count < shown) view.first = 0;
}

// ---- text ---------------------------------------------------------------------------

void putText(int row, int column, int limit, const char* text) {
    int length = static_cast<int>(std::strlen(text));
    if (column < 0 || limit <= 0) return;
    writeChars(row, column, text, std::min(length, limit));
}

// A bucket's start as the title line names it.
void bucketName(const ChartBucket& b, BucketSize size, char* out, size_t room) {
    const LocalClock& c = b.clock;
    switch (size) {
        case BucketSize::Hour:
            std::snprintf(out, room, "%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day, c.hour,
                          c.minute);
            break;
        case BucketSize::Day:
            std::snprintf(out, room, "%04d-%02d-%02d %s", c.year, c.month, c.day,
                          WEEKDAYS[c.weekday]);
            break;
        case BucketSize::Week:
            std::snprintf(out, room, "%04d-%02d-%02d week", c.year, c.month, c.day);
            break;
        case BucketSize::Month:
            std::snprintf(out, room, "%04d-%02d", c.year, c.month);
            break;
        case BucketSize::Year:
            std::snprintf(out, room, "%04d", c.year);
            break;
    }
}

// uint64_t is unsigned long on some platforms, and %llu needs exactly unsigned long long.
unsigned long long wide(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

// The title line: the cursor bucket's exact figures.
void drawFigures(const ChartView& view, const Geometry& g) {
    fillAttr(TITLE_ATTR, 0, 0, g.columns);
    writeCells(static_cast<uint16_t>(TITLE_ATTR << 8 | ' '), 0, 0, g.columns);
    char text[TEXT_SIZE];
    if (view.busyGrid) {
        LocalClock from = chartClock(view.chart, view.chart.firstTime);
        LocalClock to = chartClock(view.chart, view.chart.lastMoment);
        std::snprintf(text, sizeof text, " Busy hours, %04d-%02d-%02d to %04d-%02d-%02d", from.year,
                      from.month, from.day, to.year, to.month, to.day);
    } else if (view.buckets.count > 0) {
        const ChartBucket& b = view.buckets.buckets[view.cursor];
        char name[40];
        bucketName(b, view.size, name, sizeof name);
        char busy[8];
        // The busy figure is the occupancy whatever measure the bars show, so it is worked out
        // here and not taken from bucketValue.
        formatMeasure(measureOf(b.sums, b.end - b.start, ChartMeasure::Occupancy),
                      ChartMeasure::Occupancy, busy);
        const unsigned long long in = wide(b.sums.incoming);
        const unsigned long long out = wide(b.sums.outgoing);
        // snprintf returns the length the whole text needs, so comparing it with the screen's
        // width tells whether the shorter wording has to replace it.
        const int length = std::snprintf(
            text, sizeof text,
            " %s: %llu sessions (%llu in, %llu out), sent %llu, received %llu, busy %s", name,
            in + out, in, out, wide(b.sums.sent), wide(b.sums.received), busy);
        if (length > g.columns) {
            std::snprintf(text, sizeof text,
                          " %s: %llu (%llu in %llu out) sent %llu recv %llu busy %s", name,
                          in + out, in, out, wide(b.sums.sent), wide(b.sums.received), busy);
        }
    } else {
        text[0] = '\0';
    }
    putText(0, 0, g.columns, text);
}

// The frame in the list's place, with the title and the keys on its edges.
void drawFrame(const ChartView& view, const Geometry& g) {
    // The sizes passed are those inside the border: the top edge is row 1, the bottom edge row
    // g.rows - 2, and the chart has the rows between them.
    drawListFrame(CHART_ATTR, 1, 0, std::max(g.rows - 4, 1), std::max(g.columns - 2, 1));
    char name[FILE_NAME_SIZE];
    putViewName(*view.viewer, name);
    const LogFilter& filter = view.viewer->log.filter;
    char title[TEXT_SIZE];
    int length;
    if (view.busyGrid) {
        length = std::snprintf(title, sizeof title, " Busy hours: %s", name);
    } else {
        length = std::snprintf(title, sizeof title, " Chart: %s", name);
    }
    if (filter.active) {
        length += std::snprintf(title + length, sizeof title - static_cast<size_t>(length), " [%s]",
                                filter.text);
    }
    if (view.busyGrid) {
        std::snprintf(title + length, sizeof title - static_cast<size_t>(length), ", %s ",
                      measureName(view.measure));
    } else {
        std::snprintf(title + length, sizeof title - static_cast<size_t>(length), ", %s by %s ",
                      measureName(view.measure), bucketSizeName(view.size));
    }
    const int titleLength = static_cast<int>(std::strlen(title));
    // A title wider than the screen would get a negative start; it begins at column 0 instead and
    // putText cuts it at the right.
    putText(1, std::max(0, (g.columns - titleLength) / 2), g.columns, title);
    const char* keys = view.busyGrid ? " m measure  h/Esc bars "
                                     : " +/- bucket  m measure  h busy hours  Enter list  Esc ";
    const int keysLength = static_cast<int>(std::strlen(keys));
    // The key help is left out whole when it would not fit between the frame's corners.
    if (keysLength + 2 <= g.columns && g.rows >= 4) {
        putText(g.rows - 2, (g.columns - keysLength) / 2, keysLength, keys);
    }
}

// The scale at the left: the top row's value, half of it midway, 0 at the bottom.
void drawScale(const ChartView& view, const Geometry& g) {
    if (g.barRows <= 0 || g.columns < SCALE_WIDTH + 2) return;
    for (int r = 0; r < g.barRows; ++r) {
        writeCell(g.barTop + r, SCALE_WIDTH,
                  static_cast<uint16_t>(CHART_ATTR << 8 | uint8_t(AXIS)));
    }
    // Sets a value flush right against the axis and turns that row's axis cell into a tick.
    auto mark = [&](int row, double value) {
        char text[8];
        formatMeasure(value, view.measure, text);
        const int length = static_cast<int>(std::strlen(text));
        putText(row, SCALE_WIDTH - length, length, text);
        writeCell(row, SCALE_WIDTH, static_cast<uint16_t>(CHART_ATTR << 8 | uint8_t(AXIS_TICK)));
    };
    mark(g.barTop, view.top);
    // With fewer than five rows only the top is marked. The middle mark gives the value at the
    // upper edge of its row, not simply half the top: with 20 rows it is 10/20 of the top, but
    // with 5 rows the mark stands in the third row from the bottom and shows 3/5.
    if (g.barRows >= 5)
        mark(g.barTop + g.barRows / 2, view.top * (g.barRows - g.barRows / 2) / g.barRows);
}

void drawBars(const ChartView& view, const Geometry& g) {
    const size_t count = view.buckets.count;
    for (int column = 0; column < g.barColumns; ++column) {
        const size_t index = view.first + static_cast<size_t>(column);
        if (index >= count) break;
        const bool cursor = index == view.cursor;
        const int steps = barHalfSteps(bucketValue(view, index), view.top, g.barRows);
        // r counts upwards from the bottom row, as barCell expects, so the screen row is counted
        // back from the last bar row. Blank cells above the bar are written too, which shows the
        // cursor's column at full height even where the bucket is empty.
        for (int r = 0; r < g.barRows; ++r) {
            const char cell = barCell(steps, r);
            const TextAttr attr = cursor ? CURSOR_ATTR : BAR_ATTR;
            writeCell(g.barTop + g.barRows - 1 - r, g.barLeft + column,
                      static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(cell)));
        }
    }
    if (g.labelRow <= g.barTop || g.barColumns <= 0 || count == 0) return;
    // The subtraction needs first to be below count, which keepCursorShown has seen to before the
    // bars are drawn.
    const size_t shown = std::min(count - view.first, static_cast<size_t>(g.barColumns));
    char row[4096 + 1];
    // The labels are built in a fixed buffer, so a wider screen gets labels on its first 4096 bar
    // columns only.
    const int width = std::min(g.barColumns, 4096);
    chartLabels(view.buckets.buckets + view.first, shown, view.size, row, width);
    writeChars(g.labelRow, g.barLeft, row, width);
    const int cursorColumn = static_cast<int>(view.cursor - view.first);
    if (cursorColumn < width) fillAttr(CURSOR_ATTR, g.labelRow, g.barLeft + cursorColumn, 1);
}

// The grid of weekdays by hours, scaled to its busiest cell, and its legend.
void drawBusyGrid(const ChartView& view, const Geometry& g) {
    const int width = g.columns - 2;
    const int height = g.rows - 4;
    if (width < 6 || height < 2) return;
    // The grid has its own maximum, separate from view.top, because its cells add up hours over
    // the whole period and not single buckets.
    double most = 0;
    for (int d = 0; d < 7; ++d) {
        for (int h = 0; h < 24; ++h) {
            const auto day = static_cast<size_t>(d);
            const auto hour = static_cast<size_t>(h);
            most = std::max(
                most, measureOf(view.busy.cells[day][hour],
                                static_cast<int64_t>(view.busy.seconds[day][hour]), view.measure));
        }
    }
    // The five columns set aside hold the weekday names. At 80 columns, width is 78 and a cell
    // gets (78 - 5) / 24 = 3 columns, two shaded and one blank; at 25 rows, height is 21 and each
    // day gets (21 - 4) / 7 = 2 rows.
    const int cell = std::max(1, (width - 5) / 24);
    const int shade = cell >= 3 ? cell - 1 : cell;  // a blank between cells where there is room
    const int dayRows = std::max(1, std::min(3, (height - 4) / 7));
    const int left = 1 + 5;
    int row = 2;
    for (int h = 0; h < 24; ++h) {
        // An hour's label is two characters wide, so with cells of one column only every third
        // hour is named, which leaves a blank between the labels.
        if (cell < 2 && h % 3 != 0) continue;
        char hour[4];
        std::snprintf(hour, sizeof hour, "%02d", h);
        putText(row, left + h * cell, std::max(0, g.columns - 1 - (left + h * cell)), hour);
    }
    ++row;
    for (int d = 0; d < 7 && row < g.rows - 2; ++d) {
        for (int part = 0; part < dayRows && row < g.rows - 2; ++part, ++row) {
            if (part == 0) putText(row, 2, 3, WEEKDAYS[d]);
            for (int h = 0; h < 24; ++h) {
                const auto day = static_cast<size_t>(d);
                const auto hour = static_cast<size_t>(h);
                const double value =
                    measureOf(view.busy.cells[day][hour],
                              static_cast<int64_t>(view.busy.seconds[day][hour]), view.measure);
                const char glyph = busyShade(busyStep(value, most));
                const int at = left + h * cell;
                // On a narrow screen the late hours can reach past the frame; the room left before
                // the right edge goes to 0 or below there, and the cell is cut or skipped.
                const int room = std::min(shade, g.columns - 1 - at);
                if (room > 0) {
                    writeCells(static_cast<uint16_t>(BAR_ATTR << 8 | static_cast<uint8_t>(glyph)),
                               row, at, room);
                }
            }
        }
    }
    ++row;
    if (row >= g.rows - 2) return;
    char legend[TEXT_SIZE];
    int length = std::snprintf(legend, sizeof legend, "  ");
    for (int step = 1; step <= 4; ++step) {
        char value[8];
        // The four shades stand for quarters of the busiest cell: with 80 as the most, the legend
        // reads 20, 40, 60 and 80.
        formatMeasure(most * step / 4, view.measure, value);
        length += std::snprintf(legend + length, sizeof legend - static_cast<size_t>(length),
                                "%c up to %s  ", SHADES[step], value);
    }
    std::snprintf(legend + length, sizeof legend - static_cast<size_t>(length), "%s",
                  measureName(view.measure));
    putText(row, 1, width, legend);
}

// Holds a pointer to the view, not a copy, so a later redraw of the layer shows the cursor, size
// and measure as they are then.
struct ChartContext {
    ChartView* view;
};

// The cursor has to be put in range first, since the title line and the bars both index the
// buckets with it and the number of columns may have changed since the last paint. The frame comes
// before the scale and the bars, which are drawn inside it.
void paintChart(ChartView& view) {
    const Geometry g = geometryNow();
    keepCursorShown(view, g.barColumns);
    drawFigures(view, g);
    drawFrame(view, g);
    if (view.busyGrid) {
        drawBusyGrid(view, g);
    } else {
        drawScale(view, g);
        drawBars(view, g);
    }
}

// The window as its layer draws it: the title line and the list's frame saved, then painted.
void drawChartWindow(const ChartContext& context) {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    // The region leaves out the screen's bottom row, which the chart does not draw on.
    openRegion(0, 0, std::max(rows - 1, 1), columns);
    paintChart(*context.view);
}

// Compares only the key's low byte and ignores the high one; values outside 0 to 0xFFFF never
// match.
bool isCharacter(KeyCode key, char c) {
    return key >= 0 && key <= 0xFFFF && (key & 0xFF) == static_cast<uint8_t>(c);
}

// The buckets of another size, the cursor on the one that holds the cursor's start.
bool takeSize(ChartView& view, BucketSize size) {
    // The cursor's time and its column are read before chartBuckets refills the buckets, as the
    // old indexes mean nothing afterwards.
    const int64_t at = view.buckets.count > 0 ? view.buckets.buckets[view.cursor].start : 0;
    const size_t column = view.cursor - view.first;
    if (!chartBuckets(view.chart, size, view.buckets)) return false;
    view.size = size;
    // A large bucket can start before the first entry: a month starts on the 1st though the log
    // begins on the 10th. Going to days, the time is therefore raised to the chart's first.
    view.cursor = bucketAt(view.buckets, std::max(at, view.chart.firstTime));
    // Keeps the cursor in the column where it stood. With the cursor at 40 and first at 30 the
    // column is 10; a new index of 25 gives first 15, and a new index of 6 gives first 0.
    view.first = view.cursor > column ? view.cursor - column : 0;
    takeScale(view);
    return true;
}

// The smallest size whose buckets all fit in the width.
BucketSize openingSize(const TrafficChart& chart, int columns) {
    const auto counts = chartBucketCounts(chart);
    for (int size = 0; size < BUCKET_SIZES; ++size) {
        if (counts[static_cast<size_t>(size)] <= static_cast<size_t>(std::max(columns, 1))) {
            return static_cast<BucketSize>(size);
        }
    }
    return BucketSize::Year;
}

// ToList asks showChart to move the list to the cursor's bucket; Closed leaves the list where it
// was.
enum class ChartOutcome { Closed, ToList };

// The window's keys until Esc or Enter.
ChartOutcome runChartWindow(ChartView& view) {
    const ChartContext context{&view};
    openPopup(drawChartWindow, context);
    hideCursor();
    ChartOutcome outcome = ChartOutcome::Closed;
    for (;;) {
        const KeyCode key = readPopupKey();
        const Geometry g = geometryNow();
        // Taken again for every key, because a change of bucket size changes the count.
        const size_t last = view.buckets.count - 1;
        const auto page = static_cast<size_t>(std::max(g.barColumns, 1));
        if (key == KEY_FAILED) break;
        if (key == KEY_ESC) {
            if (!view.busyGrid) break;
            view.busyGrid = false;
        } else if (isCharacter(key, 'h') || isCharacter(key, 'H')) {
            view.busyGrid = !view.busyGrid;
        } else if (isCharacter(key, 'm') || isCharacter(key, 'M')) {
            view.measure =
                static_cast<ChartMeasure>((static_cast<int>(view.measure) + 1) % CHART_MEASURES);
            // The scale is renewed even while the grid shows, so the bars are right when it is
            // left.
            takeScale(view);
        } else if (view.busyGrid) {
            // Keys below this point act on the bars alone; in the grid they do nothing, Enter
            // included.
            continue;
        } else if (key == KEY_ENTER) {
            outcome = ChartOutcome::ToList;
            break;
        } else if (isCharacter(key, '+') || isCharacter(key, '-')) {
            const int step = isCharacter(key, '+') ? 1 : -1;
            const int size = static_cast<int>(view.size) + step;
            if (size < 0 || size >= BUCKET_SIZES) continue;
            if (!takeSize(view, static_cast<BucketSize>(size))) {
                messageBox(10, 30, " Not enough memory ");
                // The outcome is still Closed here, so showChart does not read the buckets after
                // the failed change.
                break;
            }
        } else if (key == KEY_LEFT) {
            if (view.cursor > 0) --view.cursor;
        } else if (key == KEY_RIGHT) {
            if (view.cursor < last) ++view.cursor;
        } else if (key == KEY_HOME) {
            view.cursor = 0;
        } else if (key == KEY_END) {
            view.cursor = last;
        } else if (key == KEY_PAGE_UP) {
            view.cursor = view.cursor > page ? view.cursor - page : 0;
            view.first = view.first > page ? view.first - page : 0;
        } else if (key == KEY_PAGE_DOWN) {
            view.cursor = std::min(last, view.cursor + page);
            // first moves along with the cursor to keep its column, and may pass the end until the
            // paint corrects it. With 100 buckets and a page of 71, going from first 0 and cursor
            // 10 gives 71 and 81, and first is then pulled back to 29.
            view.first += page;
        } else {
            continue;
        }
        paintChart(view);
    }
    closeRegion();
    return outcome;
}

// What the charting callback needs, passed through a void pointer because the lambda captures
// nothing.
struct Charting {
    ShownLogs logs;
    TrafficChart* chart;
    ChartEnd end;
};

}  // namespace

// A bar's height in half rows, rounded to the nearest. With a top of 100 and 10 rows there are 20
// steps: 33 gives 6.6, so 7, and 1 gives 0.2, which is raised to 1 so that a small value can still
// be told from none. Values above the top are cut to the full height.
int barHalfSteps(double value, double top, int rows) {
    if (value <= 0 || rows <= 0 || top <= 0) return 0;
    const int most = 2 * rows;
    const double exact = value / top * most;
    int steps = static_cast<int>(std::floor(exact + 0.5));
    return std::clamp(steps, 1, most);
}

// row counts from 0 at the bottom. For 7 half steps, rows 0 to 2 are full, row 3 is a lower half,
// and the rows above are blank.
char barCell(int halfSteps, int row) {
    if (halfSteps >= 2 * (row + 1)) return FULL_BLOCK;
    if (halfSteps == 2 * row + 1) return LOWER_HALF;
    return ' ';
}

char busyShade(int step) {
    return SHADES[std::clamp(step, 0, 4)];
}

// Fills exactly width characters, with no terminating zero. Labels are placed by rank, the highest
// first, and each only where it does not touch one already there, so a crowded row loses the
// lesser labels.
void chartLabels(const ChartBucket* buckets, size_t count, BucketSize size, char* row, int width) {
    std::memset(row, ' ', static_cast<size_t>(std::max(width, 0)));
    const int shown = static_cast<int>(std::min(count, static_cast<size_t>(std::max(width, 0))));
    // Each bucket's rank: 3 for the first shown and where the year changes (a label with the
    // year), 2 where a day, a month or a year begins, 1 for the hours of the day's quarters
    // and the Mondays; 0 for none.
    auto rankOf = [&](int i) {
        const LocalClock& c = buckets[i].clock;
        if (i == 0 || buckets[i - 1].clock.year != c.year) return 3;
        const LocalClock& before = buckets[i - 1].clock;
        switch (size) {
            case BucketSize::Hour:
                if (before.day != c.day) return 2;
                return c.hour % 6 == 0 ? 1 : 0;
            case BucketSize::Day:
                if (c.day == 1) return 2;
                return c.weekday == 0 ? 1 : 0;
            case BucketSize::Week:
                return before.month != c.month ? 2 : 1;
            case BucketSize::Month:
            case BucketSize::Year:
                return 2;
        }
        return 0;
    };
    auto textOf = [&](int i, int rank, char* text) {
        const LocalClock& c = buckets[i].clock;
        if (rank == 3) {
            if (size == BucketSize::Year) {
                std::snprintf(text, 12, "%04d", c.year);
            } else if (size == BucketSize::Month) {
                std::snprintf(text, 12, "%04d-%02d", c.year, c.month);
            } else {
                std::snprintf(text, 12, "%04d-%02d-%02d", c.year, c.month, c.day);
            }
        } else if (size == BucketSize::Month) {
            std::snprintf(text, 12, "%s", MONTHS[c.month - 1]);
        } else if (size == BucketSize::Hour && rank == 1) {
            std::snprintf(text, 12, "%02dh", c.hour);
        } else {
            std::snprintf(text, 12, "%02d-%02d", c.month, c.day);
        }
    };
    // A label takes its columns and the one after it; one before must be free too.
    std::vector<bool> taken(static_cast<size_t>(shown) + 1, false);
    int firstYear = shown;  // no label stands left of the first one with a year
    auto place = [&](int i, int rank) {
        char text[12];
        textOf(i, rank, text);
        const int length = static_cast<int>(std::strlen(text));
        // A label must fit whole inside the width, but it may run past the last bucket into the
        // blank columns on the right.
        if (i + length > width) return false;
        for (int k = std::max(i - 1, 0); k <= std::min(i + length, shown); ++k) {
            if (taken[static_cast<size_t>(std::min(k, shown))]) return false;
        }
        for (int k = i; k < i + length; ++k) {
            if (k < shown) taken[static_cast<size_t>(k)] = true;
        }
        std::memcpy(row + i, text, static_cast<size_t>(length));
        return true;
    };
    // The changes of the year first, then the first label where it still fits; of years,
    // which all carry one, as many as fit from the left.
    for (int i = size == BucketSize::Year ? 0 : 1; i < shown; ++i) {
        if (rankOf(i) == 3 && place(i, 3)) firstYear = std::min(firstYear, i);
    }
    if (shown > 0 && place(0, 3)) firstYear = 0;
    for (int rank = 2; rank >= 1; --rank) {
        // Starts right of the first label with a year, because a month and day to its left would
        // not show which year they belong to. If no such label was placed, firstYear is still
        // shown and the loop does nothing.
        for (int i = firstYear + 1; i < shown; ++i) {
            if (rankOf(i) == rank) place(i, rank);
        }
    }
}

void showChart(ViewerState& viewer) {
    ChartView view;
    view.viewer = &viewer;
    Charting charting{shownLogs(viewer), &view.chart, ChartEnd::Complete};
    // Turns the chart's own ending into the one the wait box understands; keyStopControl is what
    // lets a key break off a long scan.
    auto chartIt = [](void* context) {
        Charting& c = *static_cast<Charting*>(context);
        c.end = chartLogs(c.logs.logs, c.logs.count, *c.chart, keyStopControl());
        return c.end == ChartEnd::Stopped    ? WorkEnd::Stopped
               : c.end == ChartEnd::NoMemory ? WorkEnd::NoMemory
                                             : WorkEnd::Done;
    };
    // The box says when a key stopped the chart or memory ran out.
    if (!runUnderWaitBox(" Charting... ", " Chart aborted ", chartIt, &charting)) return;
    if (!view.chart.any) {
        messageBox(10, 30, " Nothing to chart ");
        return;
    }
    const Geometry g = geometryNow();
    view.size = openingSize(view.chart, g.barColumns);
    view.busy = chartBusyHours(view.chart);
    ChartOutcome outcome = ChartOutcome::Closed;
    if (chartBuckets(view.chart, view.size, view.buckets) && view.buckets.count > 0) {
        view.cursor = view.buckets.count - 1;
        // Putting first at the newest bucket is enough: the first paint moves it back until the
        // columns are filled.
        view.first = view.cursor;
        takeScale(view);
        outcome = runChartWindow(view);
    } else {
        messageBox(10, 30, " Not enough memory ");
    }
    // The start time is copied out before the buckets are released; the list is moved only after
    // that, when the chart no longer holds anything.
    const int64_t moment =
        outcome == ChartOutcome::ToList ? view.buckets.buckets[view.cursor].start : 0;
    releaseChartBuckets(view.buckets);
    releaseTrafficChart(view.chart);
    if (outcome == ChartOutcome::ToList) highlightFirstAtOrAfter(viewer, moment);
}
