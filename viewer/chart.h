// The traffic chart's window over the list: one bar per bucket of the log's time, or the
// busy hours of the week as a grid of shades, over the records the filter lets through.
#pragma once

#include <cstddef>

#include "log/chart.h"

struct ViewerState;

// The chart key: charts the log on show (in the merged view, all its logs at once) under a
// wait box that any key aborts, then shows the window until Esc. Enter closes it and
// highlights the first shown record of the cursor's bucket in the list on show.
void showChart(ViewerState& viewer);

// The height of a bar in half cells, on a scale whose top row stands for top, rows rows high:
// rounded to the nearest half cell, at least one for any value above 0, at most 2 * rows.
int barHalfSteps(double value, double top, int rows);
// The character of a bar's cell row (0 the bottom one): the full block, the lower half block
// (code page 866) or a blank.
char barCell(int halfSteps, int row);
// The shade of a step: blank, light, medium, dark shade, full block (code page 866).
char busyShade(int step);

// The date labels under count buckets of size from buckets on, one column each, into row
// (width columns, blanks where no label stands, no terminator). A label stands at its bucket's
// column; the first one shown and each where the year changes carry the year.
void chartLabels(const ChartBucket* buckets, size_t count, BucketSize size, char* row, int width);
