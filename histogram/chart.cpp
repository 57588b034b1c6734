#include "histogram/chart.h"

#include <cmath>
#include <cstdio>

namespace vandrel {

int barHeight(double v, int h) {
  // v x h exactly: p is the product rounded to double and e the rounding error, so that
  // v x h = p + e with no rounding at all (fma rounds only once). Where p lands on a half,
  // the sign of e tells which side of the half the true product lies on.
  const double hd = static_cast<double>(h);
  const double p = v * hd;
  if (!std::isfinite(p)) return std::isnan(p) ? 0 : (p > 0 ? kMaxBarHeight : -kMaxBarHeight);
  if (std::fabs(p) >= kMaxBarHeight) return p > 0 ? kMaxBarHeight : -kMaxBarHeight;
  const double e = std::fma(v, hd, -p);
  const double f = std::floor(p);
  const double d = p - f;  // exact: p and its floor share their high bits
  double r;
  if (d > 0.5 || (d == 0.5 && e > 0))
    r = f + 1;
  else if (d < 0.5 || (d == 0.5 && e < 0))
    r = f;
  else
    r = std::fmod(f, 2.0) == 0 ? f : f + 1;  // an exact half: to the even neighbour
  return static_cast<int>(r);
}

void drawHistogramChart(Canvas canvas, int height, const std::array<double, 256>& histogram) {
  const int H = height;
  // Background: erases the previous chart completely.
  canvas.brush().color = RGB(255, 255, 255);
  canvas.brush().style = Brush::bsSolid;
  canvas.FillRect(0, 0, kChartWidth, H);

  // Bars, in the default pen: bar i covers rows H - h(i) to H - 1.
  for (int i = 0; i < 256; ++i) {
    canvas.MoveTo(i, H - 1);
    canvas.LineTo(i, H - 1 - barHeight(histogram[static_cast<std::size_t>(i)], H));
  }

  canvas.font().size = 6;
  canvas.font().color = RGB(0, 0, 0);

  // Percent scale: labels 20..100 with a two-pixel tick at the top row of such a bar.
  for (int t = 1; t <= 5; ++t) {
    // H x t / 5 rounded; 2 H t is even, so the quotient is never a half.
    const int y = H - static_cast<int>((2 * static_cast<long long>(H) * t + 5) / 10);
    char label[16];
    std::snprintf(label, sizeof label, "%3d", t * 20);
    canvas.TextOut(267, y, label);
    canvas.SetPixel(264, y, RGB(0, 0, 0));
    canvas.SetPixel(265, y, RGB(0, 0, 0));
  }
  canvas.TextOut(270, H - 15, "[%]");

  // Axis: two black columns over the whole height.
  for (int x = 262; x <= 263; ++x) {
    canvas.MoveTo(x, 0);
    canvas.LineTo(x, H);
  }
}

void drawGreyStrip(Canvas canvas) {
  for (int j = 0; j < 256; ++j)
    for (int k = 0; k < kStripHeight; ++k) canvas.SetPixel(j, k, RGB(j, j, j));
}

}  // namespace vandrel
