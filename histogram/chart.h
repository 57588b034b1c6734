#pragma once
// The histogram chart and the grey strip above it, drawn pixel for pixel into rasters.
#include <array>

#include "core/raster.h"

namespace vandrel {

constexpr int kChartWidth = 290;
constexpr int kChartHeight = 200;
constexpr int kStripWidth = 290;
constexpr int kStripHeight = 5;

// Height in pixels of the bar of value v in a chart of height h: the exact product v x h
// rounded to the nearest integer, halves to the even neighbour. NaN gives 0; products beyond
// +-kMaxBarHeight give +-kMaxBarHeight.
constexpr int kMaxBarHeight = 1 << 30;
int barHeight(double v, int h);

// Draws the whole chart of `histogram` (256 values in [0, 1], the largest 1.0) on `canvas`,
// whose control is kChartWidth wide and `height` high: white background, bars, the percent
// scale with its labels and ticks, "[%]" and the two-column axis.
void drawHistogramChart(Canvas canvas, int height, const std::array<double, 256>& histogram);

// Column j (0..255) of the strip becomes the grey RGB(j, j, j) over its kStripHeight rows;
// the columns right of them are left as they are.
void drawGreyStrip(Canvas canvas);

}  // namespace vandrel
